// Path and folder operations of the run's folders, the extraction fallback and the end-of-run
// file: the last component, the shell's special folders, and the per-user data folder opened
// level by level. The only separator known here is the backslash.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include "1-platform/Scoped.h"

// What follows the last backslash of path (all of it when it has none).
const wchar_t* LastComponent(const wchar_t* path);

// Asks the shell for the path of the special folder csidl (no trailing backslash): its
// current one, or with SHGFP_TYPE_DEFAULT its default place. Returns the shell's status, 0 on
// success, or 1 when its routine is not available; out is written only on success.
HRESULT GetShellFolderPath(int csidl, wchar_t (&out)[MAX_PATH], DWORD type = SHGFP_TYPE_CURRENT);

// Opens the per-user data folder and returns it held, sharing no deletion, its path in path.
// The shell's folder that it lies in is, for an elevated run (or one that cannot tell), its
// default place in the profile and must exist: the user's own settings, which programs that
// are not elevated may change, never choose where an elevated run makes folders. Otherwise it
// is the user's, made when missing. Below it, each of the product's levels is opened, or made
// when missing, in the level above it, and refused when it is a link before anything is made
// in it. On failure the handle is empty, path empty and error why: the system's error,
// ERROR_REPARSE_ATTRIBUTE_CONFLICT for a link, ERROR_FILENAME_EXCED_RANGE for a path that
// would not fit.
FileHandle OpenUserDataFolder(wchar_t (&path)[MAX_PATH], DWORD& error);

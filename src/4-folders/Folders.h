// Path and folder operations of the run's folders, the extraction fallback and the end-of-run
// file: the last component, creating a folder tree, and the shell's special folders. The only
// separator known here is the backslash.
#pragma once

#include <windows.h>

// What a path without a backslash climbs to: the current folder, at most one character.
constexpr const wchar_t* NO_PARENT_TEXT = L".";

// What follows the last backslash of path (all of it when it has none).
const wchar_t* LastComponent(const wchar_t* path);

// Ends path before its last backslash and returns that backslash's index; a text without a
// backslash becomes NO_PARENT_TEXT, and 0 is returned.
int RemoveLastComponent(wchar_t (&path)[MAX_PATH]);

// Creates the folder path with every missing parent, outermost first. 1 when the folder
// exists at the end, else 0; folders made at outer levels stay. A path that does not fit
// MAX_PATH answers 0.
int CreateFolderTree(const wchar_t* path);

// Asks the shell for the current path of the special folder csidl (no trailing backslash).
// Returns the shell's status, 0 on success, or 1 when its routine is not available; out is
// written only on success.
HRESULT GetShellFolderPath(int csidl, wchar_t (&out)[MAX_PATH]);

// Finds the per-user data folder, creates it when missing, and copies its path into out.
// 1 when out holds the path; 0, and out empty, when the folder is not there and cannot be
// made, or its path would not fit capacity characters or could not be put together.
int GetUserDataFolder(wchar_t* out, int capacity);

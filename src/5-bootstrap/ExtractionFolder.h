// The extraction folder: the run's own folder under the temporary-files folder (or the
// policy's root), made and held by the run so that nobody can rename, delete or replace it.
#pragma once

#include <windows.h>

#include "1-platform/Scoped.h"

// Creates the extraction folder from the temporary-files path and the tick count, closed to
// everyone but SYSTEM, Administrators and this process's account, and returns it held from
// its creation on, sharing no deletion: while held, nobody can rename, delete or replace it.
// A name that is already taken is someone else's folder: the next tick value is tried
// instead, a bounded number of times. folder receives the held folder's path as the system
// resolves it (where it can say so), so that whatever is started from it is started from
// that very folder. An elevated run (or one that cannot tell) makes none on a remote volume,
// where the server decides who may write there, nor on one without persistent ACLs, which
// keeps no protection. error is ERROR_SUCCESS, or the error it failed with, and then nothing
// is held; the folder buffer is empty, and nothing left, when a path would not fit it (206).
// The folder is held with access (DELETE added only where nothing else will open the folder:
// others must then share deleting to open it, and a process's current folder does not). With
// parent (tempPath's folder, already opened and held by the caller) it is made in that one.
FileHandle CreateExtractionFolder(const wchar_t* tempPath, DWORD tick, wchar_t (&folder)[MAX_PATH], DWORD& error,
                                  ACCESS_MASK access = FILE_TRAVERSE, HANDLE parent = nullptr);

// The extraction root: the folder that a machine policy names for the run's own folder, in
// place of the temporary-files folder, where programs started from there are blocked.
#pragma once

#include <windows.h>

// Puts in root the folder that the machine policy names (its environment variables expanded
// only in a REG_EXPAND_SZ), in the form GetFullPathNameW gives it, ending with a backslash as
// the temporary-files path does. False
// when no policy names one; also false, told to a listening debugger, when the value cannot serve: not a text,
// not a full path (a drive's C:\... or a share's \\server\share...), too long, missing or not
// a folder. root is empty whenever the result is false.
bool ReadExtractionRoot(wchar_t (&root)[MAX_PATH]);

// The extraction root: the folder that a machine policy names for the run's own folder, in
// place of the temporary-files folder, where programs started from there are blocked.
#pragma once

#include <windows.h>

#include "2-text/StepFailure.h"

// Puts in root the folder that the machine policy names (its environment variables expanded
// only in a REG_EXPAND_SZ), in the form GetFullPathNameW gives it, ending with a backslash as
// the temporary-files path does. root is empty when no policy names one, which is no
// failure, and when the value cannot serve, which fails at step::EXTRACTION_ROOT with why:
// not a text, not a full path (a drive's C:\... or a share's \\server\share...), too long,
// missing or not a folder.
StepFailure ReadExtractionRoot(wchar_t (&root)[MAX_PATH]);

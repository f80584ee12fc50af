// Starting the unpacked installer through the shell and waiting for it.
#pragma once

// Starts file with parameters through the shell, shown normally, and waits without time
// limit until it has ended. Returns its exit code, or -1 when no process was started or its
// exit code could not be read.
int LaunchAndWait(const wchar_t* file, const wchar_t* parameters);

// The follow-up tasks that start what the installed product registered under its key in
// the machine-wide hive, and the read of one product value that they share.
#pragma once

#include <windows.h>

// Reads value valueName of the key that keyPathFormat names once formatted with
// productText, below HKEY_LOCAL_MACHINE, as text into value: whatever its type, its bytes
// up to the first null character. The text always ends inside value. False (and value
// empty) when the key path does not fit, the key does not open, the value is missing or
// its text does not fit in value with its terminator.
[[nodiscard]] bool ReadProductValue(const wchar_t* keyPathFormat, const wchar_t* valueName, const wchar_t* productText,
                                    wchar_t (&value)[MAX_PATH]);

// Runs each command line of the product's list, left to right, through RunCommand; a
// refused one does not stop the rest. False when the list could not be read.
bool RunRegisteredCommandList(const wchar_t* productText);

// Hands the product's registered program to the shell to start. False when its path could
// not be read.
bool LaunchRegisteredProgram(const wchar_t* productText);

// Hands the product's second registered program to the shell, only when a file or folder
// of that path exists. False when its path could not be read.
bool LaunchRegisteredProgramIfPresent(const wchar_t* productText);

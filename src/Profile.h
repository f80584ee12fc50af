// The product profile: every product-specific constant of the bootstrapper, in one place.
// The product is Marrowlight by Brindlewick Systems; its machine-wide keys live under
// HKLM\SOFTWARE\Brindlewick, its per-user keys under HKCU\Software\Brindlewick.
// Texts 1 and 2 of the string table come from each wrapped build (res/bootstrapper.rc.in).
#pragma once

#include <windows.h>

namespace profile {

// ---- Bootstrap sequence -------------------------------------------------------------

// String-table id of the product text that selects the product's keys.
constexpr UINT PRODUCT_TEXT_ID = 1;
// String-table id of the value name handed to the named-value copy.
constexpr UINT VALUE_NAME_TEXT_ID = 2;
// Capacity of each of the two text buffers, terminator included.
constexpr int TEXT_CAPACITY = 100;
// The bootstrapper's own switch, cut out of the command line; in the folded (lower) case.
constexpr const wchar_t* BOOTSTRAP_SWITCH = L"-bwrelay";
// Length of BOOTSTRAP_SWITCH in characters.
constexpr int BOOTSTRAP_SWITCH_LENGTH = 8;
// Extraction folder from the temporary-files path (ends with a backslash) and a tick count;
// no trailing backslash, since the folder is later tested by a search on this very path.
constexpr const wchar_t* FOLDER_FORMAT = L"%sbwsetup-%lu";
// How many tick values are tried before the extraction folder counts as impossible to make.
constexpr DWORD FOLDER_ATTEMPTS = 65536;
// Package file from the extraction folder and the bootstrapper's own file name.
constexpr const wchar_t* PACKAGE_PATH_FORMAT = L"%s\\%s";

// ---- Package and launch -------------------------------------------------------------

// Numeric id of the package resource.
constexpr WORD PACKAGE_RESOURCE_ID = 137;
// Named resource type that holds the package (keep in step with res/bootstrapper.rc.in).
constexpr const wchar_t* PACKAGE_RESOURCE_TYPE = L"BWPACKAGE";
// Shell verb of the installer launch; the shell's own verb for starting a program.
constexpr const wchar_t* LAUNCH_VERB = L"open";

// ---- Folders, fallback and end-of-run file ------------------------------------------

// ---- Registered commands and product values -----------------------------------------

// Capacity of a product key path formatted from a key-path format, terminator included.
constexpr int PRODUCT_KEY_PATH_CAPACITY = 512;

// Key (under HKLM, from the product text) and value of the product's list of command lines.
constexpr const wchar_t* COMMAND_LIST_KEY_FORMAT = L"SOFTWARE\\Brindlewick\\%s\\Setup\\AfterInstall";
constexpr const wchar_t* COMMAND_LIST_VALUE_NAME = L"Commands";
// The one character that separates the command lines of the list, as a delimiter set.
constexpr const wchar_t* COMMAND_LIST_DELIMITERS = L"|";
// Verb of every command of the list: "open", the shell's own verb for starting a file.
constexpr const wchar_t* COMMAND_VERB = L"open";
// Parameters of a command line that is not split into a quoted program and its parameters.
constexpr const wchar_t* COMMAND_DEFAULT_PARAMETERS = L"/setup-complete";

// Key (under HKLM, from the product text) and value of the program started after the list.
constexpr const wchar_t* PROGRAM_KEY_FORMAT = L"SOFTWARE\\Brindlewick\\%s\\Setup\\Launch";
constexpr const wchar_t* PROGRAM_VALUE_NAME = L"Program";
// Verb of that program's start: "open", the shell's own verb for starting a file.
constexpr const wchar_t* PROGRAM_VERB = L"open";
// Parameters that program is started with.
constexpr const wchar_t* PROGRAM_PARAMETERS = L"/first-run";
// Working folder of that program; empty: the bootstrapper's own current folder.
constexpr const wchar_t* PROGRAM_FOLDER = L"";

// Key (under HKLM, from the product text) and value of the program started last, if it exists.
constexpr const wchar_t* PRESENT_PROGRAM_KEY_FORMAT = L"SOFTWARE\\Brindlewick\\%s\\Setup\\Companion";
constexpr const wchar_t* PRESENT_PROGRAM_VALUE_NAME = L"Program";
// Verb of that program's start: "open", the shell's own verb for starting a file.
constexpr const wchar_t* PRESENT_PROGRAM_VERB = L"open";
// Parameters that program is started with.
constexpr const wchar_t* PRESENT_PROGRAM_PARAMETERS = L"/companion";
// Working folder of that program; empty: the bootstrapper's own current folder.
constexpr const wchar_t* PRESENT_PROGRAM_FOLDER = L"";

// Key (under HKLM, from the product text) and value of the text copied under text resource 2.
constexpr const wchar_t* NAMED_VALUE_KEY_FORMAT = L"SOFTWARE\\Brindlewick\\%s\\Setup\\UserValues";
constexpr const wchar_t* NAMED_VALUE_SOURCE_NAME = L"Shared";
// Key under HKCU that receives it, under the value name of text resource 2.
constexpr const wchar_t* NAMED_VALUE_DESTINATION_PATH = L"Software\\Brindlewick\\Marrowlight\\Setup";

// Key (under HKLM, from the product text) and value of the text copied under a fixed name.
constexpr const wchar_t* FIXED_VALUE_KEY_FORMAT = L"SOFTWARE\\Brindlewick\\%s\\Setup\\UserValues";
constexpr const wchar_t* FIXED_VALUE_SOURCE_NAME = L"Edition";
// Key under HKCU and value name that receive it.
constexpr const wchar_t* FIXED_VALUE_DESTINATION_PATH = L"Software\\Brindlewick\\Marrowlight\\Install";
constexpr const wchar_t* FIXED_VALUE_DESTINATION_NAME = L"Edition";

// ---- Per-user entry store -----------------------------------------------------------

// ---- Processes and session user -----------------------------------------------------

// ---- Strings ------------------------------------------------------------------------

}  // namespace profile

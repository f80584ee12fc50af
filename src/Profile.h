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

// ---- Per-user entry store -----------------------------------------------------------

// ---- Processes and session user -----------------------------------------------------

// A process whose case-folded name contains this text is never taken as the session user's:
// Brindlewick's update agent runs in the user's session under an account of its own. In the
// folded (lower) case; at most 13 characters.
constexpr const wchar_t* EXCLUDED_PROCESS_TEXT = L"bwupdateagent";
// The name of a process record made without a name; no executable can be named so.
constexpr const wchar_t* DEFAULT_PROCESS_NAME = L"<?>";

// ---- Strings ------------------------------------------------------------------------

// Written to the debugger output before the debugger break that a floating-point conversion
// in a format raises: RefString::Format has none.
constexpr const wchar_t* FLOAT_FORMAT_DIAGNOSTIC =
    L"Marrowlight setup: a format asked for a floating-point conversion, which is not supported.\n";

}  // namespace profile

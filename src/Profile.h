// The product profile: every product-specific constant of the bootstrapper, in one place: the
// product's identity (names, keys, values, texts, the resources that a wrap writes). The
// engine's own tuning (attempts, retries, buffer sizes) stands beside the code it tunes, and
// the debugger lines' step texts in 2-text/DebugSteps.h.
// The product is Marrowlight by Brindlewick Systems; its machine-wide keys live under
// HKLM\SOFTWARE\Brindlewick, its per-user keys under HKCU\Software\Brindlewick.
// Texts 1 and 2 of the string table come from each wrapped build (tools/carrier-wrap).
#pragma once

#include <windows.h>

namespace profile {

// Characters of a text, counted while compiling: for lengths that follow from a text here.
constexpr int TextLength(const wchar_t* text) {
    int length = 0;
    while (text[length] != L'\0') ++length;
    return length;
}

// ---- Shared texts -------------------------------------------------------------------

// The shell's own verb for starting a program or a file, for every start the bootstrapper makes.
constexpr const wchar_t* OPEN_VERB = L"open";
// A path from a folder (no trailing backslash) and a name or relative path below it.
constexpr const wchar_t* PATH_JOIN_FORMAT = L"%s\\%s";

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
constexpr int BOOTSTRAP_SWITCH_LENGTH = TextLength(BOOTSTRAP_SWITCH);
// The extraction folder's name: this prefix and a tick count. A literal, so that the pattern
// below is joined from it while compiling; the tests and ./carrier read it from here.
#define CARRIER_FOLDER_PREFIX L"bwsetup-"
constexpr const wchar_t* FOLDER_PREFIX = CARRIER_FOLDER_PREFIX;
// Extraction folder from the temporary-files path (ends with a backslash) and a tick count;
// no trailing backslash: the folder is made by its last component inside the held
// temporary-files folder, and the package path adds its own backslash.
constexpr const wchar_t* FOLDER_FORMAT = L"%s" CARRIER_FOLDER_PREFIX L"%lu";
// The extraction folder's descriptor in SDDL from the rights (below) and SID text of the
// account the bootstrapper runs as, and its label (below). The DACL is protected, so that
// nothing of the temporary-files folder's (which other users may write to) comes in; full
// control for SYSTEM and Administrators; all of it inherited by the package file.
constexpr const wchar_t* FOLDER_SECURITY_FORMAT = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;%s;;;%s)%s";
// The label of an elevated run's folder (Vista and later): High integrity, no writing up, so
// that the account's own programs that are not elevated (medium integrity) cannot write,
// add, delete or relabel there whatever the DACL grants; inherited by the package file.
constexpr const wchar_t* FOLDER_ELEVATED_LABEL = L"S:(ML;OICI;NW;;;HI)";
// The account's rights there: full control, or read and execute only when an elevated run
// writes through Administrators (an elevated administrator, SYSTEM, an administrator of XP),
// so that none of that user's programs that are not elevated can add a library beside an
// installer that runs elevated.
constexpr const wchar_t* FOLDER_OWN_RIGHTS = L"FA";
constexpr const wchar_t* FOLDER_OWN_RIGHTS_ELEVATED = L"FRFX";
// Package file from the extraction folder and the bootstrapper's own file name.
constexpr const wchar_t* PACKAGE_PATH_FORMAT = PATH_JOIN_FORMAT;
// The machine policy that names the folder the extraction folder is made in, in place of the
// temporary-files folder, where policy blocks programs started from there: a full path, as
// REG_SZ or REG_EXPAND_SZ, environment variables expanded. Only HKEY_LOCAL_MACHINE counts,
// and no registry view is named: Windows shares SOFTWARE\Policies between the 32- and 64-bit
// views, so the 32-bit bootstrapper reads what 64-bit Group Policy wrote.
constexpr const wchar_t* EXTRACTION_ROOT_KEY = L"SOFTWARE\\Policies\\Brindlewick\\Setup";
constexpr const wchar_t* EXTRACTION_ROOT_VALUE = L"ExtractionRoot";

// ---- Package and launch -------------------------------------------------------------

// Numeric id of the package resource.
constexpr WORD PACKAGE_RESOURCE_ID = 137;
// Named resource type that holds the package. The ids and the type that a wrap writes are
// tools/wrapkit/profile.py's too: the test profile_ids holds the two to the same values.
constexpr const wchar_t* PACKAGE_RESOURCE_TYPE = L"BWPACKAGE";
// Numeric id of the package's digest resource, of the same type: the package's Adler-32,
// exactly 4 bytes, least significant first (keep in step with cmake/Carrier.cmake).
constexpr WORD PACKAGE_DIGEST_RESOURCE_ID = 138;
// The one language of the package, its digest and the texts, asked for by FindResourceExW
// (en-US): FindResourceW and LoadStringW would pick among languages by the user's, and a file
// could then run another installer than the one inspect reports.
constexpr WORD RESOURCE_LANGUAGE = 1033;
// Shell verb of the installer launch.
constexpr const wchar_t* LAUNCH_VERB = OPEN_VERB;

// ---- Folders, fallback and end-of-run file ------------------------------------------

// Known folder of the per-user data folder on Vista and later: the local application data
// (FOLDERID_LocalAppData).
constexpr GUID USER_DATA_KNOWN_FOLDER = {0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};
// Appended only to the roaming application-data path of older systems, where no local one is asked for.
constexpr const wchar_t* USER_DATA_SUFFIX = L"\\Local Cache";
// Appended to the per-user data folder's base in every case; starts with a backslash,
// since neither base ends with one.
constexpr const wchar_t* USER_DATA_SUBFOLDER = L"\\Brindlewick\\Marrowlight Setup";
// System library exporting SHGetFolderPathW; the small forwarder, so that tests can take it
// away without taking the shell.
constexpr const wchar_t* FOLDER_PATH_LIBRARY = L"shfolder.dll";
// System library exporting SHGetKnownFolderPath (Vista and later).
constexpr const wchar_t* KNOWN_FOLDER_LIBRARY = L"shell32.dll";
// Fallback package file from the fallback folder and the bootstrapper's own file name.
constexpr const wchar_t* FALLBACK_PACKAGE_PATH_FORMAT = PATH_JOIN_FORMAT;
// End-of-run file from the common application-data folder (no trailing backslash) and the product text.
constexpr const wchar_t* END_FILE_FORMAT_COMMON = L"%s\\%s.bwend";
// End-of-run file from the temporary-files path (ends with a backslash) and the product text.
constexpr const wchar_t* END_FILE_FORMAT_TEMP = L"%s%s.bwend";

// ---- Follow-up tasks ---------------------------------------------------------------

// The vendor's key below HKEY_LOCAL_MACHINE, with its backslash: every product key format
// below is formatted from it (the first %s) and the product text (the second).
constexpr const wchar_t* VENDOR_MACHINE_KEY = L"SOFTWARE\\Brindlewick\\";

// A value that the installed product keeps in the machine-wide hive: its key below
// HKEY_LOCAL_MACHINE, formatted from the vendor's key and the product text, and the value's name.
struct ProductValue {
    const wchar_t* keyFormat;
    const wchar_t* valueName;
};

// A task that starts what the product registered: the value that names it, and what the
// shell is handed with it: the verb, the parameters and the working folder (empty, or null:
// the bootstrapper's own current folder).
struct StartTask {
    ProductValue source;
    const wchar_t* verb;
    const wchar_t* parameters;
    const wchar_t* folder;
};

// A task that copies a text of the product into the current user's hive: the value read, the
// key below HKEY_CURRENT_USER that receives it, and the name it is stored under (null: the
// value name of text resource 2).
struct CopyTask {
    ProductValue source;
    const wchar_t* destinationPath;
    const wchar_t* destinationName;
};

// The product's own entry in the per-user store: the registration key, from the product
// text, with its identity and location values; and the settings key whose values a new entry
// takes (see COPY_FIRST_GEN).
struct EntryTask {
    const wchar_t* registrationKeyFormat;
    const wchar_t* identityValue;
    const wchar_t* locationValue;
    const wchar_t* settingsKeyFormat;
};

// Parameters of a command line of the list that is not split into a quoted program and its
// parameters.
constexpr const wchar_t* COMMAND_DEFAULT_PARAMETERS = L"/setup-complete";
// The product's list of command lines, each started in turn.
constexpr StartTask COMMAND_LIST_TASK = {
    {L"%s%s\\Setup\\AfterInstall", L"Commands"}, OPEN_VERB, COMMAND_DEFAULT_PARAMETERS, nullptr};
// The one character that separates the command lines of the list, as a delimiter set.
constexpr const wchar_t* COMMAND_LIST_DELIMITERS = L"|";
// The program started after the list.
constexpr StartTask PROGRAM_TASK = {{L"%s%s\\Setup\\Launch", L"Program"}, OPEN_VERB, L"/first-run", L""};
// The companion, started last, only when a file or folder of its path exists.
constexpr StartTask COMPANION_TASK = {{L"%s%s\\Setup\\Companion", L"Program"}, OPEN_VERB, L"/companion", L""};

// The key of the two texts copied into the user's hive.
constexpr const wchar_t* USER_VALUES_KEY_FORMAT = L"%s%s\\Setup\\UserValues";
// The text stored under the value name of text resource 2.
constexpr CopyTask NAMED_VALUE_TASK = {
    {USER_VALUES_KEY_FORMAT, L"Shared"}, L"Software\\Brindlewick\\Marrowlight\\Setup", nullptr};
// The text stored under a fixed name.
constexpr CopyTask FIXED_VALUE_TASK = {
    {USER_VALUES_KEY_FORMAT, L"Edition"}, L"Software\\Brindlewick\\Marrowlight\\Install", L"Edition"};

// The product's registration, and its settings.
constexpr EntryTask PRODUCT_ENTRY_TASK = {L"%s%s\\Workspace", L"Owner", L"Relay", L"%s%s\\Defaults"};

// ---- Per-user entry store -----------------------------------------------------------

// The code's words are not the keys': an entry is stored as a Workspace, its location text in
// the value Relay, and the identity of the product it belongs to in the value Owner.

// The store of per-user entries, below HKEY_CURRENT_USER or a user's key of HKEY_USERS.
constexpr const wchar_t* USER_ENTRIES_PATH = L"Software\\Brindlewick\\Workspaces";
// A path below another user's hive key: the user's SID text, then the relative path.
constexpr const wchar_t* USER_HIVE_JOIN_FORMAT = PATH_JOIN_FORMAT;
// Store value naming the existing entry that the registration selected.
constexpr const wchar_t* SELECTED_ENTRY_VALUE = L"SelectedWorkspace";
// Store value naming the entry that the registration created.
constexpr const wchar_t* CREATED_ENTRY_VALUE = L"CreatedWorkspace";
// Entry value: which product the entry belongs to (compared without letter case).
constexpr const wchar_t* ENTRY_IDENTITY_VALUE = L"Owner";
// Entry value: the entry's location text.
constexpr const wchar_t* ENTRY_LOCATION_VALUE = L"Relay";
// Entry value: the code number, ENTRY_CODE after a rewrite.
constexpr const wchar_t* ENTRY_CODE_VALUE = L"RelayRevision";
// Entry value set to ENTRY_RESET_TEXT by a rewrite.
constexpr const wchar_t* ENTRY_RESET_TEXT_VALUE = L"SessionCache";
// Entry value set to 1 by a rewrite.
constexpr const wchar_t* ENTRY_RESET_FLAG_VALUE = L"SessionCacheReset";
// Entry value forced to EARLY_GEN_TEXT while the generation number is EARLY_GEN_LAST or less.
constexpr const wchar_t* EARLY_GEN_VALUE = L"Transport";
// Entry values copied from the product's settings key when an entry is created.
constexpr const wchar_t* COPIED_TEXT_VALUE_1 = L"Theme";
constexpr const wchar_t* COPIED_TEXT_VALUE_2 = L"Language";
constexpr const wchar_t* COPIED_NUMBER_VALUE_1 = L"RetryLimit";
constexpr const wchar_t* COPIED_NUMBER_VALUE_2 = L"IdleMinutes";
// A new entry takes no settings below generation COPY_FIRST_GEN, all of them but
// COPIED_TEXT_VALUE_1 from it on, and all four from COPY_ALL_GEN on.
constexpr int COPY_FIRST_GEN = 7;
constexpr int COPY_ALL_GEN = 8;
// The runtime whose version text gives the generation number, below HKEY_LOCAL_MACHINE, each
// key formatted from the vendor's key (VENDOR_MACHINE_KEY): the primary key, the alternate
// read when the primary value is unreadable, and the fallback read when the primary key is
// missing.
constexpr const wchar_t* GEN_PRIMARY_KEY = L"%sRuntime";
constexpr const wchar_t* GEN_PRIMARY_VALUE = L"Version";
constexpr const wchar_t* GEN_ALTERNATE_KEY = L"%sLegacy Runtime";
constexpr const wchar_t* GEN_ALTERNATE_VALUE = L"Version";
constexpr const wchar_t* GEN_FALLBACK_KEY = L"%sShared";
constexpr const wchar_t* GEN_FALLBACK_VALUE = L"RuntimeVersion";

// A location text from its host's name: every location that the store knows, or writes, is
// one of the vendor's relay hosts.
constexpr const wchar_t* LOCATION_FORMAT = L"%s.brindlewick.example";
// The hosts of the known location texts of old entries; the index decides the rewrite.
constexpr int KNOWN_LOCATION_COUNT = 5;
constexpr const wchar_t* KNOWN_LOCATION_HOSTS[KNOWN_LOCATION_COUNT] = {
    L"relay1", L"relay2", L"legacy", L"ridge1", L"ridge2",
};
// Known locations up to this index are always rewritten to NEW_LOCATION_HOST's; the one at
// ALTERNATE_LOCATION_INDEX always to ALTERNATE_LOCATION_HOST's; those after it only when the
// entry's code number is not ENTRY_CODE.
constexpr int LAST_NEW_LOCATION_INDEX = 1;
constexpr int ALTERNATE_LOCATION_INDEX = 2;
// The host of the location text that a rewrite writes, and that of the alternate known location's.
constexpr const wchar_t* NEW_LOCATION_HOST = L"relay";
constexpr const wchar_t* ALTERNATE_LOCATION_HOST = L"legacy-relay";
// The code number that a rewrite writes, and that spares the known locations after the alternate.
constexpr DWORD ENTRY_CODE = 617;
// The text that a rewrite writes to ENTRY_RESET_TEXT_VALUE.
constexpr const wchar_t* ENTRY_RESET_TEXT = L"stale";
// While the generation number is EARLY_GEN_LAST or less, EARLY_GEN_VALUE becomes
// EARLY_GEN_TEXT unless it holds EARLY_GEN_KEEP_TEXT.
constexpr int EARLY_GEN_LAST = 8;
constexpr const wchar_t* EARLY_GEN_KEEP_TEXT = L"pinned";
constexpr const wchar_t* EARLY_GEN_TEXT = L"compat";
// The identity with which the sweep brings entries up to date.
constexpr const wchar_t* SWEEP_IDENTITY_TEXT = L"Marrowlight";

// ---- Processes and session user -----------------------------------------------------

// A process whose case-folded name contains this text is never taken as the session user's:
// Brindlewick's update agent runs in the user's session under an account of its own. In the
// folded (lower) case; at most 13 characters.
constexpr const wchar_t* EXCLUDED_PROCESS_TEXT = L"bwupdateagent";
// The name of a process record made without a name; no executable can be named so.
constexpr const wchar_t* DEFAULT_PROCESS_NAME = L"<?>";

// ---- Debugger lines -----------------------------------------------------------------

// Every line that a run writes for a listening debugger begins with this prefix.
constexpr const wchar_t* DEBUG_LINE_PREFIX = L"Marrowlight setup: ";
// A line from the prefix and the step (a narrow text: each of 2-text/DebugSteps.h is plain
// ASCII), with and without the Windows error number.
constexpr const wchar_t* DEBUG_LINE_FORMAT = L"%s%hs failed\n";
constexpr const wchar_t* DEBUG_LINE_ERROR_FORMAT = L"%s%hs failed, error %lu\n";
// ---- Strings ------------------------------------------------------------------------

// Written to the debugger output before the debugger break that a floating-point conversion
// in a format raises: RefString::Format has none. Kept here because it names the product.
constexpr const wchar_t* FLOAT_FORMAT_DIAGNOSTIC =
    L"Marrowlight setup: a format asked for a floating-point conversion, which is not supported.\n";

}  // namespace profile

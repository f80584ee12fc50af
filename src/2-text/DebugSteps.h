// The steps that the debugger lines name: the same texts for every product (the line's
// prefix, which names the product, is the profile's). One list for every layer that writes a
// line, in the order of a run, as the README's table of lines reads them.
#pragma once

namespace step {

constexpr const wchar_t* COMMAND_LINE = L"command line";
constexpr const wchar_t* TEMP_PATH = L"temporary path";
// The policy's extraction root could not serve; the run goes on under the temporary-files folder.
constexpr const wchar_t* EXTRACTION_ROOT = L"extraction root";
constexpr const wchar_t* OWN_PATH = L"own path";
constexpr const wchar_t* FOLDER = L"extraction folder";
constexpr const wchar_t* PACKAGE_PATH = L"package path";
constexpr const wchar_t* PACKAGE = L"package";
constexpr const wchar_t* PACKAGE_CHECK = L"package check";
constexpr const wchar_t* PACKAGE_WRITE = L"package write";
// The checked file's name led to another file when it was to be held: nothing starts.
constexpr const wchar_t* PACKAGE_HOLD = L"package hold";
constexpr const wchar_t* FALLBACK = L"fallback";
// The package's path could not be opened, or asked, to compare it with the held file.
constexpr const wchar_t* LAUNCH_PATH = L"launch path";
constexpr const wchar_t* LAUNCH = L"launch";
// The package file could not be removed after the installer (and its copies) ended.
constexpr const wchar_t* PACKAGE_REMOVE = L"package removal";
// The follow-up tasks, and the starts that the shell refused them.
constexpr const wchar_t* COMMAND_LIST = L"command list";
constexpr const wchar_t* COMMAND = L"command";
constexpr const wchar_t* PROGRAM = L"program";
constexpr const wchar_t* PROGRAM_START = L"program start";
constexpr const wchar_t* NAMED_VALUE = L"named value";
constexpr const wchar_t* FIXED_VALUE = L"fixed value";
constexpr const wchar_t* ENTRY = L"product entry";
constexpr const wchar_t* COMPANION = L"companion";
constexpr const wchar_t* COMPANION_START = L"companion start";
constexpr const wchar_t* END_FILE = L"end-of-run file";
}  // namespace step

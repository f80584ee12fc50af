// The steps that the debugger lines name: the same texts for every product (the line's
// prefix, which names the product, is the profile's). One list for every layer that writes a
// line, in the order of a run, as the README's table of lines reads them. Each text is one
// object of the whole program, so that a step's pointer tells it from any other.
#pragma once

namespace step {

inline constexpr wchar_t COMMAND_LINE[] = L"command line";
inline constexpr wchar_t TEMP_PATH[] = L"temporary path";
// The policy's extraction root could not serve; the run goes on under the temporary-files folder.
inline constexpr wchar_t EXTRACTION_ROOT[] = L"extraction root";
inline constexpr wchar_t OWN_PATH[] = L"own path";
inline constexpr wchar_t FOLDER[] = L"extraction folder";
inline constexpr wchar_t PACKAGE_PATH[] = L"package path";
inline constexpr wchar_t PACKAGE[] = L"package";
inline constexpr wchar_t PACKAGE_CHECK[] = L"package check";
inline constexpr wchar_t PACKAGE_WRITE[] = L"package write";
// The checked file's name led to another file when it was to be held: nothing starts.
inline constexpr wchar_t PACKAGE_HOLD[] = L"package hold";
inline constexpr wchar_t FALLBACK[] = L"fallback";
// The package's path could not be opened, or asked, to compare it with the held file.
inline constexpr wchar_t LAUNCH_PATH[] = L"launch path";
inline constexpr wchar_t LAUNCH[] = L"launch";
// The package file could not be removed after the installer (and its copies) ended.
inline constexpr wchar_t PACKAGE_REMOVE[] = L"package removal";
// The follow-up tasks, and the starts that the shell refused them.
inline constexpr wchar_t COMMAND_LIST[] = L"command list";
inline constexpr wchar_t COMMAND[] = L"command";
inline constexpr wchar_t PROGRAM[] = L"program";
inline constexpr wchar_t PROGRAM_START[] = L"program start";
inline constexpr wchar_t NAMED_VALUE[] = L"named value";
inline constexpr wchar_t FIXED_VALUE[] = L"fixed value";
inline constexpr wchar_t ENTRY[] = L"product entry";
inline constexpr wchar_t COMPANION[] = L"companion";
inline constexpr wchar_t COMPANION_START[] = L"companion start";
inline constexpr wchar_t END_FILE[] = L"end-of-run file";
}  // namespace step

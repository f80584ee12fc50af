// The steps that the debugger lines name: the same texts for every product (the line's
// prefix, which names the product, is the profile's), narrow: plain ASCII, each character the
// same in the line that the debugger gets, at half the bytes. One list for every layer that writes a
// line, in the order of a run, as the README's table of lines reads them. Each text is one
// object of the whole program, so that a step's pointer tells it from any other.
#pragma once

namespace step {

inline constexpr char COMMAND_LINE[] = "command line";
inline constexpr char TEMP_PATH[] = "temporary path";
// The policy's extraction root could not serve; the run goes on under the temporary-files folder.
inline constexpr char EXTRACTION_ROOT[] = "extraction root";
inline constexpr char OWN_PATH[] = "own path";
inline constexpr char FOLDER[] = "extraction folder";
inline constexpr char PACKAGE_PATH[] = "package path";
inline constexpr char PACKAGE[] = "package";
inline constexpr char PACKAGE_CHECK[] = "package check";
inline constexpr char PACKAGE_WRITE[] = "package write";
// The checked file's name led to another file when it was to be held: nothing starts.
inline constexpr char PACKAGE_HOLD[] = "package hold";
inline constexpr char FALLBACK[] = "fallback";
// The package's path could not be opened, or asked, to compare it with the held file.
inline constexpr char LAUNCH_PATH[] = "launch path";
inline constexpr char LAUNCH[] = "launch";
// The package file could not be removed after the installer (and its copies) ended.
inline constexpr char PACKAGE_REMOVE[] = "package removal";
// The follow-up tasks, and the starts that the shell refused them.
inline constexpr char COMMAND_LIST[] = "command list";
inline constexpr char COMMAND[] = "command";
inline constexpr char PROGRAM[] = "program";
inline constexpr char PROGRAM_START[] = "program start";
inline constexpr char NAMED_VALUE[] = "named value";
inline constexpr char FIXED_VALUE[] = "fixed value";
inline constexpr char ENTRY[] = "product entry";
inline constexpr char COMPANION[] = "companion";
inline constexpr char COMPANION_START[] = "companion start";
inline constexpr char END_FILE[] = "end-of-run file";
}  // namespace step

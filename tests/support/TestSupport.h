// Helpers shared by the test programs: scratch folders, files, environment and processes.
// Tests use the real (Wine) file system, registry and processes; nothing here fakes them.
#pragma once

#include <windows.h>

#include "WineCheck.h"

#include <string>
#include <vector>

namespace testsupport {

// The folder that holds the running test program (and every program the build made).
std::wstring BinaryFolder();

// A fresh, empty folder C:\carrier-tests\<name>, emptied first if it existed.
std::wstring MakeScratchFolder(const std::wstring& name);

// Deletes a folder with everything in it (read-only files included); true when it is gone.
bool DeleteTree(const std::wstring& path);

bool FileExists(const std::wstring& path);
bool FolderExists(const std::wstring& path);
// Makes the folder path with every missing parent; true when it is a folder at the end.
bool MakeFolderTree(const std::wstring& path);
std::vector<std::wstring> ListFolder(const std::wstring& folder);  // names, without . and ..
std::string ReadBytes(const std::wstring& path);
bool WriteBytes(const std::wstring& path, const std::string& bytes);
// A UTF-16 text file split at line feeds.
std::vector<std::wstring> ReadLines(const std::wstring& path);
// A step text of the debugger lines (plain ASCII) as the line carries it.
inline std::wstring WideStep(const char* step) { return std::wstring(step, step + lstrlenA(step)); }

// Sets an environment variable for this process (and the children it starts) for its scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(const wchar_t* name, const std::wstring& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::wstring name_;
    std::wstring old_;
    bool hadOld_;
};

// The small file system that the test run mounts in the prefix (on Windows, the virtual disk
// of the kit's runner) to fill up for real, and the room left on it; an empty path when there
// is none (the cases that need it skip).
std::wstring SmallDisk(ULONGLONG& size);

struct RunResult {
    bool started = false;
    bool ended = false;  // it ended on its own within the wait bound (else it was ended)
    DWORD exitCode = 0;  // the full 32-bit exit code, read on the Windows side
    DWORD elapsedMs = 0;
};

// How long a run that must show nothing is given to end on its own: a box that the shell
// shows on the tests' virtual display is answered by nobody and holds it far longer.
const DWORD NOTHING_SHOWN_WAIT_MS = 30000;

// Starts exe with the arguments text ("exe" arguments), with the given show command when it
// is not -1, waits for it, and reads its exit code. A program still running after waitMs is
// ended (ended stays false). With an output file, the program's standard output and error go
// to that file, made anew.
RunResult RunProgram(const std::wstring& exe, const std::wstring& arguments, int show = -1, DWORD waitMs = INFINITE,
                     const std::wstring& outputFile = L"");

// Makes a Unix symbolic link at link (a Windows path of the prefix) to target (another),
// as a junction would be on Windows; Wine follows such links as Windows follows junctions,
// but cannot make junctions itself. With count > 0, makes count links link<first> to
// link<first + count - 1>, all to target. False when not under Wine or when it failed.
bool MakeUnixLinks(const std::wstring& link, const std::wstring& target, DWORD first = 0, DWORD count = 0);
// Removes links that MakeUnixLinks made (the same arguments but the target), not what they
// lead to.
bool RemoveUnixLinks(const std::wstring& link, DWORD first = 0, DWORD count = 0);

// The links an attacker plants: Unix symbolic links in the prefix under Wine, junctions on
// Windows, each case run with both kinds and each kind where it can be made.
enum class LinkKind { Unix, Junction };
// Why links of that kind cannot be made here, or null when they can.
const char* LinksUnavailable(LinkKind kind);
// Makes links of that kind as MakeUnixLinks does (a junction is made as a new folder).
bool MakeLinks(LinkKind kind, const std::wstring& link, const std::wstring& target, DWORD first = 0, DWORD count = 0);
// Removes links that MakeLinks made, never what they lead to.
bool RemoveLinks(LinkKind kind, const std::wstring& link, DWORD first = 0, DWORD count = 0);

// Tells the kit's runner, when one started this program, of a change to the machine made or
// undone (tests/support/ChangeJournal.h: kind and what), so that it undoes the change if the
// program dies first.
void TellChange(bool made, const char* kind, const std::wstring& what);

// Deletes a registry key with all its subkeys before and after a test (told to the kit's
// runner, which deletes it in the test's place if the program dies).
class ScopedRegistryKey {
public:
    ScopedRegistryKey(HKEY root, const std::wstring& path);
    ~ScopedRegistryKey();
    ScopedRegistryKey(const ScopedRegistryKey&) = delete;
    ScopedRegistryKey& operator=(const ScopedRegistryKey&) = delete;

private:
    HKEY root_;
    std::wstring path_;
};

// Writes a Wine per-program setting for the program named exeName (its file name alone):
// subkey is empty for the program's own key, or e.g. L"DllOverrides". Off Wine it writes
// nothing and answers true: a library planted beside a program is found first there anyway.
bool SetAppDefault(const std::wstring& exeName, const std::wstring& subkey, const std::wstring& value,
                   const std::wstring& data);
// Removes every per-program setting of exeName.
void ClearAppDefaults(const std::wstring& exeName);

}  // namespace testsupport

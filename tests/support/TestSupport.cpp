/*
 * Gives tests scratch folders, file access, child programs, temporary environment and registry
 * changes, and numbered links. The file helpers build on each other: MakeScratchFolder clears
 * leftovers through DeleteTree, which walks what ListFolder returns. The two scoped types undo
 * their change when destroyed, and the registry one also reports through TellChange to a journal
 * named by an environment variable. Links take one of two paths: junctions are made in this
 * process, while Unix links go through a helper program to the host's Python, with the file system
 * polled for the outcome. Failures come back as return values, not exceptions.
 */
#include "TestSupport.h"

#include "ChangeJournal.h"
#include "WindowsCases.h"
#include "WineCheck.h"

namespace testsupport {

// The folder comes back without a trailing backslash, so callers add their own before a file name.
std::wstring BinaryFolder() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring text(path, length);
    return text.substr(0, text.find_last_of(L'\\'));
}

// A path that isn't there counts as deleted. Results of the inner calls are dropped because a
// child that stays behind makes the final RemoveDirectoryW fail on a folder that is not empty.
bool DeleteTree(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    // DeleteFileW refuses a read-only file, so the attributes are reset before either kind of
    // removal.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return DeleteFileW(path.c_str()) != 0;
    // ListFolder has collected the names and closed its search before the first deletion, so no
    // open search handle holds the folder when it is removed.
    for (const std::wstring& name : ListFolder(path)) DeleteTree(path + L"\\" + name);
    return RemoveDirectoryW(path.c_str()) != 0;
}

// The same name gives the same folder each time, and its former content is lost; two tests running
// at once need different names.
std::wstring MakeScratchFolder(const std::wstring& name) {
    // Fails harmlessly when the parent is already there; CreateDirectoryW makes one level at a
    // time, so the parent has to come first.
    CreateDirectoryW(L"C:\\carrier-tests", nullptr);
    std::wstring folder = L"C:\\carrier-tests\\" + name;
    DeleteTree(folder);
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

bool FileExists(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Recurses up to the nearest folder that exists, then creates downwards on the way back. For
// C:\a\b with neither folder there, it asks for C:\a, which asks for C:, found to exist; then a is
// made, then b.
bool MakeFolderTree(const std::wstring& path) {
    if (FolderExists(path)) return true;
    size_t parent = path.find_last_of(L'\\');
    if (parent != std::wstring::npos && parent > 0 && !MakeFolderTree(path.substr(0, parent))) return false;
    // The second check accepts a folder that another program made between the first check and this
    // call.
    return CreateDirectoryW(path.c_str(), nullptr) || FolderExists(path);
}

// A missing folder and an empty one both give an empty list.
std::vector<std::wstring> ListFolder(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        std::wstring name = found.cFileName;
        // The two dot entries must stay out: DeleteTree recurses into each name returned, and "."
        // would lead it back into the same folder without end.
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// An empty result can mean an empty file or one that could not be opened; a read that fails midway
// returns the bytes gathered until then.
std::string ReadBytes(const std::wstring& path) {
    std::string bytes;
    // Sharing all three kinds of access lets the file be read while another program still has it
    // open for writing or is deleting it.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof(chunk), &got, nullptr) && got > 0) bytes.append(chunk, got);
    CloseHandle(file);
    return bytes;
}

bool WriteBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    // WriteFile can succeed with fewer bytes than asked, so the count is compared too.
    bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) && done == bytes.size();
    CloseHandle(file);
    return ok;
}

// Takes the file as UTF-16 units without converting them. A final line feed adds no empty line,
// but one in the middle does: "a\n\nb\n" gives "a", "" and "b". A carriage return would stay at
// the end of its line.
std::vector<std::wstring> ReadLines(const std::wstring& path) {
    std::string bytes = ReadBytes(path);
    std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Saves the present value before replacing it. Where two of these cover the same variable, they
// must be destroyed in reverse order, or the earlier value is not the one left at the end.
ScopedEnvironment::ScopedEnvironment(const wchar_t* name, const std::wstring& value) : name_(name) {
    wchar_t old[32768];
    DWORD length = GetEnvironmentVariableW(name, old, 32768);
    // Length 0 means unset or empty, and both are treated as having no old value; a length of
    // 32768 or more would mean that the buffer was not filled.
    hadOld_ = length > 0 && length < 32768;
    if (hadOld_) old_.assign(old, length);
    SetEnvironmentVariableW(name, value.c_str());
}

// A null value removes the variable, which is how one that had no old value is put back.
ScopedEnvironment::~ScopedEnvironment() { SetEnvironmentVariableW(name_.c_str(), hadOld_ ? old_.c_str() : nullptr); }

// Returns the folder and its free bytes, or an empty string and size 0 when there is no such disk.
// The upper bound keeps an ordinary folder of that name on a large drive from being taken for the
// small disk.
std::wstring SmallDisk(ULONGLONG& size) {
    const std::wstring disk = L"C:\\carrier-small-disk";
    ULARGE_INTEGER available, total, free;
    size = 0;
    // Room for at most 1 MiB: the test run's own tmpfs under Wine, or on Windows the kit
    // runner's virtual disk, which is filled up to a few KiB beforehand.
    if (!GetDiskFreeSpaceExW(disk.c_str(), &available, &total, &free) || available.QuadPart > 1024 * 1024) {
        return std::wstring();
    }
    size = available.QuadPart;
    return disk;
}

// Runs exe and waits up to waitMs for that process alone, not for any it starts. A negative show
// leaves the window setting out, and an empty outputFile leaves the standard handles alone. When
// the output file or the process cannot be created, the result returns before started is set.
RunResult RunProgram(const std::wstring& exe, const std::wstring& arguments, int show, DWORD waitMs,
                     const std::wstring& outputFile) {
    RunResult result;
    std::wstring commandLine = L"\"" + exe + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    // CreateProcessW may write into its command line, so it gets a terminated copy of its own.
    std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
    writable.push_back(L'\0');
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    if (show >= 0) {
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = static_cast<WORD>(show);
    }
    HANDLE output = INVALID_HANDLE_VALUE;
    if (!outputFile.empty()) {
        // The TRUE makes the handle inheritable; the child can write to it only because
        // CreateProcessW below is also told to inherit handles, which happens just when there is
        // an output file.
        SECURITY_ATTRIBUTES inherited = {sizeof(inherited), nullptr, TRUE};
        output = CreateFileW(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        if (output == INVALID_HANDLE_VALUE) return result;
        startup.dwFlags |= STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = output;
        startup.hStdError = output;
    }
    PROCESS_INFORMATION process = {};
    DWORD begin = GetTickCount();
    BOOL created = CreateProcessW(exe.c_str(), writable.data(), nullptr, nullptr, output != INVALID_HANDLE_VALUE, 0,
                                  nullptr, nullptr, &startup, &process);
    // The child has its own inherited copy by now. Closing this one before the wait means that the
    // file is not held open by this process afterwards.
    if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    if (!created) return result;
    result.started = true;
    result.ended = WaitForSingleObject(process.hProcess, waitMs) == WAIT_OBJECT_0;
    if (!result.ended) {
        TerminateProcess(process.hProcess, 0xDEAD);
        // Termination is asynchronous: without this second wait the exit code could still read as
        // that of a running process instead of 0xDEAD.
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it gives
    // 0x20, or 32 ms.
    result.elapsedMs = GetTickCount() - begin;
    GetExitCodeProcess(process.hProcess, &result.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return result;
}

// Does nothing when no journal is named or its path is too long for the buffer, so a test program
// can also run without the runner.
void TellChange(bool made, const char* kind, const std::wstring& what) {
    wchar_t journal[MAX_PATH * 2];
    DWORD length = GetEnvironmentVariableW(changejournal::VARIABLE, journal, MAX_PATH * 2);
    if (length == 0 || length >= MAX_PATH * 2) return;
    // The first conversion only measures, the second fills. An empty text measures 0 and skips the
    // second call.
    int size =
        WideCharToMultiByte(CP_UTF8, 0, what.c_str(), static_cast<int>(what.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, what.c_str(), static_cast<int>(what.size()), &bytes[0], size, nullptr, nullptr);
    std::string line = changejournal::Line(GetCurrentProcessId(), made, kind, bytes);
    // Shared with the runner, which holds the journal open, and with the programs beside this one.
    HANDLE file =
        CreateFileW(journal, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    // Append access puts each write at the file's present end, and the line goes out in a single
    // write, so programs sharing the journal do not overwrite one another's lines.
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}

namespace {

// The key as the journal names it; empty for a hive that the runner does not undo in.
std::wstring JournalName(HKEY root, const std::wstring& path) {
    if (root == HKEY_LOCAL_MACHINE) return L"HKLM\\" + path;
    if (root == HKEY_CURRENT_USER) return L"HKCU\\" + path;
    return std::wstring();
}

}  // namespace

// Creates no key: it clears what an earlier run left, so the test starts without one. The journal
// is told first, so a test that dies later has already named the key to undo.
ScopedRegistryKey::ScopedRegistryKey(HKEY root, const std::wstring& path) : root_(root), path_(path) {
    std::wstring named = JournalName(root_, path_);
    if (!named.empty()) TellChange(true, changejournal::KEY, named);
    // RegDeleteKeyW refuses a key that has subkeys, so the tree below it goes first.
    RegDeleteTreeW(root_, path_.c_str());
    RegDeleteKeyW(root_, path_.c_str());
}

ScopedRegistryKey::~ScopedRegistryKey() {
    RegDeleteTreeW(root_, path_.c_str());
    RegDeleteKeyW(root_, path_.c_str());
    // Told after the deletion, so that a process ending in between leaves the key noted as made.
    std::wstring named = JournalName(root_, path_);
    if (!named.empty()) TellChange(false, changejournal::KEY, named);
}

bool SetAppDefault(const std::wstring& exeName, const std::wstring& subkey, const std::wstring& value,
                   const std::wstring& data) {
    // Windows reads no such setting: nothing is written there (a test that needs the setting
    // itself skips; one that only gives a planted library Windows' own search order needs none).
    if (!UnderWine()) return true;
    // For a.exe and the subkey X the path is Software\Wine\AppDefaults\a.exe\X; with an empty
    // subkey the value lands on the program's own key.
    std::wstring path = L"Software\\Wine\\AppDefaults\\" + exeName;
    if (!subkey.empty()) path += L"\\" + subkey;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != 0) {
        return false;
    }
    // The size is in bytes and counts the terminator, as REG_SZ expects: "native" takes 7 units,
    // 14 bytes.
    LONG status = RegSetValueExW(key, value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                 static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return status == 0;
}

// Removes the program's whole key, so settings made by several SetAppDefault calls go together.
void ClearAppDefaults(const std::wstring& exeName) {
    if (!UnderWine()) return;
    std::wstring path = L"Software\\Wine\\AppDefaults\\" + exeName;
    RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str());
}

namespace {

// The Unix path of a Windows path of the prefix, through Wine's own conversion; empty
// where there is none.
std::string UnixPathOf(const std::wstring& path) {
    using Conversion = char*(CDECL*)(LPCWSTR);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    // The export exists in Wine's kernel32 alone; elsewhere the lookup gives null and the path
    // comes back empty.
    Conversion convert =
        reinterpret_cast<Conversion>(reinterpret_cast<void (*)()>(GetProcAddress(kernel, "wine_get_unix_file_name")));
    char* unix = convert ? convert(path.c_str()) : nullptr;
    std::string text = unix ? unix : "";
    // The string was allocated on the process heap and belongs to the caller; it is freed after
    // text has copied it.
    if (unix) HeapFree(GetProcessHeap(), 0, unix);
    return text;
}

// Starts a program of the host (Wine starts Unix programs too), and waits until path is
// there (or gone, with present false). Wine can neither wait for such a program nor read its
// exit code, so the outcome is what counts; it is given a minute.
bool RunUnixProgram(const std::wstring& line, const std::wstring& path, bool present) {
    // Through a program of its own: a test program that has loaded the shell loses its own
    // standard output once it starts a host program itself.
    std::wstring command = L"\"" + BinaryFolder() + L"\\fixture_host_run.exe\" " + line;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return false;
    }
    // This waits for the helper, not for the host program it starts, which may still be working;
    // hence the polling below.
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // 6000 rounds of 10 ms make the minute.
    for (int waited = 0; waited < 6000; ++waited) {
        if ((GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) == present) return true;
        Sleep(10);
    }
    return false;
}

}  // namespace

// With a count, makes links numbered from first: name l, first 3 and count 2 give l3 and l4. With
// count 0 it makes one link with no number, and first has no effect on the name.
bool MakeUnixLinks(const std::wstring& link, const std::wstring& target, DWORD first, DWORD count) {
    // The link's own folder is converted, since the link is not there yet.
    size_t cut = link.find_last_of(L'\\');
    std::string folder = cut == std::wstring::npos ? "" : UnixPathOf(link.substr(0, cut));
    std::string unixTarget = UnixPathOf(target);
    // Also ends the call for a link without a backslash, whose folder is empty, so cut is a real
    // position when the name is taken from it.
    if (folder.empty() || unixTarget.empty()) return false;
    std::string name(link.begin() + cut + 1, link.end());
    // One Python of the host makes them all: a process per link would take minutes.
    const char script[] =
        "import os,sys;a=sys.argv;n=int(a[5]);"
        "[os.symlink(a[1],os.path.join(a[2],a[3]+(str(i) if n else ''))) for i in range(int(a[4]),int(a[4])+max(n,1))]";
    // The script is quoted with double quotes here, so it must contain none itself. The array's
    // terminator is left out, since a null inside the line would end the command there.
    std::wstring line = L"/usr/bin/python3 -c \"" + std::wstring(script, script + sizeof(script) - 1) + L"\"";
    for (const std::string& argument : {unixTarget, folder, name, std::to_string(first), std::to_string(count)}) {
        line += L" \"" + std::wstring(argument.begin(), argument.end()) + L"\"";
    }
    // The last link is made last.
    return RunUnixProgram(line, count ? link + std::to_wstring(first + count - 1) : link, true);
}

// Numbers the links as MakeUnixLinks does, but passes no target, so the script's arguments sit one
// place earlier. A name that is not a link is left in place.
bool RemoveUnixLinks(const std::wstring& link, DWORD first, DWORD count) {
    size_t cut = link.find_last_of(L'\\');
    std::string folder = cut == std::wstring::npos ? "" : UnixPathOf(link.substr(0, cut));
    if (folder.empty()) return false;
    std::string name(link.begin() + cut + 1, link.end());
    const char script[] =
        "import os,sys;a=sys.argv;n=int(a[4]);"
        "[os.unlink(p) for p in [os.path.join(a[1],a[2]+(str(i) if n else '')) "
        "for i in range(int(a[3]),int(a[3])+max(n,1))] if os.path.islink(p)]";
    std::wstring line = L"/usr/bin/python3 -c \"" + std::wstring(script, script + sizeof(script) - 1) + L"\"";
    for (const std::string& argument : {folder, name, std::to_string(first), std::to_string(count)}) {
        line += L" \"" + std::wstring(argument.begin(), argument.end()) + L"\"";
    }
    // Waits for the last name to disappear; if it was never there, the first look already
    // succeeds.
    return RunUnixProgram(line, count ? link + std::to_wstring(first + count - 1) : link, false);
}

// Null means that the kind can be used here; otherwise the text is the reason for a test to give
// when it skips.
const char* LinksUnavailable(LinkKind kind) {
    if (kind == LinkKind::Unix)
        return UnderWine() ? nullptr : "Unix links are Wine's; on Windows the junction case runs";
    return UnderWine() ? "Wine 8 cannot make junctions (FSCTL_SET_REPARSE_POINT answers 50); the Unix link case runs"
                       : nullptr;
}

// Numbers names as MakeUnixLinks does. The junction path stops at the first failure and leaves the
// links made before it, so RemoveLinks is still needed after a false result.
bool MakeLinks(LinkKind kind, const std::wstring& link, const std::wstring& target, DWORD first, DWORD count) {
    if (kind == LinkKind::Unix) return MakeUnixLinks(link, target, first, count);
    for (DWORD index = first; index < first + (count ? count : 1); ++index) {
        std::wstring name = count ? link + std::to_wstring(index) : link;
        // A junction is set on an existing empty folder, so the folder is created first;
        // MakeJunction answers 0 for success.
        if (!CreateDirectoryW(name.c_str(), nullptr) || MakeJunction(name, target) != 0) return false;
    }
    return true;
}

// A name that is missing or is no junction is passed over without making the result false.
bool RemoveLinks(LinkKind kind, const std::wstring& link, DWORD first, DWORD count) {
    if (kind == LinkKind::Unix) return RemoveUnixLinks(link, first, count);
    bool removed = true;
    for (DWORD index = first; index < first + (count ? count : 1); ++index) {
        std::wstring name = count ? link + std::to_wstring(index) : link;
        // Only a junction goes: RemoveDirectoryW takes the link, not the folder it leads to.
        DWORD attributes = GetFileAttributesW(name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            // The removal stands before the && so that it still runs after an earlier one has
            // failed.
            removed = RemoveDirectoryW(name.c_str()) && removed;
        }
    }
    return removed;
}

}  // namespace testsupport

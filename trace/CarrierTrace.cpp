// carrier-trace <bootstrapper.exe> [arguments...]: starts the bootstrapper as its debugger,
// prints every line that it writes for a debugger with the time since its start, then its
// exit code, and ends with that same exit code. Only the bootstrapper is debugged: what it
// starts (the installer, the product's programs) runs as it would without the trace.
#include <windows.h>

#include <stdio.h>

namespace {

// The most that is read of one line, in characters; the bootstrapper's own are far shorter.
constexpr DWORD LINE_LIMIT = 2048;
// The longest command line that Windows passes on, terminator included.
constexpr DWORD COMMAND_LINE_LIMIT = 32768;
// Exit code of the trace's own failures: bad arguments, or a program that would not start.
constexpr int TRACE_FAILED = 2;

// Writes text to a console as it is, and elsewhere (a pipe, a file) as UTF-8.
void Write(DWORD stream, const wchar_t* text) {
    HANDLE out = GetStdHandle(stream);
    DWORD mode = 0;
    DWORD written = 0;
    int length = lstrlenW(text);
    if (GetConsoleMode(out, &mode)) {
        WriteConsoleW(out, text, length, &written, nullptr);
        return;
    }
    char bytes[LINE_LIMIT * 3 + 64];
    int size = WideCharToMultiByte(CP_UTF8, 0, text, length, bytes, sizeof(bytes), nullptr, nullptr);
    if (size > 0) WriteFile(out, bytes, size, &written, nullptr);
}

int Fail(const wchar_t* what, DWORD error) {
    wchar_t text[256];
    _snwprintf(text, 256, L"carrier-trace: %ls (error %lu)\n", what, error);
    text[255] = L'\0';
    Write(STD_ERROR_HANDLE, text);
    return TRACE_FAILED;
}

// Steps over one argument of a command line (quoted or not) and the blanks after it, as the
// bootstrapper's own start-up does; first and length give the argument without its quotes.
const wchar_t* NextArgument(const wchar_t* line, const wchar_t*& first, int& length) {
    bool quoted = *line == L'"';
    if (quoted) ++line;
    const wchar_t* end = line;
    while (*end && (quoted ? *end != L'"' : *end != L' ' && *end != L'\t')) ++end;
    first = line;
    length = static_cast<int>(end - line);
    if (quoted && *end == L'"') ++end;
    while (*end == L' ' || *end == L'\t') ++end;
    return end;
}

// Said after a line that was longer than what is printed of it.
constexpr wchar_t CUT_MARK[] = L" [line cut]";
// The characters of a line printed before the mark.
constexpr int LINE_ROOM = LINE_LIMIT - sizeof(CUT_MARK) / sizeof(wchar_t);

// Reads the line that a debug-output event points at into line, without its line end; what
// does not fit is left off and the mark says so. Some systems hand a debugger that waits with
// WaitForDebugEvent the ANSI form of a line that was written as UTF-16; both come here.
void ReadLine(HANDLE process, const OUTPUT_DEBUG_STRING_INFO& info, wchar_t (&line)[LINE_LIMIT]) {
    static char raw[LINE_LIMIT * sizeof(wchar_t)];
    SIZE_T bytes = info.nDebugStringLength;
    if (bytes == 0 || bytes > sizeof(raw)) bytes = sizeof(raw);
    // A line that ends near the end of readable memory is read in shorter pieces.
    SIZE_T got = 0;
    while (bytes > 0 && !ReadProcessMemory(process, info.lpDebugStringData, raw, bytes, &got)) bytes /= 2;
    // What was read without its terminator went on past it.
    int length = 0;
    bool cut = false;
    if (info.fUnicode) {
        const wchar_t* text = reinterpret_cast<const wchar_t*>(raw);
        int count = static_cast<int>(bytes / sizeof(wchar_t));
        while (length < count && text[length]) ++length;
        cut = length == count || length > LINE_ROOM;
        if (length > LINE_ROOM) length = LINE_ROOM;
        CopyMemory(line, text, length * sizeof(wchar_t));
    } else {
        int count = static_cast<int>(bytes);
        while (length < count && raw[length]) ++length;
        cut = length == count || length > LINE_ROOM;
        // Each byte gives at most one character, so what is converted always fits.
        length = MultiByteToWideChar(CP_ACP, 0, raw, length > LINE_ROOM ? LINE_ROOM : length, line, LINE_ROOM);
    }
    line[length] = L'\0';
    while (length > 0 && (line[length - 1] == L'\n' || line[length - 1] == L'\r')) line[--length] = L'\0';
    if (cut) lstrcpyW(line + length, CUT_MARK);
}

// The time since start: seconds with three decimals, and two blanks.
class Clock {
public:
    Clock() {
        QueryPerformanceFrequency(&frequency_);
        QueryPerformanceCounter(&start_);
    }
    void Stamp(wchar_t (&text)[32]) const {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        unsigned long long ms = (now.QuadPart - start_.QuadPart) * 1000ULL / frequency_.QuadPart;
        _snwprintf(text, 32, L"%6llu.%03llu  ", ms / 1000, ms % 1000);
        text[31] = L'\0';
    }

private:
    LARGE_INTEGER frequency_;
    LARGE_INTEGER start_;
};

void WriteStamped(const Clock& clock, const wchar_t* text) {
    static wchar_t stamped[LINE_LIMIT + 64];
    wchar_t stamp[32];
    clock.Stamp(stamp);
    _snwprintf(stamped, LINE_LIMIT + 64, L"%ls%ls\n", stamp, text);
    stamped[LINE_LIMIT + 63] = L'\0';
    Write(STD_OUTPUT_HANDLE, stamped);
}

}  // namespace

int wmain() {
    const wchar_t* name = nullptr;
    int nameLength = 0;
    const wchar_t* arguments = NextArgument(GetCommandLineW(), name, nameLength);
    arguments = NextArgument(arguments, name, nameLength);
    static wchar_t bootstrapper[MAX_PATH];
    static wchar_t commandLine[COMMAND_LINE_LIMIT];
    if (nameLength == 0 || nameLength >= MAX_PATH) {
        Write(STD_ERROR_HANDLE, L"usage: carrier-trace <bootstrapper.exe> [arguments...]\n");
        return TRACE_FAILED;
    }
    lstrcpynW(bootstrapper, name, nameLength + 1);
    // The bootstrapper gets the rest of this command line as it was written.
    int written =
        _snwprintf(commandLine, COMMAND_LINE_LIMIT, *arguments ? L"\"%ls\" %ls" : L"\"%ls\"", bootstrapper, arguments);
    if (written < 0 || written >= static_cast<int>(COMMAND_LINE_LIMIT)) {
        return Fail(L"the command line is too long", ERROR_FILENAME_EXCED_RANGE);
    }

    Clock clock;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started = {};
    if (!CreateProcessW(bootstrapper, commandLine, nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr,
                        &startup, &started)) {
        return Fail(L"could not start the bootstrapper", GetLastError());
    }
    CloseHandle(started.hThread);
    // A trace that is closed early lets the setup run on instead of ending it.
    DebugSetProcessKillOnExit(FALSE);

    DWORD exitCode = 0;
    bool loaderBreakSeen = false;
    static wchar_t line[LINE_LIMIT];
    for (bool ended = false; !ended;) {
        DEBUG_EVENT event;
        if (!WaitForDebugEvent(&event, INFINITE)) {
            CloseHandle(started.hProcess);
            return Fail(L"lost the bootstrapper", GetLastError());
        }
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
            // The image files' handles are the debugger's to close.
            case CREATE_PROCESS_DEBUG_EVENT:
                if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
                break;
            case LOAD_DLL_DEBUG_EVENT:
                if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
                break;
            case OUTPUT_DEBUG_STRING_EVENT:
                ReadLine(started.hProcess, event.u.DebugString, line);
                WriteStamped(clock, line);
                break;
            case EXCEPTION_DEBUG_EVENT:
                // The loader's breakpoint, met once by every debugged process, is the debugger's;
                // every other exception is the program's own to handle, as without a debugger.
                if (!loaderBreakSeen && event.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT) {
                    loaderBreakSeen = true;
                } else {
                    status = DBG_EXCEPTION_NOT_HANDLED;
                }
                break;
            case EXIT_PROCESS_DEBUG_EVENT:
                exitCode = event.u.ExitProcess.dwExitCode;
                ended = true;
                break;
            default: break;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    CloseHandle(started.hProcess);

    wchar_t text[64];
    _snwprintf(text, 64, L"exit code %ld (0x%08lX)", static_cast<long>(exitCode), exitCode);
    text[63] = L'\0';
    WriteStamped(clock, text);
    return static_cast<int>(exitCode);
}

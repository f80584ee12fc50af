// Starting one program of the kit in a job object of its own, and ending it with all it started.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "KitList.h"

namespace kit {

// One argument quoted as the C runtime splits a command line.
std::wstring Quoted(const std::wstring& argument);

struct Running {
    size_t index = 0;  // in the kit's list
    HANDLE process = nullptr;
    DWORD processId = 0;
    HANDLE job = nullptr;  // the program and all it starts
    DWORD started = 0;
};

// Starts a program with its output into results\<name>.log and its GoogleTest results into
// results\<name>.xml (removed first: an earlier run's must not stand for this one's), with
// the journal named in its environment. On failure, error says why.
bool Start(const std::wstring& kit, const std::wstring& results, const std::wstring& journal, const Program& program,
           Running& running, DWORD& error);
// How many processes that the program started are still running once it has ended (waiting
// a little for those already on their way out).
size_t LeftRunning(const Running& running);
// Ends the program and everything it started, and waits for the program to be gone.
void Stop(const Running& running, DWORD exitCode);
void Close(Running& running);

}  // namespace kit

// The run's journal of changes to the machine (tests/support/ChangeJournal.h): the programs
// write down what they change, the runner writes down its own small disk, and whatever is
// left undone when a program ends, when the run ends by any way it can see, or when a later
// run finds the journal of one that died, is undone by the runner.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "1-platform/Scoped.h"

namespace kit {

class Journal {
public:
    Journal() = default;
    ~Journal() { Close(); }
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Undoes what the runs that died left (their journals are no longer held open), then
    // opens this run's journal; false when it cannot be made. What was undone, and what could
    // not be, goes to told, one line each.
    bool Open(std::vector<std::wstring>& told);
    // The journal's path, for the programs' environment; empty when none is open.
    const std::wstring& Path() const { return path_; }
    // Writes down one of the runner's own changes as made or undone.
    void Write(bool made, const char* kind, const std::wstring& what);
    // Undoes what the process with this id left changed, or what every process did (0).
    void UndoLeftBy(DWORD processId, std::vector<std::wstring>& told);
    // Undoes all that is left and removes the journal.
    void Close();

private:
    FileHandle file_;
    std::wstring path_;
};

}  // namespace kit

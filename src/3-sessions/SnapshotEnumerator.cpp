#include "3-sessions/ProcessEnumerator.h"

#include "1-platform/Scoped.h"

static_assert(sizeof(PROCESSENTRY32W) == 556, "the snapshot entry of a 32-bit process");

SnapshotEnumerator::SnapshotEnumerator(RecordList& target)
    : ProcessEnumerator(target), createSnapshot_(nullptr), processFirst_(nullptr), processNext_(nullptr) {}

bool SnapshotEnumerator::Resolve() {
    HMODULE kernel = KernelLibrary();
    bool found = LookupRoutine(kernel, "CreateToolhelp32Snapshot", createSnapshot_);
    found = LookupRoutine(kernel, "Process32FirstW", processFirst_) && found;
    found = LookupRoutine(kernel, "Process32NextW", processNext_) && found;
    return found;
}

bool SnapshotEnumerator::EnumerateProcesses() {
    if (!Resolve()) return false;
    KernelHandle snapshot(createSnapshot_(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.IsValid()) return true;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (bool more = processFirst_(snapshot.Get(), &entry) != FALSE; more;
         more = processNext_(snapshot.Get(), &entry) != FALSE) {
        entry.szExeFile[MAX_PATH - 1] = L'\0';
        ProcessRecord* record = target_.Append(entry.szExeFile, entry.th32ProcessID);
        if (record) FillDetails(*record);
    }
    return true;
}

bool SnapshotEnumerator::FillDetails(ProcessRecord&) { return true; }

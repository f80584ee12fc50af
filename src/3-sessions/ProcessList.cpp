#include "3-sessions/ProcessList.h"

#include <new>

ProcessList::ProcessList() {
    // Only whether the library loads is tested here; its routines are looked up when used.
    if (SystemLibrary(L"psapi.dll").IsLoaded()) {
        enumerator_.Reset(new (std::nothrow) ModuleListEnumerator(records_));
        return;
    }
    decltype(&::CreateToolhelp32Snapshot) createSnapshot = nullptr;
    if (LookupRoutine(KernelLibrary(), "CreateToolhelp32Snapshot", createSnapshot)) {
        enumerator_.Reset(new (std::nothrow) SnapshotEnumerator(records_));
    }
}

bool ProcessList::Refresh() {
    records_.DeleteAll();
    return enumerator_.IsValid() ? enumerator_.Get()->EnumerateProcesses() : false;
}

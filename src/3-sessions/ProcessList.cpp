#include "3-sessions/ProcessList.h"

#include <new>

ProcessList::ProcessList() : enumerator_(nullptr) {
    // Only whether the library loads is tested here; its routines are looked up when used.
    if (SystemLibrary(L"psapi.dll").IsLoaded()) {
        enumerator_ = new (std::nothrow) ModuleListEnumerator(records_);
        return;
    }
    SystemLibrary kernel(L"kernel32.dll");
    decltype(&::CreateToolhelp32Snapshot) createSnapshot = nullptr;
    if (kernel.Find("CreateToolhelp32Snapshot", createSnapshot)) {
        enumerator_ = new (std::nothrow) SnapshotEnumerator(records_);
    }
}

ProcessList::~ProcessList() { delete enumerator_; }

bool ProcessList::Refresh() {
    records_.DeleteAll();
    return enumerator_ ? enumerator_->EnumerateProcesses() : false;
}

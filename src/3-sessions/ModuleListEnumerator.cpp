#include "3-sessions/ProcessEnumerator.h"

#include "1-platform/Scoped.h"
#include "3-sessions/ProcessOwner.h"

namespace {

constexpr DWORD PROCESS_ACCESS = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;

}  // namespace

ModuleListEnumerator::ModuleListEnumerator(RecordList& target)
    : ProcessEnumerator(target),
      library_(L"psapi.dll"),
      enumProcesses_(nullptr),
      enumProcessModules_(nullptr),
      getModuleFileNameEx_(nullptr),
      getProcessImageFileName_(nullptr) {}

bool ModuleListEnumerator::Resolve() {
    bool found = library_.Find("EnumProcesses", enumProcesses_);
    found = library_.Find("EnumProcessModules", enumProcessModules_) && found;
    found = library_.Find("GetModuleFileNameExW", getModuleFileNameEx_) && found;
    // Only for processes whose modules cannot be listed; a system without it names none of those.
    library_.Find("GetProcessImageFileNameW", getProcessImageFileName_);
    return found;
}

bool ModuleListEnumerator::ListProcessIds(DWORD (&ids)[PROCESS_ID_LIMIT], DWORD& count) {
    DWORD bytes = 0;
    count = 0;
    if (!enumProcesses_(ids, sizeof(ids), &bytes)) return false;
    count = bytes / sizeof(DWORD);
    if (count > PROCESS_ID_LIMIT) count = PROCESS_ID_LIMIT;
    return true;
}

bool ModuleListEnumerator::ExecutableName(HANDLE process, wchar_t (&name)[MAX_PATH]) {
    name[0] = L'\0';
    HMODULE modules[MODULE_LIMIT];
    DWORD bytes = 0;
    if (enumProcessModules_(process, modules, sizeof(modules), &bytes)) {
        if (bytes < sizeof(HMODULE)) return false;
        // A first module without a name gives a record under the default name.
        if (getModuleFileNameEx_(process, modules[0], name, MAX_PATH) == 0) name[0] = L'\0';
    } else if (!getProcessImageFileName_ || getProcessImageFileName_(process, name, MAX_PATH) == 0) {
        return false;
    }
    // Older systems leave a name that fills the buffer unterminated.
    name[MAX_PATH - 1] = L'\0';
    return true;
}

bool ModuleListEnumerator::EnumerateProcesses() {
    if (!Resolve()) return false;
    DWORD ids[PROCESS_ID_LIMIT];
    DWORD count = 0;
    if (!ListProcessIds(ids, count)) return false;
    target_.DeleteAll();
    for (DWORD i = 0; i < count; ++i) {
        KernelHandle process(OpenProcess(PROCESS_ACCESS, FALSE, ids[i]));
        if (!process.IsValid()) continue;
        wchar_t name[MAX_PATH];
        if (!ExecutableName(process.Get(), name)) continue;
        ProcessRecord* record = target_.Append(name, ids[i]);
        if (record) FillDetails(*record);
    }
    return true;
}

bool ModuleListEnumerator::FillDetails(ProcessRecord& record) {
    if (!Resolve()) return false;
    // The process is opened by its id alone, with no new listing: while the listing holds its
    // own handle to the process, no other process can have that id.
    KernelHandle process(OpenProcess(PROCESS_ACCESS, FALSE, record.Pid()));
    if (process.IsValid() && !GetOwnerSidText(process.Get(), record.OwnerSidBuffer())) {
        record.OwnerSidBuffer()[0] = L'\0';
    }
    return true;
}

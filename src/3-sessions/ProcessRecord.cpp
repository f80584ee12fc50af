#include "3-sessions/ProcessRecord.h"

#include <new>

#include "Profile.h"

namespace {

// Records a list has room for at first; doubled whenever it is full.
constexpr int RECORD_LIST_FIRST_CAPACITY = 64;

}  // namespace

ProcessRecord::ProcessRecord(const wchar_t* name, DWORD pid) : pid_(pid), ownerSid_() {
    int length = 0;
    // The names come from fixed buffers of MAX_PATH characters: never read beyond one.
    while (name && length < MAX_PATH - 1 && name[length] != L'\0') ++length;
    if (length == 0) return;
    name_.Reset(new (std::nothrow) wchar_t[length + 1]);
    if (!name_.IsValid()) return;
    CopyMemory(name_.Get(), name, length * sizeof(wchar_t));
    name_.Get()[length] = L'\0';
}

const wchar_t* ProcessRecord::Name() const { return name_.IsValid() ? name_.Get() : profile::DEFAULT_PROCESS_NAME; }

ProcessRecord* RecordList::Append(const wchar_t* name, DWORD pid) {
    if (!GrowArray(records_, count_, capacity_, count_ + 1, RECORD_LIST_FIRST_CAPACITY)) return nullptr;
    ProcessRecord* record = new (std::nothrow) ProcessRecord(name, pid);
    if (record) records_.Get()[count_++] = record;
    return record;
}

void RecordList::DeleteAll() {
    for (int i = 0; i < count_; ++i) delete records_.Get()[i];
    count_ = 0;
}

#include "3-sessions/ProcessRecord.h"

#include <new>

#include "Profile.h"

ProcessRecord::ProcessRecord(const wchar_t* name, DWORD pid) : name_(nullptr), pid_(pid), ownerSid_() {
    int length = 0;
    // The names come from fixed buffers of MAX_PATH characters: never read beyond one.
    while (name && length < MAX_PATH - 1 && name[length] != L'\0') ++length;
    if (length == 0) return;
    name_ = new (std::nothrow) wchar_t[length + 1];
    if (!name_) return;
    CopyMemory(name_, name, length * sizeof(wchar_t));
    name_[length] = L'\0';
}

ProcessRecord::~ProcessRecord() { delete[] name_; }

const wchar_t* ProcessRecord::Name() const { return name_ ? name_ : profile::DEFAULT_PROCESS_NAME; }

RecordList::~RecordList() {
    DeleteAll();
    delete[] records_;
}

bool RecordList::Grow() {
    int capacity = capacity_ ? capacity_ * 2 : 64;
    ProcessRecord** records = new (std::nothrow) ProcessRecord*[capacity];
    if (!records) return false;
    if (count_ > 0) CopyMemory(records, records_, count_ * sizeof(ProcessRecord*));
    delete[] records_;
    records_ = records;
    capacity_ = capacity;
    return true;
}

ProcessRecord* RecordList::Append(const wchar_t* name, DWORD pid) {
    if (count_ == capacity_ && !Grow()) return nullptr;
    ProcessRecord* record = new (std::nothrow) ProcessRecord(name, pid);
    if (record) records_[count_++] = record;
    return record;
}

void RecordList::DeleteAll() {
    for (int i = 0; i < count_; ++i) delete records_[i];
    count_ = 0;
}

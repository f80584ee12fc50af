// What the process list knows of one running process, and the list of those records.
#pragma once

#include <windows.h>

#include "1-platform/Scoped.h"

// Capacity of a record's owner SID text, terminator included. The longest SID text, with 15
// sub-authorities, has 172 characters.
constexpr int OWNER_SID_CAPACITY = 256;

// One process: its executable's name, its id and, where the back-end reads it, the text
// form of its owner's SID (empty otherwise).
class ProcessRecord final {
public:
    // Keeps a copy of name, of at most MAX_PATH - 1 characters; a null or empty name, or one
    // that cannot be copied for want of memory, reads as DEFAULT_PROCESS_NAME.
    ProcessRecord(const wchar_t* name, DWORD pid);
    ~ProcessRecord() {}

    const wchar_t* Name() const;
    DWORD Pid() const { return pid_; }
    const wchar_t* OwnerSid() const { return ownerSid_; }
    // The owner SID field, for the back-end that fills it.
    wchar_t (&OwnerSidBuffer())[OWNER_SID_CAPACITY] { return ownerSid_; }

private:
    OwnedArray<wchar_t> name_;  // empty for the default name
    DWORD pid_;
    wchar_t ownerSid_[OWNER_SID_CAPACITY];
};

// The records of one listing, in the order added, owned from the moment they are appended
// and deleted with the list.
class RecordList final {
public:
    RecordList() : count_(0), capacity_(0) {}
    ~RecordList() { DeleteAll(); }

    // Makes a record and appends it; null, with nothing appended, when out of memory.
    ProcessRecord* Append(const wchar_t* name, DWORD pid);
    // Deletes every record.
    void DeleteAll();
    int Count() const { return count_; }
    // The record at index, 0 <= index < Count().
    ProcessRecord& At(int index) const { return *records_.Get()[index]; }

private:
    OwnedArray<ProcessRecord*> records_;
    int count_;
    int capacity_;
};

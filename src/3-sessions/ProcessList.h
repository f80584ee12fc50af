// ProcessList: a listing of the running processes, through whichever back-end the system
// offers, chosen once when the list is made.
#pragma once

#include "1-platform/Scoped.h"
#include "3-sessions/ProcessEnumerator.h"
#include "3-sessions/ProcessRecord.h"

class ProcessList final {
public:
    // The process status back-end when its library loads, else the tool-help snapshot when
    // the kernel library has it, else none (the list then stays empty).
    ProcessList();
    ~ProcessList() {}

    // Deletes every record, then lists the processes anew; false, with an empty list, when
    // there is no usable back-end.
    bool Refresh();
    int Count() const { return records_.Count(); }
    // The record at index, 0 <= index < Count(); owned by the list.
    const ProcessRecord& At(int index) const { return records_.At(index); }
    const RecordList& Records() const { return records_; }

private:
    RecordList records_;
    OwnedObject<ProcessEnumerator> enumerator_;  // empty when no back-end is usable
};

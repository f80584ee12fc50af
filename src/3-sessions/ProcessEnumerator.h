// The two back-ends of the process list: the process status routines (psapi), which also
// read each process's owner, and the tool-help snapshot, which gives names and ids only.
// Neither library is linked; both are looked up at run time. Beside them, the kernel's own
// listing, names and ids from one query, for a run that only looks for a name.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

#include "1-platform/SystemLibrary.h"
#include "3-sessions/ProcessRecord.h"

// How many process ids, and how many modules of one process, a listing takes at most.
constexpr int PROCESS_ID_LIMIT = 1024;
constexpr int MODULE_LIMIT = 1024;

// Fills a record list with the running processes.
class ProcessEnumerator {
public:
    explicit ProcessEnumerator(RecordList& target) : target_(target) {}
    virtual ~ProcessEnumerator() {}
    ProcessEnumerator(const ProcessEnumerator&) = delete;
    ProcessEnumerator& operator=(const ProcessEnumerator&) = delete;

    // Completes one record (its owner SID text, where the back-end reads owners).
    virtual bool FillDetails(ProcessRecord& record) = 0;
    // Appends one record per process, each completed right after it is appended; false when
    // the back-end's routines cannot be had.
    virtual bool EnumerateProcesses() = 0;

protected:
    RecordList& target_;  // not owned
};

// The process status back-end. A process that cannot be opened gets no record; one whose
// modules cannot be listed (a 64-bit process seen from this 32-bit one) is named by its
// image name where the platform offers that query, and gets no record otherwise.
class ModuleListEnumerator final : public ProcessEnumerator {
public:
    explicit ModuleListEnumerator(RecordList& target);
    ~ModuleListEnumerator() override {}

    bool FillDetails(ProcessRecord& record) override;
    // Deletes the target's records first.
    bool EnumerateProcesses() override;

private:
    using EnumProcessesRoutine = BOOL(WINAPI*)(DWORD*, DWORD, DWORD*);
    using EnumProcessModulesRoutine = BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD, DWORD*);
    using GetModuleFileNameExRoutine = DWORD(WINAPI*)(HANDLE, HMODULE, LPWSTR, DWORD);
    using GetProcessImageFileNameRoutine = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD);

    // Looks the routines up anew; false when any of the three that every listing needs is missing.
    bool Resolve();
    // The ids of the running processes, at most PROCESS_ID_LIMIT.
    bool ListProcessIds(DWORD (&ids)[PROCESS_ID_LIMIT], DWORD& count);
    // The executable's name, of the first module or else the image name; false when neither.
    bool ExecutableName(HANDLE process, wchar_t (&name)[MAX_PATH]);

    SystemLibrary library_;  // kept for the enumerator's life
    EnumProcessesRoutine enumProcesses_;
    EnumProcessModulesRoutine enumProcessModules_;
    GetModuleFileNameExRoutine getModuleFileNameEx_;
    GetProcessImageFileNameRoutine getProcessImageFileName_;  // optional
};

// The tool-help snapshot back-end: names and ids, never an owner.
class SnapshotEnumerator final : public ProcessEnumerator {
public:
    explicit SnapshotEnumerator(RecordList& target);
    ~SnapshotEnumerator() override {}

    // Leaves the owner SID empty.
    bool FillDetails(ProcessRecord& record) override;
    // Appends to the target's records as they are.
    bool EnumerateProcesses() override;

private:
    // Looks the three routines up in the kernel library; false when any is missing.
    bool Resolve();

    decltype(&::CreateToolhelp32Snapshot) createSnapshot_;
    decltype(&::Process32FirstW) processFirst_;
    decltype(&::Process32NextW) processNext_;
};

// The kernel's own listing (NtQuerySystemInformation): names and ids, never an owner, from
// one query into one buffer, where the tool-help snapshot asks the system again for each
// process it steps to.
class SystemListEnumerator final : public ProcessEnumerator {
public:
    explicit SystemListEnumerator(RecordList& target) : ProcessEnumerator(target) {}
    ~SystemListEnumerator() override {}

    // Leaves the owner SID empty.
    bool FillDetails(ProcessRecord&) override { return true; }
    // Appends to the target's records as they are; false when the query cannot be had or
    // its answer does not fit the largest buffer tried.
    bool EnumerateProcesses() override;
};

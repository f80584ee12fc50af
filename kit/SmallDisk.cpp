#include "SmallDisk.h"

#include <vector>

#include "1-platform/Scoped.h"
#include "ChangeJournal.h"
#include "Files.h"
#include "Journal.h"
#include "Output.h"
#include "Process.h"
#include "WineCheck.h"

namespace kit {

const wchar_t SMALL_DISK_FOLDER[] = L"C:\\carrier-small-disk";

namespace {

// CreateProcessW's answer for a program that asks for elevation (ERROR_ELEVATION_REQUIRED, Vista on).
const DWORD ELEVATION_REQUIRED = 740;
// The most a disk that the test run mounts may hold to count as small.
const ULONGLONG SMALL = 16 * 1024 * 1024;

// Runs diskpart with a script: ERROR_SUCCESS when it ended with 0; ELEVATION_REQUIRED
// when the run is not an administrator's (diskpart asks for one, and is not started).
DWORD Diskpart(const std::wstring& folder, const std::wstring& script) {
    std::wstring file = folder + L"\\small-disk.diskpart";
    if (!WriteFileBytes(file, Narrow(script))) return ERROR_WRITE_FAULT;
    std::wstring exe = SystemFolder() + L"\\diskpart.exe";
    std::wstring line = Quoted(exe) + L" /s " + Quoted(file);
    std::vector<wchar_t> writable(line.begin(), line.end());
    writable.push_back(L'\0');
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    FileHandle log(CreateFileW((folder + L"\\small-disk.log").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, &inherit,
                               OPEN_ALWAYS, 0, nullptr));
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = log.Get();
    startup.hStdError = log.Get();
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(exe.c_str(), &writable[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) {
        DWORD error = GetLastError();
        DeleteFileW(file.c_str());
        return error;
    }
    CloseHandle(info.hThread);
    KernelHandle process(info.hProcess);
    DWORD code = 1;
    if (WaitForSingleObject(process.Get(), 120000) != WAIT_OBJECT_0) TerminateProcess(process.Get(), 1);
    GetExitCodeProcess(process.Get(), &code);
    DeleteFileW(file.c_str());
    return code == 0 ? ERROR_SUCCESS : ERROR_GEN_FAILURE;
}

}  // namespace

bool RemoveVirtualDisk(const std::wstring& workFolder, const std::wstring& file, const std::wstring& folder) {
    if (GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES) {
        Diskpart(workFolder, L"select vdisk file=\"" + file + L"\"\ndetach vdisk\n");
        DeleteFileW(file.c_str());
    }
    RemoveDirectoryW(folder.c_str());
    return GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES &&
           GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES;
}

std::wstring SmallDisk::Make() {
    if (testsupport::UnderWine()) {
        ULARGE_INTEGER available = {}, total = {}, free = {};
        mounted_ = GetDiskFreeSpaceExW(SMALL_DISK_FOLDER, &available, &total, &free) && total.QuadPart <= SMALL;
        return mounted_ ? std::wstring() : L"under Wine the test run mounts its own, and none is mounted";
    }
    if (GetFileAttributesW(SMALL_DISK_FOLDER) != INVALID_FILE_ATTRIBUTES) {
        return std::wstring(SMALL_DISK_FOLDER) + L" is there already";
    }
    file_ = results_ + L"\\small-disk.vhd";
    DeleteFileW(file_.c_str());
    // Written down before it exists: whatever was made of it goes again, by this run or the next.
    journal_.Write(true, changejournal::VDISK, file_ + L"|" + SMALL_DISK_FOLDER);
    made_ = true;
    if (!CreateDirectoryW(SMALL_DISK_FOLDER, nullptr)) return L"the folder for the small disk cannot be made";
    DWORD made = Diskpart(results_, L"create vdisk file=\"" + file_ +
                                        L"\" maximum=3 type=fixed\n"
                                        L"select vdisk file=\"" +
                                        file_ +
                                        L"\"\nattach vdisk\n"
                                        L"create partition primary\nformat fs=fat quick label=CARRIERSD\n"
                                        L"assign mount=\"" +
                                        SMALL_DISK_FOLDER + L"\"\n");
    if (made == ELEVATION_REQUIRED) return L"making a virtual disk needs an administrator";
    if (made != ERROR_SUCCESS) {
        return L"diskpart could not make the virtual disk (error " + Number(made) + L", " + results_ +
               L"\\small-disk.log)";
    }
    // Fill it, leaving about 16 KiB: room for the folders of a run, not for a package.
    std::wstring filler = std::wstring(SMALL_DISK_FOLDER) + L"\\filler.bin";
    FileHandle file(CreateFileW(filler.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    static char block[4096];
    DWORD written = 0;
    ULARGE_INTEGER available = {}, total = {}, free = {};
    while (file.IsValid() && GetDiskFreeSpaceExW(SMALL_DISK_FOLDER, &available, &total, &free) &&
           available.QuadPart > 16 * 1024 && WriteFile(file.Get(), block, sizeof(block), &written, nullptr) &&
           written == sizeof(block)) {
    }
    return std::wstring();
}

void SmallDisk::Remove() {
    if (!made_) return;
    made_ = false;
    if (RemoveVirtualDisk(results_, file_, SMALL_DISK_FOLDER)) {
        journal_.Write(false, changejournal::VDISK, file_ + L"|" + SMALL_DISK_FOLDER);
    } else {
        Print(L"carrier-kit-run: the small disk could not be removed: " + file_ + L" at " + SMALL_DISK_FOLDER + L"\n");
    }
}

}  // namespace kit

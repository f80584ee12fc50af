// The small disk of the run's disk-full cases (tests/support's SmallDisk looks for it).
#pragma once

#include <windows.h>

#include <string>

namespace kit {

class Journal;

extern const wchar_t SMALL_DISK_FOLDER[];

// Detaches a virtual disk and removes its file and mount folder; false when it is still there.
bool RemoveVirtualDisk(const std::wstring& workFolder, const std::wstring& file, const std::wstring& folder);

// A small virtual disk mounted at SMALL_DISK_FOLDER, made on Windows for an administrator
// (diskpart) and removed when the run ends; under Wine the test run mounts one of its own.
// Its file system is filled up to a few tens of KiB beforehand: the smallest disk diskpart
// makes is 3 MB. The journal holds it while it is there, so that a run that dies leaves it
// to the next one to remove.
class SmallDisk {
public:
    SmallDisk(const std::wstring& results, Journal& journal) : results_(results), journal_(journal) {}
    ~SmallDisk() { Remove(); }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // Why there is no small disk, or empty when there is.
    std::wstring Make();
    // Whether the disk there was made by the test run under Wine rather than by the runner.
    bool Mounted() const { return mounted_; }
    void Remove();

private:
    std::wstring results_;
    Journal& journal_;
    std::wstring file_;
    bool made_ = false;
    bool mounted_ = false;
};

}  // namespace kit

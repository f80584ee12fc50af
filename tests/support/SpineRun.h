// The spine's system tests: the real bootstrapper, wrapped around the fixture installer, run
// with a temporary-files folder and a record file of each test's own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Profile.h"
#include "TestSupport.h"

namespace testsupport {

const wchar_t SETUP[] = L"bw_spine_setup.exe";
const wchar_t NO_PACKAGE[] = L"bw_spine_nopackage.exe";
const wchar_t EMPTY_PACKAGE[] = L"bw_spine_emptypackage.exe";

// The bootstrapper's bytes and where its package (the fixture installer) lies in them.
struct Bootstrapper {
    std::string bytes;
    size_t packageAt = std::string::npos;
    size_t packageSize = 0;
};

inline Bootstrapper ReadBootstrapper() {
    Bootstrapper setup;
    setup.bytes = ReadBytes(BinaryFolder() + L"\\" + SETUP);
    std::string package = ReadBytes(BinaryFolder() + L"\\fixture_installer.exe");
    setup.packageAt = package.empty() ? std::string::npos : setup.bytes.find(package);
    setup.packageSize = package.size();
    return setup;
}

// The same bootstrapper with one byte of its package changed, at a share of the package's
// size from its start (0 the first byte, 1 the last); empty when the package is not found.
inline std::string DamagedBootstrapper(double at) {
    Bootstrapper setup = ReadBootstrapper();
    if (setup.packageAt == std::string::npos) return "";
    std::string damaged = setup.bytes;
    damaged[setup.packageAt + static_cast<size_t>(at * (setup.packageSize - 1))] ^= 0x20;
    return damaged;
}

// What the fixture installer recorded about its own start.
struct Recorded {
    bool ran = false;
    std::wstring parameters;
    std::wstring folder;
    std::wstring path;
    int show = 0;
    DWORD spawnedPid = 0;
    std::wstring self;  // what it could do to its own file, when asked (CARRIER_FIXTURE_SELF)
};

// One run's own scratch folder, temporary-files folder and fixture settings.
class SpineRun : public testing::Test {
protected:
    void SetUp() override {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        std::wstring wide;
        for (char c : name) wide += (isalnum(static_cast<unsigned char>(c)) ? static_cast<wchar_t>(c) : L'-');
        scratch_ = MakeScratchFolder(L"spine-" + wide);
        tmp_ = scratch_ + L"\\tmp";
        CreateDirectoryW(tmp_.c_str(), nullptr);
        record_ = scratch_ + L"\\record.txt";
        tmpVariable_.reset(new ScopedEnvironment(L"TMP", tmp_));
        tempVariable_.reset(new ScopedEnvironment(L"TEMP", tmp_));
        recordVariable_.reset(new ScopedEnvironment(L"CARRIER_FIXTURE_RECORD", record_));
    }

    void TearDown() override {
        tmpVariable_.reset();
        tempVariable_.reset();
        recordVariable_.reset();
        DeleteTree(scratch_);
    }

    RunResult Run(const std::wstring& arguments, const wchar_t* bootstrapper = SETUP, int show = -1) {
        return RunProgram(BinaryFolder() + L"\\" + bootstrapper, arguments, show);
    }

    Recorded Record() const {
        Recorded recorded;
        std::vector<std::wstring> lines = ReadLines(record_);
        if (lines.size() < 5) return recorded;
        recorded.ran = true;
        recorded.parameters = lines[0];
        recorded.folder = lines[1];
        recorded.path = lines[2];
        recorded.show = _wtoi(lines[3].c_str());
        recorded.spawnedPid = wcstoul(lines[4].c_str(), nullptr, 10);
        if (lines.size() > 5) recorded.self = lines[5];
        return recorded;
    }

    // The extraction folders that runs left in the temporary-files folder.
    std::vector<std::wstring> ExtractionFolders() const {
        std::vector<std::wstring> folders;
        for (const std::wstring& name : ListFolder(tmp_)) {
            if (name.rfind(profile::FOLDER_PREFIX, 0) == 0) folders.push_back(name);
        }
        return folders;
    }

    std::wstring scratch_;
    std::wstring tmp_;
    std::wstring record_;
    std::unique_ptr<ScopedEnvironment> tmpVariable_;
    std::unique_ptr<ScopedEnvironment> tempVariable_;
    std::unique_ptr<ScopedEnvironment> recordVariable_;
};

}  // namespace testsupport

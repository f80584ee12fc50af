// The extraction fallback and the end-of-run file with the real bootstrapper, wrapped around
// the fixture installer and run under Wine: judged from its exit code, what the installer
// recorded and what stayed on disk in the per-user data folder, the common application-data
// folder and the temporary-files folder.
#include <gtest/gtest.h>

#include <memory>
#include <tuple>

#include "2-text/BoundedFormat.h"
#include "4-folders/PrivateFolder.h"
#include "Profile.h"
#include "RegistryValues.h"
#include "TestSupport.h"
#include "UserDataFolder.h"
#include "WineCheck.h"

using namespace testsupport;

namespace {

const wchar_t SETUP[] = L"bw_folders_setup.exe";
// The product text the bootstrapper was wrapped with (tests/system/CMakeLists.txt).
const wchar_t PRODUCT[] = CARRIER_FOLDERS_PRODUCT_TEXT;

std::wstring Formatted(const wchar_t* format, const std::wstring& folder) {
    wchar_t path[MAX_PATH];
    return FormatInto(path, format, folder.c_str(), PRODUCT) ? path : L"";
}

// One Wine per-program setting for the programs of one file name, for its scope.
class ScopedAppDefault {
public:
    ScopedAppDefault(const std::wstring& exeName, const wchar_t* subkey, const wchar_t* value, const wchar_t* data)
        : exeName_(exeName) {
        ClearAppDefaults(exeName_);
        set_ = SetAppDefault(exeName_, subkey, value, data);
    }
    ~ScopedAppDefault() { ClearAppDefaults(exeName_); }
    ScopedAppDefault(const ScopedAppDefault&) = delete;
    ScopedAppDefault& operator=(const ScopedAppDefault&) = delete;
    bool IsSet() const { return set_; }

private:
    std::wstring exeName_;
    bool set_ = false;
};

class FoldersRun : public testing::Test {
protected:
    void SetUp() override {
        scratch_ = MakeScratchFolder(L"folders-run");
        tmp_ = scratch_ + L"\\tmp";
        ASSERT_TRUE(CreateDirectoryW(tmp_.c_str(), nullptr));
        record_ = scratch_ + L"\\record.txt";
        std::wstring common = SpecialFolderPath(CSIDL_COMMON_APPDATA);
        ASSERT_FALSE(common.empty());
        commonEndFile_ = Formatted(profile::END_FILE_FORMAT_COMMON, common);
        tempEndFile_ = Formatted(profile::END_FILE_FORMAT_TEMP, tmp_ + L"\\");
        ASSERT_FALSE(commonEndFile_.empty());
        ASSERT_FALSE(tempEndFile_.empty());
        ASSERT_TRUE(WriteBytes(commonEndFile_, "common"));
        ASSERT_TRUE(WriteBytes(tempEndFile_, "temp"));
        UseTemporaryFilesFolder(tmp_);
        recordVariable_.reset(new ScopedEnvironment(L"CARRIER_FIXTURE_RECORD", record_));
    }

    void TearDown() override {
        setting_.reset();
        tmpVariable_.reset();
        tempVariable_.reset();
        recordVariable_.reset();
        DeleteFileW(commonEndFile_.c_str());
        DeleteTree(scratch_);
    }

    RunResult Run(const std::wstring& exe) { return RunProgram(exe, L"/q"); }
    RunResult Run() { return Run(BinaryFolder() + L"\\" + SETUP); }
    // The same bootstrapper under another file name, with one Wine per-program setting for
    // that name alone; empty when either could not be made.
    std::wstring CopyWithSetting(const std::wstring& name, const wchar_t* subkey, const wchar_t* value,
                                 const wchar_t* data) {
        std::wstring copy = scratch_ + L"\\" + name;
        if (!CopyFileW((BinaryFolder() + L"\\" + SETUP).c_str(), copy.c_str(), FALSE)) return L"";
        setting_.reset();
        setting_.reset(new ScopedAppDefault(name, subkey, value, data));
        return setting_->IsSet() ? copy : L"";
    }
    // Where the bootstrapper's temporary-files path points (TMP and TEMP).
    void UseTemporaryFilesFolder(const std::wstring& folder) {
        // The old settings go first, so that they restore what they found before the new ones save it.
        tmpVariable_.reset();
        tempVariable_.reset();
        tmpVariable_.reset(new ScopedEnvironment(L"TMP", folder));
        tempVariable_.reset(new ScopedEnvironment(L"TEMP", folder));
    }
    bool InstallerRan() const { return FileExists(record_); }

    ScopedUserDataFolder userData_{true};
    std::wstring scratch_;
    std::wstring tmp_;
    std::wstring record_;
    std::wstring commonEndFile_;
    std::wstring tempEndFile_;
    std::unique_ptr<ScopedEnvironment> tmpVariable_;
    std::unique_ptr<ScopedEnvironment> tempVariable_;
    std::unique_ptr<ScopedEnvironment> recordVariable_;
    std::unique_ptr<ScopedAppDefault> setting_;
};

// ---- The extraction fallback ----

struct UnusableTempCase {
    const char* name;
    bool fileInTheWay;
};

class UnusableTempTest : public FoldersRun, public testing::WithParamInterface<UnusableTempCase> {};

TEST_P(UnusableTempTest, TheFallbackMakesTheUserDataFolderLeavesNothingInItAndTheRunEndsWithMinusOne) {
    std::wstring unusable = scratch_ + L"\\unusable";
    if (GetParam().fileInTheWay) ASSERT_TRUE(WriteBytes(unusable, "a file, not a folder"));
    UseTemporaryFilesFolder(unusable + L"\\");
    ScopedEnvironment exitCode(L"CARRIER_FIXTURE_EXIT", L"0");
    ASSERT_FALSE(FolderExists(userData_.Path()));

    RunResult result = Run();
    ASSERT_TRUE(result.started);
    EXPECT_EQ(0xFFFFFFFFu, result.exitCode);
    EXPECT_FALSE(InstallerRan());
    EXPECT_TRUE(FolderExists(userData_.Path()));
    EXPECT_TRUE(ListFolder(userData_.Path()).empty());
    // No follow-up stage ran: its end-of-run file is still there.
    EXPECT_TRUE(FileExists(commonEndFile_));
}

INSTANTIATE_TEST_SUITE_P(Cases, UnusableTempTest,
                         testing::Values(UnusableTempCase{"MissingFolder", false},
                                         UnusableTempCase{"AFileInTheWay", true}),
                         [](const testing::TestParamInfo<UnusableTempCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(FoldersRun, OnAnOlderWindowsTheFallbackMakesTheRoamingDataFolder) {
    if (!UnderWine()) GTEST_SKIP() << NEEDS_WINE_SETTINGS << ": Version=winxp";
    std::wstring copy = CopyWithSetting(L"bw_folders_winxp_setup.exe", L"", L"Version", L"winxp");
    ASSERT_FALSE(copy.empty());
    ScopedUserDataFolder olderUserData(false);
    UseTemporaryFilesFolder(scratch_ + L"\\missing\\");

    RunResult result = Run(copy);
    ASSERT_TRUE(result.started);
    EXPECT_EQ(0xFFFFFFFFu, result.exitCode);
    EXPECT_FALSE(InstallerRan());
    EXPECT_TRUE(FolderExists(olderUserData.Path()));
    EXPECT_TRUE(ListFolder(olderUserData.Path()).empty());
    EXPECT_FALSE(FolderExists(userData_.Path()));
}

// A victim's folder that links in the user data folder lead to, holding a file of the
// bootstrapper's name; each case with Unix links (Wine) and with junctions (Windows).
class PlantedLinksTest : public FoldersRun, public testing::WithParamInterface<std::tuple<const char*, LinkKind>> {
protected:
    void TearDown() override {
        // The links go first: removing the data folder must not reach through them.
        if (first_) RemoveLinks(Kind(), userData_.Path() + L"\\" + profile::FOLDER_PREFIX, first_, LINKS);
        if (!linked_.empty()) RemoveLinks(Kind(), linked_);
        FoldersRun::TearDown();
    }
    LinkKind Kind() const { return std::get<1>(GetParam()); }

    static const DWORD LINKS = 4000;
    DWORD first_ = 0;
    std::wstring linked_;  // the folder of the data folder's path that is a link
};

TEST_P(PlantedLinksTest, NothingOfTheVictimsIsWrittenOrDeletedAndTheRunEndsWithMinusOne) {
    if (const char* why = LinksUnavailable(Kind())) GTEST_SKIP() << why;
    std::wstring victim = scratch_ + L"\\victim";
    ASSERT_TRUE(CreateDirectoryW(victim.c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(victim + L"\\" + SETUP, "the victim's own"));
    std::wstring data = userData_.Path();
    CreateDirectoryW(data.substr(0, data.find_last_of(L'\\')).c_str(), nullptr);
    if (std::string(std::get<0>(GetParam())) == "AtTheComingNames") {
        // Before the fallback made and held a folder of its own, one of these links, planted
        // for the tick values of the next seconds, had the run overwrite the victim's file
        // with the installer and then delete it.
        ASSERT_TRUE(CreateDirectoryW(data.c_str(), nullptr));
        first_ = GetTickCount();
        ASSERT_TRUE(MakeLinks(Kind(), data + L"\\" + profile::FOLDER_PREFIX, victim, first_, LINKS));
    } else {
        // The product's data folder itself is the link, or the vendor's folder it lies in:
        // before each level was checked before the next was made, the run made the product's
        // folder in the vendor's link's target, and only then refused (4391).
        std::string where = std::get<0>(GetParam());
        std::wstring link = where == "AsTheDataFolder" ? data : data.substr(0, data.find_last_of(L'\\'));
        if (link != data) RemoveDirectoryW(link.c_str());
        std::wstring target = victim;
        if (where == "AsTheVendorsFolderToNothing") {
            // A link to a folder that is not there: an open that may create, following it, made
            // that folder where it leads before the level was refused.
            if (UnderWine() || Kind() != LinkKind::Junction) {
                GTEST_SKIP() << "Windows only: Wine's links are Unix symbolic links, through which no folder is "
                                "made where a link to nothing leads";
            }
            target = victim + L"\\not-there";
            ASSERT_TRUE(CreateDirectoryW(target.c_str(), nullptr));
        }
        ASSERT_TRUE(MakeLinks(Kind(), link, target));
        linked_ = link;
        if (target != victim) ASSERT_TRUE(RemoveDirectoryW(target.c_str()));
    }
    UseTemporaryFilesFolder(scratch_ + L"\\missing\\");

    RunResult result = Run();
    ASSERT_TRUE(result.started);
    EXPECT_EQ(0xFFFFFFFFu, result.exitCode);
    EXPECT_FALSE(InstallerRan());
    EXPECT_EQ("the victim's own", ReadBytes(victim + L"\\" + SETUP));
    EXPECT_EQ(std::vector<std::wstring>{SETUP}, ListFolder(victim));
}

INSTANTIATE_TEST_SUITE_P(Links, PlantedLinksTest,
                         testing::Combine(testing::Values("AtTheComingNames", "AsTheDataFolder", "AsTheVendorsFolder",
                                                          "AsTheVendorsFolderToNothing"),
                                          testing::Values(LinkKind::Unix, LinkKind::Junction)),
                         [](const testing::TestParamInfo<std::tuple<const char*, LinkKind>>& info) {
                             return std::string(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) == LinkKind::Unix ? "UnixLinks" : "Junctions");
                         });

// The user's Local AppData set to another folder in the user's own hive, for its scope: the
// shell reads it from there, and any program of the user's, elevated or not, may write it.
class ScopedLocalAppData {
public:
    explicit ScopedLocalAppData(const std::wstring& folder) : saved_(ReadStoredValue(HKEY_CURRENT_USER, KEY, VALUE)) {
        set_ = WriteRawValue(HKEY_CURRENT_USER, KEY, VALUE, REG_EXPAND_SZ, folder.c_str(),
                             static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    }
    ~ScopedLocalAppData() {
        if (saved_.present) {
            WriteRawValue(HKEY_CURRENT_USER, KEY, VALUE, saved_.type, saved_.bytes.data(),
                          static_cast<DWORD>(saved_.bytes.size()));
        } else {
            RegDeleteKeyValueW(HKEY_CURRENT_USER, KEY, VALUE);
        }
    }
    ScopedLocalAppData(const ScopedLocalAppData&) = delete;
    ScopedLocalAppData& operator=(const ScopedLocalAppData&) = delete;
    bool IsSet() const { return set_; }

private:
    static constexpr const wchar_t* KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    static constexpr const wchar_t* VALUE = L"Local AppData";
    StoredValue saved_;
    bool set_ = false;
};

TEST_F(FoldersRun, AnElevatedFallbackMakesNothingWhereTheUsersOwnSettingsPutTheDataFolder) {
    // Under Wine every run is elevated. Before the elevated run took the data folder's default
    // place in the profile, it made the whole chain of folders wherever the user's setting
    // pointed, one that programs that are not elevated may change.
    // It changes the user's own setting for a moment: only a prefix made for the tests may
    // be left with it, should the test be ended in between.
    if (!UnderWine()) GTEST_SKIP() << "changes the user's own Local AppData setting";
    ASSERT_TRUE(RunsElevated());
    std::wstring chosen = scratch_ + L"\\chosen";
    ASSERT_TRUE(CreateDirectoryW(chosen.c_str(), nullptr));
    {
        ScopedLocalAppData redirected(chosen + L"\\deep\\Local");
        ASSERT_TRUE(redirected.IsSet());
        UseTemporaryFilesFolder(scratch_ + L"\\missing\\");
        RunResult result = Run();
        ASSERT_TRUE(result.started);
        EXPECT_EQ(0xFFFFFFFFu, result.exitCode);
    }
    EXPECT_FALSE(InstallerRan());
    EXPECT_EQ(std::vector<std::wstring>{}, ListFolder(chosen));
    // The fallback went on in the profile, and left nothing there.
    EXPECT_TRUE(FolderExists(userData_.Path()));
    EXPECT_TRUE(ListFolder(userData_.Path()).empty());
}

TEST_F(FoldersRun, AnUnpackedInstallerLeavesTheUserDataFolderAlone) {
    RunResult result = Run();
    ASSERT_TRUE(result.started);
    EXPECT_EQ(0u, result.exitCode);
    EXPECT_TRUE(InstallerRan());
    EXPECT_FALSE(FolderExists(userData_.Path()));
}

// ---- The end-of-run file ----

TEST_F(FoldersRun, AfterExitCodeZeroOnlyTheEndOfRunFileInTheCommonFolderIsGone) {
    ScopedEnvironment exitCode(L"CARRIER_FIXTURE_EXIT", L"0");
    RunResult result = Run();
    ASSERT_TRUE(result.started);
    EXPECT_EQ(0u, result.exitCode);
    EXPECT_TRUE(InstallerRan());
    EXPECT_FALSE(FileExists(commonEndFile_));
    EXPECT_EQ("temp", ReadBytes(tempEndFile_));
}

class NonZeroExitTest : public FoldersRun, public testing::WithParamInterface<DWORD> {};

TEST_P(NonZeroExitTest, TheEndOfRunFileStays) {
    ScopedEnvironment exitCode(L"CARRIER_FIXTURE_EXIT", std::to_wstring(GetParam()));
    RunResult result = Run();
    ASSERT_TRUE(result.started);
    EXPECT_EQ(GetParam(), result.exitCode);
    EXPECT_TRUE(InstallerRan());
    EXPECT_EQ("common", ReadBytes(commonEndFile_));
    EXPECT_EQ("temp", ReadBytes(tempEndFile_));
}

INSTANTIATE_TEST_SUITE_P(Codes, NonZeroExitTest, testing::Values(1u, 3010u, 0xFFFFFFFFu));

TEST_F(FoldersRun, WithoutTheCommonFolderTheEndOfRunFileIsTheOneInTheTemporaryFilesFolder) {
    if (!UnderWine()) GTEST_SKIP() << NEEDS_WINE_SETTINGS << ": DllOverrides shfolder=";
    // The library that gives the common application-data folder cannot be loaded.
    std::wstring copy = CopyWithSetting(L"bw_folders_noshfolder_setup.exe", L"DllOverrides", L"shfolder", L"");
    ASSERT_FALSE(copy.empty());
    ScopedEnvironment exitCode(L"CARRIER_FIXTURE_EXIT", L"0");

    RunResult result = Run(copy);
    ASSERT_TRUE(result.started);
    EXPECT_EQ(0u, result.exitCode);
    EXPECT_TRUE(InstallerRan());
    EXPECT_FALSE(FileExists(tempEndFile_));
    EXPECT_EQ("common", ReadBytes(commonEndFile_));
}

}  // namespace

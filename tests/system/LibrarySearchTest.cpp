// The bootstrapper's loader on systems without SetDefaultDllDirectories (XP, Vista, and 7
// without its update): a system library loaded by its full path must not take the libraries
// it depends on from the folder the bootstrapper runs in. A downloads folder holds the
// loader's fixture and copies of a library under the names of those dependencies, which
// the fixture's per-program settings load before the system's own; Wine's Windows version
// is set to XP for it. Wine's kernel offers the routine even then: the fixture hides it
// through the loader's lookup.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "WineCheck.h"

using namespace testsupport;

namespace {

// What the system libraries that the bootstrapper loads import under Wine. Not among them:
// a library that a system library loads for itself, by its bare name, while it runs (Wine's
// user32 loads imm32 so; Windows counts imm32 among its known libraries, which always come
// from the system folder). The altered search order does not reach such a load; only the
// restricted search does.
const wchar_t* const DEPENDENCIES[] = {L"version", L"shcore", L"sechost", L"combase", L"rpcrt4", L"gdi32", L"win32u"};
const std::wstring FIXTURE = L"bw_library_search.exe";
const std::wstring CONTROL = L"bw_library_search_control.exe";

class LibrarySearchTest : public testing::Test {
protected:
    void SetUp() override {
        // The fixture runs as XP, and the control loads planted dependencies of a system
        // library, only through Wine's settings.
        if (!UnderWine()) GTEST_SKIP() << NEEDS_WINE_SETTINGS << ": Version=winxp, DllOverrides native,builtin";
        scratch_ = MakeScratchFolder(L"library-search");
        downloads_ = scratch_ + L"\\downloads";
        log_ = scratch_ + L"\\planted.log";
        ASSERT_TRUE(CreateDirectoryW(downloads_.c_str(), nullptr));
        ASSERT_TRUE(CopyFileW((BinaryFolder() + L"\\fixture_library_search.exe").c_str(),
                              (downloads_ + L"\\" + FIXTURE).c_str(), FALSE));
        ASSERT_TRUE(CopyFileW((BinaryFolder() + L"\\fixture_loader.exe").c_str(),
                              (downloads_ + L"\\" + CONTROL).c_str(), FALSE));
        for (const wchar_t* library : DEPENDENCIES) {
            ASSERT_TRUE(CopyFileW((BinaryFolder() + L"\\planted.dll").c_str(),
                                  (downloads_ + L"\\" + library + L".dll").c_str(), FALSE));
            ASSERT_TRUE(SetAppDefault(FIXTURE, L"DllOverrides", library, L"native,builtin"));
            ASSERT_TRUE(SetAppDefault(CONTROL, L"DllOverrides", library, L"native,builtin"));
        }
        ASSERT_TRUE(SetAppDefault(FIXTURE, L"", L"Version", L"winxp"));
        logVariable_.reset(new ScopedEnvironment(L"CARRIER_PLANTED_LOG", log_));
    }

    void TearDown() override {
        if (scratch_.empty()) return;
        logVariable_.reset();
        ClearAppDefaults(FIXTURE);
        ClearAppDefaults(CONTROL);
        DeleteTree(scratch_);
    }

    // The planted copies that were loaded, as the log names them.
    std::string Loaded() const {
        std::string names;
        for (const std::wstring& line : ReadLines(log_)) names += std::string(line.begin(), line.end()) + " ";
        return names;
    }

    std::wstring scratch_;
    std::wstring downloads_;
    std::wstring log_;
    std::unique_ptr<ScopedEnvironment> logVariable_;
};

TEST_F(LibrarySearchTest, WithoutDefaultDirectoriesNoDependencyComesFromTheProgramsFolder) {
    // The control: a program of that folder that loads a system library by its full path,
    // with nothing else done, gets planted copies of what that library depends on.
    wchar_t system[MAX_PATH];
    UINT length = GetSystemDirectoryW(system, MAX_PATH);
    RunResult control = RunProgram(downloads_ + L"\\" + CONTROL, std::wstring(system, length) + L"\\shlwapi.dll");
    ASSERT_TRUE(control.started);
    ASSERT_TRUE(FileExists(log_)) << "the per-program settings did not load a planted dependency";
    DeleteFileW(log_.c_str());

    RunResult hidden = RunProgram(downloads_ + L"\\" + FIXTURE, L"hidden");
    ASSERT_TRUE(hidden.started);
    EXPECT_EQ(static_cast<DWORD>(LOAD_WITH_ALTERED_SEARCH_PATH), hidden.exitCode);
    EXPECT_FALSE(FileExists(log_)) << "loaded: " << Loaded();
    DeleteFileW(log_.c_str());

    // Where the routine is there, the search is the system folder's alone.
    RunResult restricted = RunProgram(downloads_ + L"\\" + FIXTURE, L"");
    ASSERT_TRUE(restricted.started);
    EXPECT_EQ(0u, restricted.exitCode);
    EXPECT_FALSE(FileExists(log_)) << "loaded: " << Loaded();
}

}  // namespace

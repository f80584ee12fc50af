// The real bootstrapper, wrapped around the fixture installer, run under Wine and judged
// from outside: its exit code, what the installer recorded, and what stayed on disk.
#include <gtest/gtest.h>

#include "SpineRun.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

// ---- Exit codes ----

class ExitCodeTest : public SpineRun, public testing::WithParamInterface<DWORD> {};

TEST_P(ExitCodeTest, TheInstallersExitCodeIsTheBootstrappersAndTheUnpackedFileIsGone) {
    ScopedEnvironment exitCode(L"CARRIER_FIXTURE_EXIT", std::to_wstring(GetParam()));
    RunResult result = Run(L"/quiet");
    ASSERT_TRUE(result.started);
    EXPECT_EQ(GetParam(), result.exitCode);
    Recorded recorded = Record();
    ASSERT_TRUE(recorded.ran);
    // The package ran from a fresh folder of the temporary-files folder, under the
    // bootstrapper's own file name; the folder stays, the file does not.
    std::vector<std::wstring> folders = ExtractionFolders();
    ASSERT_EQ(1u, folders.size());
    EXPECT_EQ(tmp_ + L"\\" + folders[0] + L"\\" + SETUP, recorded.path);
    EXPECT_TRUE(FolderExists(tmp_ + L"\\" + folders[0]));
    EXPECT_FALSE(FileExists(recorded.path));
    EXPECT_TRUE(ListFolder(tmp_ + L"\\" + folders[0]).empty());
}

INSTANTIATE_TEST_SUITE_P(Codes, ExitCodeTest, testing::Values(0u, 1u, 3010u, 0xFFFFFFFFu, static_cast<DWORD>(-5)));

TEST_F(SpineRun, TheUnpackedFileIsTheWholePackageByteForByte) {
    std::wstring copy = scratch_ + L"\\copy.exe";
    ScopedEnvironment copyVariable(L"CARRIER_FIXTURE_COPY", copy);
    RunResult result = Run(L"");
    ASSERT_TRUE(result.started);
    EXPECT_EQ(0u, result.exitCode);
    std::string package = ReadBytes(BinaryFolder() + L"\\fixture_installer.exe");
    ASSERT_FALSE(package.empty());
    EXPECT_TRUE(ReadBytes(copy) == package);
}

// ---- The switch and the command line ----

struct CommandLineCase {
    const char* name;
    std::wstring given;
    std::wstring seen;  // as the installer's parameter text (blanks after its name skipped)
};

class CommandLineTest : public SpineRun, public testing::WithParamInterface<CommandLineCase> {};

TEST_P(CommandLineTest, TheInstallerSeesTheCommandLineLessTheFirstSwitch) {
    RunResult result = Run(GetParam().given);
    ASSERT_TRUE(result.started);
    EXPECT_EQ(0u, result.exitCode);
    Recorded recorded = Record();
    ASSERT_TRUE(recorded.ran);
    EXPECT_EQ(GetParam().seen, recorded.parameters);
}

std::wstring LongCommandLine() {
    std::wstring line;
    for (int i = 0; line.size() < 5000; ++i) line += L"/option" + std::to_wstring(i) + L"=value ";
    return line + L"/end";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    testing::Values(CommandLineCase{"Capitals", L"-BWRELAY /quiet", L"/quiet"},
                    CommandLineCase{"SmallLetters", L"/quiet -bwrelay", L"/quiet "},
                    CommandLineCase{"MixedCase", L"/a -BwReLaY /B", L"/a  /B"},
                    CommandLineCase{"TwiceOnlyTheFirstGoes", L"-bwrelay /x -BWRELAY", L"/x -BWRELAY"},
                    CommandLineCase{"BetweenTwoArgumentsBothBlanksStay", L"/one -bwrelay /two", L"/one  /two"},
                    CommandLineCase{"InsideALongerArgument", L"/log=x-bwrelayy.txt", L"/log=xy.txt"},
                    CommandLineCase{"InsideAQuotedPath", L"/dir=\"C:\\Apps-BWRelay\\Marrowlight\" /q",
                                    L"/dir=\"C:\\Apps\\Marrowlight\" /q"},
                    CommandLineCase{"NoSwitchKeepsTheLetterCase", L"/Quiet INSTALLDIR=\"C:\\My Apps\"",
                                    L"/Quiet INSTALLDIR=\"C:\\My Apps\""},
                    CommandLineCase{"Empty", L"", L""}, CommandLineCase{"SwitchAlone", L"-bwrelay", L""},
                    CommandLineCase{"SeveralThousandCharactersReachTheInstallerWhole", L"-bwrelay " + LongCommandLine(),
                                    LongCommandLine()}),
    [](const testing::TestParamInfo<CommandLineCase>& info) { return std::string(info.param.name); });

class ShowCommandTest : public SpineRun, public testing::WithParamInterface<int> {};

TEST_P(ShowCommandTest, TheInstallerIsShownNormallyHoweverTheBootstrapperWasStarted) {
    RunResult result = Run(L"/q", SETUP, GetParam());
    ASSERT_TRUE(result.started);
    Recorded recorded = Record();
    ASSERT_TRUE(recorded.ran);
    EXPECT_EQ(SW_SHOWNORMAL, recorded.show);
}

INSTANTIATE_TEST_SUITE_P(Shows, ShowCommandTest,
                         testing::Values(-1, SW_HIDE, SW_SHOWMINIMIZED, SW_SHOWMAXIMIZED, SW_SHOWMINNOACTIVE));

// ---- No package ----

class NoPackageTest : public SpineRun, public testing::WithParamInterface<const wchar_t*> {};

TEST_P(NoPackageTest, EndsWithMinusOneAndLaunchesNothing) {
    // Nothing is started, so the shell has no "file not found" to show and wait on.
    RunResult result = RunProgram(BinaryFolder() + L"\\" + GetParam(), L"/q", -1, NOTHING_SHOWN_WAIT_MS);
    ASSERT_TRUE(result.started);
    ASSERT_TRUE(result.ended) << "the run was still waiting";
    EXPECT_EQ(0xFFFFFFFFu, result.exitCode);
    EXPECT_FALSE(Record().ran);
    // Nothing is made for a package that is not there.
    EXPECT_TRUE(ListFolder(tmp_).empty());
}

INSTANTIATE_TEST_SUITE_P(Stubs, NoPackageTest, testing::Values(NO_PACKAGE, EMPTY_PACKAGE));

// ---- The extraction folder ----

TEST_F(SpineRun, FoldersAlreadyUnderTheNamesOfTheNextTicksAreNotUsed) {
    // Everyone may make folders in the temporary-files folder: one of the names the run
    // would take, made beforehand, may hold someone else's files.
    // Making folders is slow under Wine, so they are made for ticks ahead, and the run starts
    // once that time has come; on a machine too busy to make them in time, they are made
    // again further ahead (a folder made before is taken as it is).
    const DWORD span = 1000;
    DWORD lead = 2000;
    DWORD now = 0;
    DWORD made = 0;
    for (int attempt = 0; attempt < 6; ++attempt, lead *= 2) {
        now = GetTickCount() + lead;
        for (DWORD tick = now; tick < now + span; ++tick) {
            std::wstring name = tmp_ + L"\\" + profile::FOLDER_PREFIX + std::to_wstring(tick);
            ASSERT_TRUE(CreateDirectoryW(name.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        }
        made = GetTickCount();
        if (made < now) break;
    }
    ASSERT_LT(made, now) << "the folders took too long to make, even " << lead / 2 << " ms ahead";
    std::wstring planted = tmp_ + L"\\" + profile::FOLDER_PREFIX + std::to_wstring(now) + L"\\" + SETUP;
    ASSERT_TRUE(WriteBytes(planted, "planted"));
    made = GetTickCount();
    if (made < now) Sleep(now - made);

    RunResult result = Run(L"/q");
    ASSERT_TRUE(result.started);
    EXPECT_EQ(0u, result.exitCode);
    Recorded recorded = Record();
    ASSERT_TRUE(recorded.ran);
    EXPECT_EQ("planted", ReadBytes(planted));
    std::wstring folder = recorded.path.substr(0, recorded.path.find_last_of(L'\\'));
    DWORD used = wcstoul(folder.substr(folder.find_last_of(L'-') + 1).c_str(), nullptr, 10);
    EXPECT_TRUE(used < now || used >= now + span) << "used a folder made beforehand: " << used;
}

struct UnusableTempCase {
    const char* name;
    bool fileInTheWay;
};

class UnusableTempTest : public SpineRun, public testing::WithParamInterface<UnusableTempCase> {};

TEST_P(UnusableTempTest, NothingIsLaunchedAndTheRunEndsWithMinusOne) {
    std::wstring unusable = scratch_ + L"\\unusable";
    if (GetParam().fileInTheWay) ASSERT_TRUE(WriteBytes(unusable, "a file, not a folder"));
    ScopedEnvironment tmp(L"TMP", unusable + L"\\");
    ScopedEnvironment temp(L"TEMP", unusable + L"\\");
    RunResult result = Run(L"/q");
    ASSERT_TRUE(result.started);
    EXPECT_EQ(0xFFFFFFFFu, result.exitCode);
    EXPECT_FALSE(Record().ran);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnusableTempTest,
                         testing::Values(UnusableTempCase{"MissingFolder", false},
                                         UnusableTempCase{"AFileInTheWay", true}),
                         [](const testing::TestParamInfo<UnusableTempCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(SpineRun, ATemporaryFilesPathTooLongForTheFolderNameRunsNothing) {
    // The path itself fits; with the folder name and the file name it would not, and a cut
    // path would name another place.
    std::wstring deep = tmp_;
    while (deep.size() < 230) {
        deep += L"\\deeper-folder";
        ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
    }
    ScopedEnvironment tmp(L"TMP", deep);
    ScopedEnvironment temp(L"TEMP", deep);
    RunResult result = Run(L"/q");
    ASSERT_TRUE(result.started);
    EXPECT_EQ(0xFFFFFFFFu, result.exitCode);
    EXPECT_FALSE(Record().ran);
    for (const std::wstring& name : ListFolder(deep)) EXPECT_EQ(L"deeper-folder", name.substr(0, 13));
}

TEST_F(SpineRun, AFolderOnTheWayWhoseNameEndsInABlankIsUsed) {
    // Win32 keeps a blank at the end of a folder's name (only a file name's last one goes):
    // before, such a temporary-files path ended every run with -1 (error 161).
    std::wstring spaced = scratch_ + L"\\sp ";
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + spaced).c_str(), nullptr));
    std::wstring temp = spaced + L"\\Temp";
    ASSERT_TRUE(CreateDirectoryW(temp.c_str(), nullptr));
    RunResult result;
    {
        ScopedEnvironment tmpVariable(L"TMP", temp);
        ScopedEnvironment tempVariable(L"TEMP", temp);
        result = Run(L"/q");
    }
    ASSERT_TRUE(result.started);
    EXPECT_EQ(0u, result.exitCode);
    Recorded recorded = Record();
    EXPECT_TRUE(recorded.ran);
    EXPECT_EQ(0u, recorded.path.rfind(temp + L"\\" + profile::FOLDER_PREFIX, 0)) << recorded.path.c_str();
    for (const std::wstring& folder : ListFolder(temp)) {
        EXPECT_EQ(std::vector<std::wstring>{}, ListFolder(temp + L"\\" + folder));
    }
    DeleteTree(L"\\\\?\\" + spaced);
}

TEST_F(SpineRun, ParametersThatTheInstallersPathWouldPushPastTheLimitStartNothing) {
    // The bootstrapper's own command line fits the system's 32,767 characters; the
    // installer's, "<package path>" and the same parameters, would not. Before, the shell cut
    // the parameters and the run ended with the installer's 0.
    std::wstring deep = tmp_;
    while (deep.size() < 190) {
        deep += L"\\long-folder";
        ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
    }
    // The shortest package path a run can make there: a tick count of one digit.
    size_t shortest = deep.size() + wcslen(profile::FOLDER_PREFIX) + wcslen(L"\\0\\") + wcslen(SETUP);
    std::wstring exe = BinaryFolder() + L"\\" + SETUP;
    ASSERT_LT(exe.size(), shortest);
    std::wstring arguments = L"/q " + std::wstring(32764 - shortest - 3, L'p');
    RunResult result;
    {
        ScopedEnvironment tmpVariable(L"TMP", deep);
        ScopedEnvironment tempVariable(L"TEMP", deep);
        result = Run(arguments);
    }
    ASSERT_TRUE(result.started);
    EXPECT_EQ(0xFFFFFFFFu, result.exitCode);
    EXPECT_FALSE(Record().ran);
    for (const std::wstring& folder : ListFolder(deep)) {
        if (folder.rfind(profile::FOLDER_PREFIX, 0) != 0) continue;
        EXPECT_EQ(std::vector<std::wstring>{}, ListFolder(deep + L"\\" + folder));
    }
}

TEST_F(SpineRun, APackageThatDoesNotFitTheDiskIsNeitherKeptNorLaunched) {
    ULONGLONG size = 0;
    std::wstring disk = SmallDisk(size);
    if (disk.empty()) GTEST_SKIP() << "no small file system is mounted in the prefix";
    std::wstring tmp = disk + L"\\run";
    DeleteTree(tmp);
    ASSERT_TRUE(CreateDirectoryW(tmp.c_str(), nullptr));
    ScopedEnvironment tmpVariable(L"TMP", tmp);
    ScopedEnvironment tempVariable(L"TEMP", tmp);
    RunResult result = Run(L"/q");
    ASSERT_TRUE(result.started);
    EXPECT_EQ(0xFFFFFFFFu, result.exitCode);
    EXPECT_FALSE(Record().ran);
    for (const std::wstring& folder : ListFolder(tmp)) {
        EXPECT_TRUE(ListFolder(tmp + L"\\" + folder).empty()) << "a partial package stayed in " << folder.c_str();
    }
    DeleteTree(tmp);
}

TEST_F(SpineRun, ASecondRunMakesAFolderOfItsOwn) {
    ASSERT_EQ(0u, Run(L"/q").exitCode);
    ASSERT_EQ(0u, Run(L"/q").exitCode);
    EXPECT_EQ(2u, ExtractionFolders().size());
}

// ---- The wait ----

TEST_F(SpineRun, AnInstallerThatStartsAnotherProgramAndEndsEndsTheWait) {
    ScopedEnvironment spawn(L"CARRIER_FIXTURE_SPAWN", L"\"" + BinaryFolder() + L"\\fixture_sleeper.exe\" 60000");
    RunResult result = Run(L"/q");
    ASSERT_TRUE(result.started);
    EXPECT_EQ(0u, result.exitCode);
    Recorded recorded = Record();
    ASSERT_TRUE(recorded.ran);
    ASSERT_NE(0u, recorded.spawnedPid);
    HANDLE sleeper = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, recorded.spawnedPid);
    ASSERT_NE(nullptr, sleeper);
    // The bootstrapper has ended while the program its installer started still runs.
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(sleeper, 0));
    TerminateProcess(sleeper, 0);
    CloseHandle(sleeper);
}

// ---- Planted libraries ----

TEST_F(SpineRun, LibrariesPlantedBesideTheBootstrapperAreNeverLoaded) {
    // A downloads folder: the bootstrapper, and libraries under system names beside it,
    // which this program's per-program settings would load before the system's own.
    const wchar_t* planted[] = {L"version.dll", L"wtsapi32.dll", L"shcore.dll",   L"shfolder.dll",
                                L"psapi.dll",   L"shlwapi.dll",  L"uxtheme.dll",  L"dwmapi.dll",
                                L"userenv.dll", L"profapi.dll",  L"cryptbase.dll"};
    const std::wstring exeName = L"bw_spine_planted.exe";
    const std::wstring controlName = L"bw_spine_planted_control.exe";
    std::wstring downloads = scratch_ + L"\\downloads";
    ASSERT_TRUE(CreateDirectoryW(downloads.c_str(), nullptr));
    ASSERT_TRUE(CopyFileW((BinaryFolder() + L"\\" + SETUP).c_str(), (downloads + L"\\" + exeName).c_str(), FALSE));
    ASSERT_TRUE(CopyFileW((BinaryFolder() + L"\\fixture_loader.exe").c_str(), (downloads + L"\\" + controlName).c_str(),
                          FALSE));
    for (const wchar_t* library : planted) {
        ASSERT_TRUE(
            CopyFileW((BinaryFolder() + L"\\planted.dll").c_str(), (downloads + L"\\" + library).c_str(), FALSE));
        std::wstring name(library);
        name = name.substr(0, name.size() - 4);
        ASSERT_TRUE(SetAppDefault(exeName, L"DllOverrides", name, L"native,builtin"));
        ASSERT_TRUE(SetAppDefault(controlName, L"DllOverrides", name, L"native,builtin"));
    }
    std::wstring log = scratch_ + L"\\planted.log";
    ScopedEnvironment logVariable(L"CARRIER_PLANTED_LOG", log);

    // The control shows that the settings work: a program in that folder that loads a
    // library by its bare name gets the planted one.
    RunResult control = RunProgram(downloads + L"\\" + controlName, L"wtsapi32.dll");
    ClearAppDefaults(controlName);
    ASSERT_TRUE(control.started);
    ASSERT_TRUE(FileExists(log)) << "the per-program settings did not load the planted library";
    DeleteFileW(log.c_str());

    RunResult result = RunProgram(downloads + L"\\" + exeName, L"/q");
    ClearAppDefaults(exeName);
    ASSERT_TRUE(result.started);
    EXPECT_EQ(0u, result.exitCode);
    EXPECT_TRUE(Record().ran);
    EXPECT_FALSE(FileExists(log)) << "a planted library was loaded";
}

}  // namespace

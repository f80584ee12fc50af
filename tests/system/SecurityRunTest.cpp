// The unpacked installer against someone else on the machine: the extraction folder closed
// to others, a package file that nobody can change while it runs, a bootstrapper that reads
// only its own file, and a damaged package that never runs.
//
// Wine runs everything as one user, elevated, and as root it does not enforce file modes:
// what another user or a program that is not elevated could do cannot be shown here. What
// the folder is created with is checked in the unit tests; what Wine keeps of it (it maps a
// DACL onto the Unix mode bits), and everything that sharing decides (which Wine enforces
// as Windows does), is checked here.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "1-platform/Scoped.h"
#include "3-sessions/ProcessOwner.h"
#include "1-digest/Adler32.h"
#include "SecurityTesting.h"
#include "SpineRun.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

const wchar_t INTRUDER[] = L"fixture_intruder.exe";

// An ASCII text as the bytes that an ANSI record of it holds.
std::string Narrow(const wchar_t* text) { return std::string(text, text + wcslen(text)); }

DWORD DigestOf(const std::string& bytes) {
    return UpdateAdler32(ADLER32_START, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
}

// The intruder's bytes, padded to size, with its last bytes chosen so that the whole has the
// given digest: what anyone can do to a digest that is no signature. Empty when the intruder
// does not fit. Past the padding, an Adler-32 has a sum A and a sum B of each byte times its
// distance from the end; the last bytes get one amount for A and are then moved, a unit at a
// time, to a place one further from the end until B comes out right too.
std::string Forged(const std::string& intruder, size_t size, DWORD digest) {
    const DWORD modulus = 65521;
    const size_t room = 1200;
    if (intruder.size() + room > size) return "";
    std::string forged = intruder + std::string(size - intruder.size(), '\0');
    DWORD head = DigestOf(forged.substr(0, size - room));
    // The digest of the head followed by room zeros, and what the room must add to it.
    DWORD a = head & 0xFFFF;
    DWORD b = static_cast<DWORD>((head >> 16) + static_cast<unsigned long long>(room) * a % modulus) % modulus;
    DWORD addA = ((digest & 0xFFFF) + modulus - a) % modulus;
    DWORD addB = ((digest >> 16) + modulus - b) % modulus;
    // amount[w] is the byte at distance w from the end (1 to room); it adds itself to A and
    // w times itself to B. Taking addA + modulus keeps enough of it to move around.
    std::vector<DWORD> amount(room + 2, 0);
    DWORD left = addA + modulus;
    unsigned long long weighted = 0;
    for (size_t w = 1; left > 0; ++w) {
        amount[w] = left < 255 ? left : 255;
        left -= amount[w];
        weighted += amount[w] * w;
    }
    DWORD raise = (addB + modulus - static_cast<DWORD>(weighted % modulus)) % modulus;
    while (raise > 0) {
        size_t w = room - 1;
        while (w > 0 && !(amount[w] > 0 && amount[w + 1] < 255)) --w;
        if (w == 0) return "";
        DWORD moved = std::min(raise, std::min(amount[w], 255 - amount[w + 1]));
        amount[w] -= moved;
        amount[w + 1] += moved;
        raise -= moved;
    }
    for (size_t w = 1; w <= room; ++w) forged[size - w] = static_cast<char>(amount[w]);
    return forged;
}

class SecurityRun : public SpineRun {
protected:
    void SetUp() override {
        SpineRun::SetUp();
        mark_ = scratch_ + L"\\intruder-ran";
        markVariable_.reset(new ScopedEnvironment(L"CARRIER_INTRUDER_MARK", mark_));
    }
    void TearDown() override {
        markVariable_.reset();
        SpineRun::TearDown();
    }

    // A copy of the bootstrapper in the scratch folder, under name, with bytes of its own.
    std::wstring Copy(const std::wstring& name, const std::string& bytes) {
        std::wstring path = scratch_ + L"\\" + name;
        return WriteBytes(path, bytes) ? path : L"";
    }

    // Every file in the extraction folders that runs left behind.
    std::vector<std::wstring> LeftInExtractionFolders() const {
        std::vector<std::wstring> left;
        for (const std::wstring& folder : ExtractionFolders()) {
            for (const std::wstring& name : ListFolder(tmp_ + L"\\" + folder)) left.push_back(folder + L"\\" + name);
        }
        return left;
    }

    bool IntruderRan() const { return FileExists(mark_); }

    // Starts the bootstrapper of that name with /q and does not wait for it; empty when it
    // could not be started.
    static KernelHandle Start(const wchar_t* bootstrapper) {
        std::wstring exe = BinaryFolder() + L"\\" + bootstrapper;
        std::wstring line = L"\"" + exe + L"\" /q";
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        if (!CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
            return KernelHandle();
        }
        CloseHandle(process.hThread);
        return KernelHandle(process.hProcess);
    }

    // One run while an attacker made from arguments attacks; it stops once the run has ended.
    template <typename Attacker, typename... Arguments>
    RunResult RunUnderAttack(const Arguments&... arguments) {
        DeleteFileW(record_.c_str());
        Attacker attacker(arguments...);
        EXPECT_TRUE(attacker.Started());
        return Run(L"/q");
    }

    std::wstring mark_;
    std::unique_ptr<ScopedEnvironment> markVariable_;
};

// ---- The extraction folder ----

TEST_F(SecurityRun, TheExtractionFolderInAWorldWritableTemporaryFolderIsClosedToEveryoneElse) {
    // A temporary-files folder that every user may write to, as a shared TMP would be.
    std::wstring shared = scratch_ + L"\\shared-tmp";
    SECURITY_ATTRIBUTES open = {sizeof(open), nullptr, FALSE};
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;WD)", SDDL_REVISION_1,
                                                                     &open.lpSecurityDescriptor, nullptr));
    ASSERT_TRUE(CreateDirectoryW(shared.c_str(), &open));
    LocalFree(open.lpSecurityDescriptor);
    ScopedEnvironment tmp(L"TMP", shared);
    ScopedEnvironment temp(L"TEMP", shared);

    RunResult result = Run(L"/q");
    ASSERT_TRUE(result.started);
    EXPECT_EQ(0u, result.exitCode);
    Recorded recorded = Record();
    ASSERT_TRUE(recorded.ran);
    std::wstring folder = recorded.path.substr(0, recorded.path.find_last_of(L'\\'));
    EXPECT_EQ(shared, folder.substr(0, shared.size()));

    // What Wine keeps of a DACL is the Unix mode it maps it onto, read back as an entry for
    // SYSTEM and one for the owner (where Administrators' full control lands too, since this
    // process holds that group), and one for Everyone when others may read. So the protected
    // flag and the Administrators entry cannot be read back here; that nobody else is let in
    // can: without a DACL of its own, the folder lets Everyone read and execute.
    // Run by a Unix user other than root, Wine enforces that mode: the account's read and
    // execute alone would give mode 550 and lock the run out of its own folder; with
    // Administrators' full control it is 750, and the run writes through it as on Windows.
    wchar_t account[OWNER_SID_CAPACITY];
    ASSERT_TRUE(GetOwnerSidText(GetCurrentProcess(), account));
    EXPECT_EQ(std::vector<std::wstring>{}, OthersLetIn(folder, account));
}

// ---- The package file while the installer runs ----

TEST_F(SecurityRun, TheInstallerCanReadItsOwnFileButNotWriteDeleteOrRenameIt) {
    ScopedEnvironment self(L"CARRIER_FIXTURE_SELF", L"1");
    RunResult result = Run(L"/q");
    ASSERT_TRUE(result.started);
    EXPECT_EQ(0u, result.exitCode);
    Recorded recorded = Record();
    ASSERT_TRUE(recorded.ran);
    EXPECT_EQ(L"read=1 write=0 delete=0 rename=0", recorded.self);
    EXPECT_TRUE(LeftInExtractionFolders().empty());
}

// A thread that attacks over and over, as a program polling the temporary-files folder
// would, until the object ends; each attacker stops it in its own destructor, before its
// own members go.
class AttackerThread {
public:
    virtual ~AttackerThread() = default;
    AttackerThread(const AttackerThread&) = delete;
    AttackerThread& operator=(const AttackerThread&) = delete;

    bool Started() const { return thread_ != nullptr; }

protected:
    AttackerThread() = default;
    void Start() { thread_ = CreateThread(nullptr, 0, Run, this, 0, nullptr); }
    void Stop() {
        stop_ = 1;
        if (thread_) {
            WaitForSingleObject(thread_, INFINITE);
            CloseHandle(thread_);
            thread_ = nullptr;
        }
    }
    virtual void Attack() = 0;
    // True once the attacker is to stop: an attack that waits for its chance gives up then.
    bool Stopping() const { return stop_ != 0; }

private:
    static DWORD WINAPI Run(void* self) {
        AttackerThread* attacker = static_cast<AttackerThread*>(self);
        while (!attacker->stop_) attacker->Attack();
        return 0;
    }

    volatile LONG stop_ = 0;
    HANDLE thread_ = nullptr;
};

// Replaces the unpacked installer with the intruder as soon as it can. Folders that were
// there before it started are let be.
class SwapAttacker : public AttackerThread {
public:
    SwapAttacker(const std::wstring& tmp, const std::wstring& scratch)
        : tmp_(tmp),
          spare_(scratch + L"\\swap.exe"),
          intruder_(BinaryFolder() + L"\\" + INTRUDER),
          before_(ListFolder(tmp)) {
        Start();
    }
    ~SwapAttacker() override { Stop(); }

private:
    void Attack() override {
        if (!FileExists(spare_)) CopyFileW(intruder_.c_str(), spare_.c_str(), FALSE);
        for (const std::wstring& folder : ListFolder(tmp_)) {
            if (std::find(before_.begin(), before_.end(), folder) != before_.end()) continue;
            std::wstring target = tmp_ + L"\\" + folder + L"\\" + SETUP;
            MoveFileExW(spare_.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
        }
    }

    std::wstring tmp_;
    std::wstring spare_;
    std::wstring intruder_;
    std::vector<std::wstring> before_;
};

TEST_F(SecurityRun, ASwapOfTheUnpackedFileNeverGetsItsProgramStarted) {
    // Before the file was held open from its creation to the installer's end, such an
    // attacker got its program started in most runs.
    ScopedEnvironment exitCode(L"CARRIER_FIXTURE_EXIT", L"7");
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(testing::Message() << "run " << run);
        RunResult result = RunUnderAttack<SwapAttacker>(tmp_, scratch_);
        ASSERT_TRUE(result.started);
        EXPECT_EQ(7u, result.exitCode);
        EXPECT_TRUE(Record().ran);
        EXPECT_FALSE(IntruderRan());
    }
}

// Between closing its writer and holding the checked file, the run keeps it open through a
// handle that shares renaming: each attacker renames the unpacked installer away as soon as
// it can and puts the intruder at its name, once per extraction folder. Folders that were
// there before it started are let be.
class RenamingAttacker : public AttackerThread {
public:
    // throughHandle: the file is opened for deleting and renamed through that handle, as a
    // program waiting for its chance would; otherwise two plain moves, away and in.
    RenamingAttacker(const std::wstring& tmp, bool throughHandle)
        : tmp_(tmp),
          intruder_(BinaryFolder() + L"\\" + INTRUDER),
          throughHandle_(throughHandle),
          done_(ListFolder(tmp)) {
        Start();
    }
    ~RenamingAttacker() override { Stop(); }

private:
    void Attack() override {
        for (const std::wstring& folder : ListFolder(tmp_)) {
            if (std::find(done_.begin(), done_.end(), folder) != done_.end()) continue;
            done_.push_back(folder);
            // Tried again and again until it works or the run has ended.
            std::wstring target = tmp_ + L"\\" + folder + L"\\" + SETUP;
            while (!Stopping()) {
                if (throughHandle_ ? RenameThroughHandle(target)
                                   : MoveFileExW(target.c_str(), (target + L".away").c_str(), 0)) {
                    CopyFileW(intruder_.c_str(), target.c_str(), TRUE);
                    break;
                }
            }
        }
    }

    static bool RenameThroughHandle(const std::wstring& target) {
        FileHandle file(CreateFileW(target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr));
        if (!file.IsValid()) return false;
        // The kernel takes the new name as a path of its own namespace.
        std::wstring away = L"\\??\\" + target + L".away";
        std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + away.size() * sizeof(wchar_t));
        FILE_RENAME_INFO* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
        rename->FileNameLength = static_cast<DWORD>(away.size() * sizeof(wchar_t));
        CopyMemory(rename->FileName, away.c_str(), away.size() * sizeof(wchar_t));
        return SetFileInformationByHandle(file.Get(), FileRenameInfo, rename, static_cast<DWORD>(buffer.size())) != 0;
    }

    std::wstring tmp_;
    std::wstring intruder_;
    bool throughHandle_;
    std::vector<std::wstring> done_;
};

TEST_F(SecurityRun, ARenameAndReplaceOfTheCheckedFileNeverGetsItsProgramStarted) {
    // Before the held file was compared with the one written, the attacker through a handle
    // got its program started as the installer in about half the runs (its exit code taken
    // for the installer's), the plain moves in about a third. Now a run that it wins ends
    // with -1 and starts nothing; one that it loses runs the installer.
    ScopedEnvironment exitCode(L"CARRIER_FIXTURE_EXIT", L"7");
    for (bool throughHandle : {true, false}) {
        for (int run = 0; run < 12; ++run) {
            SCOPED_TRACE(testing::Message() << (throughHandle ? "through a handle" : "plain moves") << ", run " << run);
            RunResult result = RunUnderAttack<RenamingAttacker>(tmp_, throughHandle);
            ASSERT_TRUE(result.started);
            ASSERT_FALSE(IntruderRan());
            EXPECT_TRUE(result.exitCode == 7u || result.exitCode == 0xFFFFFFFFu) << result.exitCode;
            EXPECT_EQ(result.exitCode == 7u, Record().ran);
        }
    }
}

// Renames each new extraction folder away as soon as it sees it and makes its own under the
// same name, holding a library that the installer loads by its bare name, as a program of
// the user's watching the temporary-files folder can on Windows (users may delete and
// rename what is in their own temporary-files folder). Folders that were there before it
// started are let be.
class FolderAttacker : public AttackerThread {
public:
    FolderAttacker(const std::wstring& tmp, const std::wstring& helper)
        : tmp_(tmp), helper_(helper), planted_(BinaryFolder() + L"\\planted.dll"), seen_(ListFolder(tmp)) {
        Start();
    }
    ~FolderAttacker() override { Stop(); }

private:
    void Attack() override {
        for (const std::wstring& name : ListFolder(tmp_)) {
            if (std::find(seen_.begin(), seen_.end(), name) != seen_.end()) continue;
            std::wstring folder = tmp_ + L"\\" + name;
            std::wstring away = folder + L".away";
            if (!MoveFileExW(folder.c_str(), away.c_str(), 0)) continue;
            seen_.push_back(name);
            seen_.push_back(name + L".away");
            if (CreateDirectoryW(folder.c_str(), nullptr)) {
                CopyFileW(planted_.c_str(), (folder + L"\\" + helper_).c_str(), FALSE);
            }
        }
    }

    std::wstring tmp_;
    std::wstring helper_;
    std::wstring planted_;
    std::vector<std::wstring> seen_;
};

TEST_F(SecurityRun, AFolderRenamedAwayAndMadeAgainNeverHoldsTheInstaller) {
    // Before the folder was made and held in one step, such an attacker had the installer
    // written into and started from its own folder in most runs, and its library loaded.
    // Held, the folder cannot be renamed: Wine refuses that as Windows does, for want of
    // delete sharing. Windows also refuses to rename the folders above it while it is open
    // in them, and to make them links (a folder must be empty for that); Wine allows both,
    // so those cannot be shown here.
    const std::wstring helper = L"bwhelper.dll";
    std::wstring log = scratch_ + L"\\planted.log";
    ScopedEnvironment logVariable(L"CARRIER_PLANTED_LOG", log);
    ScopedEnvironment helperVariable(L"CARRIER_FIXTURE_HELPER", helper);
    ScopedEnvironment exitCode(L"CARRIER_FIXTURE_EXIT", L"7");
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(testing::Message() << "run " << run);
        RunResult result = RunUnderAttack<FolderAttacker>(tmp_, helper);
        ASSERT_TRUE(result.started);
        EXPECT_EQ(7u, result.exitCode);
        Recorded recorded = Record();
        EXPECT_TRUE(recorded.ran);
        EXPECT_FALSE(FileExists(log)) << "the planted library was loaded";
        // Once the run has ended its folder is no longer held, and the attacker may take it
        // then: what it makes is its own. Nothing of the run's may stay anywhere.
        for (const std::wstring& name : ListFolder(tmp_)) {
            EXPECT_FALSE(FileExists(tmp_ + L"\\" + name + L"\\" + SETUP)) << "left behind in " << name.c_str();
        }
        EXPECT_EQ(std::wstring::npos, recorded.path.find(L".away")) << recorded.path.c_str();
    }
}

// ---- After the installer ----

TEST_F(SecurityRun, AnInstallerThatStartsItsOwnFileAgainIsWaitedForAndItsPackageGoes) {
    // The installer starts its own file again and ends at once; its copy goes on until the
    // test lets it end. Before the run waited for such copies, it tried to remove a file that
    // a program still ran from (which fails), told nothing, left the whole package and ran
    // the follow-up tasks while the copy was still installing.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(testing::Message() << "run " << run);
        DeleteFileW(record_.c_str());
        std::wstring name = L"carrier-relaunch-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(run);
        KernelHandle ready(CreateEventW(nullptr, TRUE, FALSE, (name + L"-ready").c_str()));
        KernelHandle go(CreateEventW(nullptr, TRUE, FALSE, (name + L"-go").c_str()));
        ASSERT_TRUE(ready.IsValid() && go.IsValid());
        ScopedEnvironment relaunch(L"CARRIER_FIXTURE_RELAUNCH", L"1");
        ScopedEnvironment wait(L"CARRIER_FIXTURE_WAIT", name);

        KernelHandle running = Start(SETUP);
        ASSERT_TRUE(running.IsValid());
        // The copy has recorded and waits: the installer's first process has ended by now.
        bool copyWaits = WaitForSingleObject(ready.Get(), 60000) == WAIT_OBJECT_0;
        bool stillRunning = WaitForSingleObject(running.Get(), 0) == WAIT_TIMEOUT;
        SetEvent(go.Get());
        WaitForSingleObject(running.Get(), INFINITE);
        ASSERT_TRUE(copyWaits) << "the installer's copy never got going";
        EXPECT_TRUE(stillRunning) << "the run did not wait for the installer's copy";
        DWORD exitCode = 1;
        GetExitCodeProcess(running.Get(), &exitCode);
        EXPECT_EQ(0u, exitCode);
        Recorded recorded = Record();
        ASSERT_TRUE(recorded.ran);
        EXPECT_NE(std::wstring::npos, recorded.path.find(profile::FOLDER_PREFIX)) << recorded.path.c_str();
        EXPECT_EQ(std::vector<std::wstring>{}, LeftInExtractionFolders());
    }
}

// ---- The path handed to the shell ----

// A temporary-files folder reached through a link (TMP naming a junction on Windows) whose
// own name Win32's path rules would change: a component ending in dots or a blank.
struct LinkedTempCase {
    const char* name;
    const wchar_t* folder;
    const wchar_t* twin;  // the folder that the rules make of it; null when it names itself
    bool runs;            // Win32 keeps its name, so the installer starts from it
};

// Makes, for each new extraction folder in the real temporary-files folder, a folder of the
// same name in the twin and puts the intruder there under the package's name, as a program
// of the same user watching the folder could.
class TwinPlanter : public AttackerThread {
public:
    TwinPlanter(const std::wstring& real, const std::wstring& twin)
        : real_(real), twin_(twin), intruder_(BinaryFolder() + L"\\" + INTRUDER) {
        Start();
    }
    ~TwinPlanter() override { Stop(); }

private:
    void Attack() override {
        for (const std::wstring& name : ListFolder(real_)) {
            std::wstring planted = twin_ + L"\\" + name;
            if (CreateDirectoryW(planted.c_str(), nullptr)) {
                CopyFileW(intruder_.c_str(), (planted + L"\\" + SETUP).c_str(), FALSE);
            }
        }
    }

    std::wstring real_;
    std::wstring twin_;
    std::wstring intruder_;
};

// Each case with a Unix link (Wine) and with a junction (Windows).
class LinkedTempTest : public SecurityRun, public testing::WithParamInterface<std::tuple<LinkedTempCase, LinkKind>> {
protected:
    void TearDown() override {
        if (!link_.empty()) RemoveLinks(std::get<1>(GetParam()), link_);
        if (!real_.empty()) DeleteTree(real_);
        SecurityRun::TearDown();
    }
    const LinkedTempCase& Case() const { return std::get<0>(GetParam()); }

    std::wstring link_;
    std::wstring real_;
};

TEST_P(LinkedTempTest, NothingEverStartsOutsideTheHeldFolder) {
    LinkKind kind = std::get<1>(GetParam());
    if (const char* why = LinksUnavailable(kind)) GTEST_SKIP() << why;
    // Only a path that bypasses Win32's rules can make such a folder.
    real_ = L"\\\\?\\" + scratch_ + L"\\" + Case().folder;
    ASSERT_TRUE(CreateDirectoryW(real_.c_str(), nullptr));
    link_ = scratch_ + L"\\linked-tmp";
    ASSERT_TRUE(MakeLinks(kind, link_, real_));
    ScopedEnvironment tmp(L"TMP", link_);
    ScopedEnvironment temp(L"TEMP", link_);
    std::wstring twin = Case().twin ? scratch_ + L"\\" + Case().twin : L"";
    if (!twin.empty()) ASSERT_TRUE(CreateDirectoryW(twin.c_str(), nullptr));

    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(testing::Message() << "run " << run);
        DeleteFileW(record_.c_str());
        RunResult result;
        {
            std::unique_ptr<TwinPlanter> planter(twin.empty() ? nullptr : new TwinPlanter(real_, twin));
            result = Run(L"/q");
        }
        ASSERT_TRUE(result.started);
        EXPECT_FALSE(IntruderRan());
        bool runs = Case().runs;
        // A path whose Win32 form is another is never handed to the shell: nothing starts.
        EXPECT_EQ(runs ? 0u : 0xFFFFFFFFu, result.exitCode);
        EXPECT_EQ(runs, Record().ran);
        // The run's own package is gone from its held folder, whatever was made beside it.
        for (const std::wstring& name : ListFolder(real_)) {
            EXPECT_EQ(std::vector<std::wstring>{}, ListFolder(real_ + L"\\" + name)) << "left in " << name.c_str();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, LinkedTempTest,
                         testing::Combine(testing::Values(LinkedTempCase{"TrailingDot", L"x.", L"x", false},
                                                          LinkedTempCase{"TwoTrailingDots", L"x..", L"x", false},
                                                          // Win32 keeps a folder's trailing blank
                                                          // (before, it was refused all the same).
                                                          LinkedTempCase{"TrailingBlank", L"x ", nullptr, true},
                                                          LinkedTempCase{"Plain", L"plain", nullptr, true}),
                                          testing::Values(LinkKind::Unix, LinkKind::Junction)),
                         [](const testing::TestParamInfo<std::tuple<LinkedTempCase, LinkKind>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == LinkKind::Unix ? "UnixLink" : "Junction");
                         });

// ---- The package file while it is written ----

// The bootstrapper with a 64 MiB package, whose write lasts long enough to act during it.
const wchar_t LARGE_SETUP[] = L"bw_spine_large.exe";

// The package files of a large run in the extraction folders of tmp.
std::vector<std::wstring> LargePackagesIn(const std::wstring& tmp) {
    std::vector<std::wstring> found;
    for (const std::wstring& folder : ListFolder(tmp)) {
        std::wstring file = tmp + L"\\" + folder + L"\\" + LARGE_SETUP;
        if (FileExists(file)) found.push_back(file);
    }
    return found;
}

// Opens each package file it sees for reading, sharing writing but not reading, and keeps it
// open until it stops: a program of the user's that only reads. It notes whether it got the
// file before the installer had recorded its start (while the file was written or bridged)
// or only after.
class GrabbingReader : public AttackerThread {
public:
    struct Grabs {
        bool early = false;
        bool late = false;
    };

    GrabbingReader(const std::wstring& tmp, const std::wstring& record, Grabs& grabs)
        : tmp_(tmp), record_(record), grabs_(grabs) {
        Start();
    }
    ~GrabbingReader() override {
        Stop();
        for (HANDLE held : held_) CloseHandle(held);
    }

private:
    void Attack() override {
        for (const std::wstring& file : LargePackagesIn(tmp_)) {
            HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
            if (held == INVALID_HANDLE_VALUE) continue;
            held_.push_back(held);
            // Asked after the open: a record not there yet means the open came before the start.
            (FileExists(record_) ? grabs_.late : grabs_.early) = true;
        }
    }

    std::wstring tmp_;
    std::wstring record_;
    Grabs& grabs_;
    std::vector<HANDLE> held_;
};

TEST_F(SecurityRun, AReaderOfThePackageNeitherFailsTheRunNorKeepsThePackageBehind) {
    // Before the file was marked for deletion from its creation, such a reader made the
    // bridge's open fail for the whole retry loop (error 32), and the delete by path failed
    // too: -1, and the whole package stayed. Now nobody can open it while it is written, and
    // a failed run would leave nothing. Between the installer's end and the file's deletion
    // the reader may still take it, and keep it there as long as it holds it open.
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(testing::Message() << "run " << run);
        DeleteFileW(record_.c_str());
        RunResult result;
        GrabbingReader::Grabs grabs;
        {
            GrabbingReader reader(tmp_, record_, grabs);
            result = Run(L"/q", LARGE_SETUP);
        }
        ASSERT_TRUE(result.started);
        EXPECT_EQ(0u, result.exitCode);
        EXPECT_TRUE(Record().ran);
        EXPECT_FALSE(grabs.early) << "the reader opened the package before the installer started";
        if (!grabs.late) EXPECT_EQ(std::vector<std::wstring>{}, LargePackagesIn(tmp_));
        for (const std::wstring& folder : ListFolder(tmp_)) DeleteTree(tmp_ + L"\\" + folder);
    }
}

TEST_F(SecurityRun, ARunEndedWhileItWritesThePackageLeavesNothing) {
    // Ended as soon as its package file has its final size, which it is given, once marked,
    // before its first byte: before the file was marked for deletion, a file of that size
    // with bytes missing stayed. A run ended only after the write (the watch can come late)
    // may leave its whole, checked package: that attempt is let be and another made.
    std::string package = ReadBytes(BinaryFolder() + L"\\fixture_large_installer.exe");
    ASSERT_FALSE(package.empty());
    int landed = 0;
    for (int attempt = 0; attempt < 5 && landed == 0; ++attempt) {
        SCOPED_TRACE(testing::Message() << "attempt " << attempt);
        // Each attempt has a temporary-files folder of its own, so that nothing an earlier
        // one left is taken for its file.
        std::wstring tmp = tmp_ + L"\\attempt-" + std::to_wstring(attempt);
        ASSERT_TRUE(CreateDirectoryW(tmp.c_str(), nullptr));
        ScopedEnvironment tmpVariable(L"TMP", tmp);
        ScopedEnvironment tempVariable(L"TEMP", tmp);
        KernelHandle running = Start(LARGE_SETUP);
        ASSERT_TRUE(running.IsValid());
        auto sized = [&tmp, &package]() {
            for (const std::wstring& file : LargePackagesIn(tmp)) {
                WIN32_FILE_ATTRIBUTE_DATA data;
                if (GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &data) && data.nFileSizeHigh == 0 &&
                    data.nFileSizeLow == package.size()) {
                    return true;
                }
            }
            return false;
        };
        while (!sized() && WaitForSingleObject(running.Get(), 0) == WAIT_TIMEOUT) {
        }
        TerminateProcess(running.Get(), 9);
        WaitForSingleObject(running.Get(), INFINITE);
        std::vector<std::wstring> left = LargePackagesIn(tmp);
        for (const std::wstring& file : left) {
            EXPECT_TRUE(ReadBytes(file) == package) << "a partial package stayed: " << file.c_str();
        }
        if (left.empty()) ++landed;
    }
    if (landed == 0) GTEST_SKIP() << "no attempt ended the run during its write";
}

// ---- The bootstrapper's own file ----

TEST_F(SecurityRun, AnOwnFileThatCannotBeOpenedGivesTheSameInstallerFromTheMappedImage) {
    // Another program holds the bootstrapper's file open for deleting, sharing only reading:
    // the bootstrapper cannot open it as it wants, and takes the package from its image.
    Bootstrapper setup = ReadBootstrapper();
    std::wstring path = Copy(L"bw_spine_held.exe", setup.bytes);
    ASSERT_FALSE(path.empty());
    FileHandle held(CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held.IsValid());
    FileHandle probe(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_FALSE(probe.IsValid()) << "the file could still be opened as the bootstrapper opens it";

    std::wstring copy = scratch_ + L"\\copy.exe";
    ScopedEnvironment copyVariable(L"CARRIER_FIXTURE_COPY", copy);
    RunResult result = RunProgram(path, L"/q");
    ASSERT_TRUE(result.started);
    EXPECT_EQ(0u, result.exitCode);
    std::string package = ReadBytes(BinaryFolder() + L"\\fixture_installer.exe");
    ASSERT_FALSE(package.empty());
    EXPECT_TRUE(ReadBytes(copy) == package);
}

TEST_F(SecurityRun, ABootstrapperRenamedAwayWhileItStartsRunsOnlyItsOwnPackage) {
    // The running bootstrapper's file is renamed away and another put at its path: its own
    // bytes, but the intruder in the package's place, with the same digest. Windows lets a
    // running program's file be renamed; a bootstrapper that read "its own file" by name
    // would then start the intruder, with the rights of an elevated bootstrapper.
    Bootstrapper setup = ReadBootstrapper();
    ASSERT_NE(std::string::npos, setup.packageAt);
    std::string package = setup.bytes.substr(setup.packageAt, setup.packageSize);
    std::string forged = Forged(ReadBytes(BinaryFolder() + L"\\" + INTRUDER), package.size(), DigestOf(package));
    ASSERT_FALSE(forged.empty());
    ASSERT_EQ(DigestOf(package), DigestOf(forged));
    std::string impostor = setup.bytes;
    impostor.replace(setup.packageAt, forged.size(), forged);
    std::wstring path = Copy(L"bw_spine_renamed.exe", setup.bytes);
    ASSERT_FALSE(path.empty());

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    std::wstring line = L"\"" + path + L"\" /q";
    ASSERT_TRUE(CreateProcessW(path.c_str(), &line[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                               &startup, &process));
    KernelHandle thread(process.hThread);
    KernelHandle running(process.hProcess);
    bool swapped = MoveFileExW(path.c_str(), (path + L".away").c_str(), 0) && WriteBytes(path, impostor);
    ResumeThread(thread.Get());
    WaitForSingleObject(running.Get(), INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(running.Get(), &exitCode);
    ASSERT_TRUE(swapped);
    EXPECT_EQ(0u, exitCode);
    EXPECT_TRUE(Record().ran);
    EXPECT_FALSE(IntruderRan());
}

// ---- A damaged package ----

struct DamageCase {
    const char* name;
    double at;  // where in the package the byte is changed, as a share of its size
};

class DamagedPackageTest : public SecurityRun, public testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedPackageTest, EndsWithMinusOneLaunchesNothingAndLeavesNoFile) {
    std::string damaged = DamagedBootstrapper(GetParam().at);
    ASSERT_FALSE(damaged.empty());
    std::wstring path = Copy(L"bw_spine_damaged.exe", damaged);
    ASSERT_FALSE(path.empty());
    RunResult result = RunProgram(path, L"/q");
    ASSERT_TRUE(result.started);
    EXPECT_EQ(0xFFFFFFFFu, result.exitCode);
    EXPECT_FALSE(Record().ran);
    EXPECT_EQ(1u, ExtractionFolders().size());
    EXPECT_TRUE(LeftInExtractionFolders().empty());
}

INSTANTIATE_TEST_SUITE_P(Places, DamagedPackageTest,
                         testing::Values(DamageCase{"FirstByte", 0.0}, DamageCase{"Middle", 0.5},
                                         DamageCase{"LastByte", 1.0}),
                         [](const testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST_F(SecurityRun, AnUndamagedCopyRunsAsTheOriginal) {
    std::wstring path = Copy(L"bw_spine_undamaged.exe", ReadBootstrapper().bytes);
    ASSERT_FALSE(path.empty());
    RunResult result = RunProgram(path, L"/q");
    ASSERT_TRUE(result.started);
    EXPECT_EQ(0u, result.exitCode);
    EXPECT_TRUE(Record().ran);
}

// The digest resource made unusable: its id changed in the resource directory, so that the
// bootstrapper finds none (Wine's UpdateResourceW cannot remove a resource), or rewritten
// with the platform's resource update to a length other than 4. The control writes the same
// 4 bytes back, which must change nothing.
struct DigestCase {
    const char* name;
    int length;  // -1: the resource's id is changed
    bool runs;
};

class DigestResourceTest : public SecurityRun, public testing::WithParamInterface<DigestCase> {};

// Reads the little-endian 32-bit value at at of an image's bytes; 0 beyond them.
DWORD ImageDword(const std::string& image, size_t at) {
    return at + 4 <= image.size() ? *reinterpret_cast<const DWORD*>(&image[at]) : 0;
}

// The file offset of the directory entry of the resource of the package's type numbered id,
// in an image's bytes, and the file offset of the resource section's start; 0 when there is none.
size_t PackageResourceEntry(const std::string& image, DWORD id, size_t& base) {
    auto word = [&image](size_t at) { return at + 2 <= image.size() ? *reinterpret_cast<const WORD*>(&image[at]) : 0; };
    auto dword = [&image](size_t at) { return ImageDword(image, at); };
    size_t headers = dword(0x3C);
    size_t sections = headers + 24 + word(headers + 20);
    DWORD resources = dword(headers + 24 + 96 + 2 * 8);  // the resource entry of a PE32's data directory
    base = 0;
    for (WORD i = 0; i < word(headers + 6); ++i) {
        size_t section = sections + 40 * i;
        DWORD address = dword(section + 12);
        if (resources >= address && resources < address + dword(section + 16))
            base = dword(section + 20) + resources - address;
    }
    if (base == 0) return 0;
    const std::wstring type = L"BWPACKAGE";
    for (WORD i = 0; i < word(base + 12); ++i) {
        size_t entry = base + 16 + 8 * i;
        size_t name = base + (dword(entry) & 0x7FFFFFFF);
        if (word(name) != type.size() ||
            image.compare(name + 2, type.size() * 2, reinterpret_cast<const char*>(type.data()), type.size() * 2) !=
                0) {
            continue;
        }
        size_t ids = base + (dword(entry + 4) & 0x7FFFFFFF);
        for (WORD j = 0; j < word(ids + 14); ++j) {
            size_t at = ids + 16 + 8 * (word(ids + 12) + j);
            if (dword(at) == id) return at;
        }
    }
    return 0;
}

// Changes the id of the resource of the package's type numbered from to to, in an image's
// bytes; false when there is none.
bool RenumberPackageResource(std::string& image, DWORD from, DWORD to) {
    size_t base = 0;
    size_t entry = PackageResourceEntry(image, from, base);
    if (entry == 0) return false;
    *reinterpret_cast<DWORD*>(&image[entry]) = to;
    return true;
}

// The file offset of the data entry (its bytes' address and size) of the first language of
// the resource of the package's type numbered id; 0 when there is none.
size_t PackageDataEntry(const std::string& image, DWORD id) {
    size_t base = 0;
    size_t entry = PackageResourceEntry(image, id, base);
    if (entry == 0) return 0;
    size_t languages = base + (ImageDword(image, entry + 4) & 0x7FFFFFFF);
    return base + ImageDword(image, languages + 16 + 4);
}

BOOL CALLBACK KeepLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR found) {
    *reinterpret_cast<WORD*>(found) = language;
    return FALSE;
}

// The language the digest resource of the bootstrapper at path was stored under.
WORD DigestLanguage(const std::wstring& path) {
    WORD language = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL);
    HMODULE image = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!image) return language;
    EnumResourceLanguagesW(image, L"BWPACKAGE", MAKEINTRESOURCEW(138), KeepLanguage,
                           reinterpret_cast<LONG_PTR>(&language));
    FreeLibrary(image);
    return language;
}

TEST_P(DigestResourceTest, OnlyAFourByteDigestLetsThePackageRun) {
    Bootstrapper setup = ReadBootstrapper();
    ASSERT_NE(std::string::npos, setup.packageAt);
    int length = GetParam().length;
    if (length < 0) ASSERT_TRUE(RenumberPackageResource(setup.bytes, 138, 139));
    std::wstring path = Copy(L"bw_spine_digest.exe", setup.bytes);
    ASSERT_FALSE(path.empty());
    if (length >= 0) {
        DWORD digest = DigestOf(setup.bytes.substr(setup.packageAt, setup.packageSize));
        BYTE bytes[5] = {static_cast<BYTE>(digest), static_cast<BYTE>(digest >> 8), static_cast<BYTE>(digest >> 16),
                         static_cast<BYTE>(digest >> 24), 0};
        WORD language = DigestLanguage(path);
        HANDLE update = BeginUpdateResourceW(path.c_str(), FALSE);
        ASSERT_NE(nullptr, update);
        ASSERT_TRUE(UpdateResourceW(update, L"BWPACKAGE", MAKEINTRESOURCEW(138), language, bytes, length));
        ASSERT_TRUE(EndUpdateResourceW(update, FALSE));
    }

    RunResult result = RunProgram(path, L"/q");
    ASSERT_TRUE(result.started);
    EXPECT_EQ(GetParam().runs ? 0u : 0xFFFFFFFFu, result.exitCode);
    EXPECT_EQ(GetParam().runs, Record().ran);
    EXPECT_TRUE(LeftInExtractionFolders().empty());
}

INSTANTIATE_TEST_SUITE_P(Resources, DigestResourceTest,
                         testing::Values(DigestCase{"SameFourBytes", 4, true}, DigestCase{"Missing", -1, false},
                                         DigestCase{"ThreeBytes", 3, false}, DigestCase{"FiveBytes", 5, false}),
                         [](const testing::TestParamInfo<DigestCase>& info) { return std::string(info.param.name); });

// ---- A patched resource directory ----

// The package's or the digest's data entry patched to place its bytes outside the image, or
// to give them a size that runs past its end: nothing may be read there, nothing written.
struct PatchCase {
    const char* name;
    DWORD id;          // 137 the package, 138 the digest
    bool beyondImage;  // its bytes placed past the image's end
    DWORD size;        // its size; 0: past the image's end by one MiB more than it has
};

class PatchedResourceTest : public SecurityRun, public testing::WithParamInterface<PatchCase> {};

TEST_P(PatchedResourceTest, EndsWithMinusOneWithoutACrashAndLeavesNothing) {
    Bootstrapper setup = ReadBootstrapper();
    size_t entry = PackageDataEntry(setup.bytes, GetParam().id);
    ASSERT_NE(0u, entry);
    size_t headers = ImageDword(setup.bytes, 0x3C);
    DWORD imageSize = ImageDword(setup.bytes, headers + 24 + 56);
    DWORD* address = reinterpret_cast<DWORD*>(&setup.bytes[entry]);
    DWORD* size = reinterpret_cast<DWORD*>(&setup.bytes[entry + 4]);
    if (GetParam().beyondImage) *address = imageSize + 0x10000;
    *size = GetParam().size ? GetParam().size : imageSize - *address + 0x100000;
    std::wstring path = Copy(L"bw_spine_patched.exe", setup.bytes);
    ASSERT_FALSE(path.empty());

    RunResult result = RunProgram(path, L"/q");
    ASSERT_TRUE(result.started);
    EXPECT_EQ(0xFFFFFFFFu, result.exitCode);
    EXPECT_FALSE(Record().ran);
    EXPECT_TRUE(ListFolder(tmp_).empty()) << "something was made in the temporary-files folder";
}

INSTANTIATE_TEST_SUITE_P(Entries, PatchedResourceTest,
                         testing::Values(PatchCase{"PackageBeyondTheImage", 137, true, 869042},
                                         PatchCase{"PackageOfTwoGigabytes", 137, false, 0x7FFFF000},
                                         PatchCase{"PackageReachingPastTheImagesEnd", 137, false, 0},
                                         PatchCase{"DigestBeyondTheImage", 138, true, 4}),
                         [](const testing::TestParamInfo<PatchCase>& info) { return std::string(info.param.name); });

// ---- A real NSIS-made installer ----

TEST_F(SecurityRun, ARealNsisInstallerInstallsThroughTheBootstrapper) {
#ifndef CARRIER_NSIS_SETUP
    GTEST_SKIP() << "makensis was not found when the tests were configured";
#else
    // NSIS installers read their whole file to check it, shared for reading: the held file
    // must let them.
    std::wstring nsisRecord = scratch_ + L"\\nsis-record.txt";
    ScopedEnvironment recordVariable(L"CARRIER_NSIS_RECORD", nsisRecord);
    RunResult result = Run(L"/S", CARRIER_NSIS_SETUP);
    ASSERT_TRUE(result.started);
    EXPECT_EQ(23u, result.exitCode);
    std::string seen = ReadBytes(nsisRecord);
    EXPECT_EQ(0u, seen.find("installed from ")) << seen;
    EXPECT_NE(std::string::npos, seen.find(Narrow(profile::FOLDER_PREFIX))) << seen;
    EXPECT_TRUE(LeftInExtractionFolders().empty());
#endif
}

}  // namespace

// The extraction folder's security descriptor, as the platform builds it from the text the
// bootstrapper gives. Wine keeps no DACL of a file or folder of its own (it maps one onto
// the Unix mode bits and makes one up from them when asked), so what the folder is created
// with is checked here, and what Wine keeps of it by the system tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "3-sessions/ProcessOwner.h"
#include "4-folders/PrivateFolder.h"
#include "SecurityTesting.h"
#include "WineCheck.h"

using namespace testsupport;

namespace {

const ACCESS_MASK READ_AND_EXECUTE = FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
const BYTE INHERITED_BY_ALL = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

void ExpectFolderEntries(PSECURITY_DESCRIPTOR descriptor, const std::wstring& account, ACCESS_MASK accountRights) {
    bool isProtected = false;
    std::vector<AllowedEntry> entries = AllowedEntries(descriptor, isProtected);
    EXPECT_TRUE(isProtected) << "the temporary-files folder's entries would come in";
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ(L"S-1-5-18", entries[0].sid);
    EXPECT_EQ(L"S-1-5-32-544", entries[1].sid);
    EXPECT_EQ(account, entries[2].sid);
    EXPECT_EQ(static_cast<ACCESS_MASK>(FILE_ALL_ACCESS), entries[0].rights);
    EXPECT_EQ(static_cast<ACCESS_MASK>(FILE_ALL_ACCESS), entries[1].rights);
    EXPECT_EQ(accountRights, entries[2].rights);
    for (const AllowedEntry& entry : entries)
        EXPECT_EQ(INHERITED_BY_ALL, entry.flags) << "the package file inherits them";
}

// The descriptor's label as its ACE reads (type, flags, mask and SID): empty when it has none.
// Read from the ACE itself: Wine's conversion back to text leaves labels out.
std::wstring LabelOf(PSECURITY_DESCRIPTOR descriptor) {
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL sacl = nullptr;
    void* ace = nullptr;
    if (!GetSecurityDescriptorSacl(descriptor, &present, &sacl, &defaulted) || !present || !sacl ||
        !GetAce(sacl, 0, &ace)) {
        return L"";
    }
    SYSTEM_MANDATORY_LABEL_ACE* label = static_cast<SYSTEM_MANDATORY_LABEL_ACE*>(ace);
    wchar_t* sid = nullptr;
    if (!ConvertSidToStringSidW(&label->SidStart, &sid)) return L"(unreadable)";
    std::wstring text = L"type " + std::to_wstring(label->Header.AceType) + L" flags " +
                        std::to_wstring(label->Header.AceFlags) + L" mask " + std::to_wstring(label->Mask) + L" " + sid;
    LocalFree(sid);
    return text;
}

// Every level, whatever this process's own: a process that is not elevated, or elevated
// without Administrators, cannot be had under Wine, where every process is an elevated
// administrator. Mandatory integrity control checks the label before the DACL, and a High
// label that denies writing up keeps medium-integrity programs (the account's own programs
// that are not elevated) from writing, adding files, deleting or relabelling, whatever the
// DACL grants them; XP has no labels and refuses a descriptor that holds one.
struct LevelCase {
    const char* name;
    RunLevel level;
    ACCESS_MASK accountRights;
    const wchar_t* label;
};

// S:(ML;OICI;NW;;;HI): a mandatory label, inherited by files and folders, no writing up, High.
const wchar_t* const HIGH_NO_WRITE_UP = L"type 17 flags 3 mask 1 S-1-16-12288";

class FolderSecurityTest : public testing::TestWithParam<LevelCase> {};

TEST_P(FolderSecurityTest, SystemAndAdministratorsHaveFullControlAndTheAccountWhatItsLevelAllows) {
    const std::wstring account = L"S-1-5-21-1010-2020-3030-1001";
    wchar_t text[FOLDER_SECURITY_CAPACITY];
    ASSERT_TRUE(FormatFolderSecurity(account.c_str(), GetParam().level, text));
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(text, SDDL_REVISION_1, &descriptor, nullptr));
    ExpectFolderEntries(descriptor, account, GetParam().accountRights);
    EXPECT_EQ(std::wstring(GetParam().label), LabelOf(descriptor));
    LocalFree(descriptor);
}

const ACCESS_MASK FULL = FILE_ALL_ACCESS;

INSTANTIATE_TEST_SUITE_P(
    Levels, FolderSecurityTest,
    testing::Values(LevelCase{"NotElevated", {false, false, true}, FULL, L""},
                    LevelCase{"ElevatedAdministrator", {true, true, true}, READ_AND_EXECUTE, HIGH_NO_WRITE_UP},
                    // Backup Operators, say: it writes through its own entry, and only the label
                    // keeps its programs that are not elevated out.
                    LevelCase{"ElevatedWithoutAdministrators", {true, false, true}, FULL, HIGH_NO_WRITE_UP},
                    LevelCase{"AdministratorOfXp", {true, true, false}, READ_AND_EXECUTE, L""},
                    LevelCase{"UserOfXp", {false, false, false}, FULL, L""}),
    [](const testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

TEST(PrivateFolderSecurityTest, ThisProcessGetsTheElevatedFormForItsOwnAccount) {
    // Every process under Wine is elevated (TokenElevation) and holds Administrators enabled.
    // On Windows the kit run as administrator is too; one run without gets the other form.
    RunLevel level;
    ASSERT_TRUE(ReadRunLevel(level));
    bool elevated = UnderWine() || TokenIsElevated();
    EXPECT_EQ(elevated, level.elevated);
    EXPECT_EQ(elevated, level.administrators);
    EXPECT_TRUE(level.labels);
    wchar_t account[OWNER_SID_CAPACITY];
    ASSERT_TRUE(GetOwnerSidText(GetCurrentProcess(), account));
    PrivateFolderSecurity security;
    ASSERT_TRUE(security.IsValid());
    ExpectFolderEntries(security.Descriptor(), account, elevated ? READ_AND_EXECUTE : FULL);
    EXPECT_EQ(elevated ? HIGH_NO_WRITE_UP : L"", LabelOf(security.Descriptor()));
}

}  // namespace

// The per-user entry store against the real registry: the generation number, the update of
// one entry, the sweep, and the product's registration.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "1-platform/SystemRoutines.h"
#include "3-sessions/SessionUser.h"
#include "4-tasks/EntrySweep.h"
#include "4-tasks/ProductEntry.h"
#include "4-tasks/UserStore.h"
#include "ProcessTesting.h"
#include "Profile.h"
#include "RegistryValues.h"
#include "SessionUserDouble.h"
#include "TaskTesting.h"
#include "TestSupport.h"
#include "WineCheck.h"

using namespace testsupport;

namespace {

const wchar_t PRODUCT[] = L"Marrowlight Store";
const std::wstring VENDOR_MACHINE = L"SOFTWARE\\Brindlewick";
const std::wstring VENDOR_USER = L"Software\\Brindlewick";
const std::wstring STORE = profile::USER_ENTRIES_PATH;

// ---- The tasks as the tests call them ----

// The registration task; one that did not do its work names its step.
bool Register(const wchar_t* product) {
    StepFailure failure = RegisterProductEntry(TaskFor(product));
    if (failure.Failed()) EXPECT_STREQ(step::ENTRY, failure.step);
    return !failure.Failed();
}

// The sweep, which never fails.
void Sweep() { EXPECT_FALSE(SweepUserEntries(TaskFor(nullptr)).Failed()); }

// The update of one entry as the tasks make it, through the store opened in this process's hive.
bool UpdateEntry(const wchar_t* name, const wchar_t* identity) {
    RegKey store;
    if (OpenInHive(LocateUserHive(), RefString(profile::USER_ENTRIES_PATH), KEY_READ | KEY_WRITE, store) !=
        ERROR_SUCCESS) {
        return false;
    }
    RuntimeGeneration generation;
    return UpdateEntryInStore(store, generation, name, identity);
}

// ---- Registry helpers of the tests ----

void PutText(HKEY root, const std::wstring& path, const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ) {
    ASSERT_TRUE(
        WriteRawValue(root, path, name, type, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))));
}

void PutNumber(HKEY root, const std::wstring& path, const wchar_t* name, DWORD number) {
    ASSERT_TRUE(WriteRawValue(root, path, name, REG_DWORD, &number, sizeof(number)));
}

void MakeKey(HKEY root, const std::wstring& path) {
    HKEY key = nullptr;
    ASSERT_EQ(0, RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr));
    RegCloseKey(key);
}

// Watches the registry keys that the code under test opens: the routine table's RegOpenKeyExW
// is a stand-in that hands each key asked for to the watch, then opens it as the platform does.
class WatchedOpens {
public:
    using Watch = void (*)(HKEY root, const std::wstring& path);
    explicit WatchedOpens(Watch watch) {
        watch_ = watch;
        real_ = sys::RegOpenKeyExW;
        sys::RegOpenKeyExW = Open;
    }
    ~WatchedOpens() { sys::RegOpenKeyExW = real_; }
    WatchedOpens(const WatchedOpens&) = delete;
    WatchedOpens& operator=(const WatchedOpens&) = delete;

private:
    static LONG WINAPI Open(HKEY root, LPCWSTR path, DWORD options, REGSAM access, PHKEY key) {
        watch_(root, path ? path : L"");
        return real_(root, path, options, access, key);
    }

    static inline Watch watch_ = nullptr;
    static inline decltype(&::RegOpenKeyExW) real_ = nullptr;
};

// A value as its type and its text ("" for a missing one, the number in decimal for a DWORD).
struct Value {
    DWORD type = REG_NONE;
    std::wstring text;
    bool present() const { return type != REG_NONE; }
};

Value GetValue(HKEY root, const std::wstring& path, const wchar_t* name) {
    Value value;
    StoredValue stored = ReadStoredValue(root, path, name);
    if (!stored.present) return value;
    value.type = stored.type;
    if (stored.type == REG_DWORD && stored.bytes.size() == sizeof(DWORD)) {
        DWORD number = 0;
        CopyMemory(&number, stored.bytes.data(), sizeof(number));
        value.text = std::to_wstring(number);
    } else {
        value.text = stored.Units();
        if (!value.text.empty() && value.text.back() == L'\0') value.text.pop_back();
    }
    return value;
}

// Every test starts without the vendor's keys and leaves none behind.
class StoreTest : public testing::Test {
protected:
    StoreTest() : machine_(HKEY_LOCAL_MACHINE, VENDOR_MACHINE), user_(HKEY_CURRENT_USER, VENDOR_USER) {}

    static void SetGeneration(const std::wstring& text) {
        PutText(HKEY_LOCAL_MACHINE, VendorKeyPath(profile::GEN_PRIMARY_KEY), profile::GEN_PRIMARY_VALUE, text);
    }
    static std::wstring Entry(const std::wstring& name) { return STORE + L"\\" + name; }

    ScopedRegistryKey machine_;
    ScopedRegistryKey user_;
};

// ---- The generation number ----

struct GenerationCase {
    const char* name;
    bool primaryKey;
    const wchar_t* primary;  // null: no value
    DWORD primaryType;
    const wchar_t* alternate;  // null: no alternate key
    const wchar_t* fallback;   // null: no fallback key
    int expected;
};

class GenerationTest : public StoreTest, public testing::WithParamInterface<GenerationCase> {};

TEST_P(GenerationTest, TheLeadingNumberOfTheTextThatDecides) {
    const GenerationCase& c = GetParam();
    if (c.primaryKey) MakeKey(HKEY_LOCAL_MACHINE, VendorKeyPath(profile::GEN_PRIMARY_KEY));
    if (c.primary && c.primaryType == REG_DWORD) {
        PutNumber(HKEY_LOCAL_MACHINE, VendorKeyPath(profile::GEN_PRIMARY_KEY), profile::GEN_PRIMARY_VALUE,
                  _wtoi(c.primary));
    } else if (c.primary) {
        PutText(HKEY_LOCAL_MACHINE, VendorKeyPath(profile::GEN_PRIMARY_KEY), profile::GEN_PRIMARY_VALUE, c.primary,
                c.primaryType);
    }
    if (c.alternate)
        PutText(HKEY_LOCAL_MACHINE, VendorKeyPath(profile::GEN_ALTERNATE_KEY), profile::GEN_ALTERNATE_VALUE,
                c.alternate);
    if (c.fallback)
        PutText(HKEY_LOCAL_MACHINE, VendorKeyPath(profile::GEN_FALLBACK_KEY), profile::GEN_FALLBACK_VALUE, c.fallback);
    EXPECT_EQ(c.expected, ReadRuntimeGeneration());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GenerationTest,
    testing::Values(GenerationCase{"EightPointSomething", true, L"8.2.1", REG_SZ, nullptr, nullptr, 8},
                    GenerationCase{"Eleven", true, L"11", REG_SZ, nullptr, nullptr, 11},
                    GenerationCase{"BlankSevenLetter", true, L" 7b", REG_SZ, nullptr, nullptr, 7},
                    GenerationCase{"LeadingLetter", true, L"v9", REG_SZ, nullptr, nullptr, 0},
                    GenerationCase{"ExpandableText", true, L"10", REG_EXPAND_SZ, nullptr, nullptr, 10},
                    GenerationCase{"BeyondTheRange", true, L"99999999999", REG_SZ, nullptr, nullptr, 2147483647},
                    GenerationCase{"Negative", true, L"-3", REG_SZ, nullptr, nullptr, -3},
                    GenerationCase{"MissingValueAndNoAlternate", true, nullptr, REG_SZ, nullptr, L"5", 0},
                    GenerationCase{"MissingValueTheAlternateDecides", true, nullptr, REG_SZ, L"9", L"5", 9},
                    GenerationCase{"NumberValueTheAlternateDecides", true, L"8", REG_DWORD, L"10", L"5", 10},
                    GenerationCase{"NoPrimaryKeyTheFallbackDecides", false, nullptr, REG_SZ, L"9", L"6", 6},
                    GenerationCase{"NothingAtAll", false, nullptr, REG_SZ, nullptr, nullptr, 0}),
    [](const testing::TestParamInfo<GenerationCase>& info) { return std::string(info.param.name); });

// ---- One entry's update ----

// The known location texts, and the two that a rewrite writes.
const std::wstring KNOWN_TEXTS[] = {
    LocationOf(profile::KNOWN_LOCATION_HOSTS[0]), LocationOf(profile::KNOWN_LOCATION_HOSTS[1]),
    LocationOf(profile::KNOWN_LOCATION_HOSTS[2]), LocationOf(profile::KNOWN_LOCATION_HOSTS[3]),
    LocationOf(profile::KNOWN_LOCATION_HOSTS[4]),
};
static_assert(std::size(KNOWN_TEXTS) == profile::KNOWN_LOCATION_COUNT, "one text a known location");
const wchar_t* const KNOWN[] = {KNOWN_TEXTS[0].c_str(), KNOWN_TEXTS[1].c_str(), KNOWN_TEXTS[2].c_str(),
                                KNOWN_TEXTS[3].c_str(), KNOWN_TEXTS[4].c_str()};
const std::wstring NEW_TEXT = LocationOf(profile::NEW_LOCATION_HOST);
const std::wstring ALTERNATE_TEXT = LocationOf(profile::ALTERNATE_LOCATION_HOST);
const wchar_t ENTRY_NAME[] = L"{0E5A}";

// An entry of the identity's own, with a value that only others write.
void PutEntry(const std::wstring& entry, const wchar_t* identity, const wchar_t* location, const wchar_t* code) {
    PutText(HKEY_CURRENT_USER, entry, profile::ENTRY_IDENTITY_VALUE, identity);
    PutText(HKEY_CURRENT_USER, entry, profile::ENTRY_LOCATION_VALUE, location);
    PutText(HKEY_CURRENT_USER, entry, L"WrittenByOthers", L"keep me");
    if (code) PutNumber(HKEY_CURRENT_USER, entry, profile::ENTRY_CODE_VALUE, _wtoi(code));
}

// The location rewrite, in a generation that leaves the early-generation setting alone.
struct LocationCase {
    const char* name;
    const wchar_t* identity = L"Marrowlight";
    const wchar_t* location = nullptr;
    const wchar_t* code = nullptr;  // the stored code number, null for none
    bool result = true;
    const wchar_t* locationAfter = nullptr;
    bool rewritten = false;  // code, reset text and reset flag written
};

class LocationRewriteTest : public StoreTest, public testing::WithParamInterface<LocationCase> {};

TEST_P(LocationRewriteTest, RewritesKnownLocationsOfTheIdentitysEntries) {
    const LocationCase& c = GetParam();
    const std::wstring entry = Entry(ENTRY_NAME);
    PutEntry(entry, c.identity, c.location, c.code);
    SetGeneration(L"9");

    EXPECT_EQ(c.result, UpdateEntry(ENTRY_NAME, L"Marrowlight"));

    EXPECT_EQ(c.locationAfter, GetValue(HKEY_CURRENT_USER, entry, profile::ENTRY_LOCATION_VALUE).text);
    Value code = GetValue(HKEY_CURRENT_USER, entry, profile::ENTRY_CODE_VALUE);
    Value resetText = GetValue(HKEY_CURRENT_USER, entry, profile::ENTRY_RESET_TEXT_VALUE);
    Value resetFlag = GetValue(HKEY_CURRENT_USER, entry, profile::ENTRY_RESET_FLAG_VALUE);
    if (c.rewritten) {
        EXPECT_EQ(static_cast<DWORD>(REG_DWORD), code.type);
        EXPECT_EQ(L"617", code.text);
        EXPECT_EQ(static_cast<DWORD>(REG_SZ), resetText.type);
        EXPECT_EQ(profile::ENTRY_RESET_TEXT, resetText.text);
        EXPECT_EQ(L"1", resetFlag.text);
    } else {
        EXPECT_EQ(c.code ? std::wstring(c.code) : std::wstring(), code.text);
        EXPECT_FALSE(resetText.present());
        EXPECT_FALSE(resetFlag.present());
    }
    EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, entry, profile::EARLY_GEN_VALUE).present());
    EXPECT_EQ(L"keep me", GetValue(HKEY_CURRENT_USER, entry, L"WrittenByOthers").text);
}

const wchar_t* const NEW = NEW_TEXT.c_str();

INSTANTIATE_TEST_SUITE_P(
    Cases, LocationRewriteTest,
    testing::Values(
        LocationCase{.name = "Known0", .location = KNOWN[0], .locationAfter = NEW, .rewritten = true},
        LocationCase{.name = "Known1", .location = KNOWN[1], .code = L"617", .locationAfter = NEW, .rewritten = true},
        LocationCase{.name = "Known2TakesTheAlternate",
                     .location = KNOWN[2],
                     .locationAfter = ALTERNATE_TEXT.c_str(),
                     .rewritten = true},
        LocationCase{.name = "Known3WithTheCodeStays", .location = KNOWN[3], .code = L"617", .locationAfter = KNOWN[3]},
        LocationCase{.name = "Known3WithoutACode", .location = KNOWN[3], .locationAfter = NEW, .rewritten = true},
        LocationCase{.name = "Known4WithAnotherCode",
                     .location = KNOWN[4],
                     .code = L"7",
                     .locationAfter = NEW,
                     .rewritten = true},
        LocationCase{.name = "LocationInCapitalsIsNotKnown",
                     .location = L"RELAY1.BRINDLEWICK.EXAMPLE",
                     .locationAfter = L"RELAY1.BRINDLEWICK.EXAMPLE"},
        LocationCase{.name = "IdentityInCapitalsIsTheSame",
                     .identity = L"MARROWLIGHT",
                     .location = KNOWN[0],
                     .locationAfter = NEW,
                     .rewritten = true},
        LocationCase{.name = "AnotherIdentityIsLeftAlone",
                     .identity = L"Marrowlight Beta",
                     .location = KNOWN[0],
                     .result = false,
                     .locationAfter = KNOWN[0]}),
    [](const testing::TestParamInfo<LocationCase>& info) { return std::string(info.param.name); });

// The early-generation setting, on an entry whose location stays as it is (a known location
// that already carries the code), so that only this step writes.
struct EarlyCase {
    const char* name;
    const wchar_t* identity = L"Marrowlight";
    const wchar_t* generation = nullptr;  // the primary generation text, null for none
    const wchar_t* stored = nullptr;      // the stored early-generation text, null for none
    bool result = true;
    const wchar_t* after = nullptr;  // expected afterwards, null for none
};

class EarlyGenerationTest : public StoreTest, public testing::WithParamInterface<EarlyCase> {};

TEST_P(EarlyGenerationTest, ForcesTheSettingWhileTheGenerationIsEarly) {
    const EarlyCase& c = GetParam();
    const std::wstring entry = Entry(ENTRY_NAME);
    PutEntry(entry, c.identity, KNOWN[3], L"617");
    if (c.stored) PutText(HKEY_CURRENT_USER, entry, profile::EARLY_GEN_VALUE, c.stored);
    if (c.generation) SetGeneration(c.generation);

    EXPECT_EQ(c.result, UpdateEntry(ENTRY_NAME, L"Marrowlight"));

    Value early = GetValue(HKEY_CURRENT_USER, entry, profile::EARLY_GEN_VALUE);
    EXPECT_EQ(c.after != nullptr, early.present());
    if (c.after) EXPECT_EQ(c.after, early.text);
    EXPECT_EQ(KNOWN[3], GetValue(HKEY_CURRENT_USER, entry, profile::ENTRY_LOCATION_VALUE).text);
    EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, entry, profile::ENTRY_RESET_FLAG_VALUE).present());
}

const wchar_t* const EARLY = profile::EARLY_GEN_TEXT;

INSTANTIATE_TEST_SUITE_P(
    Cases, EarlyGenerationTest,
    testing::Values(
        EarlyCase{.name = "NoGenerationCountsAsEarly", .after = EARLY},
        EarlyCase{.name = "EightWritesTheSetting", .generation = L"8", .after = EARLY},
        EarlyCase{.name = "EarlyGenerationReplacesOtherTexts", .generation = L"8", .stored = L"direct", .after = EARLY},
        EarlyCase{.name = "EarlyGenerationKeepsTheKeepText",
                  .generation = L"7",
                  .stored = profile::EARLY_GEN_KEEP_TEXT,
                  .after = profile::EARLY_GEN_KEEP_TEXT},
        EarlyCase{.name = "LaterGenerationLeavesTheSettingAlone",
                  .generation = L"9",
                  .stored = L"direct",
                  .after = L"direct"},
        EarlyCase{.name = "LaterGenerationWritesNone", .generation = L"9"},
        EarlyCase{
            .name = "AnotherIdentityGetsNone", .identity = L"Marrowlight Beta", .generation = L"8", .result = false}),
    [](const testing::TestParamInfo<EarlyCase>& info) { return std::string(info.param.name); });

TEST_F(StoreTest, UpdateOfANullNameOrAMissingEntryChangesNothing) {
    MakeKey(HKEY_CURRENT_USER, STORE);
    EXPECT_FALSE(UpdateEntry(nullptr, L"Marrowlight"));
    EXPECT_FALSE(UpdateEntry(L"{missing}", L"Marrowlight"));
    EXPECT_TRUE(Subkeys(HKEY_CURRENT_USER, STORE).empty());
}

TEST_F(StoreTest, AnEntryWithoutAnIdentityIsNotProcessed) {
    PutText(HKEY_CURRENT_USER, Entry(L"{1}"), profile::ENTRY_LOCATION_VALUE, KNOWN[0]);
    EXPECT_FALSE(UpdateEntry(L"{1}", L""));
    EXPECT_EQ(KNOWN[0], GetValue(HKEY_CURRENT_USER, Entry(L"{1}"), profile::ENTRY_LOCATION_VALUE).text);
}

// ---- The sweep ----

TEST_F(StoreTest, TheSweepUpdatesTheEntriesOfTheProductsIdentityOnly) {
    SetGeneration(L"9");
    PutText(HKEY_CURRENT_USER, Entry(L"{A}"), profile::ENTRY_IDENTITY_VALUE, profile::SWEEP_IDENTITY_TEXT);
    PutText(HKEY_CURRENT_USER, Entry(L"{A}"), profile::ENTRY_LOCATION_VALUE, KNOWN[0]);
    PutText(HKEY_CURRENT_USER, Entry(L"{B}"), profile::ENTRY_IDENTITY_VALUE, L"Another Product");
    PutText(HKEY_CURRENT_USER, Entry(L"{B}"), profile::ENTRY_LOCATION_VALUE, KNOWN[0]);
    PutText(HKEY_CURRENT_USER, Entry(L"{C}"), profile::ENTRY_IDENTITY_VALUE, L"marrowlight");
    PutText(HKEY_CURRENT_USER, Entry(L"{C}"), profile::ENTRY_LOCATION_VALUE, KNOWN[2]);
    MakeKey(HKEY_CURRENT_USER, Entry(L"{D}"));

    Sweep();

    EXPECT_EQ(NEW_TEXT, GetValue(HKEY_CURRENT_USER, Entry(L"{A}"), profile::ENTRY_LOCATION_VALUE).text);
    EXPECT_EQ(KNOWN[0], GetValue(HKEY_CURRENT_USER, Entry(L"{B}"), profile::ENTRY_LOCATION_VALUE).text);
    EXPECT_EQ(ALTERNATE_TEXT, GetValue(HKEY_CURRENT_USER, Entry(L"{C}"), profile::ENTRY_LOCATION_VALUE).text);
    EXPECT_EQ(4u, Subkeys(HKEY_CURRENT_USER, STORE).size());
}

TEST_F(StoreTest, TheSweepOfAnEmptyStoreChangesNothing) {
    MakeKey(HKEY_CURRENT_USER, STORE);
    Sweep();
    EXPECT_TRUE(Subkeys(HKEY_CURRENT_USER, STORE).empty());
    EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, STORE, profile::SELECTED_ENTRY_VALUE).present());
}

TEST_F(StoreTest, TheSweepNeverCreatesAMissingStore) {
    Sweep();
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, STORE));
}

// ---- The product's registration ----

class RegistrationTest : public StoreTest {
protected:
    void SetUp() override {
        MakeKey(HKEY_CURRENT_USER, STORE);
        SetProduct(L"Marrowlight", L"relay.brindlewick.example");
    }

    static std::wstring ProductKey() { return VENDOR_MACHINE + L"\\" + PRODUCT + L"\\Workspace"; }
    static std::wstring SettingsKey() { return VENDOR_MACHINE + L"\\" + PRODUCT + L"\\Defaults"; }

    static void SetProduct(const wchar_t* identity, const wchar_t* location) {
        PutText(HKEY_LOCAL_MACHINE, ProductKey(), profile::PRODUCT_ENTRY_TASK.identityValue, identity);
        PutText(HKEY_LOCAL_MACHINE, ProductKey(), profile::PRODUCT_ENTRY_TASK.locationValue, location);
    }

    static void SetSettings() {
        PutText(HKEY_LOCAL_MACHINE, SettingsKey(), profile::COPIED_TEXT_VALUE_1, L"%THEME%dark", REG_EXPAND_SZ);
        PutText(HKEY_LOCAL_MACHINE, SettingsKey(), profile::COPIED_TEXT_VALUE_2, L"slate-4");
        PutNumber(HKEY_LOCAL_MACHINE, SettingsKey(), profile::COPIED_NUMBER_VALUE_1, 3);
        PutNumber(HKEY_LOCAL_MACHINE, SettingsKey(), profile::COPIED_NUMBER_VALUE_2, 45);
    }

    static std::wstring Created() { return GetValue(HKEY_CURRENT_USER, STORE, profile::CREATED_ENTRY_VALUE).text; }
    // A GUID's registry form: braces, and the hexadecimal digits in upper case.
    static bool IsGuidText(const std::wstring& name) {
        if (name.size() != 38 || name[0] != L'{' || name[37] != L'}') return false;
        for (size_t i = 1; i < 37; ++i) {
            bool dash = i == 9 || i == 14 || i == 19 || i == 24;
            bool digit = iswdigit(name[i]) || (name[i] >= L'A' && name[i] <= L'F');
            if (dash ? name[i] != L'-' : !digit) return false;
        }
        return true;
    }
};

TEST_F(RegistrationTest, TheFirstRunCreatesAGuidNamedEntryAndRecordsIt) {
    EXPECT_TRUE(Register(PRODUCT));
    std::vector<std::wstring> entries = Subkeys(HKEY_CURRENT_USER, STORE);
    ASSERT_EQ(1u, entries.size());
    EXPECT_TRUE(IsGuidText(entries[0])) << entries[0].c_str();
    EXPECT_EQ(entries[0], Created());
    EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, STORE, profile::SELECTED_ENTRY_VALUE).present());
    EXPECT_EQ(L"Marrowlight", GetValue(HKEY_CURRENT_USER, Entry(entries[0]), profile::ENTRY_IDENTITY_VALUE).text);
    EXPECT_EQ(L"relay.brindlewick.example",
              GetValue(HKEY_CURRENT_USER, Entry(entries[0]), profile::ENTRY_LOCATION_VALUE).text);
}

TEST_F(RegistrationTest, TheSecondRunSelectsTheEntryByItsIdentityAndCreatesNothing) {
    SetGeneration(L"9");
    ASSERT_TRUE(Register(PRODUCT));
    std::wstring created = Created();
    PutText(HKEY_CURRENT_USER, Entry(created), profile::ENTRY_LOCATION_VALUE, KNOWN[1]);
    SetProduct(L"MARROWLIGHT", L"relay.brindlewick.example");

    EXPECT_TRUE(Register(PRODUCT));
    EXPECT_EQ(1u, Subkeys(HKEY_CURRENT_USER, STORE).size());
    EXPECT_EQ(created, GetValue(HKEY_CURRENT_USER, STORE, profile::SELECTED_ENTRY_VALUE).text);
    EXPECT_EQ(created, Created());
    // Selected entries are brought up to date.
    EXPECT_EQ(NEW_TEXT, GetValue(HKEY_CURRENT_USER, Entry(created), profile::ENTRY_LOCATION_VALUE).text);
}

TEST_F(RegistrationTest, OfTwoEntriesWithTheIdentityOnlyTheFirstIsSelected) {
    SetGeneration(L"9");
    for (const wchar_t* name : {L"{A2}", L"{A1}"}) {
        PutText(HKEY_CURRENT_USER, Entry(name), profile::ENTRY_IDENTITY_VALUE, L"Marrowlight");
        PutText(HKEY_CURRENT_USER, Entry(name), profile::ENTRY_LOCATION_VALUE, KNOWN[0]);
    }
    std::vector<std::wstring> order = Subkeys(HKEY_CURRENT_USER, STORE);
    ASSERT_EQ(2u, order.size());

    EXPECT_TRUE(Register(PRODUCT));
    EXPECT_EQ(order[0], GetValue(HKEY_CURRENT_USER, STORE, profile::SELECTED_ENTRY_VALUE).text);
    EXPECT_EQ(NEW_TEXT, GetValue(HKEY_CURRENT_USER, Entry(order[0]), profile::ENTRY_LOCATION_VALUE).text);
    EXPECT_EQ(KNOWN[0], GetValue(HKEY_CURRENT_USER, Entry(order[1]), profile::ENTRY_LOCATION_VALUE).text);
    EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, STORE, profile::CREATED_ENTRY_VALUE).present());
}

struct CopyCase {
    const char* name;
    const wchar_t* generation;  // null: none
    bool text1;
    bool text2AndNumbers;
};

class CopiedSettingsTest : public RegistrationTest, public testing::WithParamInterface<CopyCase> {};

TEST_P(CopiedSettingsTest, ANewEntryTakesTheSettingsOfItsGeneration) {
    SetSettings();
    if (GetParam().generation) SetGeneration(GetParam().generation);
    ASSERT_TRUE(Register(PRODUCT));
    std::wstring entry = Entry(Created());
    Value text1 = GetValue(HKEY_CURRENT_USER, entry, profile::COPIED_TEXT_VALUE_1);
    EXPECT_EQ(GetParam().text1, text1.present());
    if (text1.present()) {
        // Written back as plain text, unexpanded.
        EXPECT_EQ(static_cast<DWORD>(REG_SZ), text1.type);
        EXPECT_EQ(L"%THEME%dark", text1.text);
    }
    EXPECT_EQ(GetParam().text2AndNumbers ? L"slate-4" : L"",
              GetValue(HKEY_CURRENT_USER, entry, profile::COPIED_TEXT_VALUE_2).text);
    EXPECT_EQ(GetParam().text2AndNumbers ? L"3" : L"",
              GetValue(HKEY_CURRENT_USER, entry, profile::COPIED_NUMBER_VALUE_1).text);
    EXPECT_EQ(GetParam().text2AndNumbers ? L"45" : L"",
              GetValue(HKEY_CURRENT_USER, entry, profile::COPIED_NUMBER_VALUE_2).text);
}

INSTANTIATE_TEST_SUITE_P(Generations, CopiedSettingsTest,
                         testing::Values(CopyCase{"None", nullptr, false, false}, CopyCase{"Six", L"6", false, false},
                                         CopyCase{"Seven", L"7", false, true}, CopyCase{"Eight", L"8", true, true},
                                         CopyCase{"Twelve", L"12", true, true}),
                         [](const testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

TEST_F(RegistrationTest, WithoutASettingsKeyNothingIsCopiedAndTheEntryIsStillRecorded) {
    SetGeneration(L"8");
    EXPECT_TRUE(Register(PRODUCT));
    std::wstring entry = Entry(Created());
    EXPECT_TRUE(GetValue(HKEY_CURRENT_USER, entry, profile::ENTRY_IDENTITY_VALUE).present());
    EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, entry, profile::COPIED_TEXT_VALUE_2).present());
    EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, entry, profile::COPIED_NUMBER_VALUE_1).present());
}

TEST_F(RegistrationTest, AnEmptyLocationEndsTheTaskBeforeTheStore) {
    SetProduct(L"Marrowlight", L"");
    EXPECT_FALSE(Register(PRODUCT));
    EXPECT_TRUE(Subkeys(HKEY_CURRENT_USER, STORE).empty());
    EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, STORE, profile::CREATED_ENTRY_VALUE).present());
}

TEST_F(RegistrationTest, AMissingProductKeyOrValueEndsTheTask) {
    EXPECT_FALSE(Register(L"Marrowlight Unknown"));
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, ProductKey().c_str(), profile::PRODUCT_ENTRY_TASK.identityValue);
    EXPECT_FALSE(Register(PRODUCT));
    EXPECT_TRUE(Subkeys(HKEY_CURRENT_USER, STORE).empty());
}

TEST_F(RegistrationTest, AMissingStoreIsNeverCreated) {
    RegDeleteKeyW(HKEY_CURRENT_USER, STORE.c_str());
    EXPECT_FALSE(Register(PRODUCT));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, STORE));
}

// The routine table is the seam here: a GUID that cannot be made cannot be produced for
// real, so the test puts a failing stand-in for CoCreateGuid in its place.
HRESULT WINAPI NoGuid(GUID*) { return E_FAIL; }

TEST_F(RegistrationTest, WithoutAGuidNothingIsCreatedOrWritten) {
    decltype(&::CoCreateGuid) real = sys::CoCreateGuid;
    sys::CoCreateGuid = NoGuid;
    bool registered = Register(PRODUCT);
    sys::CoCreateGuid = real;
    EXPECT_FALSE(registered);
    EXPECT_TRUE(Subkeys(HKEY_CURRENT_USER, STORE).empty());
    EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, STORE, profile::CREATED_ENTRY_VALUE).present());
    EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, STORE, profile::ENTRY_IDENTITY_VALUE).present());
    EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, STORE, profile::ENTRY_LOCATION_VALUE).present());
}

// ---- Walks over a store that changes, or holds a name that is no entry's ----

// Wine accepts a subkey name of 256 characters, one more than the registry allows: the walks'
// 256-character buffer cannot take it, and the enumeration answers ERROR_MORE_DATA for it.
// Windows refuses to make such a key (a key name holds at most 255 characters), so no store
// there can hold one: there the refusal is what is checked.
const std::wstring OVERLONG = L"{" + std::wstring(254, L'L') + L"}";

// True where an entry of the overlong name can be made (Wine); elsewhere checks that the
// registry refuses it.
bool OverlongEntryCanExist(const std::wstring& path) {
    if (UnderWine()) return true;
    HKEY key = nullptr;
    LONG status = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) RegCloseKey(key);
    EXPECT_NE(ERROR_SUCCESS, status) << "the registry took a key name of 256 characters";
    return false;
}

TEST_F(StoreTest, AnEntryNameThatDoesNotFitIsNoName) {
    if (!OverlongEntryCanExist(Entry(OVERLONG))) GTEST_SKIP() << "this registry refuses key names over 255 characters";
    MakeKey(HKEY_CURRENT_USER, Entry(OVERLONG));
    MakeKey(HKEY_CURRENT_USER, Entry(L"{B}"));
    RegKey store;
    ASSERT_EQ(0, store.Open(HKEY_CURRENT_USER, STORE.c_str(), KEY_READ));
    std::vector<std::wstring> order = Subkeys(HKEY_CURRENT_USER, STORE);
    ASSERT_EQ(2u, order.size());
    DWORD overlong = order[0] == OVERLONG ? 0 : 1;
    // The enumeration writes nothing into the buffer: what it held before must not pass as
    // the entry's name.
    wchar_t name[ENTRY_NAME_CAPACITY] = L"{B}";
    EXPECT_NE(ERROR_SUCCESS, EntryNameAt(store, overlong, name));
    wchar_t other[ENTRY_NAME_CAPACITY] = L"";
    EXPECT_EQ(ERROR_SUCCESS, EntryNameAt(store, 1 - overlong, other));
    EXPECT_STREQ(L"{B}", other);
}

TEST_F(RegistrationTest, BothWalksPassOverANameThatDoesNotFitAndGoOn) {
    if (!OverlongEntryCanExist(Entry(OVERLONG))) GTEST_SKIP() << "this registry refuses key names over 255 characters";
    SetGeneration(L"9");
    for (const wchar_t* name : {L"{A}", L"{M}", L"{Z}"}) {
        PutText(HKEY_CURRENT_USER, Entry(name), profile::ENTRY_IDENTITY_VALUE, profile::SWEEP_IDENTITY_TEXT);
        PutText(HKEY_CURRENT_USER, Entry(name), profile::ENTRY_LOCATION_VALUE, KNOWN[0]);
    }
    PutText(HKEY_CURRENT_USER, Entry(OVERLONG), profile::ENTRY_IDENTITY_VALUE, profile::SWEEP_IDENTITY_TEXT);
    PutText(HKEY_CURRENT_USER, Entry(OVERLONG), profile::ENTRY_LOCATION_VALUE, KNOWN[0]);

    Sweep();
    for (const wchar_t* name : {L"{A}", L"{M}", L"{Z}"}) {
        EXPECT_EQ(NEW_TEXT, GetValue(HKEY_CURRENT_USER, Entry(name), profile::ENTRY_LOCATION_VALUE).text) << name;
    }
    EXPECT_EQ(KNOWN[0], GetValue(HKEY_CURRENT_USER, Entry(OVERLONG), profile::ENTRY_LOCATION_VALUE).text);

    // The registration looks past it too, and finds the product's entry behind it.
    PutText(HKEY_CURRENT_USER, Entry(L"{A}"), profile::ENTRY_IDENTITY_VALUE, L"Another Product");
    PutText(HKEY_CURRENT_USER, Entry(L"{M}"), profile::ENTRY_IDENTITY_VALUE, L"Another Product");
    PutText(HKEY_CURRENT_USER, Entry(L"{Z}"), profile::ENTRY_IDENTITY_VALUE, L"Marrowlight");
    EXPECT_TRUE(Register(PRODUCT));
    EXPECT_EQ(L"{Z}", GetValue(HKEY_CURRENT_USER, STORE, profile::SELECTED_ENTRY_VALUE).text);
    EXPECT_EQ(4u, Subkeys(HKEY_CURRENT_USER, STORE).size());
}

// Another program that removes an entry while a walk is on it cannot be timed for real: the
// watch removes the first entry, for real, just before the walk opens it.
bool g_removed = false;
std::wstring g_removedEntry;

// Entries are opened by their full path or by their name below the open store: either way
// the path asked for ends with the entry's name.
void RemoveWhenOpened(HKEY, const std::wstring& path) {
    std::wstring name = g_removedEntry.substr(g_removedEntry.rfind(L'\\') + 1);
    bool named = path == name || (path.size() > name.size() &&
                                  path.compare(path.size() - name.size() - 1, name.size() + 1, L"\\" + name) == 0);
    if (g_removed || !named) return;
    g_removed = RegDeleteKeyW(HKEY_CURRENT_USER, g_removedEntry.c_str()) == ERROR_SUCCESS;
}

class EntryRemovedDuringTheWalk {
public:
    explicit EntryRemovedDuringTheWalk(const std::wstring& entry) : opens_(RemoveWhenOpened) {
        g_removedEntry = entry;
        g_removed = false;
    }
    static bool Removed() { return g_removed; }

private:
    WatchedOpens opens_;
};

TEST_F(StoreTest, AnEntryRemovedDuringTheSweepHidesNoOther) {
    SetGeneration(L"9");
    for (const wchar_t* name : {L"{A}", L"{B}", L"{C}"}) {
        PutText(HKEY_CURRENT_USER, Entry(name), profile::ENTRY_IDENTITY_VALUE, profile::SWEEP_IDENTITY_TEXT);
        PutText(HKEY_CURRENT_USER, Entry(name), profile::ENTRY_LOCATION_VALUE, KNOWN[0]);
    }
    {
        EntryRemovedDuringTheWalk removal(Entry(L"{A}"));
        Sweep();
        EXPECT_TRUE(EntryRemovedDuringTheWalk::Removed());
    }
    EXPECT_EQ(NEW_TEXT, GetValue(HKEY_CURRENT_USER, Entry(L"{B}"), profile::ENTRY_LOCATION_VALUE).text);
    EXPECT_EQ(NEW_TEXT, GetValue(HKEY_CURRENT_USER, Entry(L"{C}"), profile::ENTRY_LOCATION_VALUE).text);
}

TEST_F(RegistrationTest, AnEntryRemovedDuringTheSearchHidesNotTheProductsOwn) {
    SetGeneration(L"9");
    PutText(HKEY_CURRENT_USER, Entry(L"{A}"), profile::ENTRY_IDENTITY_VALUE, L"Another Product");
    PutText(HKEY_CURRENT_USER, Entry(L"{B}"), profile::ENTRY_IDENTITY_VALUE, L"Marrowlight");
    PutText(HKEY_CURRENT_USER, Entry(L"{C}"), profile::ENTRY_IDENTITY_VALUE, L"Another Product");
    {
        EntryRemovedDuringTheWalk removal(Entry(L"{A}"));
        EXPECT_TRUE(Register(PRODUCT));
        EXPECT_TRUE(EntryRemovedDuringTheWalk::Removed());
    }
    // Found and selected: no second entry of the product is made.
    EXPECT_EQ(L"{B}", GetValue(HKEY_CURRENT_USER, STORE, profile::SELECTED_ENTRY_VALUE).text);
    EXPECT_FALSE(GetValue(HKEY_CURRENT_USER, STORE, profile::CREATED_ENTRY_VALUE).present());
    EXPECT_EQ(2u, Subkeys(HKEY_CURRENT_USER, STORE).size());
}

}  // namespace

// ---- The session's user is not the account the bootstrapper runs as ----

// Wine runs every program as its one user, so another account cannot be produced for real.
// Two test doubles stand in for it: that account's own hive is a scratch key put in place of
// HKEY_CURRENT_USER (RegOverridePredefKey), and its name is what a stand-in GetUserNameW in
// the routine table answers. The session's user, its processes and its hive are real.
BOOL WINAPI OtherAccountName(LPWSTR name, LPDWORD size) {
    lstrcpynW(name, L"installer-admin", *size);
    *size = 16;
    return TRUE;
}

class OtherAccountTest : public RegistrationTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(FindSessionUserSid(sid_));
        sessionHive_ = std::wstring(sid_.Text()) + L"\\";
        otherHivePath_ = sessionHive_ + L"Software\\BrindlewickOtherAccount";
        ASSERT_EQ(0, RegCreateKeyExW(HKEY_USERS, otherHivePath_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                     &otherHive_, nullptr));
        PutText(HKEY_USERS, sessionHive_ + STORE + L"\\{S1}", profile::ENTRY_IDENTITY_VALUE,
                profile::SWEEP_IDENTITY_TEXT);
        PutText(HKEY_USERS, sessionHive_ + STORE + L"\\{S1}", profile::ENTRY_LOCATION_VALUE, KNOWN[0]);
        PutText(HKEY_USERS, otherHivePath_ + L"\\" + STORE + L"\\{O1}", profile::ENTRY_IDENTITY_VALUE,
                profile::SWEEP_IDENTITY_TEXT);
        PutText(HKEY_USERS, otherHivePath_ + L"\\" + STORE + L"\\{O1}", profile::ENTRY_LOCATION_VALUE, KNOWN[0]);
        SetProduct(L"Marrowlight", L"relay.brindlewick.example");
        SetGeneration(L"9");

        ASSERT_EQ(0, RegOverridePredefKey(HKEY_CURRENT_USER, otherHive_));
        realUserName_ = sys::GetUserNameW;
        sys::GetUserNameW = OtherAccountName;
    }

    void TearDown() override {
        sys::GetUserNameW = realUserName_;
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        RegCloseKey(otherHive_);
        RegDeleteTreeW(HKEY_USERS, otherHivePath_.c_str());
        RegDeleteKeyW(HKEY_USERS, otherHivePath_.c_str());
    }

    std::wstring SessionStore() const { return sessionHive_ + STORE; }
    std::wstring OtherStore() const { return otherHivePath_ + L"\\" + STORE; }

    RefString sid_;
    std::wstring sessionHive_;
    std::wstring otherHivePath_;
    HKEY otherHive_ = nullptr;
    decltype(&::GetUserNameW) realUserName_ = nullptr;
};

TEST_F(OtherAccountTest, TheStoreIsTheSessionUsersBelowHkeyUsers) {
    UserKeyLocation location = LocateInHive(LocateUserHive(), RefString(profile::USER_ENTRIES_PATH));
    EXPECT_EQ(HKEY_USERS, location.root);
    EXPECT_EQ(SessionStore(), std::wstring(location.path.Text()));
}

TEST_F(OtherAccountTest, TheTasksWriteIntoTheSessionUsersHiveNotTheAccountsOwn) {
    Sweep();
    EXPECT_TRUE(Register(PRODUCT));

    EXPECT_EQ(NEW_TEXT, GetValue(HKEY_USERS, SessionStore() + L"\\{S1}", profile::ENTRY_LOCATION_VALUE).text);
    // The registration found the swept entry by its identity and selected it.
    EXPECT_EQ(L"{S1}", GetValue(HKEY_USERS, SessionStore(), profile::SELECTED_ENTRY_VALUE).text);
    // The account's own hive is left as it was.
    EXPECT_EQ(KNOWN[0], GetValue(HKEY_USERS, OtherStore() + L"\\{O1}", profile::ENTRY_LOCATION_VALUE).text);
    EXPECT_FALSE(GetValue(HKEY_USERS, OtherStore(), profile::SELECTED_ENTRY_VALUE).present());
    EXPECT_FALSE(GetValue(HKEY_USERS, OtherStore(), profile::CREATED_ENTRY_VALUE).present());
    EXPECT_EQ(1u, Subkeys(HKEY_USERS, OtherStore()).size());
}

TEST_F(OtherAccountTest, WhenTheSessionCannotBeAskedTheStoreIsTheCurrentUsers) {
    ScopedSessionUser nobody(nullptr);
    UserKeyLocation location = LocateInHive(LocateUserHive(), RefString(profile::USER_ENTRIES_PATH));
    EXPECT_EQ(HKEY_CURRENT_USER, location.root);
    EXPECT_EQ(STORE, std::wstring(location.path.Text()));
}

TEST_F(OtherAccountTest, WhenTheUsersAreTheSameTheStoreIsTheCurrentUsers) {
    sys::GetUserNameW = realUserName_;
    UserKeyLocation location = LocateInHive(LocateUserHive(), RefString(profile::USER_ENTRIES_PATH));
    EXPECT_EQ(HKEY_CURRENT_USER, location.root);
    EXPECT_EQ(STORE, std::wstring(location.path.Text()));
}

// Each store task locates the store and reads the generation number once, not once per
// entry. The session is asked through the test double (under the real user's name, so the
// store is the session user's below HKEY_USERS); the opens of the generation's key are
// counted by a watch.
int g_generationOpens = 0;

void CountGenerationOpens(HKEY root, const std::wstring& path) {
    if (root == HKEY_LOCAL_MACHINE && lstrcmpiW(path.c_str(), VendorKeyPath(profile::GEN_PRIMARY_KEY).c_str()) == 0)
        ++g_generationOpens;
}

class GenerationOpens {
public:
    GenerationOpens() : opens_(CountGenerationOpens) { g_generationOpens = 0; }
    static int Count() { return g_generationOpens; }

private:
    WatchedOpens opens_;
};

TEST_F(OtherAccountTest, EachTaskLocatesTheStoreAndReadsTheGenerationOnce) {
    for (const wchar_t* name : {L"{S2}", L"{S3}"}) {
        PutText(HKEY_USERS, SessionStore() + L"\\" + name, profile::ENTRY_IDENTITY_VALUE, profile::SWEEP_IDENTITY_TEXT);
        PutText(HKEY_USERS, SessionStore() + L"\\" + name, profile::ENTRY_LOCATION_VALUE, KNOWN[1]);
    }
    std::wstring user = OwnUserName();
    {
        ScopedSessionUser session(user.c_str());
        GenerationOpens opens;
        Sweep();
        EXPECT_EQ(1, ScopedSessionUser::Calls());
        EXPECT_EQ(1, GenerationOpens::Count());
    }
    for (const wchar_t* name : {L"{S1}", L"{S2}", L"{S3}"}) {
        EXPECT_EQ(NEW_TEXT, GetValue(HKEY_USERS, SessionStore() + L"\\" + name, profile::ENTRY_LOCATION_VALUE).text)
            << name;
    }
    {
        // The product's entry is none of the three: all are looked at, then one is made.
        SetProduct(L"Marrowlight Other", L"relay.brindlewick.example");
        ScopedSessionUser session(user.c_str());
        GenerationOpens opens;
        EXPECT_TRUE(Register(PRODUCT));
        EXPECT_EQ(1, ScopedSessionUser::Calls());
        EXPECT_LE(GenerationOpens::Count(), 1);
    }
    EXPECT_EQ(4u, Subkeys(HKEY_USERS, SessionStore()).size());
}

// Copying the product's texts from the machine-wide hive into the user's, on the real registry.
#include <gtest/gtest.h>

#include <string>

#include "4-tasks/ProductValues.h"
#include "Profile.h"
#include "RegistryValues.h"
#include "TaskTesting.h"
#include "TestSupport.h"

using namespace testsupport;

namespace {

const wchar_t* const PRODUCT = L"Marrowlight Unit";
const wchar_t* const DESTINATION_NAME = L"SetupNote";

// One of the two copying tasks, with the keys and names it uses.
struct CopyTask {
    const char* name;
    const wchar_t* sourceFormat;
    const wchar_t* sourceName;
    const wchar_t* destinationPath;
    const wchar_t* destinationName;  // what the copy is stored under
    bool (*run)(const wchar_t* product);
};

// Whether the task did its work; a task that did not names its own step, with no error.
bool Done(const StepFailure& failure, const char* step) {
    if (failure.Failed()) {
        EXPECT_STREQ(step, failure.step);
        EXPECT_EQ(0u, failure.error);
    }
    return !failure.Failed();
}

bool RunNamed(const wchar_t* product) {
    return Done(CopyNamedProductValue(TaskFor(product, DESTINATION_NAME)), step::NAMED_VALUE);
}
bool RunFixed(const wchar_t* product) { return Done(CopyFixedProductValue(TaskFor(product)), step::FIXED_VALUE); }

const CopyTask NAMED = {"Named",
                        profile::NAMED_VALUE_TASK.source.keyFormat,
                        profile::NAMED_VALUE_TASK.source.valueName,
                        profile::NAMED_VALUE_TASK.destinationPath,
                        DESTINATION_NAME,
                        RunNamed};
const CopyTask FIXED = {"Fixed",
                        profile::FIXED_VALUE_TASK.source.keyFormat,
                        profile::FIXED_VALUE_TASK.source.valueName,
                        profile::FIXED_VALUE_TASK.destinationPath,
                        profile::FIXED_VALUE_TASK.destinationName,
                        RunFixed};

std::string Bytes(const std::wstring& units) {
    return std::string(reinterpret_cast<const char*>(units.data()), units.size() * sizeof(wchar_t));
}

class CopyTest : public testing::TestWithParam<CopyTask> {
protected:
    bool WriteSource(const std::wstring& text) const {
        return WriteText(HKEY_LOCAL_MACHINE, ProductKeyPath(GetParam().sourceFormat, PRODUCT), GetParam().sourceName,
                         text);
    }
    StoredValue Destination(const wchar_t* name) const {
        return ReadStoredValue(HKEY_CURRENT_USER, GetParam().destinationPath, name);
    }

    ScopedRegistryKey machine_{HKEY_LOCAL_MACHINE, L"SOFTWARE\\Brindlewick"};
    ScopedRegistryKey user_{HKEY_CURRENT_USER, L"Software\\Brindlewick"};
};

TEST_P(CopyTest, WritesTheTextWithItsTerminatorIntoAKeyMadeWithItsParents) {
    ASSERT_FALSE(KeyExists(HKEY_CURRENT_USER, L"Software\\Brindlewick"));
    std::wstring text = L"Marrowlight Studio \u00e9dition";
    ASSERT_TRUE(WriteSource(text));
    EXPECT_TRUE(GetParam().run(PRODUCT));
    StoredValue copy = Destination(GetParam().destinationName);
    ASSERT_TRUE(copy.present);
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), copy.type);
    EXPECT_EQ(2 * text.size() + 2, copy.bytes.size());
    EXPECT_EQ(text + L'\0', copy.Units());
}

TEST_P(CopyTest, OverwritesItsValueAndLeavesTheOthersAlone) {
    ASSERT_TRUE(WriteText(HKEY_CURRENT_USER, GetParam().destinationPath, GetParam().destinationName, L"an older text"));
    ASSERT_TRUE(WriteText(HKEY_CURRENT_USER, GetParam().destinationPath, L"Other", L"kept"));
    ASSERT_TRUE(WriteSource(L"new"));
    EXPECT_TRUE(GetParam().run(PRODUCT));
    EXPECT_EQ(std::wstring(L"new") + L'\0', Destination(GetParam().destinationName).Units());
    EXPECT_EQ(std::wstring(L"kept") + L'\0', Destination(L"Other").Units());
}

TEST_P(CopyTest, ALongestTextIsCopiedWhole) {
    std::wstring text(259, L'z');
    ASSERT_TRUE(WriteSource(text));
    EXPECT_TRUE(GetParam().run(PRODUCT));
    EXPECT_EQ(text + L'\0', Destination(GetParam().destinationName).Units());
}

TEST_P(CopyTest, TwoProductTextsReadTwoKeys) {
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, ProductKeyPath(GetParam().sourceFormat, L"Marrowlight One"),
                          GetParam().sourceName, L"first"));
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, ProductKeyPath(GetParam().sourceFormat, L"Marrowlight Two"),
                          GetParam().sourceName, L"second"));
    EXPECT_TRUE(GetParam().run(L"Marrowlight Two"));
    EXPECT_EQ(std::wstring(L"second") + L'\0', Destination(GetParam().destinationName).Units());
    EXPECT_TRUE(GetParam().run(L"Marrowlight One"));
    EXPECT_EQ(std::wstring(L"first") + L'\0', Destination(GetParam().destinationName).Units());
}

INSTANTIATE_TEST_SUITE_P(Tasks, CopyTest, testing::Values(NAMED, FIXED),
                         [](const testing::TestParamInfo<CopyTask>& info) { return std::string(info.param.name); });

TEST(CopyNamedProductValueTest, AnEmptyValueNameWritesTheDefaultValue) {
    ScopedRegistryKey machine(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Brindlewick");
    ScopedRegistryKey user(HKEY_CURRENT_USER, L"Software\\Brindlewick");
    ASSERT_TRUE(WriteText(HKEY_LOCAL_MACHINE, ProductKeyPath(profile::NAMED_VALUE_TASK.source.keyFormat, PRODUCT),
                          profile::NAMED_VALUE_TASK.source.valueName, L"default text"));
    EXPECT_FALSE(CopyNamedProductValue(TaskFor(PRODUCT, L"")).Failed());
    StoredValue copy = ReadStoredValue(HKEY_CURRENT_USER, profile::NAMED_VALUE_TASK.destinationPath, nullptr);
    ASSERT_TRUE(copy.present);
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), copy.type);
    EXPECT_EQ(std::wstring(L"default text") + L'\0', copy.Units());
}

// Bad and missing input: what is read, and what the destination holds afterwards.
struct BadInput {
    const char* name;
    bool write;                // false: the product's key is not made
    const wchar_t* valueName;  // null: the task's own source value name
    DWORD type;
    std::string bytes;
    bool result;
    std::wstring destination;  // the destination value afterwards, terminator included; empty: none
};

std::ostream& operator<<(std::ostream& out, const BadInput& input) { return out << input.name; }

const std::wstring EARLIER = std::wstring(L"earlier") + L'\0';

const BadInput BAD_INPUTS[] = {
    {"KeyMissing", false, nullptr, REG_SZ, "", false, EARLIER},
    {"ValueMissing", true, L"Other", REG_SZ, Bytes(std::wstring(L"text") + L'\0'), false, EARLIER},
    {"ValueTooLong", true, nullptr, REG_SZ, Bytes(std::wstring(260, L'x') + L'\0'), false, EARLIER},
    {"EmptyText", true, nullptr, REG_SZ, Bytes(std::wstring(1, L'\0')), false, EARLIER},
    {"NoBytes", true, nullptr, REG_SZ, "", false, EARLIER},
    {"ValueOfAnotherType", true, nullptr, REG_BINARY, Bytes(std::wstring(L"abc") + L'\0' + L"def"), true,
     std::wstring(L"abc") + L'\0'},
    {"TextWithoutTerminator", true, nullptr, REG_SZ, Bytes(L"abc"), true, std::wstring(L"abc") + L'\0'},
};

class CopyBadInputTest : public testing::TestWithParam<std::tuple<CopyTask, BadInput>> {
protected:
    ScopedRegistryKey machine_{HKEY_LOCAL_MACHINE, L"SOFTWARE\\Brindlewick"};
    ScopedRegistryKey user_{HKEY_CURRENT_USER, L"Software\\Brindlewick"};
};

TEST_P(CopyBadInputTest, KeepsAnEarlierValueUnlessATextWasRead) {
    const CopyTask& task = std::get<0>(GetParam());
    const BadInput& input = std::get<1>(GetParam());
    ASSERT_TRUE(WriteText(HKEY_CURRENT_USER, task.destinationPath, task.destinationName, L"earlier"));
    if (input.write) {
        ASSERT_TRUE(WriteRawValue(HKEY_LOCAL_MACHINE, ProductKeyPath(task.sourceFormat, PRODUCT),
                                  input.valueName ? input.valueName : task.sourceName, input.type, input.bytes.data(),
                                  static_cast<DWORD>(input.bytes.size())));
    }
    EXPECT_EQ(input.result, task.run(PRODUCT));
    StoredValue copy = ReadStoredValue(HKEY_CURRENT_USER, task.destinationPath, task.destinationName);
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), copy.type);
    EXPECT_EQ(input.destination, copy.Units());
}

TEST_P(CopyBadInputTest, CreatesNoDestinationKeyUnlessATextWasRead) {
    const CopyTask& task = std::get<0>(GetParam());
    const BadInput& input = std::get<1>(GetParam());
    if (input.write) {
        ASSERT_TRUE(WriteRawValue(HKEY_LOCAL_MACHINE, ProductKeyPath(task.sourceFormat, PRODUCT),
                                  input.valueName ? input.valueName : task.sourceName, input.type, input.bytes.data(),
                                  static_cast<DWORD>(input.bytes.size())));
    }
    EXPECT_EQ(input.result, task.run(PRODUCT));
    EXPECT_EQ(input.result, KeyExists(HKEY_CURRENT_USER, task.destinationPath));
}

INSTANTIATE_TEST_SUITE_P(Inputs, CopyBadInputTest,
                         testing::Combine(testing::Values(NAMED, FIXED), testing::ValuesIn(BAD_INPUTS)),
                         [](const testing::TestParamInfo<std::tuple<CopyTask, BadInput>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

}  // namespace

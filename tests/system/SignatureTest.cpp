// A wrapped, signed bootstrapper as Windows' own trust check sees it: WinVerifyTrust accepts
// it once the root of its signing certificate is trusted (for the test's scope only), and
// refuses it with one byte of its package changed; of two signatures, the primary one decides
// (what inspect holds to as well).
#include <gtest/gtest.h>

#include <windows.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <string>

#include "SecurityTesting.h"
#include "TestSupport.h"
#include "TrustedRoot.h"
#include "WineCheck.h"

using namespace testsupport;

namespace {

const wchar_t SIGNED_SETUP[] = L"bw_windows_signed_setup.exe";
const wchar_t TEST_ROOT_CERTIFICATE[] = L"bw_windows_test_root.cer";
// Self-signed "Brindlewick Systems" primary, the test root's signature nested; and the reverse.
const wchar_t UNTRUSTED_OVER_TRUSTED[] = L"bw_windows_untrusted_over_trusted.exe";
const wchar_t TRUSTED_OVER_UNTRUSTED[] = L"bw_windows_trusted_over_untrusted.exe";

LONG VerifyTrust(const std::wstring& path) {
    WINTRUST_FILE_INFO file = {};
    file.cbStruct = sizeof(file);
    file.pcwszFilePath = path.c_str();
    WINTRUST_DATA data = {};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return status;
}

TEST(SignatureTest, ASignedBootstrapperPassesWinVerifyTrustAndOneChangedByteFailsIt) {
    if (!UnderWine() && !TokenIsElevated()) GTEST_SKIP() << "trusting the test root needs a run as administrator";
    std::string root = ReadBytes(BinaryFolder() + L"\\" + TEST_ROOT_CERTIFICATE);
    ASSERT_FALSE(root.empty());
    std::string bytes = ReadBytes(BinaryFolder() + L"\\" + SIGNED_SETUP);
    ASSERT_FALSE(bytes.empty());
    ScopedTrustedRoot trusted(root);
    ASSERT_TRUE(trusted.Trusted()) << "the test root could not be trusted: " << GetLastError();
    EXPECT_EQ(0, VerifyTrust(BinaryFolder() + L"\\" + SIGNED_SETUP));
    // One byte of the package changed: the digest no longer matches the signature's.
    std::string package = ReadBytes(BinaryFolder() + L"\\fixture_installer.exe");
    size_t at = bytes.find(package);
    ASSERT_NE(std::string::npos, at);
    bytes[at + package.size() / 2] ^= 0x20;
    std::wstring scratch = MakeScratchFolder(L"signature");
    std::wstring changed = scratch + L"\\" + SIGNED_SETUP;
    ASSERT_TRUE(WriteBytes(changed, bytes));
    EXPECT_EQ(static_cast<LONG>(TRUST_E_BAD_DIGEST), VerifyTrust(changed));
    DeleteTree(scratch);
}

TEST(SignatureTest, ThePrimarySignatureDecidesWhateverIsNestedInIt) {
    // Seen under Wine 8: its WinVerifyTrust answers 0 for the file whose primary signature is
    // self-signed, so only Windows shows the refusal.
    if (UnderWine()) GTEST_SKIP() << "Wine's WinVerifyTrust passes a self-signed primary signature";
    if (!TokenIsElevated()) GTEST_SKIP() << "trusting the test root needs a run as administrator";
    std::string root = ReadBytes(BinaryFolder() + L"\\" + TEST_ROOT_CERTIFICATE);
    ASSERT_FALSE(root.empty());
    ScopedTrustedRoot trusted(root);
    ASSERT_TRUE(trusted.Trusted()) << "the test root could not be trusted: " << GetLastError();
    EXPECT_NE(0, VerifyTrust(BinaryFolder() + L"\\" + UNTRUSTED_OVER_TRUSTED));
    EXPECT_EQ(0, VerifyTrust(BinaryFolder() + L"\\" + TRUSTED_OVER_UNTRUSTED));
}

}  // namespace

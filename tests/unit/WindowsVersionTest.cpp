// The Windows version test against the Windows version that Wine reports to this program alone
// (its per-program Version setting). The build compiles this program once per version, with
// the version it must see and the answer it must give.
#include <gtest/gtest.h>

#include <windows.h>

#include "1-platform/WindowsVersion.h"

namespace {

TEST(IsVistaOrLaterTest, AnswersForTheVersionThisProgramRunsUnder) {
    OSVERSIONINFOEXW version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version)));
    // Otherwise this would not be the case it claims to be.
    ASSERT_EQ(static_cast<DWORD>(CARRIER_EXPECTED_MAJOR), version.dwMajorVersion);
    ASSERT_EQ(static_cast<DWORD>(CARRIER_EXPECTED_MINOR), version.dwMinorVersion);
    EXPECT_EQ(CARRIER_EXPECTED_VISTA_OR_LATER != 0, IsVistaOrLater());
    // Asked again, the system answers again the same.
    EXPECT_EQ(IsVistaOrLater(), IsVistaOrLater());
}

}  // namespace

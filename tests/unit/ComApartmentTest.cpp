// The run's COM apartment: entered once, left once, and never left where it was not entered.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include "1-platform/ComApartment.h"
#include "1-platform/SystemLibrary.h"

namespace {

// CoInitializeEx of the system's ole32, as a program already in an apartment would call it.
HRESULT EnterMultithreaded() {
    SystemLibrary ole32(L"ole32.dll");
    decltype(&::CoInitializeEx) initialize = nullptr;
    return ole32.Find("CoInitializeEx", initialize) ? initialize(nullptr, COINIT_MULTITHREADED) : E_NOTIMPL;
}

void Leave() {
    SystemLibrary ole32(L"ole32.dll");
    decltype(&::CoUninitialize) uninitialize = nullptr;
    if (ole32.Find("CoUninitialize", uninitialize)) uninitialize();
}

TEST(ComApartmentTest, AFailedEntryLeavesTheThreadsOwnApartmentAlone) {
    // The thread is in the multithreaded apartment already: CoInitialize answers
    // RPC_E_CHANGED_MODE, and a CoUninitialize for it would end that apartment.
    ASSERT_EQ(S_OK, EnterMultithreaded());
    {
        ComApartment apartment = EnterComApartment();
        EXPECT_FALSE(apartment.IsValid());
    }
    // Still entered once: another entry of that kind answers S_FALSE, not S_OK.
    HRESULT again = EnterMultithreaded();
    EXPECT_EQ(S_FALSE, again);
    if (SUCCEEDED(again)) Leave();
    Leave();
}

TEST(ComApartmentTest, AnEnteredApartmentIsLeftOnceWhenItsHolderGoes) {
    {
        ComApartment apartment = EnterComApartment();
        EXPECT_TRUE(apartment.IsValid());
        ComApartment moved(static_cast<ComApartment&&>(apartment));
        EXPECT_FALSE(apartment.IsValid());
    }
    // Left: the thread may enter the other kind now.
    HRESULT after = EnterMultithreaded();
    EXPECT_EQ(S_OK, after);
    if (SUCCEEDED(after)) Leave();
}

}  // namespace

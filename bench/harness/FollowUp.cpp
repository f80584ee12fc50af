// Section 6, first rows: the follow-up tasks with a store of 10 and of 1,000 entries, and the
// store and product registration they work on.
#include "Harness.h"

#include <objbase.h>

#include <stdio.h>
#include <wchar.h>

#include "Profile.h"

namespace bench {

namespace {

// The follow-up tasks' cost with a store of 1,000 entries before their store was located once
// per task; the target is a tenth of it.
const double FOLLOW_UP_BEFORE_MS = 2089;

const wchar_t* const STORE_PATH = profile::USER_ENTRIES_PATH;

void SetText(HKEY key, const wchar_t* name, const std::wstring& text) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

// The product's machine-wide registration, so that the registration task reaches the store.
bool Registration(bool present) {
    wchar_t path[512];
    if (_snwprintf(path, 511, profile::REGISTRATION_KEY_FORMAT, BENCH_PRODUCT_TEXT) < 0) return false;
    path[511] = L'\0';
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, path);
    if (!present) return true;
    HKEY key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr)) return false;
    SetText(key, profile::PRODUCT_IDENTITY_VALUE, BENCH_PRODUCT_TEXT L" Workspace");
    SetText(key, profile::PRODUCT_LOCATION_VALUE, L"C:\\Program Files\\" BENCH_PRODUCT_TEXT);
    RegCloseKey(key);
    return true;
}

// Replaces the store with one of `entries` entries, named by GUID texts; 0 removes it.
bool SeedStore(int entries) {
    RegDeleteTreeW(HKEY_CURRENT_USER, STORE_PATH);
    if (entries == 0) return true;
    HKEY store;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, STORE_PATH, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &store, nullptr))
        return false;
    bool all = true;
    for (int i = 0; i < entries && all; ++i) {
        GUID guid;
        wchar_t name[64];
        HKEY entry;
        all = CoCreateGuid(&guid) >= 0 && StringFromGUID2(guid, name, 64) > 0 &&
              RegCreateKeyExW(store, name, 0, nullptr, 0, KEY_WRITE, nullptr, &entry, nullptr) == ERROR_SUCCESS;
        if (!all) break;
        SetText(entry, profile::ENTRY_IDENTITY_VALUE, L"Bench Workspace " + std::to_wstring(i));
        SetText(entry, profile::ENTRY_LOCATION_VALUE, L"C:\\Bench\\Workspace" + std::to_wstring(i));
        SetText(entry, L"Notes", L"seeded by the benchmark");
        RegCloseKey(entry);
    }
    RegCloseKey(store);
    return all;
}

void PrintFollowUp() {
    Heading("6. Follow-up tasks and session-user lookup, ms (medians)");
    bool registered = Registration(true);
    std::vector<std::string> cells = {"follow-up tasks (exit 0 - exit 1)"};
    double large = -1;
    for (int entries : {10, 1000}) {
        Progress(("follow-up tasks, store of " + std::to_string(entries)).c_str());
        if (!SeedStore(entries)) {
            cells.push_back("n/a (no store)");
            continue;
        }
        Case success = Case::Program(L"bw_bench_noop.exe", L"0", 0);
        Case failure = Case::Program(L"bw_bench_noop.exe", L"1", 1);
        RunRounds({&success, &failure}, "follow-up tasks, store of " + std::to_string(entries));
        double s = success.Value(), f = failure.Value();
        cells.push_back(s > 0 && f > 0 ? Signed(s - f) : "n/a");
        if (s > 0 && f > 0) large = s - f;
    }
    SeedStore(0);
    Registration(false);
    Row({"", "store of 10", "store of 1000"});
    Row(cells);
    Note(std::string("Store HKCU\\") + std::string(STORE_PATH, STORE_PATH + wcslen(STORE_PATH)) +
         ", entries named by GUID texts with three text values;");
    Note(registered ? "the product registered in HKLM, so the registration task searches the store."
                    : "the product could not be registered in HKLM.");
    Note("target: store of 1000 at most " + Format("%.0f", FOLLOW_UP_BEFORE_MS / 10) + " ms (a tenth of " +
         Format("%.0f", FOLLOW_UP_BEFORE_MS) + " ms): " + (large >= 0 ? Met(large <= FOLLOW_UP_BEFORE_MS / 10) : "n/a"));
}

}  // namespace bench

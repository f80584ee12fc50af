#include "Journal.h"

#include <wincrypt.h>

#include "1-platform/SystemLibrary.h"
#include "ChangeJournal.h"
#include "Files.h"
#include "Output.h"
#include "SmallDisk.h"

namespace kit {

namespace {

// The folder of every run's journal: one that every account of the machine sees.
std::wstring JournalFolder() {
    const wchar_t* names[] = {L"ProgramData", L"ALLUSERSPROFILE"};
    for (const wchar_t* name : names) {
        wchar_t value[MAX_PATH];
        DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
        if (length > 0 && length < MAX_PATH) return std::wstring(value, length) + L"\\carrier-kit-journal";
    }
    return std::wstring();
}

std::vector<changejournal::Entry> OpenEntries(const std::string& text) {
    std::vector<changejournal::Entry> open;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) break;  // a line still being written
        changejournal::Entry entry;
        if (changejournal::Parse(text.substr(at, end - at), entry)) {
            if (entry.made) {
                open.push_back(entry);
            } else {
                for (size_t i = open.size(); i-- > 0;) {
                    if (open[i].processId == entry.processId && open[i].kind == entry.kind &&
                        open[i].what == entry.what) {
                        open.erase(open.begin() + static_cast<long>(i));
                        break;
                    }
                }
            }
        }
        at = end + 1;
    }
    return open;
}

bool DeleteKey(const std::wstring& what, bool view64) {
    SystemLibrary advapi(L"advapi32.dll");
    decltype(&RegOpenKeyExW) open = nullptr;
    decltype(&RegCloseKey) close = nullptr;
    // Vista's, which the headers for XP do not declare.
    using DeleteTreeRoutine = LONG(WINAPI*)(HKEY, LPCWSTR);
    DeleteTreeRoutine deleteTree = nullptr;
    decltype(&RegDeleteKeyW) deleteKey = nullptr;
    if (!advapi.Find("RegOpenKeyExW", open) || !advapi.Find("RegCloseKey", close) ||
        !advapi.Find("RegDeleteTreeW", deleteTree) || !advapi.Find("RegDeleteKeyW", deleteKey)) {
        return false;
    }
    HKEY root = nullptr;
    if (what.compare(0, 5, L"HKLM\\") == 0) root = HKEY_LOCAL_MACHINE;
    if (what.compare(0, 5, L"HKCU\\") == 0) root = HKEY_CURRENT_USER;
    size_t leaf = what.find_last_of(L'\\');
    if (!root || leaf <= 4) return false;
    // Through the parent, opened in the key's own view: RegDeleteTreeW takes no view of its own.
    std::wstring parentPath = what.substr(5, leaf > 5 ? leaf - 5 : 0);
    HKEY parent = nullptr;
    REGSAM access = KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE | DELETE | (view64 ? KEY_WOW64_64KEY : 0);
    LONG opened = open(root, parentPath.c_str(), 0, access, &parent);
    if (opened == ERROR_FILE_NOT_FOUND) return true;
    if (opened != ERROR_SUCCESS) return false;
    std::wstring name = what.substr(leaf + 1);
    LONG deleted = deleteTree(parent, name.c_str());
    if (deleted == ERROR_SUCCESS) deleted = deleteKey(parent, name.c_str());
    close(parent);
    return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND;
}

bool UntrustRoot(const std::wstring& hex) {
    SystemLibrary crypt(L"crypt32.dll");
    decltype(&CertOpenStore) openStore = nullptr;
    decltype(&CertFindCertificateInStore) find = nullptr;
    decltype(&CertDeleteCertificateFromStore) remove = nullptr;
    decltype(&CertCloseStore) closeStore = nullptr;
    if (!crypt.Find("CertOpenStore", openStore) || !crypt.Find("CertFindCertificateInStore", find) ||
        !crypt.Find("CertDeleteCertificateFromStore", remove) || !crypt.Find("CertCloseStore", closeStore)) {
        return false;
    }
    BYTE hash[20];
    if (hex.size() != 40) return false;
    for (size_t i = 0; i < 20; ++i) hash[i] = static_cast<BYTE>(wcstoul(hex.substr(i * 2, 2).c_str(), nullptr, 16));
    HCERTSTORE store = openStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (!store) return false;
    CRYPT_HASH_BLOB blob = {sizeof(hash), hash};
    bool done = true;
    // Deleting frees the context that the search gave.
    while (PCCERT_CONTEXT found = find(store, X509_ASN_ENCODING, 0, CERT_FIND_SHA1_HASH, &blob, nullptr)) {
        if (!remove(found)) {
            done = false;
            break;
        }
    }
    closeStore(store, 0);
    return done;
}

// Undoes one change; false when it is still there.
bool Undo(const changejournal::Entry& entry, const std::wstring& workFolder) {
    std::wstring what = Widen(entry.what);
    if (entry.kind == changejournal::KEY) return DeleteKey(what, false);
    if (entry.kind == changejournal::KEY64) return DeleteKey(what, true);
    if (entry.kind == changejournal::ROOT) return UntrustRoot(what);
    if (entry.kind == changejournal::VDISK) {
        size_t bar = what.find(L'|');
        return bar != std::wstring::npos && RemoveVirtualDisk(workFolder, what.substr(0, bar), what.substr(bar + 1));
    }
    return false;
}

std::wstring Told(const changejournal::Entry& entry, bool undone) {
    return (undone ? L"undone: " : L"could not undo: ") + Widen(entry.kind) + L" " + Widen(entry.what);
}

bool Append(HANDLE file, const std::string& line) {
    DWORD written = 0;
    SetFilePointer(file, 0, nullptr, FILE_END);
    return WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) && written == line.size();
}

}  // namespace

bool Journal::Open(std::vector<std::wstring>& told) {
    std::wstring folder = JournalFolder();
    if (folder.empty()) return false;
    CreateDirectoryW(folder.c_str(), nullptr);
    WIN32_FIND_DATAW found;
    FindHandle search(FindFirstFileW((folder + L"\\run-*.txt").c_str(), &found));
    for (bool more = search.IsValid(); more; more = FindNextFileW(search.Get(), &found)) {
        std::wstring path = folder + L"\\" + found.cFileName;
        // A live run holds its journal without sharing deletion: only a dead run's opens so.
        FileHandle orphan(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
        if (!orphan.IsValid()) continue;
        std::string text;
        ReadFileBytes(path, text);
        bool all = true;
        std::vector<changejournal::Entry> open = OpenEntries(text);
        for (size_t i = open.size(); i-- > 0;) {
            bool undone = Undo(open[i], folder);
            told.push_back(Told(open[i], undone) + L" (left by a run that did not end)");
            if (undone) Append(orphan.Get(), changejournal::Line(open[i].processId, false, open[i].kind, open[i].what));
            all = all && undone;
        }
        orphan.Reset();
        // What could not be undone stays written down for the next run.
        if (all) DeleteFileW(path.c_str());
    }
    search.Reset();
    path_ = folder + L"\\run-" + Number(GetCurrentProcessId()) + L"-" + Number(GetTickCount()) + L".txt";
    file_.Reset(CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            CREATE_ALWAYS, 0, nullptr));
    if (!file_.IsValid()) path_.clear();
    return file_.IsValid();
}

void Journal::Write(bool made, const char* kind, const std::wstring& what) {
    if (file_.IsValid()) Append(file_.Get(), changejournal::Line(GetCurrentProcessId(), made, kind, Narrow(what)));
}

void Journal::UndoLeftBy(DWORD processId, std::vector<std::wstring>& told) {
    if (!file_.IsValid()) return;
    std::string text;
    ReadFileBytes(path_, text);
    std::vector<changejournal::Entry> open = OpenEntries(text);
    std::wstring folder = path_.substr(0, path_.find_last_of(L'\\'));
    for (size_t i = open.size(); i-- > 0;) {
        if (processId != 0 && open[i].processId != processId) continue;
        bool undone = Undo(open[i], folder);
        // The runner's own small disk is told by the disk itself.
        if (open[i].processId != GetCurrentProcessId()) told.push_back(Told(open[i], undone));
        if (undone) Append(file_.Get(), changejournal::Line(open[i].processId, false, open[i].kind, open[i].what));
    }
}

void Journal::Close() {
    if (!file_.IsValid()) return;
    std::vector<std::wstring> told;
    UndoLeftBy(0, told);
    for (const std::wstring& line : told) Print(L"carrier-kit-run: " + line + L"\n");
    std::string text;
    ReadFileBytes(path_, text);
    bool clean = OpenEntries(text).empty();
    file_.Reset();
    // Left for the next run when something could not be undone.
    if (clean) DeleteFileW(path_.c_str());
    path_.clear();
}

}  // namespace kit

#include "3-sessions/SessionUser.h"

#include <lmcons.h>
#include <new>
#include <wtsapi32.h>

#include "1-platform/Scoped.h"
#include "1-platform/SystemLibrary.h"
#include "1-platform/SystemRoutines.h"
#include "2-text/BoundedFormat.h"
#include "3-sessions/ProcessList.h"
#include "3-sessions/ProcessOwner.h"
#include "Profile.h"

namespace {

using ProcessIdToSessionIdRoutine = BOOL(WINAPI*)(DWORD, DWORD*);
using QuerySessionInformationRoutine = BOOL(WINAPI*)(HANDLE, DWORD, WTS_INFO_CLASS, LPWSTR*, DWORD*);
using FreeMemoryRoutine = void(WINAPI*)(PVOID);

// The token user buffer of the owner name query.
constexpr DWORD OWNER_NAME_TOKEN_BYTES = 300;
// The platform's form of an account name with its domain.
constexpr const wchar_t* ACCOUNT_NAME_FORMAT = L"%s\\%s";

// Room for the longest SID.
union AccountSid {
    SID sid;
    BYTE bytes[SECURITY_MAX_SID_SIZE];
};

// A text that the session query allocated, freed with the routine looked up beside it.
struct SessionMemoryTraits : NullIsNone<LPWSTR> {
    FreeMemoryRoutine freeMemory;
    void Close(LPWSTR text) const { freeMemory(text); }
};

// One text of the session; false, and text as it was, when the query fails or the copy is
// cut short for want of memory (a shortened name is no answer).
bool QuerySessionText(QuerySessionInformationRoutine querySession, FreeMemoryRoutine freeMemory, DWORD sessionId,
                      WTS_INFO_CLASS what, RefString& text) {
    Scoped<SessionMemoryTraits> buffer(nullptr, SessionMemoryTraits{{}, freeMemory});
    DWORD bytes = 0;
    bool answered = querySession(WTS_CURRENT_SERVER_HANDLE, sessionId, what, buffer.Put(), &bytes) != FALSE;
    if (answered) {
        RefString copy;
        answered = copy.Assign(buffer.Get());
        if (answered) text.Assign(copy);
    }
    return answered;
}

// The platform's session query: the terminal-services library, loaded anew on every call.
bool QuerySessionUser(RefString& name, RefString* domain) {
    SystemLibrary terminal(L"wtsapi32.dll");
    if (!terminal.IsLoaded()) return false;
    ProcessIdToSessionIdRoutine toSessionId = nullptr;
    QuerySessionInformationRoutine querySession = nullptr;
    FreeMemoryRoutine freeMemory = nullptr;
    bool found = LookupRoutine(KernelLibrary(), "ProcessIdToSessionId", toSessionId);
    found = terminal.Find("WTSQuerySessionInformationW", querySession) && found;
    found = terminal.Find("WTSFreeMemory", freeMemory) && found;
    if (!found) return false;

    // When this fails the id stays WTS_CURRENT_SESSION, which the query takes as this session.
    DWORD sessionId = WTS_CURRENT_SESSION;
    toSessionId(GetCurrentProcessId(), &sessionId);
    if (!QuerySessionText(querySession, freeMemory, sessionId, WTSUserName, name)) return false;
    if (domain) QuerySessionText(querySession, freeMemory, sessionId, WTSDomainName, *domain);
    return true;
}

SessionUserQuery sessionQuery = QuerySessionUser;

// The first non-empty answer of FindSessionUserSid, for the rest of the run. Made on first
// use and never destroyed (the end of the process gives its block back): a static with a
// destructor would need the C runtime's start-up and exit work, which the stub does without.
RefString& SessionUserSidCache() {
    alignas(RefString) static unsigned char storage[sizeof(RefString)];
    static RefString* cache = nullptr;
    if (!cache) cache = new (storage) RefString();
    return *cache;
}

}  // namespace

SessionUserQuery SetSessionUserQuery(SessionUserQuery query) {
    SessionUserQuery previous = sessionQuery;
    sessionQuery = query ? query : QuerySessionUser;
    return previous;
}

bool GetProcessOwnerName(HANDLE process, wchar_t (&out)[ACCOUNT_NAME_CAPACITY]) {
    TokenUserBuffer<OWNER_NAME_TOKEN_BYTES> info;
    if (!ReadTokenUser(process, &info, sizeof(info))) return false;
    wchar_t name[ACCOUNT_NAME_CAPACITY];
    wchar_t domain[ACCOUNT_NAME_CAPACITY];
    DWORD nameLength = ACCOUNT_NAME_CAPACITY;
    DWORD domainLength = ACCOUNT_NAME_CAPACITY;
    SID_NAME_USE use;
    if (!sys::LookupAccountSidW(nullptr, info.user.User.Sid, name, &nameLength, domain, &domainLength, &use)) {
        return false;
    }
    lstrcpynW(out, name, ACCOUNT_NAME_CAPACITY);
    return true;
}

bool GetSessionUserName(RefString& out) { return sessionQuery(out, nullptr); }

bool SessionUserDiffers(bool& differs) {
    RefString sessionUser;
    if (!sessionQuery(sessionUser, nullptr)) return false;
    wchar_t ownName[UNLEN + 1] = {};
    DWORD capacity = UNLEN + 1;
    // An own name that cannot be had counts as empty: the users then differ exactly when the
    // session has a user, and the callers go to that user's own hive, named by the SID of
    // a process that user owns. Counting them as the same would put the session user's
    // entries into the hive of whatever account this process runs as.
    if (!sys::GetUserNameW(ownName, &capacity)) ownName[0] = L'\0';
    ownName[UNLEN] = L'\0';
    differs = sessionUser.DiffersFrom(ownName);
    return true;
}

int FindSessionUserRecord(const RecordList& records, const RefString& sessionUser) {
    // A session without a user name (session 0, a failed query) is nobody's: it would match
    // every process whose owner cannot be read.
    if (sessionUser.IsEmpty()) return -1;
    for (int i = 0; i < records.Count(); ++i) {
        const ProcessRecord& record = records.At(i);
        RefString folded;
        // A name whose folded copy could not be had cannot be cleared of the excluded text.
        if (!folded.Assign(record.Name()) || !folded.FoldCase() || folded.Find(profile::EXCLUDED_PROCESS_TEXT) >= 0) {
            continue;
        }
        KernelHandle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, record.Pid()));
        if (!process.IsValid()) continue;
        // An owner that cannot be read is compared as an empty name.
        wchar_t owner[ACCOUNT_NAME_CAPACITY] = {};
        GetProcessOwnerName(process.Get(), owner);
        process.Reset();
        if (!sessionUser.DiffersFrom(owner)) return i;
    }
    return -1;
}

bool FindUserAccountSid(const RefString& domain, const RefString& name, RefString& out) {
    // Without a name, DOMAIN\ would name the domain itself.
    if (domain.IsEmpty() || name.IsEmpty()) return false;
    wchar_t account[ACCOUNT_NAME_CAPACITY];
    static_assert(FormatTakes<const wchar_t*, const wchar_t*>(ACCOUNT_NAME_FORMAT), "a domain and a name");
    if (!FormatInto(account, ACCOUNT_NAME_FORMAT, domain.Text(), name.Text())) return false;
    AccountSid sid;
    DWORD sidSize = sizeof(sid);
    wchar_t referenced[ACCOUNT_NAME_CAPACITY];
    DWORD referencedLength = ACCOUNT_NAME_CAPACITY;
    SID_NAME_USE use = SidTypeUnknown;
    // A group, alias or well-known SID of the same name has no hive of its own.
    if (!sys::LookupAccountNameW(nullptr, account, &sid, &sidSize, referenced, &referencedLength, &use) ||
        use != SidTypeUser) {
        return false;
    }
    wchar_t text[OWNER_SID_CAPACITY];
    if (!SidToText(&sid, text)) return false;
    RefString found;
    if (!found.Assign(text)) return false;
    out.Assign(found);
    return true;
}

bool FindSessionUserSid(RefString& out) {
    RefString& cache = SessionUserSidCache();
    if (!cache.IsEmpty()) {
        out.Assign(cache);
        return true;
    }
    RefString sessionUser;
    RefString domain;
    sessionQuery(sessionUser, &domain);
    // The session's own account first: on Windows another account's processes deny this one
    // their tokens (their access lists grant only their user, SYSTEM and their logon
    // session), so the walk below finds the user only where those processes let it look.
    if (FindUserAccountSid(domain, sessionUser, out)) {
        cache.Assign(out);
        return true;
    }
    ProcessList list;
    list.Refresh();
    int index = FindSessionUserRecord(list.Records(), sessionUser);
    if (index < 0) return false;
    // Copied aside first: out stays as it was when the copy fails for want of memory.
    RefString owner;
    if (!owner.Assign(list.At(index).OwnerSid())) return false;
    out.Assign(owner);
    // An empty answer (a back-end that reads no owners) is not kept: the next call looks again.
    cache.Assign(out);
    return true;
}

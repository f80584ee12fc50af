#include "3-sessions/ProcessOwner.h"

#include "1-platform/Scoped.h"
#include "1-platform/SystemRoutines.h"
#include "2-text/BoundedFormat.h"

namespace {

// The platform's SID string form for revision 1, up to the identifier authority.
constexpr const wchar_t* SID_HEAD_FORMAT = L"S-1-%u";
constexpr const wchar_t* SUB_AUTHORITY_FORMAT = L"-%lu";
// The token user buffer of the owner SID query: a TOKEN_USER and the longest SID fit.
constexpr DWORD OWNER_TOKEN_BYTES = 84;

}  // namespace

bool ReadTokenUser(HANDLE process, void* buffer, DWORD size) {
    HANDLE opened = nullptr;
    if (!sys::OpenProcessToken(process, TOKEN_QUERY, &opened)) return false;
    KernelHandle token(opened);
    DWORD returned = 0;
    return sys::GetTokenInformation(token.Get(), TokenUser, buffer, size, &returned) != FALSE;
}

bool GetOwnerSidText(HANDLE process, wchar_t (&text)[OWNER_SID_CAPACITY]) {
    TokenUserBuffer<OWNER_TOKEN_BYTES> info;
    if (!ReadTokenUser(process, &info, sizeof(info))) return false;
    return SidToText(info.user.User.Sid, text);
}

bool SidToText(PSID sid, wchar_t (&text)[OWNER_SID_CAPACITY]) {
    PSID_IDENTIFIER_AUTHORITY authority = sys::GetSidIdentifierAuthority(sid);
    PUCHAR count = sys::GetSidSubAuthorityCount(sid);
    static_assert(FormatTakes<unsigned>(SID_HEAD_FORMAT), "the authority");
    static_assert(FormatTakes<unsigned long>(SUB_AUTHORITY_FORMAT), "one sub-authority");
    if (!authority || !count || !FormatInto(text, SID_HEAD_FORMAT, static_cast<unsigned>(authority->Value[5]))) {
        text[0] = L'\0';
        return false;
    }
    int used = lstrlenW(text);
    for (UCHAR i = 0; i < *count; ++i) {
        if (!FormatIntoN(text + used, OWNER_SID_CAPACITY - used, SUB_AUTHORITY_FORMAT,
                         static_cast<unsigned long>(*sys::GetSidSubAuthority(sid, i)))) {
            text[0] = L'\0';
            return false;
        }
        used += lstrlenW(text + used);
    }
    return true;
}

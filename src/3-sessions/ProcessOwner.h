// The account that owns a process, read from its token, and the text form of its SID.
#pragma once

#include <windows.h>

#include "3-sessions/ProcessRecord.h"

// Room for a TOKEN_USER with the SID behind it.
template <DWORD Bytes>
union TokenUserBuffer {
    TOKEN_USER user;
    BYTE bytes[Bytes];
};

// Reads the user of process's token into buffer; false when the token (TOKEN_QUERY) cannot
// be opened or its user does not fit. The token is closed before it returns.
bool ReadTokenUser(HANDLE process, void* buffer, DWORD size);

// The SID text of the account that owns process (opened with PROCESS_QUERY_INFORMATION);
// false, and text as it was, when the token cannot be read.
bool GetOwnerSidText(HANDLE process, wchar_t (&text)[OWNER_SID_CAPACITY]);

// The SID string form: the revision-1 prefix, the identifier authority's lowest byte, then a
// hyphen and each sub-authority, all unsigned decimal. False and an empty text when it would
// not fit in text.
bool SidToText(PSID sid, wchar_t (&text)[OWNER_SID_CAPACITY]);

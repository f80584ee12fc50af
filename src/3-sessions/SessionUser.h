// Who owns a process, who is logged on to this process's session, whether that is someone
// else than the account this process runs as, and that session user's SID text.
#pragma once

#include <windows.h>

#include "3-sessions/ProcessRecord.h"
#include "2-text/RefString.h"

// Capacity of an account name buffer, terminator included.
constexpr int ACCOUNT_NAME_CAPACITY = 300;

// The account name (without domain) of the user who owns process, which needs
// PROCESS_QUERY_INFORMATION; false, and out untouched, when it cannot be read.
bool GetProcessOwnerName(HANDLE process, wchar_t (&out)[ACCOUNT_NAME_CAPACITY]);

// The name of the user logged on to this process's terminal-services session; false, and
// out as it was, when the session cannot be asked.
bool GetSessionUserName(RefString& out);

// Sets differs to whether the session user's name differs (case-sensitively) from the name
// of the account this process runs as, and answers true; answers false, leaving differs
// alone, when the session cannot be asked.
bool SessionUserDiffers(bool& differs);

// The SID text of the session user, taken from the first listed process that this user owns
// (processes named with EXCLUDED_PROCESS_TEXT aside). The first non-empty answer is kept and
// given from then on without listing processes again. False, and out as it was, when no such
// process is found.
bool FindSessionUserSid(RefString& out);

// The index of the first record, from 0, whose process the session user owns and whose
// folded name does not contain EXCLUDED_PROCESS_TEXT; -1 when there is none.
int FindSessionUserRecord(const RecordList& records, const RefString& sessionUser);

// The session query behind GetSessionUserName and SessionUserDiffers: on success name holds
// the session user's name; on failure name is as it was.
using SessionUserQuery = bool (*)(RefString& name);
// Replaces the session query and answers the one it replaced; null puts the platform's back.
// A seam for tests: one Wine prefix runs everything as one user, so a session user who is
// not this process's account can only be a test double.
SessionUserQuery SetSessionUserQuery(SessionUserQuery query);

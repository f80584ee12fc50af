// Who owns a process, who is logged on to this process's session, whether that is someone
// else than the account this process runs as, and that session user's SID text.
#pragma once

#include <windows.h>

#include "2-text/RefString.h"
#include "3-sessions/ProcessRecord.h"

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

// The SID text of the session user: the account that the session's domain and user name
// name together, when that is a user account; otherwise that of the first listed process
// that this user owns (processes named with EXCLUDED_PROCESS_TEXT aside), whose owner is
// matched by account name alone. The first non-empty answer is kept and given from then on
// without asking again. False, and out as it was, when neither finds the user or the
// session has no user name.
bool FindSessionUserSid(RefString& out);

// The SID text of the account DOMAIN\name, accepted only when it is a user account (not a
// group, an alias, a domain or a well-known SID); false, and out as it was, otherwise.
bool FindUserAccountSid(const RefString& domain, const RefString& name, RefString& out);

// The index of the first record, from 0, whose process the session user owns and whose
// folded name does not contain EXCLUDED_PROCESS_TEXT; -1 when there is none, or when
// sessionUser is empty (no user owns anything).
int FindSessionUserRecord(const RecordList& records, const RefString& sessionUser);

// The session query behind GetSessionUserName, SessionUserDiffers and FindSessionUserSid: on
// success name holds the session user's name and, when domain is given, domain holds the
// session's domain name (left as it was when that cannot be had); on failure both are as
// they were.
using SessionUserQuery = bool (*)(RefString& name, RefString* domain);
// Replaces the session query and answers the one it replaced; null puts the platform's back.
// A seam for tests: one Wine prefix runs everything as one user, so a session user who is
// not this process's account can only be a test double.
SessionUserQuery SetSessionUserQuery(SessionUserQuery query);

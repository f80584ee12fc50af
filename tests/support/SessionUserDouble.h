// A test double of the session query (SetSessionUserQuery). A Wine prefix runs every program
// as its one user, and the terminal-services query names that same user, so a session user
// who is not this process's account cannot be produced for real. While a ScopedSessionUser
// lives, the session user is the name it was given, or nobody (the query fails) for null;
// the session's domain is the one it was given, or none (that query fails) for null.
#pragma once

#include <string>

#include "3-sessions/SessionUser.h"

class ScopedSessionUser {
public:
    explicit ScopedSessionUser(const wchar_t* name, const wchar_t* domain = nullptr)
        : previous_(SetSessionUserQuery(Query)) {
        answers_ = name != nullptr;
        name_ = name ? name : L"";
        hasDomain_ = domain != nullptr;
        domain_ = domain ? domain : L"";
        calls_ = 0;
    }
    ~ScopedSessionUser() { SetSessionUserQuery(previous_); }
    ScopedSessionUser(const ScopedSessionUser&) = delete;
    ScopedSessionUser& operator=(const ScopedSessionUser&) = delete;

    // How often the session was asked since this double took over.
    static int Calls() { return calls_; }

private:
    static bool Query(RefString& name, RefString* domain) {
        ++calls_;
        if (!answers_) return false;
        return name.Assign(name_.c_str()) && (!domain || !hasDomain_ || domain->Assign(domain_.c_str()));
    }

    static inline std::wstring name_;
    static inline bool answers_ = false;
    static inline std::wstring domain_;
    static inline bool hasDomain_ = false;
    static inline int calls_ = 0;
    SessionUserQuery previous_;
};

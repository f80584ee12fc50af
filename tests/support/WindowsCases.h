// The cases whose answers only Windows gives, each as one small operation, shared by the
// Windows-only tests and the kit's probe (carrier-kit-probe.exe), so that what the probe
// prints for a row of windows-answers.tsv is what the test of that row measures.
#pragma once

#include <windows.h>

#include <string>

#include "1-platform/Scoped.h"

namespace testsupport {

// Renames folder to folder + ".away" and back again; the rename's error, or 0.
DWORD RenameError(const std::wstring& folder);

// Makes folder a mount point (a junction) to target, an absolute Win32 path; the error, or 0.
DWORD MakeJunction(const std::wstring& folder, const std::wstring& target);

// Creates a file in folder and deletes it again; the error, or 0.
DWORD CreateIn(const std::wstring& folder, const wchar_t* name);

// Gives folder the High integrity label, no writing up, for it and what it holds; the error, or 0.
DWORD LabelHigh(const std::wstring& folder);

// This thread impersonating a copy of the process's token lowered to medium integrity.
class MediumIntegrity {
public:
    MediumIntegrity();
    ~MediumIntegrity();
    MediumIntegrity(const MediumIntegrity&) = delete;
    MediumIntegrity& operator=(const MediumIntegrity&) = delete;
    bool Active() const { return impersonating_; }

private:
    KernelHandle token_;
    bool impersonating_ = false;
};

// A copy of program at path that nobody may run: a protected DACL that lets its owner read it
// and change the DACL again only; the full one is put back at the end of its scope, so that it
// can be deleted.
class DeniedProgram {
public:
    DeniedProgram(const std::wstring& program, const std::wstring& path);
    ~DeniedProgram();
    DeniedProgram(const DeniedProgram&) = delete;
    DeniedProgram& operator=(const DeniedProgram&) = delete;
    bool Denied() const { return denied_; }

private:
    bool SetDacl(const wchar_t* text);
    std::wstring path_;
    bool denied_ = false;
};

// What the shell answers for a start of file as the bootstrapper asks for one (no UI, done
// before it returns): the thread's last error (0 when it started) and hInstApp.
struct ShellAnswer {
    DWORD error;
    INT_PTR instApp;
};
ShellAnswer ShellStartAnswer(const std::wstring& file);

// Starts program with arguments through CreateProcessW and waits for it (a minute at most);
// the error of the start, or 0 when it ran.
DWORD LaunchError(const std::wstring& program, const std::wstring& arguments);

// A Software Restriction Policies path rule that disallows every program below one folder,
// for all users. Written only where the machine has no rules of its own (an empty
// CodeIdentifiers key, as Windows may keep, counts as none); what it wrote is taken away at the
// end of its scope, and values that were there before are put back.
class ScopedDisallowedPath {
public:
    explicit ScopedDisallowedPath(const std::wstring& folder);
    ~ScopedDisallowedPath();
    ScopedDisallowedPath(const ScopedDisallowedPath&) = delete;
    ScopedDisallowedPath& operator=(const ScopedDisallowedPath&) = delete;

    bool MachineHadNone() const { return free_; }
    bool Set() const { return set_; }

private:
    struct Saved {
        const wchar_t* name;
        bool present;
        DWORD type;
        BYTE data[2048];
        DWORD size;
    };
    // What the kit's runner is told to delete should the program die first: the whole key when
    // this made it, else the rule alone.
    std::wstring Journaled() const;

    bool free_ = false;
    bool existed_ = false;
    bool set_ = false;
    Saved saved_[5] = {};
};

// Whether the machine has Software Restriction Policies rules of its own: a rule under any
// level, or a default level other than unrestricted.
bool MachineHasSaferRules();

}  // namespace testsupport

// The per-user data folder as the system's own folder lookups give it, found without the
// code under test, and its removal from the user's profile before and after a test; and the
// path that the run's own opening of it gives.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <string>

namespace testsupport {

// The known folder's path, or empty when the system gives none.
std::wstring KnownFolderPath(const KNOWNFOLDERID& id);
// The special folder's path (SHGetFolderPathW of shell32), or empty when the system gives none.
std::wstring SpecialFolderPath(int csidl);

// Where the per-user data folder lies on Vista and later (vistaOrLater) or on older systems.
std::wstring ExpectedUserDataFolder(bool vistaOrLater);

// The run's own opening of the per-user data folder (OpenUserDataFolder), its path alone
// copied into out: false, and out empty, when the folder cannot be had or its path would not
// fit capacity characters.
bool GetUserDataFolder(wchar_t* out, int capacity);

// Removes the per-user data folder with its content, and the parents below the system's
// folder that its path added when nothing else lives in them: when made and when destroyed.
class ScopedUserDataFolder {
public:
    explicit ScopedUserDataFolder(bool vistaOrLater);
    ~ScopedUserDataFolder();
    ScopedUserDataFolder(const ScopedUserDataFolder&) = delete;
    ScopedUserDataFolder& operator=(const ScopedUserDataFolder&) = delete;

    const std::wstring& Path() const { return path_; }

private:
    void Remove() const;

    std::wstring base_;
    std::wstring path_;
};

}  // namespace testsupport

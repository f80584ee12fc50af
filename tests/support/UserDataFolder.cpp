#include "UserDataFolder.h"

#include "4-folders/Folders.h"
#include "Profile.h"
#include "TestSupport.h"

namespace testsupport {

std::wstring KnownFolderPath(const KNOWNFOLDERID& id) {
    wchar_t* found = nullptr;
    std::wstring path;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &found)) && found) path = found;
    CoTaskMemFree(found);
    return path;
}

std::wstring SpecialFolderPath(int csidl) {
    wchar_t found[MAX_PATH] = {};
    return SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, found) == S_OK ? found : L"";
}

bool GetUserDataFolder(wchar_t* out, int capacity) {
    if (capacity > 0) out[0] = L'\0';
    wchar_t path[MAX_PATH];
    DWORD error;
    FileHandle folder = OpenUserDataFolder(path, error);
    if (!folder.IsValid() || lstrlenW(path) >= capacity) return false;
    lstrcpynW(out, path, capacity);
    return true;
}

namespace {

std::wstring UserDataBase(bool vistaOrLater) {
    if (vistaOrLater) return KnownFolderPath(profile::USER_DATA_KNOWN_FOLDER);
    std::wstring roaming = SpecialFolderPath(CSIDL_APPDATA);
    return roaming.empty() ? roaming : roaming + profile::USER_DATA_SUFFIX;
}

}  // namespace

std::wstring ExpectedUserDataFolder(bool vistaOrLater) {
    std::wstring base = UserDataBase(vistaOrLater);
    return base.empty() ? base : base + profile::USER_DATA_SUBFOLDER;
}

ScopedUserDataFolder::ScopedUserDataFolder(bool vistaOrLater)
    : base_(vistaOrLater ? KnownFolderPath(profile::USER_DATA_KNOWN_FOLDER) : SpecialFolderPath(CSIDL_APPDATA)),
      path_(ExpectedUserDataFolder(vistaOrLater)) {
    Remove();
}

ScopedUserDataFolder::~ScopedUserDataFolder() { Remove(); }

void ScopedUserDataFolder::Remove() const {
    if (base_.empty() || path_.empty()) return;
    DeleteTree(path_);
    std::wstring parent = path_;
    for (size_t cut = parent.find_last_of(L'\\'); cut != std::wstring::npos && cut > base_.size();
         cut = parent.find_last_of(L'\\')) {
        parent.resize(cut);
        RemoveDirectoryW(parent.c_str());
    }
}

}  // namespace testsupport

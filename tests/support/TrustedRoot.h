// The build's test root trusted by the local machine for a scope (tests of signed
// bootstrappers, and the kit runner's own cases); linked with crypt32.
#pragma once

#include <windows.h>
#include <wincrypt.h>

#include <stdio.h>

#include <string>

#include "ChangeJournal.h"
#include "TestSupport.h"

namespace testsupport {

// The test root trusted by the machine for its scope (the local machine's root store, which
// an administrator changes without a prompt), unless it was trusted already.
class ScopedTrustedRoot {
public:
    explicit ScopedTrustedRoot(const std::string& der) {
        store_ = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
        PCCERT_CONTEXT root = CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                                           static_cast<DWORD>(der.size()));
        BYTE hash[20];
        DWORD size = sizeof(hash);
        if (store_ && root && CertGetCertificateContextProperty(root, CERT_SHA1_HASH_PROP_ID, hash, &size)) {
            wchar_t hex[41] = {};
            for (DWORD i = 0; i < 20; ++i) _snwprintf(hex + i * 2, 3, L"%02x", hash[i]);
            hash_ = hex;
            // Told before it is made: the kit's runner takes it out again if this program dies.
            TellChange(true, changejournal::ROOT, hash_);
            if (CertAddCertificateContextToStore(store_, root, CERT_STORE_ADD_NEW, &added_)) {
                trusted_ = true;
            } else if (GetLastError() == static_cast<DWORD>(CRYPT_E_EXISTS)) {
                trusted_ = true;  // trusted before: left as it was
            }
            if (!added_) TellChange(false, changejournal::ROOT, hash_);
        }
        if (root) CertFreeCertificateContext(root);
    }
    ~ScopedTrustedRoot() {
        if (added_) CertDeleteCertificateFromStore(added_);  // frees the context too
        if (added_) TellChange(false, changejournal::ROOT, hash_);
        if (store_) CertCloseStore(store_, 0);
    }
    ScopedTrustedRoot(const ScopedTrustedRoot&) = delete;
    ScopedTrustedRoot& operator=(const ScopedTrustedRoot&) = delete;
    bool Trusted() const { return trusted_; }

private:
    HCERTSTORE store_ = nullptr;
    PCCERT_CONTEXT added_ = nullptr;
    std::wstring hash_;
    bool trusted_ = false;
};

}  // namespace testsupport

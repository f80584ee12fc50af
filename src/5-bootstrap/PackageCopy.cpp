#include "5-bootstrap/PackageCopy.h"

#include "5-bootstrap/Adler32.h"
#include "Profile.h"

namespace {

// Owns the copy buffer: pages of its own, the same for every package size, so that neither
// the memory the copy needs nor its working set grows with the package.
class CopyBuffer {
public:
    CopyBuffer()
        : bytes_(static_cast<BYTE*>(
              VirtualAlloc(nullptr, profile::PACKAGE_COPY_BUFFER_BYTES, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE))) {}
    ~CopyBuffer() {
        if (bytes_) VirtualFree(bytes_, 0, MEM_RELEASE);
    }
    CopyBuffer(const CopyBuffer&) = delete;
    CopyBuffer& operator=(const CopyBuffer&) = delete;

    BYTE* Bytes() const { return bytes_; }

private:
    BYTE* bytes_;
};

}  // namespace

bool CopyPackage(HANDLE target, const PackageBytes& package, HANDLE source, DWORD& digest) {
    CopyBuffer buffer;
    // Without a buffer, or once a read fails, the rest comes from the mapped resource.
    bool reading = source != INVALID_HANDLE_VALUE && source != nullptr && buffer.Bytes() != nullptr;
    DWORD adler = ADLER32_START;
    for (DWORD done = 0; done < package.size;) {
        DWORD count = package.size - done;
        if (count > profile::PACKAGE_COPY_BUFFER_BYTES) count = profile::PACKAGE_COPY_BUFFER_BYTES;
        const BYTE* bytes = package.data + done;
        if (reading) {
            DWORD read = 0;
            reading = ReadFile(source, buffer.Bytes(), count, &read, nullptr) && read == count;
            if (reading) bytes = buffer.Bytes();
        }
        // The digest is of the very bytes that go to the file.
        adler = UpdateAdler32(adler, bytes, count);
        DWORD written = 0;
        if (!WriteFile(target, bytes, count, &written, nullptr) || written != count) return false;
        done += count;
    }
    digest = adler;
    return true;
}

// A package of the tests' own bytes, as the bootstrapper's located resource would be.
#pragma once

#include <string>

#include "1-digest/Adler32.h"
#include "5-bootstrap/PackageFile.h"

namespace testsupport {

// The located package over bytes (which must outlive it), with its matching digest.
inline PackageBytes PackageOf(const std::string& bytes) {
    PackageBytes package;
    package.data = reinterpret_cast<const BYTE*>(bytes.data());
    package.size = static_cast<DWORD>(bytes.size());
    package.hasDigest = true;
    package.digest = UpdateAdler32(ADLER32_START, package.data, package.size);
    return package;
}

}  // namespace testsupport

// Section 1: the size of the stub without a package, against the NSIS peer's, and the stub's
// own targets bare and with the manifest and version resource that a shipped one carries.
#include "Harness.h"

namespace bench {

namespace {

const LONGLONG BARE_LIMIT = 24 * 1024;
const LONGLONG SHIPPING_LIMIT = 26 * 1024;

// Whether a program carries a resource of that type under id 1 (as the manifest and the
// version resource are).
bool CarriesResource(const std::wstring& path, const wchar_t* type) {
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) return false;
    bool found = FindResourceW(module, MAKEINTRESOURCEW(1), type) != nullptr;
    FreeLibrary(module);
    return found;
}

std::string Bytes(LONGLONG bytes) { return bytes < 0 ? "n/a" : std::to_string(bytes); }

std::string LimitTarget(const char* what, LONGLONG bytes, LONGLONG limit) {
    return std::string(what) + " at most " + std::to_string(limit) + " bytes: " +
           (bytes < 0 ? "not built yet" : Met(bytes <= limit));
}

}  // namespace

void PrintSize() {
    Heading("1. Size: the stub without a package, in bytes");
    LONGLONG carrier = FileSize(g_stub);
    LONGLONG peer = FileSize(g_folder + L"nsis_bench_empty.exe");
    Row({"", "carrier", "NSIS peer", "carrier/peer"});
    Row({"stub (bytes)", Bytes(carrier), Bytes(peer),
         carrier > 0 && peer > 0 ? Format("%.2f", static_cast<double>(carrier) / peer) : "n/a"});
    Note("carrier: bw_bench_stub.exe, the stub wrapped without a package. NSIS peer: Peer.nsi built around an");
    Note("empty payload file (NSIS stub, header, compiled script and icon; no payload bytes).");
    bool met = carrier > 0 && peer > 0 && carrier * 3 <= peer && carrier <= 32768;
    Note(std::string("target: at most a third of the peer's and at most 32768 bytes: ") + Met(met));

    // The stub as built is the bare one until it carries the shipping resources; from then on
    // the bare one is the bench's own link of the same objects with the texts alone.
    bool shipping = carrier > 0 && CarriesResource(g_stub, RT_MANIFEST) && CarriesResource(g_stub, RT_VERSION);
    LONGLONG bare = shipping ? FileSize(g_folder + L"bench_bare_stub.exe") : carrier;
    LONGLONG shipped = shipping ? carrier : -1;
    Row({"bare stub (texts only)", Bytes(bare)});
    Row({"stub with manifest and version", shipped < 0 ? "n/a (not built yet)" : Bytes(shipped)});
    Note(shipping ? "bare stub: bench_bare_stub.exe, carrier's objects and link options, texts 1 and 2 alone."
                  : "bare stub: bw_bench_stub.exe, which carries no manifest or version resource yet.");
    Note("target: " + LimitTarget("bare stub", bare, BARE_LIMIT));
    Note("target: " + LimitTarget("with manifest and version resource", shipped, SHIPPING_LIMIT));
}

}  // namespace bench

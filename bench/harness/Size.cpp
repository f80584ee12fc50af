// Section 1: the size of the stub without a package, against the NSIS peer's, and the stub's
// own targets: bare, and what a wrapped bootstrapper carries beyond its package.
#include "Harness.h"

namespace bench {

namespace {

const LONGLONG BARE_LIMIT = 24 * 1024;
const LONGLONG BEYOND_PACKAGE_LIMIT = 28 * 1024;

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

    LONGLONG bare = FileSize(g_folder + L"carrier-stub.exe");
    LONGLONG wrapped = FileSize(g_folder + L"bw_bench_noop.exe");
    LONGLONG package = FileSize(g_folder + L"bench_noop.exe");
    LONGLONG beyond = wrapped > 0 && package > 0 ? wrapped - package : -1;
    Row({"bare stub (no resources)", Bytes(bare)});
    Row({"wrapped, beyond its package", Bytes(beyond)});
    Note("bare stub: carrier-stub.exe as linked, which every bootstrapper starts from.");
    Note("beyond its package: bw_bench_noop.exe less bench_noop.exe, its package: the stub, texts,");
    Note("manifest, version, digest, the resource tables and the alignment.");
    Note("target: " + LimitTarget("bare stub", bare, BARE_LIMIT));
    Note("target: " + LimitTarget("beyond its package", beyond, BEYOND_PACKAGE_LIMIT));
}

}  // namespace bench

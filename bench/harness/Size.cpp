// Section 1: the size of the stub without a package, against the NSIS peer's.
#include "Harness.h"

namespace bench {

void PrintSize() {
    Heading("1. Size: the stub without a package, in bytes");
    LONGLONG carrier = FileSize(g_stub);
    LONGLONG peer = FileSize(g_folder + L"nsis_bench_empty.exe");
    Row({"", "carrier", "NSIS peer", "carrier/peer"});
    Row({"stub (bytes)", carrier < 0 ? "n/a" : std::to_string(carrier), peer < 0 ? "n/a" : std::to_string(peer),
         carrier > 0 && peer > 0 ? Format("%.2f", static_cast<double>(carrier) / peer) : "n/a"});
    Note("carrier: carrier_stub.exe, no package resource. NSIS peer: Peer.nsi built around an");
    Note("empty payload file (NSIS stub, header, compiled script and icon; no payload bytes).");
    bool met = carrier > 0 && peer > 0 && carrier * 3 <= peer && carrier <= 32768;
    Note(std::string("target: at most a third of the peer's and at most 32768 bytes: ") + Met(met));
}

}  // namespace bench

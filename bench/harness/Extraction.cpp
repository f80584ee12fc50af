// Section 3: extraction of padded packages, against CopyFileW and the NSIS peer, and the
// cost of the package digest beside it.
#include "Harness.h"

namespace bench {

namespace {

const int SIZES_MIB[] = {1, 64, 256};
const int TARGET_FROM_MIB = 64;  // the speed targets hold from this size on
const int DIGEST_MIB = 256;      // the size the digest probe covers

// The digest rows: the bootstrapper's own digest routine over DIGEST_MIB MiB, against the
// net extraction time of a package of that size.
void PrintDigest(double netMs) {
    Case probe = Case::Program(L"bench_digest.exe");
    if (probe.missing) {
        Row({"digest of " + std::to_string(DIGEST_MIB) + " MiB", "n/a (bench_digest.exe not built)"});
        Note("target: the digest at most 5% of the extraction time of a 256 MiB package: n/a");
        return;
    }
    Progress("package digest");
    probe.kind = Case::Reported;
    RunRounds({&probe}, "package digest");
    double digest = probe.Value();
    double share = digest >= 0 && netMs > 0 ? digest / netMs : -1;
    Row({"digest of " + std::to_string(DIGEST_MIB) + " MiB, time", Ms(digest), "of carrier net",
         share >= 0 ? Format("%.1f%%", share * 100) : "n/a"});
    Note("The bootstrapper's digest routine timed inside a program of its own over 256 MiB, fed");
    Note("one buffer at a time as the extraction feeds it, against carrier net at 256 MiB.");
    Note(std::string("target: the digest at most 5% of the extraction time of a 256 MiB package: ") +
         (share >= 0 ? Met(share <= 0.05) : "n/a"));
}

}  // namespace

void PrintExtraction() {
    Heading("3. Extraction: time beyond the direct run of the same installer, ms (medians)");
    Row({"package", "CopyFileW", "carrier", "NSIS peer", "carrier net", "NSIS net"});
    std::string fastTargets, fasterTargets;
    double digestNet = -1;
    for (int mib : SIZES_MIB) {
        std::string size = std::to_string(mib) + " MiB";
        Progress(("extraction, " + size).c_str());
        std::wstring tag = std::to_wstring(mib) + L"m";
        Case direct = Case::Program(L"bench_noop_" + tag + L".exe");
        Case copy = Case::CopyOf(L"bench_noop_" + tag + L".exe");
        Case carrier = Case::Program(L"bw_bench_" + tag + L".exe");
        Case peer = Case::Program(L"nsis_bench_" + tag + L".exe");
        Case bare = Case::Program(L"bw_bench_noop.exe");
        Case peerBare = Case::Program(L"nsis_bench_noop.exe");
        RunRounds({&direct, &copy, &carrier, &peer, &bare, &peerBare}, "extraction, " + size);
        double d = direct.Value(), k = copy.Value();
        double c = carrier.Value() > 0 && d > 0 ? carrier.Value() - d : -1;
        double p = peer.Value() > 0 && d > 0 ? peer.Value() - d : -1;
        bool haveNet = carrier.Usable() && bare.Usable(), havePeerNet = peer.Usable() && peerBare.Usable();
        double net = haveNet ? carrier.Value() - bare.Value() : -1;
        double peerNet = havePeerNet ? peer.Value() - peerBare.Value() : -1;
        if (mib == DIGEST_MIB) digestNet = net;
        double copyRate = MibPerSecond(mib, k), carrierRate = MibPerSecond(mib, c);
        double peerRate = MibPerSecond(mib, p), netRate = MibPerSecond(mib, net);
        double peerNetRate = MibPerSecond(mib, peerNet);
        Row({size + ", time", Ms(k), Ms(c), Ms(p), haveNet ? Signed(net) : "n/a", havePeerNet ? Signed(peerNet) : "n/a"});
        auto figure = [](bool have, double ms) { return have ? Format("%.2f", ms) : std::string("nan"); };
        RecordFigures("extraction " + std::to_string(mib) + " " + figure(copy.Usable(), k) + " " + figure(haveNet, net) +
                      " " + figure(havePeerNet, peerNet));
        Row({size + ", MiB/s", Rate(copyRate), Rate(carrierRate), Rate(peerRate), Rate(netRate), Rate(peerNetRate)});
        auto share = [&](double rate) { return rate > 0 && copyRate > 0 ? Percent(rate / copyRate) : "n/a"; };
        Row({size + ", of CopyFileW's MiB/s", "100%", share(carrierRate), share(peerRate), share(netRate),
             share(peerNetRate)});
        if (mib < TARGET_FROM_MIB) continue;
        bool fast = netRate > 0 && copyRate > 0 && netRate >= 0.9 * copyRate;
        bool faster = net > 0 && peerNet > 0 && net < peerNet;
        fastTargets += std::string(fastTargets.empty() ? " " : "; ") + size + ": " + Met(fast);
        fasterTargets += std::string(fasterTargets.empty() ? " " : "; ") + size + ": " + Met(faster);
    }
    Note("carrier, NSIS peer: the bootstrapper's wall time minus that of the padded installer");
    Note("started directly. carrier net, NSIS net: minus that of the same bootstrapper around the");
    Note("bare no-op installer instead, leaving the part that grows with the package (write and");
    Note("delete). CopyFileW: the padded installer copied into the runs' temporary folder.");
    Note("target: carrier net at least 90% of CopyFileW's MiB/s:" + fastTargets);
    Note("target: carrier net below NSIS net:" + fasterTargets);
    PrintDigest(digestNet);
}

}  // namespace bench

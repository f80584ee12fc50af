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
    Heading("3. Extraction: time beyond the direct run of the same installer, ms (round by round)");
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
        Spread k = SpreadOf(copy.ms);
        Spread c = RoundDifferences(carrier, direct), p = RoundDifferences(peer, direct);
        Spread net = RoundDifferences(carrier, bare), peerNet = RoundDifferences(peer, peerBare);
        if (mib == DIGEST_MIB) digestNet = net.median;
        auto median = [](const Spread& s) { return s.Usable() ? s.median : -1; };
        double copyRate = MibPerSecond(mib, median(k)), carrierRate = MibPerSecond(mib, median(c));
        double peerRate = MibPerSecond(mib, median(p)), netRate = MibPerSecond(mib, median(net));
        double peerNetRate = MibPerSecond(mib, median(peerNet));
        auto difference = [](const Spread& s) { return s.Usable() ? Signed(s.median) : std::string("n/a"); };
        auto range = [](const Spread& s) {
            return s.Usable() ? Signed(s.low) + " to " + Signed(s.high) : std::string("n/a");
        };
        Row({size + ", time", Ms(median(k)), difference(c), difference(p), difference(net), difference(peerNet)});
        Row({size + ", spread", k.Usable() ? Ms(k.low) + " to " + Ms(k.high) : "n/a", range(c), range(p), range(net),
             range(peerNet)});
        auto figure = [](const Spread& s) { return s.Usable() ? Format("%.2f", s.median) : std::string("nan"); };
        RecordFigures("extraction " + std::to_string(mib) + " " + figure(k) + " " + figure(net) + " " +
                      figure(peerNet));
        Row({size + ", MiB/s", Rate(copyRate), Rate(carrierRate), Rate(peerRate), Rate(netRate), Rate(peerNetRate)});
        auto share = [&](double rate) { return rate > 0 && copyRate > 0 ? Percent(rate / copyRate) : "n/a"; };
        Row({size + ", of CopyFileW's MiB/s", "100%", share(carrierRate), share(peerRate), share(netRate),
             share(peerNetRate)});
        if (mib < TARGET_FROM_MIB) continue;
        // Both targets round by round: net at least 90% of CopyFileW's rate is net at most
        // CopyFileW's time / 0.9; below the peer is carrier net minus NSIS net below 0.
        Spread slower = PerRound({&carrier, &bare, &copy},
                                 [](const double* round) { return round[0] - round[1] - round[2] / 0.9; });
        Spread behind = PerRound({&carrier, &bare, &peer, &peerBare},
                                 [](const double* round) { return (round[0] - round[1]) - (round[2] - round[3]); });
        fastTargets += std::string(fastTargets.empty() ? " " : "; ") + size + ": " + AtMost(slower, 0) + " (" +
                       SignedSpread(slower) + ")";
        fasterTargets += std::string(fasterTargets.empty() ? " " : "; ") + size + ": " + AtMost(behind, 0) + " (" +
                         SignedSpread(behind) + ")";
    }
    Note("carrier, NSIS peer: the bootstrapper's wall time minus that of the padded installer");
    Note("started directly in the same round. carrier net, NSIS net: minus that of the same");
    Note("bootstrapper around the bare no-op installer in the same round instead, leaving the part");
    Note("that grows with the package (write and delete). CopyFileW: the padded installer copied");
    Note("into the runs' temporary folder. Each figure is the median of the rounds' differences;");
    Note("spread: their 25th to 75th percentile. A target is met or not met where the whole spread");
    Note("lies on one side of it; \"spread covers target\" where it does not.");
    Note("target: carrier net at least 90% of CopyFileW's MiB/s (round by round: net minus");
    Note("CopyFileW / 0.9 at most 0 ms):" + fastTargets);
    Note("target: carrier net below NSIS net (round by round: carrier net minus NSIS net below 0 ms):");
    Note(" " + fasterTargets);
    PrintDigest(digestNet);
}

}  // namespace bench

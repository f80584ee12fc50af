// Section 3: extraction of padded packages, against CopyFileW and the NSIS peer.
#include "Harness.h"

namespace bench {

namespace {

const int SIZES_MIB[] = {1, 64, 256};

}  // namespace

void PrintExtraction() {
    Heading("3. Extraction: time beyond the direct run of the same installer, ms (medians)");
    Row({"package", "CopyFileW", "carrier", "NSIS peer", "carrier net"});
    std::vector<std::string> targets;
    for (int mib : SIZES_MIB) {
        std::string size = std::to_string(mib) + " MiB";
        Progress(("extraction, " + size).c_str());
        std::wstring tag = std::to_wstring(mib) + L"m";
        Case direct = Case::Program(L"bench_noop_" + tag + L".exe");
        Case copy = Case::CopyOf(L"bench_noop_" + tag + L".exe");
        Case carrier = Case::Program(L"bw_bench_" + tag + L".exe");
        Case peer = Case::Program(L"nsis_bench_" + tag + L".exe");
        Case bare = Case::Program(L"bw_bench_noop.exe");
        RunRounds({&direct, &copy, &carrier, &peer, &bare});
        double d = direct.Value(), k = copy.Value();
        double c = carrier.Value() > 0 && d > 0 ? carrier.Value() - d : -1;
        double p = peer.Value() > 0 && d > 0 ? peer.Value() - d : -1;
        double net = carrier.Value() > 0 && bare.Value() > 0 ? carrier.Value() - bare.Value() : -1;
        double copyRate = MibPerSecond(mib, k), carrierRate = MibPerSecond(mib, c);
        double peerRate = MibPerSecond(mib, p), netRate = MibPerSecond(mib, net);
        Row({size + ", time", Ms(k), Ms(c), Ms(p), carrier.Usable() && bare.Usable() ? Signed(net) : "n/a"});
        Row({size + ", MiB/s", Rate(copyRate), Rate(carrierRate), Rate(peerRate), Rate(netRate)});
        auto share = [&](double rate) { return rate > 0 && copyRate > 0 ? Percent(rate / copyRate) : "n/a"; };
        Row({size + ", of CopyFileW's MiB/s", "100%", share(carrierRate), share(peerRate), share(netRate)});
        bool met = carrierRate > 0 && copyRate > 0 && carrierRate >= 0.9 * copyRate;
        targets.push_back(size + ": " + Met(met));
    }
    Note("carrier, NSIS peer: the bootstrapper's wall time minus that of the padded installer");
    Note("started directly. carrier net: minus that of the bootstrapper around the bare no-op");
    Note("installer instead, leaving the part that grows with the package (write and delete).");
    Note("CopyFileW: the padded installer copied into the runs' temporary folder (copy only).");
    std::string line = "target: at least 90% of CopyFileW's MiB/s:";
    for (const std::string& target : targets) line += " " + target + ";";
    line.pop_back();
    Note(line);
}

}  // namespace bench

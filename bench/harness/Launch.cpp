// Section 2: the launch overhead of the bootstrapper around a no-op installer.
#include "Harness.h"

namespace bench {

void PrintLaunch() {
    Progress("launch overhead");
    Case direct = Case::Program(L"bench_noop.exe");
    Case carrier = Case::Program(L"bw_bench_noop.exe");
    Case peer = Case::Program(L"nsis_bench_noop.exe");
    Case user32 = Case::Program(L"bench_noop_user32.exe");
    Case stub = Case::At(g_stub, L"", static_cast<DWORD>(-1));
    Case floor = Case::Program(L"bench_floor.exe", L"\"" + g_folder + L"bench_noop.exe\"");
    // Three times the rounds of the other groups: the ratio to the floor compares two
    // overheads that differ by a few milliseconds.
    int rounds = RunRounds({&direct, &carrier, &peer, &user32, &stub, &floor}, "launch overhead", 3 * g_rounds,
                           3 * GROUP_BUDGET_MS);
    Heading("2. Launch overhead: the no-op installer, ms (median of " + std::to_string(rounds) + " rounds)");
    double d = direct.Value(), c = carrier.Value(), p = peer.Value();
    Row({"", "direct", "carrier", "NSIS peer"});
    Row({"wall time, start to end", Ms(d), Ms(c), Ms(p)});
    if (d > 0) {
        Row({"beyond the direct run", "", c > 0 ? Signed(c - d) : "n/a", p > 0 ? Signed(p - d) : "n/a"});
        Row({"ratio to the direct run", "", c > 0 ? Times(c / d) : "n/a", p > 0 ? Times(p / d) : "n/a"});
    }
    bool within = d > 0 && c > 0 && c <= d * 1.05;
    bool below = c > 0 && p > 0 && c - d < p - d;
    Row({"of which, for comparison:", "wall time", "beyond direct"});
    Row({"  no-op installer loading user32", Ms(user32.Value()),
         d > 0 && user32.Usable() ? Signed(user32.Value() - d) : "n/a"});
    Row({"  carrier stub alone, no package", Ms(stub.Value()),
         d > 0 && stub.Usable() ? Signed(stub.Value() - d) : "n/a"});
    double f = floor.Value();
    Row({"  the floor launcher", Ms(f), d > 0 && f > 0 ? Signed(f - d) : "n/a"});
    double ratio = d > 0 && c > d && f > d ? (c - d) / (f - d) : -1;
    Row({"carrier's overhead / the floor's", ratio > 0 ? Times(ratio) : "n/a"});
    Note("Each started by the harness with CreateProcessW, timed with QueryPerformanceCounter");
    Note("from before the start to the end of the wait. The carrier stub alone binds its system");
    Note("libraries, makes its folder and ends with -1 at the launch: one process, no installer.");
    Note("The installer ends with 0, so the follow-up tasks run too (product not registered, no");
    Note("store: they find nothing to do).");
    Note("The floor launcher: carrier's start-up, import table and library loader around");
    Note("CoInitialize, ShellExecuteExW of the no-op installer already on disk, the wait and the");
    Note("exit code: the least that a bootstrapper of this design does.");
    Note(std::string("target: within 5% of the direct run: ") + Met(within) + "; below the peer's: " + Met(below));
    Note(std::string("target: carrier's overhead at most 1.05 times the floor's: ") +
         (ratio > 0 ? Met(ratio <= 1.05) : "n/a"));
}

}  // namespace bench

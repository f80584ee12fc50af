// The journal of changes to the machine (policy keys, a trusted root, a virtual disk) that
// the kit's runner keeps for the programs it runs: each change is written down as it is made
// and again as it is undone, so that the runner can undo what a program that died, or a run
// that died, left behind. The runner names its journal to the programs it starts in the
// variable below; each line is "<process id> <+ or -> <kind> <what>", in UTF-8.
#pragma once

#include <stdlib.h>

#include <string>

namespace changejournal {

constexpr const wchar_t VARIABLE[] = L"CARRIER_KIT_JOURNAL";
// A registry key and everything below it, "HKLM\..." or "HKCU\...", as a 32-bit program sees it.
constexpr const char KEY[] = "key";
// The same in the registry's 64-bit view.
constexpr const char KEY64[] = "key64";
// A certificate in the local machine's root store, by the hexadecimal of its SHA-1 hash.
constexpr const char ROOT[] = "root";
// A virtual disk: "<its file>|<the folder it is mounted at>".
constexpr const char VDISK[] = "vdisk";

struct Entry {
    unsigned long processId = 0;
    bool made = false;  // made, or undone
    std::string kind;
    std::string what;
};

inline std::string Line(unsigned long processId, bool made, const std::string& kind, const std::string& what) {
    return std::to_string(processId) + (made ? " + " : " - ") + kind + " " + what + "\n";
}

// Reads one line without its end; false for a line that is not an entry.
inline bool Parse(const std::string& line, Entry& entry) {
    size_t sign = line.find(' ');
    if (sign == std::string::npos || sign + 3 >= line.size() || line[sign + 2] != ' ') return false;
    size_t kindEnd = line.find(' ', sign + 3);
    if (kindEnd == std::string::npos) return false;
    entry.processId = strtoul(line.c_str(), nullptr, 10);
    entry.made = line[sign + 1] == '+';
    entry.kind = line.substr(sign + 3, kindEnd - sign - 3);
    entry.what = line.substr(kindEnd + 1);
    return line[sign + 1] == '+' || line[sign + 1] == '-';
}

}  // namespace changejournal

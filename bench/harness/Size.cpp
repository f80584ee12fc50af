// Section 1: the size of the stub without a package, against the NSIS peer's, and the stub's
// own targets: bare, and what a wrapped bootstrapper carries beyond its package.
#include "Harness.h"

#include <stddef.h>
#include <string.h>

#include <algorithm>

namespace bench {

namespace {

const LONGLONG BARE_LIMIT = 24 * 1024;
const LONGLONG BEYOND_PACKAGE_LIMIT = 28 * 1024;

std::string Bytes(LONGLONG bytes) { return bytes < 0 ? "n/a" : std::to_string(bytes); }

// One block of an image file: the headers or a section, with the bytes it uses and the
// bytes its file blocks hold.
struct Block {
    std::string name;
    DWORD used = 0;
    DWORD held = 0;
};

bool ReadAt(HANDLE file, LONG offset, void* buffer, DWORD size) {
    DWORD read = 0;
    return SetFilePointer(file, offset, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
           ReadFile(file, buffer, size, &read, nullptr) && read == size;
}

// The headers and sections of a 32-bit image and its file alignment; false when the file
// cannot be read as one.
bool ReadBlocks(const std::wstring& path, std::vector<Block>& blocks, DWORD& alignment) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    IMAGE_DOS_HEADER dos;
    IMAGE_NT_HEADERS32 nt;
    bool read = ReadAt(file, 0, &dos, sizeof(dos)) && dos.e_magic == IMAGE_DOS_SIGNATURE &&
                ReadAt(file, dos.e_lfanew, &nt, sizeof(nt)) && nt.Signature == IMAGE_NT_SIGNATURE &&
                nt.OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC;
    std::vector<IMAGE_SECTION_HEADER> sections(read ? nt.FileHeader.NumberOfSections : 0);
    LONG table = dos.e_lfanew + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) + nt.FileHeader.SizeOfOptionalHeader;
    read = read && (sections.empty() ||
                    ReadAt(file, table, sections.data(), static_cast<DWORD>(sections.size() * sizeof(sections[0]))));
    CloseHandle(file);
    if (!read) return false;
    alignment = nt.OptionalHeader.FileAlignment;
    blocks.clear();
    DWORD headers = static_cast<DWORD>(table + sections.size() * sizeof(IMAGE_SECTION_HEADER));
    blocks.push_back({"headers", headers, nt.OptionalHeader.SizeOfHeaders});
    for (const IMAGE_SECTION_HEADER& section : sections) {
        char name[IMAGE_SIZEOF_SHORT_NAME + 1] = {};
        memcpy(name, section.Name, IMAGE_SIZEOF_SHORT_NAME);
        blocks.push_back({name, section.Misc.VirtualSize, section.SizeOfRawData});
    }
    return true;
}

// The bytes a block can still grow by before its file needs another block: what its file
// blocks hold beyond what it uses. A section whose tail lies beyond its file bytes (zeros
// the loader supplies) and one without file bytes grow in memory alone.
std::string Headroom(const Block& block) {
    if (block.held == 0) return "no file bytes";
    if (block.used > block.held) return "0 (+" + std::to_string(block.used - block.held) + " in memory)";
    return std::to_string(block.held - block.used);
}

// The headroom rows of the bare stub and of the bootstrappers made from it, section by
// section; the first image that can be read gives the section names and the file alignment.
void PrintHeadroom() {
    const wchar_t* const files[] = {L"carrier-stub.exe", L"bw_bench_stub.exe", L"bw_bench_noop.exe"};
    std::vector<Block> images[3];
    DWORD alignment = 0;
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
        DWORD imageAlignment = 0;
        if (!ReadBlocks(g_folder + files[i], images[i], imageAlignment)) continue;
        if (alignment == 0) alignment = imageAlignment;
        for (const Block& block : images[i]) {
            if (std::find(names.begin(), names.end(), block.name) == names.end()) names.push_back(block.name);
        }
    }
    if (names.empty()) {
        Row({"headroom", "n/a (carrier-stub.exe, bw_bench_stub.exe, bw_bench_noop.exe not built)"});
        return;
    }
    Row({"headroom, bytes", "bare stub", "wrapped, empty", "wrapped, no-op", "used (bare)"});
    for (const std::string& name : names) {
        std::vector<std::string> cells = {"  " + name};
        const Block* bare = nullptr;
        for (int i = 0; i < 3; ++i) {
            auto found = std::find_if(images[i].begin(), images[i].end(),
                                      [&](const Block& block) { return block.name == name; });
            cells.push_back(found == images[i].end() ? "-" : Headroom(*found));
            if (i == 0 && found != images[i].end()) bare = &*found;
        }
        cells.push_back(bare ? std::to_string(bare->used) : "-");
        Row(cells);
    }
    Note("headroom: the bytes each part of the image can grow by before its file needs another");
    Note(std::to_string(alignment) +
         "-byte block (the file alignment): its file bytes less the bytes it uses (headers: up");
    Note("to the end of the section table). bare stub: carrier-stub.exe; wrapped, empty:");
    Note("bw_bench_stub.exe (texts, manifest, version, no package); wrapped, no-op: bw_bench_noop.exe,");
    Note("whose .rsrc ends with its package.");
}

std::string LimitTarget(const char* what, LONGLONG bytes, LONGLONG limit) {
    return std::string(what) + " at most " + std::to_string(limit) +
           " bytes: " + (bytes < 0 ? "not built yet" : Met(bytes <= limit));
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
    PrintHeadroom();
}

}  // namespace bench

#include "1-platform/ImageFile.h"

#include "1-platform/SystemLibrary.h"

namespace {

// The file alignment below which the loader rounds a section's raw offset down.
constexpr DWORD LOADER_FILE_ALIGNMENT = 512;
constexpr LONG STATUS_SAME_FILE = 0;

using AreMappedFilesTheSameRoutine = LONG(WINAPI*)(PVOID image, PVOID view);

}  // namespace

bool FindFileOffset(HMODULE module, const BYTE* data, DWORD size, DWORD& offset) {
    const BYTE* base = reinterpret_cast<const BYTE*>(module);
    if (!base || data < base) return false;
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) return false;
    const IMAGE_NT_HEADERS* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    if (headers->Signature != IMAGE_NT_SIGNATURE) return false;
    DWORD address = static_cast<DWORD>(data - base);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(headers);
    for (WORD i = 0; i < headers->FileHeader.NumberOfSections; ++i, ++section) {
        // Only the part that both lies in the file and is mapped holds the file's own bytes.
        DWORD extent = section->SizeOfRawData;
        if (section->Misc.VirtualSize != 0 && section->Misc.VirtualSize < extent) extent = section->Misc.VirtualSize;
        if (address < section->VirtualAddress) continue;
        DWORD into = address - section->VirtualAddress;
        if (into >= extent || size > extent - into) continue;
        // An offset the loader would round is not taken: the bytes there would be others.
        if (section->PointerToRawData % LOADER_FILE_ALIGNMENT != 0) return false;
        offset = section->PointerToRawData + into;
        return true;
    }
    return false;
}

bool IsImageFile(HMODULE module, HANDLE file) {
    // The file's name proves nothing: a running program's file can be renamed away and
    // another put in its place. The kernel answers from the files themselves: whether a view
    // of the opened file and the image were mapped from the same one.
    AreMappedFilesTheSameRoutine areMappedFilesTheSame = nullptr;
    if (!LookupRoutine(NtdllLibrary(), "NtAreMappedFilesTheSame", areMappedFilesTheSame)) return false;
    KernelHandle mapping(CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping.IsValid()) return false;
    MappedView view(MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 1));
    return view.IsValid() && areMappedFilesTheSame(module, view.Get()) == STATUS_SAME_FILE;
}

FileHandle OpenImageBytes(HMODULE module, const BYTE* data, DWORD size) {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    DWORD offset = 0;
    // Shared for reading only: while it is open, nobody can rename it away and put another
    // file in its place, so the check below holds for as long as it is read.
    FileHandle source(length == 0 || length >= MAX_PATH || !FindFileOffset(module, data, size, offset)
                          ? INVALID_HANDLE_VALUE
                          : CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    LARGE_INTEGER at;
    at.QuadPart = offset;
    if (source.IsValid() &&
        !(IsImageFile(module, source.Get()) && SetFilePointerEx(source.Get(), at, nullptr, FILE_BEGIN))) {
        source.Reset();
    }
    return source;
}

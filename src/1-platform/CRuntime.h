// The C runtime's routines that the bootstrapper calls, declared as what they are: routines of
// msvcrt.dll. Called through the import table, as the system's routines are, rather than each
// through a jump stub of the import library (eight bytes a routine, and the headers declare
// them without the import).
#pragma once

#include <stddef.h>
#include <string.h>
#include <wchar.h>

extern "C" {
__declspec(dllimport) int __cdecl wcscmp(const wchar_t* first, const wchar_t* second);
__declspec(dllimport) int __cdecl wcsncmp(const wchar_t* first, const wchar_t* second, size_t count);
__declspec(dllimport) wchar_t* __cdecl wcschr(const wchar_t* text, wchar_t character);
__declspec(dllimport) wchar_t* __cdecl wcsstr(const wchar_t* text, const wchar_t* part);
__declspec(dllimport) wchar_t* __cdecl wcstok(wchar_t* text, const wchar_t* delimiters);
__declspec(dllimport) long __cdecl wcstol(const wchar_t* text, wchar_t** end, int base);
__declspec(dllimport) void* __cdecl memmove(void* destination, const void* source, size_t count);
}

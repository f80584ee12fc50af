// The check of a format against its arguments, while compiling: each case below is a
// static_assert, so a wrong answer fails the build of this program.
#include <windows.h>

#include "2-text/BoundedFormat.h"

namespace {

using Text = const wchar_t*;
using Bytes = const char*;

// Formats that read what they are given.
static_assert(FormatTakes<>(L"no conversion at all, 100%% of it"));
static_assert(FormatTakes<Text, Text>(L"%s\\%s"));
static_assert(FormatTakes<Text, DWORD>(L"%sfolder-%lu"));
static_assert(FormatTakes<unsigned long, WORD, BYTE, BYTE>(L"{%08lX-%04X-%02X%02x}"));
static_assert(FormatTakes<Text, Text>(L"%-20.5s|%ls"));
static_assert(FormatTakes<Bytes, Bytes>(L"%hs %S"));
static_assert(FormatTakes<Text>(L"%lS"));
static_assert(FormatTakes<unsigned, int, wchar_t>(L"%#x %d %c"));
static_assert(FormatTakes<ULONGLONG, LONGLONG>(L"%I64u %I64d"));

// Formats that do not: of another kind, too few or too many arguments, or conversions that
// the platform formatter does not have.
static_assert(!FormatTakes<DWORD>(L"%s"));
static_assert(!FormatTakes<Text>(L"%lu"));
static_assert(!FormatTakes<Text>(L"%S"));   // a narrow text to wsprintfW
static_assert(!FormatTakes<Bytes>(L"%s"));  // a wide text to wsprintfW
static_assert(!FormatTakes<Text>(L"%s%s"));
static_assert(!FormatTakes<Text, Text>(L"%s"));
static_assert(!FormatTakes<Text, DWORD>(L"%sfolder-%s"));
static_assert(!FormatTakes<DWORD>(L"%I64u"));
static_assert(!FormatTakes<ULONGLONG>(L"%lu"));
static_assert(!FormatTakes<int>(L"%f"));
static_assert(!FormatTakes<int>(L"%p"));
static_assert(!FormatTakes<>(L"a lone %"));
static_assert(!FormatTakes<Text>(L"%I64s"));

}  // namespace

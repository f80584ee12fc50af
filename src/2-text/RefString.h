// RefString: the system's wide string. One pointer to terminated UTF-16 characters, with a
// header of three counts in front; copies share one block until one of them changes
// (copy-on-write); every empty string without a block shares one static empty block.
// Running out of memory never escapes: the operation that needed memory settles as its
// comment says.
#pragma once

#include <windows.h>

#include <stdarg.h>

// The header that lies directly in front of a block's characters.
struct RefStringHeader {
    LONG refCount;  // holders of the block; 0 only for the shared empty block
    LONG length;    // characters of text, terminator not counted
    LONG capacity;  // characters the block can hold, terminator not counted
};

// The one block of every empty string that owns none: never counted up or down, never freed.
struct RefStringEmptyBlock {
    RefStringHeader header;
    wchar_t terminator;
};
extern RefStringEmptyBlock SHARED_EMPTY;

class RefString {
public:
    // The empty value; a static empty string needs no code at start-up.
    constexpr RefString() : text_(&SHARED_EMPTY.terminator) {}
    // A private copy of text; null, empty text or no memory give the empty value.
    explicit RefString(const wchar_t* text);
    // Shares other's block.
    RefString(const RefString& other);
    RefString& operator=(const RefString& other) {
        Assign(other);
        return *this;
    }
    ~RefString();

    // Shares other's text (the empty value is copied, never shared by count); needs no
    // memory, so it cannot fail.
    void Assign(const RefString& other);
    // Holds a copy of text (null counts as empty); false, the string empty, when out of
    // memory. text must not lie inside this string's own block.
    [[nodiscard]] bool Assign(const wchar_t* text);
    // Holds a copy of the first count characters of text (which has at least that many);
    // false, the string empty, when out of memory. text must not lie inside this string's
    // own block.
    [[nodiscard]] bool Assign(const wchar_t* text, int count);
    // Adds text (null counts as empty) at the end; false, the old text kept, when out of memory.
    [[nodiscard]] bool Append(const wchar_t* text);

    // The terminated characters; never null; valid until this string next changes.
    const wchar_t* Text() const { return text_; }
    int Length() const { return Header()->length; }
    bool IsEmpty() const { return Header()->length == 0; }
    // The unit at index; index Length() gives the terminator. No bounds check.
    wchar_t CharAt(int index) const { return text_[index]; }
    // Ordinal, case-sensitive comparison with text (not null).
    bool DiffersFrom(const wchar_t* text) const;
    // Index of the first occurrence of text (not null) from index 0; -1 when absent.
    int Find(const wchar_t* text) const;
    // Index of the first ch at or after start; -1 when start is outside the text or none.
    int FindChar(wchar_t ch, int start) const;
    // A new, unshared string of up to count characters from first (clamped to the text);
    // empty when out of memory.
    RefString Mid(int first, int count) const;
    RefString Mid(int first) const;
    // Removes up to count characters at index; false, the string empty, when out of memory
    // for the private copy.
    [[nodiscard]] bool Delete(int index, int count);
    // Converts every letter to lower case, in place; false, the string empty, when out of
    // memory for the private copy.
    [[nodiscard]] bool FoldCase();

    // Lets go of the block; the string becomes the empty value.
    void Release();

    // Format and the buffer operations are the tests' (tests/support/RefStringFormat.cpp).
    // Replaces the text by the result of format (wsprintfW rules) and its arguments; false,
    // the text unchanged, when no block could be had or the result would exceed what the
    // platform formatter can write whole. Floating-point conversions are not supported: they
    // write a diagnostic to the debugger output and raise a debugger break.
    bool Format(const wchar_t* format, ...);
    bool FormatV(const wchar_t* format, va_list arguments);
    // A writable pointer to the characters, with room for n characters and the terminator
    // and the text kept; null, the string unchanged, when no block could be had.
    wchar_t* GetBuffer(int n);
    // Fixes the length after characters were written through GetBuffer: newLength, or with -1
    // the text up to its first zero unit; never beyond the block's capacity.
    void ReleaseBuffer(int newLength);

private:
    RefStringHeader* Header() const;
    bool IsSharedEmpty() const;
    // Points at a new private block of exactly n characters; false (string unchanged) when
    // out of memory.
    bool Allocate(int n);
    // Lets go of a block that this string no longer points at.
    static void Release(wchar_t* block);
    // Takes a private copy of a shared block before a change in place; false, the string
    // empty, when out of memory.
    bool MakeUnique();
    // Makes room for a whole new text of n characters.
    bool PrepareWrite(int n);
    // Points at a new block holding textA then textB.
    bool ConcatCopy(int a, const wchar_t* textA, int b, const wchar_t* textB);

    wchar_t* text_;
};

// The estimating pass of RefString::Format: the longest result that format is expected to give
// with these arguments, which it reads in step with the conversions. It can fall short of the
// result (a text whose width exceeds its precision), so it only ever sizes a buffer from below.
int EstimateFormatLength(const wchar_t* format, va_list arguments);

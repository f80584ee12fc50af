#include "2-text/RefString.h"

#include "1-platform/CRuntime.h"

#include "1-platform/SystemRoutines.h"
#include "2-text/TextHeap.h"

// Its fields are only ever rewritten with the values they already hold. All of them are
// zero, so the block takes no bytes in the file (it lies in the zero-filled data); no heap
// block ever has a count below 1, and the empty value is told by its address.
RefStringEmptyBlock SHARED_EMPTY = {{0, 0, 0}, L'\0'};

namespace {

wchar_t* EmptyText() { return &SHARED_EMPTY.terminator; }

RefStringHeader* HeaderOf(wchar_t* text) {
    return reinterpret_cast<RefStringHeader*>(reinterpret_cast<BYTE*>(text) - sizeof(RefStringHeader));
}

void CopyUnits(wchar_t* target, const wchar_t* source, int count) {
    if (count > 0) CopyMemory(target, source, count * sizeof(wchar_t));
}

int LengthOf(const wchar_t* text) { return text ? lstrlenW(text) : 0; }

}  // namespace

// Out of memory leaves the empty value, as the declaration says.
RefString::RefString(const wchar_t* text) : text_(EmptyText()) { static_cast<void>(Assign(text)); }

RefString::RefString(const RefString& other) : text_(other.text_) {
    // The shared empty block is never counted.
    if (!IsSharedEmpty()) InterlockedIncrement(&Header()->refCount);
}

RefString::~RefString() { Release(text_); }

RefStringHeader* RefString::Header() const { return HeaderOf(text_); }

bool RefString::IsSharedEmpty() const { return text_ == EmptyText(); }

bool RefString::Allocate(int n) {
    if (n == 0) {
        text_ = EmptyText();
        return true;
    }
    // 12 bytes of header and n + 1 units; a count that cannot be sized is out of memory too.
    if (n < 0 || n > (0x7FFFFFFF - static_cast<int>(sizeof(RefStringHeader))) / 2 - 1) return false;
    void* block = AllocateTextBlock(sizeof(RefStringHeader) + (n + 1) * sizeof(wchar_t));
    if (!block) return false;
    RefStringHeader* header = static_cast<RefStringHeader*>(block);
    header->refCount = 1;
    header->length = n;
    header->capacity = n;
    text_ = reinterpret_cast<wchar_t*>(header + 1);
    text_[n] = L'\0';
    return true;
}

void RefString::Release(wchar_t* block) {
    if (block == EmptyText()) return;
    if (InterlockedDecrement(&HeaderOf(block)->refCount) <= 0) FreeTextBlock(HeaderOf(block));
}

void RefString::Release() {
    Release(text_);
    text_ = EmptyText();
}

bool RefString::MakeUnique() {
    if (Header()->refCount <= 1) return true;
    wchar_t* shared = text_;
    int length = Header()->length;
    // The block survives this release: others still hold it.
    Release();
    if (!Allocate(length)) return false;
    CopyUnits(text_, shared, length + 1);
    return true;
}

bool RefString::PrepareWrite(int n) {
    if (Header()->refCount > 1 || n > Header()->capacity) {
        Release();
        return Allocate(n);
    }
    return true;
}

bool RefString::ConcatCopy(int a, const wchar_t* textA, int b, const wchar_t* textB) {
    // Both counts are lengths, never negative: the sum fits exactly when b fits beside a.
    if (b > 0x7FFFFFFF - a) return false;
    if (!Allocate(a + b)) return false;
    CopyUnits(text_, textA, a);
    CopyUnits(text_ + a, textB, b);
    return true;
}

bool RefString::Assign(const wchar_t* text) { return Assign(text, LengthOf(text)); }

bool RefString::Assign(const wchar_t* text, int count) {
    if (!PrepareWrite(count)) return false;
    CopyUnits(text_, text, count);
    Header()->length = count;
    text_[count] = L'\0';
    return true;
}

void RefString::Assign(const RefString& other) {
    if (text_ == other.text_) return;
    if (other.IsSharedEmpty()) {
        // An empty text needs no block: never out of memory.
        static_cast<void>(Assign(L"", 0));
        return;
    }
    Release();
    text_ = other.text_;
    InterlockedIncrement(&Header()->refCount);
}

bool RefString::Append(const wchar_t* text) {
    int n = LengthOf(text);
    if (n == 0) return true;
    int length = Header()->length;
    if (Header()->refCount > 1 || n > Header()->capacity - length) {
        wchar_t* old = text_;
        // The old block is let go only now, so that its text could still be copied.
        if (!ConcatCopy(length, old, n, text)) return false;
        Release(old);
        return true;
    }
    CopyUnits(text_ + length, text, n);
    Header()->length = length + n;
    text_[length + n] = L'\0';
    return true;
}

bool RefString::DiffersFrom(const wchar_t* text) const { return wcscmp(text_, text) != 0; }

int RefString::Find(const wchar_t* text) const {
    const wchar_t* found = wcsstr(text_, text);
    return found ? static_cast<int>(found - text_) : -1;
}

int RefString::FindChar(wchar_t ch, int start) const {
    if (start < 0 || start >= Header()->length) return -1;
    const wchar_t* found = wcschr(text_ + start, ch);
    if (!found || found - text_ >= Header()->length) return -1;
    return static_cast<int>(found - text_);
}

RefString RefString::Mid(int first, int count) const {
    int length = Header()->length;
    if (first < 0) first = 0;
    if (count < 0) count = 0;
    if (count > length - first) count = length - first;
    if (first > length) count = 0;
    RefString result;
    if (count > 0 && result.Allocate(count)) CopyUnits(result.text_, text_ + first, count);
    return result;
}

// Every count from first on reaches the end; Mid clamps it to the text.
RefString RefString::Mid(int first) const { return Mid(first, 0x7FFFFFFF); }

bool RefString::Delete(int index, int count) {
    if (index < 0) index = 0;
    int length = Header()->length;
    if (count > 0 && index < length) {
        if (count > length - index) count = length - index;
        // Without memory for the private copy the string is already empty: nothing to move.
        if (!MakeUnique()) return false;
        MoveMemory(text_ + index, text_ + index + count, (length - index - count + 1) * sizeof(wchar_t));
        Header()->length = length - count;
    }
    return true;
}

bool RefString::FoldCase() {
    if (!MakeUnique()) return false;
    if (Header()->length > 0) sys::CharLowerBuffW(text_, Header()->length);
    return true;
}

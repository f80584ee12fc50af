#include "1-digest/Adler32.h"

#include <cpuid.h>
#include <immintrin.h>

namespace {

// The largest prime below 2^16, which both sums are taken modulo.
constexpr DWORD MODULUS = 65521;
// The most bytes after which neither sum can have passed 32 bits, from reduced sums on.
constexpr DWORD MOST_BETWEEN_REDUCTIONS = 5552;
// Bytes of one step of the SSSE3 and of the AVX2 path: one step's weights must fit in a byte.
constexpr DWORD VECTOR_STEP = 32;
constexpr DWORD WIDE_STEP = 64;

// The bytes of the next run of whole steps: as many as fit before a reduction is due.
DWORD NextRun(DWORD count, DWORD step) {
    DWORD most = MOST_BETWEEN_REDUCTIONS / step * step;
    return count < most ? count / step * step : most;
}

// Over a run of n bytes x[0..n-1], a grows by their sum and b by n * a + sum of (n - i) * x[i].
// The vector paths split the weights into step * (steps still to come) for each whole step,
// added up from the running byte sums before each step (earlier), and step - t for the byte
// at t within its step (weighted). b has already taken n * a when this adds the rest.
void AddRun(DWORD& a, DWORD& b, DWORD step, DWORD sums, DWORD earlier, DWORD weighted) {
    a = (a + sums) % MODULUS;
    b = (b + earlier % MODULUS * step + weighted) % MODULUS;
}

// Inlined into the loops: a call from the AVX2 loop would run this non-VEX code with the
// upper register halves in use, three times per run between reductions.
__attribute__((target("ssse3"), always_inline)) inline DWORD SumOfLanes(__m128i lanes) {
    lanes = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, _MM_SHUFFLE(1, 0, 3, 2)));
    lanes = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<DWORD>(_mm_cvtsi128_si32(lanes));
}

__attribute__((target("avx2"), always_inline)) inline DWORD SumOfLanes(__m256i lanes) {
    return SumOfLanes(_mm_add_epi32(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1)));
}

// The extended register state that the system saves for every thread (XCR0).
unsigned long long SavedRegisterState() {
    unsigned int low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (static_cast<unsigned long long>(high) << 32) | low;
}

}  // namespace

DWORD UpdateAdler32Plain(DWORD adler, const BYTE* bytes, DWORD count) {
    DWORD a = adler & 0xFFFF;
    DWORD b = adler >> 16;
    while (count > 0) {
        DWORD run = count < MOST_BETWEEN_REDUCTIONS ? count : MOST_BETWEEN_REDUCTIONS;
        count -= run;
        for (; run > 0; --run) {
            a += *bytes++;
            b += a;
        }
        a %= MODULUS;
        b %= MODULUS;
    }
    return (b << 16) | a;
}

// The stack of a 32-bit Windows thread is only 4-byte aligned: spilled vectors need more.
__attribute__((target("ssse3"), force_align_arg_pointer)) DWORD UpdateAdler32Vector(DWORD adler, const BYTE* bytes,
                                                                                    DWORD count) {
    const __m128i firstWeights = _mm_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17);
    const __m128i secondWeights = _mm_setr_epi8(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i zero = _mm_setzero_si128();
    DWORD a = adler & 0xFFFF;
    DWORD b = adler >> 16;
    for (DWORD run = NextRun(count, VECTOR_STEP); run > 0; run = NextRun(count, VECTOR_STEP)) {
        count -= run;
        b = (b + a * run) % MODULUS;
        __m128i sums = zero;
        __m128i earlier = zero;
        __m128i weighted = zero;
        for (DWORD steps = run / VECTOR_STEP; steps > 0; --steps) {
            __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
            __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16));
            earlier = _mm_add_epi32(earlier, sums);
            sums = _mm_add_epi32(sums, _mm_add_epi32(_mm_sad_epu8(first, zero), _mm_sad_epu8(second, zero)));
            // Each pair of products is at most 255 * (32 + 31), and two of them still fit 16 bits.
            __m128i products =
                _mm_add_epi16(_mm_maddubs_epi16(first, firstWeights), _mm_maddubs_epi16(second, secondWeights));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(products, ones));
            bytes += VECTOR_STEP;
        }
        AddRun(a, b, VECTOR_STEP, SumOfLanes(sums), SumOfLanes(earlier), SumOfLanes(weighted));
    }
    return UpdateAdler32Plain((b << 16) | a, bytes, count);
}

// The same as the SSSE3 path, with steps of two 32-byte registers.
__attribute__((target("avx2"), force_align_arg_pointer)) DWORD UpdateAdler32Wide(DWORD adler, const BYTE* bytes,
                                                                                 DWORD count) {
    const __m256i firstWeights = _mm256_setr_epi8(64, 63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48,
                                                  47, 46, 45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33);
    const __m256i secondWeights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
                                                   15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i zero = _mm256_setzero_si256();
    DWORD a = adler & 0xFFFF;
    DWORD b = adler >> 16;
    for (DWORD run = NextRun(count, WIDE_STEP); run > 0; run = NextRun(count, WIDE_STEP)) {
        count -= run;
        b = (b + a * run) % MODULUS;
        __m256i sums = zero;
        __m256i earlier = zero;
        __m256i weighted = zero;
        for (DWORD steps = run / WIDE_STEP; steps > 0; --steps) {
            __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
            __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32));
            earlier = _mm256_add_epi32(earlier, sums);
            sums =
                _mm256_add_epi32(sums, _mm256_add_epi32(_mm256_sad_epu8(first, zero), _mm256_sad_epu8(second, zero)));
            // A pair of products is at most 255 * (64 + 63): each register's go to 32 bits alone.
            weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(first, firstWeights), ones));
            weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(second, secondWeights), ones));
            bytes += WIDE_STEP;
        }
        AddRun(a, b, WIDE_STEP, SumOfLanes(sums), SumOfLanes(earlier), SumOfLanes(weighted));
    }
    // Code of the older kind after this (the C runtime's copies among it) would pay for the
    // upper halves left in use.
    _mm256_zeroupper();
    return UpdateAdler32Plain((b << 16) | a, bytes, count);
}

bool HasVectorAdler32() {
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_SSSE3);
}

bool HasWideAdler32() {
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_OSXSAVE) || !(ecx & bit_AVX)) return false;
    // The 32-byte registers are only usable where the system saves them (XP does not).
    const unsigned long long vectorState = 0x6;
    if ((SavedRegisterState() & vectorState) != vectorState) return false;
    return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (ebx & bit_AVX2);
}

DWORD UpdateAdler32(DWORD adler, const BYTE* bytes, DWORD count) {
    // Asked once: the processor's answer does not change, and the question is slow in a
    // virtual machine.
    enum Path { PLAIN, VECTOR, WIDE };
    static const Path path = HasWideAdler32() ? WIDE : HasVectorAdler32() ? VECTOR : PLAIN;
    switch (path) {
        case WIDE: return UpdateAdler32Wide(adler, bytes, count);
        case VECTOR: return UpdateAdler32Vector(adler, bytes, count);
        default: return UpdateAdler32Plain(adler, bytes, count);
    }
}

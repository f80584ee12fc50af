#include "5-bootstrap/Adler32.h"

#include <cpuid.h>
#include <tmmintrin.h>

namespace {

// The largest prime below 2^16, which both sums are taken modulo.
constexpr DWORD MODULUS = 65521;
// The most bytes after which neither sum can have passed 32 bits, from reduced sums on.
constexpr DWORD MOST_BETWEEN_REDUCTIONS = 5552;
// Bytes of one step of the vector path, and the longest run of whole steps between reductions.
constexpr DWORD VECTOR_STEP = 32;
constexpr DWORD VECTOR_RUN = MOST_BETWEEN_REDUCTIONS / VECTOR_STEP * VECTOR_STEP;

__attribute__((target("ssse3"))) DWORD SumOfLanes(__m128i lanes) {
    lanes = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, _MM_SHUFFLE(1, 0, 3, 2)));
    lanes = _mm_add_epi32(lanes, _mm_shuffle_epi32(lanes, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<DWORD>(_mm_cvtsi128_si32(lanes));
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

// Over a run of n bytes x[0..n-1], a grows by their sum and b by n * a + sum of (n - i) * x[i].
// Per step of 32 bytes, the weights split into 32 * (steps still to come) for the whole step,
// added up from the running byte sums, and 32 - t for the byte at t within the step.
// The stack of a 32-bit Windows thread is only 4-byte aligned: spilled vectors need more.
__attribute__((target("ssse3"), force_align_arg_pointer)) DWORD UpdateAdler32Vector(DWORD adler, const BYTE* bytes,
                                                                                    DWORD count) {
    const __m128i firstWeights = _mm_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17);
    const __m128i secondWeights = _mm_setr_epi8(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i zero = _mm_setzero_si128();
    DWORD a = adler & 0xFFFF;
    DWORD b = adler >> 16;
    while (count >= VECTOR_STEP) {
        DWORD run = count < VECTOR_RUN ? count / VECTOR_STEP * VECTOR_STEP : VECTOR_RUN;
        count -= run;
        b = (b + a * run) % MODULUS;
        __m128i sums = zero;      // the bytes so far, summed in two lanes
        __m128i earlier = zero;   // the sums before each step, added up step by step
        __m128i weighted = zero;  // each step's bytes times their weights within the step
        for (DWORD steps = run / VECTOR_STEP; steps > 0; --steps) {
            __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
            __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16));
            earlier = _mm_add_epi32(earlier, sums);
            sums = _mm_add_epi32(sums, _mm_add_epi32(_mm_sad_epu8(first, zero), _mm_sad_epu8(second, zero)));
            // Each pair of products is at most 255 * (32 + 31), and two of them still fit 16 bits.
            __m128i products = _mm_add_epi16(_mm_maddubs_epi16(first, firstWeights),
                                             _mm_maddubs_epi16(second, secondWeights));
            weighted = _mm_add_epi32(weighted, _mm_madd_epi16(products, ones));
            bytes += VECTOR_STEP;
        }
        a = (a + SumOfLanes(sums)) % MODULUS;
        b = (b + SumOfLanes(earlier) % MODULUS * VECTOR_STEP + SumOfLanes(weighted)) % MODULUS;
    }
    return UpdateAdler32Plain((b << 16) | a, bytes, count);
}

bool HasVectorAdler32() {
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (ecx & bit_SSSE3);
}

DWORD UpdateAdler32(DWORD adler, const BYTE* bytes, DWORD count) {
    // Asked once: the processor's answer does not change, and the question is slow in a
    // virtual machine.
    static const bool vector = HasVectorAdler32();
    return vector ? UpdateAdler32Vector(adler, bytes, count) : UpdateAdler32Plain(adler, bytes, count);
}

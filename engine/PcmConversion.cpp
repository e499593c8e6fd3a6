#include "engine/PcmConversion.h"

#include <cstring>
#include <limits>

#if defined(__x86_64__) || defined(__i386__)
 #include <immintrin.h>
#endif

namespace engine
{
namespace
{
    // One sample as the framework's float writer makes it: clipped to full scale, scaled to 32 bits
    // and rounded (the framework's roundToInt: to the nearest, ties to even), then its top 16 or
    // 24 bits, little-endian.
    inline void pcmSample (float sample, juce::uint8* destination, int bytesPerSample) noexcept
    {
        const double x = sample;
        const int value = x <= -1.0 ? std::numeric_limits<int>::min()
                        : x >= 1.0  ? std::numeric_limits<int>::max()
                                    : juce::roundToInt ((double) std::numeric_limits<int>::max() * x);
        const auto bits = (juce::uint32) value;

        for (int b = 0; b < bytesPerSample; ++b)
            destination[b] = (juce::uint8) (bits >> (8 * (4 - bytesPerSample + b)));
    }

    void convertScalar (const float* source, juce::uint8* destination, int numSamples, int bytesPerSample) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            pcmSample (source[i], destination + (size_t) i * (size_t) bytesPerSample, bytesPerSample);
    }

   #if defined(__x86_64__) || defined(__i386__)
    // Eight samples at a time: to doubles, scaled and rounded by the processor's conversion (to the
    // nearest, ties to even, as the framework's rounding does), clipped, and the top bytes of each
    // 32-bit value gathered. Eight samples holding a NaN go the scalar way, which keeps the
    // framework's result for it bit for bit.
    __attribute__ ((target ("avx2"))) void convertAvx2 (const float* source, juce::uint8* destination, int numSamples,
                                                        int bytesPerSample) noexcept
    {
        const __m256d scale = _mm256_set1_pd ((double) std::numeric_limits<int>::max());
        const __m256 minusOne = _mm256_set1_ps (-1.0f), plusOne = _mm256_set1_ps (1.0f);
        const __m256i lowest = _mm256_set1_epi32 (std::numeric_limits<int>::min());
        const __m256i highest = _mm256_set1_epi32 (std::numeric_limits<int>::max());
        // The bytes to keep of each 32-bit value in a 128-bit lane: 1 to 3 (24 bits) or 2 and 3 (16).
        const __m256i gather24 = _mm256_setr_epi8 (1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1,
                                                   1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1);
        const __m256i gather16 = _mm256_setr_epi8 (2, 3, 6, 7, 10, 11, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1,
                                                   2, 3, 6, 7, 10, 11, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1);
        const __m256i gather = bytesPerSample == 3 ? gather24 : gather16;
        const int laneBytes = 4 * bytesPerSample;

        int i = 0;
        for (; i + 8 <= numSamples; i += 8)
        {
            auto* out = destination + (size_t) i * (size_t) bytesPerSample;
            const __m256 x = _mm256_loadu_ps (source + i);

            if (_mm256_movemask_ps (_mm256_cmp_ps (x, x, _CMP_UNORD_Q)) != 0)
            {
                convertScalar (source + i, out, 8, bytesPerSample);
                continue;
            }

            const __m128i low = _mm256_cvtpd_epi32 (_mm256_mul_pd (_mm256_cvtps_pd (_mm256_castps256_ps128 (x)), scale));
            const __m128i high = _mm256_cvtpd_epi32 (_mm256_mul_pd (_mm256_cvtps_pd (_mm256_extractf128_ps (x, 1)), scale));
            __m256i value = _mm256_set_m128i (high, low);
            value = _mm256_blendv_epi8 (value, lowest, _mm256_castps_si256 (_mm256_cmp_ps (x, minusOne, _CMP_LE_OQ)));
            value = _mm256_blendv_epi8 (value, highest, _mm256_castps_si256 (_mm256_cmp_ps (x, plusOne, _CMP_GE_OQ)));

            const __m256i bytes = _mm256_shuffle_epi8 (value, gather);
            // Each lane's store runs past its bytes; the next store (or the tail) writes over that.
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (out), _mm256_castsi256_si128 (bytes));
            _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + laneBytes), _mm256_extracti128_si256 (bytes, 1));
        }

        convertScalar (source + i, destination + (size_t) i * (size_t) bytesPerSample, numSamples - i, bytesPerSample);
    }

    const bool cpuHasAvx2 = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
    }();
   #endif
}

void convertToPcm (const float* source, juce::uint8* destination, int numSamples, int bits) noexcept
{
    const int bytesPerSample = bits / 8;

   #if defined(__x86_64__) || defined(__i386__)
    if (cpuHasAvx2 && (bytesPerSample == 2 || bytesPerSample == 3))
    {
        convertAvx2 (source, destination, numSamples, bytesPerSample);
        return;
    }
   #endif

    convertScalar (source, destination, numSamples, bytesPerSample);
}

void copyFloatsToFile (const float* source, juce::uint8* destination, int numSamples) noexcept
{
    // The bits of each float as they are: a copy, never a float operation (which could quiet a
    // signalling NaN or flush a subnormal).
    if constexpr (floatsAreFileBytes)
    {
        std::memcpy (destination, source, (size_t) numSamples * sizeof (float));
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            juce::uint32 bits;
            std::memcpy (&bits, source + i, 4);
            for (int b = 0; b < 4; ++b)
                destination[(size_t) i * 4 + (size_t) b] = (juce::uint8) (bits >> (8 * b));
        }
    }
}
}

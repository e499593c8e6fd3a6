/*
 * Advances the level envelopes of many channels over one block by giving each channel its own
 * vector lane. followLevels walks the channel list from the front and passes groups to
 * followGroupAvx, then followGroup, then plain code for the last few. Each path loads the
 * envelopes and coefficients from the followers, takes the samples strictly in order, and writes
 * back only the envelopes, so the next block carries on where this one ended. All paths use the
 * same formula as LevelFollower::step, and a change to one has to be made in all of them.
 */
#include "LevelFollower.h"

#include <cstddef>

#if defined(__SSE2__)
 #include <immintrin.h>
#endif

namespace engine
{
namespace
{
   #if defined(__SSE2__)
    // V registers of four channels each: the V chains are independent, so their steps overlap
    // in the pipeline instead of waiting on one another.
    template <std::size_t V>
    void followGroup (LevelFollower* const* followers, const float* const* channels, int numSamples) noexcept
    {
        // Clears only the sign bit, so -0.5 becomes 0.5 and a NaN stays a NaN until the min below.
        const __m128 magnitudeMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const __m128 ceiling = _mm_set1_ps (levelCeilingAmplitude);
        __m128 e[V], attack[V], release[V];

        #pragma GCC unroll 4
        for (std::size_t v = 0; v < V; ++v)
        {
            // Register v serves channels 4v to 4v + 3: with v = 2, lane 1 is channel 9.
            auto* const* f = followers + 4 * v;
            e[v] = _mm_setr_ps (f[0]->envelope, f[1]->envelope, f[2]->envelope, f[3]->envelope);
            attack[v] = _mm_setr_ps (f[0]->attack, f[1]->attack, f[2]->attack, f[3]->attack);
            release[v] = _mm_setr_ps (f[0]->release, f[1]->release, f[2]->release, f[3]->release);
        }

        const auto step = [&] (std::size_t v, __m128 x) noexcept
        {
            // The ceiling has to stay the second operand. Swapped, the min would hand the NaN on,
            // and the envelope would never leave it.
            const __m128 m = _mm_min_ps (_mm_and_ps (x, magnitudeMask), ceiling);   // a NaN gives the ceiling
            const __m128 rising = _mm_cmpgt_ps (m, e[v]);
            // Selects per lane without a branch: rising is all ones or all zeros, so one side of
            // the OR is always zero.
            const __m128 c = _mm_or_ps (_mm_and_ps (rising, attack[v]), _mm_andnot_ps (rising, release[v]));
            // Subtract, multiply and add each round on their own, as in the scalar step; a fused
            // multiply-add could change the last bits. With e = 0.5, m = 1 and c = 0.25 the result
            // is 0.875.
            e[v] = _mm_add_ps (m, _mm_mul_ps (_mm_sub_ps (e[v], m), c));
        };

        int i = 0;

        // Whole groups of four samples: with numSamples = 10 this runs at i = 0 and 4 and leaves
        // samples 8 and 9 to the loop below.
        for (; i + 4 <= numSamples; i += 4)
        {
            #pragma GCC unroll 4
            for (std::size_t v = 0; v < V; ++v)
            {
                const float* const* ch = channels + 4 * v;
                __m128 s0 = _mm_loadu_ps (ch[0] + i);
                __m128 s1 = _mm_loadu_ps (ch[1] + i);
                __m128 s2 = _mm_loadu_ps (ch[2] + i);
                __m128 s3 = _mm_loadu_ps (ch[3] + i);
                _MM_TRANSPOSE4_PS (s0, s1, s2, s3);   // now s0 holds sample i of the four channels
                // These four must stay in this order, since each step starts from the envelope the
                // one before it left.
                step (v, s0);
                step (v, s1);
                step (v, s2);
                step (v, s3);
            }
        }

        for (; i < numSamples; ++i)
        {
            #pragma GCC unroll 4
            for (std::size_t v = 0; v < V; ++v)
            {
                const float* const* ch = channels + 4 * v;
                step (v, _mm_setr_ps (ch[0][i], ch[1][i], ch[2][i], ch[3][i]));
            }
        }

        #pragma GCC unroll 4
        for (std::size_t v = 0; v < V; ++v)
        {
            // The aligned store requires a 16-byte boundary.
            alignas (16) float out[4];
            _mm_store_ps (out, e[v]);
            for (std::size_t k = 0; k < 4; ++k)
                followers[4 * v + k]->envelope = out[k];
        }
    }

    // The step for eight lanes, a function with its own AVX target so that it can be inlined into
    // followGroupAvx while the rest of the file is built without AVX.
    __attribute__ ((target ("avx"), always_inline)) inline __m256 avxStep (__m256 e, __m256 x, __m256 magnitudeMask, __m256 attack, __m256 release) noexcept
    {
        const __m256 m = _mm256_min_ps (_mm256_and_ps (x, magnitudeMask), _mm256_set1_ps (levelCeilingAmplitude));   // a NaN gives the ceiling
        const __m256 rising = _mm256_cmp_ps (m, e, _CMP_GT_OQ);
        // Takes attack where the mask is set and release elsewhere, equal values included.
        const __m256 c = _mm256_blendv_ps (release, attack, rising);
        return _mm256_add_ps (m, _mm256_mul_ps (_mm256_sub_ps (e, m), c));
    }

    // The same with eight channels to a register, on processors that have AVX.
    template <std::size_t V>
    __attribute__ ((target ("avx"))) void followGroupAvx (LevelFollower* const* followers, const float* const* channels, int numSamples) noexcept
    {
        const __m256 magnitudeMask = _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff));
        __m256 e[V], attack[V], release[V];

        #pragma GCC unroll 4
        for (std::size_t v = 0; v < V; ++v)
        {
            // Collects the fields into three aligned rows first, one row for each register to
            // load.
            alignas (32) float lanes[3][8];
            for (std::size_t k = 0; k < 8; ++k)
            {
                lanes[0][k] = followers[8 * v + k]->envelope;
                lanes[1][k] = followers[8 * v + k]->attack;
                lanes[2][k] = followers[8 * v + k]->release;
            }
            e[v] = _mm256_load_ps (lanes[0]);
            attack[v] = _mm256_load_ps (lanes[1]);
            release[v] = _mm256_load_ps (lanes[2]);
        }

        int i = 0;

        for (; i + 8 <= numSamples; i += 8)
        {
            #pragma GCC unroll 4
            for (std::size_t v = 0; v < V; ++v)
            {
                const float* const* ch = channels + 8 * v;
                __m256 r[8];
                for (std::size_t k = 0; k < 8; ++k)
                    r[k] = _mm256_loadu_ps (ch[k] + i);

                // 8 x 8 transpose: afterwards r[k] holds sample i + k of the eight channels.
                const __m256 t0 = _mm256_unpacklo_ps (r[0], r[1]), t1 = _mm256_unpackhi_ps (r[0], r[1]);
                const __m256 t2 = _mm256_unpacklo_ps (r[2], r[3]), t3 = _mm256_unpackhi_ps (r[2], r[3]);
                const __m256 t4 = _mm256_unpacklo_ps (r[4], r[5]), t5 = _mm256_unpackhi_ps (r[4], r[5]);
                const __m256 t6 = _mm256_unpacklo_ps (r[6], r[7]), t7 = _mm256_unpackhi_ps (r[6], r[7]);
                // 0x44 joins the low pairs of both sources and 0xee the high pairs, within each
                // 128-bit half. So u0 holds sample 0 of channels 0 to 3 in its lower half and
                // sample 4 in its upper half; u4 holds the same for channels 4 to 7.
                const __m256 u0 = _mm256_shuffle_ps (t0, t2, 0x44), u1 = _mm256_shuffle_ps (t0, t2, 0xee);
                const __m256 u2 = _mm256_shuffle_ps (t1, t3, 0x44), u3 = _mm256_shuffle_ps (t1, t3, 0xee);
                const __m256 u4 = _mm256_shuffle_ps (t4, t6, 0x44), u5 = _mm256_shuffle_ps (t4, t6, 0xee);
                const __m256 u6 = _mm256_shuffle_ps (t5, t7, 0x44), u7 = _mm256_shuffle_ps (t5, t7, 0xee);
                // 0x20 joins the two lower halves, giving samples 0 to 3 in turn.
                e[v] = avxStep (e[v], _mm256_permute2f128_ps (u0, u4, 0x20), magnitudeMask, attack[v], release[v]);
                e[v] = avxStep (e[v], _mm256_permute2f128_ps (u1, u5, 0x20), magnitudeMask, attack[v], release[v]);
                e[v] = avxStep (e[v], _mm256_permute2f128_ps (u2, u6, 0x20), magnitudeMask, attack[v], release[v]);
                e[v] = avxStep (e[v], _mm256_permute2f128_ps (u3, u7, 0x20), magnitudeMask, attack[v], release[v]);
                // 0x31 joins the two upper halves, giving samples 4 to 7, which must follow the
                // first four.
                e[v] = avxStep (e[v], _mm256_permute2f128_ps (u0, u4, 0x31), magnitudeMask, attack[v], release[v]);
                e[v] = avxStep (e[v], _mm256_permute2f128_ps (u1, u5, 0x31), magnitudeMask, attack[v], release[v]);
                e[v] = avxStep (e[v], _mm256_permute2f128_ps (u2, u6, 0x31), magnitudeMask, attack[v], release[v]);
                e[v] = avxStep (e[v], _mm256_permute2f128_ps (u3, u7, 0x31), magnitudeMask, attack[v], release[v]);
            }
        }

        // Up to seven samples remain, gathered one from each channel without reading past the
        // block.
        for (; i < numSamples; ++i)
        {
            #pragma GCC unroll 4
            for (std::size_t v = 0; v < V; ++v)
            {
                const float* const* ch = channels + 8 * v;
                e[v] = avxStep (e[v], _mm256_setr_ps (ch[0][i], ch[1][i], ch[2][i], ch[3][i], ch[4][i], ch[5][i], ch[6][i], ch[7][i]), magnitudeMask, attack[v], release[v]);
            }
        }

        #pragma GCC unroll 4
        for (std::size_t v = 0; v < V; ++v)
        {
            alignas (32) float out[8];
            _mm256_store_ps (out, e[v]);
            for (std::size_t k = 0; k < 8; ++k)
                followers[8 * v + k]->envelope = out[k];
        }
    }

    // Decides once, before main, whether the wider path may run here.
    const bool cpuHasAvx = []
    {
        // This runs during static initialisation, so the processor data is set up explicitly
        // before it is queried.
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx") != 0;
    }();
   #endif
}

// No follower may appear twice: two lanes would start from the same envelope and the later store
// would win. With 47 channels and AVX the groups are 32, 8, 4, 2 and 1.
void followLevels (LevelFollower* const* followers, const float* const* channels, int numChannels, int numSamples, bool widest) noexcept
{
    // Channels done so far; every path starts here and moves it on by what it handled.
    int c = 0;

   #if defined(__SSE2__)
    if (widest && cpuHasAvx)
    {
        for (; c + 32 <= numChannels; c += 32)
            followGroupAvx<4> (followers + c, channels + c, numSamples);

        // Fewer than 32 channels are left, so the quotient is 0 to 3. The register count is a
        // template argument, hence a case for each.
        switch ((numChannels - c) / 8)
        {
            case 3: followGroupAvx<3> (followers + c, channels + c, numSamples); c += 24; break;
            case 2: followGroupAvx<2> (followers + c, channels + c, numSamples); c += 16; break;
            case 1: followGroupAvx<1> (followers + c, channels + c, numSamples); c += 8; break;
            default: break;
        }
    }

    // After the AVX path at most seven channels remain, so this loop is then skipped and the
    // switch below sees only 0 or 1.
    for (; c + 16 <= numChannels; c += 16)
        followGroup<4> (followers + c, channels + c, numSamples);

    switch ((numChannels - c) / 4)
    {
        case 3: followGroup<3> (followers + c, channels + c, numSamples); c += 12; break;
        case 2: followGroup<2> (followers + c, channels + c, numSamples); c += 8; break;
        case 1: followGroup<1> (followers + c, channels + c, numSamples); c += 4; break;
        default: break;
    }
   #else
    (void) widest;
   #endif

    // The last channels (or all of them without SSE2) one by one, two chains side by side.
    for (; c + 2 <= numChannels; c += 2)
    {
        LevelFollower& f0 = *followers[c];
        LevelFollower& f1 = *followers[c + 1];
        const float* x0 = channels[c];
        const float* x1 = channels[c + 1];
        float e0 = f0.envelope, e1 = f1.envelope;

        for (int i = 0; i < numSamples; ++i)
        {
            e0 = LevelFollower::step (e0, LevelFollower::magnitudeOf (x0[i]), f0.attack, f0.release);
            e1 = LevelFollower::step (e1, LevelFollower::magnitudeOf (x1[i]), f1.attack, f1.release);
        }

        f0.envelope = e0;
        f1.envelope = e1;
    }

    // At most one channel is left, when the count is odd.
    if (c < numChannels)
        followers[c]->process (channels[c], numSamples);
}
}

#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include <emmintrin.h>

// Element-wise loops over float or double samples, one SSE2 register (four floats or two
// doubles) at a time, the rest one by one. Every sample goes through the same operations in the
// same order as in the plain loop each function describes, so the results are bit for bit those
// of one sample at a time. In-place use (out == in) is allowed. Real-time safe.
struct PluginSampleLoops
{
    // Two consecutive floats into the low half of a register, the high half zero. The load is of
    // 8 unaligned bytes, never a double: the floats need only their own alignment.
    static __m128 loadTwoFloats (const float* p) noexcept
    {
        return _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p)));
    }

    // out[i] = gain x in[i]
    template <typename Sample>
    static void scale (const Sample* in, Sample* out, Sample gain, int count) noexcept
    {
        run (in, out, count, [g = V<Sample>::set (gain)] (auto x) { return V<Sample>::mul (g, x); },
             [gain] (Sample x) { return gain * x; });
    }

    // out[i] = gains[i] x in[i], the gain converted to the sample type first
    template <typename Sample>
    static void multiply (const float* gains, const Sample* in, Sample* out, int count) noexcept
    {
        int i = 0;
        if constexpr (std::is_same_v<Sample, float>)
            for (; i + 4 <= count; i += 4)
                _mm_storeu_ps (out + i, _mm_mul_ps (_mm_loadu_ps (gains + i), _mm_loadu_ps (in + i)));
        else
            for (; i + 2 <= count; i += 2)
                _mm_storeu_pd (out + i, _mm_mul_pd (_mm_cvtps_pd (loadTwoFloats (gains + i)),
                                                    _mm_loadu_pd (in + i)));
        for (; i < count; ++i)
            out[i] = static_cast<Sample> (gains[i]) * in[i];
    }

    // out[i] = (dry x in[i] + wet x out[i]) x gain
    template <typename Sample>
    static void mix (const Sample* in, Sample* out, Sample dry, Sample wet, Sample gain, int count) noexcept
    {
        using R = V<Sample>;
        const auto d = R::set (dry), w = R::set (wet), g = R::set (gain);
        int i = 0;
        for (; i + R::lanes <= count; i += R::lanes)
            R::store (out + i, R::mul (R::add (R::mul (d, R::load (in + i)), R::mul (w, R::load (out + i))), g));
        for (; i < count; ++i)
            out[i] = (dry * in[i] + wet * out[i]) * gain;
    }

    // out[i] = out[i] - in[i]
    template <typename Sample>
    static void subtract (const Sample* in, Sample* out, int count) noexcept
    {
        using R = V<Sample>;
        int i = 0;
        for (; i + R::lanes <= count; i += R::lanes)
            R::store (out + i, R::sub (R::load (out + i), R::load (in + i)));
        for (; i < count; ++i)
            out[i] = out[i] - in[i];
    }

    // The largest |in[i]| and `start`: peak = std::max (peak, std::abs (in[i])) from peak = start.
    // A NaN is never taken, as std::max does not take it.
    template <typename Sample>
    static Sample peak (const Sample* in, int count, Sample start) noexcept
    {
        using R = V<Sample>;
        Sample largest = start;
        int i = 0;
        if (count >= R::lanes)
        {
            // maxps (candidate, kept) keeps the kept value unless the candidate is larger.
            auto lanes = R::set (start);
            for (; i + R::lanes <= count; i += R::lanes)
                lanes = R::max (R::magnitude (R::load (in + i)), lanes);
            Sample values[R::lanes];
            R::store (values, lanes);
            for (Sample v : values)
                largest = std::max (largest, v);
        }
        for (; i < count; ++i)
            largest = std::max (largest, std::abs (in[i]));
        return largest;
    }

    // out[i] = x when |x| <= the largest finite value, else 0, for x = in[i] (finite samples
    // pass unchanged, NaN and infinities become silence)
    template <typename Sample>
    static void copyFinite (const Sample* in, Sample* out, int count) noexcept
    {
        run (in, out, count, [] (auto x) { return V<Sample>::finiteOrZero (x); },
             [] (Sample x) { return finiteOrZero (x); });
    }

    // The same for x = in[i] x gain
    template <typename Sample>
    static void copyFiniteScaled (const Sample* in, Sample* out, Sample gain, int count) noexcept
    {
        run (in, out, count, [g = V<Sample>::set (gain)] (auto x) { return V<Sample>::finiteOrZero (V<Sample>::mul (x, g)); },
             [gain] (Sample x) { return finiteOrZero (x * gain); });
    }

    template <typename Sample>
    static Sample finiteOrZero (Sample x) noexcept
    {
        return std::abs (x) <= std::numeric_limits<Sample>::max() ? x : Sample (0);
    }

private:
    template <typename Sample>
    struct V;

    template <typename Sample, typename Vector, typename Scalar>
    static void run (const Sample* in, Sample* out, int count, Vector&& vector, Scalar&& scalar) noexcept
    {
        using R = V<Sample>;
        int i = 0;
        for (; i + R::lanes <= count; i += R::lanes)
            R::store (out + i, vector (R::load (in + i)));
        for (; i < count; ++i)
            out[i] = scalar (in[i]);
    }
};

template <>
struct PluginSampleLoops::V<float>
{
    static constexpr int lanes = 4;
    static __m128 set (float x) noexcept { return _mm_set1_ps (x); }
    static __m128 load (const float* p) noexcept { return _mm_loadu_ps (p); }
    static void store (float* p, __m128 x) noexcept { _mm_storeu_ps (p, x); }
    static __m128 add (__m128 a, __m128 b) noexcept { return _mm_add_ps (a, b); }
    static __m128 sub (__m128 a, __m128 b) noexcept { return _mm_sub_ps (a, b); }
    static __m128 mul (__m128 a, __m128 b) noexcept { return _mm_mul_ps (a, b); }
    static __m128 max (__m128 a, __m128 b) noexcept { return _mm_max_ps (a, b); }
    static __m128 magnitude (__m128 x) noexcept { return _mm_and_ps (x, _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff))); }
    static __m128 finiteOrZero (__m128 x) noexcept
    {
        return _mm_and_ps (x, _mm_cmple_ps (magnitude (x), _mm_set1_ps (std::numeric_limits<float>::max())));
    }
};

template <>
struct PluginSampleLoops::V<double>
{
    static constexpr int lanes = 2;
    static __m128d set (double x) noexcept { return _mm_set1_pd (x); }
    static __m128d load (const double* p) noexcept { return _mm_loadu_pd (p); }
    static void store (double* p, __m128d x) noexcept { _mm_storeu_pd (p, x); }
    static __m128d add (__m128d a, __m128d b) noexcept { return _mm_add_pd (a, b); }
    static __m128d sub (__m128d a, __m128d b) noexcept { return _mm_sub_pd (a, b); }
    static __m128d mul (__m128d a, __m128d b) noexcept { return _mm_mul_pd (a, b); }
    static __m128d max (__m128d a, __m128d b) noexcept { return _mm_max_pd (a, b); }
    static __m128d magnitude (__m128d x) noexcept
    {
        return _mm_and_pd (x, _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffll)));
    }
    static __m128d finiteOrZero (__m128d x) noexcept
    {
        return _mm_and_pd (x, _mm_cmple_pd (magnitude (x), _mm_set1_pd (std::numeric_limits<double>::max())));
    }
};

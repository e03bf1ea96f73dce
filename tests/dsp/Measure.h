#pragma once

// What a listener hears, measured on rendered signals: pitch, level, the
// time a curve takes to reach a level, and aliasing.

#include "tools/common/ModuleRunner.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace vanto::test
{
// The fundamental of a periodic signal in Hz, from the lag of the highest
// normalised autocorrelation between SR/maxHz and SR/minHz, refined by a
// parabola through its neighbours.
inline double pitchOf (const std::vector<float>& x, double rate, double minHz = 20.0, double maxHz = 4000.0,
                       size_t from = 0, size_t length = 8192)
{
    length = std::min (length, x.size() - from);
    const int minLag = std::max (2, (int)(rate / maxHz));
    const int maxLag = std::min ((int)(length / 2), (int)(rate / minHz) + 1);
    std::vector<double> score ((size_t)maxLag + 2, 0.0);

    double mean = 0.0;
    for (size_t i = 0; i < length; ++i)
        mean += x[from + i];
    mean /= (double)length;

    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag)
    {
        double sum = 0.0, a2 = 0.0, b2 = 0.0;
        for (size_t i = 0; i + (size_t)lag < length; ++i)
        {
            const double a = x[from + i] - mean, b = x[from + i + (size_t)lag] - mean;
            sum += a * b;
            a2 += a * a;
            b2 += b * b;
        }
        score[(size_t)lag] = sum / std::sqrt (a2 * b2 + 1e-30);
    }

    // The first lag whose score comes within 1 % of the best: the period,
    // not a multiple of it.
    double best = -2.0;
    for (int lag = minLag; lag <= maxLag; ++lag)
        best = std::max (best, score[(size_t)lag]);
    int chosen = minLag;
    for (int lag = minLag; lag <= maxLag; ++lag)
        if (score[(size_t)lag] >= best - 0.01 && score[(size_t)lag] >= score[(size_t)lag - 1] &&
            score[(size_t)lag] >= score[(size_t)lag + 1])
        {
            chosen = lag;
            break;
        }

    const double l = score[(size_t)chosen - 1], c = score[(size_t)chosen], r = score[(size_t)chosen + 1];
    const double denominator = l - 2.0 * c + r;
    const double shift = std::abs (denominator) > 1e-12 ? 0.5 * (l - r) / denominator : 0.0;
    return rate / (chosen + shift);
}

// The rate of upward zero crossings in Hz between two frames, from the
// first to the last crossing (linear interpolation between frames).
inline double crossingRate (const std::vector<float>& x, double rate, size_t from, size_t to, float level = 0.0f)
{
    double first = -1.0, last = -1.0;
    int count = 0;
    for (size_t i = std::max<size_t> (from, 1); i < std::min (to, x.size()); ++i)
        if (x[i - 1] < level && x[i] >= level)
        {
            const double at = (double)i - 1.0 + (level - x[i - 1]) / (double)(x[i] - x[i - 1]);
            if (first < 0.0)
                first = at;
            last = at;
            ++count;
        }
    return count > 1 ? (count - 1) * rate / (last - first) : 0.0;
}

// The first frame at or after `from` where the signal reaches a level.
inline long firstReach (const std::vector<float>& x, float level, size_t from = 0)
{
    for (size_t i = from; i < x.size(); ++i)
        if (x[i] >= level)
            return (long)i;
    return -1;
}

// The first frame at or after `from` where the signal falls to a level.
inline long firstFall (const std::vector<float>& x, float level, size_t from = 0)
{
    for (size_t i = from; i < x.size(); ++i)
        if (x[i] <= level)
            return (long)i;
    return -1;
}

// Amplitude of the component at hz in x[from, from + length).
inline double toneAmplitude (const std::vector<float>& x, size_t from, size_t length, double hz, double rate)
{
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < length; ++i)
    {
        const double phase = 2.0 * M_PI * hz * (double)i / rate;
        re += x[from + i] * std::cos (phase);
        im += x[from + i] * std::sin (phase);
    }
    return 2.0 * std::hypot (re, im) / (double)length;
}

inline double meanOf (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += x[i];
    return sum / (double)(to - from);
}

// The share of the power of a Hann-windowed segment that lies away from the
// harmonics of f (more than 3 bins from every k*f below half the rate):
// the aliasing of an oscillator.
inline double inharmonicShare (const std::vector<float>& x, double rate, double f, size_t from, size_t length)
{
    double total = 0.0, away = 0.0;
    const double binHz = rate / (double)length;
    for (size_t bin = 1; bin < length / 2; ++bin)
    {
        double re = 0.0, im = 0.0;
        for (size_t i = 0; i < length; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos (2.0 * M_PI * (double)i / (double)length);
            const double phase = 2.0 * M_PI * (double)bin * (double)i / (double)length;
            re += w * x[from + i] * std::cos (phase);
            im -= w * x[from + i] * std::sin (phase);
        }
        const double power = re * re + im * im;
        total += power;
        const double hz = (double)bin * binHz;
        const double nearest = std::round (hz / f) * f;
        if (std::abs (hz - nearest) > 3.0 * binHz)
            away += power;
    }
    return away / total;
}
// Runs `check` on a fresh module for every declared control at its minimum,
// middle and maximum, at each rate: check(runner, path, value, rate), with
// the control already set.
template <typename Module, typename Check> void sweepEveryControl (const std::vector<int>& rates, Check check)
{
    for (int rate : rates)
    {
        auto probe = ModuleRunner::make<Module> (rate);
        for (const auto& path : probe.controls().order)
        {
            const auto info = probe.info (path);
            for (float value : {info.min, 0.5f * (info.min + info.max), info.max})
            {
                auto runner = ModuleRunner::make<Module> (rate);
                runner.set (path, value);
                check (runner, path, value, rate);
            }
        }
    }
}
} // namespace vanto::test

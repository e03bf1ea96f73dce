#pragma once

// Measures of modulated delays from rendered signals. A path is rendered
// twice, once with a cosine and once with a sine of the same tone; the two
// outputs together are the complex tone e^(jwn) through the path, whose phase
// gives the path's delay at every frame without the image that a real tone
// leaves in a short window while the delay moves.

#include <cmath>
#include <complex>
#include <vector>

namespace vanto::test
{
// The number of frames in a time in seconds at a sample rate.
inline int framesIn (double seconds, int sampleRate)
{
    return (int)std::lround (seconds * sampleRate);
}

struct QuadratureTone
{
    std::vector<float> cosine, sine;
};

inline QuadratureTone quadratureTone (int count, double hz, double rate, float amplitude)
{
    QuadratureTone tone{std::vector<float> ((size_t)count), std::vector<float> ((size_t)count)};
    for (int n = 0; n < count; ++n)
    {
        const double phase = 2.0 * M_PI * hz * n / rate;
        tone.cosine[(size_t)n] = amplitude * (float)std::cos (phase);
        tone.sine[(size_t)n] = amplitude * (float)std::sin (phase);
    }
    return tone;
}

struct DelayAndGain
{
    double delay = 0.0, gain = 0.0; // delay in samples
};

// Delay (within one period of the tone) and gain of a path, averaged over
// windows of `window` frames from `from` to the end, from its outputs for the
// cosine and the sine of a quadrature tone of the given amplitude. The gain
// is the mean envelope, which a moving delay's shift of the tone leaves alone.
inline std::vector<DelayAndGain> delayTrack (const std::vector<float>& outCosine, const std::vector<float>& outSine,
                                             double hz, double rate, float amplitude, size_t from, size_t window)
{
    const double w = 2.0 * M_PI * hz / rate;
    std::vector<DelayAndGain> track;
    for (size_t start = from; start + window <= outCosine.size(); start += window)
    {
        std::complex<double> sum;
        double envelope = 0.0;
        for (size_t n = start; n < start + window; ++n)
        {
            const std::complex<double> z (outCosine[n], outSine[n]);
            sum += z * std::polar (1.0, -w * (double)n);
            envelope += std::abs (z);
        }
        double lag = -std::arg (sum);
        if (lag < 0.0)
            lag += 2.0 * M_PI;
        track.push_back ({lag / w, envelope / ((double)window * amplitude)});
    }
    return track;
}

// a - b for two delays in samples, taken within half a period of the tone
// either way.
inline double delayDifference (double a, double b, double hz, double rate)
{
    const double period = rate / hz;
    return std::remainder (a - b, period);
}

// Phase delay in samples and gain of the one-pole lowpass y = q*y' + (1-q)*x
// at hz.
inline DelayAndGain onePoleAt (double q, double hz, double rate)
{
    const double w = 2.0 * M_PI * hz / rate;
    const std::complex<double> response = (1.0 - q) / (1.0 - q * std::polar (1.0, -w));
    return {-std::arg (response) / w, std::abs (response)};
}

// Times in samples of the upward zero crossings of a tone, found by linear
// interpolation between the two samples around each crossing.
inline std::vector<double> upwardCrossings (const std::vector<float>& x, size_t from)
{
    std::vector<double> times;
    for (size_t n = from + 1; n < x.size(); ++n)
        if (x[n - 1] < 0.0f && x[n] >= 0.0f)
            times.push_back ((double)(n - 1) + (double)x[n - 1] / ((double)x[n - 1] - (double)x[n]));
    return times;
}
} // namespace vanto::test

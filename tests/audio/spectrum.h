// The spectrum of a stretch of 8-bit samples, and a square wave's aliases
// in it: what the sound tests measure band-limiting by.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace sound_test {

// The magnitude spectrum of 8192 samples from `from` (a Hann window over
// them), bin k at k x 44100 / 8192 Hz.
inline std::vector<double> spectrum(const std::vector<uint8_t> &s, size_t from) {
    constexpr size_t n = 8192;
    std::vector<std::complex<double>> x(n);
    double mean = 0;
    for (size_t i = 0; i < n; ++i) mean += s[from + i];
    mean /= n;
    for (size_t i = 0; i < n; ++i)
        x[i] = (s[from + i] - mean) * (0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / n));
    // Iterative radix-2 transform.
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2 * M_PI / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1;
            for (size_t k = 0; k < len / 2; ++k, w *= step) {
                const std::complex<double> a = x[i + k], b = x[i + k + len / 2] * w;
                x[i + k] = a + b;
                x[i + k + len / 2] = a - b;
            }
        }
    }
    std::vector<double> magnitude(n / 2);
    for (size_t k = 0; k < n / 2; ++k) magnitude[k] = std::abs(x[k]);
    return magnitude;
}

// A square wave's strongest alias against its fundamental, in dB: the odd
// harmonics above 22,050 Hz fold back to |h f0 - m 44100|; the largest of
// the spectrum within 8 bins of any of them (up to the 59th), away from the
// fundamental itself, over the fundamental's peak.
inline double strongest_alias_db(const std::vector<double> &magnitude) {
    size_t peak = 1;
    for (size_t k = 1; k < magnitude.size(); ++k)
        if (magnitude[k] > magnitude[peak]) peak = k;
    const double f0 = static_cast<double>(peak) * 44100 / 8192;
    double worst = 0;
    for (int h = 3; h < 60; h += 2) {
        const double folded = std::abs(h * f0 - std::round(h * f0 / 44100) * 44100);
        if (std::abs(folded - f0) < 300) continue;
        const long k = std::lround(folded * 8192 / 44100);
        for (long j = std::max(1L, k - 8); j <= k + 8 && j < static_cast<long>(magnitude.size());
             ++j)
            worst = std::max(worst, magnitude[static_cast<size_t>(j)]);
    }
    return 20 * std::log10(worst / magnitude[peak]);
}

// The amplitude of a tone of `frequency` Hz in samples [from, to) of every
// `stride`-th byte from `first` (a Hann window over them), in sample steps.
inline double tone_amplitude(const std::vector<uint8_t> &s, double frequency, size_t from,
                             size_t to, size_t stride = 1, size_t first = 0) {
    std::complex<double> sum = 0;
    double weights = 0;
    const double n = static_cast<double>(to - from);
    for (size_t i = from; i < to; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * (static_cast<double>(i - from) + 0.5) / n);
        sum += w * (s[i * stride + first] - 128.0) *
               std::polar(1.0, -2 * M_PI * frequency * static_cast<double>(i) / 44100);
        weights += w;
    }
    return 2 * std::abs(sum) / weights;
}

// Frequency from rising crossings of the mean, interpolated between samples.
inline double frequency(const std::vector<uint8_t> &s, size_t from = 0) {
    double mean = 0;
    for (size_t i = from; i < s.size(); ++i) mean += s[i];
    mean /= static_cast<double>(s.size() - from);
    double first = -1;
    double last = -1;
    int crossings = 0;
    for (size_t i = from + 1; i < s.size(); ++i) {
        if (s[i - 1] < mean && s[i] >= mean) {
            double t = static_cast<double>(i - 1) + (mean - s[i - 1]) / (s[i] - s[i - 1]);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return (crossings - 1) * 44100.0 / (last - first);
}

}  // namespace sound_test

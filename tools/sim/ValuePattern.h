// The measured values one simulated sensor reports, frame after frame.
//
// GF follows a set value with gaussian noise and a drift per frame, and now
// and then leaves the tolerance band on purpose (an excursion), so that the
// station's good/bad colouring and its charts have something to show. The
// other channels move plausibly around fixed working points. Everything is
// drawn from a seeded generator whose sequence the C++ standard fixes, so
// one seed gives the same frames on every build.
#pragma once

#include "SimFrame.h"

#include <random>

namespace tavexsim {

struct PatternSettings
{
    double setValue = 50.0;  // GF working point
    double tolerance = 2.0;  // half-width of the good band around it
    double noise = -1.0;     // standard deviation of GF; below 0: tolerance / 4
    double drift = 0.0;      // added to the working point per frame
    double excursion = 0.02; // probability of a value outside the band
    double pp = 100.0;       // PP working point
    bool counter = false;    // CH_REF carries the frame counter

    double effectiveNoise() const { return noise < 0.0 ? tolerance / 4.0 : noise; }
};

class ValuePattern
{
public:
    // GF and PP travel in tenths in a 16-bit word.
    static constexpr double MaxScaled = 6553.5;

    ValuePattern(const PatternSettings &settings, quint64 seed);

    // The next data frame: header in word 0, frame counter in word 1, the
    // channels in their words, zero elsewhere.
    Words nextDataFrame();

    // Frames produced so far.
    quint64 frameCount() const { return m_count; }

private:
    double uniform();  // [0, 1)
    double gaussian(); // mean 0, deviation 1

    PatternSettings m_settings;
    std::mt19937_64 m_rng;
    quint64 m_count = 0;
};

// A well-mixed seed for stream `stream` of base seed `seed`.
quint64 deriveSeed(quint64 seed, quint64 stream);

} // namespace tavexsim

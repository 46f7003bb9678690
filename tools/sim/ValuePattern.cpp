#include "ValuePattern.h"

#include <algorithm>
#include <cmath>

namespace tavexsim {

namespace {

constexpr double Pi = 3.14159265358979323846;

quint16 clampWord(double value)
{
    if (!(value > 0.0)) // also NaN
        return 0;
    if (value >= 65535.0)
        return 65535;
    return quint16(std::lround(value));
}

quint16 tenths(double value)
{
    return clampWord(std::clamp(value, 0.0, ValuePattern::MaxScaled) * 10.0);
}

} // namespace

quint64 deriveSeed(quint64 seed, quint64 stream)
{
    // splitmix64 of the pair, so that neighbouring seeds and streams give
    // unrelated sequences.
    quint64 z = seed + 0x9E3779B97F4A7C15ull * (stream + 1);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

ValuePattern::ValuePattern(const PatternSettings &settings, quint64 seed)
    : m_settings(settings)
    , m_rng(seed)
{
}

double ValuePattern::uniform()
{
    return double(m_rng() >> 11) * (1.0 / 9007199254740992.0);
}

double ValuePattern::gaussian()
{
    // Box-Muller; the library's normal_distribution differs between
    // implementations and would break --seed reproducibility.
    const double u1 = 1.0 - uniform(); // (0, 1]
    const double u2 = uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * Pi * u2);
}

Words ValuePattern::nextDataFrame()
{
    const double n = double(m_count);
    const double centre = m_settings.setValue + m_settings.drift * n;

    // Draw every random number on every frame, whatever the settings, so
    // that one channel's settings do not shift another channel's sequence.
    const double gfNoise = gaussian();
    const double excursionDraw = uniform();
    const double excursionSize = uniform();
    const double excursionSign = uniform();
    const double ppNoise = gaussian();
    const double refNoise = gaussian();
    const double dirNoise = gaussian();
    const double tempNoise = gaussian();

    double gf = centre + m_settings.effectiveNoise() * gfNoise;
    if (excursionDraw < m_settings.excursion) {
        // Clearly outside the band: 1.25 to 2.25 tolerances off the centre,
        // at least 0.5 so that it survives the rounding to tenths.
        const double off = std::max(m_settings.tolerance * (1.25 + excursionSize), 0.5);
        gf = centre + (excursionSign < 0.5 ? -off : off);
    }
    const double pp = m_settings.pp + 0.5 * ppNoise;

    const double chRef = 30000.0 + 400.0 * std::sin(n / 50.0) + 40.0 * refNoise;
    const double chDir = 15000.0 + 60.0 * std::clamp(gf, 0.0, 200.0) + 30.0 * dirNoise;
    const quint16 ref = clampWord(chRef);
    const quint16 dir = clampWord(chDir);
    const quint16 dif = quint16(ref > dir ? ref - dir : dir - ref);
    const double temp = 23.0 + 2.0 * std::sin(n / 200.0) + 0.3 * tempNoise;

    Words words{};
    words[WordHeader] = FrameHeader;
    words[WordCounter] = quint16(m_count & 0xFFFF);
    words[WordChRef] = m_settings.counter ? quint16(m_count & 0xFFFF) : ref;
    words[WordChDir] = dir;
    words[WordChDif] = dif;
    words[WordNorm] = ref ? clampWord(1000.0 * dif / ref) : 0;
    words[WordInt] = quint16((quint32(ref) + quint32(dir)) / 2);
    words[WordGf] = tenths(gf);
    words[WordVector] = quint16((m_count * 7) % 360);
    words[WordTemp] = clampWord(temp);
    words[WordPp] = tenths(pp);
    ++m_count;
    return words;
}

} // namespace tavexsim

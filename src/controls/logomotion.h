#pragma once
// @brief The shared motion of the animated logo: its effects and their lengths, the curves,
// the run's seeded random numbers, keyframe tracks, and the pose of one frame (symbol,
// letters, eyes, the outline's bending, cheeks, mouth, caterpillar head) with its easing back
// to rest. All pure functions of their inputs.

#include <QPointF>
#include <QSizeF>
#include <QString>

#include <array>
#include <functional>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

class QFont;

namespace vesko::controls {

enum class LogoEffect {
    eyes, sneeze, yawn, blush, jelly, hop, dominoes, equalizer, echo, bubble, mouth, caterpillar, shuffle,
    leaves, gravity, wink, salto,
};
inline constexpr int logoEffectCount = 17;

struct LogoEffects {
    static const std::array<LogoEffect, logoEffectCount> &all();
    /// Every effect but the salto, in declaration order.
    static const std::vector<LogoEffect> &deck();
    /// eyes, blush, wink, echo: the effects played under reduce motion.
    static const std::vector<LogoEffect> &gentle();
    static double duration(LogoEffect effect);
    static QString rawValue(LogoEffect effect);
    static std::optional<LogoEffect> fromRawValue(const QString &name);
};

// Curves, fed u = (time − start) / length for "a window from start lasting length".
double smoothstep(double u);
double easeOutBack(double u);
double easeOutCubic(double u);
double arch(double u);
/// A number in [0, 1) with six decimals from the run's seed and an index (SplitMix64).
double unitRandom(std::uint64_t seed, std::uint64_t index);
/// A track of (time, value) keys in ascending time, eased between keys.
double keyframeValue(const std::vector<std::pair<double, double>> &track, double t);

/// How one letter, or the symbol, is placed relative to its resting place.
struct LogoLetterPose {
    QSizeF offset{0, 0};
    double rotation = 0; // degrees, clockwise on screen
    QPointF anchor{0.5, 0.5}; // in the item's own box, 0 ... 1
    double scaleX = 1, scaleY = 1;
    double opacity = 1;
    bool operator==(const LogoLetterPose &) const = default;
};

struct LogoEyePose {
    double pop = 0;  // 0 hidden, 1 full size
    double open = 1; // 1 open, 0 closed
    QPointF look{0, 0};
    bool operator==(const LogoEyePose &) const = default;
};

/// How the symbol's outline is bent; all zero leaves it as drawn.
struct VeskoSymbolWarp {
    double dip = 0, wave = 0, phase = 0, stretch = 0, curl = 0;
    std::vector<double> bars{0, 0, 0};
    bool operator==(const VeskoSymbolWarp &) const = default;
    /// The bent position of a point of the outline's 510 × 280 design space.
    QPointF apply(QPointF point) const;
};

struct LogoPose {
    LogoLetterPose symbol;
    VeskoSymbolWarp warp;
    double blush = 0, mouth = 0, head = 0;
    std::array<LogoLetterPose, 5> letters;
    std::array<std::optional<LogoEyePose>, 2> eyes;
    bool operator==(const LogoPose &) const = default;

    static LogoPose rest();
    /// This pose eased toward rest by x (0: unchanged, 1: at rest in every drawn field).
    LogoPose settled(double x) const;
};

/// The letters' measures, taken once per process from the font.
struct LogoMetrics {
    std::array<QString, 5> letters;
    std::array<double, 5> letterCenters{};
    std::array<double, 5> letterWidths{};
    double textWidth = 0;
    double height = 25;
    double bowlOffset = 0;
    double baselineFraction = 0.5;

    static const LogoMetrics &shared();
    /// The measures of the word in a font's metrics (for tests of the rules).
    static LogoMetrics measure(const QFont &font);
};

/// The director: which effect a click plays. A shuffled deck of the sixteen effects, each
/// dealt once before any again and a fresh deck never opening with the last one; the gentle
/// set under reduce motion; ten quick clicks in a row (each under 1.2 s after the one before)
/// play the salto.
class LogoDirector {
public:
    /// A uniform random integer in [0, bound); the system generator by default.
    using Random = std::function<std::size_t(std::size_t bound)>;
    explicit LogoDirector(Random random = {});
    /// The effect to start for a click at `now` (seconds on the wall clock), or none.
    std::optional<LogoEffect> next(double now, bool busy, bool reduceMotion);

    const std::vector<LogoEffect> &deck() const { return m_deck; }
    std::optional<LogoEffect> last() const { return m_last; }
    int streak() const { return m_streak; }

private:
    Random m_random;
    std::vector<LogoEffect> m_deck;
    std::optional<LogoEffect> m_last;
    int m_streak = 0;
    std::optional<double> m_lastTap;
};

} // namespace vesko::controls

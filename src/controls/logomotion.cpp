/*
 * Supplies what the logo's effects are built from: their table, easing curves, repeatable random
 * numbers, the bending of the symbol, the way back to rest and the measures of the word.
 * LogoDirector decides which effect a tap starts and is the part that changes from call to call.
 * The remaining functions compute from their arguments or return lists and metrics built once on
 * first use.
 */
#include "logomotion.h"

#include "theme.h"
#include "unitinterval.h"

#include <QFont>
#include <QFontMetricsF>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace vesko::controls {

namespace {

struct EffectInfo {
    LogoEffect effect;
    const char *name;
    double duration;
};

// Rows must stand in the order of the enum, because duration() and rawValue() use the effect's
// number as the index.
constexpr EffectInfo kEffects[logoEffectCount] = {
    {LogoEffect::eyes, "eyes", 2.8},
    {LogoEffect::sneeze, "sneeze", 2.6},
    {LogoEffect::yawn, "yawn", 3.2},
    {LogoEffect::blush, "blush", 2.8},
    {LogoEffect::jelly, "jelly", 2.0},
    {LogoEffect::hop, "hop", 2.7},
    {LogoEffect::dominoes, "dominoes", 2.8},
    {LogoEffect::equalizer, "equalizer", 2.4},
    {LogoEffect::echo, "echo", 2.0},
    {LogoEffect::bubble, "bubble", 2.8},
    {LogoEffect::mouth, "mouth", 2.6},
    {LogoEffect::caterpillar, "caterpillar", 3.4},
    {LogoEffect::shuffle, "shuffle", 2.8},
    {LogoEffect::leaves, "leaves", 3.0},
    {LogoEffect::gravity, "gravity", 3.6},
    {LogoEffect::wink, "wink", 1.9},
    {LogoEffect::salto, "salto", 3.0},
};

QPointF turn(QPointF p, QPointF centre, double a)
{
    if (a == 0)
        return p;
    const double c = std::cos(a), s = std::sin(a);
    const QPointF d = p - centre;
    return {centre.x() + d.x() * c - d.y() * s, centre.y() + d.x() * s + d.y() * c};
}

} // namespace

const std::array<LogoEffect, logoEffectCount> &LogoEffects::all()
{
    static const auto all = [] {
        std::array<LogoEffect, logoEffectCount> a{};
        for (int i = 0; i < logoEffectCount; ++i)
            a[size_t(i)] = kEffects[i].effect;
        return a;
    }();
    return all;
}

const std::vector<LogoEffect> &LogoEffects::deck()
{
    static const std::vector<LogoEffect> deck = [] {
        std::vector<LogoEffect> d;
        // Salto stays out of the deck; LogoDirector::next gives it for a streak of taps.
        for (LogoEffect e : all())
            if (e != LogoEffect::salto)
                d.push_back(e);
        return d;
    }();
    return deck;
}

const std::vector<LogoEffect> &LogoEffects::gentle()
{
    static const std::vector<LogoEffect> gentle{LogoEffect::eyes, LogoEffect::blush, LogoEffect::wink,
                                                   LogoEffect::echo};
    return gentle;
}

double LogoEffects::duration(LogoEffect effect)
{
    return kEffects[int(effect)].duration;
}

QString LogoEffects::rawValue(LogoEffect effect)
{
    return QString::fromLatin1(kEffects[int(effect)].name);
}

std::optional<LogoEffect> LogoEffects::fromRawValue(const QString &name)
{
    for (const EffectInfo &e : kEffects)
        if (name == QLatin1String(e.name))
            return e.effect;
    return std::nullopt;
}

double smoothstep(double u)
{
    const double c = clamp01(u);
    return c * c * (3 - 2 * c);
}

// Runs from 0 to 1 but passes 1 on the way: u = 0.5 gives 1.0875. Callers that use 1 minus this
// value get a small swing to the other side.
double easeOutBack(double u)
{
    const double c = clamp01(u);
    return 1 + 2.7 * std::pow(c - 1, 3) + 1.7 * std::pow(c - 1, 2);
}

double easeOutCubic(double u)
{
    const double c = clamp01(u);
    return 1 - std::pow(1 - c, 3);
}

double arch(double u)
{
    // Exactly 0 outside the window, so arches for different moments can simply be added.
    return u > 0 && u < 1 ? std::sin(M_PI * u) : 0;
}

double unitRandom(std::uint64_t seed, std::uint64_t index)
{
    // Adding 1 to the index keeps seed 0 with index 0 from staying 0 through all the mixing. The
    // unsigned arithmetic wraps on purpose.
    std::uint64_t z = seed + (index + 1) * 0x9E3779B97F4A7C15ULL;
    z ^= z >> 30;
    z *= 0xBF58476D1CE4E5B9ULL;
    z ^= z >> 27;
    z *= 0x94D049BB133111EBULL;
    z ^= z >> 31;
    // At most 0.999999, never 1; code that multiplies this by a count and rounds down relies on
    // it.
    return double(z % 1000000ULL) / 1000000.0;
}

double keyframeValue(const std::vector<std::pair<double, double>> &track, double t)
{
    if (track.empty())
        return 0;
    if (t <= track.front().first)
        return track.front().second;
    for (size_t k = 1; k < track.size(); ++k) {
        // Here t lies after key k - 1 and not after key k, so the division is by more than 0 even
        // if two keys share a time.
        if (track[k].first >= t) {
            const auto [t0, v0] = track[k - 1];
            const auto [t1, v1] = track[k];
            return v0 + (v1 - v0) * smoothstep((t - t0) / (t1 - t0));
        }
    }
    return track.back().second;
}

QPointF VeskoSymbolWarp::apply(QPointF point) const
{
    double x = point.x(), y = point.y();
    // Pushes points down by up to 55 * dip around x = 240, fully above y = 35 and not at all from
    // 175 down. The later steps work on the point as already moved, so their order matters.
    if (dip != 0)
        y += clamp01((175 - y) / 140) * std::exp(-std::pow((x - 240) / 55, 2)) * 55 * dip;
    if (curl != 0) {
        const double wx = smoothstep((170 - x) / 60);
        const double wy = smoothstep((150 - y) / 120);
        QPointF p = turn({x, y}, {95, 160}, 0.42 * curl * wy * wx);
        const double wr = smoothstep((p.x() - 355) / 60);
        // The weight for the right end comes from the point after the first turn. The angle has
        // the opposite sign, so both ends curl as mirror images.
        p = turn(p, {430, 160}, -0.42 * curl * wy * wr);
        x = p.x();
        y = p.y();
    }
    if (std::any_of(bars.begin(), bars.end(), [](double b) { return b != 0; })) {
        static constexpr double centres[] = {75, 240, 430};
        double f = 0;
        for (size_t i = 0; i < std::min<size_t>(3, bars.size()); ++i)
            f += bars[i] * std::exp(-std::pow((x - centres[i]) / 62, 2));
        // Stretches heights from y = 269, which stays fixed. With f = 0.5 a point at 169 moves to
        // 119.
        y = 269 - (269 - y) * (1 + f);
    }
    if (stretch != 0)
        x = (x - 255) * (1 + stretch) + 255;
    if (wave != 0)
        y += 18 * wave * std::sin(x / 510 * 2 * M_PI * 1.15 - phase);
    return {x, y};
}

LogoPose LogoPose::rest()
{
    return LogoPose{};
}

// Blends towards rest, with x = 0 for this pose and 1 for rest. Scales and opacity approach 1 and
// the other amounts 0: a scale of 1.2 is 1.1 at x = 0.5. Anchors, phase and gaze stay, as they
// show nothing once the amounts they belong to are 0.
LogoPose LogoPose::settled(double x) const
{
    if (x == 0)
        return *this;
    const double r = 1 - x;
    LogoPose p = *this;
    auto ease = [x, r](LogoLetterPose &l) {
        l.offset = QSizeF(l.offset.width() * r, l.offset.height() * r);
        l.rotation *= r;
        l.scaleX = 1 + (l.scaleX - 1) * r;
        l.scaleY = 1 + (l.scaleY - 1) * r;
        l.opacity = l.opacity + x * (1 - l.opacity);
    };
    ease(p.symbol);
    for (auto &l : p.letters)
        ease(l);
    p.warp.dip *= r;
    p.warp.wave *= r;
    p.warp.stretch *= r;
    p.warp.curl *= r;
    for (double &b : p.warp.bars)
        b *= r;
    p.blush *= r;
    p.mouth *= r;
    p.head *= r;
    for (auto &eye : p.eyes)
        if (eye)
            eye->pop *= r;
    return p;
}

LogoMetrics LogoMetrics::measure(const QFont &font)
{
    LogoMetrics m;
    const QString word = QStringLiteral("Vesko");
    const QFontMetricsF fm(font);
    double w[6] = {0};
    // Measures growing beginnings of the word, so kerning counts, and rounds up to half units:
    // 12.2 becomes 12.5. The letter widths are differences and add up to textWidth.
    for (int n = 1; n <= 5; ++n)
        w[n] = std::ceil(2 * fm.horizontalAdvance(word.left(n))) / 2;
    for (int i = 0; i < 5; ++i) {
        m.letters[size_t(i)] = word.mid(i, 1);
        m.letterWidths[size_t(i)] = w[i + 1] - w[i];
        m.letterCenters[size_t(i)] = (w[i] + w[i + 1]) / 2;
    }
    m.textWidth = w[5];
    // d is the descent as a negative number, so a - d is the full height of the glyphs.
    const double a = fm.ascent(), d = -fm.descent(), leading = fm.leading(), xHeight = fm.xHeight();
    const double line = std::ceil(a - d + leading);
    m.height = std::max(line, 25.0);
    m.bowlOffset = (a + d) / 2 - xHeight / 2;
    // Where the baseline lies in the line, from the top. Ascent 22 and descent 6 without leading
    // give 8 / 28 + 0.5 = 22 / 28.
    m.baselineFraction = ((a + d) / 2) / line + 0.5;
    return m;
}

const LogoMetrics &LogoMetrics::shared()
{
    static const LogoMetrics metrics = [] {
        QFont font(Theme::instance().roundedFamily());
        font.setPixelSize(23);
        font.setWeight(QFont::Bold);
        return measure(font);
    }();
    return metrics;
}

LogoDirector::LogoDirector(Random random)
    : m_random(std::move(random))
{
    // A generator passed in must likewise return a number below the bound, since next() uses it as
    // an index unchecked.
    if (!m_random)
        m_random = [](std::size_t bound) { return std::size_t(QRandomGenerator::system()->bounded(quint64(bound))); };
}

std::optional<LogoEffect> LogoDirector::next(double now, bool busy, bool reduceMotion)
{
    // Taps are counted before `busy` is looked at, so those during a running effect add to the
    // streak and the tenth starts the salto even then. Each gap must be under 1.2 s; a longer one
    // starts again at 1.
    if (m_lastTap && now - *m_lastTap < 1.2) {
        ++m_streak;
        m_lastTap = now;
        if (m_streak >= 10 && !reduceMotion) {
            m_streak = 0;
            return LogoEffect::salto;
        }
    } else {
        m_streak = 1;
        m_lastTap = now;
    }
    if (busy)
        return std::nullopt;
    if (reduceMotion) {
        std::vector<LogoEffect> candidates;
        for (LogoEffect e : LogoEffects::gentle())
            if (e != m_last)
                candidates.push_back(e);
        // At most one of the four gentle effects is left out, so there is always something to
        // pick.
        const LogoEffect pick = candidates[m_random(candidates.size())];
        m_last = pick;
        return pick;
    }
    if (m_deck.empty()) {
        m_deck = LogoEffects::deck();
        for (size_t i = m_deck.size() - 1; i > 0; --i)
            std::swap(m_deck[i], m_deck[m_random(i + 1)]);
        // A fresh deck might open with the effect that closed the last one. Its cards are all
        // different, so swapping the ends prevents the repeat.
        if (m_last && *m_last == m_deck.front())
            std::swap(m_deck.front(), m_deck.back());
    }
    const LogoEffect card = m_deck.front();
    m_deck.erase(m_deck.begin());
    m_last = card;
    return card;
}

} // namespace vesko::controls

/*
 * Turns an effect and a time into a complete logo pose and keeps nothing between frames, so frames
 * can be asked for in any order. logoFramePose limits the time, logoPose picks the effect's
 * function, and the result is blended towards rest at the end. The effect functions start from
 * LogoPose::rest() and change only the parts they move, mostly by multiplying a movement with an
 * envelope that is zero outside its time window. Random details come from unitRandom with the
 * run's seed and an index, so a detail stays the same through the whole run.
 */
#include "logochoreography.h"

#include "unitinterval.h"

#include <algorithm>
#include <cmath>

namespace vesko::controls {

namespace {

constexpr QPointF bottom{0.5, 1};
constexpr QPointF bottomTrailing{1, 1};
constexpr QPointF centre{0.5, 0.5};

double cube(double v) { return v * v * v; }

// Replaces only the vertical part of the offset. Callers pass negative values to raise the letter,
// since y grows downwards.
void lift(LogoLetterPose &p, double dy) { p.offset.setHeight(dy); }

// Pairs of time and gaze, which must be in ascending time for keyframeValue. Two neighbours with
// the same value hold the gaze: x stays at -1 from 0.62 to 0.98 s. After its last pair a track
// keeps that value.
const std::vector<std::pair<double, double>> kLookX = {{0.4, 0}, {0.62, -1}, {0.98, -1}, {1.22, 1}, {1.5, 1}, {1.82, 0.1}};
const std::vector<std::pair<double, double>> kLookY = {{0.4, 0},  {0.62, 0.25}, {0.98, 0.25}, {1.22, 0.1},
                                                       {1.5, 0.1}, {1.82, -0.95}, {2.1, -0.95}, {2.3, 0}};

LogoPose eyes(double t)
{
    LogoPose p = LogoPose::rest();
    // The eyes leave between 2.45 and 2.75 s. The cube makes them go slowly at first: halfway
    // through, 0.875 of the size is left.
    const double c = clamp01((t - 2.45) / 0.3);
    LogoEyePose eye;
    eye.pop = easeOutBack(t / 0.32) * (1 - cube(c));
    // Two blinks, shut at 1.635 and 2.225 s. Their windows don't overlap, so the sum never takes
    // the opening below 0.
    eye.open = 1 - arch((t - 1.55) / 0.17) - arch((t - 2.15) / 0.15);
    eye.look = {keyframeValue(kLookX, t), keyframeValue(kLookY, t)};
    p.eyes = {eye, eye};
    const double w = arch((t - 0.66) / 0.24);
    p.symbol.anchor = bottom;
    p.symbol.offset = {0, -3 * w};
    p.symbol.rotation = -4 * w;
    lift(p.letters[1], -2 * arch((t - 0.02) / 0.24));
    lift(p.letters[2], -2 * arch((t - 0.04) / 0.24));
    return p;
}

LogoPose sneeze(double t, std::uint64_t seed)
{
    LogoPose p = LogoPose::rest();
    p.symbol.anchor = bottom;
    if (t < 1.1) {
        // The wind-up carries a tremor of 3.5 percent that grows with it, because it multiplies
        // the envelope instead of being added.
        const double d = smoothstep(t / 1.1) * (1 + 0.035 * std::sin(26 * t));
        p.symbol.scaleX = 1 - 0.05 * d;
        p.symbol.scaleY = 1 + 0.2 * d;
        p.symbol.rotation = -9 * d;
        for (int i = 0; i < 5; ++i) {
            auto &l = p.letters[size_t(i)];
            l.anchor = bottom;
            l.offset = {-0.3 * d * (i + 1), 0};
            l.rotation = -5 * d;
        }
        return p;
    }
    const double e = t - 1.1;
    // The cosine starts at 1, so the release is meant to be abrupt: at 1.1 s scaleY goes from
    // about 1.2 straight to 0.82 and then rings out.
    const double wobble = std::exp(-4.5 * e) * std::cos(15 * e);
    p.symbol.scaleX = 1 + 0.12 * wobble;
    p.symbol.scaleY = 1 - 0.18 * wobble;
    p.symbol.rotation = 12 * std::exp(-4 * e) * std::cos(11 * e);
    for (int i = 0; i < 5; ++i) {
        auto &l = p.letters[size_t(i)];
        l.anchor = bottom;
        // Letters are flung out within 0.22 s and return one after another, letter 0 from 1.6 s
        // and letter 4 from 1.88 s. easeOutBack passes 1, so w dips below 0 and each letter swings
        // a little past its place before it rests.
        const double w = easeOutCubic((t - 1.1) / 0.22) * (1 - easeOutBack((t - 1.6 - 0.07 * i) / 0.55));
        // The index offsets 0, 10 and 20 give each letter separate draws for distance, height and
        // turn. Height ranges over -12 to 12 and the turn over -45 to 45 degrees, both scaled by
        // w.
        l.offset = {w * (16 + 9 * i + 10 * unitRandom(seed, std::uint64_t(i))), w * (24 * unitRandom(seed, std::uint64_t(i + 10)) - 12)};
        l.rotation = w * (90 * unitRandom(seed, std::uint64_t(i + 20)) - 45);
    }
    return p;
}

LogoPose yawn(double t)
{
    LogoPose p = LogoPose::rest();
    const double b = smoothstep((t - 0.25) / 0.75) * (1 - smoothstep((t - 1.9) / 0.4));
    p.mouth = b;
    p.warp.dip = 0.3 * b;
    p.symbol.anchor = bottom;
    p.symbol.scaleX = 1 - 0.05 * b;
    p.symbol.scaleY = 1 + 0.16 * b;
    const double e = t - 2.35;
    // The shake needs its time check: before 2.35 s the exponent is positive, and at t = 0 the
    // factor would be over a million. The sine starts at 0, so the shake sets in without a jump.
    p.symbol.rotation = -5 * b + (t > 2.35 ? 7 * std::exp(-6 * e) * std::sin(38 * e) : 0);
    const double g = smoothstep((t - 0.3) / 0.6) * (1 - smoothstep((t - 2.3) / 0.12));
    const double c = clamp01((t - 2.8) * 4);
    LogoEyePose eye;
    eye.pop = smoothstep((t - 0.05) / 0.3) * (1 - cube(c));
    // At the height of the yawn the eyes are open only 0.28. The arch afterwards takes them past
    // normal, to 1.3 at 2.55 s.
    eye.open = 1 - 0.72 * g + 0.3 * arch((t - 2.35) / 0.4);
    eye.look = {-0.2, 0.6 * g};
    p.eyes = {eye, eye};
    for (int i = 0; i < 5; ++i) {
        auto &l = p.letters[size_t(i)];
        l.anchor = bottom;
        l.offset = {0, 2 * g - 4 * arch((t - 2.35 - 0.04 * i) / 0.27)};
        l.rotation = 1.5 * g * (i - 2);
    }
    return p;
}

LogoPose blush(double t)
{
    LogoPose p = LogoPose::rest();
    // One envelope drives the whole effect, up from 0.1 to 0.55 s and down from 2.1 to 2.6 s. The
    // eyes can keep a fixed gaze and opening because their pop follows it to 0.
    const double a = smoothstep((t - 0.1) / 0.45) * (1 - smoothstep((t - 2.1) / 0.5));
    p.blush = a;
    p.warp.curl = a;
    p.symbol.anchor = bottom;
    p.symbol.scaleX = p.symbol.scaleY = 1 - 0.05 * a;
    p.symbol.rotation = 3 * a * std::sin(4.5 * t);
    LogoEyePose eye;
    eye.pop = a;
    eye.open = 0.62;
    eye.look = {-0.55, 0.85};
    p.eyes = {eye, eye};
    for (auto &l : p.letters) {
        l.anchor = bottom;
        l.offset = {-1.2 * a, 0};
        l.rotation = -3 * a;
    }
    return p;
}

LogoPose jelly(double t)
{
    LogoPose p = LogoPose::rest();
    // The press and the ringing meet at 0.32 when t is 0.1, so the switch between the formulas
    // can't be seen. Changing one amplitude means changing the other.
    const double a = t < 0.1 ? 0.32 * easeOutCubic(t / 0.1) : 0.32 * std::exp(-3.2 * (t - 0.1)) * std::cos(16 * (t - 0.1));
    p.symbol.anchor = bottom;
    p.symbol.scaleX = 1 + 0.6 * a;
    p.symbol.scaleY = 1 - a;
    for (int i = 0; i < 5; ++i) {
        const double c = t - 0.12 - 0.07 * i;
        // The wobble reaches each letter 0.07 s after the one before. Until then c is not positive
        // and the letter stays unscaled; the sine then starts it from 0.
        const double j = c > 0 ? 0.2 * std::exp(-3.5 * c) * std::sin(16 * c) : 0;
        auto &l = p.letters[size_t(i)];
        l.anchor = bottom;
        l.scaleX = 1 + 0.5 * j;
        l.scaleY = 1 - j;
    }
    return p;
}

LogoPose hop(double t, const LogoMetrics &m)
{
    LogoPose p = LogoPose::rest();
    const double span = m.textWidth + 46;
    double d, x, sign;
    // The way out lasts from 0.24 to 0.95 s and the way back from 1.5 to 2.2 s. In between the
    // symbol stands at x = span with no height under both formulas, so changing branch at 1.2 s
    // moves nothing.
    if (t < 1.2) {
        d = clamp01((t - 0.24) / 0.71);
        x = span * smoothstep(d);
        sign = 1;
    } else {
        d = clamp01((t - 1.5) / 0.7);
        x = span * (1 - smoothstep(d));
        sign = -1;
    }
    const double k = arch(d);
    p.symbol.anchor = bottom;
    p.symbol.offset = {x, -24 * k};
    p.symbol.rotation = 12 * k * sign;
    const double c = arch(t / 0.26) + arch((t - 1.24) / 0.28);
    // Squash after the first landing. The next line adds the one for the second landing and drops
    // this one from 1.4 s, when its envelope has shrunk to about 0.015.
    const double r = t >= 0.95 ? 0.22 * std::exp(-6 * (t - 0.95)) * std::cos(15 * (t - 0.95)) : 0;
    const double u = (t >= 2.2 ? 0.22 * std::exp(-6 * (t - 2.2)) * std::cos(15 * (t - 2.2)) : 0) + (t < 1.4 ? r : 0);
    p.symbol.scaleY = 1 - 0.2 * c + 0.12 * k - u;
    p.symbol.scaleX = 1 + 0.1 * c - 0.06 * k + 0.5 * u;
    for (int i = 0; i < 5; ++i) {
        // A letter is pressed as the symbol passes over it, fully when x + 17 equals its centre +
        // 42 and not at all 13 units to either side. For a centre of 20 that is x = 45, fading out
        // by 32 and 58. The first factor is 0 while the symbol is on the ground.
        const double q = smoothstep(3 * k) * std::max(0.0, 1 - std::abs(x + 17 - (m.letterCenters[size_t(i)] + 42)) / 13);
        auto &l = p.letters[size_t(i)];
        l.anchor = bottom;
        l.scaleX = 1 + 0.1 * q;
        l.scaleY = 1 - 0.35 * q;
    }
    return p;
}

LogoPose dominoes(double t, const LogoMetrics &m)
{
    LogoPose p = LogoPose::rest();
    p.symbol.anchor = bottomTrailing;
    p.symbol.rotation = 16 * cube(clamp01((t - 0.04) / 0.18)) * (1 - easeOutBack((t - 1.95) / 0.35));
    static constexpr double falls[] = {0.2, 0.31, 0.42, 0.53, 0.64};
    // Letters fall first to last but rise last to first: letter 4 starts back at 1.35 s and letter
    // 0 at 1.83 s.
    static constexpr double returns[] = {1.83, 1.71, 1.59, 1.47, 1.35};
    static constexpr double tilts[] = {32, 32, 32, 32, 62};
    for (int i = 0; i < 5; ++i) {
        // The rebound starts 0.12 s after the fall does, just when the cubed tilt reaches its full
        // angle.
        const double e = t - falls[i] - 0.12;
        const double b = e > 0 ? 4 * std::exp(-9 * e) * std::sin(22 * e) : 0;
        auto &l = p.letters[size_t(i)];
        l.anchor = {0.92, m.baselineFraction};
        l.rotation = (1 - easeOutBack((t - returns[i]) / 0.35)) * (tilts[i] * cube(clamp01((t - falls[i]) / 0.12)) - b);
    }
    return p;
}

LogoPose equalizer(double t)
{
    LogoPose p = LogoPose::rest();
    const double e = smoothstep(t / 0.3) * (1 - smoothstep((t - 1.95) / 0.4));
    // Each bar mixes a slow and a fast sine and stays within -0.5 to 0.5. The phase shifts keep
    // the three from moving together.
    p.warp.bars = {e * (0.4 * std::sin(9 * t) + 0.1 * std::sin(23 * t)),
                   e * (0.4 * std::sin(9 * t + 1.9) + 0.1 * std::sin(23 * t + 2.7)),
                   e * (0.4 * std::sin(9 * t + 3.8) + 0.1 * std::sin(23 * t + 5.4))};
    for (int i = 0; i < 5; ++i) {
        // The absolute value makes the letters bounce: they rise from their resting place and
        // never sink below it.
        const double k = std::abs(std::sin(8.5 * t + 0.9 * i));
        auto &l = p.letters[size_t(i)];
        l.anchor = bottom;
        l.offset = {0, -3.5 * e * k};
        l.scaleY = 1 + 0.08 * e * k;
    }
    return p;
}

LogoPose echo(double t)
{
    LogoPose p = LogoPose::rest();
    // Three separate pulses of 10, 6 and 3.5 percent, each over before the next begins.
    p.symbol.scaleX = p.symbol.scaleY =
        1 + 0.1 * (arch(t / 0.22) + 0.6 * arch((t - 0.3) / 0.2) + 0.35 * arch((t - 0.58) / 0.18));
    for (int i = 0; i < 5; ++i)
        lift(p.letters[size_t(i)], -3 * arch((t - 0.2 - 0.07 * i) / 0.3) - 1.5 * arch((t - 0.75 - 0.07 * i) / 0.25));
    return p;
}

LogoPose bubble(double t)
{
    LogoPose p = LogoPose::rest();
    // The quiver is let in from 0.35 to 0.45 s and out from 1.9 to 2 s. The single stretch at the
    // start lies outside this gate.
    const double q = clamp01((t - 0.35) / 0.1) * (1 - clamp01((t - 1.9) / 0.1));
    const double k = std::abs(std::sin(15 * t));
    p.symbol.anchor = bottom;
    p.symbol.scaleX = 1 - 0.04 * k * q;
    p.symbol.scaleY = 1 + 0.08 * k * q + 0.12 * arch(t / 0.25);
    return p;
}

LogoPose mouth(double t, const LogoMetrics &m)
{
    LogoPose p = LogoPose::rest();
    const double a = smoothstep((t - 0.1) / 0.3) * (1 - smoothstep((t - 2) / 0.35));
    auto &singer = p.letters[2];
    singer.anchor = {0.5, m.baselineFraction};
    singer.scaleX = 1 - a * (0.16 + 0.05 * std::sin(12 * t));
    // While a is 1 the letter pulses between 1.31 and 1.59 times its height. The baseline anchor
    // makes it grow from the line of the word.
    singer.scaleY = 1 + a * (0.45 + 0.14 * std::sin(12 * t));
    for (int i : {0, 1, 3, 4}) {
        auto &l = p.letters[size_t(i)];
        l.anchor = bottom;
        l.rotation = 5 * a * std::sin(6.5 * t + i);
    }
    p.symbol.anchor = bottom;
    p.symbol.rotation = 4 * a * std::sin(6.5 * t);
    return p;
}

LogoPose caterpillar(double t)
{
    LogoPose p = LogoPose::rest();
    const double a = smoothstep(t / 0.35);
    const double b = 1 - smoothstep((t - 2.9) / 0.45);
    p.warp.wave = a * b;
    // VeskoSymbolWarp::apply subtracts the phase inside its sine, so a phase that grows with time
    // sends the wave towards larger x.
    p.warp.phase = 8 * t;
    p.warp.stretch = 0.07 * std::sin(4 * t) * a * b;
    const double c = clamp01((t - 2.65) / 0.3);
    p.head = (1 - cube(c)) * easeOutBack((t - 0.35) / 0.3);
    const double g = smoothstep(4 * (t - 0.55)) * (1 - smoothstep((t - 2.6) / 0.3));
    p.letters[0].anchor = bottomTrailing;
    p.letters[0].rotation = 9 * g;
    for (int i = 1; i < 5; ++i)
        p.letters[size_t(i)].offset = {0.6 * g * std::sin(40 * t + i), 0};
    return p;
}

LogoPose shuffle(double t, std::uint64_t seed, const LogoMetrics &m)
{
    LogoPose p = LogoPose::rest();
    const LetterOrder o0{0, 1, 2, 3, 4};
    // The orders are worked out anew for each frame and come out equal because they depend only on
    // the seed. The second avoids both the resting order and the first, and the last phase leads
    // back to the resting order, where all offsets are 0.
    const LetterOrder o1 = shuffledOrder(1, {o0}, seed);
    const LetterOrder o2 = shuffledOrder(2, {o0, o1}, seed);
    struct Phase {
        double start, end;
        LetterOrder from, to;
        double tilt;
    };
    const Phase phases[] = {{0.1, 0.55, o0, o1, 7}, {0.95, 1.4, o1, o2, -7}, {1.8, 2.3, o2, o0, 7}};
    // Between two rounds the finished phase stays chosen with u held at 1, which keeps the letters
    // in their new places. Letter 4 starts 0.2 s late and still arrives in time: 0.75 s in the
    // first round, before the next begins at 0.95.
    const Phase &phase = t >= 1.8 ? phases[2] : t >= 0.95 ? phases[1] : phases[0];
    const auto c0 = letterCentersForOrder(o0, m.letterWidths);
    const auto from = letterCentersForOrder(phase.from, m.letterWidths);
    const auto to = letterCentersForOrder(phase.to, m.letterWidths);
    for (int i = 0; i < 5; ++i) {
        const double u = clamp01((t - phase.start - 0.05 * i) / (phase.end - phase.start));
        const double a = from[size_t(i)], b = to[size_t(i)];
        // Height of the arc: a sixth of the distance plus 3, at most 9. Letters going right pass
        // above and those going left below, so they don't cross at the same height. A move of 18
        // to the right gives -6; a letter that keeps its place dips by 3.
        double l = std::min(std::abs(b - a) / 6 + 3, 9.0);
        if (a < b)
            l = -l;
        // The centres are positions in the word while a pose holds a shift from the resting place,
        // hence the subtraction of c0.
        p.letters[size_t(i)].offset = {a + (b - a) * smoothstep(u) - c0[size_t(i)], l * arch(u)};
    }
    p.symbol.anchor = bottom;
    p.symbol.rotation = phase.tilt * arch((t - phase.start) / (phase.end + 0.2 - phase.start));
    return p;
}

LogoPose leaves(double t)
{
    LogoPose p = LogoPose::rest();
    const double c = arch(t / 0.22);
    p.symbol.anchor = bottom;
    p.symbol.scaleX = 1 - 0.06 * c;
    p.symbol.scaleY = 1 + 0.2 * c;
    p.symbol.rotation = t > 0.2 ? 5 * std::exp(-5 * (t - 0.2)) * std::sin(20 * (t - 0.2)) : 0;
    for (int i = 0; i < 5; ++i)
        lift(p.letters[size_t(i)], -3 * arch((t - 0.12 - 0.05 * i) / 0.26));
    return p;
}

LogoPose gravity(double t, double floor)
{
    LogoPose p = LogoPose::rest();
    for (int k = 0; k < 2; ++k) {
        auto &l = p.letters[size_t(1 + k)];
        l.anchor = centre;
        const double start = 0.15 + 0.22 * k, e = t - start;
        const double back = 2.35 + 0.15 * k;
        const double drift = smoothstep(e / 1.3) * (k == 0 ? -6 : 8);
        const double spin = easeOutCubic(e / 1.5) * (k == 0 ? -220 : 220);
        // By the time a letter starts back, over 2 s after its fall began, its bounces, drift and
        // spin have all ended. The return can therefore begin from exactly `floor` without a jump.
        if (t < back) {
            l.offset = {drift, gravityDrop(e, floor)};
            l.rotation = spin;
        } else {
            const double q = clamp01((t - back) / 0.6);
            // A straight way up plus a parabola that is 34 high at the middle. With a floor of
            // 100, q = 0.5 gives 50 - 34 = 16.
            l.offset = {drift * (1 - smoothstep(q)), floor * (1 - q) - 136 * q * (1 - q)};
            l.rotation = spin * (1 - q);
            const double landed = t - back - 0.6;
            const double j = landed >= 0 ? 0.2 * std::exp(-7 * landed) * std::cos(16 * landed) : 0;
            l.scaleY = 1 - j;
            l.scaleX = 1 + 0.5 * j;
        }
    }
    const double q = smoothstep((t - 0.3) / 0.25) * (1 - smoothstep((t - 2.45) / 0.3));
    struct Flinch {
        int letter;
        double rotation, jump;
    };
    // The letters that stay lean while the other two are gone, with opposite signs on the two
    // sides of the gap. Their hops come at 3 s and later, after letter 1 lands at 2.95.
    for (const Flinch f : {Flinch{0, 6, 3}, Flinch{3, -6, 3.15}, Flinch{4, -3, 3.2}}) {
        auto &l = p.letters[size_t(f.letter)];
        l.anchor = bottom;
        l.rotation = f.rotation * q;
        l.offset = {0, -4 * arch((t - f.jump) / 0.3)};
    }
    return p;
}

LogoPose wink(double t, const LogoMetrics &)
{
    LogoPose p = LogoPose::rest();
    const double c = clamp01((t - 1.55) / 0.3);
    const double w = smoothstep((t - 0.5) / 0.12) * (1 - smoothstep((t - 0.98) / 0.12));
    LogoEyePose eye;
    eye.pop = (1 - cube(c)) * easeOutBack(t / 0.28);
    eye.look = {0.15, 0.05};
    eye.open = 1;
    // Copied once pop and look are set, so both eyes appear, gaze and vanish alike and only the
    // opening differs.
    LogoEyePose winking = eye;
    winking.open = 1 - w;
    p.eyes = {eye, winking};
    p.symbol.anchor = bottom;
    p.symbol.rotation = 7 * w;
    lift(p.letters[2], -1.5 * w);
    return p;
}

LogoPose salto(double t)
{
    LogoPose p = LogoPose::rest();
    const double c = arch(t / 0.26);
    const double b = clamp01((t - 0.22) / 0.78);
    const double j = t >= 1 ? 0.25 * std::exp(-6 * (t - 1)) * std::cos(15 * (t - 1)) : 0;
    p.symbol.anchor = centre;
    p.symbol.offset = {0, -32 * arch(b)};
    // A finished turn is stored as 0, not -360. Both look the same, but settled() scales the angle
    // and would unwind a whole turn during the last 0.2 s.
    p.symbol.rotation = b < 1 ? -360 * smoothstep(b) : 0;
    p.symbol.scaleX = 1 + 0.1 * c + 0.5 * j;
    p.symbol.scaleY = 1 - 0.22 * c - j;
    for (int i = 0; i < 5; ++i) {
        const double s = (t - 1.05 - 0.06 * i) / 0.33;
        auto &l = p.letters[size_t(i)];
        l.anchor = bottom;
        l.offset = {0, -7 * arch(s) - 4 * arch((t - 1.5 - 0.06 * i) / 0.25)};
        l.rotation = arch(s) * (i % 2 == 0 ? 6 : -6);
    }
    return p;
}

} // namespace

// The fall of 0.55 s fixes the acceleration: floor = g * 0.55² / 2, so g = 2 * floor / 0.3025. The
// letter lands at 0.55 g and leaves at 0.42 of that, 0.231 g. With a floor of 100 the first bounce
// lasts 0.462 s and at its top the drop is about 82.4.
double gravityDrop(double e, double floor)
{
    if (e <= 0)
        return 0;
    if (e < 0.55)
        return floor * (e / 0.55) * (e / 0.55);
    const double g = 2 * floor / 0.3025;
    double v = 0.231 * g;
    double rest = e - 0.55;
    for (;;) {
        // Bounces stop at a twentieth of the landing speed, which leaves three of them. With a
        // floor of 0 this returns before the division by g.
        if (v <= 0.0275 * g)
            return floor;
        const double bounce = 2 * v / g;
        if (rest < bounce)
            return floor - (v * rest - g * rest * rest / 2);
        rest -= bounce;
        v *= 0.42;
    }
}

LetterOrder shuffledOrder(int round, const std::vector<LetterOrder> &avoid, std::uint64_t seed)
{
    for (int attempt = 0; attempt < 12; ++attempt) {
        LetterOrder order{0, 1, 2, 3, 4};
        for (int k = 4; k >= 1; --k) {
            // unitRandom stays below 1, so j is at most k: 0.5 with k = 4 gives 2. The attempt is
            // part of the index, so a rejected order is followed by other draws.
            const int j = int(std::floor(unitRandom(seed, std::uint64_t(100 * round + 10 * attempt + k)) * (k + 1)));
            if (j != k)
                std::swap(order[size_t(k)], order[size_t(j)]);
        }
        if (std::find(avoid.begin(), avoid.end(), order) == avoid.end())
            return order;
    }
    return {4, 3, 2, 1, 0};
}

std::array<double, 5> letterCentersForOrder(const LetterOrder &order, const std::array<double, 5> &widths)
{
    std::array<double, 5> centres{};
    double x = 0;
    for (int letter : order) {
        // Entries that name no letter are skipped and take no room. The result is indexed by
        // letter, not by place: with widths 10 and 20, an order starting 1, 0 puts letter 1 at 10
        // and letter 0 at 25.
        if (letter < 0 || letter > 4)
            continue;
        centres[size_t(letter)] = x + widths[size_t(letter)] / 2;
        x += widths[size_t(letter)];
    }
    return centres;
}

double clampedLogoTime(LogoEffect effect, double time)
{
    // NaN would slip through the comparisons in std::clamp, so it is replaced first. Infinity
    // becomes 0 as well, the start and not the end.
    return std::clamp(std::isfinite(time) ? time : 0.0, 0.0, LogoEffects::duration(effect));
}

LogoPose logoPose(LogoEffect effect, const LogoInputs &in)
{
    static const LogoMetrics fallback;
    const LogoMetrics &m = in.metrics ? *in.metrics : fallback;
    const double t = in.t;
    switch (effect) {
    case LogoEffect::eyes:
        return eyes(t);
    case LogoEffect::sneeze:
        return sneeze(t, in.seed);
    case LogoEffect::yawn:
        return yawn(t);
    case LogoEffect::blush:
        return blush(t);
    case LogoEffect::jelly:
        return jelly(t);
    case LogoEffect::hop:
        return hop(t, m);
    case LogoEffect::dominoes:
        return dominoes(t, m);
    case LogoEffect::equalizer:
        return equalizer(t);
    case LogoEffect::echo:
        return echo(t);
    case LogoEffect::bubble:
        return bubble(t);
    case LogoEffect::mouth:
        return mouth(t, m);
    case LogoEffect::caterpillar:
        return caterpillar(t);
    case LogoEffect::shuffle:
        return shuffle(t, in.seed, m);
    case LogoEffect::leaves:
        return leaves(t);
    case LogoEffect::gravity:
        return gravity(t, in.floorDepth);
    case LogoEffect::wink:
        return wink(t, m);
    case LogoEffect::salto:
        return salto(t);
    }
    return LogoPose::rest();
}

LogoPose logoFramePose(std::optional<LogoEffect> effect, const LogoInputs &in)
{
    if (!effect)
        return LogoPose::rest();
    const double duration = LogoEffects::duration(*effect);
    LogoInputs held = in;
    held.t = clampedLogoTime(*effect, in.t);
    // Stays 0 until 0.2 s before the end and reaches 1 at the end. An effect of 2.8 s is half
    // settled at 2.7.
    const double x = smoothstep((held.t - (duration - 0.2)) / 0.2);
    return logoPose(*effect, held).settled(x);
}

BurstPiece burstPiece(int i, int kind, double tau, std::uint64_t seed, double height)
{
    static const QColor leafPalette[] = {QColor(61, 138, 90), QColor(134, 198, 154), QColor(78, 158, 107), QColor(169, 212, 180)};
    // Draws use n, n + 40 and n + 80, so below 40 pieces no two share an index, within a kind or
    // between kinds 0 and 7.
    const std::uint64_t n = std::uint64_t(i + 100 * kind);
    BurstPiece piece;
    piece.color = kind != 0 && i % 3 == 0 ? QColor::fromRgbF(0.98f, 0.78f, 0.3f) : leafPalette[i % 4];
    const double l = unitRandom(seed, n + 80);
    piece.size = {6 + 4 * l, (6 + 4 * l) / 2};
    const double e = unitRandom(seed, n + 40);
    // Each piece begins to fade at its own moment between 1.8 and 2.2 s, and all are gone at 2.6.
    // Before its start a piece is invisible.
    const double phi = 1.8 + 0.4 * e;
    piece.opacity = tau <= 0 ? 0 : 1 - clamp01((tau - phi) / (2.6 - phi));
    const double g = unitRandom(seed, n);
    // Directions fan out around straight up, 1.3 radians to each side.
    const double theta = (g - 0.5) * 2.6 - M_PI / 2;
    const double q = easeOutCubic((tau - 0.02) / 0.38);
    const double fall = std::max(tau - 0.4, 0.0);
    const double spin = fall * (140 + 220 * l);
    piece.rotation = 360 * g + (i % 2 == 1 ? -spin : spin);
    const double reach = 14 + 26 * e;
    // The throw is complete at 0.4 s, exactly when the fall begins, so the two join smoothly. The
    // sideways sway grows to its full 7 units during the first half second of falling.
    piece.centre = {17 + reach * std::cos(theta) * q + std::min(2 * fall, 1.0) * 7 * std::sin(4.5 * fall + i),
                    height / 2 + reach * std::sin(theta) * q + 24 * fall + 11 * fall * fall};
    return piece;
}

QString bubbleWord(std::uint64_t seed)
{
    static const char *words[] = {"привет", "ого!", "тсс…", "ура!", "хм…", "бу!", "алло?", "вау", "ку-ку", "слушаю"};
    // The 10 has to match the number of words. The text goes through fromUtf8 because the words
    // aren't Latin-1.
    const int index = int(std::floor(10 * unitRandom(seed, 3))) % 10;
    return QString::fromUtf8(words[index]);
}

} // namespace vesko::controls

/*
 * Holds the timings of the motions as pure functions: keyframe tracks for pops and verdict
 * gestures, the pacing of typed text, and the shimmer and wave as curves over time. Nothing is
 * kept between calls, so the caller tracks the start and passes elapsed seconds.
 */
#include "conversationmotiontracks.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace vesko::motion {

KeyframeTrack checkmarkPopTrack()
{
    return KeyframeTrack(1.0, {Keyframe::cubic(0.84, 0.07), Keyframe::springTo(1.14, 0.16, Spring::withDuration(0.5, 0.15)),
                               Keyframe::springTo(1.0, 0.3, Spring::withDuration(0.5, 0.3))});
}

KeyframeTrack namePopTrack()
{
    return KeyframeTrack(1.0, {Keyframe::springTo(1.16, 0.18, Spring::withDuration(0.5, 0.15)),
                               Keyframe::springTo(1.0, 0.4, Spring::withDuration(0.5, 0.3))});
}

double VerdictTracks::duration() const { return std::max({scale.duration(), angle.duration(), y.duration()}); }

// The vertical offset grows with s; scale and angle do not. At s = 13 it reaches −5.85 for a like
// and 2.34 for a dislike. The tracks of a like last 0.78, 0.82 and 0.63 s, so duration() is 0.82;
// those of a dislike last 1.4 s each.
VerdictTracks verdictTracks(bool liked, double s)
{
    const auto spring = Spring::withDuration;
    if (liked)
        return {KeyframeTrack(1, {Keyframe::cubic(0.8, 0.08), Keyframe::springTo(1.4, 0.2, spring(0.5, 0.15)),
                                  Keyframe::springTo(1.0, 0.5, spring(0.5, 0.3))}),
                KeyframeTrack(0, {Keyframe::cubic(-22, 0.18), Keyframe::springTo(10, 0.18, spring(0.5, 0)),
                                  Keyframe::springTo(-6, 0.16, spring(0.5, 0)), Keyframe::springTo(0, 0.3, spring(0.5, 0.3))}),
                KeyframeTrack(0, {Keyframe::cubic(-0.45 * s, 0.18), Keyframe::springTo(0, 0.45, spring(0.5, 0.3))})};
    return {KeyframeTrack(1, {Keyframe::cubic(0.86, 0.5), Keyframe::cubic(0.86, 0.4), Keyframe::cubic(1.0, 0.5)}),
            KeyframeTrack(0, {Keyframe::cubic(14, 0.55), Keyframe::cubic(10, 0.35), Keyframe::cubic(0, 0.5)}),
            KeyframeTrack(0, {Keyframe::cubic(0.18 * s, 0.55), Keyframe::cubic(0.18 * s, 0.35), Keyframe::cubic(0, 0.5)})};
}

// From 45 characters on, whole-number division keeps the step count between 45 and 89: 89
// characters take 89 steps of 1, 90 take 45 steps of 2.
int typingStep(int n) { return n >= 45 ? n / 45 : 1; }

int typingSteps(int n)
{
    if (n <= 0)
        return 0;
    const int step = typingStep(n);
    return (n + step - 1) / step;
}

int graphemeCount(const QString &text)
{
    int count = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}


double shimmerPhase(double t)
{
    if (!std::isfinite(t) || t < 0)
        return -1;
    // Wraps each 1.8 s: 0.9 s gives phase 0, and 1.8 s is back at −1.
    const double u = std::fmod(t, 1.8) / 1.8;
    return -1 + 2 * u;
}

double shimmerBandX(double phase, double width) { return phase * 1.5 * width; }

double nameWaveLevel(double t, double delay)
{
    if (!std::isfinite(t))
        return 0;
    const double u = t - delay;
    if (u <= 0)
        return 0;
    // After 0.18 s the ratio exceeds 1, so the full level until 0.45 s rests on ease() holding its
    // end value.
    if (u < 0.45)
        return ease(Curve::EaseOut, u / 0.18);
    return 1 - ease(Curve::EaseIn, (u - 0.45) / 0.6);
}

bool allDoneBursts(double since, bool reduceMotion) { return !reduceMotion && since < 1; }

} // namespace vesko::motion

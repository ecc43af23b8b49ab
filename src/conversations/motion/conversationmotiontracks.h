#pragma once
// @brief The motions of the conversation screens, as data on the motion library: the pops,
// the verdict gestures, the typing steps, the staged reveal, the shimmer band, the name wave
// and the all-done burst.

#include "motion.h"

#include <QString>

namespace vesko::motion {

/// The check mark's pop: dip to 0.84, overshoot to 1.14, settle at 1 (0.53 s).
KeyframeTrack checkmarkPopTrack();
/// The pop of a newly named speaker's row: swell to 1.16, settle at 1 (0.58 s).
KeyframeTrack namePopTrack();

/// The thumbs gesture: scale, angle (degrees, clockwise) and y (points, down) of the glyph.
struct VerdictTracks {
    KeyframeTrack scale, angle, y;
    double duration() const;
};
/// Thumbs-up (0.82 s) or thumbs-down (1.4 s) for a glyph of point size `size`.
VerdictTracks verdictTracks(bool liked, double size);

/// Characters shown per 20 ms step for a text of n characters, and the number of steps.
int typingStep(int characters);
int typingSteps(int characters);
/// User-perceived characters of a text.
int graphemeCount(const QString &text);

/// The shimmer's phase (−1 … 1, repeating every 1.8 s) `t` seconds after it started, and the
/// band's leading edge over a width (the band is half of it wide).
double shimmerPhase(double t);
double shimmerBandX(double phase, double width);

/// The name wave's light (0 … 1; drawn at 0.2 opacity of the tint) `t` seconds after the
/// trigger: up over 0.18 s after the delay, held until delay + 0.45, down over 0.6 s.
double nameWaveLevel(double t, double delay);

/// Whether the all-done badge bursts: a tick less than a second ago (or in the future).
bool allDoneBursts(double secondsSinceLastTick, bool reduceMotion);

} // namespace vesko::motion

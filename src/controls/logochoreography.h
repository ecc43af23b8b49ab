#pragma once
// @brief How each of the logo's seventeen effects moves: its pose at a time (seconds from the
// run's start, already held to the effect's length), and the figures of its decorations that
// are worth computing apart from their drawing (shuffle orders, gravity's drop, burst pieces,
// the bubble's word). Closed formulas of the time; random details from the run's seed.

#include "logomotion.h"

#include <QColor>
#include <QPointF>

#include <array>
#include <cstdint>
#include <vector>

namespace vesko::controls {

struct LogoInputs {
    double t = 0;
    std::uint64_t seed = 0;
    double floorDepth = 0;
    const LogoMetrics *metrics = nullptr;
};

/// The effect's own pose at `in.t` (not yet eased back to rest).
LogoPose logoPose(LogoEffect effect, const LogoInputs &in);
/// The pose drawn: time held to 0 ... duration, then eased to rest over the last 0.2 s.
LogoPose logoFramePose(std::optional<LogoEffect> effect, const LogoInputs &in);
double clampedLogoTime(LogoEffect effect, double time);

using LetterOrder = std::array<int, 5>;
/// A permutation for shuffle round `round` that is none of `avoid`; [4, 3, 2, 1, 0] when
/// twelve attempts all are.
LetterOrder shuffledOrder(int round, const std::vector<LetterOrder> &avoid, std::uint64_t seed);
/// Each letter's centre when the letters stand side by side from 0 in `order`.
std::array<double, 5> letterCentersForOrder(const LetterOrder &order, const std::array<double, 5> &widths);
/// How far a falling letter has dropped `e` seconds after its fall began, onto a floor `floor`
/// below (0.55 s down, then bounces at 0.42 of the speed until they are too small).
double gravityDrop(double e, double floor);

/// One leaf or confetto of the leaves and salto bursts.
struct BurstPiece {
    QColor color;
    QSizeF size;
    QPointF centre;
    double rotation = 0; // degrees
    double opacity = 0;
};
/// Piece `i` of a burst of kind `kind` (0 leaves, 7 confetti) at local time `tau`.
BurstPiece burstPiece(int i, int kind, double tau, std::uint64_t seed, double height);
/// The word the bubble effect says for a seed.
QString bubbleWord(std::uint64_t seed);

} // namespace vesko::controls

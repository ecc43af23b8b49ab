/*
 * Turns a path text into a QPainterPath fitted to a rectangle. The text is parsed into points on
 * first use and kept; each path() call then bends and scales those points anew through map().
 * Since parse() drops the command letters, path() relies on the fixed order of one start point
 * followed by triples for absolute cubic curves.
 */
#include "veskosymbolshape.h"

#include <algorithm>
#include <cstring>

namespace vesko::controls {

namespace {
// The brand's outline, ours: a soft wave with a rounded crown on the left, a saddle in the
// middle (where the mouth sits, near (243, 105)) and a raised tip on the right (the
// caterpillar's head, near (462, 26)).
const char kOutline[] =
    "M 44.000 271.000 C 34.805 271.000 28.047 260.257 24.000 252.000 C 19.248 242.306 19.000 230.796 19.000 220.000 C 19.000 205.901 21.088 191.795 24.000 178.000 C 27.443 161.693 32.572 145.758 38.000 130.000 C 42.919 115.720 48.534 101.649 55.000 88.000 C 60.558 76.267 66.084 64.291 74.000 54.000 C 79.621 46.692 86.607 39.815 95.000 36.000 C 102.006 32.816 110.454 32.491 118.000 34.000 C 126.040 35.608 133.064 40.628 140.000 45.000 C 148.459 50.333 155.483 57.759 164.000 63.000 C 172.887 68.469 182.173 73.490 192.000 77.000 C 200.989 80.210 210.494 82.136 220.000 83.000 C 228.969 83.815 238.066 83.137 247.000 82.000 C 256.469 80.795 265.798 78.538 275.000 76.000 C 285.161 73.197 295.103 69.629 305.000 66.000 C 315.112 62.292 325.023 58.058 335.000 54.000 C 344.691 50.058 354.275 45.856 364.000 42.000 C 373.611 38.189 383.244 34.423 393.000 31.000 C 402.251 27.754 411.542 24.580 421.000 22.000 C 429.895 19.574 438.892 17.429 448.000 16.000 C 455.931 14.756 464.024 13.088 472.000 14.000 C 476.150 14.474 481.573 16.075 483.000 20.000 C 484.854 25.100 482.106 30.999 480.000 36.000 C 476.695 43.850 471.038 50.500 467.000 58.000 C 461.699 67.844 455.960 77.545 452.000 88.000 C 447.588 99.647 444.443 111.787 442.000 124.000 C 439.430 136.852 438.157 149.945 437.000 163.000 C 435.822 176.298 436.241 189.708 435.000 203.000 C 433.905 214.734 433.842 226.859 430.000 238.000 C 427.016 246.653 422.043 255.154 415.000 261.000 C 408.074 266.748 399.000 271.200 390.000 271.200 C 343.333 271.200 296.667 271.200 250.000 271.200 C 200.000 271.200 150.000 271.200 100.000 271.200 C 81.333 271.200 62.667 271.000 44.000 271.000";
} // namespace

std::vector<QPointF> VeskoSymbolShape::parse(const char *text)
{
    // Letters and spaces merely separate numbers, so "M 44.000 271.000 C" gives 44 and 271.
    std::vector<double> numbers;
    const char *p = text;
    while (*p) {
        const char *start = p;
        // The test of `*p` must come first: strchr also finds the terminating zero, and the scan
        // would run past the end of the text.
        while (*p && std::strchr("0123456789.-", *p))
            ++p;
        if (p > start) {
            // A minus sign starts the next number ("3.5-4" is two); a run that is no number
            // ("6.0.0") is skipped whole.
            const std::string run(start, p);
            for (size_t from = 0; from < run.size();) {
                // The search starts after `from` so that a piece's own leading minus is not found
                // again, which would leave `to` equal to `from` and the loop without progress.
                size_t to = run.find('-', from + 1);
                if (to == std::string::npos)
                    to = run.size();
                const std::string piece = run.substr(from, to - from);
                char *end = nullptr;
                const double v = std::strtod(piece.c_str(), &end);
                // A piece counts when strtod used all of it; "6.0.0" stops after "6.0" and a lone
                // "-" converts nothing, so neither is kept.
                if (end == piece.c_str() + piece.size())
                    numbers.push_back(v);
                from = to;
            }
        } else {
            ++p;
        }
    }
    std::vector<QPointF> points;
    // With an odd count the last number has no partner and is dropped.
    for (size_t i = 0; i + 1 < numbers.size(); i += 2)
        points.emplace_back(numbers[i], numbers[i + 1]);
    return points;
}

const std::vector<QPointF> &VeskoSymbolShape::outline()
{
    static const std::vector<QPointF> points = parse(kOutline);
    return points;
}

QPointF VeskoSymbolShape::map(QPointF design, const QRectF &r, const VeskoSymbolWarp &warp)
{
    // The smaller ratio keeps the whole design inside: a 1020 × 280 rectangle gives min(1, 2) = 1,
    // and an unbent (0, 0) lands on (255, 0).
    const double k = std::min(r.height() / 280, r.width() / 510);
    // Bending comes before scaling, so the warp works in design units whatever the size of the
    // rectangle.
    const QPointF bent = warp.apply(design);
    return {r.center().x() + (bent.x() - 255) * k, r.center().y() + (bent.y() - 140) * k};
}

QPainterPath VeskoSymbolShape::path(const QRectF &rect, const VeskoSymbolWarp &warp)
{
    const std::vector<QPointF> &points = outline();
    QPainterPath path;
    if (points.empty())
        return path;
    path.moveTo(map(points[0], rect, warp));
    // Each step takes two control points and an end point; 103 points give i = 1, 4, ... 100,
    // which is 34 curves. An incomplete last triple is left out.
    for (size_t i = 1; i + 2 < points.size(); i += 3)
        path.cubicTo(map(points[i], rect, warp), map(points[i + 1], rect, warp), map(points[i + 2], rect, warp));
    path.closeSubpath();
    return path;
}

} // namespace vesko::controls

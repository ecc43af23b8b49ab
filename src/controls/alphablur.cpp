#include "alphablur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vesko {

namespace {

// One box pass over a line of alpha values (stride apart).
void boxLine(uchar *line, int count, qsizetype stride, int radius, std::vector<int> &scratch)
{
    scratch.assign(size_t(count), 0);
    const int window = 2 * radius + 1;
    int sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += i >= 0 && i < count ? line[i * stride] : 0;
    for (int i = 0; i < count; ++i) {
        scratch[size_t(i)] = (sum + window / 2) / window; // rounded: truncating six passes fades the shape
        const int out = i - radius;
        const int in = i + radius + 1;
        sum += (in < count ? line[in * stride] : 0) - (out >= 0 ? line[out * stride] : 0);
    }
    for (int i = 0; i < count; ++i)
        line[i * stride] = uchar(scratch[size_t(i)]);
}

} // namespace

void blurAlpha(QImage &alpha, double sigma)
{
    if (alpha.isNull() || !(sigma > 0) || alpha.format() != QImage::Format_Alpha8)
        return;
    // Three passes of this box width give the Gaussian's spread.
    const int radius = std::max(1, int(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0)));
    const int width = alpha.width();
    const int height = alpha.height();
    const qsizetype stride = alpha.bytesPerLine();
    uchar *bits = alpha.bits();
    std::vector<int> scratch;
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < height; ++y)
            boxLine(bits + y * stride, width, 1, radius, scratch);
        for (int x = 0; x < width; ++x)
            boxLine(bits + x, height, stride, radius, scratch);
    }
}

} // namespace vesko

#pragma once
// @brief A soft blur of an alpha mask, for the shadows that the software renderer cannot draw
// with a shader: the card shadows of the views and the artwork's silhouettes.

#include <QImage>

namespace vesko {

/// Blurs a Format_Alpha8 image in place: three box passes each way, close to a Gaussian of
/// `sigma` pixels; the edges count as transparent. Other formats and a sigma of 0 are left alone.
void blurAlpha(QImage &alpha, double sigma);

} // namespace vesko

/*
 * Encodes a text as a QR image once, when the text changes, and afterwards only draws the stored
 * image stretched to the item.
 */
#include "qrcodeimage.h"

#include <QPainter>

#include <qrencode.h>

#include <memory>

namespace vesko::engagement {

QRCodeImage::QRCodeImage(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
}

std::optional<QImage> QRCodeImage::makeImage(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty())
        return std::nullopt;
    // Byte mode over the raw UTF-8, so no character of the link is reinterpreted.
    std::unique_ptr<QRcode, void (*)(QRcode *)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0, QR_ECLEVEL_M),
        QRcode_free);
    if (!code || code->width <= 0)
        return std::nullopt;
    const int modules = code->width;
    // The smallest standard code has 21 modules a side, which gives an image of 252 by 252 pixels.
    QImage image(modules * kModuleScale, modules * kModuleScale, QImage::Format_RGB32);
    if (image.isNull())
        return std::nullopt;
    // A new QImage has undefined pixels, and the loop below paints dark modules only.
    image.fill(Qt::white);
    QPainter painter(&image);
    // Modules lie row by row: in a code 21 wide, x = 2 and y = 1 is byte 23, painted from pixel
    // (24, 12).
    for (int y = 0; y < modules; ++y)
        for (int x = 0; x < modules; ++x)
            if (code->data[y * modules + x] & 1) // the low bit: a dark module
                painter.fillRect(x * kModuleScale, y * kModuleScale, kModuleScale, kModuleScale, Qt::black);
    return image;
}

void QRCodeImage::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // Replaced before the signal, because rendered is announced by textChanged as well.
    m_image = makeImage(text);
    Q_EMIT textChanged();
    update();
}

void QRCodeImage::paint(QPainter *painter)
{
    if (!m_image)
        return;
    // Nearest-neighbour scaling keeps the modules' edges hard.
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(QRectF(0, 0, width(), height()), *m_image);
}

} // namespace vesko::engagement

#include "moc_qrcodeimage.cpp"

#pragma once
// @brief A QR code of a text (error correction level M), painted sharp at any size: each
// module of the rendered image is a 12 × 12 pixel square, stretched to the item without
// smoothing. When the text cannot be encoded, `rendered` is false and the view shows the text.
//
//   QRCodeImage { text: "https://vesko.app/iphone"; width: 148; height: 148 }
//   const std::optional<QImage> image = QRCodeImage::makeImage(text);

#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vesko::engagement {

class QRCodeImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool rendered READ rendered NOTIFY textChanged)
public:
    /// Pixels per module of the rendered image.
    static constexpr int kModuleScale = 12;

    explicit QRCodeImage(QQuickItem *parent = nullptr);

    /// The code of the UTF-8 bytes of `text`, black modules on white, without a quiet zone;
    /// nothing when the text cannot be encoded (empty, or too long for any version).
    static std::optional<QImage> makeImage(const QString &text);

    QString text() const { return m_text; }
    void setText(const QString &text);
    bool rendered() const { return m_image.has_value(); }

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void textChanged();

private:
    QString m_text;
    std::optional<QImage> m_image;
};

} // namespace vesko::engagement

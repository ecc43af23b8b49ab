#pragma once
// Renders tests/controls/Gallery.qml offscreen (software scene graph) in one scheme and
// answers where its named items landed, so that tests can sample their pixels.

#include <QImage>
#include <QRectF>
#include <QString>

#include <memory>

class QQuickWindow;
class QQmlEngine;
class QQuickItem;

namespace vesko::controls::test {

class Gallery {
public:
    explicit Gallery(bool dark);
    ~Gallery();

    bool loaded() const { return m_root != nullptr; }
    QString errors() const { return m_errors; }
    /// The window's picture after the last frame.
    QImage grab();
    /// Where an item named `objectName` lies in the window; an empty rect when missing.
    QRectF rect(const QString &objectName) const;
    QQuickItem *item(const QString &objectName) const;
    /// Saves `image` as <build>/screenshots/controls/<name>.png.
    static bool save(const QImage &image, const QString &name);

private:
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QQuickItem *m_root = nullptr;
    QString m_errors;
};

/// Offscreen windows draw with the software scene graph; call before the first window.
void useSoftwareScene();

/// Whether two colours differ by at most `tolerance` in each channel.
bool near(QColor a, QColor b, int tolerance = 3);
/// `top` at `opacity` over the opaque `below`.
QColor over(QColor top, double opacity, QColor below);

} // namespace vesko::controls::test

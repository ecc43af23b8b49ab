#pragma once
// @brief The share anchor behind a button: a raised request waits 0.18 s (the popover that
// raised it closes meanwhile), then asks for one picker when the anchor's window is still
// visible, and in every case lowers the request. A request raised while one is pending is
// absorbed by it; a request without items is ignored and stays raised.
//
// Linux has no share picker for files: the view offers "Сохранить копию…" (a file dialog)
// and "Скопировать файл" (the file on the clipboard as text/uri-list) for a file, the
// application's text menu for a text.
//
// @note Main thread only.

#include <support/clockfwd.h>

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QQuickItem>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace vesko::controls {

/// Where a text's share picker opens in a window's content: 48 px in from the right edge (at
/// the left edge when narrower) and 24 px in from the top, a 1×1 rectangle.
QRectF textShareAnchor(const QRectF &contentBounds, bool flipped);

class ShareAnchorModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList items READ items WRITE setItems NOTIFY itemsChanged)
    Q_PROPERTY(bool requested READ requested WRITE setRequested NOTIFY requestedChanged)
    Q_PROPERTY(QQuickItem *anchor READ anchor WRITE setAnchor NOTIFY anchorChanged)
    Q_PROPERTY(bool pending READ pending NOTIFY requestedChanged)
public:
    static constexpr Duration delay = std::chrono::milliseconds(180);

    explicit ShareAnchorModel(QObject *parent = nullptr);
    explicit ShareAnchorModel(Clock &clock, QObject *parent = nullptr);

    QVariantList items() const { return m_items; }
    void setItems(const QVariantList &items);
    bool requested() const { return m_requested; }
    void setRequested(bool requested);
    QQuickItem *anchor() const { return m_anchor; }
    void setAnchor(QQuickItem *anchor);
    bool pending() const { return m_pending; }
    /// Whether the anchor is shown in a visible window; by default its item's window.
    std::function<bool()> windowVisible;

    /// Saves a copy of the shared file at `target`; false when it could not be written.
    Q_INVOKABLE bool saveCopy(const QUrl &target) const;
    /// Puts the shared file on the clipboard as text/uri-list.
    Q_INVOKABLE bool copyFileToClipboard() const;
    /// The shared file, when the first item is one.
    Q_INVOKABLE QString filePath() const;
    /// Where "Сохранить копию…" suggests the copy: the file's name in the folder its kind goes
    /// to (Pictures for an image, else Documents).
    Q_INVOKABLE QUrl suggestedCopyURL() const;

Q_SIGNALS:
    void itemsChanged();
    void requestedChanged();
    void anchorChanged();
    /// Show the picker for `items` at the anchor.
    void pickerRequested(const QVariantList &items);

private:
    void update();

    Clock &m_clock;
    QVariantList m_items;
    bool m_requested = false;
    bool m_pending = false;
    QPointer<QQuickItem> m_anchor;
};

} // namespace vesko::controls

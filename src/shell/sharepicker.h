#pragma once
// @brief Sharing a text through the system's picker; the desktop's answer is desktopshare.h.

#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

class QWindow;

namespace vesko::shell {

/// The system's share picker over the application's main (or focused) window.
class SharePicker {
public:
    virtual ~SharePicker() = default;
    /// The content bounds of the main window, else of the focused one; none without a window.
    virtual std::optional<QRectF> contentBounds() const = 0;
    /// Whether the content's y axis grows downwards.
    virtual bool isFlipped() const { return true; }
    /// Opens the picker for `text`, anchored at `anchor` in content coordinates.
    virtual void show(const QString &text, const QRectF &anchor) = 0;
    /// The window the picker opens over; nothing where the picker has no window of its own.
    virtual void setMainWindow(std::function<QWindow *()> mainWindow) { (void)mainWindow; }
};

} // namespace vesko::shell

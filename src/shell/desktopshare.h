#pragma once
// @brief Sharing a text on the desktop. Linux desktops have no system share sheet for text,
// so the picker is a small menu at the anchor whose one target is the user's mail program
// (a mailto: link with the text as its body).

#include "sharepicker.h"

#include <QPointer>
#include <QUrl>
#include <QWindow>

#include <functional>

namespace vesko::shell {

class DesktopSharePicker final : public SharePicker {
public:
    /// The application's main window, if it exists (set by the application delegate).
    std::function<QWindow *()> mainWindow;

    std::optional<QRectF> contentBounds() const override;
    void show(const QString &text, const QRectF &anchor) override;
    void setMainWindow(std::function<QWindow *()> window) override { mainWindow = std::move(window); }

    /// The mail link for `text`: every character outside the unreserved set is escaped.
    static QUrl mailLink(const QString &text);
    /// Opens a link (the desktop's default handler unless replaced).
    std::function<bool(const QUrl &)> openLink;

private:
    QWindow *window() const;
};

} // namespace vesko::shell

/*
 * Offers a text to the mail program from a popup menu placed over the application's window;
 * without a visible main window or a focused one, nothing is shown.
 */
#include "desktopshare.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QMenu>

namespace vesko::shell {

QWindow *DesktopSharePicker::window() const
{
    if (mainWindow) {
        if (QWindow *main = mainWindow(); main && main->isVisible())
            return main;
    }
    return QGuiApplication::focusWindow();
}

std::optional<QRectF> DesktopSharePicker::contentBounds() const
{
    QWindow *host = window();
    if (!host)
        return std::nullopt;
    return QRectF(QPointF(0, 0), QSizeF(host->size()));
}

// Escaping keeps the text inside the body: "a b&c" gives "mailto:?body=a%20b%26c", while a bare &
// would begin another mail field.
QUrl DesktopSharePicker::mailLink(const QString &text)
{
    return QUrl(QStringLiteral("mailto:?body=") + QString::fromLatin1(QUrl::toPercentEncoding(text)), QUrl::StrictMode);
}

void DesktopSharePicker::show(const QString &text, const QRectF &anchor)
{
    QWindow *host = window();
    if (!host)
        return;
    // popup returns at once, so the menu has no owner here and deletes itself on closing; its
    // action holds copies of the handler and link.
    auto *menu = new QMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("VeskoSharePicker"));
    const auto open = openLink ? openLink : [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    const QUrl link = mailLink(text);
    menu->addAction(QStringLiteral("Почта"), menu, [open, link] { open(link); });
    menu->popup(host->mapToGlobal(anchor.topLeft().toPoint()));
}

} // namespace vesko::shell

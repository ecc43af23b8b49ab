/*
 * Each change of the window's focus item starts a walk over the window's whole item tree, which
 * gives a breadcrumb bar's up button an accessible name if it has none.
 */
#include "qtdialognames.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>

#include <vector>

namespace vesko::controls {

namespace {

void nameUpButtons(QQuickWindow *window)
{
    // The dialog's items belong to the dialog, not to the window: they are found by place.
    std::vector<QQuickItem *> items{window->contentItem()};
    while (!items.empty()) {
        QQuickItem *item = items.back();
        items.pop_back();
        const QList<QQuickItem *> children = item->childItems();
        items.insert(items.end(), children.begin(), children.end());
        // Matched by class name at run time, so the type itself need not be declared here.
        if (!item->inherits("QQuickFolderBreadcrumbBar"))
            continue;
        auto *up = item->property("upButton").value<QQuickItem *>();
        QQmlContext *context = up ? qmlContext(up) : nullptr;
        if (!context)
            continue;
        QQmlProperty name(up, QStringLiteral("Accessible.name"), context);
        // Only an empty name is filled, so repeated walks change nothing.
        if (name.isValid() && name.read().toString().isEmpty())
            name.write(QString::fromUtf8(kFileDialogUpName));
    }
}

} // namespace

void nameQtDialogControls(QQuickWindow *window)
{
    if (!window)
        return;
    // With the window as context object, the connection ends with it.
    QObject::connect(window, &QQuickWindow::activeFocusItemChanged, window, [window] { nameUpButtons(window); });
}

} // namespace vesko::controls

#pragma once
// One QML snippet in a shown window on the software scene graph, for view tests: the snippet
// gets `imports` at its head and the engine gets the modules `registerModules` adds.

#include <QByteArray>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSize>
#include <QString>

#include <functional>

namespace vesko::test {

class QmlScene {
public:
    QmlScene(const QByteArray &imports, const std::function<void(QQmlEngine &)> &registerModules, const QByteArray &qml,
             QSize size);

    QQuickItem *root() const { return m_root; }
    QQuickWindow &window() { return m_window; }
    /// The first item named `name` in the window, or null.
    QQuickItem *find(const QString &name) const;
    /// Clicks the item's centre, then settles.
    void click(QQuickItem *item);
    void click(const QString &name);
    void key(Qt::Key key);
    /// Lets events, bindings and animations run for `ms` of real time, and then until every
    /// shown window's items are polished.
    static void settle(int ms = 50);

private:
    // Chosen before the window exists.
    struct SoftwareScene {
        SoftwareScene();
    };
    SoftwareScene m_software;
    QQmlEngine m_engine;
    QQuickWindow m_window;
    QQuickItem *m_root = nullptr;
};

} // namespace vesko::test

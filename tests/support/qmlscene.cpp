/*
 * Builds a QML snippet into an item inside its own window and drives it with synthetic input. The
 * constructor registers modules, creates the item, shows the window and settles; find() then
 * locates items by objectName for click(). Create a QGuiApplication first, and check root() for
 * null, since a snippet that fails to load leaves the window unshown.
 */
#include "qmlscene.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QSGRendererInterface>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <gtest/gtest.h>

namespace vesko::test {

// The graphics API must be set before the first Quick window exists, so m_software has to stay
// declared ahead of m_window.
QmlScene::SoftwareScene::SoftwareScene() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

QmlScene::QmlScene(const QByteArray &imports, const std::function<void(QQmlEngine &)> &registerModules, const QByteArray &qml,
                   QSize size)
{
    registerModules(m_engine);
    QQmlComponent component(&m_engine);
    component.setData(imports + qml, QUrl(QStringLiteral("qrc:/scene.qml")));
    m_window.resize(size);
    // Creation is split so that the item already has its parent and window when completeCreate()
    // runs Component.onCompleted.
    QObject *object = component.beginCreate(m_engine.rootContext());
    EXPECT_TRUE(object) << component.errorString().toStdString();
    if (!object)
        return;
    m_root = qobject_cast<QQuickItem *>(object);
    m_root->setParent(&m_window);
    m_root->setParentItem(m_window.contentItem());
    component.completeCreate();
    m_window.show();
    m_window.requestActivate();
    settle();
}

QQuickItem *QmlScene::find(const QString &name) const
{
    // Goes depth first through the visual children, testing a parent before its children, so
    // duplicates yield the earliest.
    std::function<QQuickItem *(QQuickItem *)> walk = [&](QQuickItem *i) -> QQuickItem * {
        if (i->objectName() == name)
            return i;
        for (QQuickItem *c : i->childItems())
            if (QQuickItem *f = walk(c))
                return f;
        return nullptr;
    };
    return walk(m_window.contentItem());
}

void QmlScene::click(const QString &name)
{
    QQuickItem *item = find(name);
    ASSERT_TRUE(item) << name.toStdString();
    click(item);
}

void QmlScene::click(QQuickItem *item)
{
    ASSERT_TRUE(item);
    const QPointF centre = item->mapToScene({item->width() / 2, item->height() / 2});
    QTest::mouseClick(&m_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    settle();
}

// Unlike click(), this does not settle; call settle() before checking delayed effects.
void QmlScene::key(Qt::Key key) { QTest::keyClick(&m_window, key); }

void QmlScene::settle(int ms)
{
    QTest::qWait(ms);
    // Layouts place their items at the next polish, which a busy machine can hold past `ms`.
    for (QWindow *window : QGuiApplication::topLevelWindows())
        if (auto *quick = qobject_cast<QQuickWindow *>(window); quick && quick->isExposed())
            QQuickTest::qWaitForPolish(quick);
}

} // namespace vesko::test

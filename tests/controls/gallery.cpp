/*
 * Builds a QML page in a window drawn by the software scene graph, then pictures it and finds its
 * items by name. The constructor sets the theme, fills the engine's context and shows the window;
 * `grab` runs the event loop until the layout has settled, and may resize the window. Call it
 * before `rect`, so that the positions match the picture. `near` and `over` then judge the sampled
 * pixels.
 */
#include "gallery.h"

#include <controls/controlsmodule.h>
#include <controls/logomotion.h>
#include <controls/symbolicon.h>
#include <controls/theme.h>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cmath>

namespace vesko::controls::test {

void useSoftwareScene()
{
    // The static's initialiser runs on the first call alone, so each further gallery leaves the
    // graphics API as it is.
    static const bool once = [] {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return true;
    }();
    Q_UNUSED(once);
}

Gallery::Gallery(bool dark)
{
    useSoftwareScene();
    Theme::instance().setAppearance(dark ? QStringLiteral("dark") : QStringLiteral("light"));
    m_engine = std::make_unique<QQmlEngine>();
    registerQmlModule(*m_engine);
    // Context properties go in before the component is created, so that its first bindings already
    // find them.
    m_engine->rootContext()->setContextProperty(QStringLiteral("symbolNames"), SymbolIcon::names());
    QVariantList effects;
    for (LogoEffect e : LogoEffects::all())
        effects.append(QVariantMap{{QStringLiteral("name"), LogoEffects::rawValue(e)},
                                   {QStringLiteral("duration"), LogoEffects::duration(e)}});
    m_engine->rootContext()->setContextProperty(QStringLiteral("logoEffects"), effects);
    QQmlComponent component(m_engine.get(), QUrl::fromLocalFile(QStringLiteral(GALLERY_QML)));
    m_window = std::make_unique<QQuickWindow>();
    m_window->setColor(Qt::transparent);
    // In the window before completion, so that popups opened on completion find it.
    QObject *object = component.beginCreate(m_engine->rootContext());
    if (!object) {
        // `m_root` stays null here, which makes `loaded` false; `grab` dereferences it and needs a
        // loaded gallery.
        m_errors = component.errorString();
        return;
    }
    m_root = qobject_cast<QQuickItem *>(object);
    // The QObject parent gives the window ownership of the page; the visual parent on the next
    // line puts it in the scene.
    m_root->setParent(m_window.get());
    m_root->setParentItem(m_window->contentItem());
    component.completeCreate();
    m_window->resize(int(m_root->width()), int(m_root->height()));
    m_window->show();
}

Gallery::~Gallery()
{
    // The page dies with the window, while the engine that its bindings run in still exists.
    m_window.reset();
    m_engine.reset();
    Theme::instance().setAppearance(QString());
}

QImage Gallery::grab()
{
    // Let bindings, loaders and popups settle before the picture.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The page may have grown while settling, and `toSize` rounds where the constructor truncates:
    // a height of 900.6 opens at 900 and becomes 901 here.
    if (m_window->size() != m_root->size().toSize()) {
        m_window->resize(m_root->size().toSize());
        timer.restart();
        while (timer.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return m_window->grabWindow().convertToFormat(QImage::Format_ARGB32);
}

namespace {
// Depth first, the item before its children, so the first match wins when names repeat.
QQuickItem *findVisual(QQuickItem *item, const QString &objectName)
{
    if (item->objectName() == objectName)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findVisual(child, objectName))
            return found;
    return nullptr;
}
} // namespace

QQuickItem *Gallery::item(const QString &objectName) const
{
    // The window's content holds the page and the overlay of its popups.
    return m_root ? findVisual(m_window->contentItem(), objectName) : nullptr;
}

QRectF Gallery::rect(const QString &objectName) const
{
    QQuickItem *i = item(objectName);
    if (!i)
        return {};
    return QRectF(i->mapToScene(QPointF(0, 0)), i->size());
}

bool Gallery::save(const QImage &image, const QString &name)
{
    const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots/controls");
    QDir().mkpath(dir);
    return image.save(dir + u'/' + name + QStringLiteral(".png"));
}

bool near(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Opaque black at 0.45 over white gives 255 * 0.55 = 140.25, so 140 in each channel.
QColor over(QColor top, double opacity, QColor below)
{
    const double a = top.alphaF() * opacity;
    auto mix = [a](int t, int b) { return int(std::lround(t * a + b * (1 - a))); };
    return QColor(mix(top.red(), below.red()), mix(top.green(), below.green()), mix(top.blue(), below.blue()));
}

} // namespace vesko::controls::test

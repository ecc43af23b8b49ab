/*
 * Tracks whether Ctrl is down by filtering the events of the whole application for as long as the
 * object lives. Key events and the loss of activation both end in setHeld(), which alone writes
 * the state and signals it.
 */
#include "ribbonhotkey.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>

namespace vesko::artwork {

RibbonCtrlWatch::RibbonCtrlWatch(QObject *parent)
    : QObject(parent)
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive)
                setHeld(false); // a release while another application had the keyboard is never seen
        });
}

RibbonCtrlWatch::~RibbonCtrlWatch()
{
    // The application object may be gone before this one.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool RibbonCtrlWatch::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Ctrl's own events are judged by their type. Other keys carry the modifier state, which
        // repairs a missed press or release.
        if (key->key() == Qt::Key_Control)
            setHeld(event->type() == QEvent::KeyPress);
        else
            setHeld(key->modifiers().testFlag(Qt::ControlModifier));
        break;
    }
    case QEvent::ApplicationDeactivate:
        setHeld(false);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void RibbonCtrlWatch::setHeld(bool held)
{
    // Key repeat sends many presses for one hold; equal values stop here.
    if (held == m_held)
        return;
    m_held = held;
    Q_EMIT heldChanged();
}

} // namespace vesko::artwork

#include "moc_ribbonhotkey.cpp"

#include "buttonkeys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQmlEngine>

namespace vesko::controls {

namespace {

bool isReturnKey(const QKeyEvent &key)
{
    if (key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter)
        return false;
    const Qt::KeyboardModifiers held = key.modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    return held == Qt::NoModifier;
}

} // namespace

FocusCue &FocusCue::instance()
{
    static FocusCue *cue = new FocusCue(QCoreApplication::instance());
    return *cue;
}

FocusCue *FocusCue::create(QQmlEngine *, QJSEngine *)
{
    FocusCue &cue = instance();
    QQmlEngine::setObjectOwnership(&cue, QQmlEngine::CppOwnership);
    return &cue;
}

void FocusCue::setFromKeyboard(bool fromKeyboard)
{
    if (m_fromKeyboard == fromKeyboard)
        return;
    m_fromKeyboard = fromKeyboard;
    Q_EMIT fromKeyboardChanged();
}

void ButtonReturnKeys::install()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application || application->findChild<ButtonReturnKeys *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    application->installEventFilter(new ButtonReturnKeys(application));
}

bool ButtonReturnKeys::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::TouchBegin) {
        FocusCue::instance().setFromKeyboard(false);
        return false;
    }
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return false;
    // Modifiers alone (a hotkey held) move no focus.
    if (type == QEvent::KeyPress && !static_cast<const QKeyEvent &>(*event).isAutoRepeat()) {
        const int pressed = static_cast<const QKeyEvent &>(*event).key();
        if (pressed != Qt::Key_Control && pressed != Qt::Key_Shift && pressed != Qt::Key_Alt && pressed != Qt::Key_Meta)
            FocusCue::instance().setFromKeyboard(true);
    }
    const auto &key = static_cast<const QKeyEvent &>(*event);
    if (!isReturnKey(key) || !watched->inherits("QQuickAbstractButton"))
        return false;
    if (type == QEvent::KeyRelease) {
        // Only the release of a press that went to this button: a Return pressed in a field
        // that moved the focus here must not click it.
        if (m_pressed != watched)
            return false;
        if (!key.isAutoRepeat())
            m_pressed = nullptr;
    } else {
        m_pressed = watched;
    }
    QKeyEvent space(type, Qt::Key_Space, key.modifiers() & ~Qt::KeypadModifier,
                    QStringLiteral(" "), key.isAutoRepeat(), ushort(key.count()));
    QCoreApplication::sendEvent(watched, &space);
    // Taken either way: a button that ignores Space (disabled) must not pass Return on to the
    // sheet around it, which would submit what the button declines.
    event->setAccepted(true);
    return true;
}

} // namespace vesko::controls

#include "moc_buttonkeys.cpp"

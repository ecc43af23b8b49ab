#pragma once
// @brief Return and Enter press the focused button, as Space does. Qt Quick's buttons take only
// Space from the keyboard; a Linux desktop also presses a focused button with Return (and the
// keypad's Enter). Installed once on the application, it hands a plain Return or Enter that
// reaches a focused Qt Quick button (any AbstractButton: the kit's buttons, switches, menu
// rows, a view's own template buttons) to the button as Space, so the press looks and acts
// like Space's: pressed while held, clicked (or toggled) on release. A key with Ctrl, Alt or
// Meta held, and a key reaching anything but a button (a text field's Return submits), pass
// untouched. It also tells FocusCue which of the keyboard and the pointer moved last.

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace vesko::controls {

/// @brief Whether the keyboard or the pointer moved last: the QML singleton `FocusCue` of
/// Vesko.Controls. A view whose focus is not a button's (a list that keeps its rows' focus)
/// shows its focus mark only while `fromKeyboard`, as buttons show theirs only after Tab.
class FocusCue : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool fromKeyboard READ fromKeyboard NOTIFY fromKeyboardChanged)
public:
    static FocusCue &instance();
    static FocusCue *create(QQmlEngine *, QJSEngine *);
    bool fromKeyboard() const { return m_fromKeyboard; }
    void setFromKeyboard(bool fromKeyboard);
Q_SIGNALS:
    void fromKeyboardChanged();
private:
    // Private, so QML takes the one instance through create().
    explicit FocusCue(QObject *parent = nullptr)
        : QObject(parent)
    {
    }
    bool m_fromKeyboard = false;
};

class ButtonReturnKeys : public QObject {
    Q_OBJECT
public:
    /// Installs the one filter on the running application; later calls do nothing.
    static void install();

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
    /// The button a Return press went to, whose release follows it.
    QPointer<QObject> m_pressed;
};

} // namespace vesko::controls

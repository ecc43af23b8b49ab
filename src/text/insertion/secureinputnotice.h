#pragma once
// @brief The notices shown while another application keeps key combinations from reaching
// Vesko: on X11, an application that holds a keyboard grab (a password prompt, a locked
// screen, a game), which the hotkey manager reports by name.
//
// One model serves the menu line and the settings block; both are empty while no name is
// set. The name is the hotkey manager's `secureInputApp`.

#include <QObject>
#include <QString>

namespace vesko {

class SecureInputNotice : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString secureInputApp READ secureInputApp WRITE setSecureInputApp NOTIFY changed)
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString explanation READ explanation NOTIFY changed)
    Q_PROPERTY(QString iconName READ iconName CONSTANT)
public:
    using QObject::QObject;

    QString secureInputApp() const { return m_app; }
    void setSecureInputApp(const QString &name);
    bool visible() const { return !m_app.isEmpty(); }
    /// "Сочетание не работает: «NAME» включил защищённый ввод", empty without a name.
    QString title() const;
    /// The settings block's explanation, empty without a name.
    QString explanation() const;
    QString iconName() const { return QStringLiteral("lock.shield"); }

Q_SIGNALS:
    void changed();

private:
    QString m_app;
};

} // namespace vesko

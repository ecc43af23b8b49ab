#pragma once
// @brief The offer of the desktop's own dictation shortcut where the hotkey cannot reach native
// windows and no shortcut portal exists (GNOME 43 on Wayland), for the settings and the
// onboarding.
//
// Nothing is written until the person presses add(): that press is the consent. The shortcut's
// chord is the hotkey when it is a chord, else the chord nearest it; it starts and stops a
// dictation (a toggle), since GNOME runs its command on press only. Once added, the hotkey
// manager names it in its session notice.

#include "gnomeshortcut.h"
#include "hotkeykeys.h"

#include <QObject>
#include <QString>

#include <memory>

namespace vesko::hotkey {

class HotkeyManager;

class DesktopShortcutOffer final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool offered READ offered NOTIFY changed)
    Q_PROPERTY(bool installed READ installed NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString detail READ detail NOTIFY changed)
    Q_PROPERTY(QString actionTitle READ actionTitle NOTIFY changed)

public:
    /// `command` is what the shortcut runs; `gnome` whether this is a GNOME session.
    DesktopShortcutOffer(HotkeyManager &manager, std::unique_ptr<GnomeShortcut> shortcut, QString command, bool gnome,
                         QObject *parent = nullptr);
    ~DesktopShortcutOffer() override;

    /// The one offer of `manager` (a child of it, created at the first ask): this session's
    /// gsettings, running this executable.
    static DesktopShortcutOffer &of(HotkeyManager &manager);

    bool offered() const;
    bool installed() const { return m_installed.has_value(); }
    bool busy() const { return m_busy; }
    /// Whether GNOME's settings were read once (where this is GNOME): until then offered() and
    /// the manager's notice may still change.
    bool known() const { return !m_gnome || m_read; }
    QString title() const { return QStringLiteral("Сочетание GNOME"); }
    QString detail() const;
    QString actionTitle() const;

    /// Reads whether Vesko's entry is in GNOME's settings.
    Q_INVOKABLE void refresh();
    /// The person's consent: writes the entry. Or takes it out again.
    Q_INVOKABLE void add();
    Q_INVOKABLE void remove();
    Q_INVOKABLE void toggle() { installed() ? remove() : add(); }

    /// The chord the shortcut takes now.
    Hotkey chord() const;
    /// "Ctrl+Alt+D" for "<Control><Alt>d".
    static QString displayOfBinding(const QString &binding);

Q_SIGNALS:
    void changed();

private:
    void setInstalled(std::optional<QString> binding);
    void finish();

    HotkeyManager &m_manager;
    std::shared_ptr<GnomeShortcut> m_shortcut;
    QString m_command;
    bool m_gnome = false;
    bool m_supported = false;
    bool m_busy = false;
    bool m_read = false;
    QString m_failure;
    std::optional<QString> m_installed;
};

} // namespace vesko::hotkey

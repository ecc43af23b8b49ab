#pragma once
// @brief The hotkey of a Wayland session, through the desktop's GlobalShortcuts portal.
//
// The portal binds one shortcut, "dictation", with the configured chord as the preferred
// trigger; the compositor decides the final key and keeps it from the focused application.
// Its Activated and Deactivated signals become a key-down and a key-up of the target, so
// the decision core applies as on X11. A modifier-only key cannot be a portal shortcut: the
// tap then reports the hotkey unavailable until a chord is chosen. When the portal closes the
// session (Session::Closed) the hotkey is lost: the tap tells its sink and reports itself
// unavailable until another hotkey is chosen, which asks the portal again.
//
// Plasma's back end (5.27) takes a session's shortcuts only from CreateSession, and keeps them
// under the session's name: on Plasma the shortcut goes with the session, named after its
// trigger, so that another chord is another name rather than the keys kept for the old one.
//
// @note Runs on the thread that created it (the main thread); D-Bus calls are asynchronous.

#include "hotkeytap.h"
#include "portalshortcut.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vesko::hotkey {

/// The portal's trigger text for a chord: "CTRL+ALT+d", "LOGO+F5".
QString portalTrigger(std::uint16_t keyCode, std::uint64_t modifiers);

/// Whether a bus offers the GlobalShortcuts portal, asked once and never waited for: the bus
/// may have to start the portal, or never answer. The session's answer is shared by the
/// dictation hotkey and the conversations panel.
class PortalPresence final : public QObject {
    Q_OBJECT
public:
    explicit PortalPresence(QDBusConnection bus, int timeoutMs = 5000, QObject *parent = nullptr);
    /// The session bus's, made on the main thread at first use.
    static PortalPresence &session();

    /// The answer, once known.
    std::optional<bool> present() const { return m_present; }
    /// `answer` runs once, on `context`'s thread, in a later turn of its event loop: at once when
    /// the answer is known, else when it comes. The first call asks. Not after `context` is gone.
    void whenKnown(QObject *context, std::function<void(bool)> answer);

Q_SIGNALS:
    void known(bool present);

private:
    void ask();
    void settle(bool present);

    QDBusConnection m_bus;
    int m_timeoutMs;
    bool m_asked = false;
    std::optional<bool> m_present;
};

class PortalHotkeyTap final : public QObject, public HotkeyTap {
    Q_OBJECT
public:
    /// How the shortcut is handed to the portal.
    enum class Binding {
        bindShortcuts, ///< BindShortcuts, as the portal's interface says.
        withSession, ///< in CreateSession's options too, BindShortcuts only when those bound nothing
    };
    /// Plasma's desktop binds with the session. Elsewhere the same back end may answer for
    /// another desktop (GNOME beside the KDE portal), whose shortcut daemon sees XWayland's keys
    /// only: there it must refuse, as its BindShortcuts does.
    static Binding bindingOfThisDesktop();

    explicit PortalHotkeyTap(QDBusConnection bus = QDBusConnection::sessionBus(), Binding binding = bindingOfThisDesktop(),
                             QObject *parent = nullptr);
    ~PortalHotkeyTap() override;

    /// A GNOME session whose own portal back end has no GlobalShortcuts: the portal would hand
    /// the keys to another desktop's back end.
    static bool foreignBackEndOnly();

    bool start(HotkeyTapSink &sink) override;
    void stop() override;
    TapHealth health() const override { return m_health; }
    void enable() override {}
    void configure(const TapConfiguration &configuration) override;
    bool isKeyDown(std::uint16_t keyCode) const override;
    std::uint64_t currentFlags() const override { return 0; }
    std::optional<HotkeyUnavailability> unavailability() const override;

    /// True once the portal's answer lists the shortcut as bound.
    bool isBound() const { return m_bound; }
    /// The portal refused or failed the last request for the current target.
    bool isRefused() const { return m_refused; }

Q_SIGNALS:
    void boundChanged(bool bound);
    void refusedChanged(bool refused);

private:
    void createSession();
    void bindShortcut();
    QList<PortalShortcut> shortcuts() const;
    void onShortcut(const QString &shortcutID, bool pressed);
    void onSessionClosed();
    void closeSession();
    void fail(const QString &why);
    void setRefused(bool refused);

    PortalShortcutSession m_portal;
    Binding m_binding;
    HotkeyTapSink *m_sink = nullptr;
    TapConfiguration m_configuration;
    TapHealth m_health = TapHealth::invalid;
    bool m_bound = false;
    bool m_held = false;
    bool m_closedByPortal = false;
    bool m_refused = false;
};

} // namespace vesko::hotkey

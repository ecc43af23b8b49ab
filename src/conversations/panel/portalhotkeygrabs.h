#pragma once
// @brief The conversation hot keys of a Wayland session, through the desktop's GlobalShortcuts
// portal.
//
// One portal session binds every declared or grabbed key as the shortcut "conversation-<id>"
// with Ctrl+Alt and the key as its preferred trigger; the compositor picks the final chord and
// keeps it from the focused window. Binding is asynchronous and may be refused (the person
// cancels, or the portal fails): from then on every grab is refused, so the keys are missing as
// on X11. A key released with `ungrab` stays bound in the compositor but its presses are
// ignored, since each new binding may ask the person again. When the portal closes the session
// (Session::Closed) the keys are gone for the rest of the process: every grab is refused and
// the grabs report themselves unavailable.
//
// Plasma 5.27's back end binds only what CreateSession names (its BindShortcuts binds nothing):
// there the keys go with the session, named after their triggers, and a key added later asks
// for a new session with all of them.
//
// @note Main thread only; D-Bus calls are asynchronous.

#include "globalhotkey.h"

#include <dictation/hotkey/portalhotkeytap.h>
#include <dictation/hotkey/portalshortcut.h>

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>

namespace vesko {

class PortalHotKeyGrabs final : public QObject, public GlobalHotKeyGrabs {
    Q_OBJECT
public:
    explicit PortalHotKeyGrabs(QDBusConnection bus = QDBusConnection::sessionBus(),
                               hotkey::PortalHotkeyTap::Binding binding = hotkey::PortalHotkeyTap::bindingOfThisDesktop(),
                               QObject *parent = nullptr);
    ~PortalHotKeyGrabs() override;

    void declare(std::uint16_t keyCode, std::uint32_t id, const QString &description) override;
    bool grab(std::uint16_t keyCode, std::uint32_t id) override;
    void ungrab(std::uint32_t id) override;

    /// Whether every key known so far is bound in the portal's session.
    bool isBound() const;
    /// Whether the portal refused or failed; grabs are refused from then on.
    bool hasFailed() const { return m_failed; }
    /// False once the portal closed the session.
    bool isAvailable() const override { return !m_closedByPortal; }

    /// The portal's shortcut id of a key, and back; none for an id this process never binds.
    static QString shortcutID(std::uint32_t id);
    static std::optional<std::uint32_t> keyOf(const QString &shortcutID);

private:
    struct Shortcut {
        std::uint16_t keyCode = 0;
        QString description;
    };

    void advance();
    /// The shortcuts of every known key, noted as being bound.
    QList<hotkey::PortalShortcut> shortcutsToBind();
    void createWithShortcuts();
    void bindShortcuts();
    void onBound();
    void onActivated(const QString &shortcutID);
    void onSessionClosed();
    void fail(const QString &why);

    hotkey::PortalShortcutSession m_portal;
    hotkey::PortalHotkeyTap::Binding m_bindingKind;
    std::map<std::uint32_t, Shortcut> m_shortcuts;
    std::set<std::uint32_t> m_grabbed;
    std::set<std::uint32_t> m_bound;
    std::set<std::uint32_t> m_binding;
    bool m_failed = false;
    bool m_closedByPortal = false;
};

} // namespace vesko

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
// @note Main thread only; D-Bus calls are asynchronous.

#include "globalhotkey.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <map>
#include <optional>
#include <set>

namespace vesko {

class PortalHotKeyGrabs final : public QObject, public GlobalHotKeyGrabs {
    Q_OBJECT
public:
    explicit PortalHotKeyGrabs(QDBusConnection bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    ~PortalHotKeyGrabs() override;

    void declare(std::uint16_t keyCode, std::uint32_t id, const QString &description) override;
    bool grab(std::uint16_t keyCode, std::uint32_t id) override;
    void ungrab(std::uint32_t id) override;

    /// Whether every key known so far is bound in the portal's session.
    bool isBound() const;
    /// Whether the portal refused or failed; grabs are refused from then on.
    bool hasFailed() const { return m_step == Step::failed; }
    /// False once the portal closed the session.
    bool isAvailable() const override { return !m_closedByPortal; }

    /// The portal's shortcut id of a key, and back; none for an id this process never binds.
    static QString shortcutID(std::uint32_t id);
    static std::optional<std::uint32_t> keyOf(const QString &shortcutID);

private Q_SLOTS:
    void onResponse(uint response, const QVariantMap &results);
    void onActivated(const QDBusMessage &message);
    void onSessionClosed(const QDBusMessage &message);

private:
    struct Shortcut {
        std::uint16_t keyCode = 0;
        QString description;
    };
    enum class Step { idle, creating, binding, ready, failed };

    void advance();
    void createSession();
    void bindShortcuts();
    void fail(const QString &why);
    void watchSession(bool watch);
    QString watchRequest(const QString &token);

    QDBusConnection m_bus;
    std::map<std::uint32_t, Shortcut> m_shortcuts;
    std::set<std::uint32_t> m_grabbed;
    std::set<std::uint32_t> m_bound;
    std::set<std::uint32_t> m_binding;
    Step m_step = Step::idle;
    QString m_requestPath;
    QString m_session;
    int m_tokens = 0;
    bool m_closedByPortal = false;
};

} // namespace vesko

#pragma once
// @brief One session of the GlobalShortcuts portal, and the portal's names and shortcut record,
// a(sa{sv}) on the bus: the dictation hotkey and the conversation hot keys each hold a session.
//
// create() asks the portal for a session (CreateSession); once it answers, created() lets the
// owner bind() its shortcuts (BindShortcuts), and bound() tells that the portal took them: its
// answer lists at least one of them (boundIds()); an answer that lists none is a failure. A
// refusal or a failed call comes as failed() and leaves the session as it was: the owner
// decides (mostly close()). Activated and Deactivated of this session's shortcuts come as
// activated() and deactivated(); when the portal closes the session itself (Session::Closed),
// closedByPortal() follows and there is no session any more. The requests and the session are
// named from the owner's token prefix ("vesko" gives "vesko1", "vesko_session1", ...).
//
// Plasma 5.27's back end binds only the shortcuts named in CreateSession's options (an early
// form of the portal): its BindShortcuts binds nothing and opens System Settings instead. An
// owner that gives create() its shortcuts sends them with the session; when the answer lists
// them, bound() follows without created(), and no BindShortcuts is sent.
//
// @note Runs on the thread that created it (the main thread); D-Bus calls are asynchronous.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace vesko::hotkey {

inline const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
inline const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
inline const QString kPortalInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
inline const QString kPortalRequest = QStringLiteral("org.freedesktop.portal.Request");

/// One shortcut: its id and its properties ("description", "preferred_trigger").
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut);
const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut);

class PortalShortcutSession final : public QObject {
    Q_OBJECT
public:
    enum class Step { idle, creating, binding, ready };

    PortalShortcutSession(QDBusConnection bus, QString tokenPrefix, QObject *parent = nullptr);
    ~PortalShortcutSession() override;

    /// Asks for a new session; a session still open is closed first. `shortcuts` go with the
    /// request; `sessionToken` names the session instead of the counted name (Plasma keeps a
    /// session's shortcuts under its name).
    void create(const QList<PortalShortcut> &shortcuts = {}, const QString &sessionToken = {});
    /// Binds `shortcuts` in the session created.
    void bind(const QList<PortalShortcut> &shortcuts);
    /// Closes the session (when there is one) and forgets every request.
    void close();

    Step step() const { return m_step; }
    /// The session's object path; empty without one.
    const QString &handle() const { return m_session; }
    /// The ids the portal's answer listed as bound.
    const QStringList &boundIds() const { return m_boundIds; }
    /// How the desktop describes the key it bound for `id` ("Ctrl+Alt+D"); empty when unsaid.
    QString triggerDescription(const QString &id) const { return m_triggers.value(id); }
    QDBusConnection &bus() { return m_bus; }

Q_SIGNALS:
    void created();
    void bound();
    void failed(const QString &why);
    void activated(const QString &shortcutID);
    void deactivated(const QString &shortcutID);
    void closedByPortal();

private Q_SLOTS:
    void onResponse(const QDBusMessage &message);
    void onShortcutSignal(const QDBusMessage &message);
    void onSessionClosed(const QDBusMessage &message);

private:
    void watchRequest(const QString &token);
    void forgetRequest();
    void watchSession(bool watch);
    void call(QDBusMessage message);
    void takeBinding(const QList<PortalShortcut> &taken);

    QDBusConnection m_bus;
    QString m_prefix;
    Step m_step = Step::idle;
    QString m_requestPath;
    QString m_session;
    QStringList m_boundIds;
    QHash<QString, QString> m_triggers;
    int m_tokens = 0;
    bool m_createdWithShortcuts = false;
};

} // namespace vesko::hotkey

Q_DECLARE_METATYPE(vesko::hotkey::PortalShortcut)
Q_DECLARE_METATYPE(QList<vesko::hotkey::PortalShortcut>)

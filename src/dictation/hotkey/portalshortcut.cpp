#include "portalshortcut.h"

#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>

namespace vesko::hotkey {

namespace {

const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");

QString objectPath(const QVariant &value)
{
    if (value.typeId() == qMetaTypeId<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

// The "shortcuts" of an answer, a(sa{sv}).
QList<PortalShortcut> listedShortcuts(const QVariantMap &results)
{
    QList<PortalShortcut> taken;
    const QVariant listed = results.value(QStringLiteral("shortcuts"));
    if (listed.canConvert<QDBusArgument>()) {
        const QDBusArgument argument = listed.value<QDBusArgument>();
        if (argument.currentSignature() == QLatin1String("a(sa{sv})"))
            argument >> taken;
    } else if (listed.canConvert<QList<PortalShortcut>>()) {
        taken = listed.value<QList<PortalShortcut>>();
    }
    return taken;
}

} // namespace

QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

PortalShortcutSession::PortalShortcutSession(QDBusConnection bus, QString tokenPrefix, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_prefix(std::move(tokenPrefix))
{
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    m_bus.connect(kPortalService, kPortalPath, kPortalInterface, QStringLiteral("Activated"), this,
                  SLOT(onShortcutSignal(QDBusMessage)));
    m_bus.connect(kPortalService, kPortalPath, kPortalInterface, QStringLiteral("Deactivated"), this,
                  SLOT(onShortcutSignal(QDBusMessage)));
}

PortalShortcutSession::~PortalShortcutSession()
{
    m_bus.disconnect(kPortalService, kPortalPath, kPortalInterface, QStringLiteral("Activated"), this,
                     SLOT(onShortcutSignal(QDBusMessage)));
    m_bus.disconnect(kPortalService, kPortalPath, kPortalInterface, QStringLiteral("Deactivated"), this,
                     SLOT(onShortcutSignal(QDBusMessage)));
    close();
}

void PortalShortcutSession::forgetRequest()
{
    if (!m_requestPath.isEmpty())
        m_bus.disconnect(kPortalService, m_requestPath, kPortalRequest, QStringLiteral("Response"), this,
                         SLOT(onResponse(QDBusMessage)));
    m_requestPath.clear();
}

void PortalShortcutSession::watchRequest(const QString &token)
{
    forgetRequest();
    QString sender = m_bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    m_requestPath = kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    // Subscribed before the call, so a quick answer is not missed.
    m_bus.connect(kPortalService, m_requestPath, kPortalRequest, QStringLiteral("Response"), this,
                  SLOT(onResponse(QDBusMessage)));
}

void PortalShortcutSession::watchSession(bool watch)
{
    if (m_session.isEmpty())
        return;
    if (watch)
        m_bus.connect(kPortalService, m_session, kSessionInterface, QStringLiteral("Closed"), this,
                      SLOT(onSessionClosed(QDBusMessage)));
    else
        m_bus.disconnect(kPortalService, m_session, kSessionInterface, QStringLiteral("Closed"), this,
                         SLOT(onSessionClosed(QDBusMessage)));
}

void PortalShortcutSession::call(QDBusMessage message)
{
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (w->isError())
            Q_EMIT failed(w->error().message());
    });
}

void PortalShortcutSession::create(const QList<PortalShortcut> &shortcuts, const QString &sessionToken)
{
    close();
    const QString token = m_prefix + QString::number(++m_tokens);
    watchRequest(token);
    m_step = Step::creating;
    m_createdWithShortcuts = !shortcuts.isEmpty();
    QDBusMessage message = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalInterface, QStringLiteral("CreateSession"));
    QVariantMap options{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("session_handle_token"),
                         sessionToken.isEmpty() ? m_prefix + QStringLiteral("_session") + QString::number(m_tokens) : sessionToken}};
    if (m_createdWithShortcuts)
        options.insert(QStringLiteral("shortcuts"), QVariant::fromValue(shortcuts));
    message << options;
    call(message);
}

void PortalShortcutSession::bind(const QList<PortalShortcut> &shortcuts)
{
    const QString token = m_prefix + QString::number(++m_tokens);
    watchRequest(token);
    m_step = Step::binding;
    QDBusMessage message = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalInterface, QStringLiteral("BindShortcuts"));
    message << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariant::fromValue(shortcuts) << QString()
            << QVariantMap{{QStringLiteral("handle_token"), token}};
    call(message);
}

void PortalShortcutSession::close()
{
    forgetRequest();
    watchSession(false);
    if (!m_session.isEmpty())
        m_bus.asyncCall(QDBusMessage::createMethodCall(kPortalService, m_session, kSessionInterface, QStringLiteral("Close")));
    m_session.clear();
    m_boundIds.clear();
    m_triggers.clear();
    m_step = Step::idle;
}

void PortalShortcutSession::onResponse(const QDBusMessage &message)
{
    // The bus delivers from its own thread: an answer to a request given up a moment ago may
    // still come after the next request was made. Only the current request's answer counts.
    if ((m_step != Step::creating && m_step != Step::binding) || message.path() != m_requestPath)
        return;
    const QVariantList args = message.arguments();
    if (args.size() < 2)
        return;
    const uint response = args.at(0).toUInt();
    const QVariantMap results = qdbus_cast<QVariantMap>(args.at(1));
    if (response != 0) {
        // 1: the person cancelled; 2: the portal failed.
        Q_EMIT failed(QStringLiteral("the portal answered %1").arg(response));
        return;
    }
    if (m_step == Step::creating) {
        m_session = objectPath(results.value(QStringLiteral("session_handle")));
        if (m_session.isEmpty()) {
            Q_EMIT failed(QStringLiteral("no session handle"));
            return;
        }
        watchSession(true);
        const QList<PortalShortcut> taken = m_createdWithShortcuts ? listedShortcuts(results) : QList<PortalShortcut>{};
        if (taken.isEmpty()) {
            Q_EMIT created();
            return;
        }
        // The back end took them with the session: a BindShortcuts would take nothing more.
        forgetRequest();
        takeBinding(taken);
        return;
    }
    // The portal answers 0 with the shortcuts it took: an empty list binds nothing (a back end
    // that refuses the trigger, or one of another desktop), and no press would ever come.
    const QList<PortalShortcut> taken = listedShortcuts(results);
    if (taken.isEmpty()) {
        Q_EMIT failed(QStringLiteral("the portal bound no shortcut"));
        return;
    }
    takeBinding(taken);
}

void PortalShortcutSession::takeBinding(const QList<PortalShortcut> &taken)
{
    m_boundIds.clear();
    m_triggers.clear();
    for (const PortalShortcut &shortcut : taken) {
        m_boundIds << shortcut.id;
        m_triggers.insert(shortcut.id, shortcut.properties.value(QStringLiteral("trigger_description")).toString());
    }
    m_step = Step::ready;
    Q_EMIT bound();
}

void PortalShortcutSession::onShortcutSignal(const QDBusMessage &message)
{
    // Activated and Deactivated: (o session_handle, s shortcut_id, t timestamp, a{sv} options).
    const QVariantList args = message.arguments();
    if (args.size() < 2 || m_session.isEmpty() || objectPath(args.at(0)) != m_session)
        return;
    const QString shortcut = args.at(1).toString();
    if (message.member() == QLatin1String("Activated"))
        Q_EMIT activated(shortcut);
    else
        Q_EMIT deactivated(shortcut);
}

void PortalShortcutSession::onSessionClosed(const QDBusMessage &message)
{
    if (m_session.isEmpty() || message.path() != m_session)
        return;
    watchSession(false);
    // Already closed by the portal: nothing to close.
    m_session.clear();
    forgetRequest();
    m_step = Step::idle;
    Q_EMIT closedByPortal();
}

} // namespace vesko::hotkey

#include "moc_portalshortcut.cpp"

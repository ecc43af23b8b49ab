/*
 * Binds global shortcuts through the desktop portal over D-Bus and reports presses to
 * MacGlobalHotKey. The first accepted grab creates a session; its response starts the binding of
 * the declared shortcuts, and the next response makes them ready. Calls return at once and the
 * results come as signals, so m_step decides what a response means. After a failure the object
 * stays failed and refuses further grabs.
 */
#include "portalhotkeygrabs.h"

#include "logging.h"

#include <dictation/hotkey/hotkeykeys.h>
#include <dictation/hotkey/portalhotkeytap.h>
#include <dictation/hotkey/portalshortcut.h>

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QList>

VESKO_LOGGING_CATEGORY(lcHotKeyPortal, "ConversationHotKeys")

namespace vesko {

namespace {

const QString &kService = hotkey::kPortalService;
const QString &kPath = hotkey::kPortalPath;
const QString &kInterface = hotkey::kPortalInterface;
const QString &kRequest = hotkey::kPortalRequest;
const QString kShortcutPrefix = QStringLiteral("conversation-");

// The Activated signal carries the session handle as an object path, while a request's result may
// hold it as a string. Both are reduced to text so they can be compared.
QString objectPath(const QVariant &value)
{
    if (value.typeId() == qMetaTypeId<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

} // namespace

PortalHotKeyGrabs::PortalHotKeyGrabs(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
    // The shortcut types must be known to Qt D-Bus before bindShortcuts puts a list of them into a
    // message.
    hotkey::registerPortalShortcutTypes();
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("Activated"), this, SLOT(onActivated(QDBusMessage)));
}

// Signal subscriptions are dropped first, then the session is closed so the portal can release its
// shortcuts. The Close call does not wait for a reply.
PortalHotKeyGrabs::~PortalHotKeyGrabs()
{
    m_bus.disconnect(kService, kPath, kInterface, QStringLiteral("Activated"), this, SLOT(onActivated(QDBusMessage)));
    watchSession(false);
    if (!m_requestPath.isEmpty())
        m_bus.disconnect(kService, m_requestPath, kRequest, QStringLiteral("Response"), this, SLOT(onResponse(uint,QVariantMap)));
    if (!m_session.isEmpty())
        m_bus.asyncCall(QDBusMessage::createMethodCall(kService, m_session, QStringLiteral("org.freedesktop.portal.Session"),
                                                       QStringLiteral("Close")));
}

QString PortalHotKeyGrabs::shortcutID(std::uint32_t id) { return kShortcutPrefix + QString::number(id); }

// Reverses shortcutID. "conversation-7" gives 7; "conversation-07" also parses as 7, but does not
// match the rebuilt text and is refused.
std::optional<std::uint32_t> PortalHotKeyGrabs::keyOf(const QString &shortcut)
{
    if (!shortcut.startsWith(kShortcutPrefix))
        return std::nullopt;
    bool ok = false;
    const std::uint32_t id = shortcut.mid(kShortcutPrefix.size()).toUInt(&ok);
    // Only the exact form this process binds: no sign, no leading zeros, no spaces.
    if (!ok || shortcutID(id) != shortcut)
        return std::nullopt;
    return id;
}

// Only records the shortcut, without contacting the portal, so that a later bind includes it. A
// changed key code loses its bound mark; a changed description alone does not.
void PortalHotKeyGrabs::declare(std::uint16_t keyCode, std::uint32_t id, const QString &description)
{
    if (hotkey::portalTrigger(keyCode, hotkey::kCommand | hotkey::kOption).isEmpty())
        return;
    if (const auto known = m_shortcuts.find(id); known == m_shortcuts.end() || known->second.keyCode != keyCode)
        m_bound.erase(id);
    m_shortcuts[id] = Shortcut{keyCode, description};
}

// True means the request was accepted, not that the key works yet. Binding finishes later and may
// still fail, which clears the grabs.
bool PortalHotKeyGrabs::grab(std::uint16_t keyCode, std::uint32_t id)
{
    if (m_step == Step::failed || !m_bus.isConnected())
        return false;
    if (hotkey::portalTrigger(keyCode, hotkey::kCommand | hotkey::kOption).isEmpty())
        return false;
    const auto known = m_shortcuts.find(id);
    if (known == m_shortcuts.end() || known->second.keyCode != keyCode) {
        // Another key under a known id is a new shortcut: it is bound afresh.
        m_shortcuts[id] = Shortcut{keyCode, known == m_shortcuts.end() ? QString() : known->second.description};
        m_bound.erase(id);
    }
    // Must come before advance(), which does nothing while no key is grabbed.
    m_grabbed.insert(id);
    advance();
    return true;
}

// The shortcut stays declared and bound, so its presses are merely ignored and grabbing the same
// key again needs no new request.
void PortalHotKeyGrabs::ungrab(std::uint32_t id) { m_grabbed.erase(id); }

// Looks at the declared shortcuts, not just the grabbed ones; a single unbound one makes it false.
bool PortalHotKeyGrabs::isBound() const
{
    if (m_step != Step::ready)
        return false;
    for (const auto &entry : m_shortcuts)
        if (!m_bound.count(entry.first))
            return false;
    return true;
}

// Starts the next request if one is needed. While a session or binding is being answered it does
// nothing, and onResponse calls it again once the step is ready.
void PortalHotKeyGrabs::advance()
{
    if (m_grabbed.empty())
        return;
    if (m_step == Step::idle)
        createSession();
    else if (m_step == Step::ready && !isBound())
        bindShortcuts();
}

// One request is followed at a time, so the previous subscription is dropped first. The path is
// worked out from the bus and the token, which makes it known before the call is sent.
QString PortalHotKeyGrabs::watchRequest(const QString &token)
{
    if (!m_requestPath.isEmpty())
        m_bus.disconnect(kService, m_requestPath, kRequest, QStringLiteral("Response"), this, SLOT(onResponse(uint,QVariantMap)));
    m_requestPath = hotkey::portalRequestPath(m_bus, token);
    // Subscribed before the call, so a quick answer is not missed.
    m_bus.connect(kService, m_requestPath, kRequest, QStringLiteral("Response"), this, SLOT(onResponse(uint,QVariantMap)));
    return m_requestPath;
}

void PortalHotKeyGrabs::createSession()
{
    // The counter gives each request its own token and so its own path. From 4 it moves to 5, and
    // both the request and the session token end in 5.
    const QString token = QStringLiteral("vesko_conversation%1").arg(++m_tokens);
    watchRequest(token);
    m_step = Step::creating;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CreateSession"));
    call << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("session_handle_token"), QStringLiteral("vesko_conversation_session%1").arg(m_tokens)}};
    // The watcher only catches a call that could not be made. The portal's actual answer arrives
    // through onResponse.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (w->isError())
            fail(w->error().message());
    });
}

void PortalHotKeyGrabs::bindShortcuts()
{
    const QString token = QStringLiteral("vesko_conversation%1").arg(++m_tokens);
    watchRequest(token);
    m_step = Step::binding;
    QList<hotkey::PortalShortcut> shortcuts;
    // Remembers which IDs this request carries. One declared while the portal is answering is not
    // among them, so it stays unbound until a later bind.
    m_binding.clear();
    for (const auto &[id, shortcut] : m_shortcuts) {
        const QString trigger = hotkey::portalTrigger(shortcut.keyCode, hotkey::kCommand | hotkey::kOption);
        if (trigger.isEmpty())
            continue;
        // The portal may show this text to the user, so a key grabbed without a description gets a
        // general one.
        const QString description = shortcut.description.isEmpty() ? QStringLiteral("Запись разговора") : shortcut.description;
        shortcuts.append({shortcutID(id),
                          {{QStringLiteral("description"), description}, {QStringLiteral("preferred_trigger"), trigger}}});
        m_binding.insert(id);
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("BindShortcuts"));
    call << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariant::fromValue(shortcuts) << QString()
         << QVariantMap{{QStringLiteral("handle_token"), token}};
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (w->isError())
            fail(w->error().message());
    });
}

// Handles the answers to both requests. In any other step a late response is ignored, for example
// one that arrives after a failure.
void PortalHotKeyGrabs::onResponse(uint response, const QVariantMap &results)
{
    if (m_step != Step::creating && m_step != Step::binding)
        return;
    if (response != 0) {
        // 1: the person cancelled; 2: the portal failed.
        fail(QStringLiteral("the portal answered %1").arg(response));
        return;
    }
    if (m_step == Step::creating) {
        m_session = objectPath(results.value(QStringLiteral("session_handle")));
        if (m_session.isEmpty()) {
            fail(QStringLiteral("no session handle"));
            return;
        }
        // Needs m_session, which was set just above.
        watchSession(true);
        bindShortcuts();
        return;
    }
    m_bound.insert(m_binding.begin(), m_binding.end());
    m_binding.clear();
    // Set before advance(), which acts only in the idle and ready steps.
    m_step = Step::ready;
    qCInfo(lcHotKeyPortal) << "Conversation shortcuts bound through the portal";
    // A key grabbed while the portal was answering.
    advance();
}

void PortalHotKeyGrabs::onActivated(const QDBusMessage &message)
{
    // (o session_handle, s shortcut_id, t timestamp, a{sv} options)
    const QVariantList args = message.arguments();
    // Signals for other sessions are ignored, as are those that arrive before there is a session.
    if (args.size() < 2 || m_session.isEmpty() || objectPath(args.at(0)) != m_session)
        return;
    const auto id = keyOf(args.at(1).toString());
    // Both checks are needed: a released key stays bound at the portal, and a grabbed one may
    // still be waiting for its binding.
    if (id && m_grabbed.count(*id) && m_bound.count(*id))
        MacGlobalHotKey::pressed(*id);
}

// Works on the current m_session, so callers stop watching before they clear it.
void PortalHotKeyGrabs::watchSession(bool watch)
{
    hotkey::watchPortalSession(m_bus, m_session, this, SLOT(onSessionClosed(QDBusMessage)), watch);
}

void PortalHotKeyGrabs::onSessionClosed(const QDBusMessage &message)
{
    if (m_session.isEmpty() || message.path() != m_session)
        return;
    watchSession(false);
    // Already closed by the portal: fail() has nothing to close.
    m_session.clear();
    m_closedByPortal = true;
    fail(QStringLiteral("the portal closed the session"));
    qCWarning(lcHotKeyPortal).noquote() << MacGlobalHotKey::unavailableNotice();
}

// Only the first failure counts, since a call error and a response may both report one. The
// session is closed if it is still known, and grabs and bindings are dropped. The declared
// shortcuts remain, but grab() returns false from now on.
void PortalHotKeyGrabs::fail(const QString &why)
{
    if (m_step == Step::failed)
        return;
    watchSession(false);
    qCWarning(lcHotKeyPortal).noquote() << "The conversation shortcuts portal failed:" << why;
    m_step = Step::failed;
    if (!m_session.isEmpty())
        m_bus.asyncCall(QDBusMessage::createMethodCall(kService, m_session, QStringLiteral("org.freedesktop.portal.Session"),
                                                       QStringLiteral("Close")));
    m_session.clear();
    m_grabbed.clear();
    m_bound.clear();
    m_binding.clear();
}

} // namespace vesko

#include "moc_portalhotkeygrabs.cpp"

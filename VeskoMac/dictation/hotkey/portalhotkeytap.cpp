/*
 * Turns one dictation hotkey into a global shortcut of the desktop portal and reports its presses
 * to a HotkeyTapSink as key events. Setup is a chain of asynchronous D-Bus requests:
 * createSession() asks for a session, onResponse() stores its handle and calls bindShortcut(), and
 * the second answer marks the tap bound. m_step tells onResponse() which request was answered, and
 * m_session ties incoming signals to the current session. Stopping, failing, a changed target and
 * a session closed by the portal all go through closeSession(), which resets that shared state.
 */
#include "portalhotkeytap.h"

#include "hotkeydisplay.h"
#include "logging.h"
#include "portalshortcut.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

VESKO_LOGGING_CATEGORY(lcHotkeyPortal, "Hotkey")

namespace vesko::hotkey {

namespace {

const QString &kService = kPortalService;
const QString &kPath = kPortalPath;
const QString &kInterface = kPortalInterface;
const QString kShortcutId = QStringLiteral("dictation");

// Gives the key name used in a portal trigger, or an empty string when the key has none. Named and
// punctuation keys come from the table; the rest fall back on keyLabel(), where a one-character
// label is lowered ("D" gives "d") and a label such as "F5" passes unchanged.
QString keysymName(std::uint16_t keyCode)
{
    switch (keyCode) {
    case 36: return QStringLiteral("Return");
    case 48: return QStringLiteral("Tab");
    case 49: return QStringLiteral("space");
    case 50: return QStringLiteral("grave");
    case 51: return QStringLiteral("BackSpace");
    case 53: return QStringLiteral("Escape");
    case 24: return QStringLiteral("equal");
    case 27: return QStringLiteral("minus");
    case 30: return QStringLiteral("bracketright");
    case 33: return QStringLiteral("bracketleft");
    case 39: return QStringLiteral("apostrophe");
    case 41: return QStringLiteral("semicolon");
    case 42: return QStringLiteral("backslash");
    case 43: return QStringLiteral("comma");
    case 44: return QStringLiteral("slash");
    case 47: return QStringLiteral("period");
    case 123: return QStringLiteral("Left");
    case 124: return QStringLiteral("Right");
    case 125: return QStringLiteral("Down");
    case 126: return QStringLiteral("Up");
    default:
        break;
    }
    const QString label = keyLabel(keyCode);
    if (label.size() == 1)
        return label.toLower();
    if (label.startsWith(QLatin1Char('F')) && !label.startsWith(QLatin1String("Key")))
        return label;
    return {};
}

} // namespace

// Builds the trigger text in a fixed order, modifiers first and the key last: kShift and kCommand
// with key code 49 give "SHIFT+CTRL+space". Command becomes CTRL and Control becomes LOGO, so the
// names do not match one to one. An empty result means the target cannot be expressed, and
// unavailability() relies on that.
QString portalTrigger(std::uint16_t keyCode, std::uint64_t modifiers)
{
    const QString key = keysymName(keyCode);
    if (key.isEmpty() || isModifierOnlyKey(keyCode))
        return {};
    QStringList parts;
    if (modifiers & kShift)
        parts << QStringLiteral("SHIFT");
    if (modifiers & kCommand)
        parts << QStringLiteral("CTRL");
    if (modifiers & kOption)
        parts << QStringLiteral("ALT");
    if (modifiers & kControl)
        parts << QStringLiteral("LOGO");
    parts << key;
    return parts.join(QLatin1Char('+'));
}

PortalHotkeyTap::PortalHotkeyTap(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
    // The types must be known to QtDBus before bindShortcut() puts a shortcut list into a message.
    registerPortalShortcutTypes();
}

PortalHotkeyTap::~PortalHotkeyTap() { stop(); }

bool PortalHotkeyTap::isPresent(QDBusConnection bus)
{
    if (!bus.isConnected() || !bus.interface())
        return false;
    // Only a portal that already owns its bus name counts; this check does not start one.
    if (!bus.interface()->isServiceRegistered(kService))
        return false;
    // The service may run without the GlobalShortcuts interface, so its version property is read
    // as a probe. Any normal reply is enough and the number itself is not looked at. The call
    // blocks the caller for up to 2000 ms.
    QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kInterface << QStringLiteral("version");
    const QDBusMessage reply = bus.call(get, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

std::optional<HotkeyUnavailability> PortalHotkeyTap::unavailability() const
{
    // This reason covers every target without a trigger, including a key that has no name in
    // keysymName(), and it comes before a closed session.
    if (portalTrigger(m_configuration.targetKeyCode, m_configuration.targetModifiers).isEmpty())
        return HotkeyUnavailability::modifierOnlyOnWayland;
    if (m_closedByPortal)
        return HotkeyUnavailability::shortcutPortalClosed;
    return std::nullopt;
}

// Returns true once the requests are under way, not once the shortcut works: the binding is
// announced later by boundChanged(true), and a refusal shows up as an invalid m_health. The sink
// is kept as a pointer, so it must live until stop().
bool PortalHotkeyTap::start(HotkeyTapSink &sink)
{
    if (unavailability() || !m_bus.isConnected())
        return false;
    m_sink = &sink;
    m_health = TapHealth::enabled;
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("Activated"), this, SLOT(onShortcutSignal(QDBusMessage)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("Deactivated"), this, SLOT(onShortcutSignal(QDBusMessage)));
    createSession();
    return true;
}

void PortalHotkeyTap::stop()
{
    // m_sink doubles as the mark of a started tap, so a second stop(), or the destructor after
    // stop(), does nothing.
    if (!m_sink)
        return;
    m_bus.disconnect(kService, kPath, kInterface, QStringLiteral("Activated"), this, SLOT(onShortcutSignal(QDBusMessage)));
    m_bus.disconnect(kService, kPath, kInterface, QStringLiteral("Deactivated"), this, SLOT(onShortcutSignal(QDBusMessage)));
    closeSession();
    m_sink = nullptr;
    m_health = TapHealth::invalid;
}

void PortalHotkeyTap::configure(const TapConfiguration &configuration)
{
    // Only the key and its modifiers decide whether the portal must be asked again; any other
    // change in the configuration is just stored. The comparison has to come before the assignment
    // below.
    const bool targetChanged = configuration.targetKeyCode != m_configuration.targetKeyCode
        || configuration.targetModifiers != m_configuration.targetModifiers;
    m_configuration = configuration;
    // Another hotkey is a new request, which the portal may grant again.
    if (targetChanged)
        m_closedByPortal = false;
    if (!m_sink || !targetChanged)
        return;
    // A new trigger needs a new session; a target the portal cannot take leaves the tap
    // invalid, and the manager reports the hotkey unavailable.
    closeSession();
    if (unavailability()) {
        m_health = TapHealth::invalid;
        return;
    }
    createSession();
}

// The portal reports only the bound shortcut, so the state of any other key is unknown and
// answered with false.
bool PortalHotkeyTap::isKeyDown(std::uint16_t keyCode) const
{
    return m_held && keyCode == m_configuration.targetKeyCode;
}

// Listens for the Response of one request at a time. The subscription to the previous path is
// dropped first, so a late answer to a replaced request does not reach onResponse() and get taken
// for the current step.
QString PortalHotkeyTap::watchRequest(const QString &token)
{
    if (!m_requestPath.isEmpty())
        m_bus.disconnect(kService, m_requestPath, kPortalRequest, QStringLiteral("Response"),
                         this, SLOT(onResponse(uint,QVariantMap)));
    m_requestPath = portalRequestPath(m_bus, token);
    // Subscribed before the call, so a quick answer is not missed.
    m_bus.connect(kService, m_requestPath, kPortalRequest, QStringLiteral("Response"), this,
                  SLOT(onResponse(uint,QVariantMap)));
    return m_requestPath;
}

void PortalHotkeyTap::createSession()
{
    // The counter grows with each request, which keeps request paths distinct. The first session
    // uses "vesko1" and "vesko_session1", and its binding then uses "vesko2".
    const QString token = QStringLiteral("vesko%1").arg(++m_tokens);
    watchRequest(token);
    m_step = Step::creating;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CreateSession"));
    call << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("session_handle_token"), QStringLiteral("vesko_session%1").arg(m_tokens)}};
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    // The method reply matters only when it is an error; the real outcome arrives as the Response
    // signal. With the tap as parent and context, the watcher cannot call back into a destroyed
    // tap.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (w->isError())
            fail(w->error().message());
    });
}

// Needs m_session from the first answer. The trigger is a preference, and the portal may give the
// shortcut other keys.
void PortalHotkeyTap::bindShortcut()
{
    const QString token = QStringLiteral("vesko%1").arg(++m_tokens);
    watchRequest(token);
    m_step = Step::binding;
    const QList<PortalShortcut> shortcuts{
        {kShortcutId,
         {{QStringLiteral("description"), QStringLiteral("Диктовка")},
          {QStringLiteral("preferred_trigger"), portalTrigger(m_configuration.targetKeyCode, m_configuration.targetModifiers)}}}};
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

void PortalHotkeyTap::onResponse(uint response, const QVariantMap &results)
{
    // Zero is the portal's only success code; anything else, such as the user dismissing the
    // dialog, ends the attempt.
    if (response != 0) {
        fail(QStringLiteral("the portal answered %1").arg(response));
        return;
    }
    if (m_step == Step::creating) {
        const QVariant handle = results.value(QStringLiteral("session_handle"));
        // The handle is accepted both as an object path and as a plain string, since either may
        // arrive in the variant.
        m_session = handle.canConvert<QDBusObjectPath>() && handle.typeId() == qMetaTypeId<QDBusObjectPath>()
            ? handle.value<QDBusObjectPath>().path()
            : handle.toString();
        if (m_session.isEmpty()) {
            fail(QStringLiteral("no session handle"));
            return;
        }
        // Watching starts before the binding, so a session closed while the user is still being
        // asked is noticed.
        watchSession(true);
        bindShortcut();
    } else if (m_step == Step::binding) {
        m_step = Step::bound;
        m_bound = true;
        qCInfo(lcHotkeyPortal) << "Global shortcut bound through the portal";
        Q_EMIT boundChanged(true);
    }
}

// Serves both signals and tells them apart by the member name. They are emitted on the shared
// portal object, so the session and the shortcut id have to match before anything is forwarded.
void PortalHotkeyTap::onShortcutSignal(const QDBusMessage &message)
{
    // Activated and Deactivated: (o session_handle, s shortcut_id, t timestamp, a{sv} options).
    const QVariantList args = message.arguments();
    if (args.size() < 2 || !m_bound || !m_sink)
        return;
    const QString session = args.at(0).canConvert<QDBusObjectPath>() ? args.at(0).value<QDBusObjectPath>().path() : args.at(0).toString();
    if (session != m_session || args.at(1).toString() != kShortcutId)
        return;
    const bool pressed = message.member() == QLatin1String("Activated");
    // A repeated Activated, or a Deactivated without a press before it, changes nothing, so the
    // sink sees strictly alternating events within a session.
    if (pressed == m_held)
        return;
    m_held = pressed;
    // The event carries the configured key and modifiers, not the physical ones, because the
    // portal does not say which keys were pressed.
    m_sink->handleTapEvent({pressed ? EventType::keyDown : EventType::keyUp, m_configuration.targetKeyCode,
                            m_configuration.targetModifiers, false, false});
}

void PortalHotkeyTap::watchSession(bool watch)
{
    hotkey::watchPortalSession(m_bus, m_session, this, SLOT(onSessionClosed(QDBusMessage)), watch);
}

void PortalHotkeyTap::onSessionClosed(const QDBusMessage &message)
{
    if (message.path() != m_session || !m_sink)
        return;
    qCWarning(lcHotkeyPortal) << "The portal closed the global shortcut session; the hotkey is unavailable";
    // The order matters: unsubscribing needs the path still in m_session, and clearing it before
    // closeSession() keeps that method from sending Close to a session that no longer exists.
    watchSession(false);
    // The session is gone already: nothing to close.
    m_session.clear();
    closeSession();
    // Set before the sink is told, so a sink that asks unavailability() from handleTapLost()
    // already gets shortcutPortalClosed. The flag stays until configure() brings another target.
    m_closedByPortal = true;
    m_health = TapHealth::invalid;
    m_sink->handleTapLost();
}

// Can be called in any step, and again when nothing is open: an empty m_session skips both the
// unsubscribing and the Close call. Close is sent without waiting for its reply.
// boundChanged(false) is emitted only if boundChanged(true) came before it.
void PortalHotkeyTap::closeSession()
{
    watchSession(false);
    if (!m_session.isEmpty())
        m_bus.asyncCall(QDBusMessage::createMethodCall(kService, m_session, QStringLiteral("org.freedesktop.portal.Session"),
                                                       QStringLiteral("Close")));
    m_session.clear();
    m_step = Step::idle;
    m_held = false;
    if (m_bound) {
        m_bound = false;
        Q_EMIT boundChanged(false);
    }
}

// Leaves m_sink in place, so configure() with a different target can still open a new session.
void PortalHotkeyTap::fail(const QString &why)
{
    qCWarning(lcHotkeyPortal).noquote() << "Global shortcut portal failed:" << why;
    closeSession();
    m_health = TapHealth::invalid;
}

} // namespace vesko::hotkey

#include "moc_portalhotkeytap.cpp"

/*
 * Turns a shortcut bound through the desktop portal into key events for a HotkeyTapSink, and finds
 * out whether the portal exists at all. start() opens a session and returns before anything is
 * bound; the session's signals later lead to a bound, refused or closed state. Presses and
 * releases are passed to the sink while the shortcut is bound. A new target in configure() closes
 * the session and opens another. PortalPresence is separate: it asks the bus once, keeps the
 * answer and gives it to each caller asynchronously.
 */
#include "portalhotkeytap.h"

#include "gnomeshortcut.h"
#include "hotkeydisplay.h"
#include "logging.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QFile>
#include <QStandardPaths>
#include <QDBusMessage>

VESKO_LOGGING_CATEGORY(lcHotkeyPortal, "Hotkey")

namespace vesko::hotkey {

namespace {

// Names the shortcut in the request, and is compared with the ids in the portal's answer and in
// its press and release signals.
const QString kShortcutId = QStringLiteral("dictation");

// Gives the key's name as a trigger spells it, or an empty string when it has none, which makes
// portalTrigger() refuse the chord. A one-character label is lowered, so "D" becomes "d".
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

// An empty result means the portal cannot take this target; unavailability() relies on that.
// Modifiers come in a fixed order before the key, so the same chord gives the same text, and with
// it the same session name on Plasma.
QString portalTrigger(std::uint16_t keyCode, std::uint64_t modifiers)
{
    const QString key = keysymName(keyCode);
    if (key.isEmpty() || isModifierOnlyKey(keyCode))
        return {};
    QStringList parts;
    if (modifiers & kShift)
        parts << QStringLiteral("SHIFT");
    if (modifiers & kCtrl)
        parts << QStringLiteral("CTRL");
    if (modifiers & kAlt)
        parts << QStringLiteral("ALT");
    if (modifiers & kSuper)
        parts << QStringLiteral("LOGO");
    parts << key;
    return parts.join(QLatin1Char('+'));
}

PortalHotkeyTap::Binding PortalHotkeyTap::bindingOfThisDesktop()
{
    // The variable is a colon-separated list: "ubuntu:GNOME" becomes two names, neither of them
    // KDE, and gives bindShortcuts.
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return desktops.contains(QLatin1String("KDE"), Qt::CaseInsensitive) ? Binding::withSession : Binding::bindShortcuts;
}

PortalHotkeyTap::PortalHotkeyTap(QDBusConnection bus, Binding binding, QObject *parent)
    : QObject(parent)
    , m_portal(std::move(bus), QStringLiteral("vesko"))
    , m_binding(binding)
{
    connect(&m_portal, &PortalShortcutSession::created, this, &PortalHotkeyTap::bindShortcut);
    connect(&m_portal, &PortalShortcutSession::bound, this, [this] {
        // An answer can arrive without our shortcut in it; that counts as a refusal, not as a
        // binding.
        if (!m_portal.boundIds().contains(kShortcutId)) {
            fail(QStringLiteral("the portal did not bind the dictation shortcut"));
            return;
        }
        setRefused(false);
        m_bound = true;
        qCInfo(lcHotkeyPortal).noquote() << "Global shortcut bound through the portal:"
                                         << m_portal.triggerDescription(kShortcutId);
        Q_EMIT boundChanged(true);
    });
    connect(&m_portal, &PortalShortcutSession::failed, this, &PortalHotkeyTap::fail);
    connect(&m_portal, &PortalShortcutSession::activated, this, [this](const QString &id) { onShortcut(id, true); });
    connect(&m_portal, &PortalShortcutSession::deactivated, this, [this](const QString &id) { onShortcut(id, false); });
    connect(&m_portal, &PortalShortcutSession::closedByPortal, this, &PortalHotkeyTap::onSessionClosed);
}

PortalHotkeyTap::~PortalHotkeyTap() { stop(); }

bool PortalHotkeyTap::foreignBackEndOnly()
{
    if (!GnomeShortcut::isGnomeSession())
        return false;
    // GNOME 43's own back end has no GlobalShortcuts; one the portal finds elsewhere (KDE's,
    // installed beside it) binds keys through a service that sees XWayland's keys only.
    QFile gnome(QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                       QStringLiteral("xdg-desktop-portal/portals/gnome.portal")));
    // Without a readable description of GNOME's own back end, that back end is taken not to offer
    // the shortcuts.
    if (!gnome.open(QIODevice::ReadOnly))
        return true;
    return !gnome.readAll().contains("org.freedesktop.impl.portal.GlobalShortcuts");
}

PortalPresence::PortalPresence(QDBusConnection bus, int timeoutMs, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_timeoutMs(timeoutMs)
{
}

PortalPresence &PortalPresence::session()
{
    static PortalPresence *shared = [] {
        auto *made = new PortalPresence(QDBusConnection::sessionBus());
        // The first caller may be on another thread, and the object's queued calls and D-Bus
        // replies need the application thread's event loop.
        if (QCoreApplication *app = QCoreApplication::instance())
            made->moveToThread(app->thread());
        return made;
    }();
    return *shared;
}

void PortalPresence::whenKnown(QObject *context, std::function<void(bool)> answer)
{
    if (m_present) {
        // Queued even though the answer is known, so that `answer` does not run inside the
        // caller's own call.
        QMetaObject::invokeMethod(context, [answer = std::move(answer), present = *m_present] { answer(present); },
                                  Qt::QueuedConnection);
        return;
    }
    connect(this, &PortalPresence::known, context, [answer = std::move(answer)](bool present) { answer(present); },
            Qt::SingleShotConnection);
    // Later callers just wait for the signal. The question is queued after the connection is made,
    // so its answer cannot come too early for the first caller.
    if (!m_asked) {
        m_asked = true;
        QMetaObject::invokeMethod(this, [this] { ask(); }, Qt::QueuedConnection);
    }
}

void PortalPresence::ask()
{
    if (!m_bus.isConnected() || !m_bus.interface())
        return settle(false);
    if (PortalHotkeyTap::foreignBackEndOnly()) {
        qCInfo(lcHotkeyPortal) << "GlobalShortcuts portal not used: this GNOME has no back end of its own for it";
        return settle(false);
    }
    // The portal is started by the bus on its first call, which may be this one: a session's
    // applications often start before anything asked for it.
    QDBusMessage get = QDBusMessage::createMethodCall(kPortalService, kPortalPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    // Any property would show that the interface is there; the version's value is not looked at.
    // An error or a timeout counts as no portal.
    get << kPortalInterface << QStringLiteral("version");
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get, m_timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        if (reply.type() != QDBusMessage::ReplyMessage)
            qCInfo(lcHotkeyPortal).noquote() << "No GlobalShortcuts portal:" << reply.errorName();
        settle(reply.type() == QDBusMessage::ReplyMessage);
    });
}

void PortalPresence::settle(bool present)
{
    // Stored before the signal, so that a slot reading present() or calling whenKnown() already
    // finds the answer.
    m_present = present;
    Q_EMIT known(present);
}

std::optional<HotkeyUnavailability> PortalHotkeyTap::unavailability() const
{
    // Checked before the closed state, so a target without a trigger is reported as such even
    // after the portal closed the session.
    if (portalTrigger(m_configuration.targetKeyCode, m_configuration.targetModifiers).isEmpty())
        return HotkeyUnavailability::modifierOnlyOnWayland;
    if (m_closedByPortal)
        return HotkeyUnavailability::shortcutPortalClosed;
    return std::nullopt;
}

// True means that the request is under way, not that the shortcut is bound. A later refusal shows
// in health() and refusedChanged().
bool PortalHotkeyTap::start(HotkeyTapSink &sink)
{
    if (unavailability() || !m_portal.bus().isConnected())
        return false;
    m_sink = &sink;
    // Set before the session is requested, so that a failure reported during the request is not
    // overwritten with enabled.
    m_health = TapHealth::enabled;
    createSession();
    return true;
}

// The sink marks a started tap. It stays set after a failure or a close by the portal, so stopping
// still works then.
void PortalHotkeyTap::stop()
{
    if (!m_sink)
        return;
    closeSession();
    m_sink = nullptr;
    m_health = TapHealth::invalid;
}

void PortalHotkeyTap::configure(const TapConfiguration &configuration)
{
    // Compared before the configuration is overwritten. A change of cancellationEnabled alone
    // keeps the session and its binding.
    const bool targetChanged = configuration.targetKeyCode != m_configuration.targetKeyCode
        || configuration.targetModifiers != m_configuration.targetModifiers;
    m_configuration = configuration;
    // Another hotkey is a new request, which the portal may grant again.
    if (targetChanged) {
        m_closedByPortal = false;
        setRefused(false);
    }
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

// Known from the portal's signals, so a key other than the target reads as up even while it is
// held.
bool PortalHotkeyTap::isKeyDown(std::uint16_t keyCode) const
{
    return m_held && keyCode == m_configuration.targetKeyCode;
}

QList<PortalShortcut> PortalHotkeyTap::shortcuts() const
{
    return {{kShortcutId,
             {{QStringLiteral("description"), QStringLiteral("Диктовка")},
              {QStringLiteral("preferred_trigger"), portalTrigger(m_configuration.targetKeyCode, m_configuration.targetModifiers)}}}};
}

// With bindShortcuts the session is created empty, and its created signal leads to bindShortcut().
// With withSession the shortcut goes along with the creation.
void PortalHotkeyTap::createSession()
{
    qCInfo(lcHotkeyPortal).noquote() << "Global shortcut asked of the portal:"
                                     << portalTrigger(m_configuration.targetKeyCode, m_configuration.targetModifiers);
    if (m_binding == Binding::bindShortcuts) {
        m_portal.create();
        return;
    }
    // "CTRL+ALT+d" names the session "vesko_CTRL_ALT_d": a token takes letters, digits and "_".
    QString token = QStringLiteral("vesko_") + portalTrigger(m_configuration.targetKeyCode, m_configuration.targetModifiers);
    for (QChar &c : token)
        if (!(c.isLetterOrNumber() && c.unicode() < 128))
            c = QLatin1Char('_');
    m_portal.create(shortcuts(), token);
}

void PortalHotkeyTap::bindShortcut() { m_portal.bind(shortcuts()); }

void PortalHotkeyTap::onShortcut(const QString &shortcutID, bool pressed)
{
    if (!m_bound || !m_sink || shortcutID != kShortcutId)
        return;
    // Drops a repeated press and a release without a press, so the sink sees downs and ups in
    // turn.
    if (pressed == m_held)
        return;
    // Updated before the sink is called, so that isKeyDown() agrees with the event being handled.
    // The event carries the configured target, even if the desktop assigned other keys.
    m_held = pressed;
    m_sink->handleTapEvent({pressed ? EventType::keyDown : EventType::keyUp, m_configuration.targetKeyCode,
                            m_configuration.targetModifiers, false, false});
}

void PortalHotkeyTap::onSessionClosed()
{
    if (!m_sink)
        return;
    qCWarning(lcHotkeyPortal) << "The portal closed the global shortcut session; the hotkey is unavailable";
    closeSession();
    // Both fields are set before the sink is told, since it may ask for unavailability() or
    // health() in its handler. The closed mark lasts until the target changes, and start() returns
    // false until then.
    m_closedByPortal = true;
    m_health = TapHealth::invalid;
    m_sink->handleTapLost();
}

void PortalHotkeyTap::closeSession()
{
    m_portal.close();
    // A key left marked as held would make the next session's first press look like a repeat, and
    // onShortcut() would drop it.
    m_held = false;
    if (m_bound) {
        m_bound = false;
        Q_EMIT boundChanged(false);
    }
}

// Reached when the session reports a failure and when the answer lacks our shortcut. The sink is
// not called; listeners learn of it through boundChanged, if the shortcut was bound, and then
// refusedChanged.
void PortalHotkeyTap::fail(const QString &why)
{
    qCWarning(lcHotkeyPortal).noquote() << "Global shortcut portal failed:" << why;
    closeSession();
    m_health = TapHealth::invalid;
    setRefused(true);
}

void PortalHotkeyTap::setRefused(bool refused)
{
    // Signals real changes only, so a second failure in a row for the same target is not announced
    // again.
    if (m_refused == refused)
        return;
    m_refused = refused;
    Q_EMIT refusedChanged(refused);
}

} // namespace vesko::hotkey

#include "moc_portalhotkeytap.cpp"

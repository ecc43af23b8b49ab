/*
 * Turns window, focus and descendant events from the accessibility bus into an answer to which
 * application has the focus and under which pid. The slots reduce each signal to a sender and hand
 * it to note(), which moves the focus between the current sender and a stack of earlier ones; a
 * sender with no known pid has it asked for asynchronously, and the answer fills it in later.
 * listenOn() must have succeeded before events arrive. All this state sits under one mutex, which
 * is released before focusChanged is emitted or a pid is asked for, so a handler may call back in.
 */
#include "atspifocus.h"

#include "logging.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>
#include <QSet>

#include <utility>

VESKO_LOGGING_CATEGORY(lcAtspiFocus, "Accessibility")

namespace vesko {

namespace {
const QString kFocusRegistry = QStringLiteral("org.a11y.atspi.Registry");
const QString kFocusRegistryPath = QStringLiteral("/org/a11y/atspi/registry");
const QString kWindowEvents = QStringLiteral("org.a11y.atspi.Event.Window");
const QString kObjectEvents = QStringLiteral("org.a11y.atspi.Event.Object");
const QString kFocusEvents = QStringLiteral("org.a11y.atspi.Event.Focus");
// The path a reference carries when it points to no object; referencedPath() reads it as empty.
const QString kNoObject = QStringLiteral("/org/a11y/atspi/null");

/// The object path of an (so) reference, as a program sends it; empty for anything else.
QString referencedPath(const QVariant &value, const QString &sender)
{
    // QtDBus leaves a structure it has no registered type for as a QDBusArgument, so a value of
    // another type cannot be a reference.
    if (value.userType() != qMetaTypeId<QDBusArgument>())
        return {};
    const auto arg = value.value<QDBusArgument>();
    // The signature is checked before anything is extracted, because the reads below fit only a
    // string followed by an object path.
    if (arg.currentSignature() != QLatin1String("(so)"))
        return {};
    QString bus;
    QDBusObjectPath path;
    arg.beginStructure();
    arg >> bus >> path;
    arg.endStructure();
    // A program names children of its own only.
    if (bus != sender || path.path() == kNoObject)
        return {};
    return path.path();
}
} // namespace

// The own pid is kept so that events from this process's own windows can be told apart and do not
// take the focus.
AtspiFocusTracker::AtspiFocusTracker(QObject *parent)
    : QObject(parent)
    , m_ownPid(qint32(QCoreApplication::applicationPid()))
{
}

// The connection is the accessibility backend's, which ends it; its hooks to this object go
// first. Left to the connection, they went only when it handled this object's end on its own
// thread, possibly after the connection itself had gone (a crash under load).
AtspiFocusTracker::~AtspiFocusTracker()
{
    std::shared_ptr<QDBusConnection> connection;
    {
        std::lock_guard guard(m_mutex);
        // The pointer is taken out under the lock and the hooks are removed outside it; it is null
        // when nothing was ever listened on.
        connection = std::exchange(m_bus, nullptr);
    }
    if (connection)
        hook(*connection, false);
}

// Connects or disconnects the whole set of signals from one table: QtDBus drops a hook only when
// it is given the same arguments it was made with, so both directions must read the same entries.
void AtspiFocusTracker::hook(QDBusConnection &connection, bool on)
{
    struct Hook {
        QString service, path, interface, member;
        const char *slot;
    };
    // An empty service and path match every sender and object, since any program may report focus.
    // Only NameOwnerChanged is tied to the bus itself.
    const Hook hooks[] = {
        {{}, {}, kWindowEvents, QStringLiteral("Activate"), SLOT(onWindowEvent(QDBusMessage))},
        {{}, {}, kWindowEvents, QStringLiteral("Deactivate"), SLOT(onWindowEvent(QDBusMessage))},
        {{}, {}, kObjectEvents, QStringLiteral("StateChanged"), SLOT(onStateChanged(QDBusMessage))},
        {{}, {}, kFocusEvents, QStringLiteral("Focus"), SLOT(onFocus(QDBusMessage))},
        {{}, {}, kObjectEvents, QStringLiteral("ActiveDescendantChanged"), SLOT(onActiveDescendant(QDBusMessage))},
        {QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
         QStringLiteral("NameOwnerChanged"), SLOT(onNameOwnerChanged(QString,QString,QString))},
    };
    for (const Hook &h : hooks) {
        if (on)
            connection.connect(h.service, h.path, h.interface, h.member, this, h.slot);
        else
            connection.disconnect(h.service, h.path, h.interface, h.member, this, h.slot);
    }
}

AtspiFocusTracker &AtspiFocusTracker::shared()
{
    // Made once, whichever thread asks first, and not deleted, so references to it stay valid
    // until the process ends. Without an application object it stays on the thread that created
    // it.
    static AtspiFocusTracker *tracker = [] {
        auto *created = new AtspiFocusTracker();
        // The events are taken on the main thread, which is never kept waiting by a program
        // that answers late; the worker's walks read what they said under the lock.
        if (QCoreApplication *app = QCoreApplication::instance())
            created->moveToThread(app->thread());
        return created;
    }();
    return *tracker;
}

std::optional<qint32> AtspiFocusTracker::nativeFocusPid() { return shared().focusedPid(); }

// Starts following the focus on this connection, replacing an earlier one. An unconnected bus
// changes nothing, and calling again with the connection already in use returns early.
void AtspiFocusTracker::listenOn(QDBusConnection bus)
{
    if (!bus.isConnected()) {
        qCInfo(lcAtspiFocus).noquote() << "Cannot follow the focus:" << bus.lastError().message();
        return;
    }
    std::shared_ptr<QDBusConnection> connection;
    std::shared_ptr<QDBusConnection> before;
    {
        std::lock_guard guard(m_mutex);
        // Listened on already; a connection made anew (under the same name) gets the rules again.
        if (m_bus && m_bus->isConnected() && m_bus->internalPointer() == bus.internalPointer())
            return;
        before = std::exchange(m_bus, std::make_shared<QDBusConnection>(std::move(bus)));
        connection = m_bus;
    }
    // The connection that went lets this object go while it is still held here.
    if (before && before->internalPointer() != connection->internalPointer())
        hook(*before, false);
    // The hooks go in before the registry is told, so events that follow the registration find a
    // receiver.
    hook(*connection, true);
    // Nobody waits for the registry's answers.
    for (const char *event : {"window:activate", "window:deactivate", "object:state-changed:focused", "focus:",
                              "object:active-descendant-changed"}) {
        // Hooks alone are not enough: AT-SPI programs may hold back events that no client has
        // registered for.
        auto reg = QDBusMessage::createMethodCall(kFocusRegistry, kFocusRegistryPath, kFocusRegistry, QStringLiteral("RegisterEvent"));
        reg << QString::fromLatin1(event) << QStringList() << QString();
        connection->asyncCall(reg, 2000);
    }
}

// Asks the bus for the pid behind a name and passes it to `done`: at once with nothing when there
// is no connection, otherwise later on this object's thread. An error, a time-out after 2 s or a
// pid of 0 also gives nothing.
void AtspiFocusTracker::askBus(const QString &sender, std::function<void(std::optional<qint32>)> done)
{
    std::shared_ptr<QDBusConnection> connection;
    {
        std::lock_guard guard(m_mutex);
        connection = m_bus;
    }
    if (!connection)
        return done(std::nullopt);
    auto ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                              QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"));
    ask << sender;
    auto *watcher = new QDBusPendingCallWatcher(connection->asyncCall(ask, 2000), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [done = std::move(done)](QDBusPendingCallWatcher *w) {
        // Deleted later, not here, because the watcher is still emitting the signal that runs this
        // lambda.
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        done(reply.isError() || reply.value() == 0 ? std::nullopt : std::optional<qint32>(qint32(reply.value())));
    });
}

void AtspiFocusTracker::onNameOwnerChanged(const QString &name, const QString &, const QString &newOwner)
{
    // An empty new owner means the name has left the bus; a name that appears or changes hands
    // needs nothing here.
    if (newOwner.isEmpty())
        forget(name);
}

// Drops everything kept under a name that is gone. It leaves the earlier senders before the
// fallback runs, so the fallback cannot pick it again.
void AtspiFocusTracker::forget(const QString &sender)
{
    bool hadFocus = false;
    {
        std::lock_guard guard(m_mutex);
        // Its pid may be given to another program, which must not be found under the dead name.
        m_pids.remove(sender);
        m_earlier.removeAll(sender);
        m_history.forget(sender);
        // Keys are the name followed directly by a path, so the slash keeps ":1.4" from also
        // matching the entries of ":1.42".
        const QString prefix = sender + u'/';
        m_descendants.removeIf([&prefix](const auto &entry) { return entry.key().startsWith(prefix); });
        if (m_sender == sender) {
            fallBackLocked();
            hadFocus = true;
        }
    }
    if (hadFocus)
        Q_EMIT focusChanged();
}

// Counts the distinct names held in the four stores, so a name present in several counts once. The
// current sender is counted only if one of them holds it.
qsizetype AtspiFocusTracker::keptSenders() const
{
    std::lock_guard guard(m_mutex);
    QSet<QString> senders;
    for (auto it = m_pids.cbegin(); it != m_pids.cend(); ++it)
        senders.insert(it.key());
    for (const QString &sender : m_earlier)
        senders.insert(sender);
    for (const QString &sender : m_history.applicationNames())
        senders.insert(sender);
    // The part before the first slash is the name: ":1.42/a/b" gives ":1.42".
    for (auto it = m_descendants.cbegin(); it != m_descendants.cend(); ++it)
        senders.insert(it.key().section(u'/', 0, 0));
    return senders.size();
}

void AtspiFocusTracker::onWindowEvent(const QDBusMessage &message)
{
    note(message.service(), message.member() == QLatin1String("Activate") ? Event::activated : Event::deactivated);
}

void AtspiFocusTracker::onStateChanged(const QDBusMessage &message)
{
    const auto args = message.arguments();
    if (args.size() < 2 || args.at(0).toString() != QLatin1String("focused"))
        return;
    const bool focused = args.at(1).toInt() == 1;
    // The history is updated before note() emits focusChanged, so a listener that then asks for
    // candidates already sees this object's change.
    if (focused)
        gained(message.service(), message.path());
    else
        lost(message.service(), message.path());
    note(message.service(), focused ? Event::focused : Event::unfocused);
}

void AtspiFocusTracker::onFocus(const QDBusMessage &message)
{
    // Only the object history changes here; this event does not move the focus to another
    // application.
    gained(message.service(), message.path());
}

void AtspiFocusTracker::onActiveDescendant(const QDBusMessage &message)
{
    const auto args = message.arguments();
    if (args.size() < 4 || args.at(3).userType() != qMetaTypeId<QDBusVariant>())
        return;
    // A reference that cannot be used comes back empty, and descendantNamed() ignores it, keeping
    // the child named before.
    descendantNamed(message.service(), message.path(), referencedPath(args.at(3).value<QDBusVariant>().variant(), message.service()));
}

// Applies one event to the focus. With A focused, B's activation makes B current and keeps A as
// earlier; B's deactivation then returns to A. If B deactivates while A is current, B is only
// removed from the earlier ones.
void AtspiFocusTracker::note(const QString &sender, Event event)
{
    if (sender.isEmpty())
        return;
    if (event == Event::unfocused)
        return; // the object that takes the focus next says so; a field losing it is no window change
    bool known = false;
    {
        std::lock_guard guard(m_mutex);
        known = m_pids.contains(sender);
        if (m_ownPid > 0 && known && m_pids.value(sender) == m_ownPid)
            return;
        if (event == Event::deactivated) {
            m_earlier.removeAll(sender);
            if (m_sender != sender)
                return;
            fallBackLocked();
        } else {
            // A repeat from the current sender changes nothing once its pid is known; without a
            // pid it goes on, so the pid is asked for again.
            if (m_sender == sender && m_pid)
                return;
            if (m_sender != sender) {
                // Kept until it says it left: a program beside may send an activation and its
                // deactivation in one breath while this one keeps the focus (Kate under load).
                // Until its pid is known the sender may also be Vesko itself, which gives it back.
                m_earlier.removeAll(sender);
                if (!m_sender.isEmpty())
                    m_earlier.append(m_sender);
                if (m_earlier.size() > kEarlierKept)
                    m_earlier.removeFirst();
            }
            m_sender = sender;
            // Sender and pid change together: an unknown pid is cleared so that the previous
            // application's pid is not reported for the new sender.
            m_pid = known ? std::optional<qint32>(m_pids.value(sender)) : std::nullopt;
        }
    }
    // Called after the lock is released, because the answer may come within this call and takes
    // the same mutex.
    if (event != Event::deactivated && !known)
        resolvePid(sender);
    Q_EMIT focusChanged();
}

// Takes in a focus found by other means than an event. The pid is remembered either way, but the
// focus is set only when no other sender holds it, so events take precedence.
void AtspiFocusTracker::found(const QString &sender, qint32 pid)
{
    if (sender.isEmpty() || pid <= 0)
        return;
    {
        std::lock_guard guard(m_mutex);
        m_pids.insert(sender, pid);
        if (m_ownPid > 0 && pid == m_ownPid)
            return;
        if (!m_sender.isEmpty() && m_sender != sender)
            return;
        if (m_sender == sender && m_pid == pid)
            return;
        m_sender = sender;
        m_pid = pid;
    }
    Q_EMIT focusChanged();
}

void AtspiFocusTracker::resolvePid(const QString &sender)
{
    // The answer may arrive after the tracker has been destroyed, hence the guarded pointer.
    QPointer<AtspiFocusTracker> self(this);
    auto done = [self, sender](std::optional<qint32> pid) {
        if (!self)
            return;
        {
            std::lock_guard guard(self->m_mutex);
            if (!pid)
                return;
            self->m_pids.insert(sender, *pid);
            if (self->m_ownPid > 0 && *pid == self->m_ownPid) {
                // Vesko's own: what it took over has the focus again.
                self->m_earlier.removeAll(sender);
                if (self->m_sender != sender)
                    return;
                self->fallBackLocked();
            } else {
                // The focus may have moved on while the bus was asked; the pid then stays
                // remembered for later but is not reported as the focused one.
                if (self->m_sender != sender)
                    return;
                self->m_pid = pid;
            }
        }
        Q_EMIT self->focusChanged();
    };
    if (m_pidOf)
        m_pidOf(sender, std::move(done));
    else
        askBus(sender, std::move(done));
}

// Makes the most recently kept earlier sender current, or nobody when none is left. The caller
// must hold m_mutex and emit focusChanged itself after releasing it.
void AtspiFocusTracker::fallBackLocked()
{
    m_sender.clear();
    m_pid.reset();
    while (!m_earlier.isEmpty()) {
        QString sender = m_earlier.takeLast();
        const auto pid = m_pids.constFind(sender);
        // Its pid may have been learnt since it was kept: Vesko's own never has the focus.
        if (pid != m_pids.cend() && m_ownPid > 0 && *pid == m_ownPid)
            continue;
        m_sender = std::move(sender);
        // A sender whose pid is still being asked for comes back without one; resolvePid() fills
        // it in when the answer comes.
        m_pid = pid != m_pids.cend() ? std::optional<qint32>(*pid) : std::nullopt;
        return;
    }
}

// Empty when nobody has the focus, but also while the current sender's pid is unknown;
// focusedSender() tells the two apart.
std::optional<qint32> AtspiFocusTracker::focusedPid() const
{
    std::lock_guard guard(m_mutex);
    return m_pid;
}

std::optional<QString> AtspiFocusTracker::focusedSender() const
{
    std::lock_guard guard(m_mutex);
    return m_sender.isEmpty() ? std::nullopt : std::optional<QString>(m_sender);
}

std::optional<qint32> AtspiFocusTracker::pidOf(const QString &sender) const
{
    std::lock_guard guard(m_mutex);
    if (const auto it = m_pids.constFind(sender); it != m_pids.constEnd())
        return it.value();
    return std::nullopt;
}

// A process with several bus connections has several names here; whichever the hash yields first
// is returned, and an empty string when none is known.
QString AtspiFocusTracker::senderOf(qint32 pid) const
{
    std::lock_guard guard(m_mutex);
    for (auto it = m_pids.cbegin(); it != m_pids.cend(); ++it)
        if (it.value() == pid)
            return it.key();
    return {};
}

// Unlike found(), this only remembers the pid and leaves the focus as it is.
void AtspiFocusTracker::learnPid(const QString &sender, qint32 pid)
{
    if (sender.isEmpty() || pid <= 0)
        return;
    std::lock_guard guard(m_mutex);
    m_pids.insert(sender, pid);
}

void AtspiFocusTracker::dropPid(const QString &sender)
{
    // Only the remembered pair goes; a focus already reported under this pid stays.
    std::lock_guard guard(m_mutex);
    m_pids.remove(sender);
}

void AtspiFocusTracker::gained(const QString &sender, const QString &path)
{
    if (sender.isEmpty() || path.isEmpty())
        return;
    std::lock_guard guard(m_mutex);
    m_history.gained(sender, path);
}

void AtspiFocusTracker::lost(const QString &sender, const QString &path)
{
    std::lock_guard guard(m_mutex);
    m_history.lost(sender, path);
}

QStringList AtspiFocusTracker::focusCandidates(const QString &sender) const
{
    std::lock_guard guard(m_mutex);
    return m_history.candidates(sender);
}

QString AtspiFocusTracker::activeDescendant(const QString &sender, const QString &path) const
{
    std::lock_guard guard(m_mutex);
    return m_descendants.value(sender + path);
}

void AtspiFocusTracker::descendantNamed(const QString &sender, const QString &path, const QString &child)
{
    // Both paths must start with a slash, since forget() and keptSenders() rely on it to split the
    // key into name and path.
    if (sender.isEmpty() || !path.startsWith(u'/') || !child.startsWith(u'/'))
        return;
    std::lock_guard guard(m_mutex);
    // When the table is full, a new key empties it whole instead of evicting one entry; replacing
    // the child of a known key does not. What is lost returns with the next event from that
    // object.
    if (m_descendants.size() >= kDescendantsKept && !m_descendants.contains(sender + path))
        m_descendants.clear();
    m_descendants.insert(sender + path, child);
}

} // namespace vesko

#include "moc_atspifocus.cpp"

#include "atspifocus.h"

#include "atspibackend.h"
#include "logging.h"

#include <QCoreApplication>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QThread>

VESKO_LOGGING_CATEGORY(lcAtspiFocus, "Accessibility")

namespace vesko {

namespace {
const QString kFocusRegistry = QStringLiteral("org.a11y.atspi.Registry");
const QString kFocusRegistryPath = QStringLiteral("/org/a11y/atspi/registry");
const QString kFocusWindowEvents = QStringLiteral("org.a11y.atspi.Event.Window");
const QString kFocusObjectEvents = QStringLiteral("org.a11y.atspi.Event.Object");
} // namespace

AtspiFocusTracker::AtspiFocusTracker(QObject *parent)
    : QObject(parent)
    , m_ownPid(qint32(QCoreApplication::applicationPid()))
{
}

// The connection is the accessibility backend's, which ends it.
AtspiFocusTracker::~AtspiFocusTracker() = default;

AtspiFocusTracker &AtspiFocusTracker::shared()
{
    static AtspiFocusTracker *tracker = [] {
        auto *created = new AtspiFocusTracker();
        if (QCoreApplication *app = QCoreApplication::instance()) {
            created->moveToThread(app->thread());
            QMetaObject::invokeMethod(created, [created] { created->start(); }, Qt::QueuedConnection);
        }
        return created;
    }();
    return *tracker;
}

std::optional<qint32> AtspiFocusTracker::nativeFocusPid() { return shared().focusedPid(); }

void AtspiFocusTracker::start()
{
    if (m_started)
        return;
    m_started = true;
    // The backend's connection, made on the accessibility worker: connecting waits on the buses,
    // which the main thread never does.
    AtspiAccessibility::enqueue([self = QPointer(this)] {
        QDBusConnection bus = AtspiBackend::accessibilityBus();
        // Read on the main thread only: the tracker may be gone by then.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, bus] {
            if (self)
                self->startOn(bus);
        }, Qt::QueuedConnection);
    });
}

void AtspiFocusTracker::startOn(QDBusConnection bus)
{
    m_started = true;
    if (!bus.isConnected()) {
        qCInfo(lcAtspiFocus).noquote() << "Cannot follow the focus:" << bus.lastError().message();
        return;
    }
    m_bus = std::make_unique<QDBusConnection>(std::move(bus));
    listen();
}

void AtspiFocusTracker::listen()
{
    for (const char *member : {"Activate", "Deactivate"})
        m_bus->connect(QString(), QString(), kFocusWindowEvents, QString::fromLatin1(member), this, SLOT(onWindowEvent(QDBusMessage)));
    m_bus->connect(QString(), QString(), kFocusObjectEvents, QStringLiteral("StateChanged"), this, SLOT(onStateChanged(QDBusMessage)));
    m_bus->connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
                   QStringLiteral("NameOwnerChanged"), this, SLOT(onNameOwnerChanged(QString,QString,QString)));
    // Toolkits send only the events somebody registered for; nobody waits for the answers.
    for (const char *event : {"window:activate", "window:deactivate", "object:state-changed:focused"}) {
        auto reg = QDBusMessage::createMethodCall(kFocusRegistry, kFocusRegistryPath, kFocusRegistry, QStringLiteral("RegisterEvent"));
        reg << QString::fromLatin1(event) << QStringList() << QString();
        m_bus->asyncCall(reg, 2000);
    }
    if (!m_pidOf) {
        QPointer<AtspiFocusTracker> self(this);
        m_pidOf = [self](const QString &sender, std::function<void(std::optional<qint32>)> done) {
            if (!self || !self->m_bus)
                return done(std::nullopt);
            auto ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"),
                                                      QStringLiteral("GetConnectionUnixProcessID"));
            ask << sender;
            auto *watcher = new QDBusPendingCallWatcher(self->m_bus->asyncCall(ask, 2000), self);
            QObject::connect(watcher, &QDBusPendingCallWatcher::finished, self, [done](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                const QDBusPendingReply<uint> reply = *w;
                done(reply.isError() || reply.value() == 0 ? std::nullopt : std::optional<qint32>(qint32(reply.value())));
            });
        };
    }
}

void AtspiFocusTracker::onNameOwnerChanged(const QString &name, const QString &, const QString &newOwner)
{
    if (newOwner.isEmpty())
        forget(name);
}

void AtspiFocusTracker::forget(const QString &sender)
{
    m_pids.remove(sender);
    m_before.remove(sender);
    bool hadFocus = false;
    {
        std::lock_guard guard(m_mutex);
        if (m_sender == sender) {
            m_sender.clear();
            m_pid.reset();
            hadFocus = true;
        }
    }
    if (hadFocus)
        Q_EMIT focusChanged();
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
    note(message.service(), args.at(1).toInt() == 1 ? Event::focused : Event::unfocused);
}

void AtspiFocusTracker::note(const QString &sender, Event event)
{
    if (sender.isEmpty())
        return;
    if (m_ownPid > 0 && m_pids.value(sender) == m_ownPid)
        return;
    if (event == Event::unfocused)
        return; // the object that takes the focus next says so; a field losing it is no window change
    {
        std::lock_guard guard(m_mutex);
        if (event == Event::deactivated) {
            if (m_sender != sender)
                return;
            m_sender.clear();
            m_pid.reset();
        } else {
            if (m_sender == sender && m_pid)
                return;
            // Until its pid is known the sender may be Vesko itself, which gives the focus back.
            if (!m_pids.contains(sender) && m_sender != sender && !m_before.contains(sender))
                m_before.insert(sender, Before{m_sender, m_pid});
            m_sender = sender;
            m_pid = m_pids.contains(sender) ? std::optional<qint32>(m_pids.value(sender)) : std::nullopt;
        }
    }
    if (event != Event::deactivated && !m_pids.contains(sender))
        resolvePid(sender);
    Q_EMIT focusChanged();
}

void AtspiFocusTracker::found(const QString &sender, qint32 pid)
{
    if (sender.isEmpty() || pid <= 0)
        return;
    m_pids.insert(sender, pid);
    if (m_ownPid > 0 && pid == m_ownPid)
        return;
    {
        std::lock_guard guard(m_mutex);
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
    if (!m_pidOf)
        return;
    QPointer<AtspiFocusTracker> self(this);
    m_pidOf(sender, [self, sender](std::optional<qint32> pid) {
        if (!self)
            return;
        if (!pid) {
            self->m_before.remove(sender);
            return;
        }
        self->m_pids.insert(sender, *pid);
        const std::optional<Before> before = self->m_before.contains(sender) ? std::optional(self->m_before.take(sender)) : std::nullopt;
        {
            std::lock_guard guard(self->m_mutex);
            if (self->m_ownPid > 0 && *pid == self->m_ownPid) {
                // Vesko's own: what it took over (or, gone since, left empty) has the focus again.
                if (!before || (self->m_sender != sender && !self->m_sender.isEmpty()))
                    return;
                self->m_sender = before->sender;
                self->m_pid = before->pid;
            } else {
                if (self->m_sender != sender)
                    return;
                self->m_pid = pid;
            }
        }
        Q_EMIT self->focusChanged();
    });
}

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

} // namespace vesko

#include "moc_atspifocus.cpp"

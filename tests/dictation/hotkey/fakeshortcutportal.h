#pragma once
// A GlobalShortcuts portal on the test session bus, for the Wayland path of the hot keys: it
// answers CreateSession and BindShortcuts through Request responses, records what was bound,
// emits Activated and Deactivated, and closes a session from its side (Session::Closed). `PortalHost` runs it on a connection and thread of its
// own, so the tested code may call it while the main thread waits.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QThread>
#include <QVariantMap>

#include <mutex>
#include <vector>

namespace vesko::test {

/// One entry of BindShortcuts' answer, (sa{sv}).
struct BoundShortcut {
    QString id;
    QVariantMap properties;
};

inline QDBusArgument &operator<<(QDBusArgument &argument, const BoundShortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument &operator>>(const QDBusArgument &argument, BoundShortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace vesko::test

Q_DECLARE_METATYPE(vesko::test::BoundShortcut)

namespace vesko::test {

class FakeShortcutPortal : public QDBusVirtualObject {
public:
    static inline const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

    struct Shortcut {
        QString id;
        QString trigger;
        QString description;
        bool operator==(const Shortcut &) const = default;
    };

    explicit FakeShortcutPortal(QDBusConnection bus)
        : m_bus(std::move(bus))
    {
        qDBusRegisterMetaType<BoundShortcut>();
        qDBusRegisterMetaType<QList<BoundShortcut>>();
    }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString member = message.member();
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties") && member == QLatin1String("Get")) {
            std::lock_guard lock(mutex);
            if (holdsVersion) {
                // A portal the bus is still starting: the answer comes when the test says.
                message.setDelayedReply(true);
                heldVersion.push_back(message);
                return true;
            }
            m_bus.send(message.createReply(QVariant::fromValue(QDBusVariant(1u))));
            return true;
        }
        if (member == QLatin1String("CreateSession")) {
            const auto options = qdbus_cast<QVariantMap>(message.arguments().at(0));
            const QString request = kPath + "/request/" + sender + "/" + options.value("handle_token").toString();
            const QString session = kPath + "/session/" + sender + "/" + options.value("session_handle_token").toString();
            {
                std::lock_guard lock(mutex);
                m_session = session;
                ++sessionsCreated;
            }
            // Plasma 5.27's back end binds what the options name and lists it in the answer.
            const QVariant offered = options.value(QStringLiteral("shortcuts"));
            std::vector<Shortcut> withSession;
            if (offered.canConvert<QDBusArgument>())
                withSession = parse(offered.value<QDBusArgument>());
            bool twice = false;
            bool plasma = false;
            {
                std::lock_guard lock(mutex);
                twice = answersCreateTwice;
                plasma = bindsOnlyWithSession;
                createdWith.push_back(withSession);
                sessionTokens.push_back(options.value("session_handle_token").toString());
                m_sessionShortcuts = plasma ? withSession : std::vector<Shortcut>{};
            }
            m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
            QVariantMap results{{QStringLiteral("session_handle"), session}};
            if (plasma)
                results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(described(withSession)));
            respond(request, 0, results);
            if (twice)
                respond(request, 0, results);
            return true;
        }
        if (member == QLatin1String("BindShortcuts")) {
            const auto args = message.arguments();
            std::vector<Shortcut> shortcuts = parse(args.at(1).value<QDBusArgument>());
            const auto options = qdbus_cast<QVariantMap>(args.at(3));
            const QString request = kPath + "/request/" + sender + "/" + options.value("handle_token").toString();
            uint response = 0;
            bool listsNothing = false;
            std::vector<Shortcut> listed = shortcuts;
            {
                std::lock_guard lock(mutex);
                if (!shortcuts.empty()) {
                    lastTrigger = shortcuts.back().trigger;
                    lastId = shortcuts.back().id;
                }
                binds.push_back(shortcuts);
                response = bindResponse;
                listsNothing = bindsNothing;
                // Plasma 5.27 binds nothing here: it lists what the session took.
                if (bindsOnlyWithSession)
                    listed = m_sessionShortcuts;
            }
            m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
            // The answer lists what was bound, a(sa{sv}) with each trigger's description.
            respondBound(request, response, listsNothing ? std::vector<Shortcut>{} : listed);
            return true;
        }
        if (member == QLatin1String("Close")) {
            std::lock_guard lock(mutex);
            ++sessionsClosed;
            m_bus.send(message.createReply());
            return true;
        }
        return false;
    }

    /// Emits `signal` ("Activated", "Deactivated") for `shortcut` of the last session, or of
    /// `session` when given.
    void press(const char *signal, const QString &shortcut, const QString &session = {})
    {
        QString path = session;
        if (path.isEmpty()) {
            std::lock_guard lock(mutex);
            path = m_session;
        }
        QDBusMessage s = QDBusMessage::createSignal(kPath, kInterface, QString::fromLatin1(signal));
        s << QVariant::fromValue(QDBusObjectPath(path)) << shortcut << qulonglong(0) << QVariantMap();
        m_bus.send(s);
    }

    /// Closes the last session (or `session`) from the portal's side, as when the service goes
    /// away or the person revokes the shortcuts: Session::Closed on the session's path.
    void closeSession(const QString &session = {})
    {
        QString path = session;
        if (path.isEmpty()) {
            std::lock_guard lock(mutex);
            path = m_session;
        }
        QDBusMessage s = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Session"), QStringLiteral("Closed"));
        s << QVariantMap();
        m_bus.send(s);
    }

    /// The path of the last session created.
    QString lastSession() const
    {
        std::lock_guard lock(mutex);
        return m_session;
    }

    mutable std::mutex mutex;
    QString lastTrigger, lastId;
    std::vector<std::vector<Shortcut>> binds;
    /// What each CreateSession's options named, and its session token.
    std::vector<std::vector<Shortcut>> createdWith;
    std::vector<QString> sessionTokens;
    /// Answers as Plasma 5.27's back end: binds the shortcuts CreateSession names, and its
    /// BindShortcuts binds nothing and lists the session's.
    bool bindsOnlyWithSession = false;
    /// What BindShortcuts answers: 0 bound, 1 cancelled by the person, 2 failed.
    uint bindResponse = 0;
    /// Answers 0 but lists no shortcut, as a back end that takes none (another desktop's).
    bool bindsNothing = false;
    /// Sends CreateSession's answer twice, as a request given up and answered late looks.
    bool answersCreateTwice = false;
    int sessionsCreated = 0, sessionsClosed = 0;

private:
    static std::vector<Shortcut> parse(const QDBusArgument &list)
    {
        std::vector<Shortcut> shortcuts;
        list.beginArray();
        while (!list.atEnd()) {
            QString id;
            QVariantMap properties;
            list.beginStructure();
            list >> id >> properties;
            list.endStructure();
            shortcuts.push_back({id, properties.value(QStringLiteral("preferred_trigger")).toString(),
                                 properties.value(QStringLiteral("description")).toString()});
        }
        list.endArray();
        return shortcuts;
    }

    static QList<BoundShortcut> described(const std::vector<Shortcut> &shortcuts)
    {
        QList<BoundShortcut> list;
        for (const Shortcut &shortcut : shortcuts)
            list.append({shortcut.id,
                         {{QStringLiteral("description"), shortcut.description},
                          {QStringLiteral("trigger_description"), shortcut.trigger}}});
        return list;
    }

    void respondBound(const QString &request, uint response, const std::vector<Shortcut> &shortcuts)
    {
        respond(request, response, {{QStringLiteral("shortcuts"), QVariant::fromValue(described(shortcuts))}});
    }

    void respond(const QString &request, uint response, const QVariantMap &results)
    {
        QDBusMessage s = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        s << response << results;
        m_bus.send(s);
    }

public:
    /// Sends the version answers held so far, and answers at once from then on.
    void answerVersion()
    {
        std::vector<QDBusMessage> held;
        {
            std::lock_guard lock(mutex);
            holdsVersion = false;
            held.swap(heldVersion);
        }
        for (const QDBusMessage &message : held)
            m_bus.send(message.createReply(QVariant::fromValue(QDBusVariant(1u))));
    }
    bool holdsVersion = false;           // under mutex
    std::vector<QDBusMessage> heldVersion; // under mutex

private:
    QDBusConnection m_bus;
    QString m_session;
    std::vector<Shortcut> m_sessionShortcuts;
};

class PortalHost {
public:
    PortalHost()
    {
        m_thread.start();
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-portal"));
                portal = new FakeShortcutPortal(bus);
                bus.registerVirtualObject(FakeShortcutPortal::kPath, portal, QDBusConnection::SubPath);
                registered = bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
            },
            Qt::BlockingQueuedConnection);
    }
    ~PortalHost()
    {
        QMetaObject::invokeMethod(
            &m_context,
            [this] {
                QDBusConnection bus(QStringLiteral("fake-portal"));
                bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
                bus.unregisterObject(FakeShortcutPortal::kPath, QDBusConnection::UnregisterTree);
                delete portal;
                QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    /// Emits the portal's signal from the portal's own thread.
    void press(const char *signal, const QString &shortcut = QStringLiteral("dictation"), const QString &session = {})
    {
        QMetaObject::invokeMethod(&m_context, [this, signal, shortcut, session] { portal->press(signal, shortcut, session); },
                                  Qt::BlockingQueuedConnection);
    }

    /// Closes a session from the portal's own thread.
    void closeSession(const QString &session = {})
    {
        QMetaObject::invokeMethod(&m_context, [this, session] { portal->closeSession(session); }, Qt::BlockingQueuedConnection);
    }

    /// A copy of a field of the portal, read under its lock.
    template<typename T>
    T read(T FakeShortcutPortal::*field) const
    {
        std::lock_guard lock(portal->mutex);
        return portal->*field;
    }
    void setAnswersCreateTwice(bool twice)
    {
        std::lock_guard lock(portal->mutex);
        portal->answersCreateTwice = twice;
    }
    void setBindsNothing(bool nothing)
    {
        std::lock_guard lock(portal->mutex);
        portal->bindsNothing = nothing;
    }
    void setBindsOnlyWithSession(bool plasma)
    {
        std::lock_guard lock(portal->mutex);
        portal->bindsOnlyWithSession = plasma;
    }
    void setHoldsVersion()
    {
        std::lock_guard lock(portal->mutex);
        portal->holdsVersion = true;
    }
    void answerVersion()
    {
        QMetaObject::invokeMethod(&m_context, [this] { portal->answerVersion(); }, Qt::BlockingQueuedConnection);
    }
    /// How many version questions wait for their answer.
    int heldVersionQuestions() const
    {
        std::lock_guard lock(portal->mutex);
        return int(portal->heldVersion.size());
    }
    void setBindResponse(uint response)
    {
        std::lock_guard lock(portal->mutex);
        portal->bindResponse = response;
    }

    FakeShortcutPortal *portal = nullptr;
    bool registered = false;

private:
    struct Started {
        explicit Started(QThread &thread, QObject &context) { context.moveToThread(&thread); }
    };
    QThread m_thread;
    QObject m_context;
    Started m_started{m_thread, m_context};
};

} // namespace vesko::test

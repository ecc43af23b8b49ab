/*
 * Reads the accessibility tree with blocking D-Bus calls and turns the replies into plain Qt
 * values. A read goes through call(), which turns away null objects and applications that timed
 * out lately, takes the shared connection from bus() and reduces a failure to an empty optional;
 * property(), stringOf() and readNode() unpack what it returns. The connection, the known process
 * ids and the record of silent applications share one state under one mutex. EventFollower uses
 * the same connection but subscribes to a signal, so its events come through the event loop, or
 * sooner when catchUp() is called.
 */
#include "accessibilitybus.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>

// The role names only: no call of libatspi reaches the bus.
#include <atspi/atspi.h>

#include <mutex>

namespace vesko::e2e::a11y {

namespace {

const QString kRegistry = QStringLiteral("org.a11y.atspi.Registry");
const QString kRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString kNullPath = QStringLiteral("/org/a11y/atspi/null");
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

/// How long a call waits for its answer: a loaded machine's application answers late, and a
/// press given up on early was still performed.
constexpr int kCallTimeoutMs = 20000;

struct Connection {
    // Not recursive: call() takes it inside isSilent() and bus(), so whoever holds it must let go
    // before calling any of them.
    std::mutex mutex;
    std::optional<QDBusConnection> bus;
    // Keyed by connection name. Failed lookups are not stored, so they are asked again.
    QHash<QString, qint64> pids;
    /// Applications that let a call time out, and when: asked again only after a while, so that
    /// a walk of a hung program ends at its first silence instead of one per object.
    QHash<QString, qint64> silentSince;
};

Connection &state()
{
    static Connection connection;
    return connection;
}

// Milliseconds since the first call of this function, so a value has meaning only in a difference
// with another.
qint64 nowMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

/// The connection to the accessibility bus, made on first use; none without a bus.
std::optional<QDBusConnection> bus()
{
    Connection &s = state();
    std::lock_guard guard(s.mutex);
    if (s.bus && s.bus->isConnected())
        return s.bus;
    // The session bus merely tells the address; the accessibility calls then run on a separately
    // named connection, apart from Qt's shared session one.
    auto ask = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                              QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(ask, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    const QString address = reply.arguments().constFirst().toString();
    QDBusConnection connection = QDBusConnection::connectToBus(address, QStringLiteral("vesko-e2e-accessibility"));
    if (!connection.isConnected())
        return std::nullopt;
    s.bus = connection;
    return s.bus;
}

// True for kCallTimeoutMs after the last timeout: one noted at 50000 silences the service up to
// 69999, and at 70000 it is asked again. The entry stays in the table, and a later timeout
// overwrites it.
bool isSilent(const QString &service)
{
    Connection &s = state();
    std::lock_guard guard(s.mutex);
    const auto since = s.silentSince.constFind(service);
    return since != s.silentSince.cend() && nowMs() - *since < kCallTimeoutMs;
}

/// One call and its answer; none on an error or when the application did not answer in time.
std::optional<QList<QVariant>> call(const QString &service, const QString &path, const QString &interface,
                                    const QString &method, const QList<QVariant> &arguments = {})
{
    // Checked before the bus is touched, since a call to a silent application could cost another
    // full timeout.
    if (service.isEmpty() || path.isEmpty() || path == kNullPath || isSilent(service))
        return std::nullopt;
    auto connection = bus();
    if (!connection)
        return std::nullopt;
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    // Blocks on this reply only: no other message of the bus is handled meanwhile.
    const QDBusMessage reply = connection->call(message, QDBus::Block, kCallTimeoutMs);
    // A method that returns nothing also succeeds, with an empty list, which is why callers test
    // isEmpty() before they take the first value.
    if (reply.type() == QDBusMessage::ReplyMessage)
        return reply.arguments();
    // Other errors, such as an unknown interface, are prompt answers from a living program and
    // must not mark it silent.
    if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply")
        || reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout")) {
        Connection &s = state();
        std::lock_guard guard(s.mutex);
        // Noted after the wait has ended, so the pause runs its full length from here.
        s.silentSince.insert(service, nowMs());
    }
    return std::nullopt;
}

// Get wraps the property's value in a D-Bus variant, so it is unwrapped once more here before the
// caller converts it.
std::optional<QVariant> property(const Node &node, const QString &interface, const QString &name)
{
    const auto reply = call(node.service, node.path, kProperties, QStringLiteral("Get"), {interface, name});
    if (!reply || reply->isEmpty())
        return std::nullopt;
    return qvariant_cast<QDBusVariant>(reply->constFirst()).variant();
}

/// An object reference, "(so)", where the argument stands.
Node nodeAt(const QDBusArgument &argument)
{
    // Reading moves the argument's cursor past the structure, so repeated calls on one array take
    // its elements in turn.
    Node node;
    QDBusObjectPath path;
    argument.beginStructure();
    argument >> node.service >> path;
    argument.endStructure();
    node.path = path.path();
    return node;
}

std::optional<Node> readNode(const QVariant &value)
{
    if (!value.canConvert<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument argument = qvariant_cast<QDBusArgument>(value);
    // The shape is tested before the structure is entered, so a reply of another type gives none.
    if (argument.currentType() != QDBusArgument::StructureType)
        return std::nullopt;
    Node node = nodeAt(argument);
    // The bus expresses "no object" as a reference with the null path; callers get an empty
    // optional in its place.
    if (node.isNull())
        return std::nullopt;
    return node;
}

// None means the call failed or returned nothing; an empty string is a real answer.
std::optional<QString> stringOf(const Node &node, const QString &interface, const QString &method,
                                const QList<QVariant> &arguments = {})
{
    const auto reply = call(node.service, node.path, interface, method, arguments);
    if (!reply || reply->isEmpty())
        return std::nullopt;
    return reply->constFirst().toString();
}

} // namespace

bool Node::isNull() const { return service.isEmpty() || path.isEmpty() || path == kNullPath; }

Node desktop() { return Node{kRegistry, kRootPath}; }

// Built without asking the bus, so a node returned here is no proof that the application still
// runs.
Node applicationOf(const Node &node) { return Node{node.service, kRootPath}; }

std::vector<Node> applications()
{
    std::vector<Node> out;
    const auto reply = call(kRegistry, kRootPath, kAccessible, QStringLiteral("GetChildren"));
    if (!reply || reply->isEmpty() || !reply->constFirst().canConvert<QDBusArgument>())
        return out;
    const QDBusArgument list = qvariant_cast<QDBusArgument>(reply->constFirst());
    list.beginArray();
    // A null reference is still read, which moves the cursor on, and is then left out of the
    // result.
    while (!list.atEnd())
        if (Node node = nodeAt(list); !node.isNull())
            out.push_back(node);
    list.endArray();
    return out;
}

// The bus daemon is asked, not the application, so the process of a hung program can still be
// found.
qint64 processOf(const QString &service)
{
    {
        // The lock ends with this block, because call() below takes the same mutex.
        Connection &s = state();
        std::lock_guard guard(s.mutex);
        if (const auto known = s.pids.constFind(service); known != s.pids.cend())
            return *known;
    }
    const auto reply = call(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"), {service});
    const qint64 pid = reply && !reply->isEmpty() ? qint64(reply->constFirst().toUInt()) : 0;
    if (pid > 0) {
        Connection &s = state();
        std::lock_guard guard(s.mutex);
        s.pids.insert(service, pid);
    }
    return pid;
}

// Zero stands both for an object without children and for one that did not answer.
int childCount(const Node &node)
{
    const auto count = property(node, kAccessible, QStringLiteral("ChildCount"));
    return count ? count->toInt() : 0;
}

// The index is passed on unchecked; an error or a null reference in reply becomes none.
std::optional<Node> childAt(const Node &node, int index)
{
    const auto reply = call(node.service, node.path, kAccessible, QStringLiteral("GetChildAtIndex"), {index});
    return reply && !reply->isEmpty() ? readNode(reply->constFirst()) : std::nullopt;
}

// None also when the parent is the null reference, so a walk upwards ends there.
std::optional<Node> parentOf(const Node &node)
{
    const auto parent = property(node, kAccessible, QStringLiteral("Parent"));
    return parent ? readNode(*parent) : std::nullopt;
}

// Empty both for an unnamed object and for a failed read.
QString nameOf(const Node &node)
{
    const auto name = property(node, kAccessible, QStringLiteral("Name"));
    return name ? name->toString() : QString();
}

QString descriptionOf(const Node &node)
{
    const auto description = property(node, kAccessible, QStringLiteral("Description"));
    return description ? description->toString() : QString();
}

uint roleOf(const Node &node)
{
    const auto reply = call(node.service, node.path, kAccessible, QStringLiteral("GetRole"));
    return reply && !reply->isEmpty() ? reply->constFirst().toUInt() : 0;
}

QString roleNameOf(const Node &node)
{
    // Named from the number as a screen reader names it: toolkits' own names differ (Qt calls
    // a password field "text").
    const uint role = roleOf(node);
    gchar *name = atspi_role_get_name(AtspiRole(role));
    const QString out = name ? QString::fromUtf8(name) : QString();
    // The name is the caller's to free, and g_free accepts null.
    g_free(name);
    return out;
}

std::optional<quint64> statesOf(const Node &node)
{
    const auto reply = call(node.service, node.path, kAccessible, QStringLiteral("GetState"));
    if (!reply || reply->isEmpty())
        return std::nullopt;
    const QList<uint> words = qdbus_cast<QList<uint>>(reply->constFirst());
    quint64 bits = 0;
    // The low word comes first: {0x1000, 0x2} sets bits 12 and 33. Stopping after two words keeps
    // the shift below 64.
    for (qsizetype i = 0; i < words.size() && i < 2; ++i)
        bits |= quint64(words.at(i)) << (32 * i);
    return bits;
}

// The length and the text are two separate calls, so text that grows in between is read up to the
// earlier length.
std::optional<QString> textOf(const Node &node)
{
    const QString text = QStringLiteral("org.a11y.atspi.Text");
    const auto count = property(node, text, QStringLiteral("CharacterCount"));
    if (!count)
        return std::nullopt;
    if (count->toInt() <= 0)
        return QString();
    return stringOf(node, text, QStringLiteral("GetText"), {0, count->toInt()});
}

std::optional<QRect> screenExtentsOf(const Node &node)
{
    const auto reply = call(node.service, node.path, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"),
                            {QVariant::fromValue(uint(0))});
    if (!reply || reply->isEmpty() || !reply->constFirst().canConvert<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument argument = qvariant_cast<QDBusArgument>(reply->constFirst());
    int x = 0, y = 0, width = 0, height = 0;
    argument.beginStructure();
    argument >> x >> y >> width >> height;
    argument.endStructure();
    return QRect(x, y, width, height);
}

QStringList actionNamesOf(const Node &node)
{
    const QString action = QStringLiteral("org.a11y.atspi.Action");
    const auto count = property(node, action, QStringLiteral("NActions"));
    QStringList names;
    // An action whose name cannot be read keeps its place as an empty string, so a position in the
    // list is the index doAction() expects. With the second of three unread, the third is still 2.
    for (int i = 0; count && i < count->toInt(); ++i)
        names << stringOf(node, action, QStringLiteral("GetName"), {i}).value_or(QString());
    return names;
}

// False covers a refusal, an error and a timeout alike. After a timeout the action may still have
// been performed, so a repeat can do it twice.
bool doAction(const Node &node, int index)
{
    const auto reply = call(node.service, node.path, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"), {index});
    return reply && !reply->isEmpty() && reply->constFirst().toBool();
}

EventFollower::EventFollower(const QString &event, std::function<void(const Node &, int)> heard)
    : m_event(event)
    , m_heard(std::move(heard))
{
    // "object:state-changed:focused": the signal StateChanged of Event.Object, whose first
    // argument is the kind.
    const QStringList parts = event.split(u':');
    auto connection = bus();
    // Leaves m_member empty, which the destructor and catchUp() take as "never subscribed".
    if (parts.size() < 2 || !connection)
        return;
    // The bus names signals in capitals without hyphens: "state-changed" becomes "StateChanged".
    for (const QString &word : parts.at(1).split(u'-'))
        m_member += word.left(1).toUpper() + word.mid(1);
    m_kind = parts.size() > 2 ? parts.at(2) : QString();
    m_interface = QStringLiteral("org.a11y.atspi.Event.") + parts.at(0).left(1).toUpper() + parts.at(0).mid(1);
    // Empty service and path match any sender and object. Connecting before the registration below
    // means that events it sets off already find a listener.
    connection->connect(QString(), QString(), m_interface, m_member, this, SLOT(arrived(QDBusMessage)));
    // Toolkits that send only what someone listens to learn of it from the registry.
    auto listen = QDBusMessage::createMethodCall(kRegistry, QStringLiteral("/org/a11y/atspi/registry"), kRegistry,
                                                 QStringLiteral("RegisterEvent"));
    listen << event << QStringList() << QString();
    connection->call(listen, QDBus::Block, kCallTimeoutMs);
}

EventFollower::~EventFollower()
{
    auto connection = bus();
    if (!connection || m_member.isEmpty())
        return;
    // The arguments must equal those given to connect(), or Qt finds no subscription to remove.
    connection->disconnect(QString(), QString(), m_interface, m_member, this, SLOT(arrived(QDBusMessage)));
    auto leave = QDBusMessage::createMethodCall(kRegistry, QStringLiteral("/org/a11y/atspi/registry"), kRegistry,
                                                QStringLiteral("DeregisterEvent"));
    leave << m_event;
    // Sent without waiting for an answer, so a slow registry does not hold up destruction.
    connection->call(leave, QDBus::NoBlock);
}

void EventFollower::catchUp()
{
    // The bus answers in order: once its answer is here, every event it sent before has been
    // read and posted to this object.
    if (m_member.isEmpty())
        return;
    // The answer itself is unused; waiting for it is the point.
    call(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
         QStringLiteral("GetId"));
    // Limited to this receiver, so m_heard runs inside this call while other objects' posted
    // events stay queued.
    QCoreApplication::sendPostedEvents(this, 0);
}

void EventFollower::arrived(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2)
        return;
    // One signal carries many kinds: a follower of "focused" also receives StateChanged for other
    // states and drops them here. An empty kind lets them all through.
    if (!m_kind.isEmpty() && arguments.at(0).toString() != m_kind)
        return;
    m_heard(Node{message.service(), message.path()}, arguments.at(1).toInt());
}

} // namespace vesko::e2e::a11y

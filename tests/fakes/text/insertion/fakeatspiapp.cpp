/*
 * Plays an accessible application and the AT-SPI registry over two connections to the same bus.
 * Tests describe the application as nodes keyed by object path; Objects passes each incoming call
 * to answer(), which lets reply() look up the node and build the values, then sends them at once
 * or after m_delayMs. Registry answers separately and points to the application's root. start()
 * must come before the emit methods, because they use m_app without checking it.
 */
#include "fakeatspiapp.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QTimer>

namespace vesko::test {

namespace {
const QString kRoot = QStringLiteral("/org/a11y/atspi/accessible/root");
// Stands for "no object" in references, since a D-Bus object path cannot be empty.
const QString kNull = QStringLiteral("/org/a11y/atspi/null");

struct FakeObjectRef {
    QString service;
    QDBusObjectPath path;
};
} // namespace
} // namespace vesko::test

// Q_DECLARE_METATYPE has to stand at global scope, which is why the namespaces are closed above
// and opened again below.
Q_DECLARE_METATYPE(vesko::test::FakeObjectRef)
Q_DECLARE_METATYPE(QList<vesko::test::FakeObjectRef>)

namespace vesko::test {
namespace {
// The order of the fields fixes the wire signature "(so)": bus name first, object path second. The
// reading operator below must keep the same order.
QDBusArgument &operator<<(QDBusArgument &argument, const FakeObjectRef &ref)
{
    argument.beginStructure();
    argument << ref.service << ref.path;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, FakeObjectRef &ref)
{
    argument.beginStructure();
    argument >> ref.service >> ref.path;
    argument.endStructure();
    return argument;
}

void registerTypes()
{
    // The static initialiser runs once per process, however many fakes are created.
    static const bool done = [] {
        qDBusRegisterMetaType<FakeObjectRef>();
        qDBusRegisterMetaType<QList<FakeObjectRef>>();
        qDBusRegisterMetaType<QMap<QString, QString>>();
        return true;
    }();
    Q_UNUSED(done);
}

QVariant refOf(const QString &service, const QString &path)
{
    return QVariant::fromValue(FakeObjectRef{service, QDBusObjectPath(path.isEmpty() ? kNull : path)});
}
} // namespace

// Shared by all instances so that connection names stay unique. QtDBus hands back the existing
// connection when a name is used again.
int FakeAtspiApp::s_connections = 0;

// Reports each message as handled, because answer() sends either a reply or an error itself,
// possibly later.
class FakeAtspiApp::Objects final : public QDBusVirtualObject {
public:
    explicit Objects(FakeAtspiApp &app) : m_app(app) {}
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        m_app.answer(message, connection);
        return true;
    }

private:
    FakeAtspiApp &m_app;
};

// Presents a desktop with exactly one application. Calls it has no values for still get a reply,
// only an empty one, so callers do not run into an error or a timeout here.
class FakeAtspiApp::Registry final : public QDBusVirtualObject {
public:
    explicit Registry(FakeAtspiApp &app) : m_app(app) {}
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        QList<QVariant> out;
        if (message.path() == kRoot) {
            // The child is named by the application's own bus name, so a client that follows the
            // reference leaves this connection and talks to Objects.
            if (message.member() == QLatin1String("GetChildren"))
                out << QVariant::fromValue(QList<FakeObjectRef>{{m_app.service(), QDBusObjectPath(kRoot)}});
            else if (message.member() == QLatin1String("Get"))
                out << QVariant::fromValue(QDBusVariant(message.arguments().value(1).toString() == QLatin1String("ChildCount")
                                                            ? QVariant(int(1))
                                                            : QVariant(QString())));
        }
        connection.send(message.createReply(out));
        return true;
    }

private:
    FakeAtspiApp &m_app;
};

FakeAtspiApp::FakeAtspiApp()
    : m_objects(std::make_unique<Objects>(*this))
    , m_registryObjects(std::make_unique<Registry>(*this))
{
    // The types must be known to QtDBus before a message carries them. The root node is added here
    // so that the registry's reference resolves even when a test adds nothing.
    registerTypes();
    m_nodes.insert(kRoot, Node{kRoot, {}, 75, {}, {}, {}, {}, {}, 0, {}, {}, QStringLiteral("fake")});
}

FakeAtspiApp::~FakeAtspiApp()
{
    // QtDBus keeps named connections open by itself, so destroying the QDBusConnection objects
    // would not close them. Disconnecting here also happens before the virtual objects are
    // destroyed.
    if (m_app)
        QDBusConnection::disconnectFromBus(m_app->name());
    if (m_registry)
        QDBusConnection::disconnectFromBus(m_registry->name());
}

bool FakeAtspiApp::start(const QString &address)
{
    const int n = ++s_connections;
    // Separate connections give the registry and the application different unique names on the
    // bus, as two processes would have. The first start uses "fake-atspi-registry-1" and
    // "fake-atspi-app-1".
    m_registry = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(address, QStringLiteral("fake-atspi-registry-%1").arg(n)));
    m_app = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, QStringLiteral("fake-atspi-app-%1").arg(n)));
    if (!m_registry->isConnected() || !m_app->isConnected())
        return false;
    // Fails when another connection already owns the name, for example a real registry on the same
    // bus.
    if (!m_registry->registerService(QStringLiteral("org.a11y.atspi.Registry")))
        return false;
    m_registry->registerVirtualObject(kRoot, m_registryObjects.get());
    m_registry->registerVirtualObject(QStringLiteral("/org/a11y/atspi/registry"), m_registryObjects.get());
    // SubPath routes every path below this one to the same object, so nodes added later, or made
    // on demand by childAt(), need no registration.
    return m_app->registerVirtualObject(QStringLiteral("/org/a11y/atspi/accessible"), m_objects.get(),
                                        QDBusConnection::SubPath);
}

QString FakeAtspiApp::service() const
{
    // The unique name the bus assigned to the connection; empty until start() has run.
    return m_app ? m_app->baseService() : QString();
}

void FakeAtspiApp::add(Node node)
{
    // A parent must be added before its children, otherwise the link is not made. Adding the same
    // path again does not list it twice.
    if (!node.parent.isEmpty() && m_nodes.contains(node.parent) && !m_nodes[node.parent].children.contains(node.path))
        m_nodes[node.parent].children.append(node.path);
    // A node already at this path is replaced, its list of children included.
    m_nodes.insert(node.path, std::move(node));
}

int FakeAtspiApp::askedInAll(const QString &method) const
{
    int total = 0;
    // Keys have the form "path|member". Matching with the separator keeps "State" from also
    // counting calls to "GetState".
    for (auto it = m_asked.cbegin(); it != m_asked.cend(); ++it)
        if (it.key().endsWith(u'|' + method))
            total += it.value();
    return total;
}

// Explicit children come first; beyond them, a node with a cellPrefix makes its cells when they
// are asked for. With the prefix "/t/c" and a childCount of 1000, index 7 yields "/t/c7", so a
// huge table costs only the cells visited. An index out of range gives an empty path, which
// refOf() turns into the null object.
QString FakeAtspiApp::childAt(const Node &node, qint64 index)
{
    if (index >= 0 && index < node.children.size())
        return node.children.at(index);
    if (node.cellPrefix.isEmpty() || index < 0 || index >= node.childCount.value_or(0))
        return {};
    const QString path = node.cellPrefix + QString::number(index);
    // A node that a test has added at this path is kept. Cells made here are not appended to the
    // parent's children, so GetChildren does not list them.
    if (!m_nodes.contains(path))
        m_nodes.insert(path, Node{path, node.path, 56, {focusable, showing, visible}, {}, {}, {}, QString(), -1, {}, {}, {}});
    return path;
}

QList<QVariant> FakeAtspiApp::reply(const QDBusMessage &message, bool &unknown)
{
    const QString path = message.path();
    // Counted before the lookup, so calls to paths without a node count as well.
    m_asked[path + u'|' + message.member()] += 1;
    QList<QVariant> out;
    const auto it = m_nodes.find(path);
    if (it == m_nodes.end()) {
        unknown = true;
        return out;
    }
    const Node node = *it; // a copy: childAt() may add nodes
    const QString member = message.member();
    const QList<QVariant> args = message.arguments();
    if (member == QLatin1String("GetChildren")) {
        QList<FakeObjectRef> refs;
        for (const QString &child : node.children)
            refs.append({service(), QDBusObjectPath(child)});
        out << QVariant::fromValue(refs);
    } else if (member == QLatin1String("GetChildAtIndex")) {
        out << refOf(service(), childAt(node, args.value(0).toLongLong()));
    } else if (member == QLatin1String("GetState")) {
        quint64 bits = 0;
        // States are bit positions in a 64-bit set that is sent as two 32-bit words, low word
        // first. State 33 becomes bit 1 of the second word. The 64-bit literal is needed because
        // an int cannot be shifted that far.
        for (uint state : node.states)
            bits |= 1ull << state;
        out << QVariant::fromValue(QList<uint>{uint(bits & 0xffffffffu), uint(bits >> 32)});
    } else if (member == QLatin1String("GetRole")) {
        out << QVariant::fromValue(node.role);
    } else if (member == QLatin1String("GetInterfaces")) {
        // Text and Selection are listed only when the node has text or a selected child, so
        // clients see different capabilities from node to node.
        QStringList interfaces{QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("org.a11y.atspi.Component")};
        if (node.text)
            interfaces << QStringLiteral("org.a11y.atspi.Text");
        if (!node.selectedChild.isEmpty())
            interfaces << QStringLiteral("org.a11y.atspi.Selection");
        out << QVariant(interfaces);
    } else if (member == QLatin1String("GetAttributes")) {
        out << QVariant::fromValue(QMap<QString, QString>());
    } else if (member == QLatin1String("GetText")) {
        const QString text = node.text.value_or(QString());
        const int end = args.value(1).toInt();
        // A negative end means up to the end of the text, and nothingToTheEnd makes just that
        // request come back empty. Otherwise the end alone sets the cut: "hello" with end 3 gives
        // "hel", and an end past the length gives the whole text.
        out << QVariant(end < 0 ? (node.nothingToTheEnd ? QString() : text) : text.left(end));
    } else if (member == QLatin1String("GetNSelections")) {
        // A node has one selection at most; without one, GetSelection below reports 0 and 0.
        out << QVariant(int(node.selection ? 1 : 0));
    } else if (member == QLatin1String("GetSelection")) {
        out << QVariant(int(node.selection ? node.selection->first : 0))
            << QVariant(int(node.selection ? node.selection->second : 0));
    } else if (member == QLatin1String("GetSelectedChild")) {
        out << refOf(service(), node.selectedChild);
    } else if (member == QLatin1String("Get")) {
        // The first argument is the interface name, which is not looked at; the property name
        // alone selects the value.
        const QString name = args.value(1).toString();
        QVariant value;
        if (name == QLatin1String("ChildCount"))
            value = int(node.childCount.value_or(node.children.size()));
        else if (name == QLatin1String("Name"))
            value = node.name;
        else if (name == QLatin1String("Description") || name == QLatin1String("AccessibleId"))
            value = QString();
        else if (name == QLatin1String("Parent"))
            value = refOf(service(), node.parent);
        else if (name == QLatin1String("CharacterCount"))
            value = int(node.text.value_or(QString()).size());
        else if (name == QLatin1String("CaretOffset"))
            value = int(node.caret);
        else if (name == QLatin1String("ToolkitName"))
            value = QStringLiteral("fake");
        else if (name == QLatin1String("Version"))
            value = QStringLiteral("1");
        else
            unknown = true;
        // For an unknown property this value is discarded, since answer() sends an error instead.
        out << QVariant::fromValue(QDBusVariant(value));
    } else {
        unknown = true;
    }
    return out;
}

void FakeAtspiApp::answer(const QDBusMessage &message, const QDBusConnection &connection)
{
    bool unknown = false;
    const QList<QVariant> out = reply(message, unknown);
    QDBusMessage answer = unknown ? message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                                                             QStringLiteral("not served"))
                                  : message.createReply(out);
    if (m_delayMs <= 0) {
        connection.send(answer);
        return;
    }
    // The reply goes out after this function has returned, so the lambda holds its own copies of
    // the connection and the message. It needs a running event loop to be sent.
    QDBusConnection bus = connection;
    QTimer::singleShot(m_delayMs, QCoreApplication::instance(), [bus, answer]() mutable { bus.send(answer); });
}

void FakeAtspiApp::emitFocus(const QString &path)
{
    auto signal = QDBusMessage::createSignal(path, QStringLiteral("org.a11y.atspi.Event.Focus"), QStringLiteral("Focus"));
    // All three signals carry the same five arguments: a detail string, two integers, a variant
    // and a property map. Sending through m_app makes the sender match service().
    signal << QString() << 0 << 0 << QVariant::fromValue(QDBusVariant(0)) << QVariant::fromValue(QMap<QString, QString>());
    m_app->send(signal);
}

void FakeAtspiApp::emitStateFocused(const QString &path, bool focused)
{
    auto signal =
        QDBusMessage::createSignal(path, QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"));
    // The detail string names the state, and the first integer is 1 when it was gained and 0 when
    // it was lost.
    signal << QStringLiteral("focused") << int(focused) << 0 << QVariant::fromValue(QDBusVariant(0))
           << QVariant::fromValue(QMap<QString, QString>());
    m_app->send(signal);
}

void FakeAtspiApp::emitActiveDescendant(const QString &table, const QString &child)
{
    auto signal = QDBusMessage::createSignal(table, QStringLiteral("org.a11y.atspi.Event.Object"),
                                             QStringLiteral("ActiveDescendantChanged"));
    // The signal comes from the table's path, so the newly active child can be learned only from
    // the reference inside the variant.
    signal << QString() << 0 << 0 << QVariant::fromValue(QDBusVariant(refOf(service(), child)))
           << QVariant::fromValue(QMap<QString, QString>());
    m_app->send(signal);
}

} // namespace vesko::test

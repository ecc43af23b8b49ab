/*
 * Claims the StatusNotifierWatcher name on the session bus, remembers which tray items register,
 * and then plays the panel towards the one added last. Reads start from item(), which splits the
 * stored string into service and path; menuPath() asks that object for its menu, and the menu
 * calls go to the path it returns. Replies are decoded through two local structs and their
 * streaming operators. Calls to the item block for at most three seconds, and a missing item or an
 * error reply gives an empty result.
 */
#include "traywatcher.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include <functional>
#include <optional>

namespace {

// One pixmap of an item's IconPixmap: width, height and ARGB32 bytes in network order.
struct TrayPixmap {
    int width = 0;
    int height = 0;
    QByteArray data;
};

// The order of the reads is the D-Bus signature (iiay) and must match what items send.
const QDBusArgument &operator>>(const QDBusArgument &in, TrayPixmap &p)
{
    in.beginStructure();
    in >> p.width >> p.height >> p.data;
    in.endStructure();
    return in;
}

// Registering the type with Qt D-Bus needs both directions, so this exists beside the reader.
QDBusArgument &operator<<(QDBusArgument &out, const TrayPixmap &p)
{
    out.beginStructure();
    out << p.width << p.height << p.data;
    out.endStructure();
    return out;
}

// One node of a DBusMenu layout: (id, properties, children as variants of nodes).
struct MenuNode {
    int id = 0;
    QVariantMap properties;
    std::vector<MenuNode> children;
};

// Reads (ia{sv}av). The children arrive as variants, each wrapping another structure of this same
// shape, so the operator calls itself for every child until a node's array is empty.
const QDBusArgument &operator>>(const QDBusArgument &in, MenuNode &node)
{
    in.beginStructure();
    in >> node.id;
    in >> node.properties;
    in.beginArray();
    while (!in.atEnd()) {
        QDBusVariant child;
        in >> child;
        MenuNode childNode;
        qvariant_cast<QDBusArgument>(child.variant()) >> childNode;
        node.children.push_back(childNode);
    }
    in.endArray();
    in.endStructure();
    return in;
}

} // namespace

// The macro must stand in the global namespace, hence its place between the two namespaces.
Q_DECLARE_METATYPE(TrayPixmap)

namespace vesko::e2e {

// The object is exported before the name is claimed, so whoever sees the name appear already finds
// something to call. If another process owns the name, registerService fails and registered()
// stays false.
TrayWatcher::TrayWatcher()
    : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("vesko-tray-watcher")))
{
    qDBusRegisterMetaType<TrayPixmap>();
    qDBusRegisterMetaType<QList<TrayPixmap>>();
    m_bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                         QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties | QDBusConnection::ExportAllSignals);
    m_registered = m_bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
}

TrayWatcher::~TrayWatcher()
{
    m_bus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    QDBusConnection::disconnectFromBus(m_bus.name());
}

// Qt fills the trailing QDBusMessage itself; it is not part of the D-Bus signature. With sender
// ":1.42", the argument "/Item" is stored as ":1.42/Item", while "org.example.App" is stored
// unchanged. A repeated registration adds no second entry but is announced again.
void TrayWatcher::RegisterStatusNotifierItem(const QString &service, const QDBusMessage &message)
{
    // An item names its service, or only its path on the caller's connection.
    const QString item = service.startsWith(u'/') ? message.service() + service : service;
    if (!m_items.contains(item))
        m_items.append(item);
    Q_EMIT StatusNotifierItemRegistered(item);
}

void TrayWatcher::RegisterStatusNotifierHost(const QString &)
{
    Q_EMIT StatusNotifierHostRegistered();
}

// Splits at the first slash: ":1.42/Item" gives {":1.42", "/Item"}, and a bare service name gets
// the standard path /StatusNotifierItem.
std::pair<QString, QString> TrayWatcher::item() const
{
    if (m_items.isEmpty())
        return {};
    QString service = m_items.last();
    QString path = QStringLiteral("/StatusNotifierItem");
    if (const qsizetype slash = service.indexOf(u'/'); slash > 0) {
        path = service.mid(slash);
        service = service.left(slash);
    }
    return {service, path};
}

QString TrayWatcher::menuPath() const
{
    const auto [service, path] = item();
    if (service.isEmpty())
        return {};
    QDBusMessage get = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
    const QDBusMessage reply = QDBusConnection(m_bus).call(get, QDBus::Block, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Get wraps every property in a variant, so the object path is unwrapped in two steps. A
    // property of another type ends as an empty path, which callers read as no menu.
    return qvariant_cast<QDBusObjectPath>(qvariant_cast<QDBusVariant>(reply.arguments().first()).variant()).path();
}

void TrayWatcher::menuEvent(int id, const QString &event) const
{
    const QString path = menuPath();
    if (path.isEmpty())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(item().first, path, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
    // The types decide the signature (isvu): the data must be a variant, and the timestamp
    // unsigned rather than a plain 0.
    call << id << event << QVariant::fromValue(QDBusVariant(QString())) << uint(0);
    QDBusConnection(m_bus).call(call, QDBus::Block, 3000);
}

std::vector<TrayWatcher::MenuEntry> TrayWatcher::menu(Reading reading) const
{
    const QString service = item().first;
    const QString path = menuPath();
    if (path.isEmpty())
        return {};
    QDBusConnection bus(m_bus);
    // As a panel does on a click: the menu hears that it is about to show, then is read.
    if (reading == Reading::opening) {
        QDBusMessage show = QDBusMessage::createMethodCall(service, path, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("AboutToShow"));
        show << 0;
        bus.call(show, QDBus::Block, 3000);
    }
    QDBusMessage layout = QDBusMessage::createMethodCall(service, path, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("GetLayout"));
    // Parent 0 is the root, depth -1 asks for all levels, and an empty name list asks for all
    // properties.
    layout << 0 << -1 << QStringList();
    const QDBusMessage reply = bus.call(layout, QDBus::Block, 3000);
    // The answer is a revision number followed by the root node, so the layout is the second
    // argument.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
        return {};
    MenuNode root;
    qvariant_cast<QDBusArgument>(reply.arguments().at(1)) >> root;
    // A std::function, because the lambda has to call itself for submenus.
    const std::function<std::vector<MenuEntry>(const MenuNode &)> entries = [&](const MenuNode &node) {
        std::vector<MenuEntry> out;
        for (const MenuNode &child : node.children) {
            // DBusMenu leaves out properties that have their default value, so a missing "visible"
            // or "enabled" counts as true. A hidden entry is dropped together with its submenu.
            if (child.properties.value(QStringLiteral("type")).toString() == u"separator"
                || !child.properties.value(QStringLiteral("visible"), true).toBool())
                continue;
            MenuEntry entry;
            entry.id = child.id;
            entry.label = child.properties.value(QStringLiteral("label")).toString();
            entry.enabled = child.properties.value(QStringLiteral("enabled"), true).toBool();
            entry.children = entries(child);
            out.push_back(entry);
        }
        return out;
    };
    return entries(root);
}

QStringList TrayWatcher::menuLabels(Reading reading) const
{
    QStringList labels;
    // Depth first: File with a child Open, followed by Quit, gives File, Open, Quit.
    const std::function<void(const std::vector<MenuEntry> &)> collect = [&](const std::vector<MenuEntry> &entries) {
        for (const MenuEntry &e : entries) {
            labels << e.label;
            collect(e.children);
        }
    };
    collect(menu(reading));
    return labels;
}

bool TrayWatcher::choose(const QString &label, QString *error) const
{
    const std::vector<MenuEntry> entries = menu();
    std::optional<MenuEntry> found;
    const std::function<void(const std::vector<MenuEntry> &)> find = [&](const std::vector<MenuEntry> &list) {
        for (const MenuEntry &e : list) {
            // The first enabled match in menu order wins. Labels are compared exactly as sent, so
            // an access key marker counts: "_Quit" is not "Quit".
            if (!found && e.label == label && e.enabled)
                found = e;
            find(e.children);
        }
    };
    find(entries);
    if (!found) {
        if (error) {
            QStringList labels;
            const std::function<void(const std::vector<MenuEntry> &)> collect = [&](const std::vector<MenuEntry> &list) {
                for (const MenuEntry &e : list) {
                    labels << e.label + (e.enabled ? QString() : QStringLiteral(" (disabled)"));
                    collect(e.children);
                }
            };
            collect(entries);
            *error = QStringLiteral("the tray menu has no enabled entry \"%1\"; it shows: %2").arg(label, labels.join(QStringLiteral(" | ")));
        }
        // menu() has already told the application that the menu opens, so it is closed on this
        // path too.
        menuEvent(0, QStringLiteral("closed"));
        return false;
    }
    // The click goes before the close, in a person's order; id 0 is the root, meaning the whole
    // menu.
    menuEvent(found->id, QStringLiteral("clicked"));
    menuEvent(0, QStringLiteral("closed"));
    return true;
}

QImage TrayWatcher::icon(int size) const
{
    const auto [service, path] = item();
    if (service.isEmpty())
        return {};
    QDBusMessage get = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("IconPixmap");
    const QDBusMessage reply = QDBusConnection(m_bus).call(get, QDBus::Block, 3000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    const QDBusArgument argument = qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().value<QDBusArgument>();
    QList<TrayPixmap> pixmaps;
    argument >> pixmaps;
    for (const TrayPixmap &p : pixmaps) {
        // Nothing is scaled: only an exact size with a full buffer is taken. For size 22 that is
        // 22 * 22 * 4 = 1936 bytes.
        if (p.width != size || p.height != size || p.data.size() != qsizetype(size) * size * 4)
            continue;
        QImage image(size, size, QImage::Format_ARGB32);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                // Pixels lie row by row, four bytes each: x 3, y 2 at size 22 starts at (2 * 22 +
                // 3) * 4 = 188. Reading alpha, red, green and blue as single bytes gives the same
                // colours on any host byte order.
                const uchar *b = reinterpret_cast<const uchar *>(p.data.constData()) + (qsizetype(y) * size + x) * 4;
                image.setPixel(x, y, qRgba(b[1], b[2], b[3], b[0]));
            }
        return image;
    }
    return {};
}

} // namespace vesko::e2e

#include "moc_traywatcher.cpp"

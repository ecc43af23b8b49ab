#include "traywatcher.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>

namespace {

// One pixmap of an item's IconPixmap: width, height and ARGB32 bytes in network order.
struct TrayPixmap {
    int width = 0;
    int height = 0;
    QByteArray data;
};

const QDBusArgument &operator>>(const QDBusArgument &in, TrayPixmap &p)
{
    in.beginStructure();
    in >> p.width >> p.height >> p.data;
    in.endStructure();
    return in;
}

QDBusArgument &operator<<(QDBusArgument &out, const TrayPixmap &p)
{
    out.beginStructure();
    out << p.width << p.height << p.data;
    out.endStructure();
    return out;
}

} // namespace

Q_DECLARE_METATYPE(TrayPixmap)

namespace vesko::e2e {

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

QImage TrayWatcher::icon(int size) const
{
    if (m_items.isEmpty())
        return {};
    QString service = m_items.last();
    QString path = QStringLiteral("/StatusNotifierItem");
    if (const qsizetype slash = service.indexOf(u'/'); slash > 0) {
        path = service.mid(slash);
        service = service.left(slash);
    }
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
        if (p.width != size || p.height != size || p.data.size() != qsizetype(size) * size * 4)
            continue;
        QImage image(size, size, QImage::Format_ARGB32);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                const uchar *b = reinterpret_cast<const uchar *>(p.data.constData()) + (qsizetype(y) * size + x) * 4;
                image.setPixel(x, y, qRgba(b[1], b[2], b[3], b[0]));
            }
        return image;
    }
    return {};
}

} // namespace vesko::e2e

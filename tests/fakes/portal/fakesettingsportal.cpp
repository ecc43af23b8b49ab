// The settings portal of the test desktop: a program its session bus starts on demand once a
// test lists it among the desktop's services (`FakeDesktopPortal`). It answers the colour
// scheme it was started with as Debian 12's xdg-desktop-portal does (Read nests the value in a
// second variant; version 1), and knows no other setting. The desktop's teardown ends it.
//   vesko_fake_settings_portal --color-scheme=light|dark|none
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <cstdio>

namespace {

const QString kName = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

using Namespaces = QMap<QString, QVariantMap>;

// Answers calls on the portal's path by matching interface, member and argument count by hand.
// Returning true from handleMessage() means a reply or an error has been sent; returning false
// leaves it to QtDBus to answer with an error of its own.
class SettingsPortal : public QDBusVirtualObject {
public:
    explicit SettingsPortal(uint scheme)
        : m_scheme(scheme)
    {
    }

    QString introspect(const QString &) const override
    {
        // This text only describes the interface to callers that introspect it. Dispatch does not
        // use it, so a method changed here must be changed in handleMessage() too.
        return QStringLiteral(
            "<interface name=\"org.freedesktop.portal.Settings\">"
            "<method name=\"ReadAll\"><arg type=\"as\" name=\"namespaces\" direction=\"in\"/>"
            "<arg type=\"a{sa{sv}}\" name=\"value\" direction=\"out\"/></method>"
            "<method name=\"Read\"><arg type=\"s\" name=\"namespace\" direction=\"in\"/>"
            "<arg type=\"s\" name=\"key\" direction=\"in\"/><arg type=\"v\" name=\"value\" direction=\"out\"/></method>"
            "<signal name=\"SettingChanged\"><arg type=\"s\" name=\"namespace\"/><arg type=\"s\" name=\"key\"/>"
            "<arg type=\"v\" name=\"value\"/></signal>"
            "<property name=\"version\" type=\"u\" access=\"read\"/>"
            "</interface>");
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        const QList<QVariant> args = message.arguments();
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
            // The value is an unsigned 1 because the property is declared with type "u"; a plain
            // int would go out as "i".
            if (message.member() == QLatin1String("Get") && args.size() == 2 && args.at(0).toString() == kSettings
                && args.at(1).toString() == QLatin1String("version"))
                return connection.send(message.createReply(QVariant::fromValue(QDBusVariant(1u))));
            return false;
        }
        if (message.interface() != kSettings)
            return false;
        if (message.member() == QLatin1String("Read") && args.size() == 2) {
            // The inner QDBusVariant holds the number and the outer one is the method's declared
            // "v" result. For dark, a caller therefore unwraps two variants before it reaches 1.
            if (args.at(0).toString() == kAppearance && args.at(1).toString() == kColorScheme)
                return connection.send(message.createReply(
                    QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(m_scheme))))));
            // The error is itself the answer, so this path also reports the message as handled.
            return connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                                            QStringLiteral("Requested setting not found")));
        }
        if (message.member() == QLatin1String("ReadAll") && args.size() == 1) {
            const QStringList wanted = args.at(0).toStringList();
            Namespaces all;
            // An empty list asks for everything. Apart from the exact name, only this one wildcard
            // is recognised; a list with nothing but other names gets an empty map, not an error.
            if (wanted.isEmpty() || wanted.contains(kAppearance) || wanted.contains(QStringLiteral("org.freedesktop.*")))
                all.insert(kAppearance, {{kColorScheme, QVariant::fromValue(m_scheme)}});
            return connection.send(message.createReply(QVariant::fromValue(all)));
        }
        return false;
    }

private:
    uint m_scheme;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // QtDBus can marshal the nested map of ReadAll only once its type is registered, so this comes
    // before any call can arrive.
    qDBusRegisterMetaType<Namespaces>();
    uint scheme = 0;
    // The program name is skipped, and if the option is repeated the last one wins. Without
    // arguments the scheme stays 0, the same as "none".
    for (const QString &arg : app.arguments().mid(1)) {
        if (arg == QLatin1String("--color-scheme=dark"))
            scheme = 1;
        else if (arg == QLatin1String("--color-scheme=light"))
            scheme = 2;
        else if (arg == QLatin1String("--color-scheme=none"))
            scheme = 0;
        else {
            std::fprintf(stderr, "unknown argument: %s\n", qPrintable(arg));
            return 2;
        }
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "no session bus\n");
        return 1;
    }
    SettingsPortal portal(scheme);
    // The object is registered before the name is claimed. Once the name has an owner the bus may
    // deliver calls, including the one that started this program, and they must find the object in
    // place.
    if (!bus.registerVirtualObject(kPath, &portal, QDBusConnection::SingleNode) || !bus.registerService(kName)) {
        std::fprintf(stderr, "cannot offer %s: %s\n", qPrintable(kName), qPrintable(bus.lastError().message()));
        return 1;
    }
    return app.exec();
}

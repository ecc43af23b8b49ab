#pragma once
// A tray host for the test desktop's session bus: a StatusNotifierWatcher that takes the
// application's tray item, and reads the item's icon as a desktop panel would (its
// IconPixmap). Start it before the application, which looks for a tray when it starts.

#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QStringList>

namespace vesko::e2e {

class TrayWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    TrayWatcher();
    ~TrayWatcher() override;
    bool registered() const { return m_registered; }

    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return m_items; }

    /// The item's icon at `size` px (the pixmap of that size it sends); null when there is
    /// no item or no such pixmap.
    QImage icon(int size) const;

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &service, const QDBusMessage &message);
    void RegisterStatusNotifierHost(const QString &service);

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierHostRegistered();

private:
    QDBusConnection m_bus;
    bool m_registered = false;
    QStringList m_items;
};

} // namespace vesko::e2e

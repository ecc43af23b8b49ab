#pragma once
// Counts the change notices that this process posts, as a separate connection of the session
// bus sees them. Other processes on the same test bus post notices too; they are not counted.

#include "bridgechanges.h"

#include <QDBusConnection>
#include <QObject>

namespace vesko::test {

class NoticeCounter : public QObject {
    Q_OBJECT
public:
    NoticeCounter()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("vesko-notice-counter")))
    {
        const QString sender = QDBusConnection::sessionBus().baseService();
        connected = !sender.isEmpty()
            && m_bus.connect(sender, QString(), QLatin1String(bridgeChangeInterface), QLatin1String(bridgeChangeMember),
                             this, SLOT(onNotice()));
    }
    ~NoticeCounter() override { QDBusConnection::disconnectFromBus(QStringLiteral("vesko-notice-counter")); }

    int count = 0;
    bool connected = false;

public Q_SLOTS:
    void onNotice() { ++count; }

private:
    QDBusConnection m_bus;
};

} // namespace vesko::test

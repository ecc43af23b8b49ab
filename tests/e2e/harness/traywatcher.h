#pragma once
// A tray host for the test desktop's session bus: a StatusNotifierWatcher that takes the
// application's tray item, reads the item's icon as a desktop panel would (its IconPixmap),
// and opens its menu and picks an entry through the item's DBusMenu, as the panel does for a
// person's click. Start it before the application, which looks for a tray when it starts.

#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QStringList>

#include <utility>
#include <vector>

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

    /// One entry of the item's menu as the panel reads it.
    struct MenuEntry {
        int id = 0;
        QString label;
        bool enabled = true;
        std::vector<MenuEntry> children; ///< a submenu's entries
    };
    /// The entries of the item's menu, as the panel shows them on a click (the menu is told
    /// that it opens first); empty without an item or a menu.
    /// How the menu is read: as a panel opens it (AboutToShow first), or as an open menu
    /// shows it now, without asking the application for a fresh one.
    enum class Reading { opening, alreadyOpen };
    std::vector<MenuEntry> menu(Reading reading = Reading::opening) const;
    /// The labels of menu(), submenus' entries after their own, separators left out.
    QStringList menuLabels(Reading reading = Reading::opening) const;
    /// Opens the menu, clicks the enabled entry labelled `label` (a submenu's included) and
    /// closes the menu, as the panel does when a person picks it; false with a reason when
    /// there is no such entry.
    bool choose(const QString &label, QString *error = nullptr) const;

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &service, const QDBusMessage &message);
    void RegisterStatusNotifierHost(const QString &service);

Q_SIGNALS:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierHostRegistered();

private:
    /// The item's service and object path; empty without an item.
    std::pair<QString, QString> item() const;
    /// The object path of the item's menu; empty without one.
    QString menuPath() const;
    void menuEvent(int id, const QString &event) const;

    QDBusConnection m_bus;
    bool m_registered = false;
    QStringList m_items;
};

} // namespace vesko::e2e

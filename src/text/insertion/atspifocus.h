#pragma once
// @brief Which application has the focus where the X server cannot tell: in a Wayland session
// `_NET_ACTIVE_WINDOW` is 0 while a native window has the focus, and the AT-SPI events of the
// toolkits (`window:activate`, `object:state-changed:focused`) name the application instead.
//
// The tracker keeps the sender of the last such event and its process id (asked of the
// accessibility bus once per sender, asynchronously). A `window:deactivate` of that sender
// forgets it. It runs on the main thread; focusedPid() may be read from any thread.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace vesko {

class AtspiFocusTracker final : public QObject {
    Q_OBJECT
public:
    enum class Event { activated, deactivated, focused, unfocused };

    explicit AtspiFocusTracker(QObject *parent = nullptr);
    ~AtspiFocusTracker() override;

    /// The process-wide tracker, started on the main thread at its first use from any thread.
    static AtspiFocusTracker &shared();
    /// The shared tracker's answer; none before it started or when nothing reported focus.
    static std::optional<qint32> nativeFocusPid();

    /// Listens on the accessibility backend's connection, made on its worker, and registers for
    /// the events, which toolkits send only when somebody listens. Main thread.
    void start();
    /// Listens on `bus` (a test's private bus) instead of asking for the accessibility bus.
    void startOn(QDBusConnection bus);

    /// The application that last got a window activated or an object focused.
    std::optional<qint32> focusedPid() const;
    std::optional<QString> focusedSender() const;

    /// One event of `sender`, as the bus delivers it (tests feed it directly).
    void note(const QString &sender, Event event);
    /// `sender` left the bus (its program ended): nothing of it is kept, and it has the focus
    /// no more.
    void forget(const QString &sender);
    /// How many senders the tracker keeps something of.
    qsizetype keptSenders() const { return m_pids.size() + m_before.size(); }
    /// The accessibility tree, asked, found `sender` (process `pid`) with the active window:
    /// taken while no event named an application, as the events are the fresher word.
    void found(const QString &sender, qint32 pid);
    /// Vesko's own windows are X windows, which X names when active; the events of its own
    /// accessibility would take the focus from the native window it dictates into. A test that
    /// plays a toolkit from its own process sets none (0).
    void setOwnPid(qint32 pid) { m_ownPid = pid; }
    /// Where the pid of a sender comes from (the bus daemon by default).
    void setPidOf(std::function<void(const QString &sender, std::function<void(std::optional<qint32>)> done)> pidOf)
    {
        m_pidOf = std::move(pidOf);
    }

Q_SIGNALS:
    void focusChanged();

private Q_SLOTS:
    void onWindowEvent(const QDBusMessage &message);
    void onStateChanged(const QDBusMessage &message);
    void onNameOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner);

private:
    void listen();
    void resolvePid(const QString &sender);

    std::unique_ptr<QDBusConnection> m_bus;
    bool m_started = false;
    QHash<QString, qint32> m_pids; // main thread
    qint32 m_ownPid;
    struct Before {
        QString sender;
        std::optional<qint32> pid;
    };
    QHash<QString, Before> m_before; // main thread: what a sender whose pid is being asked took over
    std::function<void(const QString &, std::function<void(std::optional<qint32>)>)> m_pidOf;
    mutable std::mutex m_mutex;
    QString m_sender;              // guarded by m_mutex
    std::optional<qint32> m_pid;   // guarded by m_mutex
};

} // namespace vesko

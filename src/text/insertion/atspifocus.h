#pragma once
// @brief What the focus events of the accessibility bus say, heard once for the process.
//
// The one listener on the accessibility backend's connection: one set of match rules, one
// registration of the events with the registry (toolkits send only the events somebody
// registered for). It keeps
// - the process id of each sender (asked of the bus daemon once per sender, asynchronously;
//   the backend adds those it asks itself), which both the backend and the focus answer read;
// - the objects of each program that said they took the focus (FocusHistory) and the child an
//   object last named as its active descendant, which the backend tries before a walk;
// - which program has the focus where the X server cannot tell: in a Wayland session
//   `_NET_ACTIVE_WINDOW` is 0 while a native window has the focus, and the events
//   (`window:activate`, `object:state-changed:focused`) name the program instead. A
//   `window:deactivate` of that sender gives the focus back to the one before it, unless that
//   one said it left too.
// A sender that leaves the bus leaves nothing behind. The events arrive on the thread the
// tracker lives on (the main thread for the shared one); every reader may be on any thread
// and only takes the lock, never waits on the bus.

#include "focushistory.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vesko {

class AtspiFocusTracker final : public QObject {
    Q_OBJECT
public:
    enum class Event { activated, deactivated, focused, unfocused };
    /// More objects than this named as active descendants are not kept all.
    static constexpr qsizetype kDescendantsKept = 256;
    /// Earlier holders of the focus kept to fall back on.
    static constexpr qsizetype kEarlierKept = 8;

    explicit AtspiFocusTracker(QObject *parent = nullptr);
    ~AtspiFocusTracker() override;

    /// The process-wide tracker, living on the main thread; the accessibility backend makes it
    /// listen on its connection.
    static AtspiFocusTracker &shared();
    /// The shared tracker's answer; none before it heard anything or when nothing reported focus.
    static std::optional<qint32> nativeFocusPid();

    /// Listens on `bus` and registers the events; a connection made anew replaces the one that
    /// went. Any thread: nothing here waits for an answer.
    void listenOn(QDBusConnection bus);

    /// The program that last got a window activated or an object focused.
    std::optional<qint32> focusedPid() const;
    std::optional<QString> focusedSender() const;

    /// One event of `sender`, as the bus delivers it (tests and the fuzz target feed it directly).
    void note(const QString &sender, Event event);
    /// `sender` left the bus (its program ended): nothing of it is kept, and it has the focus
    /// no more.
    void forget(const QString &sender);
    /// How many senders the tracker keeps something of.
    qsizetype keptSenders() const;
    /// The accessibility tree, asked, found `sender` (process `pid`) with the active window:
    /// taken while no event named a program, as the events are the fresher word.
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

    /// The pid of `sender` as known, without asking.
    std::optional<qint32> pidOf(const QString &sender) const;
    /// A sender known to belong to `pid`; empty when none is.
    QString senderOf(qint32 pid) const;
    /// The backend asked the bus itself: `sender` is process `pid`.
    void learnPid(const QString &sender, qint32 pid);
    /// `sender` answered as nobody's: its process may be another's now.
    void dropPid(const QString &sender);

    /// `path` of `sender` took the focus (an event said so, or it was found holding it).
    void gained(const QString &sender, const QString &path);
    /// `path` said it lost the focus, or reads as not holding it.
    void lost(const QString &sender, const QString &path);
    /// The objects of `sender` that took the focus, newest first.
    QStringList focusCandidates(const QString &sender) const;
    /// The child `path` of `sender` last named as its active descendant; empty when none.
    QString activeDescendant(const QString &sender, const QString &path) const;
    /// `path` of `sender` named `child` as its active descendant.
    void descendantNamed(const QString &sender, const QString &path, const QString &child);

Q_SIGNALS:
    void focusChanged();

private Q_SLOTS:
    void onWindowEvent(const QDBusMessage &message);
    void onStateChanged(const QDBusMessage &message);
    void onFocus(const QDBusMessage &message);
    void onActiveDescendant(const QDBusMessage &message);
    void onNameOwnerChanged(const QString &name, const QString &oldOwner, const QString &newOwner);

private:
    /// Connects (or disconnects) this object's slots to the events on `connection`.
    void hook(QDBusConnection &connection, bool on);
    void resolvePid(const QString &sender);
    void askBus(const QString &sender, std::function<void(std::optional<qint32>)> done);
    /// The holder left: the one before it, if it has not left too, has the focus again.
    void fallBackLocked();

    qint32 m_ownPid;
    std::function<void(const QString &, std::function<void(std::optional<qint32>)>)> m_pidOf;
    mutable std::mutex m_mutex; // guards everything below
    std::shared_ptr<QDBusConnection> m_bus;
    QHash<QString, qint32> m_pids;
    QStringList m_earlier; // who had the focus before the holder and has not left it since, newest last
    FocusHistory m_history;
    QHash<QString, QString> m_descendants; // sender + path -> the child's path
    QString m_sender;
    std::optional<qint32> m_pid;
};

} // namespace vesko

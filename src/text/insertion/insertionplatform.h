#pragma once
// The desktop layers text insertion stands on: windows and applications, the clipboard and
// synthetic keys. Linux implementations live in x11*.h; fakes in fakeinsertion.h.
//
// Applications are known by process id. An application's identity is its desktop-entry id
// without ".desktop" (for example "org.telegram.desktop"), its name the entry's Name[ru] or
// Name.

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace vesko {

struct ApplicationInfo {
    qint32 pid = 0;
    QString identity; // desktop-entry id, or empty when none was found
    QString name;     // localized name, or empty
};

class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    /// The application owning the active window, if any.
    virtual std::optional<qint32> frontmostPid() = 0;
    /// A running application by pid; none once it has exited.
    virtual std::optional<ApplicationInfo> application(qint32 pid) = 0;
    /// Raises and focuses the application's window; false when it has none.
    virtual bool activate(qint32 pid) = 0;
    /// Whether the session can deliver text to this application at all (false for a native
    /// Wayland window that X11 cannot reach).
    virtual bool canDeliver(qint32 pid) { return true; }
    /// Whether no frontmost application means that none has the focus (X11), rather than
    /// that the session could not tell (a Wayland session, where a native window may have it).
    virtual bool tellsEveryFocus() { return true; }

    /// What the session says when asked which application has the focus.
    struct AskedFocus {
        std::optional<qint32> pid;
        bool answered = true; // false: nobody answered in time, asking again may tell
    };
    /// Asks where frontmostPid() cannot tell (no event named a native window yet); never
    /// waits on the calling thread.
    virtual QCoro::Task<AskedFocus> askFocus() { co_return AskedFocus{frontmostPid(), true}; }
};

/// One clipboard item: its formats (MIME types) in order.
struct ClipboardItem {
    QList<std::pair<QString, QByteArray>> formats;
    bool hasType(const QString &type) const
    {
        for (const auto &f : formats)
            if (f.first == type)
                return true;
        return false;
    }
    QByteArray data(const QString &type) const
    {
        for (const auto &f : formats)
            if (f.first == type)
                return f.second;
        return {};
    }
};

/// An offer whose data is produced only when asked for.
struct ClipboardOffer {
    QStringList lazyTypes;                        // served through provide()
    QList<std::pair<QString, QByteArray>> eager;  // markers, served as they are
    /// Produces the data of a lazy type. Runs on the clipboard's own thread: must only read
    /// immutable captures.
    std::function<QByteArray(const QString &type)> provide;
    /// Told on the main thread about each request that counts as the target asking for the
    /// data (not TARGETS, not a clipboard manager, not another application).
    std::function<void(const QString &type)> requested;
    std::optional<qint32> targetPid;
    /// Offered as PRIMARY too, for the terminals that paste PRIMARY (Shift+Insert in xterm).
    bool alsoPrimary = false;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    /// Grows whenever the clipboard's content changes owner (ours or anybody's).
    virtual qint64 changeCount() const = 0;
    /// Copies every item and format. None when the content cannot be read or its total size
    /// exceeds `byteLimit`; an empty list when the clipboard is empty.
    virtual QCoro::Task<std::optional<QList<ClipboardItem>>> snapshot(qint64 byteLimit) = 0;
    virtual bool writeOffer(const ClipboardOffer &offer) = 0;
    virtual void clear() = 0;
    virtual bool writeItems(const QList<ClipboardItem> &items) = 0;
    /// Before an offer made as PRIMARY too: reads what PRIMARY holds, so that the end of that
    /// offer gives it back rather than leaving PRIMARY empty.
    virtual QCoro::Task<> keepPrimary() { co_return; }
};

/// Ctrl+V; Ctrl+Shift+V (VTE, Konsole, xfce4-terminal); Shift+Insert, which pastes PRIMARY
/// (xterm, rxvt).
enum class PasteChord { ctrlV, ctrlShiftV, shiftInsert };

class KeySender {
public:
    virtual ~KeySender() = default;
    /// Whether synthetic keys can be sent at all (an X server with XTest).
    virtual bool isAvailable() = 0;
    /// Presses and releases the chord, typing "v" in the current keyboard layout.
    virtual bool postPaste(PasteChord chord) = 0;
};

} // namespace vesko

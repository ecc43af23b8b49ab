#include "waylandclipboard.h"

#include "logging.h"
#include "x11desktop.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QProcess>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

VESKO_LOGGING_CATEGORY(lcWaylandClipboard, "Clipboard")

namespace vesko::wayland {

namespace {

constexpr quint32 kRegistryObject = 2;
constexpr quint32 kSyncCallback = 3;

quint32 word(QByteArrayView stream, qsizetype at)
{
    quint32 value;
    std::memcpy(&value, stream.data() + at, sizeof value);
    return value;
}

QString socketPath()
{
    const QString display = qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
    if (display.startsWith(QLatin1Char('/')))
        return display;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return runtime.isEmpty() ? QString() : runtime + QLatin1Char('/') + display;
}

/// Asks the compositor for its globals: get_registry and sync, then reads until the sync is done.
/// `late` says the compositor was there but did not finish answering in time.
std::optional<QStringList> askGlobals(std::chrono::milliseconds wait, bool &late)
{
    late = false;
    const QByteArray path = socketPath().toLocal8Bit();
    sockaddr_un address{};
    if (path.isEmpty() || path.size() >= qsizetype(sizeof address.sun_path))
        return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return std::nullopt;
    // wl_display (1): get_registry (opcode 1, new id 2), sync (opcode 0, new id 3).
    const quint32 request[] = {1, (12u << 16) | 1u, kRegistryObject, 1, (12u << 16) | 0u, kSyncCallback};
    if (::send(fd, request, sizeof request, MSG_NOSIGNAL) != qsizetype(sizeof request))
        return std::nullopt;
    QByteArray stream;
    const int budget = int(wait.count());
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < budget && stream.size() < (1 << 20)) {
        pollfd wait{fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, int(budget - clock.elapsed()));
        if (ready == 0)
            late = true;
        if (ready <= 0)
            break;
        char buffer[4096];
        const auto got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        stream.append(buffer, got);
        const Globals globals = readGlobals(stream);
        if (globals.done)
            return globals.interfaces;
    }
    if (clock.elapsed() >= budget)
        late = true;
    return std::nullopt;
}

} // namespace

Globals readGlobals(QByteArrayView stream)
{
    Globals out;
    qsizetype at = 0;
    while (stream.size() - at >= 8) {
        const quint32 object = word(stream, at);
        const quint32 sizeAndOpcode = word(stream, at + 4);
        const qsizetype size = qsizetype(sizeAndOpcode >> 16);
        const quint32 opcode = sizeAndOpcode & 0xffff;
        if (size < 8 || size % 4 != 0)
            break; // not a message: stop reading rather than guess
        if (stream.size() - at < size)
            break; // the rest has not arrived
        if (object == kRegistryObject && opcode == 0 && size >= 16) {
            // global: uint name, string interface (length with its NUL, padded to 4), uint version.
            const quint32 length = word(stream, at + 12);
            if (length >= 1 && qsizetype(length) <= size - 16) {
                const QByteArrayView name = stream.sliced(at + 16, qsizetype(length) - 1);
                out.interfaces << QString::fromLatin1(name.data(), name.size());
            }
        } else if (object == kSyncCallback && opcode == 0) {
            out.done = true;
            return out;
        }
        at += size;
    }
    return out;
}

bool offersDataControl(const QStringList &interfaces)
{
    return interfaces.contains(QStringLiteral("zwlr_data_control_manager_v1"))
        || interfaces.contains(QStringLiteral("ext_data_control_manager_v1"));
}

DataControlProbe::DataControlProbe(std::chrono::milliseconds budget)
    : m_budget(budget)
{
}

std::optional<bool> DataControlProbe::offered()
{
    std::lock_guard guard(m_mutex);
    if (!m_future) {
        m_future = QtConcurrent::run([budget = m_budget]() -> std::optional<bool> {
            bool late = false;
            const auto globals = askGlobals(budget, late);
            if (!globals && late) {
                // A compositor busy at start is not one without data-control: asked again later.
                qCInfo(lcWaylandClipboard) << "Compositor's clipboard data-control: no answer in time";
                return std::nullopt;
            }
            const bool offered = globals && offersDataControl(*globals);
            qCInfo(lcWaylandClipboard) << "Compositor's clipboard data-control:" << (offered ? "offered" : "none");
            return offered;
        });
    }
    if (!m_future->isFinished())
        return std::nullopt;
    const std::optional<bool> known = m_future->result();
    if (!known)
        m_future.reset();
    return known;
}

std::optional<bool> compositorOffersDataControl()
{
    static DataControlProbe probe;
    return probe.offered();
}

bool copyText(const QString &text)
{
    // Not yet known (a compositor too busy to answer so far): wl-copy is tried, the text lost
    // otherwise to every native window.
    if (!isWaylandSession() || compositorOffersDataControl() == false)
        return false;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("wl-copy"));
    if (program.isEmpty())
        return false;
    // wl-copy reads the text, then serves it from a child of its own; its exit says whether it took it.
    // No parent: Vesko quitting meanwhile must not kill it, which would leave its buffer
    // folder in /tmp (wl-copy removes it only when it ends by itself).
    auto *copy = new QProcess();
    copy->setProgram(program);
    copy->setArguments({QStringLiteral("--type"), QStringLiteral("text/plain;charset=utf-8")});
    // Its server outlives Vesko: a pipe to Vesko closed by then would end it with SIGPIPE at its
    // first word, its buffer folder left behind. Its exit status says what went wrong.
    copy->setStandardOutputFile(QProcess::nullDevice());
    copy->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(copy, &QProcess::finished, copy, [copy](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit || code != 0)
            qCWarning(lcWaylandClipboard) << "wl-copy failed with" << code;
        copy->deleteLater();
    });
    QObject::connect(copy, &QProcess::errorOccurred, copy, [copy](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            qCWarning(lcWaylandClipboard) << "wl-copy did not start";
            copy->deleteLater();
        }
    });
    copy->start();
    if (!copy->waitForStarted(1000))
        return false;
    copy->write(text.toUtf8());
    copy->closeWriteChannel();
    return true;
}

} // namespace vesko::wayland

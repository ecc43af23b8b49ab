/*
 * Keeps GNOME's key repeat settings current by combining one full read with a long-running monitor
 * process. start() launches the monitor before calling read(), and monitorOutput() takes the lines
 * the monitor prints. Once the pace is known, such a line edits it in place; before that, or
 * during a read, it causes another read instead. m_reading and m_changedWhileReading tie the two
 * paths together, and both end in the callback given to start().
 */
#include "keyboardrepeatwatch.h"

#include "gnomeshortcut.h"
#include "logging.h"

#include <QPointer>
#include <QProcess>

VESKO_DECLARE_LOGGING_CATEGORY(lcHotkey)

namespace vesko::hotkey {

namespace {

// The program name and the GnomeShortcut live in the coroutine frame, because read() drops the
// task and returns while the query goes on. If the watch is destroyed meanwhile, `done` is not
// called, so the callback in read() can use its pointer unchecked.
QCoro::Task<> readPace(QPointer<KeyboardRepeatWatch> watch, QString program,
                       std::function<void(std::optional<DesktopShortcutPresses::Repeat>)> done)
{
    GnomeShortcut settings(std::move(program));
    const auto repeat = co_await settings.keyboardRepeat();
    if (watch)
        done(repeat);
}

} // namespace

KeyboardRepeatWatch::KeyboardRepeatWatch(QString program, QObject *parent)
    : QObject(parent)
    , m_program(std::move(program))
{
}

KeyboardRepeatWatch::~KeyboardRepeatWatch()
{
    if (m_monitor) {
        // Disconnected first: the wait below could otherwise run the finished handler, which sets
        // m_monitor to null while it is still in use here.
        m_monitor->disconnect(this);
        m_monitor->kill();
        m_monitor->waitForFinished(1000);
    }
}

// Leaves `repeat` untouched whenever it returns false. "repeat-interval: uint32 25" splits into
// the key "repeat-interval" and the value "uint32 25".
bool KeyboardRepeatWatch::applyMonitorLine(const QString &line, DesktopShortcutPresses::Repeat &repeat)
{
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    // Zero is refused as well as -1, since a line that starts with the colon has no key.
    if (colon <= 0)
        return false;
    const QString key = line.left(colon).trimmed();
    const QString value = line.mid(colon + 1).trimmed();
    if (key == QLatin1String("repeat")) {
        if (value != QLatin1String("true") && value != QLatin1String("false"))
            return false;
        repeat.enabled = value == QLatin1String("true");
        return true;
    }
    const bool delay = key == QLatin1String("delay");
    if (!delay && key != QLatin1String("repeat-interval"))
        return false;
    const auto ms = GnomeShortcut::parseMilliseconds(value);
    if (!ms)
        return false;
    (delay ? repeat.delay : repeat.interval) = std::chrono::milliseconds(*ms);
    return true;
}

// While a monitor runs, a further call replaces the callback and does nothing else. Once the
// monitor has ended, a call starts a new one and reads again.
void KeyboardRepeatWatch::start(std::function<void(DesktopShortcutPresses::Repeat)> changed)
{
    m_changed = std::move(changed);
    if (m_monitor)
        return;
    // Followed from before the first read: a change made meanwhile is not missed.
    m_monitor = new QProcess(this);
    m_monitor->setProcessChannelMode(QProcess::SeparateChannels);
    m_monitor->setStandardErrorFile(QProcess::nullDevice());
    connect(m_monitor, &QProcess::readyReadStandardOutput, this, &KeyboardRepeatWatch::monitorOutput);
    connect(m_monitor, &QProcess::finished, this, [this] {
        qCInfo(lcHotkey) << "GNOME's key repeat is no longer followed: gsettings monitor ended";
        m_monitor->deleteLater();
        m_monitor = nullptr;
    });
    // A process that failed to start emits no finished signal, so it is cleaned up here; other
    // errors are left to the finished handler.
    connect(m_monitor, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || !m_monitor)
            return;
        m_monitor->deleteLater();
        m_monitor = nullptr;
    });
    m_monitor->start(m_program, {QStringLiteral("monitor"), kSchema});
    read();
}

// One read runs at a time. A request during a read is remembered, and the running read repeats
// itself when it completes.
void KeyboardRepeatWatch::read()
{
    if (m_reading) {
        m_changedWhileReading = true;
        return;
    }
    m_reading = true;
    m_changedWhileReading = false;
    QPointer<KeyboardRepeatWatch> self(this);
    readPace(self, m_program, [self](std::optional<DesktopShortcutPresses::Repeat> repeat) {
        // Cleared before the repeat below, which would otherwise return early as if a read were
        // still running.
        self->m_reading = false;
        if (self->m_changedWhileReading) {
            // It changed while it was read: what was read may be the old pace.
            self->read();
            return;
        }
        // A failed read keeps the pace known before, if there is one, and tells nobody.
        if (!repeat)
            return;
        self->m_repeat = *repeat;
        qCInfo(lcHotkey) << "GNOME's key repeat:" << (repeat->enabled ? "on" : "off") << "delay"
                         << std::chrono::duration_cast<std::chrono::milliseconds>(repeat->delay).count() << "ms, every"
                         << std::chrono::duration_cast<std::chrono::milliseconds>(repeat->interval).count() << "ms";
        if (self->m_changed)
            self->m_changed(*repeat);
    });
}

void KeyboardRepeatWatch::monitorOutput()
{
    // Output arrives in arbitrary pieces: "del" stays here until "ay: uint32 500" and its newline
    // follow.
    m_partial += m_monitor->readAllStandardOutput();
    bool changed = false;
    qsizetype end;
    while ((end = m_partial.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_partial.left(end));
        m_partial.remove(0, end + 1);
        if (m_reading || !m_repeat) {
            // Not read yet: the read that follows takes it.
            DesktopShortcutPresses::Repeat ignored;
            if (applyMonitorLine(line, ignored))
                m_changedWhileReading = true;
            continue;
        }
        // The line is applied before `changed` is tested; the other order would skip the remaining
        // lines after the first change. Several changes in one batch give one callback.
        changed = applyMonitorLine(line, *m_repeat) || changed;
    }
    // A line without its end for long is no monitor's: never kept growing.
    if (m_partial.size() > 4096)
        m_partial.clear();
    // With a read under way its own callback repeats it; with none, for example after a failed
    // first read, the new one has to begin here.
    if (m_changedWhileReading && !m_reading)
        read();
    if (!changed || !m_repeat)
        return;
    qCInfo(lcHotkey) << "GNOME's key repeat changed:" << (m_repeat->enabled ? "on" : "off") << "delay"
                     << std::chrono::duration_cast<std::chrono::milliseconds>(m_repeat->delay).count() << "ms, every"
                     << std::chrono::duration_cast<std::chrono::milliseconds>(m_repeat->interval).count() << "ms";
    if (m_changed)
        m_changed(*m_repeat);
}

} // namespace vesko::hotkey

#include "moc_keyboardrepeatwatch.cpp"

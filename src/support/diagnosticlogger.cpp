/*
 * Takes each message through masking, the system log and the observers on the calling thread, then
 * queues the file work for one worker thread. Appending, rotating, listing and removing the files
 * run there as queued jobs in the order they were queued, so the file code and the resolved folder
 * need no lock of their own. One mutex guards the queue with its busy and stopping flags, another
 * the observer list. Code that waits for the queue must not run on the worker, which would then
 * wait for itself.
 */
#include "diagnosticlogger.h"

#include "iso8601.h"
#include "paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringDecoder>

Q_LOGGING_CATEGORY(lcDiagnostics, "com.orvantelisoft.vesko.Diagnostics")

namespace vesko {

namespace {
// Oldest first, as reports read them.
constexpr const char *kLogNames[] = {"vesko.1.log", "vesko.log", "vesko-keyboard.1.log", "vesko-keyboard.log"};

// The kernel ends the name with a line feed, which trimmed() removes so that it does not split the
// log line.
QString processName()
{
    QFile comm(QStringLiteral("/proc/self/comm"));
    if (comm.open(QIODevice::ReadOnly))
        return QString::fromUtf8(comm.readAll()).trimmed();
    return QStringLiteral("vesko");
}
} // namespace

// The options are built once, on the first call. The application version must be set before that,
// or the build stays "?" for the life of the process.
DiagnosticLogger &DiagnosticLogger::shared()
{
    static DiagnosticLogger logger([] {
        Options o;
        o.directory = paths::stateDir();
        const QString container = paths::appGroupContainer();
        o.formerDirectories = {container + QStringLiteral("/Library/Diagnostics"), container + QStringLiteral("/Diagnostics")};
        o.processLabel = processName();
        const QString version = QCoreApplication::applicationVersion();
        o.build = version.isEmpty() ? QStringLiteral("?") : version;
        return o;
    }());
    return logger;
}

DiagnosticLogger::DiagnosticLogger(Options options)
    : m_options(std::move(options))
{
    if (m_options.processLabel.isEmpty())
        m_options.processLabel = processName();
    if (!m_options.now)
        m_options.now = [] { return QDateTime::currentDateTimeUtc(); };
    // The thread starts in the body, after every member is constructed and the defaults are filled
    // in, because run() may use them at once.
    m_thread = std::thread([this] { run(); });
}

// Lines still queued are written before the join returns, since run() leaves only once the queue
// is empty. The flag is set under the mutex so that the worker cannot miss the wake-up between
// testing its condition and going to sleep.
DiagnosticLogger::~DiagnosticLogger()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

const char *DiagnosticLogger::tag(Level level)
{
    switch (level) {
    case Level::Debug:
        return "DEBUG";
    case Level::Info:
        return "INFO";
    case Level::Warn:
        return "WARN";
    case Level::Error:
        return "ERROR";
    }
    return "INFO";
}

QString DiagnosticLogger::redactSecrets(const QString &message)
{
    // The scheme word is kept and the token replaced: "Bearer abc.def" becomes "Bearer
    // <redacted>".
    static const QRegularExpression bearer(QStringLiteral("(Bearer\\s+)[A-Za-z0-9._~+/=-]+"),
                                           QRegularExpression::CaseInsensitiveOption);
    // The optional quotes let one pattern cover query and JSON forms: "access_token=abc&x=1"
    // becomes "access_token=<redacted>&x=1", and "&" ends the value so that the next parameter
    // stays readable.
    static const QRegularExpression parameter(
        QStringLiteral("((?:access_token|refresh_token|id_token|password|apikey|api_key)\"?\\s*[=:]\\s*\"?)[^\"&\\s,}]+"),
        QRegularExpression::CaseInsensitiveOption);
    QString result = message;
    result.replace(bearer, QStringLiteral("\\1<redacted>"));
    result.replace(parameter, QStringLiteral("\\1<redacted>"));
    return result;
}

QString DiagnosticLogger::formatLine(const QDateTime &at, Level level, const QString &category,
                                     const QString &processLabel, const QString &build, const QString &message)
{
    QString flat = message;
    // One message has to stay one line of the file: "a" and "b" on two lines become "a ¶ b".
    flat.replace(QLatin1Char('\n'), QStringLiteral(" \u00B6 "));
    return iso8601::formatFractional(at) + QLatin1Char(' ') + QLatin1String(tag(level)) + QStringLiteral(" [")
        + category + QStringLiteral("] [") + processLabel + QStringLiteral(" build=") + build + QStringLiteral("] ")
        + flat;
}

void DiagnosticLogger::log(Level level, const QString &category, const QString &message)
{
    // Masking comes first, so that the system log, the observers and the file all get the same
    // masked text.
    const QString safe = redactSecrets(message);
    switch (level) {
    case Level::Debug:
        qCDebug(lcDiagnostics, "[%s] %s", qUtf8Printable(category), qUtf8Printable(safe));
        break;
    case Level::Info:
        qCInfo(lcDiagnostics, "[%s] %s", qUtf8Printable(category), qUtf8Printable(safe));
        break;
    case Level::Warn:
    case Level::Error:
        qCWarning(lcDiagnostics, "[%s] %s", qUtf8Printable(category), qUtf8Printable(safe));
        break;
    }
    {
        // Observers run with this mutex held. An observer must not call log(), addObserver() or
        // removeObserver() on the same logger, as each would lock the mutex again on the same
        // thread.
        std::lock_guard lock(m_observerMutex);
        for (const auto &[id, observer] : m_observers)
            observer(level, category, safe);
    }
    // The job holds copies, because the caller's strings may be gone by the time the worker runs
    // it.
    enqueue([this, level, category, safe] { appendLine(level, category, safe); });
}

int DiagnosticLogger::addObserver(Observer observer)
{
    std::lock_guard lock(m_observerMutex);
    const int id = m_nextObserver++;
    m_observers.emplace_back(id, std::move(observer));
    return id;
}

// Since log() holds the same mutex while it calls observers, this waits for calls in progress on
// other threads, and the observer is not called again after the return. An unknown id changes
// nothing.
void DiagnosticLogger::removeObserver(int id)
{
    std::lock_guard lock(m_observerMutex);
    std::erase_if(m_observers, [id](const auto &entry) { return entry.first == id; });
}

void DiagnosticLogger::enqueue(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(work));
    }
    m_wake.notify_one();
}

void DiagnosticLogger::run()
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty()) {
                if (m_stopping)
                    return;
                continue;
            }
            work = std::move(m_queue.front());
            m_queue.pop_front();
            // Set in the same locked section that takes the job out. Otherwise flush() could see
            // an empty queue while the last line is still being written.
            m_busy = true;
        }
        // The job runs without the mutex, so threads that log do not wait for the disk.
        try {
            work();
        } catch (...) {
            // The logger never fails its callers.
        }
        {
            std::lock_guard lock(m_mutex);
            m_busy = false;
        }
        m_idle.notify_all();
    }
}

// The worker signals after each job and the condition is tested again each time. Lines that other
// threads add meanwhile prolong the wait.
void DiagnosticLogger::flush()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy; });
}

// Resolves the folder on first use and remembers the outcome, including having none. It is reached
// only from queued jobs, which is why the two members are not locked.
std::optional<QString> DiagnosticLogger::logDirectory()
{
    if (m_directoryResolved)
        return m_directory;
    m_directoryResolved = true;
    if (!m_options.directory)
        return std::nullopt;
    const QString folder = *m_options.directory;
    paths::ensurePrivateDir(folder);
    for (const QString &former : m_options.formerDirectories) {
        for (const char *name : kLogNames) {
            const QString target = folder + QLatin1Char('/') + QLatin1String(name);
            // A file already in the new folder is never replaced. When several former folders hold
            // the same name, the first one listed supplies it.
            if (!QFileInfo::exists(target))
                QFile::rename(former + QLatin1Char('/') + QLatin1String(name), target);
        }
    }
    m_directory = folder;
    return m_directory;
}

QString DiagnosticLogger::fileUrl(const QString &suffix)
{
    const auto dir = logDirectory();
    if (!dir)
        return {};
    return *dir + QLatin1Char('/') + m_options.fileStem + suffix;
}

void DiagnosticLogger::appendLine(Level level, const QString &category, const QString &message)
{
    const QString path = fileUrl(QStringLiteral(".log"));
    if (path.isEmpty())
        return;
    // now() is called here on the worker, so a clock passed in the options must be usable from
    // that thread.
    const QByteArray bytes = (formatLine(m_options.now(), level, category, m_options.processLabel,
                                         m_options.build, message)
                              + QLatin1Char('\n'))
                                 .toUtf8();
    QFile file(path);
    if (file.exists()) {
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        file.write(bytes);
        file.close();
    } else {
        paths::writeFileAtomically(path, bytes);
    }
    const QFileInfo info(path);
    // The limit is tested after the write, so the line that crosses it stays in the old file:
    // 204800 bytes stay, 204801 rotate, and the next line starts a new file.
    if (info.exists() && info.size() > m_options.maxBytes) {
        const QString backup = fileUrl(QStringLiteral(".1.log"));
        // QFile::rename does not overwrite, so the previous backup has to go first.
        QFile::remove(backup);
        QFile::rename(path, backup);
    }
}

// Looks for the fixed names of both processes, whatever file stem this logger writes to.
QStringList DiagnosticLogger::logFiles()
{
    const auto dir = logDirectory();
    if (!dir)
        return {};
    QStringList result;
    for (const char *name : kLogNames) {
        const QString path = *dir + QLatin1Char('/') + QLatin1String(name);
        if (QFileInfo::exists(path))
            result.append(path);
    }
    return result;
}

void DiagnosticLogger::clearLogs()
{
    // Queued rather than done at once, so that removal cannot fall into the middle of an append;
    // lines logged afterwards start a new file.
    enqueue([this] {
        for (const QString &path : logFiles())
            QFile::remove(path);
    });
}

std::optional<QString> DiagnosticLogger::recentLogs()
{
    std::optional<QString> result;
    std::mutex done;
    std::condition_variable cv;
    bool finished = false;
    enqueue([&] {
        QStringList blocks;
        for (const QString &path : logFiles()) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = file.readAll();
            if (bytes.isEmpty())
                continue;
            QStringDecoder decoder(QStringDecoder::Utf8);
            const QString text = decoder(bytes);
            // A file that is not valid UTF-8 is left out whole, as are unreadable and empty ones.
            if (decoder.hasError())
                continue;
            blocks.append(QStringLiteral("--- ") + QFileInfo(path).fileName() + QStringLiteral(" ---\n") + text);
        }
        if (!blocks.isEmpty())
            result = blocks.join(QLatin1Char('\n'));
        {
            std::lock_guard lock(done);
            finished = true;
        }
        cv.notify_all();
    });
    std::unique_lock lock(done);
    cv.wait(lock, [&] { return finished; });
    return result;
}

} // namespace vesko

#pragma once
// @brief The levelled diagnostic logger whose files survive the process.
//
// Each message goes at once to the system log (category "com.orvantelisoft.vesko.Diagnostics")
// and, on the logger's own serial thread, as one line appended to
// "$XDG_STATE_HOME/Vesko/<stem>.log":
//
//   2026-03-01T08:05:09.250Z INFO [Category] [processLabel build=42] message
//
// Line feeds in the message become " ¶ ". After a write that leaves the file larger than
// 204,800 bytes it becomes "<stem>.1.log" (one generation). The logger never fails and never
// throws; a file-system error skips the line. Bearer tokens and credential parameters in a
// message are masked before it is written anywhere.
//
//   DiagnosticLogger::shared().log(DiagnosticLogger::Level::Info, "Recording", "started");

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vesko {

class DiagnosticLogger {
public:
    enum class Level { Debug, Info, Warn, Error };

    struct Options {
        /// The folder of the log files; nothing means system log only.
        std::optional<QString> directory;
        /// Folders of earlier versions whose files move into `directory` when it has none.
        QStringList formerDirectories;
        QString fileStem = QStringLiteral("vesko");
        QString processLabel;
        QString build = QStringLiteral("?");
        std::function<QDateTime()> now;
        qint64 maxBytes = 204800;
    };

    /// The process-wide logger of the application, in the state folder of paths.h.
    static DiagnosticLogger &shared();

    explicit DiagnosticLogger(Options options);
    ~DiagnosticLogger();
    DiagnosticLogger(const DiagnosticLogger &) = delete;
    DiagnosticLogger &operator=(const DiagnosticLogger &) = delete;

    /// Returns after the system-log call, before the file is written. Any thread.
    void log(Level level, const QString &category, const QString &message);
    void debug(const QString &category, const QString &message) { log(Level::Debug, category, message); }
    void info(const QString &category, const QString &message) { log(Level::Info, category, message); }
    void warn(const QString &category, const QString &message) { log(Level::Warn, category, message); }
    void error(const QString &category, const QString &message) { log(Level::Error, category, message); }

    /// Removes every log file of both processes (asynchronously, after queued lines).
    void clearLogs();
    /// The recent files' text, oldest first, as "--- name ---\n<content>" blocks joined by
    /// "\n"; nothing when no file has content. Waits for every line logged before the call.
    std::optional<QString> recentLogs();
    /// Waits until every queued line is on disk.
    void flush();

    using Observer = std::function<void(Level, const QString &category, const QString &message)>;
    /// Observers see every message as it is logged (after masking), on the logging thread.
    /// For tests and diagnostics views; returns an id for removeObserver().
    int addObserver(Observer observer);
    void removeObserver(int id);

    /// The line as it is written to the file, without the trailing LF.
    static QString formatLine(const QDateTime &at, Level level, const QString &category,
                              const QString &processLabel, const QString &build, const QString &message);
    /// Masks bearer tokens and credential query or JSON parameters.
    static QString redactSecrets(const QString &message);
    static const char *tag(Level level);

private:
    void enqueue(std::function<void()> work);
    void appendLine(Level level, const QString &category, const QString &message);
    std::optional<QString> logDirectory();
    QString fileUrl(const QString &suffix);
    QStringList logFiles();
    void run();

    Options m_options;
    bool m_directoryResolved = false;
    std::optional<QString> m_directory;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_queue;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
    std::mutex m_observerMutex;
    std::vector<std::pair<int, Observer>> m_observers;
    int m_nextObserver = 1;
};

} // namespace vesko

#pragma once
// @brief The crash report upload pass: stored crash and hang diagnostics sent once each.
//
// One pass removes files older than 30 days, stops for a device-only account, then sends each
// pending report through the sender and marks it with a "<name>.uploaded" sibling. It stops at
// the first answer that makes going on pointless (401, 404, 405, 429, 5xx, no network) and
// leaves the rest for a later pass. run() folds a request that arrives while a pass runs into
// one more pass, and logs "sent:n rejected:n skipped:n deleted:n stopped:<reason>".

#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace vesko {
class TypedSettings;

/// The stored report files (the diagnostics subsystem owns their format).
class CrashReportFiles {
public:
    virtual ~CrashReportFiles() = default;
    virtual QStringList expiredFiles(const QString &directory, const QDateTime &now) const = 0;
    virtual QStringList uploadCandidates(const QString &directory, const QDateTime &now) const = 0;
    virtual std::optional<QByteArray> sanitizedPayload(const QByteArray &bytes) const = 0;
    virtual QUuid reportID(const QByteArray &bytes) const = 0;
};

/// Sends one report; returns the HTTP status; throws when nothing was answered.
using CrashReportSending = std::function<QCoro::Task<int>(QUuid reportId, QString kind, QByteArray payload)>;

class CrashReportUploader {
public:
    struct RunSummary {
        int sent = 0;
        int rejected = 0;
        int skipped = 0;
        int deleted = 0;
        std::optional<QString> stopped;
        QString logLine() const;
    };

    CrashReportUploader(const CrashReportFiles &files, const TypedSettings &privacyDefaults);

    void setLog(std::function<void(const QString &)> log) { m_log = std::move(log); }

    /// One run over `directory` (nothing without one). Main thread.
    QCoro::Task<> run(std::optional<QString> directory, CrashReportSending sender, QDateTime now);
    QCoro::Task<> uploadPendingReports(QString directory, CrashReportSending sender, QDateTime now, RunSummary &summary);

    bool isRunning() const { return m_running; }

private:
    const CrashReportFiles &m_files;
    const TypedSettings &m_defaults;
    bool m_running = false;
    bool m_rerunRequested = false;
    std::function<void(const QString &)> m_log;
};

} // namespace vesko

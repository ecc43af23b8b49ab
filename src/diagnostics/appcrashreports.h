#pragma once
// @brief The shared crash-report uploader as the application model uses it.

#include <QDateTime>
#include <QString>

#include <QCoroTask>

namespace vesko {

/// The shared crash-report uploader (diagnostics area).
class CrashReportService {
public:
    virtual ~CrashReportService() = default;
    /// False while the last run it allowed began less than 600 s before `now`.
    virtual bool shouldScheduleRun(const QDateTime &now) = 0;
    /// Uploads the stored reports; a run already in progress only marks another as wanted.
    virtual QCoro::Task<> uploadPendingReports(const QString &baseURL, const QString &token) = 0;
};

} // namespace vesko

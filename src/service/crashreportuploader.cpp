#include "crashreportuploader.h"

#include <shared/deviceonlypolicy.h>
#include <support/diagnosticlogger.h>
#include <support/jsoncoding.h>
#include <support/typedsettings.h>

#include <QFile>

#include <nlohmann/json.hpp>

namespace vesko {

QString CrashReportUploader::RunSummary::logLine() const
{
    return QStringLiteral("sent:%1 rejected:%2 skipped:%3 deleted:%4 stopped:%5")
        .arg(sent)
        .arg(rejected)
        .arg(skipped)
        .arg(deleted)
        .arg(stopped.value_or(QStringLiteral("-")));
}

CrashReportUploader::CrashReportUploader(const CrashReportFiles &files, const TypedSettings &privacyDefaults)
    : m_files(files)
    , m_defaults(privacyDefaults)
{
}

QCoro::Task<> CrashReportUploader::run(std::optional<QString> directory, CrashReportSending sender, QDateTime now)
{
    if (!directory)
        co_return;
    if (m_running) {
        m_rerunRequested = true;
        co_return;
    }
    m_running = true;
    m_rerunRequested = false;
    RunSummary summary;
    for (;;) {
        co_await uploadPendingReports(*directory, sender, now, summary);
        if (!m_rerunRequested || summary.stopped)
            break;
        m_rerunRequested = false;
    }
    m_running = false;
    if (summary.sent || summary.rejected || summary.skipped || summary.deleted || summary.stopped) {
        if (m_log)
            m_log(summary.logLine());
        else
            DiagnosticLogger::shared().log(DiagnosticLogger::Level::Info, QStringLiteral("CrashReports"), summary.logLine());
    }
}

QCoro::Task<> CrashReportUploader::uploadPendingReports(QString directory, CrashReportSending sender, QDateTime now, RunSummary &summary)
{
    for (const QString &path : m_files.expiredFiles(directory, now)) {
        if (QFile::remove(path))
            ++summary.deleted;
    }
    if (isDeviceOnlyRecognitionEnabled(std::nullopt, m_defaults)) {
        summary.stopped = QStringLiteral("private");
        co_return;
    }
    for (const QString &path : m_files.uploadCandidates(directory, now)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = file.readAll();
        file.close();
        auto mark = [&path] {
            QFile marker(path + QStringLiteral(".uploaded"));
            if (marker.open(QIODevice::WriteOnly))
                marker.close();
        };
        std::optional<QString> kind;
        std::optional<QByteArray> payload = m_files.sanitizedPayload(bytes);
        if (payload) {
            const auto j = json::tryParse(*payload).value_or(nlohmann::json(nlohmann::json::value_t::discarded));
            auto nonEmptyArray = [&](const char *key) {
                auto it = j.find(key);
                return it != j.end() && it->is_array() && !it->empty();
            };
            if (!j.is_discarded() && j.is_object()) {
                if (nonEmptyArray("crashDiagnostics"))
                    kind = QStringLiteral("crash");
                else if (nonEmptyArray("hangDiagnostics"))
                    kind = QStringLiteral("hang");
            }
        }
        if (!kind) {
            mark();
            ++summary.skipped;
            continue;
        }
        int status = 0;
        try {
            status = co_await sender(m_files.reportID(bytes), *kind, *payload);
        } catch (...) {
            summary.stopped = QStringLiteral("network");
            co_return;
        }
        if (status >= 200 && status <= 299) {
            mark();
            ++summary.sent;
        } else if (status == 401 || status == 404 || status == 405 || status == 429) {
            summary.stopped = QString::number(status);
            co_return;
        } else if (status >= 400 && status <= 499) {
            mark();
            ++summary.rejected;
        } else {
            summary.stopped = QString::number(status);
            co_return;
        }
    }
}

} // namespace vesko

#pragma once
// @brief The stored crash and hang reports: which files are sent, which expire, and what of
// a report leaves the machine.
//
// Reports live in the App Group container under "Diagnostics/Reports" as
// "diagnostic_<seconds>_<index>_<tag>.json" (metric payloads as "metrics_..."); a sent or
// refused report gets an empty "<name>.uploaded" marker beside it. A report is reduced to an
// allow-list before it is sent: the time span, the crash and hang entries with their call
// stacks and a few metadata members; the termination reason keeps only its namespace and
// code, and an exception's format string becomes a 12-digit fingerprint.
//
//   CrashReportFolder files;
//   CrashReportUploader pass(files, settings);
//   co_await pass.run(CrashReportFile::reportsDirectory(), sender, QDateTime::currentDateTimeUtc());

#include <service/crashreportuploader.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace vesko {

struct CrashReportFile {
    /// One regular file of the reports folder.
    struct Entry {
        QString path;
        qint64 size = 0;    ///< 0 when it cannot be read
        QDateTime modified; ///< the distant past when it cannot be read
    };

    static constexpr qint64 maximumReportBytes = 262144;
    static constexpr qint64 maximumAgeSeconds = 2592000;

    /// "<App Group container>/Diagnostics/Reports".
    static QString reportsDirectory();

    /// The folder's regular files, hidden ones and links left out, in listing order.
    static std::vector<Entry> entries(const QString &folder);
    /// Unmarked "diagnostic_*.json" reports of at most 262,144 bytes younger than 30 days,
    /// oldest first, equal times by name.
    static QStringList uploadCandidates(const QString &folder, const QDateTime &now);
    /// Reports, metric payloads and markers older than 30 days, in listing order.
    static QStringList expiredFiles(const QString &folder, const QDateTime &now);

    /// The report reduced to its allowed members, compact JSON with sorted keys; nothing when
    /// the bytes are not a JSON object.
    static std::optional<QByteArray> sanitizedPayload(const QByteArray &bytes);
    /// One crash or hang entry reduced; nothing when it is not an object.
    static std::optional<nlohmann::json> sanitizedDiagnostic(const nlohmann::json &element);
    /// "Namespace X, Code 0x1" of a termination reason; nothing when it does not start so.
    static std::optional<QString> normalizedTerminationReason(const nlohmann::json *value);
    /// The first 12 hexadecimal digits of the text's SHA-256.
    static QString fingerprint(const QString &text);
    /// A version-4 UUID made of the bytes' SHA-256: the same bytes, the same identifier.
    static QUuid reportID(const QByteArray &bytes);
};

/// The reports folder as the upload pass reads it.
class CrashReportFolder final : public CrashReportFiles {
public:
    QStringList expiredFiles(const QString &directory, const QDateTime &now) const override
    {
        return CrashReportFile::expiredFiles(directory, now);
    }
    QStringList uploadCandidates(const QString &directory, const QDateTime &now) const override
    {
        return CrashReportFile::uploadCandidates(directory, now);
    }
    std::optional<QByteArray> sanitizedPayload(const QByteArray &bytes) const override { return CrashReportFile::sanitizedPayload(bytes); }
    QUuid reportID(const QByteArray &bytes) const override { return CrashReportFile::reportID(bytes); }
};

} // namespace vesko

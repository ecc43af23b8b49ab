/*
 * Joins a header, the logger's recent text and the stored reports into one text, and gives nothing
 * when only the header would remain. The overload without arguments passes the shared logger, the
 * shared collector and this process's details to the other one, which takes them as parameters. A
 * report that cannot be read or decoded keeps its heading, with a failure line in place of its
 * text.
 */
#include "diagnosticsbundle.h"

#include <support/applicationbuild.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QSysInfo>

namespace vesko {

DiagnosticsBundleInfo DiagnosticsBundleInfo::current()
{
    DiagnosticsBundleInfo info;
    info.generated = QDateTime::currentDateTimeUtc();
    const QString version = QCoreApplication::applicationVersion();
    // An empty version stays unset so that the fallback in the header applies; an empty string
    // would print as a blank.
    if (!version.isEmpty())
        info.version = version;
    info.build = applicationBuild();
    info.os = QSysInfo::prettyProductName();
    info.process = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return info;
}

namespace {

/// The file as UTF-8 text; nothing when it cannot be read or is no valid UTF-8.
std::optional<QString> utf8Text(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    // readAll() returns what it got even when reading fails midway, so the error is checked apart
    // to refuse a partial file.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    // Stateless makes a sequence cut off at the end of the bytes an error instead of input kept
    // for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder returns a lazy proxy; storing it as a QString runs the conversion, which
    // hasError() then reports on.
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

std::optional<QString> diagnosticsBundle(DiagnosticLogger &logger, const MetricKitCollector &collector,
                                         const DiagnosticsBundleInfo &info)
{
    QStringList sections;
    sections << QStringLiteral("=== Vesko Diagnostics Bundle ===\n")
                    + QStringLiteral("Generated: ") + info.generated.toUTC().toString(Qt::ISODate) + u'\n'
                    + QStringLiteral("Platform: Linux\n")
                    + QStringLiteral("App Version: ") + info.version.value_or(QStringLiteral("?")) + QStringLiteral(" (")
                    + info.build.value_or(QStringLiteral("?")) + QStringLiteral(")\n")
                    + QStringLiteral("OS: ") + info.os + u'\n'
                    + QStringLiteral("Process: ") + info.process + u'\n';

    const std::optional<QString> logs = logger.recentLogs();
    if (logs && !logs->isEmpty())
        sections << QStringLiteral("=== Recent Logs ===\n") + *logs;

    const QStringList reports = collector.storedReports();
    if (!reports.isEmpty()) {
        QString section = QStringLiteral("=== MetricKit Reports (%1) ===\n").arg(reports.size());
        for (const QString &path : reports) {
            section += QStringLiteral("\n--- ") + QFileInfo(path).fileName() + QStringLiteral(" ---\n");
            const std::optional<QString> text = utf8Text(path);
            section += text ? *text + u'\n' : QStringLiteral("(failed to read)\n");
        }
        sections << section;
    }
    // The header is always the first section, so a size of 1 means that neither logs nor reports
    // were added.
    if (sections.size() == 1)
        return std::nullopt;
    return sections.join(u'\n');
}

std::optional<QString> diagnosticsBundle()
{
    return diagnosticsBundle(DiagnosticLogger::shared(), MetricKitCollector::shared(), DiagnosticsBundleInfo::current());
}

} // namespace vesko

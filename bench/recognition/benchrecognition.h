#pragma once
// What the accuracy benchmarks share: the models folder they install into, the install of a
// missing model through the application's downloader with its progress on stderr, and a
// failure as one line.

#include <downloaderrors.h>
#include <localrecognitionengine.h>
#include <localrecognitionservice.h>

#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cstdio>
#include <exception>

namespace vesko::bench {

/// The data folder the application keeps its models under in a benchmark: `chosen`, else
/// "recognition-models" in the build folder. Returns its absolute path after making it the
/// application's data folder (XDG_DATA_HOME) for this process; empty when it cannot be made.
inline QString useModelsFolder(const QString &chosen)
{
    const QString folder = QFileInfo(chosen.isEmpty() ? QFileInfo(QCoreApplication::applicationDirPath())
                                                            .dir()
                                                            .filePath(QStringLiteral("recognition-models"))
                                                      : chosen)
                               .absoluteFilePath();
    if (!QDir().mkpath(folder))
        return {};
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder));
    // The service's diagnostic lines would bury the progress.
    QLoggingCategory::setFilterRules(QStringLiteral("com.orvantelisoft.vesko.*.info=false"));
    return folder;
}

inline QString failureText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ModelDownloadFailed &e) {
        return QStringLiteral("%1 (%2 attempts; last: %3)").arg(QString::fromUtf8(e.what())).arg(e.attempts()).arg(failureText(e.underlying()));
    } catch (const LocalRecognitionError &e) {
        return QStringLiteral("%1: %2").arg(QString::fromUtf8(e.what()), e.message());
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

/// Installs `engine`'s model as the application does when it is missing, its progress on stderr.
inline QCoro::Task<> installIfMissing(LocalRecognitionService &service, LocalRecognitionEngine engine)
{
    if (service.isInstalled(engine))
        co_return;
    const QString raw = localengine::rawValue(engine);
    std::fprintf(stderr, "%s: installing into %s\n", qPrintable(raw), qPrintable(service.root()));
    QString last;
    co_await service.install(engine, [&](std::optional<double> fraction, const QString &text) {
        const QString line = fraction ? QStringLiteral("%1 %2 %").arg(text).arg(*fraction * 100, 0, 'f', 0) : text;
        if (line != last)
            std::fprintf(stderr, "%s: %s\n", qPrintable(raw), qPrintable(line));
        last = line;
    });
}

} // namespace vesko::bench

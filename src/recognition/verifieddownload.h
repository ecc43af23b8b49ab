#pragma once
// One file of a model download: fetched resumably (its partial bytes kept in `resumeFile`),
// checked, and only then moved over `destination`. A download that fails the check is deleted
// and gives ModelFileRefused; a failure to move it into place gives
// NetworkTransferError(cannotWriteToFile).
//
// downloadVerifiedFile() runs that under the stall watchdog and its retries, one file at a
// time; fetchVerifiedFile() is one attempt of it, for callers whose retry wrapper spans
// several files.
//
//   co_await downloadVerifiedFile(network, clock, {url, destination, resume, bytes, label},
//                                 check, onBytes, progress, isTransient, token);

#include "downloadwatchdog.h"

#include "cancellation.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace vesko {
class Clock;

struct VerifiedFile {
    QUrl url;
    QString destination;
    QString resumeFile;
    qint64 bytes = 0; ///< the expected size: the bytes reported never pass it
    QString label;    ///< names the file in the watchdog's log lines
};

/// Whether the downloaded file at `path` is the expected one; read errors may be thrown.
using FileCheck = std::function<bool(const QString &path, const CancellationToken &token)>;
/// The bytes of this file received so far, at most its expected size.
using FileBytes = std::function<void(qint64 bytes)>;

/// One attempt: the transfer (its bytes counted on `activity` for the watchdog), the check
/// (as local work) and the move into place.
QCoro::Task<> fetchVerifiedFile(QNetworkAccessManager &network, VerifiedFile file, FileCheck check, FileBytes onBytes,
                                std::shared_ptr<TransferActivity> activity, CancellationToken token = {});

QCoro::Task<> downloadVerifiedFile(QNetworkAccessManager &network, Clock &clock, VerifiedFile file, FileCheck check,
                                   FileBytes onBytes, ModelProgress progress, watchdog::Classifier retryIf,
                                   CancellationToken token = {});

} // namespace vesko

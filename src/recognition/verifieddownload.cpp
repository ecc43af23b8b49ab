/*
 * Takes a file from transfer to installed: it is downloaded under a temporary name, checked, then
 * renamed to the destination, which stays untouched until the check has passed. Cancellation, a
 * refusal or an exception from the check deletes the temporary file first. The retrying entry
 * point wraps the single attempt, and the resume file carries partial bytes between attempts.
 */
#include "verifieddownload.h"

#include "downloaderrors.h"
#include "localrecognitionengine.h"
#include "paths.h"
#include "resumabledownload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <mutex>

namespace vesko {

namespace {

/// Moves the checked download over the destination; the download is removed when it fails.
void moveIntoPlace(const QString &temporary, const QString &destination)
{
    // Always throws, so no step after a failed one runs.
    auto fail = [&](const QString &message) {
        QFile::remove(temporary);
        throw NetworkTransferError(NetworkTransferError::cannotWriteToFile, message);
    };
    if (!paths::ensurePrivateDir(QFileInfo(destination).path()))
        fail(QStringLiteral("cannot create folder"));
    // QFile::rename does not overwrite an existing file, so the old one has to go first.
    if (QFileInfo::exists(destination) && !QFile::remove(destination))
        fail(QStringLiteral("cannot replace ") + destination);
    if (!QFile::rename(temporary, destination))
        fail(QStringLiteral("cannot move into ") + destination);
}

} // namespace

QCoro::Task<> fetchVerifiedFile(QNetworkAccessManager &network, VerifiedFile file, FileCheck check, FileBytes onBytes,
                                std::shared_ptr<TransferActivity> activity, CancellationToken token)
{
    // Each attempt reports zero first, so a retry resets the caller's count before resumed bytes
    // raise it again.
    if (onBytes)
        onBytes(0);
    ResumableDownload::Progress received = [activity, onBytes, bytes = file.bytes](qint64 written) {
        {
            // The inner scope releases the lock before the caller's callback runs.
            std::lock_guard guard(activity->lock());
            activity->recordBytes(written);
        }
        // With 1000 bytes expected and 1200 written, the callback gets 1000 while the activity
        // records 1200.
        if (onBytes)
            onBytes(std::min(written, bytes));
    };
    const auto outcome = co_await ResumableDownload::download(network, file.url, file.resumeFile, received, token, file.bytes);
    const QString temporary = outcome.file;
    // The token can be cancelled after the transfer has finished, when the file already belongs to
    // this function.
    if (token.isCancelled()) {
        QFile::remove(temporary);
        throw CancelledError();
    }
    activity->markLocal();
    bool valid = false;
    try {
        valid = check(temporary, token);
    } catch (...) {
        QFile::remove(temporary);
        throw;
    }
    if (!valid) {
        QFile::remove(temporary);
        throw ModelFileRefused(QFileInfo(file.destination).fileName());
    }
    moveIntoPlace(temporary, file.destination);
}

QCoro::Task<> downloadVerifiedFile(QNetworkAccessManager &network, Clock &clock, VerifiedFile file, FileCheck check,
                                   FileBytes onBytes, ModelProgress progress, watchdog::Classifier retryIf,
                                   CancellationToken token)
{
    // The lambda copies its captures, so the manager goes in as a pointer and must outlive every
    // retry.
    QNetworkAccessManager *client = &network;
    watchdog::Attempt attempt = [client, file, check, onBytes](std::shared_ptr<TransferActivity> activity,
                                                                CancellationToken t) -> QCoro::Task<Unit> {
        co_await fetchVerifiedFile(*client, file, check, onBytes, std::move(activity), t);
        co_return Unit{};
    };
    // Arguments are named: GCC 12 may destroy temporaries passed to a coroutine inside co_await twice.
    const QString label = file.label;
    co_await watchdog::withRetries(clock, label, progress, retryIf, attempt, token);
}

} // namespace vesko

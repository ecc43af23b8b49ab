#include "resumabledownload.h"

#include "downloaderrors.h"
#include "jsoncoding.h"
#include "logging.h"
#include "paths.h"

#include <QCoroNetworkReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <limits>
#include <memory>

VESKO_LOGGING_CATEGORY(lcDownload, "ModelDownload")

namespace vesko {

namespace {

QString folderOf(const QString &file) { return QFileInfo(file).absolutePath(); }

void writeRecord(const QString &resumeFile, const ResumableDownload::ResumeRecord &record)
{
    json::OrderedJson doc;
    doc["version"] = 1;
    doc["url"] = record.url.toString(QUrl::FullyEncoded).toStdString();
    doc["partial"] = record.partial.toStdString();
    doc["bytes"] = record.bytes;
    doc["validator"] = record.validator.toStdString();
    paths::writeFileAtomically(resumeFile, QByteArray::fromStdString(json::writeJson(doc)));
}

struct Attempt {
    QString partialPath;
    QString partialName;
    qint64 offset = 0; // bytes already in the partial file when the attempt began
    qint64 written = 0;
    QString validator;
    bool resumed = false;
    qint64 announced = -1; // the file's full size as the answer's headers give it
    qint64 recorded = -1;  // the byte count the resume record on disk names
};

// The record is kept up as the bytes arrive, not only when a transfer ends: a process that is
// killed, or crashes, continues from the partial file on its next launch.
constexpr qint64 recordEvery = 8 * 1024 * 1024;

enum class AttemptEnd { Done, Refused };

struct AttemptResult {
    AttemptEnd end = AttemptEnd::Done;
    ResumableDownload::Outcome outcome;
};

QString newPartialName() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower() + QStringLiteral(".part"); }

// One HTTP exchange into the partial file. A resumed request that the server refuses outright
// (416, or a failure before any byte) ends with Refused so that the caller starts afresh.
QCoro::Task<AttemptResult> runAttempt(QNetworkAccessManager &network, const QUrl &url, const QString &resumeFile,
                                      Attempt attempt, const ResumableDownload::Progress &progress,
                                      CancellationToken token, qint64 expectedBytes)
{
    if (token.isCancelled())
        throw CancelledError();
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(ResumableDownload::requestTimeoutMs);
    if (attempt.resumed) {
        request.setRawHeader("Range", "bytes=" + QByteArray::number(attempt.offset) + "-");
        request.setRawHeader("If-Range", attempt.validator.toUtf8());
    }

    auto file = std::make_shared<QFile>(attempt.partialPath);
    if (!file->open(attempt.resumed ? (QIODevice::ReadWrite) : (QIODevice::WriteOnly | QIODevice::Truncate)))
        throw NetworkTransferError(NetworkTransferError::cannotWriteToFile, file->errorString());
    file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (attempt.resumed) {
        file->resize(attempt.offset);
        file->seek(attempt.offset);
    }

    std::unique_ptr<QNetworkReply> reply(network.get(request));
    auto state = std::make_shared<Attempt>(attempt);
    auto status = std::make_shared<int>(0);
    auto writeFailed = std::make_shared<bool>(false);
    auto accepted = std::make_shared<bool>(false); // the body belongs in the file
    QNetworkReply *raw = reply.get();
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [=] {
        *status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray etag = raw->rawHeader("ETag");
        const QByteArray modified = raw->rawHeader("Last-Modified");
        if (*status == 206 && state->resumed) {
            *accepted = true;
        } else if (*status >= 200 && *status < 300) {
            // The whole file: a fresh start, or a server that no longer has the resumed one.
            *accepted = true;
            state->offset = 0;
            file->resize(0);
            file->seek(0);
        }
        if (*accepted)
            state->announced = ResumableDownload::announcedSize(
                *status, raw->rawHeader("Content-Range"),
                raw->hasRawHeader("Content-Length") ? std::optional<QByteArray>(raw->rawHeader("Content-Length")) : std::nullopt);
        if (!etag.isEmpty())
            state->validator = QString::fromLatin1(etag);
        else if (!modified.isEmpty())
            state->validator = QString::fromLatin1(modified);
    });
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [=] {
        const QByteArray chunk = raw->readAll();
        if (!*accepted || *writeFailed)
            return;
        if (file->write(chunk) != chunk.size()) {
            *writeFailed = true;
            raw->abort();
            return;
        }
        state->written += chunk.size();
        const qint64 total = state->offset + state->written;
        if (!state->validator.isEmpty() && (state->recorded < 0 || total - state->recorded >= recordEvery)) {
            // What the record names is in the file before the record says so.
            if (file->flush()) {
                writeRecord(resumeFile, {url, state->partialName, total, state->validator});
                state->recorded = total;
            }
        }
        if (progress)
            progress(total);
    });
    CancellationRegistration cancel(token, [guard = QPointer<QNetworkReply>(raw)] {
        if (guard)
            QMetaObject::invokeMethod(guard, [guard] { if (guard) guard->abort(); }, Qt::QueuedConnection);
    });

    if (!raw->isFinished())
        co_await qCoro(raw).waitForFinished(std::chrono::hours(7));
    const QByteArray tail = raw->readAll();
    if (*accepted && !*writeFailed && !tail.isEmpty()) {
        if (file->write(tail) != tail.size())
            *writeFailed = true;
        else
            state->written += tail.size();
    }
    file->flush();
    const qint64 onDisk = file->size();
    file->close();

    const QNetworkReply::NetworkError error = raw->error();
    // A non-2xx answer is the server's word, not a transport failure.
    const bool httpRefusal = *status != 0 && !*accepted;
    const bool transportFailed = error != QNetworkReply::NoError && !httpRefusal;

    auto saveResume = [&] {
        if (*accepted && onDisk > 0 && !state->validator.isEmpty()) {
            writeRecord(resumeFile, {url, state->partialName, onDisk, state->validator});
            return true;
        }
        return false;
    };

    // Only the token cancels: Qt's own transfer time-out aborts the reply as well, and that
    // is a stall to retry.
    if (token.isCancelled()) {
        if (!saveResume())
            QFile::remove(state->partialPath);
        throw CancelledError();
    }
    if (*writeFailed) {
        saveResume();
        if (volumeIsNearlyFull(folderOf(resumeFile)))
            throw DiskFullError();
        throw NetworkTransferError(NetworkTransferError::cannotWriteToFile, QStringLiteral("cannot write the download"));
    }
    if (transportFailed) {
        const bool kept = saveResume();
        if (!kept)
            QFile::remove(state->partialPath);
        if (attempt.resumed && !kept && state->written == 0) {
            QFile::remove(resumeFile);
            co_return AttemptResult{AttemptEnd::Refused, {}};
        }
        if (error == QNetworkReply::OperationCanceledError)
            throw NetworkTransferError(NetworkTransferError::timedOut, raw->errorString());
        // Once the server has begun its answer, a failing connection is a dropped transfer.
        const NetworkTransferError failure = NetworkTransferError::fromReply(error, raw->errorString());
        if (*accepted && failure.urlErrorCode() == NetworkTransferError::unknown)
            throw NetworkTransferError(NetworkTransferError::networkConnectionLost, raw->errorString());
        throw failure;
    }
    // A connection closed early can end the reply without an error (a length the headers did
    // not give ends at the close): fewer bytes than announced, or than expected, is a drop.
    const qint64 complete = state->announced >= 0 ? state->announced : expectedBytes;
    if (*accepted && complete >= 0 && onDisk < complete) {
        if (!saveResume())
            QFile::remove(state->partialPath);
        throw NetworkTransferError(NetworkTransferError::networkConnectionLost,
                                   QStringLiteral("the transfer ended after %1 of %2 bytes").arg(onDisk).arg(complete));
    }
    // A finished exchange: the resume record is spent whatever the status says.
    QFile::remove(resumeFile);
    if (*status == 416 && attempt.resumed) {
        QFile::remove(state->partialPath);
        co_return AttemptResult{AttemptEnd::Refused, {}};
    }
    if (*status < 200 || *status >= 300) {
        QFile::remove(state->partialPath);
        throw ModelDownloadHTTPError(*status);
    }
    const QString finished = folderOf(resumeFile) + QLatin1Char('/')
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toLower() + QStringLiteral(".download");
    if (!QFile::rename(state->partialPath, finished)) {
        QFile::remove(state->partialPath);
        throw NetworkTransferError(NetworkTransferError::cannotWriteToFile, QStringLiteral("cannot keep the download"));
    }
    co_return AttemptResult{AttemptEnd::Done, {finished, *status}};
}

} // namespace

bool ResumableDownload::isAllowedUrl(const QUrl &url)
{
    if (!url.isValid())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    if (url.scheme() != QLatin1String("http"))
        return false;
    const QHostAddress host(url.host());
    return url.host() == QLatin1String("localhost") || (!host.isNull() && host.isLoopback());
}

qint64 ResumableDownload::announcedSize(int status, const QByteArray &contentRange,
                                      const std::optional<QByteArray> &contentLength)
{
    if (status == 206) {
        static const QRegularExpression range(QStringLiteral("^bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)$"));
        const auto match = range.match(QString::fromLatin1(contentRange).trimmed());
        if (!match.hasMatch())
            return -1;
        bool ok = false;
        const qint64 first = match.captured(1).toLongLong(&ok);
        if (!ok)
            return -1;
        const qint64 last = match.captured(2).toLongLong(&ok);
        // A range that ends before it starts, or at the largest number, announces nothing usable.
        return ok && last >= first && last < std::numeric_limits<qint64>::max() ? last + 1 : -1;
    }
    if (!contentLength)
        return -1;
    bool ok = false;
    const qint64 length = contentLength->trimmed().toLongLong(&ok);
    return ok && length >= 0 ? length : -1;
}

std::optional<ResumableDownload::ResumeRecord> ResumableDownload::usableResumeRecord(const QByteArray &bytes,
                                                                                      const QUrl &url,
                                                                                      const QString &folder)
{
    static const QRegularExpression partialName(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.part$"));
    try {
        const json::Json doc = json::parse(bytes);
        if (json::required<qint64>(doc, "version") != 1)
            return std::nullopt;
        ResumeRecord record;
        record.url = QUrl(json::required<QString>(doc, "url"), QUrl::StrictMode);
        record.partial = json::required<QString>(doc, "partial");
        record.bytes = json::required<qint64>(doc, "bytes");
        record.validator = json::required<QString>(doc, "validator");
        if (record.url != url || !partialName.match(record.partial).hasMatch() || record.bytes <= 0
            || record.validator.isEmpty() || record.validator.contains(QLatin1Char('\n'))
            || record.validator.contains(QLatin1Char('\r')))
            return std::nullopt;
        const QFileInfo partial(folder + QLatin1Char('/') + record.partial);
        if (!partial.isFile() || partial.isSymLink() || partial.size() < record.bytes)
            return std::nullopt;
        return record;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

QCoro::Task<ResumableDownload::Outcome> ResumableDownload::download(QNetworkAccessManager &network, QUrl url,
                                                                    QString resumeFile, Progress progress,
                                                                    CancellationToken token, qint64 expectedBytes)
{
    if (!isAllowedUrl(url))
        throw InsecureDownloadError();
    const QString folder = folderOf(resumeFile);
    if (!paths::ensurePrivateDir(folder))
        throw NetworkTransferError(NetworkTransferError::cannotWriteToFile, QStringLiteral("cannot create ") + folder);

    QFile resume(resumeFile);
    if (resume.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = resume.read(64 * 1024);
        resume.close();
        if (const auto record = usableResumeRecord(bytes, url, folder)) {
            Attempt attempt;
            attempt.partialName = record->partial;
            attempt.partialPath = folder + QLatin1Char('/') + record->partial;
            // Bytes written after the record's last count are in the file too (a killed
            // process loses only what it had not handed to the system); the checks of the whole
            // file catch anything else.
            attempt.offset = std::max(record->bytes, QFileInfo(attempt.partialPath).size());
            attempt.validator = record->validator;
            attempt.resumed = true;
            const AttemptResult result = co_await runAttempt(network, url, resumeFile, attempt, progress, token, expectedBytes);
            if (result.end == AttemptEnd::Done)
                co_return result.outcome;
            qCInfo(lcDownload) << "resume refused, starting again";
        }
    }
    Attempt fresh;
    fresh.partialName = newPartialName();
    fresh.partialPath = folder + QLatin1Char('/') + fresh.partialName;
    const AttemptResult result = co_await runAttempt(network, url, resumeFile, fresh, progress, token, expectedBytes);
    co_return result.outcome;
}

} // namespace vesko

#pragma once
// @brief Fetches one remote file so that an interrupted transfer continues where it stopped.
//
// The state of an interrupted transfer is kept in a small resume record (JSON) that the
// caller names, beside the partial file in the same folder:
//
//   {"version":1,"url":"https://.../file","partial":"<uuid>.part","bytes":1048576,
//    "validator":"\"etag\""}
//
// The next call asks for the rest with Range and If-Range; a server that no longer has the
// same file answers with the whole file, which replaces the partial one. The record is
// untrusted input: it is used only when it names this URL, a plain file name in its own folder
// and a validator, and its byte count matches the partial file.
//
// URLs must be HTTPS; plain HTTP is accepted only to this machine (loopback).

#include "cancellation.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace vesko {

class ResumableDownload {
public:
    struct Outcome {
        /// The downloaded file, "<uuid>.download" in the resume record's folder; the caller
        /// owns it and must move or delete it.
        QString file;
        int status = 0;
    };
    struct ResumeRecord {
        QUrl url;
        QString partial;
        qint64 bytes = 0;
        QString validator;
    };
    using Progress = std::function<void(qint64 totalBytesWritten)>;

    /// Throws ModelDownloadHTTPError, NetworkTransferError, InsecureDownloadError or
    /// CancelledError. On a failure after some bytes arrived the resume record is written.
    /// An answer that ends short of the size its headers give, or of `expectedBytes` when
    /// they give none, is a dropped transfer (NetworkTransferError networkConnectionLost).
    static QCoro::Task<Outcome> download(QNetworkAccessManager &network, QUrl url, QString resumeFile,
                                         Progress progress, CancellationToken token = {}, qint64 expectedBytes = -1);

    /// The record in `bytes`, when it is usable for `url` inside `folder`.
    static std::optional<ResumeRecord> usableResumeRecord(const QByteArray &bytes, const QUrl &url,
                                                          const QString &folder);
    /// The full size of the file an answer carries: the end of its Content-Range for a 206, its
    /// Content-Length for a whole file; -1 when the headers do not tell (a length Qt removed for
    /// decompression among them).
    static qint64 announcedSize(int status, const QByteArray &contentRange,
                                const std::optional<QByteArray> &contentLength);
    static bool isAllowedUrl(const QUrl &url);
    static constexpr int requestTimeoutMs = 60'000;
};

} // namespace vesko

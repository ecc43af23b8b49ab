#pragma once
// @brief Why a dictation went where it went: route reasons, the error of a dictation that was
// saved but could not be recognised, the download state of a local model, and the per-account
// folder of recognition receipts (which this application only locates and removes).
//
// A reason is a machine-readable code with a Russian message; its JSON form is
// {"code": ..., "message": ...}, both required.
#include "recordcoding.h"
#include "routereason.h" // RecognitionRouteReason, shared with the translation records

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace vesko {

/// The dictation was saved as a draft but could be neither recognised here nor sent.
class OfflineRecognitionError : public std::exception {
public:
    explicit OfflineRecognitionError(RecognitionRouteReason reason);
    const RecognitionRouteReason &reason() const { return m_reason; }
    /// "Запись сохранена. " + hint + detail (see the .cpp for the rules).
    QString errorDescription() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    RecognitionRouteReason m_reason;
    std::string m_what;
};

/// The state of a local-model download as the interface shows it; the model preparation
/// publishes it. Equal states are the same kind with equal payloads (no fraction on both, or
/// the same one; the same message).
struct RecognitionDownloadState {
    enum class Kind { Downloading, Unavailable, Checking, WaitingForWiFi, WaitingForIdle, Downloaded };
    Kind kind = Kind::Checking;
    std::optional<double> fraction; ///< downloading only; none while the progress is unknown
    QString message;                ///< unavailable only
    static RecognitionDownloadState downloading(std::optional<double> fraction) { return {Kind::Downloading, fraction, {}}; }
    static RecognitionDownloadState unavailable(QString message) { return {Kind::Unavailable, std::nullopt, std::move(message)}; }
    static RecognitionDownloadState of(Kind kind) { return {kind, std::nullopt, {}}; }
    bool operator==(const RecognitionDownloadState &) const = default;
};

/// Per-account recognition receipts: "<recordings>/<owner>/RecognitionReceipts/<owner>/<id>.json"
/// (or "<root>/RecognitionReceipts/<owner>/..."). Opening creates no folder.
class RecognitionReceiptStore {
public:
    /// Throws FileStoreError fileReadInvalidFileName for a non-UUID owner, fileNoSuchFile when
    /// no root is given and the owner's recordings folder cannot be had.
    explicit RecognitionReceiptStore(const QString &ownerID, const std::optional<QString> &root = std::nullopt);
    const QString &ownerID() const { return m_owner; }
    const QString &directory() const { return m_directory; }
    /// Throws fileReadInvalidFileName for a non-UUID id.
    QString receiptURL(const QString &requestID) const;
    /// Removes the receipt when it exists; a failed removal throws FileSystemError.
    void remove(const QString &requestID) const;

private:
    QString m_owner;
    QString m_directory;
};

} // namespace vesko

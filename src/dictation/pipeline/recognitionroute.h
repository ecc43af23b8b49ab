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
#include <variant>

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

/// The state of a local-model download as the interface shows it.
struct RecognitionDownloadState {
    struct Downloading {
        std::optional<double> progress;
        bool operator==(const Downloading &) const = default;
    };
    struct Unavailable {
        QString message;
        bool operator==(const Unavailable &) const = default;
    };
    struct Checking {
        bool operator==(const Checking &) const = default;
    };
    struct WaitingForWiFi {
        bool operator==(const WaitingForWiFi &) const = default;
    };
    struct WaitingForIdle {
        bool operator==(const WaitingForIdle &) const = default;
    };
    struct Downloaded {
        bool operator==(const Downloaded &) const = default;
    };
    std::variant<Downloading, Unavailable, Checking, WaitingForWiFi, WaitingForIdle, Downloaded> value;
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

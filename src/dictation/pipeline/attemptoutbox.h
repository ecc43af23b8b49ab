#pragma once
// @brief Every dictation attempt reported to the service, durably and without duplicates.
//
// Ledger files, per account (lower-case UUID), under "<Application Support>/Vesko/AttemptOutbox/":
//
//   <owner>/events.lock   flock()ed around every read-modify-write (0600, never deleted)
//   <owner>/events.json   {"pending":[events...],"seen":{client_id: seconds since 2001}}
//                         compact, keys sorted, written atomically
//
// An event is stored before anything is sent; pending events of the signed-in account go to
// POST "v1/analytics/attempts" in batches of at most 50 whenever the device is online, the
// service address and a token are known and the account is not device-only; an event leaves
// the ledger only when the service acknowledges its client id. Failed uploads back off
// 15, 30, 60, 120, 240, 300 s. A ledger that cannot be decoded is moved aside
// ("events.json.damaged-<time>") and a fresh one started, so one bad file never stops the
// reporting for good; the move is logged once.
//
// Main thread; timers run on the injected clock.
#include "backoff.h"
#include "clockfwd.h"
#include "networkaccess.h"

#include <QByteArray>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace vesko {

class TypedSettings;

class DictationAttemptAnalytics : public QObject {
    Q_OBJECT
public:
    enum class Phase { started, succeeded, failed, cancelled };
    enum class Source { ios, macos };
    enum class Code { unknown, network, no_signal, no_frames, no_speech, input_unavailable, local_model, storage };

    struct Event {
        QString clientId;
        QString attemptId;
        Phase kind = Phase::started;
        QString occurredAt;
        Source source = Source::macos;
        std::optional<Code> code;
        std::optional<QString> appVersion;
        bool operator==(const Event &) const = default;
    };
    struct Ledger {
        std::vector<Event> pending;
        std::map<QString, QDateTime> seen;
        bool operator==(const Ledger &) const = default;
    };

    struct Options {
        QString root;              ///< empty: "<Application Support>/Vesko/AttemptOutbox"
        Clock *clock = nullptr;    ///< the system clock when absent
        TypedSettings *privacyDefaults = nullptr;
        std::optional<QString> appVersion; ///< "1.4+27"; absent: no app_version
        /// Adds the client-context headers (and the device id) to an upload.
        std::function<void(QNetworkRequest &)> decorate;
        std::function<void(const QString &)> log; ///< "Attempts" warnings; the diagnostic logger by default
    };

    explicit DictationAttemptAnalytics(Options options, QObject *parent = nullptr);
    ~DictationAttemptAnalytics() override;

    // --- identifiers and coding ---------------------------------------------------------------

    /// SHA-256 of the UTF-8 text, first 16 bytes, version nibble 5 and the RFC variant, in
    /// lower-case 8-4-4-4-12 form ("abc" gives ba7816bf-8f01-5fea-8141-40de5dae2223).
    static QString stableIdentifier(const QString &text);
    /// "vesko-attempt-v1:<account>:<attempt>" and "<attempt_id>:<kind>".
    static QString attemptIdentifier(const QString &account, const QUuid &attempt);
    static QString clientIdentifier(const QString &attemptId, Phase kind);
    static QByteArray encodeLedger(const Ledger &ledger);
    static Ledger decodeLedger(const QByteArray &bytes);
    static QByteArray encodeBatch(const std::vector<Event> &events);
    /// The acknowledged ids, or none when the body is not an ACK.
    static std::optional<std::vector<QString>> decodeAck(const QByteArray &body);

    // --- the ledger (each call locks the account's file) ---------------------------------------

    QString ledgerFolder(const QString &owner) const;
    /// Runs `change` on the owner's ledger under its file lock; writes when it changed or when
    /// no file existed. Throws FileSystemError.
    void withLedger(const QString &owner, const std::function<void(Ledger &)> &change);
    std::vector<Event> readBatch(const QString &owner);
    std::vector<QString> readSeenIDs(const QString &owner);
    void clearLedger(const QString &owner);
    void removeAcknowledged(const QString &owner, const QSet<QString> &ids);
    static void appendEvent(Ledger &ledger, const Event &event, const QDateTime &at);

    // --- the outbox ---------------------------------------------------------------------------

    void record(const QString &owner, const QString &clientId, const QString &attemptId, Phase kind, const QDateTime &at,
                Source source = Source::macos, std::optional<Code> code = std::nullopt);
    void updateSession(const QString &baseURL, const QString &token, const std::optional<QString> &account);
    void flush();
    void discardAccount(const QString &account);
    /// The network path: becoming (or staying) online sends at once.
    void setOnline(bool online);

    bool isOnline() const { return m_online; }
    bool hasUploadInFlight() const { return !m_flight.isNull(); }
    bool hasArmedSend() const { return m_retry != 0; }
    double retryDelay() const { return m_retryBackoff.nextDelay(); }

private:
    void send();
    void scheduleSend(double seconds);
    void cancelRetry();
    void handleResponse(const QUuid &flight, const QString &owner, const std::vector<Event> &batch, int status,
                        const QByteArray &body, bool transportError);
    void warn(const QString &message);

    Options m_options;
    Clock &m_clock;
    VeskoNetworkAccessManager m_network;
    bool m_online = true;
    std::optional<QString> m_owner;
    QString m_token;
    QString m_base;
    QUuid m_flight;
    ClockTimerId m_retry = 0;
    RetryBackoff m_retryBackoff{15, 300};
    QSet<QString> m_seen;
    QSet<QString> m_movedAside;
};

} // namespace vesko


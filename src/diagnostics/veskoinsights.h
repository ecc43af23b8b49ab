#pragma once
// @brief The product-insight outbox: client context, acquisition answers and summary ratings,
// kept per account on disk and delivered to the service one at a time.
//
// Files, per account (lower-case UUID), under "<App Group>/VeskoProductInsights/" (the
// application's data folder when there is no App Group):
//
//   <owner>/queue.lock   flock()ed around every read-modify-write (0600, never deleted)
//   <owner>/queue.json   {"pending":[{"key","kind","revision","body"(Base64)}],"revision":n}
//
// Every record replaces the pending entry of its key and goes to the end; the first pending
// entry goes out as PUT "v1/audience/<key>" (the key percent-encoded as one path segment)
// with the bearer token; it leaves the ledger when the service saves it or rejects it with
// 400 or 409. Deliveries follow each other 0.1 s apart; a failure pauses the outbox for 30 s.
// Redirects are never followed. A "queue.json" that cannot be decoded is moved aside
// ("queue.json.damaged-<ms>") and a fresh ledger started, so one bad file does not stop the
// outbox for good.
//
// Every public call may come from any thread; the state lives on the outbox's own thread.
//
//   VeskoInsights insights({});
//   analytics.setOutboxes(&insights, attempts);
//   insights.recordAcquisition("search", "");
#include <service/analyticsclient.h>
#include <support/clockfwd.h>

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>
#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <atomic>
#include <functional>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace vesko {

class VeskoInsights final : public QObject, public SessionOutbox {
    Q_OBJECT
public:
    static constexpr int capacity = 1000;

    struct Entry {
        QString key;
        QString kind;
        std::int64_t revision = 0;
        QByteArray body;
        bool operator==(const Entry &) const = default;
    };
    struct Ledger {
        std::vector<Entry> pending;
        std::int64_t revision = 0;
        bool operator==(const Ledger &) const = default;
    };

    struct Options {
        QString root;           ///< empty: "<App Group or data folder>/VeskoProductInsights"
        Clock *clock = nullptr; ///< the system clock when absent
        /// false: nothing is recorded and no session is taken over. Absent: the application's
        /// "VeskoInsightsEnabled" switch, read on every call (only an explicit "no" turns it off).
        std::optional<bool> enabled;
        /// The client context object; the process's own when absent.
        std::function<nlohmann::json()> clientContext;
        std::function<void(const QString &)> log; ///< "Insights" warnings; the diagnostic logger by default
        /// Tests only: accept "http" for a loopback service.
        bool allowLoopbackHttp = false;
    };

    explicit VeskoInsights(Options options, QObject *parent = nullptr);
    ~VeskoInsights() override;

    /// The application's outbox (set up by the application), or null.
    static VeskoInsights *shared();
    static void setShared(VeskoInsights *outbox);

    // SessionOutbox
    void updateSession(const QString &baseURL, const QString &token, const std::optional<QString> &account) override;
    void clearSession() override;
    void flush() override;

    void forgetAccount(const QString &account);
    /// The onboarding answer: `sourceKind` one of "website", "search", "referral",
    /// "own_telegram", "telegram"; `sourceName` may be empty.
    void recordAcquisition(const QString &sourceKind, const QString &sourceName);
    /// A summary rating; `subjectId` a UUID text, `subjectVersion` the summary's creation time.
    void recordFeedback(const QString &subjectId, const QString &subjectVersion, bool liked,
                        const std::optional<QString> &reason = std::nullopt);

    // --- coding and rules (public for tests and the fuzz target) --------------------------------

    /// Throws json::DecodeError unless all six keys are there with their types.
    static Ledger decodeLedger(const QByteArray &bytes);
    static QByteArray encodeLedger(const Ledger &ledger);
    /// The record id: SHA-256 of "<account>|<key>", version 5 and the RFC variant.
    static QString recordIdentifier(const QString &account, const QString &key);
    /// Appends (replacing the key) with the enrichment of its kind; false when the ledger is full.
    static bool appendEntry(Ledger &ledger, const QString &account, const QString &kind, const QString &key,
                            nlohmann::json body, std::int64_t nowMs, const nlohmann::json &clientContext);
    std::optional<QUrl> validatedBaseURL(const QString &text) const;
    /// "<base>/v1/audience/<key>" with the key as one percent-encoded path segment.
    static QUrl deliveryURL(const QUrl &base, const QString &key);

    QString ledgerFolder(const QString &owner) const;
    /// The account's ledger as on disk (tests).
    Ledger readLedger(const QString &owner);

    /// Blocks until every queued call has run (tests, shutdown).
    void drain();
    bool hasDeliveryInFlight();
    bool hasScheduledDelivery();

private:
    bool isEnabled() const;
    void post(std::function<void()> work);
    void submit(const QString &kind, const QString &key, const nlohmann::json &body);
    void store(const QString &kind, const QString &key, const nlohmann::json &body);
    void deliver();
    void scheduleDelivery(double seconds);
    void cancelRetry();
    void finishDelivery(const QString &owner, const QUuid &flight, int status, bool accepted, const Entry &entry);
    void withLedger(const QString &owner, const std::function<void(Ledger &)> &change);
    nlohmann::json clientContext() const;
    void warn(const QString &message);

    Options m_options;
    Clock &m_clock;
    QThread m_thread;
    QObject *m_worker = nullptr;
    // Owned by the outbox's thread:
    QNetworkAccessManager *m_network = nullptr;
    std::optional<QString> m_owner;
    QString m_token;
    QString m_baseURL;
    QUuid m_flight;
    ClockTimerId m_retry = 0;
    std::uint64_t m_retryGeneration = 0;
};

} // namespace vesko

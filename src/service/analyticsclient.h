#pragma once
// @brief Product-analytics events: filtered by fixed allow-lists, buffered, sent in batches.
//
// track() may be called from any thread; it filters on the caller's thread (device-only
// suppression, the event and property tables) and queues the event on the client's own
// thread. A batch goes out when 20 events are buffered and at flushAll(). A batch the service
// refuses (4xx) is dropped; one it does not answer, or answers with another failure, goes back
// to the front of the buffer (the buffer keeps at most maxBufferedEvents; the oldest events go
// first). Events without a session, and events of
// a previous account, are dropped. The same object hands the session to the product-insights
// and dictation-attempt outboxes and flushes them. Its destruction waits up to 2 s for a
// batch still on its way (the one flushAll() started at termination).
//
//   AnalyticsClient::shared().track("dictation_started", {{"source", "mac"}, {"mode", "cloud"}});

#include "deviceidentity.h"

#include <QObject>
#include <QString>
#include <QThread>

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace vesko {
class TypedSettings;

/// Another outbox that receives the service session (product insights, dictation attempts).
class SessionOutbox {
public:
    virtual ~SessionOutbox() = default;
    virtual void updateSession(const QString &baseURL, const QString &token, const std::optional<QString> &account) = 0;
    virtual void clearSession() { updateSession(QString(), QString(), std::nullopt); }
    virtual void flush() = 0;
};

using AnalyticsProperties = std::map<QString, nlohmann::json>;

class AnalyticsClient : public QObject {
    Q_OBJECT
public:
    static constexpr int maxBatchSize = 20;
    static constexpr int maxBufferedEvents = 200;

    struct Event {
        QString name;
        AnalyticsProperties properties;
    };

    /// `defaults` holds the device-only policy and the device header values.
    AnalyticsClient(TypedSettings &defaults, DeviceIdentity *identity);
    ~AnalyticsClient() override;

    /// The process-wide client (set up by the application with its settings).
    static AnalyticsClient *shared();
    static void setShared(AnalyticsClient *client);

    void setOutboxes(SessionOutbox *insights, SessionOutbox *attempts);

    void track(const QString &name, const AnalyticsProperties &properties = {});
    void updateSession(const QString &baseURL, const QString &token, const std::optional<QString> &account);
    void clearSession();
    void flushAll();

    /// The filtered properties, or nothing when the event is not allowed.
    static std::optional<AnalyticsProperties> sanitizedProperties(const QString &name, const AnalyticsProperties &properties);
    static bool isDeviceOnlySuppressed(const QString &name);

    /// Blocks until every queued operation has run (tests, shutdown).
    void drain();
    /// The events currently buffered (tests).
    std::vector<Event> buffered();

private:
    void append(Event event);
    void flush();
    void send(std::vector<Event> batch, const QString &baseURL, const QString &token, const std::optional<QString> &account);
    void post(std::function<void()> work);

    TypedSettings &m_defaults;
    DeviceIdentity *m_identity;
    SessionOutbox *m_insights = nullptr;
    SessionOutbox *m_attempts = nullptr;
    QThread m_thread;
    QObject *m_worker = nullptr;
    QNetworkAccessManager *m_network = nullptr;
    QNetworkReply *m_reply = nullptr; ///< the batch on its way, if any
    // Owned by the client's thread:
    std::vector<Event> m_buffer;
    QString m_baseURL;
    QString m_token;
    std::optional<QString> m_account;
    bool m_sending = false;
    bool m_flushRequested = false; ///< flushAll() came while a batch was on its way
};

} // namespace vesko

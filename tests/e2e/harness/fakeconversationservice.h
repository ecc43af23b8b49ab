#pragma once
// @brief The conversation endpoints of the Vesko service, added to a FakeVeskoService: the
// summary of a transcript, and the account's conversation store the sync engine uploads to and
// reads changes from. A change "from another device" is filed with changeFromAnotherDevice();
// the application hears of it over the hosted backend's realtime channel
// ("conversation_sync_events") and then reads the next changes page.
//
//   FakeConversationService conversations(desktop.service());
//   conversations.setSummary(QStringLiteral("Итоги встречи"), QStringLiteral("Обсудили сроки."));
//   ... conversations.stored(id)->payload ...

#include "fakeveskoservice.h"

#include <QDateTime>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace vesko::e2e {

class FakeConversationService {
public:
    /// One conversation as the service keeps it (its payload as the application packed it).
    struct Stored {
        QString id;
        QString createdAt;
        QString updatedAt;
        QString payload;
        bool archived = false;
        bool deleted = false;
    };

    explicit FakeConversationService(FakeVeskoService &service);

    /// The reply of every following summary request.
    void setSummary(const QString &title, const QString &overview, const QStringList &decisions = {},
                    const QStringList &tasks = {});

    /// Following summary requests are never answered (the run stays under way until cancelled).
    void holdSummaries(bool hold) { m_holdSummaries = hold; }
    /// Following summary requests are answered with this error status and raw message; 0 ends it.
    void failSummaries(int status, const QString &message = {})
    {
        m_failStatus = status;
        m_failMessage = message;
    }

    /// Every POST "/v1/summaries/conversation" received.
    std::vector<test::RecordedRequest> summaryRequests() const;
    /// Every PUT "/v1/conversations/<id>" received, in order.
    std::vector<test::RecordedRequest> uploads() const;
    /// The conversation under `id` (any letter case), as last written.
    std::optional<Stored> stored(const QString &id) const;

    /// Files `payload` under `id` as another device would: the next changes page carries it.
    void changeFromAnotherDevice(const QString &id, const QDateTime &created, const QDateTime &updated, const QString &payload);

private:
    std::optional<test::FakeResponse> route(const test::RecordedRequest &request);
    test::FakeResponse changes(const test::RecordedRequest &request) const;
    test::FakeResponse snapshot() const;
    test::FakeResponse upload(const QString &id, const test::RecordedRequest &request);

    FakeVeskoService &m_service;
    QString m_title = QStringLiteral("Разговор");
    QString m_overview = QStringLiteral("Обсудили планы.");
    QStringList m_decisions;
    QStringList m_tasks;
    bool m_holdSummaries = false;
    int m_failStatus = 0;
    QString m_failMessage;
    std::map<QString, Stored> m_store; // by lower-case id
    std::vector<std::pair<qint64, QString>> m_feed; // change sequence -> id
    qint64 m_sequence = 0;
    std::optional<std::pair<QDateTime, QString>> m_directory;
};

} // namespace vesko::e2e

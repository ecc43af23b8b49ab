#pragma once
// @brief The search behind the transcript list: 0.2 s after the last keystroke, 40 matches a
// page, further pages on request.
//
// Pages come from TranscriptHistorySource::searchHistory: the account's store when it is open,
// else a scan of the service's snapshot pages filtered on the device (the query never leaves
// the device). Each search records the account revision it started under and a generation;
// a late page of an older search or of another account changes nothing.

#include "store/transcriptdatabase.h"
#include "sync/transcriptsyncservice.h"

#include "cancellation.h"
#include "clockfwd.h"

#include <QCoroTask>
#include <QObject>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace vesko {

/// What the search needs of the transcript manager.
class TranscriptHistorySource {
public:
    virtual ~TranscriptHistorySource() = default;
    virtual std::optional<QUuid> currentAccountRevision() const = 0;
    /// One page of up to 40 matches after `cursor`; throws CancelledError when the account
    /// revision is gone or changed meanwhile.
    virtual QCoro::Task<TranscriptSearchPage> searchHistory(QString query, std::optional<SharedTranscriptSnapshot> cursor) = 0;
};

/// The matching rule: the query (as one string, letter case ignored) in the raw or clean text,
/// the language or any alternative text. An empty query matches nothing.
bool transcriptMatches(const SharedTranscriptSnapshot &item, const QString &query);

inline constexpr qint64 historySearchPageSize = 40;

/// The service path of one page: snapshot pages of 100 filtered on the device until 41
/// matches. `isCurrent` is asked after every page. A page that is not authoritative fails
/// with "Не удалось подтвердить результаты поиска."; a cursor seen before in this scan, or a
/// scan longer than `maxPages`, fails with "Не удалось продолжить поиск.".
QCoro::Task<TranscriptSearchPage> searchServiceHistory(TranscriptSyncService &client, QString baseURL, QString accessToken,
                                                       QString query, std::optional<SharedTranscriptSnapshot> cursor,
                                                       std::function<bool()> isCurrent, int maxPages = 1000);

/// The local path: the store's search, then the revision check.
QCoro::Task<TranscriptSearchPage> searchLocalHistory(TranscriptDatabase &db, QString query,
                                                     std::optional<SharedTranscriptSnapshot> cursor,
                                                     std::function<bool()> isCurrent);

class TranscriptHistorySearch : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUuid resultsRevision READ resultsRevision NOTIFY resultsChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(QString errorText READ errorTextOrEmpty NOTIFY errorTextChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY hasMoreChanged)
public:
    explicit TranscriptHistorySearch(Clock &clock = systemClock(), QObject *parent = nullptr);

    const std::vector<SharedTranscriptSnapshot> &results() const { return m_results; }
    QUuid resultsRevision() const { return m_resultsRevision; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorText() const { return m_errorText; }
    QString errorTextOrEmpty() const { return m_errorText.value_or(QString()); }
    bool hasMore() const { return m_hasMore; }

    QCoro::Task<> scheduleSearch(QString text, TranscriptHistorySource &manager, CancellationToken cancel = {});
    QCoro::Task<> loadMore(TranscriptHistorySource &manager, CancellationToken cancel = {});
    /// `results` while they belong to `text` (trimmed) and to the manager's current account.
    std::vector<SharedTranscriptSnapshot> visibleResults(const QString &text, const TranscriptHistorySource &manager) const;

    static constexpr Duration debounce = std::chrono::milliseconds(200);

Q_SIGNALS:
    void resultsChanged();
    void isLoadingChanged();
    void errorTextChanged();
    void hasMoreChanged();

private:
    void setResults(std::vector<SharedTranscriptSnapshot> results);
    void setLoading(bool loading);
    void setError(std::optional<QString> text);
    void setHasMore(bool hasMore);

    Clock &m_clock;
    std::vector<SharedTranscriptSnapshot> m_results;
    QUuid m_resultsRevision = QUuid::createUuid();
    bool m_isLoading = false;
    std::optional<QString> m_errorText;
    bool m_hasMore = false;
    std::optional<SharedTranscriptSnapshot> m_next;
    QUuid m_generation = QUuid::createUuid();
    std::optional<QUuid> m_ownerRevision;
    QString m_query;
};

} // namespace vesko

/*
 * Finds transcripts in the local store or in the service's pages and keeps the state of the
 * visible search. scheduleSearch clears that state and fills it with the first page; loadMore
 * reuses the stored query and m_next to append another. Both compare m_generation after their
 * awaits: each scheduleSearch replaces it, so a page fetched under an older value is dropped and
 * overlapping coroutines cannot mix their rows. This object and the source must outlive a running
 * call, since both are used again after it resumes.
 */
#include "historysearch.h"

#include "async.h"

#include <QSet>

namespace vesko {

namespace {

const QString kSearchFailed = QStringLiteral("Не удалось выполнить поиск. Попробуй ещё раз.");
const QString kMoreFailed = QStringLiteral("Не удалось загрузить результаты. Попробуй ещё раз.");
const QString kUnconfirmed = QStringLiteral("Не удалось подтвердить результаты поиска.");
const QString kCannotContinue = QStringLiteral("Не удалось продолжить поиск.");

bool containsText(const QString &haystack, const QString &query)
{
    // The guard is needed because contains() finds an empty string in any text.
    return !query.isEmpty() && haystack.contains(query, Qt::CaseInsensitive);
}

} // namespace

bool transcriptMatches(const SharedTranscriptSnapshot &item, const QString &query)
{
    if (containsText(item.rawText, query) || containsText(item.cleanText, query) || containsText(item.language, query))
        return true;
    if (item.stylizations) {
        for (const auto &s : *item.stylizations) {
            if (containsText(s.text, query))
                return true;
        }
    }
    return false;
}

QCoro::Task<TranscriptSearchPage> searchLocalHistory(TranscriptDatabase &db, QString query,
                                                     std::optional<SharedTranscriptSnapshot> cursor,
                                                     std::function<bool()> isCurrent)
{
    TranscriptSearchPage page = co_await db.searchTranscripts(query, cursor, historySearchPageSize);
    // Asked after the await, since the account may change while the store is searching; the page
    // is then discarded by the exception.
    if (!isCurrent())
        throw CancelledError();
    co_return page;
}

QCoro::Task<TranscriptSearchPage> searchServiceHistory(TranscriptSyncService &client, QString baseURL, QString accessToken,
                                                       QString query, std::optional<SharedTranscriptSnapshot> cursorItem,
                                                       std::function<bool()> isCurrent, int maxPages)
{
    std::optional<QString> cursor;
    if (cursorItem)
        cursor = TranscriptSearchPage::makeCursor(*cursorItem);
    std::vector<SharedTranscriptSnapshot> matches;
    // A cursor that comes back (A, B, A ...) would scan forever: every cursor is seen once.
    QSet<QString> seenCursors;
    // The starting cursor counts as seen, so an answer that points back to it fails at once
    // instead of repeating the scan.
    if (cursor)
        seenCursors.insert(*cursor);
    int pages = 0;
    // One match beyond the page size is collected just to learn whether more exist: 41 found means
    // another page, 40 at the end of the scan means none.
    while (qint64(matches.size()) <= historySearchPageSize) {
        TranscriptSnapshotPage page = co_await client.fetchTranscriptSnapshot(baseURL, accessToken, 100, cursor);
        if (!isCurrent())
            throw CancelledError();
        if (!page.authoritative)
            throw VeskoAPIError::network(kUnconfirmed);
        for (auto &item : page.items) {
            if (transcriptMatches(item, query))
                matches.push_back(std::move(item));
            if (qint64(matches.size()) == historySearchPageSize + 1)
                break;
        }
        if (qint64(matches.size()) > historySearchPageSize || !page.nextCursor)
            break;
        // Only pages that lead to another are counted: with maxPages 3 the scan fails on the third
        // page if that still names a next cursor and 41 matches were not reached.
        if (seenCursors.contains(*page.nextCursor) || ++pages >= maxPages)
            throw VeskoAPIError::network(kCannotContinue);
        seenCursors.insert(*page.nextCursor);
        cursor = page.nextCursor;
    }
    TranscriptSearchPage result;
    if (qint64(matches.size()) > historySearchPageSize) {
        matches.resize(std::size_t(historySearchPageSize));
        // The next cursor is made from the 40th item, so the dropped 41st is left to the following
        // scan.
        result.next = matches.back();
    }
    result.items = std::move(matches);
    co_return result;
}

TranscriptHistorySearch::TranscriptHistorySearch(Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
}

void TranscriptHistorySearch::setResults(std::vector<SharedTranscriptSnapshot> results)
{
    m_results = std::move(results);
    // A new id for each replacement, even by equal rows, lets observers compare one value instead
    // of the list.
    m_resultsRevision = QUuid::createUuid();
    Q_EMIT resultsChanged();
}

void TranscriptHistorySearch::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void TranscriptHistorySearch::setError(std::optional<QString> text)
{
    if (m_errorText == text)
        return;
    m_errorText = std::move(text);
    Q_EMIT errorTextChanged();
}

void TranscriptHistorySearch::setHasMore(bool hasMore)
{
    if (m_hasMore == hasMore)
        return;
    m_hasMore = hasMore;
    Q_EMIT hasMoreChanged();
}

QCoro::Task<> TranscriptHistorySearch::scheduleSearch(QString text, TranscriptHistorySource &manager, CancellationToken cancel)
{
    const QUuid token = QUuid::createUuid();
    // Taking over the generation before the first await makes every run still waiting stale.
    m_generation = token;
    m_query = text.trimmed();
    m_ownerRevision = manager.currentAccountRevision();
    setResults({});
    m_next.reset();
    setHasMore(false);
    setError(std::nullopt);
    // A superseded run no longer matches the generation and will not clear its flag, so that is
    // done here, even when no new search follows.
    setLoading(false);
    if (m_query.isEmpty() || !m_ownerRevision)
        co_return;
    setLoading(true);

    // A further keystroke within 200 ms replaces the generation, and the older run ends here
    // without having asked the source.
    const bool slept = co_await sleepFor(m_clock, debounce, cancel);
    if (m_generation != token)
        co_return; // a newer search owns the fields
    std::optional<TranscriptSearchPage> page;
    // A sleep that returns false skips the search. If the token was cancelled, current is false
    // below and no error text appears.
    bool failed = !slept;
    if (slept) {
        try {
            page = co_await manager.searchHistory(m_query, std::nullopt);
        } catch (...) {
            failed = true;
        }
    }
    // The revision is compared as well because an account change does not renew the generation. A
    // CancelledError thrown for such a change sets failed but stays silent, since current is
    // false.
    const bool current = m_generation == token && !cancel.isCancelled() && m_ownerRevision == manager.currentAccountRevision();
    if (current && !failed) {
        setResults(std::move(page->items));
        m_next = page->next;
        setHasMore(m_next.has_value());
    } else if (current && failed) {
        setError(kSearchFailed);
    }
    // Depends on the generation alone: a cancelled run still ends its loading state, while the
    // flag of a newer search is left untouched.
    if (m_generation == token)
        setLoading(false);
}

QCoro::Task<> TranscriptHistorySearch::loadMore(TranscriptHistorySource &manager, CancellationToken cancel)
{
    // m_isLoading also keeps two page loads from overlapping; no co_await lies between this test
    // and setting it.
    if (m_isLoading || !m_hasMore)
        co_return;
    if (m_ownerRevision != manager.currentAccountRevision())
        co_return;
    // The generation is borrowed, not renewed, so a scheduleSearch during the await makes this
    // page stale.
    const QUuid token = m_generation;
    setLoading(true);
    setError(std::nullopt);
    std::optional<TranscriptSearchPage> page;
    bool failed = false;
    try {
        page = co_await manager.searchHistory(m_query, m_next);
    } catch (...) {
        failed = true;
    }
    const bool current = m_generation == token && !cancel.isCancelled() && m_ownerRevision == manager.currentAccountRevision();
    if (current && !failed) {
        // Pages may overlap, so ids already shown are skipped: a, b followed by b, c becomes a, b,
        // c.
        QSet<QString> shown;
        for (const auto &r : m_results)
            shown.insert(r.id);
        std::vector<SharedTranscriptSnapshot> merged = m_results;
        for (auto &item : page->items) {
            if (!shown.contains(item.id))
                merged.push_back(std::move(item));
        }
        setResults(std::move(merged));
        m_next = page->next;
        setHasMore(m_next.has_value());
    } else if (current && failed) {
        // m_next and m_hasMore keep their values, so the same page can be requested again.
        setError(kMoreFailed);
    }
    if (m_generation == token)
        setLoading(false);
}

std::vector<SharedTranscriptSnapshot> TranscriptHistorySearch::visibleResults(const QString &text,
                                                                            const TranscriptHistorySource &manager) const
{
    // As soon as the typed text differs from the stored query, the old rows are hidden, even
    // before scheduleSearch has cleared them. Outer spaces make no difference.
    if (m_ownerRevision == manager.currentAccountRevision() && m_query == text.trimmed())
        return m_results;
    return {};
}

} // namespace vesko

#include "moc_historysearch.cpp"

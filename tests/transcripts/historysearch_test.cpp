// Composing the published history and the history search (debounce, pages, staleness, the
// service path's cursor checks).

#include "storetesthelpers.h"

#include "clock.h"

#include "history/composehistory.h"
#include "history/historysearch.h"

#include "async.h"
#include "virtualclock.h"

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::test;

namespace {

SharedTranscriptSnapshot at(const QString &id, const QString &createdAt) { return snap(id, createdAt); }

// Ids count from 1 in the order given, and the times alone differ, which is what the choice
// between two lists depends on.
std::vector<SharedTranscriptStylization> styles(std::initializer_list<const char *> times)
{
    std::vector<SharedTranscriptStylization> out;
    int n = 0;
    for (const char *t : times)
        out.push_back({QString::number(++n), "formal", "t", t});
    return out;
}

TEST(ComposeHistory, Table)
{
    auto latest = at("L", "2026-03-01T09:00:00.000Z");
    // A latest entry that the page lacks is added, so it shows even with an empty page.
    EXPECT_EQ(composeHistory({}, latest).size(), 1u);
    auto trashedLatest = latest;
    trashedLatest.archivedAt = "2026-03-01T10:00:00.000Z";
    // Once archived, the latest entry is not added.
    EXPECT_TRUE(composeHistory({}, trashedLatest).empty());

    // A trashed copy in the page never survives, even when it is the latest entry.
    auto trashedCopy = at("L", "2026-03-01T09:00:00.000Z");
    // Any value marks the entry as trashed; the text is not parsed as a time.
    trashedCopy.archivedAt = "x";
    const auto withTrashed = composeHistory({trashedCopy, at("B", "2026-03-01T08:00:00.000Z")}, trashedLatest);
    ASSERT_EQ(withTrashed.size(), 1u);
    EXPECT_EQ(withTrashed[0].id, "B");

    // Sorted newest first, stable for equal times.
    const auto sorted = composeHistory({at("old", "2026-01-01T00:00:00.000Z"), at("tie1", "2026-02-01T00:00:00.000Z"),
                                        at("tie2", "2026-02-01T00:00:00.000Z")},
                                       std::nullopt);
    // Both ties have the same time and keep the order they had in the page.
    EXPECT_EQ(sorted[0].id, "tie1");
    EXPECT_EQ(sorted[1].id, "tie2");
    EXPECT_EQ(sorted[2].id, "old");

    // Stylizations: equal newest times take the latest entry's; a newer page copy keeps its own.
    auto pageCopy = at("L", "2026-03-01T09:00:00.000Z");
    pageCopy.stylizations = styles({"2026-03-01T09:05:00.000Z"});
    latest.stylizations = styles({"2026-03-01T09:01:00.000Z", "2026-03-01T09:05:00.000Z"});
    // Both lists end at 09:05, and on a tie the latest entry's list of two replaces the page's
    // list of one.
    EXPECT_EQ(composeHistory({pageCopy}, latest)[0].stylizations->size(), 2u);
    pageCopy.stylizations = styles({"2026-03-01T09:06:00.000Z"});
    // Now the page's 09:06 is newer than 09:05, so its single stylization stays.
    EXPECT_EQ(composeHistory({pageCopy}, latest)[0].stylizations->size(), 1u);
    latest.stylizations.reset();
    // A latest entry without stylizations must not wipe those of the page.
    EXPECT_EQ(composeHistory({pageCopy}, latest)[0].stylizations->size(), 1u);

    // 501 items: the 500 newest.
    std::vector<SharedTranscriptSnapshot> many;
    // The times rise with the number, as minutes and seconds: item 500 gets 08:08:20. The newest
    // is therefore last in the input, and item 0 is the one cut off.
    for (int i = 0; i < 501; ++i)
        many.push_back(at(QString::number(i), QStringLiteral("2026-03-01T08:%1:%2.000Z").arg(i / 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'))));
    const auto capped = composeHistory(many, std::nullopt);
    ASSERT_EQ(capped.size(), 500u);
    EXPECT_EQ(capped.front().id, "500");
    EXPECT_EQ(capped.back().id, "1");
}

class FakeSource : public TranscriptHistorySource {
public:
    std::optional<QUuid> revision = QUuid::createUuid();
    std::vector<QString> queries;
    std::function<TranscriptSearchPage(const QString &, const std::optional<SharedTranscriptSnapshot> &)> page;
    // When set, a search stops here until the test opens it, which leaves room to change the
    // account or start another search in between.
    std::shared_ptr<AsyncEvent> gate;

    std::optional<QUuid> currentAccountRevision() const override { return revision; }
    QCoro::Task<TranscriptSearchPage> searchHistory(QString query, std::optional<SharedTranscriptSnapshot> cursor) override
    {
        // Noted before the wait, so a test can tell from the count that a request is held at the
        // gate.
        queries.push_back(query);
        if (gate)
            co_await gate->wait();
        // Called after the wait, and an exception thrown by the function reaches the caller
        // through the task.
        co_return page(query, cursor);
    }
};

// Neighbouring ranges overlap by id, which the paging test uses. The cursor is the last item, so a
// page with more to come needs at least one item.
TranscriptSearchPage pageOf(int first, int count, bool more)
{
    TranscriptSearchPage p;
    for (int i = first; i < first + count; ++i)
        p.items.push_back(at(uuidN(i), "2026-03-01T08:00:00.000Z"));
    if (more)
        p.next = p.items.back();
    return p;
}

class SearchTest : public ::testing::Test {
protected:
    VirtualClock clock;
    FakeSource source;
    TranscriptHistorySearch search{clock};
};

TEST_F(SearchTest, TypingWithinThePauseFetchesOnceForTheLastText)
{
    source.page = [](const QString &, const auto &) { return pageOf(0, 3, false); };
    // The clock stands still through the three calls, so each falls inside the pause of the one
    // before.
    auto a = search.scheduleSearch("a", source);
    auto ab = search.scheduleSearch("ab", source);
    auto abc = search.scheduleSearch("  abc\n", source);
    EXPECT_TRUE(search.isLoading());
    // One millisecond short of the 200 ms pause nothing may be fetched; the next step completes
    // it.
    clock.advance(std::chrono::milliseconds(199));
    EXPECT_TRUE(source.queries.empty());
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(spinUntil([&] { return !search.isLoading(); }));
    // One request, for the last text, with its outer blanks removed.
    EXPECT_EQ(source.queries, std::vector<QString>{"abc"});
    EXPECT_EQ(search.results().size(), 3u);
    EXPECT_FALSE(search.hasMore());
    EXPECT_EQ(search.visibleResults("abc", source).size(), 3u);
    // Results are shown for the query they were found for. Another text gets an empty list, not
    // the old hits.
    EXPECT_TRUE(search.visibleResults("ab", source).empty());
}

TEST_F(SearchTest, BlankQueryOrNoAccountFetchesNothing)
{
    auto blank = search.scheduleSearch(" \n ", source);
    EXPECT_FALSE(search.isLoading());
    source.revision.reset();
    auto signedOut = search.scheduleSearch("abc", source);
    EXPECT_FALSE(search.isLoading());
    // Goes well past the pause and runs the event loop, so a search that had been scheduled by
    // mistake would show up in the queries.
    clock.advance(1s);
    QCoreApplication::processEvents();
    EXPECT_TRUE(source.queries.empty());
}

TEST_F(SearchTest, PagesAppendNewItemsAndErrorsKeepTheCursor)
{
    source.page = [](const QString &, const std::optional<SharedTranscriptSnapshot> &cursor) {
        return cursor ? pageOf(39, 10, false) : pageOf(0, 40, true); // the second page repeats item 39
    };
    auto first = search.scheduleSearch("q", source);
    clock.advance(200ms);
    ASSERT_TRUE(spinUntil([&] { return !search.isLoading(); }));
    EXPECT_TRUE(search.hasMore());

    // Despite its name this keeps the page function that works, to be put back after the one that
    // throws.
    auto failing = source.page;
    source.page = [](const QString &, const auto &) -> TranscriptSearchPage { throw std::runtime_error("offline"); };
    runTask(search.loadMore(source));
    EXPECT_EQ(search.errorText(), "Не удалось загрузить результаты. Попробуй ещё раз.");
    // The failure costs neither the rows already shown nor the cursor, so the same page can be
    // asked for again.
    EXPECT_EQ(search.results().size(), 40u);
    EXPECT_TRUE(search.hasMore());

    source.page = failing;
    runTask(search.loadMore(source));
    EXPECT_FALSE(search.errorText());
    // 40 items and a page of 10 whose first repeats item 39 make 49, so the repeated row is not
    // shown twice.
    EXPECT_EQ(search.results().size(), 49u);
    EXPECT_FALSE(search.hasMore());
}

TEST_F(SearchTest, LatePagesOfAnOlderSearchOrAccountChangeNothing)
{
    source.page = [](const QString &, const auto &) { return pageOf(0, 40, true); };
    auto first = search.scheduleSearch("q", source);
    clock.advance(200ms);
    ASSERT_TRUE(spinUntil([&] { return !search.isLoading(); }));

    // loadMore waits for its page while a new search starts: the late page is dropped.
    source.gate = std::make_shared<AsyncEvent>();
    auto more = search.loadMore(source);
    // Waits until the second request is held at the gate; a new search started earlier would not
    // meet a page on its way.
    ASSERT_TRUE(spinUntil([&] { return source.queries.size() == 2; }));
    // Starting a search empties the results at once, and the page released below must not fill
    // them again.
    auto second = search.scheduleSearch("other", source);
    source.gate->set();
    ASSERT_TRUE(spinUntil([&] { return more.isReady(); }));
    EXPECT_TRUE(search.results().empty());
    EXPECT_TRUE(search.isLoading()); // the new search is still in its pause

    // The account changes before the first page arrives: nothing shown, no error.
    source.gate = std::make_shared<AsyncEvent>();
    clock.advance(200ms);
    // The pause is over and the third request waits at the gate, so the account changes between
    // request and answer.
    ASSERT_TRUE(spinUntil([&] { return source.queries.size() == 3; }));
    source.revision = QUuid::createUuid();
    source.gate->set();
    // Loading has to end although the page is dropped, or the view would wait forever.
    ASSERT_TRUE(spinUntil([&] { return !search.isLoading(); }));
    EXPECT_TRUE(search.results().empty());
    EXPECT_FALSE(search.errorText());
}

TEST_F(SearchTest, FailedFirstPageShowsTheSearchError)
{
    source.page = [](const QString &, const auto &) -> TranscriptSearchPage { throw VeskoAPIError::network("x"); };
    auto task = search.scheduleSearch("q", source);
    clock.advance(200ms);
    ASSERT_TRUE(spinUntil([&] { return !search.isLoading(); }));
    // The first page has a message of its own, different from the one for further pages.
    EXPECT_EQ(search.errorText(), "Не удалось выполнить поиск. Попробуй ещё раз.");
    EXPECT_FALSE(search.hasMore());
}

// The snapshot pages of the service path, by cursor.
class FakeSnapshots : public TranscriptSyncService {
public:
    // Answers by the cursor it is given, so a test can script a chain of pages, a cycle or an end.
    std::function<TranscriptSnapshotPage(const std::optional<QString> &)> snapshot;
    int fetches = 0;
    QCoro::Task<TranscriptSnapshotPage> fetchTranscriptSnapshot(QString, QString, qint64, std::optional<QString> cursor) override
    {
        ++fetches;
        co_return snapshot(cursor);
    }
    QCoro::Task<TranscriptChangePage> fetchTranscriptChanges(QString, QString, qint64, QString) override { co_return {}; }
    QCoro::Task<std::optional<QString>> setTranscriptArchived(QString, QString, QString, bool) override { co_return std::nullopt; }
    QCoro::Task<> deleteSyncedTranscript(QString, QString, QString) override { co_return; }
};

// Items with an odd number carry the searched word, so a page of 100 holds 50 matches and a page
// of 10 holds five.
TranscriptSnapshotPage servicePage(int first, int count, std::optional<QString> next, bool authoritative = true)
{
    TranscriptSnapshotPage p;
    for (int i = first; i < first + count; ++i)
        p.items.push_back(snap(uuidN(i), "2026-03-01T08:00:00.000Z", i % 2 ? "совпадение" : "мимо"));
    p.nextCursor = std::move(next);
    p.authoritative = authoritative;
    return p;
}

// Turns the outcome into text, so a finished search and each refusal can be compared alike.
// Exceptions of other types pass through and fail the test.
QString serviceError(TranscriptSyncService &service, std::optional<SharedTranscriptSnapshot> cursor = std::nullopt)
{
    try {
        runTask(searchServiceHistory(service, "http://127.0.0.1:1", "t", "совпад", cursor, [] { return true; }));
    } catch (const VeskoAPIError &e) {
        return e.message();
    }
    return "no error";
}

TEST(ServiceSearch, FortyOneMatchesAndCursorChecks)
{
    FakeSnapshots service;
    service.snapshot = [](const std::optional<QString> &cursor) {
        if (!cursor)
            return servicePage(0, 100, QString("A"));
        return servicePage(100, 100, std::nullopt);
    };
    // The first 100 items hold 50 matches, so the page of 40 is full and more are known to follow
    // without a second request. The cursor returned is the last match, not the service's own
    // cursor. The query is in upper case to show that case is ignored.
    auto page = runTask(searchServiceHistory(service, "b", "t", "СОВПАД", std::nullopt, [] { return true; }));
    ASSERT_EQ(page.items.size(), 40u);
    ASSERT_TRUE(page.next);
    EXPECT_EQ(page.next->id, page.items.back().id);
    EXPECT_EQ(service.fetches, 1);

    // An A -> B -> A cycle ends with the message instead of scanning forever.
    service.snapshot = [](const std::optional<QString> &cursor) {
        // No cursor leads to A, A to B and B back to A. Five matches a page do not fill the 40, so
        // the search goes on until a cursor repeats.
        return servicePage(0, 10, QString(cursor == QString("A") ? "B" : "A"));
    };
    EXPECT_EQ(serviceError(service), "Не удалось продолжить поиск.");
    // A page that is not authoritative is refused even though it holds matches.
    service.snapshot = [](const std::optional<QString> &) { return servicePage(0, 10, std::nullopt, false); };
    EXPECT_EQ(serviceError(service), "Не удалось подтвердить результаты поиска.");
    // The ordinary end: five matches, no further cursor and no error.
    service.snapshot = [](const std::optional<QString> &) { return servicePage(0, 10, std::nullopt); };
    EXPECT_EQ(serviceError(service), "no error");
}

TEST_F(StoreTest, LocalSearchPathChecksTheRevision)
{
    auto db = openStore();
    await(db->mergeRemoteItems({snap(uuidN(1), "2026-03-01T08:00:00.000Z", "найди меня")}));
    // The stored text is in lower case and the query in upper case, so Cyrillic letters have to
    // match regardless of case.
    EXPECT_EQ(runTask(searchLocalHistory(*db, "НАЙДИ", std::nullopt, [] { return true; })).items.size(), 1u);
    // The row would match, but the check says the account is no longer current, so the search is
    // cancelled instead of returning it.
    EXPECT_THROW(runTask(searchLocalHistory(*db, "найди", std::nullopt, [] { return false; })), CancelledError);
}

} // namespace

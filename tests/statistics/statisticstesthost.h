/*
 * Stands in for the two hosts that the statistics models talk to, without a server or a real
 * manager. Tests write the public fields, the overridden getters hand them out, and a signal tells
 * the models to read them again. Requests travel the other way and are left in counters and string
 * lists for the test to check. Loads and synchronisations are coroutines that can be parked on an
 * event, so a test can act while one is running. Writing a field directly emits nothing: changes
 * that the models must notice go through `update` or `setRows`.
 */
#pragma once
// A scripted application for the statistics page and the tempo sheet: figures and flags set
// by the test, loads recorded and optionally held until the test releases them.
#include "notificationlist.h"
#include "statisticshost.h"

#include <support/async.h>
#include <support/typedsettings.h>

#include <QStringList>

#include <algorithm>

namespace vesko::test {

class FakeStatisticsHost final : public statistics::StatisticsHost {
public:
    // A fixed zone keeps day boundaries independent of the machine that runs the tests.
    FakeStatisticsHost() { zone = QTimeZone("Europe/Moscow"); }

    std::optional<QString> userID() const override { return user; }
    std::optional<QString> sessionGeneration() const override { return generation; }
    std::optional<QUuid> accountRevision() const override { return revision; }
    QUuid historyRevision() const override { return history; }
    // This and the history below return references to the fake's own fields, so a later change
    // shows through them, and replacing the history invalidates references to its elements.
    const TranscriptStatistics &statistics() const override { return stats; }
    const std::vector<SharedTranscriptSnapshot> &transcriptHistory() const override { return transcripts; }
    bool isLoadingStats() const override { return loadingStats; }
    bool hasLoadedStats() const override { return loadedStats; }
    bool statsLoadFailed() const override { return loadFailed; }
    bool hasInternet() const override { return internet; }
    bool isRecording() const override { return recording; }
    bool isTranscribing() const override { return transcribing; }
    bool isApplicationActive() const override { return active; }
    QTimeZone timeZone() const override { return zone; }
    // `loads` counts loads started, held ones included. `onLoad` runs after the wait, so it can
    // put the figures in place as a finished load would. The loading and loaded flags are not
    // touched here; the test sets them.
    QCoro::Task<> loadStats() override
    {
        ++loads;
        // Looked at once, on entry: clearing the flag later does not free a load already waiting,
        // which needs `loadGate`.
        if (holdLoads) {
            co_await loadGate.wait();
        }
        if (onLoad)
            onLoad();
    }
    QCoro::Task<> refreshSpeechSpeedHistory(std::optional<QString> before) override
    {
        // A missing bound is recorded as "none", so the list still gains one entry per request.
        speechRefreshes.append(before.value_or(QStringLiteral("none")));
        if (onSpeechRefresh) {
            // The copy keeps the closure, with its captures, alive while the handler's coroutine
            // is suspended, even if the test assigns another handler meanwhile.
            auto handler = onSpeechRefresh;
            co_await handler(before);
        }
    }
    statistics::SpeechSpeedHistoryStore &speechHistory() override { return store; }
    TypedSettings &defaults() override { return settings; }
    void setErrorText(const QString &text) override { errors.append(text); }

    /// Applies a change made by the test and tells the page.
    void update(const std::function<void(FakeStatisticsHost &)> &change)
    {
        // The whole change is applied before the one signal, so listeners never see half of it.
        change(*this);
        Q_EMIT changed();
    }

    std::optional<QString> user = QStringLiteral("8c7d3a52-1f7b-4e8e-9a3e-0c4b2a9d1e11");
    std::optional<QString> generation = QStringLiteral("gen-1");
    std::optional<QUuid> revision = QUuid::createUuid();
    QUuid history = QUuid::createUuid();
    TranscriptStatistics stats;
    std::vector<SharedTranscriptSnapshot> transcripts;
    bool loadingStats = false;
    bool loadedStats = false;
    bool loadFailed = false;
    bool internet = true;
    bool recording = false;
    bool transcribing = false;
    bool active = true;
    QTimeZone zone;
    int loads = 0;
    bool holdLoads = false;
    AsyncEvent loadGate;
    std::function<void()> onLoad;
    QStringList speechRefreshes;
    std::function<QCoro::Task<>(std::optional<QString>)> onSpeechRefresh;
    TypedSettings settings;
    TypedSettings caches;
    // Built from `caches`, which must therefore be declared above it. Those are separate from
    // `settings`, so the history does not mix with what `defaults()` returns.
    statistics::SpeechSpeedHistoryStore store{caches};
    QStringList errors;
};

/// A scripted notification list: rows set by the test, read marks applied as the manager does,
/// synchronisations counted and optionally held.
class FakeNotificationListHost final : public statistics::NotificationListHost {
public:
    std::vector<statistics::NotificationRow> visibleNotifications() const override { return rows; }
    // Counted from the rows on each call, so it cannot drift from their read marks.
    int unreadCount() const override { return int(std::count_if(rows.begin(), rows.end(), [](const auto &r) { return !r.isRead; })); }
    // The call is recorded even for an unknown id or a row already read, but the signal goes out
    // only when a mark really changes.
    void markRead(const QString &id) override
    {
        calls.append(QStringLiteral("markRead(%1)").arg(id));
        for (auto &row : rows) {
            if (row.id == id && !row.isRead) {
                row.isRead = true;
                Q_EMIT notificationsChanged();
                // Leaving right after the signal matters: a listener may replace `rows`, and the
                // loop's iterators would then be invalid.
                return;
            }
        }
    }
    void markAllRead() override
    {
        calls.append(QStringLiteral("markAllRead"));
        for (auto &row : rows)
            row.isRead = true;
        // Emitted even when no row was unread.
        Q_EMIT notificationsChanged();
    }
    QCoro::Task<> syncReadState() override
    {
        // Counted at the start, with `syncsDone` at the end; the difference is the number of
        // exchanges still running.
        ++syncs;
        if (holdSyncs) {
            co_await syncGate.wait();
        }
        ++syncsDone;
    }
    void openSummary(const QString &id) override
    {
        calls.append(QStringLiteral("openSummary(%1)").arg(id));
        // Replaces any summary already pending and accepts any id, whether or not a row has it.
        // The text contains the id, so a test can tell which summary was copied.
        pending = statistics::PendingSummary{id, QStringLiteral("2025-12-09"), QStringLiteral("Итог ") + id, 120, 2};
        Q_EMIT pendingSummaryChanged();
    }
    std::optional<statistics::PendingSummary> pendingSummary() const override { return pending; }
    void closeSummary() override
    {
        pending.reset();
        Q_EMIT pendingSummaryChanged();
    }
    void copyText(const QString &text) override { copies.append(text); }

    void setRows(std::vector<statistics::NotificationRow> list)
    {
        // The rows are in place before the signal, because listeners read them back through
        // `visibleNotifications()`.
        rows = std::move(list);
        Q_EMIT notificationsChanged();
    }

    std::vector<statistics::NotificationRow> rows;
    QStringList calls;
    int syncs = 0;
    int syncsDone = 0;
    bool holdSyncs = false;
    AsyncEvent syncGate;
    std::optional<statistics::PendingSummary> pending;
    QStringList copies;
};

} // namespace vesko::test

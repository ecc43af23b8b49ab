#pragma once
// A scripted application for the statistics page and the tempo sheet: figures and flags set
// by the test, loads recorded and optionally held until the test releases them.
#include "statisticshost.h"

#include <support/async.h>

#include <QStringList>

namespace vesko::test {

class FakeStatisticsHost final : public statistics::StatisticsHost {
public:
    FakeStatisticsHost() { zone = QTimeZone("Europe/Moscow"); }

    std::optional<QString> userID() const override { return user; }
    std::optional<QString> sessionGeneration() const override { return generation; }
    std::optional<QUuid> accountRevision() const override { return revision; }
    QUuid historyRevision() const override { return history; }
    const TranscriptStatistics &statistics() const override { return stats; }
    const std::vector<SharedTranscriptSnapshot> &transcriptHistory() const override { return transcripts; }
    bool isLoadingStats() const override { return loadingStats; }
    bool hasFigures() const override { return figures; }
    bool hasLoadedStats() const override { return loadedStats; }
    bool statsLoadFailed() const override { return loadFailed; }
    bool hasInternet() const override { return internet; }
    bool isRecording() const override { return recording; }
    bool isTranscribing() const override { return transcribing; }
    bool isApplicationActive() const override { return active; }
    QTimeZone timeZone() const override { return zone; }
    QCoro::Task<> loadStats() override
    {
        ++loads;
        if (holdLoads) {
            co_await loadGate.wait();
        }
        if (onLoad)
            onLoad();
    }
    QCoro::Task<> refreshSpeechSpeedHistory(std::optional<QString> before) override
    {
        speechRefreshes.append(before.value_or(QStringLiteral("none")));
        if (onSpeechRefresh) {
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
    bool figures = true;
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
    statistics::SpeechSpeedHistoryStore store{caches};
    QStringList errors;
};

} // namespace vesko::test

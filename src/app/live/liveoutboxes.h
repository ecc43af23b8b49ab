#pragma once
// @brief The outboxes of the live dictation's events: the dictation attempts and the product
// insights that onboarding and summary ratings record through VeskoInsights::shared(). The
// analytics client hands both the service session and flushes them; destroying the outboxes
// takes them back from the client and from VeskoInsights::shared().
//
//   LiveOutboxes outboxes(clock, defaults, analyticsClient);
//   AttemptsView attempts(outboxes.attempts());

#include <QString>

#include <memory>

namespace vesko {
class Clock;
class AnalyticsClient;
class DictationAttemptAnalytics;
class TypedSettings;
class VeskoInsights;
} // namespace vesko

namespace vesko::app::live {

class AttemptSessionOutbox;

class LiveOutboxes {
public:
    /// `analytics` may be null (no client: the outboxes keep their events until one is given).
    LiveOutboxes(Clock &clock, TypedSettings &defaults, ::vesko::AnalyticsClient *analytics);
    ~LiveOutboxes();
    LiveOutboxes(const LiveOutboxes &) = delete;
    LiveOutboxes &operator=(const LiveOutboxes &) = delete;

    DictationAttemptAnalytics &attempts() { return *m_attempts; }
    /// Forgets the account's queued events of both outboxes (after its deletion).
    void discardAccount(const QString &accountID);

private:
    std::unique_ptr<DictationAttemptAnalytics> m_attempts;
    std::unique_ptr<AttemptSessionOutbox> m_attemptSessions;
    std::unique_ptr<::vesko::VeskoInsights> m_insights;
    ::vesko::AnalyticsClient *m_analytics = nullptr;
};

} // namespace vesko::app::live

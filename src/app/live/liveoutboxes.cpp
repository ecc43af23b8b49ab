#include "liveoutboxes.h"

#include "typedsettings.h"

#include "modelviews.h"

#include <diagnostics/veskoinsights.h>
#include <dictation/pipeline/attemptoutbox.h>

#include <QCoreApplication>

namespace vesko::app::live {

LiveOutboxes::LiveOutboxes(Clock &clock, TypedSettings &defaults, ::vesko::AnalyticsClient *analytics)
{
    DictationAttemptAnalytics::Options options;
    options.clock = &clock;
    options.privacyDefaults = &defaults;
    options.appVersion = QCoreApplication::applicationVersion().isEmpty() ? std::nullopt
                                                                          : std::optional(QCoreApplication::applicationVersion());
    m_attempts = std::make_unique<DictationAttemptAnalytics>(options);
    m_attemptSessions = std::make_unique<AttemptSessionOutbox>(*m_attempts);
    m_insights = std::make_unique<::vesko::VeskoInsights>(::vesko::VeskoInsights::Options{});
    ::vesko::VeskoInsights::setShared(m_insights.get());
    if (analytics) {
        m_analytics = analytics;
        m_analytics->setOutboxes(m_insights.get(), m_attemptSessions.get());
    }
}

LiveOutboxes::~LiveOutboxes()
{
    if (m_analytics)
        m_analytics->setOutboxes(nullptr, nullptr);
    if (::vesko::VeskoInsights::shared() == m_insights.get())
        ::vesko::VeskoInsights::setShared(nullptr);
}

void LiveOutboxes::discardAccount(const QString &accountID)
{
    m_attempts->discardAccount(accountID);
    m_insights->forgetAccount(accountID);
}

} // namespace vesko::app::live

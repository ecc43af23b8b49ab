#include "unbuiltneighbours.h"

#include "macappmodel.h"

#include "identifiers.h"

#include <support/diagnosticlogger.h>

#include <QPointer>

namespace vesko::app {

void FakeConversationsModel::startRecording(std::function<QCoro::Task<>()> preflight)
{
    // The outcome lands in startOutcomes once the preflight has run.
    [](QPointer<FakeConversationsModel> self, std::function<QCoro::Task<>()> check) -> QCoro::Task<> {
        QString outcome;
        try {
            if (check)
                co_await check();
        } catch (const ConversationError &error) {
            outcome = error.message();
        } catch (...) {
            outcome = QStringLiteral("failed");
        }
        if (self) {
            self->startOutcomes.append(outcome);
            keepRecent(self->startOutcomes);
        }
    }(QPointer<FakeConversationsModel>(this), std::move(preflight));
}

void FakeConversationsModel::stopRecording(const QString &message, std::function<void()> completion)
{
    CallLog::note(m_log, QStringLiteral("conversations.stopRecording"));
    stopMessages.append(message);
    keepRecent(stopMessages);
    if (holdStop) {
        pendingStops.push_back(std::move(completion));
        return;
    }
    recording = false;
    if (completion)
        completion();
}

void FakeConversationsModel::finishStop()
{
    recording = false;
    auto stops = std::move(pendingStops);
    pendingStops.clear();
    for (auto &completion : stops) {
        if (completion)
            completion();
    }
}

void FakeConversationsModel::setPendingSummaryDestination(const QString &ownerID, const QString &conversationID)
{
    if (!parseUuid(ownerID) || !parseUuid(conversationID))
        return;
    pendingSummary = std::make_pair(ownerID.toLower(), conversationID);
}

void FakeConversationsModel::setAccount(std::optional<QString> accountID)
{
    CallLog::note(m_log, QStringLiteral("conversations.setAccount(%1)").arg(accountID.value_or(QStringLiteral("none"))));
    owner = accountID ? std::optional<QString>(accountID->toLower()) : std::nullopt;
}

void installUnbuiltNeighbours(MacAppModel::Services &s, std::shared_ptr<CallLog> log, DiagnosticLogger *logger)
{
    s.conversations = std::make_unique<FakeConversationsModel>(log);
    s.profile = std::make_unique<FakeProfileManager>(log);
    s.achievements = std::make_unique<FakeAchievementManager>(log);
    s.updater = std::make_unique<FakeUpdater>();
    auto inApp = std::make_shared<FakeNotificationManager>();
    if (log)
        inApp->onCall = [log](const QString &call) { log->add(call); };
    s.notificationManager = inApp;
    if (!logger)
        return;
    const QString category = QStringLiteral("Services");
    for (const char *feature : {"conversations", "the profile", "the achievements", "updates", "the in-app notification list"})
        logger->warn(category, QStringLiteral("%1: not built yet, a stand-in answers").arg(QLatin1String(feature)));
}

} // namespace vesko::app

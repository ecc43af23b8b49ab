#include "notesprompts.h"

#include "appmodel.h"
#include <transcripts/history/transcripthistory.h>
#include "settings/helpcontentmodel.h"

#include <account/profilemanager.h>
#include <diagnostics/veskoinsights.h>
#include <shared/transcriptsnapshot.h>
#include <transcripts/history/transcriptmanager.h>

namespace vesko::app {

AppNotesPrompts::AppNotesPrompts(AppModel &model, QObject *parent)
    : QObject(parent)
    , m_model(&model)
    , m_strip(*this, model.clock(), model.defaults())
{
    // The history, the statistics and the busy flags arrive without a change of the model.
    for (auto signal : {&AppModel::changed, &AppModel::transcriptStatisticsChanged, &AppModel::statisticsStateChanged,
                        &AppModel::isRecordingChanged, &AppModel::isTranscribingChanged, &AppModel::searchQueryChanged})
        connect(&model, signal, &m_strip, &notes::NotesPromptStrip::reevaluate);
    m_strip.reevaluate();
}

AppNotesPrompts::~AppNotesPrompts() = default;

std::optional<QString> AppNotesPrompts::accountID() const
{
    return m_model && m_model->isAuthenticated() ? m_model->features().ownerID() : std::nullopt;
}

notes::PromptInputs AppNotesPrompts::promptInputs(notes::NotesPromptRules &rules) const
{
    notes::PromptInputs in;
    if (!m_model || !m_model->isAuthenticated())
        return in;
    AppModel &model = *m_model;
    FeatureState &features = model.features();
    in.accountID = features.ownerID();
    if (const auto user = model.sessionUser(); user && !user->firstName.trimmed().isEmpty())
        in.firstName = user->firstName;
    in.isRecording = model.isRecording();
    in.searchQuery = model.searchQuery();
    // The referral state counts only when it is this account's.
    const ReferralsStore &referrals = features.referralStore;
    const bool ownReferrals = notes::loweredAccount(referrals.ownerID()) == notes::loweredAccount(in.accountID);
    in.referralsSettled = ownReferrals && (referrals.snapshot().has_value() || referrals.error().has_value());
    if (ownReferrals && referrals.snapshot()) {
        const ReferralSnapshot &snapshot = *referrals.snapshot();
        in.hasReferrals = true;
        in.usedInvites = snapshot.usedInvites;
        in.inviteLimit = snapshot.inviteLimit;
        in.canInvite = snapshot.canInvite;
    }
    const auto &facts = rules.historyFacts(model.transcripts().transcriptHistory());
    in.latestDictation = facts.latestDictation;
    in.nonBlankCount = facts.nonBlankCount;
    const TranscriptStatistics &stats = model.transcripts().statistics();
    std::vector<QString> days;
    if (stats.serverDailyWordCounts)
        for (const auto &[day, words] : *stats.serverDailyWordCounts)
            days.push_back(day);
    in.firstUse = engagement::VeskoPromptPolicy::earliestActivityDate(facts.earliestDictation, days, rules.zone());
    const TranscriptManager *manager = model.transcripts().historyManager();
    in.hasMoreTranscripts = manager && manager->hasMoreTranscripts();
    in.hasDailyWordCounts = stats.serverDailyWordCounts.has_value();
    in.totalActiveDays = stats.totalActiveDays.value_or(0);
    in.hasLoadedStats = model.hasLoadedStats();
    return in;
}

bool AppNotesPrompts::hasCompletedOnboarding() const { return m_model && m_model->hasCompletedOnboarding(); }

bool AppNotesPrompts::isHistoryReady() const { return m_model && m_model->isHistoryReady(); }

bool AppNotesPrompts::isBusy() const { return m_model && (m_model->isRecording() || m_model->isTranscribing()); }

QCoro::Task<> AppNotesPrompts::refreshReferrals()
{
    QPointer<AppModel> model(m_model);
    if (model)
        co_await model->refreshReferrals(false);
}

QCoro::Task<std::optional<QString>> AppNotesPrompts::saveFirstName(QString name)
{
    account::ProfileManager *profile = m_model ? m_model->profileManager() : nullptr;
    if (!profile)
        co_return account::ProfileManager::kSaveFailed;
    co_return co_await profile->saveFirstName(std::move(name));
}

void AppNotesPrompts::setHighlightsFeedback(bool on)
{
    if (m_model)
        m_model->features().setHighlightsFeedback(on);
}

void AppNotesPrompts::showFriends()
{
    if (!m_model)
        return;
    m_model->features().setSettingsSection(QStringLiteral("Друзья и бонусы"));
    m_model->setSelectedTab(AppModel::SidebarTab::Settings);
}

QUrl AppNotesPrompts::communityURL() const { return m_model ? communityChannelURL(m_model->defaults()) : QUrl(); }

void AppNotesPrompts::recordAcquisition(const QString &kind, const QString &name)
{
    if (VeskoInsights *insights = VeskoInsights::shared())
        insights->recordAcquisition(kind, name);
}

} // namespace vesko::app

#include "moc_notesprompts.cpp"

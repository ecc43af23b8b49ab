#include "notesprompts.h"

#include "appmodel.h"
#include "neighbours/transcripthistory.h"
#include "settings/helpcontentmodel.h"

#include <account/profilemanager.h>
#include <diagnostics/veskoinsights.h>
#include <shared/transcriptsnapshot.h>
#include <transcripts/history/transcriptmanager.h>

#include <QDesktopServices>

namespace vesko::app {

NotesPromptStrip::NotesPromptStrip(AppModel &model, QObject *parent)
    : QObject(parent)
    , m_model(&model)
    , m_clock(model.clock())
    , m_cards(model.defaults())
    , m_acquisitionCard(m_clock, [](const QString &kind, const QString &name) {
        if (VeskoInsights *insights = VeskoInsights::shared())
            insights->recordAcquisition(kind, name);
    })
    , m_nameCard(m_clock, [this](QString name) { return saveFirstName(std::move(name)); })
{
    // The history, the statistics and the busy flags arrive without a change of the model.
    for (auto signal : {&AppModel::changed, &AppModel::transcriptStatisticsChanged, &AppModel::statisticsStateChanged,
                        &AppModel::isRecordingChanged, &AppModel::isTranscribingChanged, &AppModel::searchQueryChanged})
        connect(&model, signal, this, &NotesPromptStrip::reevaluate);
    connect(&m_acquisitionCard, &onboarding::AcquisitionCardModel::closeRequested, this, &NotesPromptStrip::closeAcquisition);
    connect(&m_nameCard, &onboarding::NamePromptCardModel::closeRequested, this, &NotesPromptStrip::closeName);
    reevaluate();
}

// The midnight timer is dropped with its context, this strip; the clock may be gone already.
NotesPromptStrip::~NotesPromptStrip() = default;

QString NotesPromptStrip::cardName() const
{
    switch (m_card) {
    case notes::PromptCard::none: return {};
    case notes::PromptCard::name: return QStringLiteral("name");
    case notes::PromptCard::welcome: return QStringLiteral("welcome");
    case notes::PromptCard::acquisition: return QStringLiteral("acquisition");
    case notes::PromptCard::invite: return QStringLiteral("invite");
    }
    return {};
}

namespace {
std::optional<QString> lowered(const std::optional<QString> &id)
{
    return id ? std::optional<QString>(id->toLower()) : std::nullopt;
}

} // namespace

notes::PromptInputs NotesPromptStrip::inputs() const
{
    notes::PromptInputs in;
    in.now = m_clock.wallNow();
    if (!m_model || !m_model->isAuthenticated())
        return in;
    AppModel &model = *m_model;
    FeatureState &features = model.features();
    in.accountID = features.ownerID();
    if (const auto user = model.sessionUser(); user && !user->firstName.trimmed().isEmpty())
        in.firstName = user->firstName;
    in.namePinned = m_namePinned;
    in.isRecording = model.isRecording();
    in.searchQuery = model.searchQuery();
    // The referral state counts only when it is this account's.
    const ReferralsStore &referrals = features.referralStore;
    const bool ownReferrals = lowered(referrals.ownerID()) == lowered(in.accountID);
    in.referralsSettled = ownReferrals && (referrals.snapshot().has_value() || referrals.error().has_value());
    if (ownReferrals && referrals.snapshot()) {
        const ReferralSnapshot &snapshot = *referrals.snapshot();
        in.hasReferrals = true;
        in.usedInvites = snapshot.usedInvites;
        in.inviteLimit = snapshot.inviteLimit;
        in.canInvite = snapshot.canInvite;
    }
    // The facts are cached on the history's ends, so this runs on every change of the model.
    auto &cards = const_cast<notes::NotesPromptRules &>(m_cards);
    const auto &facts = cards.historyFacts(model.transcripts().transcriptHistory());
    in.latestDictation = facts.latestDictation;
    in.nonBlankCount = facts.nonBlankCount;
    const TranscriptStatistics &stats = model.transcripts().statistics();
    std::vector<QString> days;
    if (stats.serverDailyWordCounts)
        for (const auto &[day, words] : *stats.serverDailyWordCounts)
            days.push_back(day);
    in.firstUse = engagement::VeskoPromptPolicy::earliestActivityDate(facts.earliestDictation, days, m_cards.zone());
    const TranscriptManager *manager = model.transcripts().historyManager();
    in.hasMoreTranscripts = manager && manager->hasMoreTranscripts();
    in.hasDailyWordCounts = stats.serverDailyWordCounts.has_value();
    in.totalActiveDays = stats.totalActiveDays;
    in.hasLoadedStats = model.hasLoadedStats();
    return in;
}

void NotesPromptStrip::reevaluate()
{
    if (!m_model)
        return;
    followAccount();
    const notes::PromptInputs in = inputs();
    m_cards.refresh(in, m_model->hasCompletedOnboarding(), m_model->isHistoryReady(),
                    m_model->isRecording() || m_model->isTranscribing());
    const notes::PromptCard card = m_cards.decide(in);
    if (card == notes::PromptCard::welcome && !m_welcomesTester) {
        // The referral snapshot names no early-access testers, so everyone gets the general
        // wording; the choice holds while the account stays.
        m_welcomesTester = false;
    }
    if (card == notes::PromptCard::welcome || card == notes::PromptCard::invite)
        m_cards.markShownToday(in);
    scheduleMidnight();
    show(card);
    // Last: an answer already at hand decides again at once.
    if (in.accountID && !in.referralsSettled && lowered(in.accountID) != m_referralsAccount)
        awaitReferrals(in.accountID->toLower());
}

void NotesPromptStrip::followAccount()
{
    const std::optional<QString> account = m_model->isAuthenticated() ? m_model->features().ownerID() : std::nullopt;
    if (lowered(account) == lowered(m_audienceAccount))
        return;
    // What the previous account saved or was greeted with is not this one's.
    m_audienceAccount = account;
    m_welcomesTester.reset();
    m_namePinned = false;
    m_nameCard.reset();
    m_referralsAccount.reset();
}

// The welcome and invite cards wait for this account's referral state, which the strip asks
// for itself (an answer under a minute old is reused).
void NotesPromptStrip::awaitReferrals(QString account)
{
    m_referralsAccount = account;
    QPointer<NotesPromptStrip> self(this);
    QPointer<AppModel> model(m_model);
    [](QPointer<NotesPromptStrip> self, QPointer<AppModel> model, QString account) -> QCoro::Task<> {
        try {
            if (model)
                co_await model->refreshReferrals(false);
        } catch (...) {
        }
        if (!self || !self->m_model || self->m_referralsAccount != account)
            co_return;
        if (!self->inputs().referralsSettled) {
            // Not asked yet (no token, no history revision): the next change of the model asks again.
            self->m_referralsAccount.reset();
            co_return;
        }
        self->reevaluate();
    }(self, model, std::move(account));
}

void NotesPromptStrip::show(notes::PromptCard card)
{
    // The sidebar's feedback control draws attention exactly while the welcome card is due.
    m_model->features().setHighlightsFeedback(card == notes::PromptCard::welcome);
    if (card != m_card) {
        // A card that comes again starts empty.
        if (card == notes::PromptCard::acquisition)
            m_acquisitionCard.reset();
        else if (card == notes::PromptCard::name && !m_namePinned)
            m_nameCard.reset();
        m_card = card;
        Q_EMIT cardChanged();
    }
}

QCoro::Task<std::optional<QString>> NotesPromptStrip::saveFirstName(QString name)
{
    QPointer<NotesPromptStrip> self(this);
    account::ProfileManager *profile = m_model ? m_model->profileManager() : nullptr;
    if (!profile)
        co_return account::ProfileManager::kSaveFailed;
    m_namePinned = true;
    const std::optional<QString> error = co_await profile->saveFirstName(std::move(name));
    if (self && error) {
        // Still without a name, the card stays on its own.
        m_namePinned = false;
        reevaluate();
    }
    co_return error;
}

void NotesPromptStrip::closeName()
{
    m_namePinned = false;
    reevaluate();
}

// Also after the survey left the screen: it only records that the survey is closed.
void NotesPromptStrip::closeAcquisition()
{
    m_cards.close(notes::PromptCard::acquisition);
    reevaluate();
}

void NotesPromptStrip::openCommunity()
{
    if (!m_model)
        return;
    const QUrl url = communityChannelURL(m_model->defaults());
    if (openURL)
        openURL(url);
    else
        QDesktopServices::openUrl(url);
}

void NotesPromptStrip::openFriends()
{
    if (!m_model || m_card != notes::PromptCard::invite)
        return;
    m_cards.close(notes::PromptCard::invite);
    m_model->features().setSettingsSection(QStringLiteral("Друзья и бонусы"));
    m_model->setSelectedTab(AppModel::SidebarTab::Settings);
    reevaluate();
}

void NotesPromptStrip::hidden()
{
    if (m_model)
        m_model->features().setHighlightsFeedback(false);
}

void NotesPromptStrip::closeCard()
{
    if (m_card == notes::PromptCard::none)
        return;
    if (m_card == notes::PromptCard::name)
        return closeName();
    m_cards.close(m_card);
    reevaluate();
}

void NotesPromptStrip::scheduleMidnight()
{
    if (m_midnight)
        m_clock.cancel(m_midnight);
    const QDateTime now = m_clock.wallNow();
    const qint64 ms = std::max<qint64>(1, now.msecsTo(m_cards.nextMidnight(now)));
    m_midnight = m_clock.schedule(std::chrono::milliseconds(ms), this, [this] {
        m_midnight = 0;
        reevaluate();
    });
}

} // namespace vesko::app

#include "moc_notesprompts.cpp"

#include "notespromptstrip.h"

#include "clock.h"

#include <QDesktopServices>

namespace vesko::notes {

NotesPromptStrip::NotesPromptStrip(PromptStripHost &host, Clock &clock, TypedSettings &defaults, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_clock(clock)
    , m_cards(defaults)
    , m_acquisitionCard(m_clock, [this](const QString &kind, const QString &name) { m_host.recordAcquisition(kind, name); })
    , m_nameCard(m_clock, [this](QString name) { return saveFirstName(std::move(name)); })
{
    connect(&m_acquisitionCard, &onboarding::AcquisitionCardModel::closeRequested, this, &NotesPromptStrip::closeAcquisition);
    connect(&m_nameCard, &onboarding::NamePromptCardModel::closeRequested, this, &NotesPromptStrip::closeName);
}

// The midnight timer is dropped with its context, this strip; the clock may be gone already.
NotesPromptStrip::~NotesPromptStrip() = default;

QString NotesPromptStrip::cardName() const
{
    switch (m_card) {
    case PromptCard::none: return {};
    case PromptCard::name: return QStringLiteral("name");
    case PromptCard::welcome: return QStringLiteral("welcome");
    case PromptCard::acquisition: return QStringLiteral("acquisition");
    case PromptCard::invite: return QStringLiteral("invite");
    }
    return {};
}

PromptInputs NotesPromptStrip::inputs() const
{
    // The facts are cached on the history's ends, so this runs on every change of the host.
    PromptInputs in = m_host.promptInputs(const_cast<NotesPromptRules &>(m_cards));
    in.now = m_clock.wallNow();
    if (in.accountID)
        in.namePinned = m_namePinned;
    return in;
}

void NotesPromptStrip::reevaluate()
{
    followAccount();
    const PromptInputs in = inputs();
    m_cards.refresh(in, m_host.hasCompletedOnboarding(), m_host.isHistoryReady(), m_host.isBusy());
    const PromptCard card = m_cards.decide(in);
    if (card == PromptCard::welcome && !m_welcomesTester) {
        // The referral snapshot names no early-access testers, so everyone gets the general
        // wording; the choice holds while the account stays.
        m_welcomesTester = false;
    }
    if (card == PromptCard::welcome || card == PromptCard::invite)
        m_cards.markShownToday(in);
    scheduleMidnight();
    show(card);
    // Last: an answer already at hand decides again at once.
    if (in.accountID && !in.referralsSettled && loweredAccount(in.accountID) != m_referralsAccount)
        awaitReferrals(in.accountID->toLower());
}

void NotesPromptStrip::followAccount()
{
    const std::optional<QString> account = m_host.accountID();
    if (loweredAccount(account) == loweredAccount(m_audienceAccount))
        return;
    // What the previous account saved or was greeted with is not this one's.
    m_audienceAccount = account;
    m_welcomesTester.reset();
    m_namePinned = false;
    m_nameCard.reset();
    m_referralsAccount.reset();
}

// The welcome and invite cards wait for this account's referral state, which the strip asks
// for itself.
void NotesPromptStrip::awaitReferrals(QString account)
{
    m_referralsAccount = account;
    QPointer<NotesPromptStrip> self(this);
    [](QPointer<NotesPromptStrip> self, QString account) -> QCoro::Task<> {
        try {
            co_await self->m_host.refreshReferrals();
        } catch (...) {
        }
        if (!self || self->m_referralsAccount != account)
            co_return;
        if (!self->inputs().referralsSettled) {
            // Not asked yet (no token, no history revision): the next change asks again.
            self->m_referralsAccount.reset();
            co_return;
        }
        self->reevaluate();
    }(self, std::move(account));
}

void NotesPromptStrip::show(PromptCard card)
{
    // The sidebar's feedback control draws attention exactly while the welcome card is due
    // and on screen.
    m_host.setHighlightsFeedback(m_onScreen && card == PromptCard::welcome);
    if (card != m_card) {
        // A card that comes again starts empty.
        if (card == PromptCard::acquisition)
            m_acquisitionCard.reset();
        else if (card == PromptCard::name && !m_namePinned)
            m_nameCard.reset();
        m_card = card;
        Q_EMIT cardChanged();
    }
}

QCoro::Task<std::optional<QString>> NotesPromptStrip::saveFirstName(QString name)
{
    QPointer<NotesPromptStrip> self(this);
    m_namePinned = true;
    const std::optional<QString> error = co_await m_host.saveFirstName(std::move(name));
    if (self && error) {
        // Still without a name, the card stays on its own.
        self->m_namePinned = false;
        self->reevaluate();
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
    m_cards.close(PromptCard::acquisition);
    reevaluate();
}

void NotesPromptStrip::openCommunity()
{
    const QUrl url = m_host.communityURL();
    if (openURL)
        openURL(url);
    else
        QDesktopServices::openUrl(url);
}

void NotesPromptStrip::openFriends()
{
    if (m_card != PromptCard::invite)
        return;
    m_cards.close(PromptCard::invite);
    m_host.showFriends();
    reevaluate();
}

void NotesPromptStrip::shown()
{
    m_onScreen = true;
    reevaluate();
}

void NotesPromptStrip::hidden()
{
    m_onScreen = false;
    m_host.setHighlightsFeedback(false);
}

void NotesPromptStrip::closeCard()
{
    if (m_card == PromptCard::none)
        return;
    if (m_card == PromptCard::name)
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

} // namespace vesko::notes

#include "moc_notespromptstrip.cpp"

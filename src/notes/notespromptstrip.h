#pragma once
// @brief The strip of prompt cards above the notes list: which card is due for the signed-in
// account, worked out again when the host says something changed and at midnight, and the
// card's answers.
//
// The welcome and invite cards are drawn by the notes view; the name and acquisition cards
// belong to the onboarding views, which the strip shows in their slots. What the decision reads
// of the application, and what the answers ask of it, come through a PromptStripHost.

#include <notes/prompts/notespromptcards.h>
#include <onboarding/acquisitioncard.h>
#include <onboarding/namepromptcard.h>

#include <support/clockfwd.h>

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vesko::notes {

/// An account id as the strip compares it: ids differ in case between the service and the store.
inline std::optional<QString> loweredAccount(const std::optional<QString> &id)
{
    return id ? std::optional<QString>(id->toLower()) : std::nullopt;
}

/// What the prompt strip reads of the application and asks of it.
class PromptStripHost {
public:
    virtual ~PromptStripHost() = default;
    /// The signed-in account; none when signed out.
    virtual std::optional<QString> accountID() const = 0;
    /// What the decision reads now; `rules` caches the history's facts.
    virtual PromptInputs promptInputs(NotesPromptRules &rules) const = 0;
    virtual bool hasCompletedOnboarding() const = 0;
    virtual bool isHistoryReady() const = 0;
    /// A dictation is recording or being transcribed.
    virtual bool isBusy() const = 0;
    /// Asks the service for the account's referral state (an answer under a minute old is reused).
    virtual QCoro::Task<> refreshReferrals() = 0;
    /// Saves the account's first name: an error text, or none when saved.
    virtual QCoro::Task<std::optional<QString>> saveFirstName(QString name) = 0;
    /// The sidebar's feedback control draws attention, or stops.
    virtual void setHighlightsFeedback(bool on) = 0;
    /// The settings, at the friends and bonuses.
    virtual void showFriends() = 0;
    virtual QUrl communityURL() const = 0;
    /// Records the survey's answer.
    virtual void recordAcquisition(const QString &kind, const QString &name) = 0;
};

class NotesPromptStrip : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the main window model owns the strip")
    /// "", "name", "welcome", "acquisition" or "invite".
    Q_PROPERTY(QString card READ cardName NOTIFY cardChanged)
    /// The welcome card's wording: for early-access testers, else for everyone. Fixed the
    /// first time the card is marked shown, for as long as the account stays.
    Q_PROPERTY(bool welcomesTester READ welcomesTester NOTIFY cardChanged)
    /// The survey and the name card; the strip keeps them, so a delayed close still arrives.
    Q_PROPERTY(vesko::onboarding::AcquisitionCardModel *acquisitionCard READ acquisitionCard CONSTANT)
    Q_PROPERTY(vesko::onboarding::NamePromptCardModel *nameCard READ nameCard CONSTANT)
public:
    /// `host` outlives the strip; the first decision waits for reevaluate().
    NotesPromptStrip(PromptStripHost &host, Clock &clock, TypedSettings &defaults, QObject *parent = nullptr);
    ~NotesPromptStrip() override;

    PromptCard card() const { return m_card; }
    QString cardName() const;
    /// What the decision reads of the host now.
    PromptInputs inputs() const;
    /// Decides again; a welcome or invite card that appears is marked shown today.
    Q_INVOKABLE void reevaluate();
    /// The user closed the card shown.
    Q_INVOKABLE void closeCard();
    /// The welcome card's "Группа в Telegram": the community channel; the card stays.
    Q_INVOKABLE void openCommunity();
    /// The invite card's "Пригласить": closed for good, and the settings open at the friends.
    Q_INVOKABLE void openFriends();
    /// The strip came on screen: it decides again, and from now on a welcome card lights the
    /// sidebar's feedback control.
    Q_INVOKABLE void shown();
    /// The strip left the screen: the sidebar's feedback control stops drawing attention, and
    /// the decisions made meanwhile (the model changes all the time) leave it dark.
    Q_INVOKABLE void hidden();
    bool welcomesTester() const { return m_welcomesTester.value_or(false); }
    onboarding::AcquisitionCardModel *acquisitionCard() { return &m_acquisitionCard; }
    onboarding::NamePromptCardModel *nameCard() { return &m_nameCard; }
    const NotesPromptRules &cards() const { return m_cards; }
    /// Opens links; the desktop's handler when unset.
    std::function<void(const QUrl &)> openURL;

Q_SIGNALS:
    void cardChanged();

private:
    void scheduleMidnight();
    /// A new account (or none) starts without the previous one's name card and audience.
    void followAccount();
    void awaitReferrals(QString account);
    void show(PromptCard card);
    QCoro::Task<std::optional<QString>> saveFirstName(QString name);
    void closeAcquisition();
    void closeName();

    PromptStripHost &m_host;
    Clock &m_clock;
    NotesPromptRules m_cards;
    PromptCard m_card = PromptCard::none;
    std::optional<bool> m_welcomesTester;
    std::optional<QString> m_audienceAccount;
    /// The lower-cased account whose referral state the strip has asked for.
    std::optional<QString> m_referralsAccount;
    ClockTimerId m_midnight = 0;
    // From the name's save until the greeting closes, the name card stays whatever the name.
    bool m_namePinned = false;
    bool m_onScreen = false;
    onboarding::AcquisitionCardModel m_acquisitionCard;
    onboarding::NamePromptCardModel m_nameCard;
};

} // namespace vesko::notes

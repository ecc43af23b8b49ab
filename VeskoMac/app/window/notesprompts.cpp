/*
 * Decides which prompt card stands above the notes. Each change of the model, and each midnight,
 * leads to reevaluate(), which gathers the inputs, refreshes the card records, asks them for a
 * decision and sets the next midnight timer. Views are told only when the card differs from the
 * one shown.
 */
#include "notesprompts.h"

#include "macappmodel.h"

#include <shared/transcriptsnapshot.h>

namespace vesko::app {

NotesPromptStrip::NotesPromptStrip(MacAppModel &model, QObject *parent)
    : QObject(parent)
    , m_model(&model)
    , m_clock(model.clock())
    , m_cards(model.defaults())
{
    connect(&model, &MacAppModel::changed, this, &NotesPromptStrip::reevaluate);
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

notes::PromptInputs NotesPromptStrip::inputs() const
{
    notes::PromptInputs in;
    in.now = m_clock.wallNow();
    // Signed out, or with the model gone, only the time is filled in and the other inputs keep
    // their defaults.
    if (!m_model || !m_model->isAuthenticated())
        return in;
    MacAppModel &model = *m_model;
    MacFeatureState &features = model.features();
    in.accountID = features.ownerID();
    if (const auto user = model.sessionUser(); user && !user->firstName.trimmed().isEmpty())
        in.firstName = user->firstName;
    in.isRecording = model.isRecording() || model.isTranscribing();
    // Settled means the referrals were answered, well or badly: after an error this is true while
    // hasReferrals is false.
    in.referralsSettled = features.referralStore.snapshot().has_value() || features.referralStore.error().has_value();
    in.hasReferrals = features.referralStore.snapshot().has_value();
    // The facts are cached on the history's ends, so this runs on every change of the model.
    auto &cards = const_cast<notes::MacNotesPromptCards &>(m_cards);
    const auto &facts = cards.historyFacts(model.transcripts().transcriptHistory());
    in.latestDictation = facts.latestDictation;
    in.nonBlankCount = facts.nonBlankCount;
    in.firstUse = facts.earliestDictation;
    in.hasLoadedStats = model.hasLoadedStats();
    return in;
}

void NotesPromptStrip::reevaluate()
{
    if (!m_model)
        return;
    const notes::PromptInputs in = inputs();
    // The records are brought up to date before decide() reads them.
    m_cards.refresh(in, m_model->hasCompletedOnboarding(), m_model->isHistoryReady(),
                    m_model->isRecording() || m_model->isTranscribing());
    const notes::PromptCard card = m_cards.decide(in);
    // This runs on each evaluation that yields one of these cards, not only when the card first
    // appears.
    if (card == notes::PromptCard::welcome || card == notes::PromptCard::invite)
        m_cards.markShownToday(in);
    scheduleMidnight();
    if (card != m_card) {
        m_card = card;
        Q_EMIT cardChanged();
    }
}

void NotesPromptStrip::closeCard()
{
    if (m_card == notes::PromptCard::none)
        return;
    // m_card still names the closed card here; reevaluate() then replaces it and tells the views.
    m_cards.close(m_card);
    reevaluate();
}

void NotesPromptStrip::scheduleMidnight()
{
    // The earlier timer is cancelled, so at most one is pending however often the model changes.
    if (m_midnight)
        m_clock.cancel(m_midnight);
    const QDateTime now = m_clock.wallNow();
    // Half a second before midnight this gives 500; a difference of zero or less becomes 1, so the
    // delay is always positive.
    const qint64 ms = std::max<qint64>(1, now.msecsTo(m_cards.nextMidnight(now)));
    m_midnight = m_clock.schedule(std::chrono::milliseconds(ms), this, [this] {
        // Cleared first, because reevaluate() schedules again and would otherwise cancel a timer
        // that has already fired.
        m_midnight = 0;
        reevaluate();
    });
}

} // namespace vesko::app

#include "moc_notesprompts.cpp"

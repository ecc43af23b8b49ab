/*
 * Picks the prompt card for the notes list from the inputs, the account's stored state and today's
 * key. The static predicates only read their arguments, and each lower-priority one also asks the
 * higher ones, so at most one card is due. The member functions add the loaded state: refresh()
 * must run for an account before the one-argument decide() or markShownToday() has any effect.
 * State changes are written back through save().
 */
#include "notespromptcards.h"

#include <shared/transcriptsnapshot.h>
#include <support/typedsettings.h>

namespace vesko::notes {

using engagement::VeskoPromptHistory;
using engagement::VeskoPromptPolicy;

namespace {
bool isToday(const std::optional<QString> &day, const QString &today) { return day && *day == today; }

bool loaded(const PromptInputs &in) { return in.accountID.has_value(); }

bool nameMissing(const PromptInputs &in) { return VeskoPromptPolicy::isBlank(in.firstName); }

// The welcome card's conditions without the shared gate, so that showsAcquisition can tell when
// that card is merely waiting. A dictation must be strictly newer than the baseline; one at the
// same instant does not count. The card's own shown day is not tested, so marking it does not hide
// it for the rest of that day.
bool welcomeOwnConditions(const PromptInputs &in, const NotesPromptRules::State &s, const QString &today)
{
    return !s.welcomeClosed && s.welcomeBaseline && in.latestDictation && *in.latestDictation > *s.welcomeBaseline
        && !isToday(s.acquisitionShownDay, today) && !isToday(s.inviteShownDay, today);
}

// Shared by the welcome and invite cards. The survey makes its own checks instead.
bool engagementGate(const PromptInputs &in)
{
    return loaded(in) && in.searchQuery.isEmpty() && !in.isRecording && !nameMissing(in) && !NotesPromptRules::showsName(in)
        && in.referralsSettled;
}
} // namespace

PromptHistoryFacts PromptHistoryFacts::of(const std::vector<SharedTranscriptSnapshot> &history)
{
    PromptHistoryFacts facts;
    facts.latestDictation = VeskoPromptHistory::latestActivityDate(history);
    const auto dates = VeskoPromptHistory::dates(history);
    // min_element returns the end iterator for an empty list, which must not be dereferenced, so
    // the earliest date then stays unset.
    if (!dates.empty())
        facts.earliestDictation = *std::min_element(dates.begin(), dates.end());
    for (const auto &entry : history) {
        if (!entry.cleanText.trimmed().isEmpty() || !entry.rawText.trimmed().isEmpty())
            ++facts.nonBlankCount;
    }
    return facts;
}

NotesPromptRules::NotesPromptRules(TypedSettings &defaults, QTimeZone zone)
    : m_defaults(defaults)
    , m_zone(std::move(zone))
{
}

bool NotesPromptRules::showsName(const PromptInputs &in)
{
    // A pinned name card stays up during recording and after a name has been entered; an unpinned
    // one needs a missing name and no recording.
    return loaded(in) && (in.namePinned || (!in.isRecording && nameMissing(in)));
}

bool NotesPromptRules::showsWelcome(const PromptInputs &in, const State &s, const QString &today)
{
    return engagementGate(in) && welcomeOwnConditions(in, s, today);
}

bool NotesPromptRules::showsAcquisition(const PromptInputs &in, const State &s, const QString &today)
{
    if (!loaded(in) || in.isRecording || nameMissing(in) || showsName(in) || showsWelcome(in, s, today))
        return false;
    // The survey gives way while the welcome card only waits for the referral state.
    if (!in.referralsSettled && welcomeOwnConditions(in, s, today))
        return false;
    if (s.acquisitionClosed || in.nonBlankCount < 3 || !in.firstUse)
        return false;
    if (isToday(s.welcomeShownDay, today) || isToday(s.inviteShownDay, today))
        return false;
    // When older transcripts are not loaded, `firstUse` could be later than the real first use.
    // The daily word counts must then be present, and more than 14 active days rule the card out.
    if (in.hasMoreTranscripts && (!in.hasDailyWordCounts || in.totalActiveDays > 14))
        return false;
    // 1,209,600 seconds are 14 days, and the limit itself still counts.
    return in.firstUse->secsTo(in.now) <= 1209600;
}

bool NotesPromptRules::showsInvite(const PromptInputs &in, const State &s, const QString &today)
{
    if (!engagementGate(in) || showsWelcome(in, s, today) || showsAcquisition(in, s, today))
        return false;
    // The invite card comes only after the welcome card has been closed, not merely shown.
    if (!in.hasReferrals || s.inviteClosed || !s.welcomeClosed)
        return false;
    if (!(in.usedInvites < in.inviteLimit) || !in.canInvite)
        return false;
    // At least three active days are needed, and the count is used only once the stats are loaded.
    if (!in.hasLoadedStats || in.totalActiveDays <= 2)
        return false;
    return !isToday(s.acquisitionShownDay, today) && !isToday(s.welcomeShownDay, today);
}

PromptCard NotesPromptRules::decide(const PromptInputs &in, const State &state, const QString &today)
{
    if (showsName(in))
        return PromptCard::name;
    if (showsWelcome(in, state, today))
        return PromptCard::welcome;
    if (showsAcquisition(in, state, today))
        return PromptCard::acquisition;
    if (showsInvite(in, state, today))
        return PromptCard::invite;
    return PromptCard::none;
}

PromptCard NotesPromptRules::decide(const PromptInputs &in) const
{
    // The state in memory belongs to `m_account`. After an account switch no card is shown until
    // refresh() has loaded the new account's state.
    if (!in.accountID || m_account != in.accountID)
        return PromptCard::none;
    return decide(in, m_state, today(in.now));
}

void NotesPromptRules::refresh(const PromptInputs &in, bool onboarded, bool historyLoaded, bool busy)
{
    if (!in.accountID) {
        m_account.reset();
        return;
    }
    // Loading replaces the whole state, so each change made elsewhere in this class is saved at
    // once.
    m_state = VeskoPromptPolicy::load(*in.accountID, m_defaults);
    m_account = in.accountID;
    // The baseline is set only if absent, and waits for the loaded history so that
    // `latestDictation` reflects it.
    if (!m_state.welcomeBaseline && onboarded && historyLoaded && !busy) {
        VeskoPromptPolicy::setWelcomeBaselineIfNeeded(m_state, in.latestDictation, in.now);
        save();
    }
    const QString day = today(in.now);
    // Testing the stored day first avoids a write on every refresh of the same day.
    if (showsAcquisition(in, m_state, day) && !isToday(m_state.acquisitionShownDay, day)) {
        m_state.acquisitionShownDay = day;
        save();
    }
}

void NotesPromptRules::markShownToday(const PromptInputs &in)
{
    if (!in.accountID || m_account != in.accountID)
        return;
    const QString day = today(in.now);
    // These two cards are marked here, while the survey's day is marked in refresh().
    if (showsWelcome(in, m_state, day)) {
        if (!isToday(m_state.welcomeShownDay, day)) {
            m_state.welcomeShownDay = day;
            save();
        }
    } else if (showsInvite(in, m_state, day)) {
        if (!isToday(m_state.inviteShownDay, day)) {
            m_state.inviteShownDay = day;
            save();
        }
    }
}

void NotesPromptRules::close(PromptCard card)
{
    switch (card) {
    case PromptCard::welcome:
        m_state.welcomeClosed = true;
        break;
    case PromptCard::acquisition:
        m_state.acquisitionClosed = true;
        break;
    case PromptCard::invite:
        m_state.inviteClosed = true;
        break;
    // The name card has no closed flag; it leaves when showsName() turns false, so nothing is
    // saved.
    case PromptCard::name:
    case PromptCard::none:
        return;
    }
    save();
}

QDateTime NotesPromptRules::nextMidnight(const QDateTime &now) const
{
    const QDateTime local = now.toTimeZone(m_zone);
    // Adding a calendar day instead of 24 hours stays right when the clocks change. In UTC+3, 1
    // March 22:30 UTC is already 2 March, so the result is 2 March 21:00 UTC.
    return QDateTime(local.date().addDays(1), QTime(0, 0), m_zone).toUTC();
}

const PromptHistoryFacts &NotesPromptRules::historyFacts(const std::vector<SharedTranscriptSnapshot> &history)
{
    QString key = QString::number(history.size());
    if (!history.empty()) {
        const auto &first = history.front();
        const auto &last = history.back();
        key += u'|' + first.id + u'|' + first.createdAt + u'|' + last.id + u'|' + last.createdAt;
    }
    // An empty history has the key "0", so an empty stored key means nothing has been computed
    // yet. The returned reference points to the cache, which the next recomputation overwrites.
    if (key != m_factsKey || m_factsKey.isEmpty()) {
        m_facts = PromptHistoryFacts::of(history);
        m_factsKey = key;
    }
    return m_facts;
}

void NotesPromptRules::save()
{
    if (m_account)
        VeskoPromptPolicy::save(m_state, *m_account, m_defaults);
}

} // namespace vesko::notes

#pragma once
// @brief Which prompt card, if any, the notes list shows above itself, and the per-account
// prompt state behind it ("Vesko.prompts.v1.<account>").
//
// Priority: the name card, the early-access welcome card, the acquisition survey, the
// invite-friends card; at most one at a time, and one card type per calendar day (a card of
// one type is not shown on a day on which another type was marked shown). decide() is a pure
// function of the inputs, the stored state and today's day key, so the view re-evaluates it
// whenever an input changes and once at midnight (nextMidnight()).

#include <engagement/promptmemory.h>

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <vector>

namespace vesko {
class TypedSettings;
struct SharedTranscriptSnapshot;
}

namespace vesko::notes {

enum class PromptCard { none, name, welcome, acquisition, invite };

/// What the decision reads of the application model.
struct PromptInputs {
    std::optional<QString> accountID;
    std::optional<QString> firstName;
    bool namePinned = false;
    bool isRecording = false;
    QString searchQuery;
    /// The referral store answered for this account (a snapshot or an error).
    bool referralsSettled = false;
    /// Newest non-blank dictation of the loaded history.
    std::optional<QDateTime> latestDictation;
    qint64 nonBlankCount = 0;
    /// Earliest of the earliest dictation and the days of the daily word counts.
    std::optional<QDateTime> firstUse;
    bool hasMoreTranscripts = false;
    bool hasDailyWordCounts = false;
    qint64 totalActiveDays = 0;
    bool hasLoadedStats = false;
    bool hasReferrals = false;
    qint64 usedInvites = 0;
    qint64 inviteLimit = 0;
    bool canInvite = false;
    QDateTime now;
};

/// The history-derived inputs: latest and earliest dictation through the process-wide
/// parsed-date cache, and the non-blank count.
struct PromptHistoryFacts {
    std::optional<QDateTime> latestDictation;
    std::optional<QDateTime> earliestDictation;
    qint64 nonBlankCount = 0;
    static PromptHistoryFacts of(const std::vector<SharedTranscriptSnapshot> &history);
};

class NotesPromptRules {
public:
    using State = engagement::VeskoPromptPolicy::State;

    explicit NotesPromptRules(TypedSettings &defaults, QTimeZone zone = QTimeZone::systemTimeZone());

    static bool showsName(const PromptInputs &in);
    static bool showsWelcome(const PromptInputs &in, const State &state, const QString &today);
    static bool showsAcquisition(const PromptInputs &in, const State &state, const QString &today);
    static bool showsInvite(const PromptInputs &in, const State &state, const QString &today);
    /// The one card due, in priority order.
    static PromptCard decide(const PromptInputs &in, const State &state, const QString &today);
    PromptCard decide(const PromptInputs &in) const;

    /// Loads the account's state, sets the welcome baseline once onboarding and the history
    /// are in, and marks the acquisition card's day. `onboarded` and `historyLoaded` are the
    /// model's flags; `busy` is recording or transcribing.
    void refresh(const PromptInputs &in, bool onboarded, bool historyLoaded, bool busy);
    /// Marks the welcome or invite card as shown today.
    void markShownToday(const PromptInputs &in);
    /// The user closed a card: it stays closed for this account.
    void close(PromptCard card);

    const State &state() const { return m_state; }
    const std::optional<QString> &account() const { return m_account; }
    const QTimeZone &zone() const { return m_zone; }
    QString today(const QDateTime &now) const { return engagement::VeskoPromptPolicy::dayKey(now, m_zone); }
    /// When the day key next changes.
    QDateTime nextMidnight(const QDateTime &now) const;
    /// The history facts, worked out again only when the history changed (its length or the
    /// ids and times at either end), so the rules cost next to nothing per evaluation.
    const PromptHistoryFacts &historyFacts(const std::vector<SharedTranscriptSnapshot> &history);

private:
    void save();

    TypedSettings &m_defaults;
    QTimeZone m_zone;
    State m_state;
    std::optional<QString> m_account;
    QString m_factsKey;
    PromptHistoryFacts m_facts;
};

} // namespace vesko::notes

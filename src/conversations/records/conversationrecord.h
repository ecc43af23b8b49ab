#pragma once
// @brief One conversation: ConversationRecord and the values it holds.
//
// A record is the whole state of one recorded, imported or synchronised conversation. It is a
// plain value: every reader works on its own copy and hands a changed copy back for saving
// (ConversationLibrary). The big lists (words, voices, turns) are QLists, implicitly shared,
// so copying a record is cheap until one side changes a list.
//
// Times of words, voice spans, turns and marks are seconds from the first sample of the
// recording. A speaker is an integer that ties together `voices`, the turns' `speakers`,
// `speakerOrder`, `speakerNames`, `speakerPeople` and `voicePrints`; a record processed as two
// tracks has the microphone's speaker (the author) as speaker 0. A speaker without a name is
// "Говорящий " + its 1-based place in `speakerOrder`.
//
// Turn `id`s are positions, renumbered after every build, edit and regrouping; code that
// holds a turn across an edit finds it again by its `uid` (turnIndex). Every hand edit of the
// dialogue sets `corrected`. Before every save the turns go through
// ConversationTurn::renumbered() and then ConversationTurn::withStableUIDs(); every decoding
// does the same.
//
// The record's operations are grouped by what they serve:
// - editing (speakers, turns, people), used through the conversation engine's undoable edits;
// - merging (contentEquals, merged) for sync and for re-processing;
// - names in summaries, labels, times, search and text exports, used by the views and the
//   account archive.
// The JSON form ("conversation.json", "sync-base.json") is in conversationcoding.h.
//
//   ConversationRecord record(ownerID, QStringLiteral("Созвон"));   // state recording
//   record.device = QStringLiteral("macos_app");
//   record.turns = ConversationTurn::withStableUIDs(ConversationTurn::renumbered(record.turns));

#include "conversationdirectory.h"
#include "conversationsummary.h"

#include <QDateTime>
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <set>

namespace vesko {

/// A recognised word with its span in seconds.
struct ConversationWord {
    QString text;
    double start = 0;
    double end = 0;
    bool operator==(const ConversationWord &) const = default;
};

/// A diarized voice span: who speaks when.
struct ConversationVoice {
    double start = 0;
    double end = 0;
    int speaker = 0;
    bool operator==(const ConversationVoice &) const = default;
};

/// One replica of the dialogue.
struct ConversationTurn {
    int id = 0;        ///< position in the record's turns
    double start = 0;
    double end = 0;
    QList<int> speakers; ///< empty when no speaker is known
    QString text;
    int wordCount = 0;
    /// Stable identity across regroupings; unique within a normalised record.
    std::optional<QString> uid;

    /// Every field but `uid`.
    bool operator==(const ConversationTurn &other) const
    {
        return id == other.id && start == other.start && end == other.end && speakers == other.speakers
            && text == other.text && wordCount == other.wordCount;
    }

    /// Ids set to positions; the list untouched when they already are.
    static QList<ConversationTurn> renumbered(QList<ConversationTurn> turns);
    /// Every turn gets a unique non-empty uid: the first holder of a uid keeps it, others get
    /// "t" + their start in milliseconds in base 36 ("-2", "-3", ... when taken). The list is
    /// untouched when it is already valid.
    static QList<ConversationTurn> withStableUIDs(QList<ConversationTurn> turns);
};

/// Where a call came from: the call application or meeting site.
struct ConversationSource {
    QString name;
    std::optional<QString> bundleID;
    std::optional<QString> site;
    bool operator==(const ConversationSource &) const = default;
};

struct ConversationRecord {
    enum class State { recording, processing, ready, failed };

    /// The dialogue part of a record, merged as one unit.
    struct Dialogue {
        QList<ConversationWord> words;
        QList<ConversationVoice> voices;
        QList<ConversationTurn> turns;
        QList<int> order;
        double duration = 0;
        bool corrected = false;
        std::optional<int> hint;
        bool operator==(const Dialogue &) const = default;
    };

    /// An occurrence of a speaker's name in a text; the range counts UTF-16 code units.
    struct SummaryNameMatch {
        int location = 0;
        int length = 0;
        int speaker = 0;
        bool operator==(const SummaryNameMatch &) const = default;
    };

    /// Finds the speakers' names in texts of one record: the forms and their pattern are made
    /// once, so a summary's lines are searched without re-reading the turns for each.
    class SummaryNameMatcher {
    public:
        QList<SummaryNameMatch> matches(const QString &text) const;

    private:
        friend struct ConversationRecord;
        std::map<QString, int> m_forms; // lower-cased form -> speaker
        QRegularExpression m_search;
    };

    QString id;
    QString ownerID;
    QString title;
    QDateTime created;
    double duration = 0;
    State state = State::recording;
    QList<ConversationWord> words;
    QList<ConversationVoice> voices;
    QList<ConversationTurn> turns;
    QList<int> speakerOrder;
    std::map<int, QString> speakerNames;
    std::optional<QString> message;
    qint64 revision = 0;
    std::map<int, QString> speakerPeople;
    std::optional<QString> folderID;
    std::optional<int> speakerHint;
    bool corrected = false;
    QList<double> marks;
    std::map<int, QList<float>> voicePrints;
    std::optional<ConversationSummary> summary;
    bool titled = false;
    QList<ConversationQuestion> questions;
    QStringList callTitles;
    QStringList callTexts;
    bool summaryOutdated = false;
    std::optional<ConversationSource> source;
    std::optional<QString> device;
    bool liveNames = false;
    bool deviceOnly = false;
    QDateTime updatedAt;
    std::optional<QDateTime> archivedAt;

    /// An empty value, for decoders and containers.
    ConversationRecord() = default;
    /// A new recording: a fresh upper-case UUID, `created` and `updatedAt` now (or `now`).
    ConversationRecord(QString ownerID, QString title, QDateTime now = {});

    static QString rawValue(State state);
    static std::optional<State> stateFromRaw(const QString &raw);
    /// recording or processing.
    static bool isUnfinished(State state) { return state == State::recording || state == State::processing; }

    Dialogue dialogue() const;
    void setDialogue(const Dialogue &dialogue);

    // --- editing ------------------------------------------------------------------------------
    /// The speakers of `speakerOrder`, in order, that speak in at least one turn.
    QList<int> speakingSpeakers() const;
    /// The id of the turn that stands for `turn` as a view last saw it: by uid (with
    /// `requireSameText`, only while its text is unchanged), else by exact text and a start
    /// less than 0.01 s away when exactly one turn qualifies.
    std::optional<int> turnIndex(const ConversationTurn &turn, bool requireSameText) const;
    int soloTurnCount(int speaker) const;
    std::optional<int> speakerForPerson(const QString &personID) const;
    /// A new speaker number, appended to `speakerOrder`.
    int addSpeaker();
    void assignTurn(int turnID, int speaker);
    void assignTurns(const QSet<int> &turnIDs, int speaker);
    /// All of `from` becomes `into`; `into` keeps its own name, person and print.
    void mergeSpeaker(int from, int into);
    /// Splits before word `position` (0 < position < words); the second half goes to `speaker`.
    void splitTurn(int turnID, int position, int speaker);
    void mergeTurnWithPrevious(int turnID);
    void setTurnText(int turnID, const QString &text);
    void deleteTurn(int turnID);
    /// Renames (person given) or unlinks (none) every speaker linked to `personID`; true when
    /// at least one was.
    bool applyPerson(const std::optional<ConversationPerson> &person, const QString &personID);
    /// Links `speaker` to `person`, or merges it into the speaker already linked to that person.
    void linkSpeaker(int speaker, const ConversationPerson &person);
    /// Joins neighbouring turns of one and the same single speaker, both with words, and
    /// renumbers the ids. The joined run keeps its first turn's start, id and uid.
    static QList<ConversationTurn> coalescedTurns(const QList<ConversationTurn> &turns);

    // --- merging ------------------------------------------------------------------------------
    /// Equal in everything but ownerID, revision, voicePrints, callTexts and updatedAt.
    bool contentEquals(const ConversationRecord &other) const;
    /// The three-way merge starting from `mine`. `takeTheirsDialogue` absent: the rule decides
    /// the dialogue; true: theirs; false: mine.
    static ConversationRecord merged(const ConversationRecord &base, const ConversationRecord &mine,
                                     const ConversationRecord &theirs, bool theirsWinsConflicts,
                                     std::optional<bool> takeTheirsDialogue);

    // --- names in summaries -------------------------------------------------------------------
    /// The summary with every label of a named speaker replaced by the name.
    std::optional<ConversationSummary> displaySummary() const;
    /// The (pattern, name) pair that replaces `label` of `speaker`, when the speaker is named.
    std::optional<std::pair<QString, QString>> placeholderReplacement(const QString &label, int speaker) const;
    /// Where the speakers' names (and their Russian case forms) occur in `text`, in text order.
    QList<SummaryNameMatch> summaryNameMatches(const QString &text) const;
    /// The same search, prepared once for many texts of this record.
    SummaryNameMatcher summaryNameMatcher() const;
    /// The linked person's id, else "voice:" + the speaker number.
    QString speakerIdentity(int speaker) const;
    /// A next step begins with "Я", "я", "I" or "Me" and a dash.
    bool summaryHasMyItems() const;
    /// Date label · length · speaking speakers.
    QString headerLine() const;
    QString summaryShareText() const;

    // --- labels, times and search -------------------------------------------------------------
    QString speakerName(int speaker) const;
    /// "Говорящий не определён" for none, else the names joined by " + ".
    QString speakersTitle(const QList<int> &speakers) const;
    /// The first word of the name, or the whole name when another speaking speaker's first
    /// word folds to the same text.
    QString shortSpeakerName(int speaker) const;
    /// `created` in ru_RU, abbreviated date and short time, in the current time zone.
    QString dateLabel() const;
    /// Case- and diacritic-insensitive containment in the title, the turns' texts and the
    /// turns' speaker labels; an empty (trimmed) query matches.
    bool matches(const QString &query) const;

    // --- text exports -------------------------------------------------------------------------
    QString dialogueMarkdown() const;
    QString summaryMarkdown() const;
    QString dialogueText() const;
    /// The numbered transcript for the summary and question requests; a line break inside a
    /// turn becomes a space, so every line is one turn.
    QString transcriptForSummary() const;
};

/// prefix + the base-36 FNV-1a 64-bit hash of the parts joined with "|".
QString conversationStableID(const QString &prefix, const QStringList &parts);

} // namespace vesko

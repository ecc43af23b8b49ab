#pragma once
// @brief The summary of a conversation and the questions asked about it.
//
// Both are plain values held by a ConversationRecord (its `summary` and `questions`) and so
// stored and synchronised with it. A summary's editable lines (the points of its sections,
// the decisions, the next steps in `items`) each carry a stable identifier, kept in a list
// beside the lines: the identifier of line k of a place is conversationStableID("s", {tag,
// k, text}) with the tag "p<section>", "d" or "i", made unique with "-2", "-3", ... against
// every earlier list. normalizeLineIDs() repairs the lists (it runs after every decoding and
// before every line edit); a valid list never changes, so an identifier follows its line
// through edits. `done` holds positions in `items`, not identifiers.
//
// Equality ignores the identifier lists: two summaries that differ only in identifiers are
// equal. The JSON form is in conversationcoding.h.
//
//   auto edit = summary.editLine(lineID, ConversationSummary::LinePlace::items(), old, newText);
//   if (edit.kind == ConversationSummary::LineEdit::notFound) ...

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <map>
#include <optional>
#include <set>
#include <utility>

namespace vesko {

struct ConversationSummary {
    struct Section {
        QString title;
        QStringList points;
        QStringList pointIDs;
        /// Identifiers do not take part.
        bool operator==(const Section &other) const { return title == other.title && points == other.points; }
    };
    /// A name the summary proposes for a speaker label.
    struct Mention {
        QString label;
        QString name;
        QString why;
        bool operator==(const Mention &) const = default;
    };
    /// A quoted moment of the dialogue.
    struct Highlight {
        QString text;
        int turn = 0;      ///< position of the quoted turn in the record's turns
        double start = 0;  ///< seconds from the start of the recording; 0 when not set
        std::optional<int> speaker;
        bool operator==(const Highlight &) const = default;
    };
    /// A list of editable lines: one section (by index), the decisions or the next steps.
    struct LinePlace {
        enum class Kind { section, decisions, items };
        Kind kind = Kind::decisions;
        int index = 0; ///< the section's position; 0 for the other two

        static LinePlace section(int i) { return {Kind::section, i}; }
        static LinePlace decisions() { return {Kind::decisions, 0}; }
        static LinePlace items() { return {Kind::items, 0}; }
        bool operator==(const LinePlace &other) const
        {
            return kind == other.kind && (kind != Kind::section || index == other.index);
        }
    };
    /// What editLine() did.
    struct LineEdit {
        enum Kind { edited, unchanged, notFound };
        Kind kind = notFound;
        LinePlace place;   ///< for `edited`: the line that was changed or removed
        int position = -1;
        bool operator==(const LineEdit &) const = default;
    };

    std::optional<QString> title;
    /// Each label under which the text refers to a speaker, with the speaker's number.
    std::map<QString, int> voices;
    QString overview;
    QList<Section> sections;
    QStringList decisions;
    QStringList items;
    /// Positions in `items` of the next steps ticked as done, in ticking order.
    QList<int> done;
    QStringList decisionIDs;
    QStringList itemIDs;
    QDateTime created;
    QList<Mention> mentioned;
    std::optional<bool> liked;
    /// "inaccurate", "general" or "missing", chosen with a negative rating.
    std::optional<QString> feedbackReason;
    QList<Highlight> highlights;

    /// The title of the single section that older summary forms become.
    static QString legacySectionTitle() { return QStringLiteral("О чём говорили"); }

    /// Makes every identifier list valid, earlier lists winning collisions.
    void normalizeLineIDs();
    /// section(0) ... section(n-1), then decisions, then items.
    QList<LinePlace> linePlaces() const;
    /// The lines of a place; empty for a section index outside `sections`.
    QStringList lines(const LinePlace &place) const;
    std::optional<QString> lineID(const LinePlace &place, int position) const;
    /// The first line whose identifier equals `id`, in linePlaces() order. Does not normalise.
    std::optional<std::pair<LinePlace, int>> placeOfPoint(const QString &id) const;
    QStringList allLineIDs() const;
    /// Replaces (newText given) or deletes (none) one line; see the header comment.
    LineEdit editLine(const std::optional<QString> &id, const LinePlace &place, const QString &old,
                      const std::optional<QString> &newText);
    /// Ticks or unticks the next step with this identifier; false when none has it.
    bool toggleDone(const QString &id);
    /// The overview, then each block ("Title\n• line\n• line") of the sections, "Принятые
    /// решения" and "Следующие шаги", joined by empty lines; empty blocks are left out.
    QString plainText() const;
    /// Words of plainText() / 180, rounded up, at least 1.
    int readingMinutes() const;

    /// conversationStableID("s", {tag, position, text}).
    static QString stableLineID(const LinePlace &place, int position, const QString &text);

    /// Compares every member but decisionIDs and itemIDs (and the sections' pointIDs).
    bool operator==(const ConversationSummary &other) const;

private:
    QStringList *idList(const LinePlace &place);
    QStringList *lineList(const LinePlace &place);
};

/// A question about a conversation with its answer.
struct ConversationQuestion {
    /// How fully the dialogue answers the question; coded as "yes", "partly", "no".
    enum class Found { yes, partly, no };

    QUuid id = QUuid::createUuid();
    QString question;
    QString answer;
    Found found = Found::partly;
    /// Seconds from the start of the recording where the answer is found.
    QList<double> moments;
    QDateTime created = QDateTime::currentDateTimeUtc();
    /// True once the dialogue was edited after the answer was given.
    std::optional<bool> outdated;

    static QString rawValue(Found found);
    static std::optional<Found> foundFromRaw(const QString &raw);
    bool operator==(const ConversationQuestion &) const = default;
};

} // namespace vesko

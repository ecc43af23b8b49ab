/*
 * Turns are built in two passes: words are folded one by one into the last open turn, then every
 * voice span is scanned for long stretches that no word covers, which become placeholders. Sorting
 * follows, because the placeholders are appended after all word turns, and only then can
 * neighbours be merged. A turn's id is its position in the list, so both sorting and merging end
 * by numbering the turns again. assignUnlabeledTurns() works on a finished list and passes through
 * the same merging step.
 */
#include "conversationturns.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <vector>

namespace vesko {

namespace {

// Both texts must be non-empty, which appendTurnText() ensures before the call. "Да" and "," give
// "Да,", and "(" and "да" give "(да".
bool joinsWithoutSpace(const QString &text, const QString &piece)
{
    static const QString closing = QStringLiteral(",.!?:;%)»]");
    static const QString opening = QStringLiteral("«([");
    return closing.contains(piece.front()) || opening.contains(text.back());
}

/// joinTurnText in place: no copy of the text that has grown so far.
void appendTurnText(QString &text, const QString &piece)
{
    const QString trimmed = piece.trimmed();
    if (trimmed.isEmpty())
        return;
    if (text.isEmpty()) {
        text = trimmed;
        return;
    }
    if (!joinsWithoutSpace(text, trimmed))
        text += QLatin1Char(' ');
    text += trimmed;
}

/// Indices of items sorted by start, with the running largest end, to find overlaps fast.
struct SpanIndex {
    std::vector<int> order;    // indices into the source, by start (stable)
    std::vector<double> maxEnd; // largest end among order[0..i]

    // `start` and `end` map a source index to its times. The running maximum never falls, even
    // where the ends do, which is what allows a binary search: ends 3, 10, 5 give 3, 10, 10.
    template<typename Start, typename End>
    SpanIndex(int count, Start start, End end)
    {
        order.resize(count);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return start(a) < start(b); });
        maxEnd.resize(count);
        double running = -std::numeric_limits<double>::infinity();
        for (int i = 0; i < count; ++i) {
            running = std::max(running, end(order[i]));
            maxEnd[i] = running;
        }
    }
    /// The first position whose item, or a later one, may end after `from`.
    std::size_t firstEndingAfter(double from) const
    {
        // Everything before the returned position ends at or before `from`. With maxima 3, 10, 10
        // and `from` 4 the answer is 1.
        return std::size_t(std::upper_bound(maxEnd.begin(), maxEnd.end(), from) - maxEnd.begin());
    }
};

// Tells whether makeConversationTurns() may use its shortcuts, which rely on the order of word
// starts. Equal starts are allowed.
bool sortedByStart(const QList<ConversationWord> &words)
{
    for (qsizetype i = 1; i < words.size(); ++i) {
        if (words.at(i).start < words.at(i - 1).start)
            return false;
    }
    return true;
}

// Returns no, one or two speakers. A pair is in ascending order, so comparing the lists of two
// words does not depend on who covered more of each.
QList<int> wordSpeakers(const ConversationWord &word, const QList<ConversationVoice> &voices, const SpanIndex &spans,
                        std::vector<int> &scratch)
{
    scratch.clear();
    for (std::size_t i = spans.firstEndingAfter(word.start); i < spans.order.size(); ++i) {
        const int index = spans.order[i];
        const ConversationVoice &span = voices.at(index);
        // Spans are visited by start, so no later one can reach the word either.
        if (span.start >= word.end)
            break;
        // The end still needs a test: the index only promises that this span or an earlier one
        // ends after the word starts.
        if (span.start < word.end && word.start < span.end)
            scratch.push_back(index);
    }
    if (scratch.empty())
        return {};
    // Summed in the given order of the spans, as a plain walk over them would.
    std::sort(scratch.begin(), scratch.end());
    // Overlap per speaker, as several spans of one speaker may touch the same word.
    std::vector<std::pair<int, double>> table;
    for (int index : scratch) {
        const ConversationVoice &span = voices.at(index);
        const double overlap = std::max(0.0, std::min(span.end, word.end) - std::max(span.start, word.start));
        auto found = std::find_if(table.begin(), table.end(), [&](const auto &e) { return e.first == span.speaker; });
        if (found == table.end())
            table.emplace_back(span.speaker, overlap);
        else
            found->second += overlap;
    }
    // Largest share first; on a tie the smaller speaker number leads, which keeps the result
    // repeatable.
    std::sort(table.begin(), table.end(), [](const auto &a, const auto &b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    // The lower bound avoids a division by zero for words without length.
    const double length = std::max(word.end - word.start, 0.02);
    if (table.front().second / length < 0.35)
        return {};
    // For a word of 1 s, shares of 0.6 and 0.4 s give both speakers, while 0.75 and 0.25 s give
    // only the first.
    if (table.size() > 1 && table[1].second / length >= 0.3) {
        const int a = table[0].first;
        const int b = table[1].first;
        return {std::min(a, b), std::max(a, b)};
    }
    return {table.front().first};
}

// The zero word count marks the turn as speech without text: coalescedTurns() never merges it and
// the Markdown dialogue skips it.
ConversationTurn placeholder(double start, double end, int speaker)
{
    ConversationTurn turn;
    turn.start = start;
    turn.end = end;
    turn.speakers = {speaker};
    turn.text = conversationPlaceholderText();
    turn.wordCount = 0;
    return turn;
}

void sortInTurnOrder(QList<ConversationTurn> &turns)
{
    std::stable_sort(turns.begin(), turns.end(), [](const ConversationTurn &a, const ConversationTurn &b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    for (qsizetype i = 0; i < turns.size(); ++i)
        turns[i].id = int(i);
}

} // namespace

QString conversationPlaceholderText() { return QStringLiteral("Речь обнаружена, текст не распознан"); }

QString joinTurnText(const QString &text, const QString &piece)
{
    QString result = text;
    appendTurnText(result, piece);
    return result;
}

// Merges neighbours that both have words and the same single speaker. Neither pause nor length is
// checked, so splits made for those reasons or at break times disappear here. Turns with two
// speakers or none stay apart, and a placeholder between two turns of one speaker keeps them
// separate.
QList<ConversationTurn> ConversationRecord::coalescedTurns(const QList<ConversationTurn> &turns)
{
    QList<ConversationTurn> result;
    result.reserve(turns.size());
    for (const ConversationTurn &turn : turns) {
        if (!result.isEmpty()) {
            ConversationTurn &last = result.last();
            if (last.speakers.size() == 1 && turn.speakers.size() == 1 && last.speakers.front() == turn.speakers.front()
                && last.wordCount >= 1 && turn.wordCount >= 1) {
                // The earlier turn may end later than the one merged into it.
                last.end = std::max(last.end, turn.end);
                appendTurnText(last.text, turn.text);
                last.wordCount += turn.wordCount;
                continue;
            }
        }
        result.append(turn);
    }
    for (qsizetype i = 0; i < result.size(); ++i)
        result[i].id = int(i);
    return result;
}

QList<ConversationTurn> makeConversationTurns(const QList<ConversationWord> &words, const QList<ConversationVoice> &voices,
                                              bool regroup, const QList<double> &breakTimes, double duration)
{
    const SpanIndex spans(
        int(voices.size()), [&](int i) { return voices.at(i).start; }, [&](int i) { return voices.at(i).end; });
    std::vector<double> breaks(breakTimes.begin(), breakTimes.end());
    std::sort(breaks.begin(), breaks.end());
    std::vector<int> scratch;

    QList<ConversationTurn> turns;
    for (const ConversationWord &word : words) {
        const QString text = word.text.trimmed();
        if (text.isEmpty())
            continue;
        // Speakers are found from the word's own times, before clamping.
        const QList<int> speakers = wordSpeakers(word, voices, spans, scratch);
        // The end is clamped after the start and never falls below it. With a duration of 60, a
        // word at 59.5 to 61 becomes 59.5 to 60, and one at 62 to 63 becomes 60 to 60.
        const double s = std::min(std::max(word.start, 0.0), duration);
        const double e = std::max(std::min(word.end, duration), s);
        if (!turns.isEmpty()) {
            ConversationTurn &last = turns.last();
            // Only a break more than 0.3 s after the turn's start can close it. For a turn from
            // 9.8, a break at 10 is ignored, while one at 10.5 makes a word at 10.6 open a new
            // turn.
            const auto next = std::upper_bound(breaks.begin(), breaks.end(), last.start + 0.3);
            const bool breakHere = next != breaks.end() && *next <= s;
            // Two empty speaker lists are equal too, so words without a speaker also gather into
            // turns.
            if (!breakHere && speakers == last.speakers && s - last.end < 1.2 && e - last.start < 24) {
                last.end = std::max(last.end, e);
                appendTurnText(last.text, text);
                last.wordCount += 1;
                continue;
            }
        }
        ConversationTurn turn;
        turn.id = int(turns.size());
        turn.start = s;
        turn.end = e;
        turn.speakers = speakers;
        turn.text = text;
        turn.wordCount = 1;
        turns.append(turn);
    }

    // Speech without words: the parts of each span that no word covers for 2 s or more.
    const bool sorted = sortedByStart(words);
    std::vector<double> maxEnd(std::size_t(words.size()));
    double running = -std::numeric_limits<double>::infinity();
    for (qsizetype i = 0; i < words.size(); ++i) {
        running = std::max(running, words.at(i).end);
        maxEnd[std::size_t(i)] = running;
    }
    for (const ConversationVoice &span : voices) {
        // `c` is the point up to which the span is accounted for. For a span of 0 to 10 with words
        // at 3 to 4 and 8 to 9, the gaps 0 to 3 and 4 to 8 become placeholders, and the last
        // second is too short.
        double c = span.start;
        qsizetype i = 0;
        if (sorted)
            i = std::upper_bound(maxEnd.begin(), maxEnd.end(), span.start) - maxEnd.begin();
        for (; i < words.size(); ++i) {
            const ConversationWord &word = words.at(i);
            // With unsorted words a later one could still start inside the span, so the scan then
            // runs over the whole list.
            if (sorted && word.start >= span.end)
                break;
            if (word.start < span.end && span.start < word.end) {
                if (word.start - c >= 2)
                    turns.append(placeholder(c, std::min(span.end, word.start), span.speaker));
                // The maximum keeps a short word inside a longer one from moving `c` back.
                c = std::max(c, word.end);
            }
        }
        // Covers the tail after the last word, or the whole span when no word touches it.
        if (span.end - c >= 2)
            turns.append(placeholder(c, span.end, span.speaker));
    }

    // Merging looks only at neighbours, so the list has to be in time order first.
    sortInTurnOrder(turns);
    return regroup ? ConversationRecord::coalescedTurns(turns) : turns;
}

// Labels are filled in place, so a turn labelled early can pass its speaker on. With a gap of 2,
// speaker 0 ending at 10 labels a turn at 11.5 to 12, which in turn labels one at 13.5 to 14.
QList<ConversationTurn> assignUnlabeledTurns(QList<ConversationTurn> turns, double largestGap)
{
    for (qsizetype i = 0; i < turns.size(); ++i) {
        if (!turns.at(i).speakers.isEmpty() || turns.at(i).wordCount < 1)
            continue;
        const ConversationTurn &turn = turns.at(i);
        qsizetype best = -1;
        double bestDistance = 0;
        for (qsizetype k = 0; k < turns.size(); ++k) {
            const ConversationTurn &other = turns.at(k);
            // Placeholders qualify as sources, as they have one speaker. The turn itself does not,
            // since its list is empty.
            if (other.speakers.size() != 1)
                continue;
            // The silence between the two turns, whichever comes first: 5 to 6 and 7.5 to 9 are
            // 1.5 apart. Overlapping turns give a negative value, raised to 0.
            const double distance = std::max(0.0, std::max(turn.start, other.start) - std::min(turn.end, other.end));
            // The strict comparison lets the earlier turn win when two are equally near.
            if (best < 0 || distance < bestDistance) {
                best = k;
                bestDistance = distance;
            }
        }
        if (best >= 0 && bestDistance <= largestGap)
            turns[i].speakers = turns.at(best).speakers;
    }
    // New labels can make neighbours alike, so they are merged and renumbered.
    return ConversationRecord::coalescedTurns(turns);
}

} // namespace vesko

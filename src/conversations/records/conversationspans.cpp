/*
 * Prepares time-stamped word and voice lists by value, so the caller's lists stay as they were.
 * Padding, windowing and merging first sort by start, because each then looks only at direct
 * neighbours or at the last span it built. Echo removal needs no order: it compares each word with
 * the whole other list, and then the levels of both tracks over the word's time.
 */
#include "conversationspans.h"

#include <algorithm>
#include <cmath>

namespace vesko {

namespace {

template<typename T>
void sortByStart(QList<T> &list)
{
    std::stable_sort(list.begin(), list.end(), [](const T &a, const T &b) { return a.start < b.start; });
}

int letterCount(const QString &text)
{
    // Counts UTF-16 units, so punctuation adds nothing to a word's expected length.
    return int(std::count_if(text.begin(), text.end(), [](QChar c) { return c.isLetterOrNumber(); }));
}

QString normalised(const QString &text)
{
    QString result;
    for (QChar c : text.toLower()) {
        if (c.isLetterOrNumber())
            result.append(c);
    }
    return result;
}

} // namespace

QList<ConversationWord> paddedWords(QList<ConversationWord> words)
{
    sortByStart(words);
    QList<ConversationWord> padded = words;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const double s = words.at(i).start;
        const double e = words.at(i).end;
        // Half the gap to each neighbour is measured on the unpadded `words`, so two padded words
        // can meet but not cross. Overlapping neighbours give zero, and the outer edges of the
        // list get 0.4 s.
        const double before = i == 0 ? 0.4 : std::max(0.0, (s - words.at(i - 1).end) / 2);
        const double after = i + 1 == words.size() ? 0.4 : std::max(0.0, (words.at(i + 1).start - e) / 2);
        const double expected = std::clamp(0.07 * letterCount(words.at(i).text), 0.12, 0.9);
        // Six letters expect 0.42 s; spoken from 1.0 to 1.1 they fall 0.32 short, so with room on
        // both sides the word becomes 0.758 to 1.278.
        const double shortfall = std::max(0.0, expected - (e - s));
        padded[i].start = std::max(0.0, s - std::min(0.6 * shortfall + 0.05, before));
        padded[i].end = e + std::min(0.4 * shortfall + 0.05, after);
    }
    return padded;
}

QList<ConversationSpeechWindow> speechWindows(QList<ConversationWord> words, double gap, double margin)
{
    sortByStart(words);
    QList<ConversationSpeechWindow> windows;
    for (const ConversationWord &word : std::as_const(words)) {
        const double start = std::max(0.0, word.start - margin);
        const double end = word.end + margin;
        // Both edges are widened already, so words up to `gap` plus two margins apart share a
        // window.
        if (!windows.isEmpty() && start - windows.last().second <= gap)
            windows.last().second = std::max(windows.last().second, end);
        else
            windows.append({start, end});
    }
    return windows;
}

QList<ConversationVoice> mergedVoiceSpans(QList<ConversationVoice> voices, double gap)
{
    sortByStart(voices);
    QList<ConversationVoice> merged;
    for (const ConversationVoice &span : std::as_const(voices)) {
        // Only the last merged span is tried, so another speaker's span in between keeps two spans
        // of one speaker apart.
        if (!merged.isEmpty() && merged.last().speaker == span.speaker && span.start - merged.last().end <= gap)
            merged.last().end = std::max(merged.last().end, span.end);
        else
            merged.append(span);
    }
    return merged;
}

QList<ConversationWord> removingEchoWords(const QList<ConversationWord> &words, const QList<ConversationWord> &otherWords,
                                          const ConversationAudio::Samples &ownTrack,
                                          const ConversationAudio::Samples &otherTrack)
{
    QList<QString> others;
    others.reserve(otherWords.size());
    for (const ConversationWord &w : otherWords)
        others.append(normalised(w.text));
    QList<ConversationWord> kept;
    for (const ConversationWord &word : words) {
        const QString text = normalised(word.text);
        // Pure punctuation would equal any other punctuation once normalised, so it is kept
        // untested.
        if (text.isEmpty()) {
            kept.append(word);
            continue;
        }
        bool echo = false;
        for (qsizetype i = 0; i < otherWords.size() && !echo; ++i)
            echo = std::fabs(otherWords.at(i).start - word.start) < 1.2 && others.at(i) == text;
        if (!echo) {
            const float other = ConversationAudio::sampleLevel(otherTrack, word.start, word.end);
            // The floor keeps near-silence on the other track from condemning a quiet word; at a
            // level of 0.05 the own track must stay below 0.01.
            if (other >= 0.01f)
                echo = ConversationAudio::sampleLevel(ownTrack, word.start, word.end) < 0.2f * other;
        }
        if (!echo)
            kept.append(word);
    }
    return kept;
}

} // namespace vesko

/*
 * Turns a growing sample buffer into words by running the recognizer over successive windows and
 * moving `offset` forward after each one. `words` and `offset` carry the state from one advance()
 * call to the next, so a later call has to bring the same track, possibly longer. Word times from
 * the recognizer count from the piece's start and are shifted to track time before they are
 * compared or stored.
 */
#include "conversationlivewindow.h"

#include <algorithm>
#include <cmath>

namespace vesko {

namespace {

QList<ConversationWord> shifted(QList<ConversationWord> words, double seconds)
{
    for (ConversationWord &w : words) {
        w.start += seconds;
        w.end += seconds;
    }
    return words;
}

} // namespace

QCoro::Task<QList<ConversationWord>> ConversationLiveWindow::advance(const ConversationAudio::Samples &samples, Recognizer recognize)
{
    const qint64 total = qint64(samples.size());
    const qint64 W = qint64(window * 16000);
    while (offset < total) {
        const qint64 remaining = total - offset;
        const qint64 take = std::min(remaining, W);
        const double start = double(offset) / 16000.0;
        if (remaining <= W && double(remaining) / 16000.0 < tail) {
            ConversationAudio::Samples piece(samples.begin() + offset, samples.end());
            auto recognition = recognize(std::move(piece));
            const QList<ConversationWord> found = co_await std::move(recognition);
            co_return shifted(found, start);
        }
        ConversationAudio::Samples piece(samples.begin() + offset, samples.begin() + offset + take);
        auto recognition = recognize(std::move(piece));
        const QList<ConversationWord> raw = co_await std::move(recognition);
        const QList<ConversationWord> found = shifted(raw, start);
        const double limit = double(offset + take) / 16000.0 - margin;

        // `c` counts the words to commit. The last gap of at least 0.25 s whose left word ends by
        // the limit wins, since later overwrites earlier.
        qsizetype c = 0;
        for (qsizetype i = 1; i < found.size(); ++i) {
            if (found.at(i - 1).end <= limit && found.at(i).start - found.at(i - 1).end >= 0.25)
                c = i;
        }
        // Without such a gap, continuous speech is still cut after the last word that ends by the
        // limit.
        if (c == 0) {
            for (qsizetype i = 0; i < found.size(); ++i) {
                if (found.at(i).end <= limit)
                    c = i + 1;
            }
        }
        // With no word to commit, the cut stays at the limit: a silent first window of 30 s with a
        // 3 s margin moves the position to 27 s, sample 432000.
        double cut = limit;
        if (c >= 1 && c < found.size())
            cut = (found.at(c - 1).end + found.at(c).start) / 2;
        else if (c >= 1)
            cut = found.at(c - 1).end + 0.05;
        if (c >= 1)
            words.append(found.mid(0, c));
        // The lower bound offset + 1 makes each pass advance even when the cut falls at or before
        // the old position, so the loop ends.
        offset = std::clamp(qint64(cut * 16000), offset + 1, total);
        if (remaining <= W)
            co_return found.mid(c);
    }
    co_return {};
}

} // namespace vesko

// Speech levels of a track and its piecewise recognition.
#include "conversationaudio.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vesko::ConversationAudio {

std::vector<float> frameLevels(const Samples &track)
{
    const std::size_t count = (track.size() + frameLength - 1) / frameLength;
    std::vector<float> levels(count);
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t from = k * frameLength;
        const std::size_t to = std::min(track.size(), from + frameLength);
        double sum = 0;
        for (std::size_t i = from; i < to; ++i)
            sum += double(track[i]) * double(track[i]);
        levels[k] = float(std::sqrt(sum / double(to - from)));
    }
    return levels;
}

float levelThreshold(const std::vector<float> &levels)
{
    if (levels.empty())
        return 0.004f;
    std::vector<float> sorted = levels;
    const std::size_t at = sorted.size() / 10;
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(at), sorted.end());
    return std::max(3 * sorted[at], 0.004f);
}

bool hasAudibleSpeech(const Samples &track)
{
    const std::vector<float> levels = frameLevels(track);
    const float threshold = levelThreshold(levels);
    const auto loud = std::count_if(levels.begin(), levels.end(), [threshold](float l) { return l > threshold; });
    return qint64(loud) * frameLength > 16000;
}

QList<Piece> speechChunks(const Samples &track, double longestSeconds, double shortestSeconds)
{
    const std::vector<float> levels = frameLevels(track);
    QList<Piece> pieces;
    if (levels.empty())
        return pieces;
    const float threshold = levelThreshold(levels);
    const qint64 n = qint64(levels.size());
    const qint64 total = qint64(track.size());
    const qint64 longest = qint64(longestSeconds * 16000) / frameLength;
    const qint64 shortest = qint64(shortestSeconds * 16000) / frameLength;
    qint64 e = 0;
    while (e < n) {
        qint64 h = n;
        if (e + longest < n) {
            qint64 quietest = -1;
            for (qint64 o = e + longest - 1; o >= e + shortest; --o) {
                if (levels[std::size_t(o)] < threshold / 2) {
                    quietest = o;
                    break;
                }
                if (quietest < 0 || levels[std::size_t(o)] < levels[std::size_t(quietest)])
                    quietest = o;
            }
            // A walk that finds no frame at all still has to move on.
            h = quietest > e ? quietest : std::min(n, e + std::max<qint64>(longest, 1));
        }
        const bool speech = std::any_of(levels.begin() + std::ptrdiff_t(e), levels.begin() + std::ptrdiff_t(h),
                                        [threshold](float l) { return l > threshold; });
        if (speech)
            pieces.append({e * frameLength, std::min(h * frameLength, total)});
        e = h;
    }
    return pieces;
}

QCoro::Task<QList<ConversationWord>> transcribeInSpeechChunks(Samples track, PieceRecognizer recognizer, CancellationToken token)
{
    const QList<Piece> pieces = speechChunks(track, 18, 6);
    QList<ConversationWord> words;
    for (const Piece &piece : pieces) {
        token.throwIfCancelled();
        Samples samples(track.begin() + piece.start, track.begin() + piece.end);
        const double offset = double(piece.start) / 16000.0;
        auto recognition = recognizer(std::move(samples));
        QList<ConversationWord> found = co_await std::move(recognition);
        for (ConversationWord &word : found) {
            word.start += offset;
            word.end += offset;
        }
        words.append(found);
    }
    co_return words;
}

QCoro::Task<QList<QList<ConversationWord>>> transcribeTracksInSpeechChunks(QList<const Samples *> tracks,
                                                                           PiecesRecognizer recognizer, CancellationToken token)
{
    struct Place {
        qsizetype track;
        Piece piece;
    };
    QList<Place> places;
    for (qsizetype track = 0; track < tracks.size(); ++track)
        for (const Piece &piece : speechChunks(*tracks[track], 18, 6))
            places.append({track, piece});
    QList<QList<ConversationWord>> words(tracks.size());
    for (qsizetype from = 0; from < places.size(); from += piecesAtOnce) {
        token.throwIfCancelled();
        const qsizetype to = std::min(places.size(), from + piecesAtOnce);
        QList<Samples> pieces;
        for (qsizetype i = from; i < to; ++i) {
            const Samples &track = *tracks[places[i].track];
            pieces.append(Samples(track.begin() + places[i].piece.start, track.begin() + places[i].piece.end));
        }
        auto recognition = recognizer(std::move(pieces));
        QList<QList<ConversationWord>> found = co_await std::move(recognition);
        if (found.size() != to - from)
            throw std::logic_error("the recogniser answered for another number of pieces");
        for (qsizetype i = from; i < to; ++i) {
            const double offset = double(places[i].piece.start) / 16000.0;
            for (ConversationWord &word : found[i - from]) {
                word.start += offset;
                word.end += offset;
            }
            words[places[i].track].append(found[i - from]);
        }
    }
    co_return words;
}

float spanLevel(const std::vector<float> &meanSquares, double from, double to)
{
    const double perSecond = 33.333333333333336;
    const qint64 count = qint64(meanSquares.size());
    qint64 first = std::max<qint64>(0, qint64(std::trunc(from * perSecond)));
    qint64 end = qint64(std::ceil(to * perSecond));
    end = std::min(std::max(end, first + 1), count);
    if (first >= end)
        return 0;
    double sum = 0;
    for (qint64 i = first; i < end; ++i)
        sum += meanSquares[std::size_t(i)];
    return float(std::sqrt(sum / double(end - first)));
}

float sampleLevel(const Samples &track, double from, double to)
{
    const qint64 first = std::max<qint64>(0, qint64(std::trunc(from * 16000)));
    const qint64 end = std::min<qint64>(qint64(track.size()), qint64(std::trunc(to * 16000)));
    if (first >= end)
        return 0;
    double sum = 0;
    for (qint64 i = first; i < end; ++i)
        sum += double(track[std::size_t(i)]) * double(track[std::size_t(i)]);
    return float(std::sqrt(sum / double(end - first)));
}

} // namespace vesko::ConversationAudio

// Speech levels of a track and its piecewise recognition.
#include "conversationaudio.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vesko::ConversationAudio {

// Takes the root mean square of each frame of the track. The last frame may be short and is
// divided by its own sample count, so a half-filled frame does not read as quieter than it is.
std::vector<float> frameLevels(const Samples &track)
{
    // Rounds up: a track one sample longer than two frames gets three levels. An empty track gets
    // none, so every frame below holds at least one sample and the division has no zero.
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
    // Only the element at this index has to be in its sorted place, so a full sort is not needed.
    // It reorders the vector, hence the copy: callers still need the levels in time order.
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(at), sorted.end());
    return std::max(3 * sorted[at], 0.004f);
}

// Adds up all frames above the track's own threshold, wherever they lie; they need not be
// adjacent. An empty track has none and gives false.
bool hasAudibleSpeech(const Samples &track)
{
    const std::vector<float> levels = frameLevels(track);
    const float threshold = levelThreshold(levels);
    const auto loud = std::count_if(levels.begin(), levels.end(), [threshold](float l) { return l > threshold; });
    // The total is in samples, at 16000 a second: just one second is not enough, it takes more.
    return qint64(loud) * frameLength > 16000;
}

namespace {

/// The pieces of speechChunks() over frame levels already measured, in frames [first, end).
std::vector<std::pair<qint64, qint64>> framePieces(const std::vector<float> &levels, float threshold, double longestSeconds,
                                                   double shortestSeconds)
{
    std::vector<std::pair<qint64, qint64>> pieces;
    const qint64 n = qint64(levels.size());
    // Both limits are cut down to whole frames, so a piece never exceeds the seconds asked for
    // unless that is less than one frame.
    const qint64 longest = qint64(longestSeconds * 16000) / frameLength;
    const qint64 shortest = qint64(shortestSeconds * 16000) / frameLength;
    qint64 e = 0;
    while (e < n) {
        qint64 h = n;
        // What remains is taken whole once it fits into the longest piece, so the last piece may
        // be shorter than the shortest length.
        if (e + longest < n) {
            qint64 quietest = -1;
            // Walks back from the latest allowed cut, so the first frame below half the threshold
            // gives the longest piece that ends in a pause. Without one, the lowest level wins,
            // the later frame on a tie. With e = 0, longest 600 and shortest 200, frames 599 down
            // to 200 are tried.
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
        // A piece without a single frame above the threshold is dropped, so the pieces returned
        // can have gaps between them.
        const bool speech = std::any_of(levels.begin() + std::ptrdiff_t(e), levels.begin() + std::ptrdiff_t(h),
                                        [threshold](float l) { return l > threshold; });
        if (speech)
            pieces.emplace_back(e, h);
        // The end is exclusive: the quiet frame chosen for the cut opens the next piece, and no
        // frame is lost or used twice.
        e = h;
    }
    return pieces;
}

} // namespace

QList<Piece> speechChunks(const Samples &track, double longestSeconds, double shortestSeconds)
{
    const std::vector<float> levels = frameLevels(track);
    QList<Piece> pieces;
    // Frames become sample positions. The end is held to the track size because the last frame may
    // be only partly filled.
    for (const auto &[first, end] : framePieces(levels, levelThreshold(levels), longestSeconds, shortestSeconds))
        pieces.append({first * frameLength, std::min(end * frameLength, qint64(track.size()))});
    return pieces;
}

// Shortens the pauses first and cuts afterwards, so the length limits count only the frames kept.
// Each piece is a list of stretches in samples of the original track, which lets a caller map
// times back.
QList<QList<Piece>> speechChunksWithoutPauses(const Samples &track, double longestSeconds, double shortestSeconds)
{
    const std::vector<float> levels = frameLevels(track);
    // Measured on the whole track and used again for the shortened one. Taking it anew after quiet
    // frames are gone would shift the tenth percentile upwards.
    const float threshold = levelThreshold(levels);
    const auto quiet = [&](qint64 k) { return levels[std::size_t(k)] < threshold / 2; };
    const qint64 n = qint64(levels.size());
    // The frames the shortened track keeps, in order.
    std::vector<qint64> kept;
    kept.reserve(levels.size());
    for (qint64 k = 0; k < n;) {
        qint64 end = k;
        while (end < n && quiet(end))
            ++end;
        if (end == k) {
            kept.push_back(k++);
            continue;
        }
        // A pause keeps an edge only on a side that touches speech. With an edge of 5 frames, a
        // pause of 30 keeps its first 5 and last 5, and one opening the track keeps just the last
        // 5. A track that is quiet throughout keeps nothing and yields no pieces.
        const qint64 afterSpeech = k == 0 ? 0 : pauseEdgeFrames;
        const qint64 beforeSpeech = end == n ? 0 : pauseEdgeFrames;
        for (qint64 f = k; f < end; ++f)
            if (end - k <= afterSpeech + beforeSpeech || f < k + afterSpeech || f >= end - beforeSpeech)
                kept.push_back(f);
        k = end;
    }
    std::vector<float> shortened(kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i)
        shortened[i] = levels[std::size_t(kept[i])];
    QList<QList<Piece>> pieces;
    for (const auto &[first, end] : framePieces(shortened, threshold, longestSeconds, shortestSeconds)) {
        QList<Piece> stretches;
        // i counts frames of the shortened track; kept[i] is the frame's place in the original.
        // Frames that were neighbours there extend the current stretch, and a removed pause starts
        // a new one.
        for (qint64 i = first; i < end; ++i) {
            const qint64 start = kept[std::size_t(i)] * frameLength;
            const qint64 stop = std::min(start + frameLength, qint64(track.size()));
            if (!stretches.isEmpty() && stretches.last().end == start)
                stretches.last().end = stop;
            else
                stretches.append({start, stop});
        }
        pieces.append(stretches);
    }
    return pieces;
}

// Recognises the pieces one after another, at most 18 seconds each. The track is taken by value so
// that it lives in the coroutine across every suspension.
QCoro::Task<QList<ConversationWord>> transcribeInSpeechChunks(Samples track, PieceRecognizer recognizer, CancellationToken token)
{
    const QList<Piece> pieces = speechChunks(track, 18, 6);
    QList<ConversationWord> words;
    for (const Piece &piece : pieces) {
        token.throwIfCancelled();
        Samples samples(track.begin() + piece.start, track.begin() + piece.end);
        // Word times come back relative to the piece: one starting at sample 32000 adds 2 seconds
        // to each.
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

// The tracks are held by pointer and read again after each suspension, so they must outlive the
// task. The result has one list per track, in the order given.
QCoro::Task<QList<QList<ConversationWord>>> transcribeTracksInSpeechChunks(QList<const Samples *> tracks,
                                                                           PiecesRecognizer recognizer, CancellationToken token)
{
    struct Place {
        qsizetype track;
        QList<Piece> stretches;
    };
    QList<Place> places;
    for (qsizetype track = 0; track < tracks.size(); ++track)
        for (QList<Piece> &stretches : speechChunksWithoutPauses(*tracks[track], 18, 6))
            places.append({track, std::move(stretches)});
    // Sized before any recognition, so a track without speech still has its own empty list.
    QList<QList<ConversationWord>> words(tracks.size());
    // Pieces go out in groups of at most piecesAtOnce, and one group may mix tracks. Cancellation
    // is checked between groups only; a started one is awaited.
    for (qsizetype from = 0; from < places.size(); from += piecesAtOnce) {
        token.throwIfCancelled();
        const qsizetype to = std::min(places.size(), from + piecesAtOnce);
        QList<Samples> pieces;
        for (qsizetype i = from; i < to; ++i) {
            const Samples &track = *tracks[places[i].track];
            Samples &piece = pieces.emplace_back();
            for (const Piece &stretch : std::as_const(places[i].stretches))
                piece.insert(piece.end(), track.begin() + stretch.start, track.begin() + stretch.end);
        }
        auto recognition = recognizer(std::move(pieces));
        QList<QList<ConversationWord>> found = co_await std::move(recognition);
        // Answers are matched to pieces by position alone, so a different count would put words on
        // the wrong track or read past the list.
        if (found.size() != to - from)
            throw std::logic_error("the recogniser answered for another number of pieces");
        for (qsizetype i = from; i < to; ++i) {
            // A word lies in the stretch its start is in: the quiet taken out at a join holds
            // no speech, so an end past the stretch (the model stretching a last word over the
            // pause it was left) ends with the stretch.
            const QList<Piece> &stretches = places[i].stretches;
            for (ConversationWord &word : found[i - from]) {
                const double at = word.start * 16000.0;
                qint64 joined = 0;
                const Piece *in = &stretches.first();
                // Take stretches [0, 16000) and [48000, 64000) and a word from 1.5 to 1.8 seconds:
                // at is 24000, the second stretch is chosen and joined ends at 32000. The offset
                // is (48000 - 16000) / 16000 = 2 seconds, giving 3.5 to 3.8. An end at 2.1 would
                // pass 32000 and become 4.0.
                for (const Piece &stretch : stretches) {
                    if (double(joined) > at)
                        break;
                    in = &stretch;
                    joined += stretch.end - stretch.start;
                }
                // joined is now where the word's stretch ends in the piece.
                const double offset = double(in->start - (joined - (in->end - in->start))) / 16000.0;
                const bool past = word.end * 16000.0 > double(joined);
                word.start += offset;
                word.end = past ? std::max(word.start, double(in->end) / 16000.0) : word.end + offset;
            }
            words[places[i].track].append(found[i - from]);
        }
    }
    co_return words;
}

// The values are already squares, about 33.3 a second, so they are averaged before the root is
// taken. A span from 0.1 to 0.2 seconds covers indexes 3 to 6, as the start rounds down and the
// end up.
float spanLevel(const std::vector<float> &meanSquares, double from, double to)
{
    const double perSecond = 33.333333333333336;
    const qint64 count = qint64(meanSquares.size());
    qint64 first = std::max<qint64>(0, qint64(std::trunc(from * perSecond)));
    qint64 end = qint64(std::ceil(to * perSecond));
    // A span of no length still gets one value. The count is applied last, so a span starting past
    // the end stays empty and gives 0.
    end = std::min(std::max(end, first + 1), count);
    if (first >= end)
        return 0;
    double sum = 0;
    for (qint64 i = first; i < end; ++i)
        sum += meanSquares[std::size_t(i)];
    return float(std::sqrt(sum / double(end - first)));
}

// Works on the samples themselves. Both ends round down and there is no minimum width, so a span
// within one sample gives 0, as does one wholly outside the track.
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

#pragma once
// @brief The audio a conversation leaves on disk, as files and as 16 kHz samples.
//
// While a conversation is recorded, the recorder writes chunk files per track into the
// conversation folder: "<prefix>-NNNN.caf" (32-bit float, 16 kHz, mono; NNNN the index with
// at least four digits), prefix "chunk" for the mix, "mic" and "call" for the two sides. An
// import decodes an outside file into one such chunk. assembleTrack() streams a track's chunks
// into "<name>.wav" (16-bit PCM, 16 kHz, mono) through "<name>-writing.wav", which is verified
// before it is renamed over the target; only then are the chunks (and a "capture.caf" or
// "<name>-capture.caf" an older version left) deleted. A non-empty final file is used as it is. No step removes what an
// earlier one wrote when a later one fails, so a failed assembly can simply run again.
//
// Samples are 32-bit floats in [-1, 1], one channel, 16,000 per second unless a function says
// otherwise. Loudness is measured per frame of 480 samples (30 ms): a track has audible
// speech when more than a second of frames lies above its threshold (three times the level a
// tenth of the way up, at least 0.004), and is recognised in pieces of 6 to 18 s cut at its
// quietest frames, its long pauses shortened first (the final pass).
//
// Every failure made here is a conversationError with a Russian message; file and library
// errors pass on as FileSystemError. All functions but the import and the piecewise
// recognition are synchronous and do blocking file work: callers run them in a task. Files
// are opened without following links.
//
//   const QString wav = ConversationAudio::assembleTrack(folder, "chunk", "audio");
//   const auto samples = ConversationAudio::loadMono16k(wav);

#include "conversationrecord.h"

#include <support/cancellation.h>

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace vesko::ConversationAudio {

using Samples = std::vector<float>;

/// The audio output in use while a conversation was recorded ("output" of "output.json").
enum class Output { headphones, speakers };
QString rawValue(Output output);
std::optional<Output> outputFromRaw(const QString &raw);
/// The output "output.json" of a conversation folder names; nothing when the file is missing
/// or does not read.
std::optional<Output> recordedOutput(const QString &folder);

/// The sample rate and channel count of a file or a sample source (32-bit float frames).
struct Format {
    double sampleRate = 0;
    int channels = 0;
    bool operator==(const Format &) const = default;
};

/// Frames [start, start + count) of a source, interleaved; fewer (or none) when it ran dry.
using InputProvider = std::function<Samples(qint64 start, qint64 count)>;

/// The longest audio read, converted or processed, in seconds (the model stops a capture at
/// 7,200 s). A file claiming more is refused before its samples are held.
inline constexpr double longestAudioSeconds = 7206;
/// The frames of the longest import: 7,206 s at 16 kHz.
inline constexpr qint64 importFrameCeiling = 115'296'000;
/// The refusal of audio longer than longestAudioSeconds.
QString overLimitText();

/// "<name>.wav" in `folder`, assembled from the chunks of `prefix` when it has no frames yet.
QString assembleTrack(const QString &folder, const QString &prefix, const QString &name);
/// The microphone and call tracks cut to one length, when the folder has both.
std::optional<std::pair<Samples, Samples>> assembleTracks(const QString &folder);
/// All samples of a mono file and its sample rate.
std::pair<Samples, double> readMonoSamples(const QString &file);
/// A file as 16 kHz mono samples.
Samples loadMono16k(const QString &file);
/// Samples at `rate` converted to 16 kHz; returned as they are at 16 kHz.
Samples resampleTo16k(const Samples &samples, double rate);
/// `frames` frames of `format` from `provider`, converted to 16 kHz mono (channels averaged).
/// The result must be within one sample of frames × 16,000 ÷ rate.
Samples convertTo16k(const Format &format, qint64 frames, const InputProvider &provider);
/// Length in seconds.
double duration(const QString &file);
/// Decodes the first audio track of `source` into "chunk-0000.caf" in `folder` (written under
/// another name and renamed when complete). Refuses files without sound and files longer
/// than importFrameCeiling; `token` is checked before each decoded block.
QCoro::Task<> importAudio(QString source, QString folder, CancellationToken token = {});

// --- speech levels --------------------------------------------------------------------------

/// A piece of a track: sample indices, start inclusive, end exclusive.
struct Piece {
    qint64 start = 0;
    qint64 end = 0;
    bool operator==(const Piece &) const = default;
};

/// The recogniser of one piece: words with times from the piece's first sample.
using PieceRecognizer = std::function<QCoro::Task<QList<ConversationWord>>(Samples piece)>;

inline constexpr int frameLength = 480;

/// Root mean square per 480-sample frame (the last may be shorter).
std::vector<float> frameLevels(const Samples &track);
/// Three times the level a tenth of the way up the sorted levels, at least 0.004.
float levelThreshold(const std::vector<float> &levels);
/// More than one second of frames above the threshold.
bool hasAudibleSpeech(const Samples &track);
/// Pieces of `shortest` to `longest` seconds cut at quiet frames; silent pieces are left out.
QList<Piece> speechChunks(const Samples &track, double longest, double shortest);
/// Recognises the 6 to 18 s pieces one after another; word times are shifted to the track.
/// Checks `token` before each piece (CancelledError).
QCoro::Task<QList<ConversationWord>> transcribeInSpeechChunks(Samples track, PieceRecognizer recognizer,
                                                              CancellationToken token = {});
/// The quiet frames kept at a side of a pause that recognition shortens (0.3 s).
inline constexpr qint64 pauseEdgeFrames = 10;
/// The pieces of speechChunks() with every pause shortened first: a run of frames below half
/// the threshold keeps pauseEdgeFrames after the speech before it and before the speech after
/// it (none beyond the track's ends), so a track's silence while the other side talks is not
/// recognised. Each piece is its stretches of the track, in order; joined, they last 6 to 18 s
/// (the last piece possibly less).
QList<QList<Piece>> speechChunksWithoutPauses(const Samples &track, double longest, double shortest);
/// The recogniser of several pieces at once: each piece's words, in the pieces' order.
using PiecesRecognizer = std::function<QCoro::Task<QList<QList<ConversationWord>>>(QList<Samples> pieces)>;
/// The most pieces handed to a PiecesRecognizer at once (at most 5 min of audio).
inline constexpr qsizetype piecesAtOnce = 16;
/// The words of each track (which outlive the call), times in the track's own: the pieces of
/// speechChunksWithoutPauses() of all the tracks, in the tracks' order, go to the recogniser up
/// to piecesAtOnce at a time, so that it may recognise several side by side. A track without
/// such pauses gets the words transcribeInSpeechChunks gives. Checks `token` before each handful.
QCoro::Task<QList<QList<ConversationWord>>> transcribeTracksInSpeechChunks(QList<const Samples *> tracks,
                                                                           PiecesRecognizer recognizer,
                                                                           CancellationToken token = {});
/// The level over [from, to] of a list of per-frame mean squares (the live pass keeps one).
float spanLevel(const std::vector<float> &meanSquares, double from, double to);
/// The root mean square of a track over [from, to] seconds.
float sampleLevel(const Samples &track, double from, double to);

} // namespace vesko::ConversationAudio

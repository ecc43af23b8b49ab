/*
 * Turns the audio clips of one conversation into words, voices and turns, live while it is
 * recorded and once more in full when it ends. Run::loop() polls the feed, has each closed clip
 * decoded on the worker and now and then makes a live pass over the audio so far; a sealed feed
 * leads to the final pass, which reads the whole folder afresh. The final pass treats microphone
 * and call separately when the call side has audible speech, else the mixed track alone. Live
 * failures pause or stop the preview, while errors of the final pass end the run. runWithModels()
 * wraps it all and closes the models whatever the outcome.
 */
#include "conversationprocessing.h"

#include "clock.h"

#include <conversations/records/conversationerror.h>
#include <conversations/records/conversationlivewindow.h>
#include <conversations/records/conversationspans.h>
#include <conversations/records/conversationturns.h>

#include <recognition/localrecognitionengine.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <future>
#include <set>

namespace vesko {

using Samples = ConversationAudio::Samples;
using Texts = ConversationProcessingTexts;

namespace {

constexpr double kRate = 16000;
// Seconds of audio since the last successful pass, not time on the clock.
constexpr double kLivePassEvery = 2.5;
constexpr double kSpeakerGap = 0.7;
constexpr double kRegionMargin = 0.1;

template<typename T>
void sortByStart(QList<T> &list)
{
    // Stable, so items with equal starts keep the order they were appended in: in the two-track
    // pass the microphone's come before the call's.
    std::stable_sort(list.begin(), list.end(), [](const T &a, const T &b) { return a.start < b.start; });
}

/// The speech regions of `words` as spans of one speaker, ends clamped to the duration.
QList<ConversationVoice> regionVoices(const QList<ConversationWord> &words, int speaker, double duration)
{
    // The margin around the words can push a window past the end of the audio: with a duration of
    // 10, a window from 9.5 to 10.1 becomes 9.5 to 10, and one that starts at 10 or later is
    // dropped.
    QList<ConversationVoice> voices;
    for (const auto &[start, end] : speechWindows(words, kSpeakerGap, kRegionMargin)) {
        const double clampedEnd = std::min(end, duration);
        if (clampedEnd > start)
            voices.append(ConversationVoice{start, clampedEnd, speaker});
    }
    return voices;
}

/// The diarizer's spans as voices: speakers moved by `first`, clamped to the duration.
QList<ConversationVoice> spanVoices(const QList<LocalSpeakerSpan> &spans, int first, double duration)
{
    // With first = 1 the diarizer's speaker 0 becomes 1, which leaves 0 free for the microphone.
    // Spans left empty by the clamping are dropped.
    QList<ConversationVoice> voices;
    for (const LocalSpeakerSpan &span : spans) {
        const double start = std::max(0.0, span.start), end = std::min(span.end, duration);
        if (end > start)
            voices.append(ConversationVoice{start, end, span.speaker + first});
    }
    return voices;
}

QList<int> ascendingSpeakers(const QList<ConversationVoice> &voices)
{
    // The set removes repeats and sorts in one go: speakers 2, 0, 2 give 0, 2.
    std::set<int> distinct;
    for (const ConversationVoice &voice : voices)
        distinct.insert(voice.speaker);
    return QList<int>(distinct.begin(), distinct.end());
}

QString trackChunk(const QString &clipURL, const char *track, int index)
{
    // The side tracks lie next to the mixed clip under the same index: track "mic" with index 3 is
    // "mic-0003.caf" in the clip's folder.
    return QFileInfo(clipURL).absolutePath() + QLatin1Char('/') + QString::asprintf("%s-%04d.caf", track, index);
}

QList<double> turnStarts(const QList<ConversationTurn> &turns)
{
    QList<double> starts;
    for (const ConversationTurn &turn : turns)
        starts.append(turn.start);
    return starts;
}

/// State of one run; touched by the run's coroutine and, while it waits, by the worker.
struct Run {
    ConversationPipelineRun run;
    std::shared_ptr<ConversationModels> models;
    std::shared_ptr<ConversationProcessingServices> services;

    // The audio taken so far at 16 kHz; its length is the live duration, and finalPass() empties
    // it.
    Samples mixed;
    // Sample rate of the first clip; the later ones must match it.
    std::optional<double> rate;
    // How many of the feed's closed clips are dealt with, whether read or skipped.
    qsizetype taken = 0;
    // Goes from true to false at most once. After one gap in the side tracks their levels would no
    // longer line up with the mixed audio, so the live view stops using them for good.
    bool perTrack = true;
    // One mean-square value per frame and side, compared by livePass() to decide who spoke a word.
    std::vector<float> micLevels, callLevels;
    // Samples short of a full frame, waiting for the next clip.
    Samples micBuffer, callBuffer;
    ConversationLiveWindow live;
    double lastLive = 0;
    double lastVoicesAt = 0;
    QList<ConversationVoice> lastVoices;
    ConversationLiveState state = ConversationLiveState::running;
    double retryDelay = 10;
    // Uptime before which a paused live view makes no new attempt.
    Duration retryAt{0};

    Clock &clock() const { return services->clockOrSystem(); }
    double seconds() const { return double(mixed.size()) / kRate; }

    // The closure holds the service, id and token by value and not this object, so copies of it do
    // not depend on the lifetime of Run.
    ConversationAudio::PieceRecognizer recognizer() const
    {
        std::shared_ptr<ConversationRecognition> recognition = services->recognition;
        const QString id = run.id;
        const CancellationToken token = run.token;
        return [recognition, id, token](Samples piece) { return recognition->transcribe(std::move(piece), id, token); };
    }

    ConversationAudio::PiecesRecognizer piecesRecognizer() const
    {
        std::shared_ptr<ConversationRecognition> recognition = services->recognition;
        const QString id = run.id;
        const CancellationToken token = run.token;
        return [recognition, id, token](QList<Samples> pieces) { return recognition->transcribeEach(std::move(pieces), id, token); };
    }

    /// Blocking intake of one clip (on the worker).
    void intake(const ConversationClip &clip)
    {
        auto [samples, clipRate] = ConversationAudio::readMonoSamples(clip.url);
        // The first clip sets the rate for the conversation. A different rate, or a frame count
        // unlike the one the feed announced, throws, and loop() answers by stopping the live view.
        if (!rate)
            rate = clipRate;
        if (clipRate != *rate || qint64(samples.size()) != clip.frames)
            throw conversationError(Texts::formatChanged());
        const Samples converted = ConversationAudio::resampleTo16k(samples, clipRate);
        mixed.insert(mixed.end(), converted.begin(), converted.end());
        if (!perTrack)
            return;
        // The mixed audio is already stored at this point, so a missing or unreadable side track
        // costs the per-speaker levels and nothing more.
        std::optional<std::pair<Samples, double>> mic, call;
        try {
            mic = ConversationAudio::readMonoSamples(trackChunk(clip.url, "mic", clip.index));
            call = ConversationAudio::readMonoSamples(trackChunk(clip.url, "call", clip.index));
        } catch (...) {
            // Clearing one of the two is enough, since the test below needs both.
            mic.reset();
        }
        // Both sides must be exactly as long as the mixed clip; otherwise every later level would
        // be shifted in time.
        if (!mic || !call || qint64(mic->first.size()) != clip.frames || qint64(call->first.size()) != clip.frames) {
            perTrack = false;
            return;
        }
        appendLevels(ConversationAudio::resampleTo16k(mic->first, mic->second), micBuffer, micLevels);
        appendLevels(ConversationAudio::resampleTo16k(call->first, call->second), callBuffer, callLevels);
    }

    // Adds the mean square of each complete frame to the levels and keeps the rest: a buffer of
    // two and a half frames gives two levels and carries the half into the next clip. Frames
    // therefore run on across clip borders without a gap.
    static void appendLevels(const Samples &samples, Samples &buffer, std::vector<float> &levels)
    {
        buffer.insert(buffer.end(), samples.begin(), samples.end());
        const std::size_t frame = ConversationAudio::frameLength;
        std::size_t used = 0;
        for (; used + frame <= buffer.size(); used += frame) {
            double sum = 0;
            for (std::size_t i = used; i < used + frame; ++i)
                sum += double(buffer[i]) * double(buffer[i]);
            levels.push_back(float(sum / double(frame)));
        }
        buffer.erase(buffer.begin(), buffer.begin() + std::ptrdiff_t(used));
    }

    QCoro::Task<> reportState(ConversationLiveState next)
    {
        // Stored before the callback is awaited, so the state is right even when no callback is
        // set or the callback throws.
        state = next;
        if (run.liveState)
            co_await run.liveState(int(next));
    }

    /// Reports a status text (named first: no temporary in an awaited call).
    QCoro::Task<> say(QString (*text)())
    {
        const QString message = text();
        if (run.status)
            co_await run.status(message);
    }

    QCoro::Task<> apply(ConversationUpdate update)
    {
        if (run.update)
            co_await run.update(std::move(update));
    }

    // Final for the live view: once stopped, loop() skips further clips without reading them and
    // waits for the feed to be sealed.
    QCoro::Task<> stopLive()
    {
        co_await reportState(ConversationLiveState::stopped);
        co_await say(&Texts::livePaused);
    }

    QCoro::Task<> pauseLive()
    {
        // A failure that came with a cancellation must end the run, not start a pause.
        run.token.throwIfCancelled();
        // The delay used is the old one, then it doubles up to a minute: repeated failures wait
        // 10, 20, 40, 60 and 60 s. A pass that succeeds sets it back to 10.
        retryAt = clock().uptimeNow() + vesko::seconds(retryDelay);
        retryDelay = std::min(retryDelay * 2, 60.0);
        // Further failures while already paused move the retry time without reporting the pause
        // again.
        if (state != ConversationLiveState::paused) {
            co_await reportState(ConversationLiveState::paused);
            co_await say(&Texts::livePaused);
        }
    }

    QCoro::Task<> livePass(double duration)
    {
        // Opening the session is part of the pass, so a busy recognition service leads to a pause
        // and a later retry instead of a failed run.
        co_await models->begin(run.token);
        co_await say(&Texts::refiningLive);
        const ConversationAudio::PieceRecognizer recognize = recognizer();
        const QList<ConversationWord> tail = co_await live.advance(mixed, recognize);
        // The tail is added to a copy; live.words is not extended here, so the next pass can
        // recognise the tail anew with more audio behind it.
        QList<ConversationWord> words = live.words;
        words.append(tail);
        words = paddedWords(std::move(words));

        ConversationUpdate update;
        // Side levels need intact tracks and some call audio. Until then the other branch puts all
        // words under one speaker.
        if (perTrack && (!callLevels.empty() || !callBuffer.empty())) {
            QList<ConversationVoice> spans;
            for (const ConversationWord &word : std::as_const(words)) {
                const float mic = ConversationAudio::spanLevel(micLevels, word.start, word.end);
                const float call = ConversationAudio::spanLevel(callLevels, word.start, word.end);
                // The louder side gets the word, and equal levels go to the microphone: 0.02
                // against 0.01 gives speaker 0, 0.01 against 0.02 gives 1.
                spans.append(ConversationVoice{word.start, word.end, mic >= call ? 0 : 1});
            }
            update.voices = mergedVoiceSpans(spans, kSpeakerGap);
            update.order = {0, 1};
            update.me = 0;
        } else {
            // The regions are renewed after 5 s of new audio, or after a tenth of the duration
            // once that is more. At 100 s, regions from 90 s are renewed and those from 91 s are
            // kept. A first pass at 2.5 s still has no voices, because lastVoicesAt starts at 0.
            if (duration - lastVoicesAt >= std::max(5.0, duration / 10)) {
                lastVoices = regionVoices(words, 0, duration);
                lastVoicesAt = duration;
            }
            update.voices = lastVoices;
            if (!update.voices.isEmpty()) {
                const int largest = std::max_element(update.voices.begin(), update.voices.end(), [](const auto &a, const auto &b) {
                                        return a.speaker < b.speaker;
                                    })->speaker;
                for (int speaker = 0; speaker <= largest; ++speaker)
                    update.order.append(speaker);
            }
        }
        // The turns are made before the words are moved into the update, which leaves the local
        // list unusable.
        update.turns = makeConversationTurns(words, update.voices, true, {}, duration);
        update.words = std::move(words);
        update.duration = duration;
        co_await apply(std::move(update));
        // Reached after a full pass. A failed one leaves lastLive alone, so its audio still counts
        // as new on the retry.
        lastLive = duration;
        if (state == ConversationLiveState::paused)
            co_await reportState(ConversationLiveState::running);
        retryDelay = 10;
    }

    // Called after new clips were taken, so a paused view resumes with the first clip that arrives
    // after retryAt, not at that very moment.
    QCoro::Task<> maybeLivePass()
    {
        if (state == ConversationLiveState::paused && clock().uptimeNow() < retryAt)
            co_return;
        const double duration = seconds();
        if (duration <= 0.02)
            co_return;
        // Past the limit this wait does not apply: control falls through to the throw below, which
        // turns into a pause like any other live failure.
        if (duration <= conversationProcessingLimit && duration - lastLive < kLivePassEvery)
            co_return;
        bool failed = false;
        try {
            if (duration > conversationProcessingLimit)
                throw conversationError(Texts::overLimit());
            co_await livePass(duration);
        } catch (const CancelledError &) {
            // Cancellation has to pass through; the handler below would otherwise turn it into a
            // pause.
            throw;
        } catch (...) {
            // Noted here and handled after the block, because co_await is not allowed in a catch
            // handler.
            failed = true;
        }
        if (failed)
            co_await pauseLive();
    }

    // Goes round until the feed is sealed, then makes the final pass. Feed errors and cancellation
    // leave it by exception.
    QCoro::Task<> loop()
    {
        for (;;) {
            run.token.throwIfCancelled();
            // Without a feed the conversation counts as finished, and the run goes straight to the
            // final pass over the folder.
            const ConversationFeed feed = run.feed ? run.feed() : ConversationFeed{{}, true, std::nullopt};
            if (feed.error)
                throw conversationError(*feed.error);
            // Clips not yet taken are no loss here, as the final pass assembles the audio from the
            // folder and not from the live samples.
            if (feed.sealed)
                break;
            if (taken >= feed.closed.size()) {
                co_await sleepOrThrow(clock(), vesko::seconds(0.15), run.token);
                continue;
            }
            // Marking the clips as taken makes the next round sleep instead of spinning on the
            // same list.
            if (state == ConversationLiveState::stopped) {
                taken = feed.closed.size();
                continue;
            }
            bool failedChunk = false;
            while (taken < feed.closed.size()) {
                const ConversationClip clip = feed.closed.at(taken);
                // The pointer to this object is good for the whole job, because the coroutine
                // waits for the worker and its frame's owner keeps Run alive. The same wait keeps
                // both from touching the fields at once.
                auto work = [this, clip] { intake(clip); };
                try {
                    co_await services->worker->run(std::move(work));
                } catch (const CancelledError &) {
                    throw;
                } catch (...) {
                    failedChunk = true;
                }
                if (failedChunk)
                    break;
                // Counted after a clip was read in full, so taken does not run ahead of the audio.
                ++taken;
            }
            if (failedChunk) {
                run.token.throwIfCancelled();
                // The rest of the batch is dropped too: a missing clip would shift the time of
                // everything after it.
                taken = feed.closed.size();
                co_await stopLive();
                continue;
            }
            co_await maybeLivePass();
            run.token.throwIfCancelled();
        }
        co_await say(&Texts::collecting);
        // The live pass tries once and pauses, but here there is no later chance, so a busy
        // service is waited for; when it stays busy the error ends the run.
        co_await models->beginRetryingWhileBusy(run.token);
        co_await finalPass();
    }

    // --- the final pass ------------------------------------------------------------------------

    struct Prepared {
        // Tells which samples are filled: mic and call when true, mixed when false.
        bool twoTrack = false;
        double duration = 0;
        Samples mixed, mic, call;
    };

    QCoro::Task<> finalPass()
    {
        const QString folder = run.folder;
        auto prepare = [folder] {
            // Filled entirely on the worker and returned by value, so nothing in Run is touched
            // while the tracks are assembled.
            Prepared prepared;
            // The mixed track and the two sides are separate files: they are assembled side by side.
            auto mixedTrack = std::async(std::launch::async, [folder] {
                // Runs on a thread of its own while the worker assembles the two sides; the
                // closure has its own copy of the folder.
                return ConversationAudio::assembleTrack(folder, QStringLiteral("chunk"), QStringLiteral("audio"));
            });
            // Held back until the other thread's result has been fetched, since that one's error
            // takes precedence.
            std::exception_ptr tracksFailure;
            std::optional<std::pair<Samples, Samples>> tracks;
            try {
                tracks = ConversationAudio::assembleTracks(folder);
            } catch (...) {
                tracksFailure = std::current_exception();
            }
            const QString wav = mixedTrack.get(); // the mixed track's failure first, as when they ran in turn
            if (tracksFailure)
                std::rethrow_exception(tracksFailure);
            // A call track without audible speech would bring no second side, so such a
            // conversation goes through the mixed pass, where the diarizer can tell apart people
            // sharing one microphone.
            if (tracks && ConversationAudio::hasAudibleSpeech(tracks->second)) {
                prepared.twoTrack = true;
                prepared.mic = std::move(tracks->first);
                prepared.call = std::move(tracks->second);
                prepared.duration = ConversationAudio::duration(wav);
            } else {
                tracks.reset();
                prepared.mixed = ConversationAudio::loadMono16k(wav);
                prepared.duration = double(prepared.mixed.size()) / kRate;
            }
            return prepared;
        };
        // Mixed samples are released as soon as the run has no more use for them.
        Samples().swap(mixed);
        // The live samples are gone before this line: swapping with an empty vector gives the
        // memory back, where clear() would keep the capacity while the tracks are loaded.
        Prepared prepared = co_await services->worker->run(std::move(prepare));
        // 0.02 s is 320 samples at 16 kHz. Exactly that length still counts as too short.
        if (prepared.duration <= 0.02)
            throw conversationError(Texts::tooShort());
        if (prepared.duration > conversationProcessingLimit)
            throw conversationError(Texts::overLimit());
        co_await say(&Texts::recognising);
        if (prepared.twoTrack)
            co_await twoTrackPass(prepared);
        else
            co_await mixedPass(prepared);
    }

    QCoro::Task<> twoTrackPass(Prepared &prepared)
    {
        const double duration = prepared.duration;
        // The call's pieces, then the microphone's, in handfuls that may be recognised side by side.
        const ConversationAudio::PiecesRecognizer recognize = piecesRecognizer();
        // These point into the caller's Prepared, which stays alive in finalPass() until this pass
        // has returned. The order fixes the indexes below: 0 is the call, 1 the microphone.
        QList<const Samples *> tracks;
        tracks << &prepared.call << &prepared.mic;
        QList<QList<ConversationWord>> trackWords =
            co_await ConversationAudio::transcribeTracksInSpeechChunks(std::move(tracks), recognize, run.token);
        QList<ConversationWord> callWords = paddedWords(std::move(trackWords[0]));
        QList<ConversationWord> micWords = paddedWords(std::move(trackWords[1]));
        // Without headphones the microphone may also pick up the call from the speakers, and those
        // words would appear twice, once as the user's. The comparison needs the samples of both
        // sides, so it runs on the worker.
        if (ConversationAudio::recordedOutput(run.folder) != ConversationAudio::Output::headphones) {
            const Prepared *tracks = &prepared;
            auto unechoed = [micWords, callWords, tracks] {
                return removingEchoWords(micWords, callWords, tracks->mic, tracks->call);
            };
            micWords = co_await services->worker->run(std::move(unechoed));
        }
        // The merged list serves the update and the case without a user; with one, the turns are
        // built from the two separate lists.
        QList<ConversationWord> words = micWords;
        words.append(callWords);
        sortByStart(words);

        // The user is the microphone, 0; the call's voices are the diarizer's from 1 (without
        // one, the call side is speaker 1). A given count includes the user.
        co_await say(&Texts::findingSpeakers);
        const std::shared_ptr<const LocalSpeakerDiarizer> diarizer = co_await models->diarizer();
        QList<ConversationVoice> callVoices;
        if (diarizer) {
            std::optional<int> count;
            // The user is not on the call track, so a hint of 3 leaves 2 voices to find there. A
            // hint of 1 still gives 1, never 0.
            if (run.speakerHint)
                count = std::max(1, *run.speakerHint - 1);
            const Prepared *tracks = &prepared;
            auto diarize = [diarizer, tracks, count, services = services] {
                return diarizer->diarize(tracks->call, count, services->speechOf(tracks->call));
            };
            callVoices = spanVoices(co_await services->worker->run(std::move(diarize)), 1, duration);
            run.token.throwIfCancelled();
        } else {
            callVoices = regionVoices(callWords, 1, duration);
        }
        // Built from the microphone words left after echo removal, so call speech heard by the
        // microphone does not mark the user as speaking.
        const QList<ConversationVoice> userVoices = regionVoices(micWords, 0, duration);
        QList<ConversationVoice> voices = userVoices;
        voices.append(callVoices);
        sortByStart(voices);
        // Stays empty when no microphone words remain; the update then names nobody as the user.
        std::optional<int> me;
        if (!userVoices.isEmpty())
            me = 0;

        ConversationUpdate update;
        if (diarizer) {
            co_await say(&Texts::rememberingVoices);
            const Prepared *tracks = &prepared;
            auto printing = [diarizer, tracks, callVoices, userVoices] {
                const LocalVoicePrinter printer(*diarizer);
                // Each side is printed from its own track, so the user's print is not mixed with
                // call audio. The call's speakers start at 1, which leaves key 0 free for the
                // user's print.
                std::map<int, QList<float>> prints = conversationVoicePrints(printer, tracks->call, callVoices);
                std::map<int, QList<float>> mine = conversationVoicePrints(printer, tracks->mic, userVoices);
                if (mine.count(0))
                    prints[0] = mine[0];
                return prints;
            };
            update.prints = co_await services->worker->run(std::move(printing));
        }
        update.order = ascendingSpeakers(voices);
        if (me) {
            // Splits the voices by side, so a microphone word cannot be given to a call speaker or
            // the other way round.
            QList<ConversationVoice> mine = voices, theirs = voices;
            mine.removeIf([&](const ConversationVoice &voice) { return voice.speaker != *me; });
            theirs.removeIf([&](const ConversationVoice &voice) { return voice.speaker == *me; });
            // Turns are made twice, because each side's result takes the turn starts of the other
            // and neither exists at first. The drafts, built without those starts, supply them for
            // the second round.
            const auto userDraft = makeConversationTurns(micWords, mine, false, {}, duration);
            const auto otherDraft = makeConversationTurns(callWords, theirs, false, {}, duration);
            QList<ConversationTurn> turns = makeConversationTurns(micWords, mine, false, turnStarts(otherDraft), duration);
            turns.append(makeConversationTurns(callWords, theirs, false, turnStarts(userDraft), duration));
            sortByStart(turns);
            // Sorted by start before this step, since the two lists were only joined end to end.
            update.turns = ConversationRecord::coalescedTurns(turns);
        } else {
            update.turns = makeConversationTurns(words, voices, true, {}, duration);
        }
        update.turns = assignUnlabeledTurns(update.turns, 2);
        // Moved after the last use above; words and voices are empty of meaning from here on.
        update.words = std::move(words);
        update.voices = std::move(voices);
        update.duration = duration;
        update.final = true;
        update.me = me;
        co_await apply(std::move(update));
    }

    // The path for one shared track: the same steps as with two, but no echo removal and no
    // speaker marked as the user.
    QCoro::Task<> mixedPass(Prepared &prepared)
    {
        const double duration = prepared.duration;
        const ConversationAudio::PiecesRecognizer recognize = piecesRecognizer();
        QList<const Samples *> tracks;
        tracks << &prepared.mixed;
        QList<QList<ConversationWord>> trackWords =
            co_await ConversationAudio::transcribeTracksInSpeechChunks(std::move(tracks), recognize, run.token);
        QList<ConversationWord> words = paddedWords(std::move(trackWords[0]));
        co_await say(&Texts::findingSpeakers);
        const std::shared_ptr<const LocalSpeakerDiarizer> diarizer = co_await models->diarizer();
        QList<ConversationVoice> voices;
        ConversationUpdate update;
        if (diarizer) {
            const Prepared *tracks = &prepared;
            // The hint is passed as it is, because here the user's voice is in the same track and
            // counts among the speakers.
            auto diarize = [diarizer, tracks, count = run.speakerHint, services = services] {
                return diarizer->diarize(tracks->mixed, count, services->speechOf(tracks->mixed));
            };
            // No offset: the diarizer's numbers are kept from 0 up.
            voices = spanVoices(co_await services->worker->run(std::move(diarize)), 0, duration);
            run.token.throwIfCancelled();
            co_await say(&Texts::rememberingVoices);
            auto printing = [diarizer, tracks, voices] {
                return conversationVoicePrints(LocalVoicePrinter(*diarizer), tracks->mixed, voices);
            };
            update.prints = co_await services->worker->run(std::move(printing));
        } else {
            // Without a diarizer all speech belongs to speaker 0, and the update carries no voice
            // prints.
            voices = regionVoices(words, 0, duration);
        }
        update.order = ascendingSpeakers(voices);
        update.turns = assignUnlabeledTurns(makeConversationTurns(words, voices, true, {}, duration), 2);
        update.words = std::move(words);
        update.voices = std::move(voices);
        update.duration = duration;
        update.final = true;
        co_await apply(std::move(update));
    }
};

// The parameter lives in this coroutine's frame and keeps Run alive for as long as loop() is
// suspended; the member coroutine itself holds just a plain pointer to it.
QCoro::Task<> runState(std::shared_ptr<Run> state)
{
    co_await state->loop();
}

} // namespace

QCoro::Task<> runConversationProcessing(ConversationPipelineRun run, std::shared_ptr<ConversationModels> models,
                                        std::shared_ptr<ConversationProcessingServices> services)
{
    // The arguments move into the shared state before the coroutine is created, so it depends on
    // nothing of the caller's.
    auto state = std::make_shared<Run>();
    state->run = std::move(run);
    state->models = std::move(models);
    state->services = std::move(services);
    return runState(std::move(state));
}

namespace {

QCoro::Task<> runWithModels(ConversationPipelineRun run, std::shared_ptr<ConversationProcessingServices> services)
{
    // The id is read before run is moved away below.
    auto models = std::make_shared<ConversationModels>(run.id, services);
    std::exception_ptr failure;
    try {
        co_await runConversationProcessing(std::move(run), models, services);
    } catch (...) {
        // Kept so that the session can be closed first: end() must be awaited, which a catch
        // handler does not allow. The failure, cancellation included, is then rethrown unchanged.
        failure = std::current_exception();
    }
    co_await models->end();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

ConversationPipeline conversationPipeline(std::shared_ptr<ConversationProcessingServices> services)
{
    // The services are copied into the coroutine's own parameter, so a run in progress outlives
    // the pipeline object that started it. Each call makes its own models, while the services are
    // shared among runs.
    return [services](ConversationPipelineRun run) { return runWithModels(std::move(run), services); };
}

} // namespace vesko

/*
 * Turns 16 kHz samples into speaker spans and voice prints through the speaker engine's encoder,
 * converting its results to Qt lists. A speech activity list is made first, by the detector or
 * from loudness, and passed into the diarizer; a printer can then borrow that diarizer's encoder
 * or load its own. For a saved record, the turns become spans, the audio is assembled from its
 * folder, and the samples of each speaker are gathered and printed. An encoder that does not load
 * throws from the constructors, while the record function turns that into an empty optional.
 */
#include "localspeakers.h"

#include <speaker/speaker.h>
#include <speech/errors.h>
#include <speechactivity/speechactivity.h>

#include <algorithm>

namespace vesko {

namespace {

QList<float> toList(const std::vector<float> &values) { return QList<float>(values.begin(), values.end()); }

} // namespace

std::vector<float> loudnessSpeechActivity(const ConversationAudio::Samples &samples)
{
    const std::vector<float> levels = ConversationAudio::frameLevels(samples);
    const float threshold = ConversationAudio::levelThreshold(levels);
    // 480 samples are 30 ms at 16 kHz. A frame belongs to the block its first sample falls in:
    // frame 8 starts at 3,840 and counts for block 0, frame 9 starts at 4,320 and counts for block
    // 1.
    constexpr size_t frame = 480;
    const size_t blocks = (samples.size() + speaker::speechFrameSamples - 1) / speaker::speechFrameSamples;
    std::vector<float> above(blocks, 0.0f), counted(blocks, 0.0f);
    for (size_t i = 0; i < levels.size(); ++i) {
        const size_t block = std::min(blocks - 1, i * frame / speaker::speechFrameSamples);
        counted[block] += 1;
        above[block] += levels[i] > threshold ? 1.0f : 0.0f;
    }
    // A short last block may hold no frame start: 4,196 samples make two blocks, yet frame 9 would
    // start past the end. Such a block gets 0 instead of 0/0.
    for (size_t b = 0; b < blocks; ++b)
        above[b] = counted[b] > 0 ? above[b] / counted[b] : 0.0f;
    return above;
}

namespace {

const speechactivity::SpeechActivity *detector()
{
    // Built once, on first use, and shared by later calls. A refusal is kept too: the null pointer
    // stays for the life of the process, so the model is not tried again and the loudness path
    // serves from then on.
    static const std::unique_ptr<speechactivity::SpeechActivity> made = []() -> std::unique_ptr<speechactivity::SpeechActivity> {
        try {
            return std::make_unique<speechactivity::SpeechActivity>();
        } catch (const speech::EngineError &) {
            return nullptr;
        }
    }();
    return made.get();
}

} // namespace

std::vector<float> speechActivity(const ConversationAudio::Samples &samples)
{
    // The diarizer takes the probabilities as they come, so both engines must agree on the block
    // size; a mismatch would shift speech in time.
    static_assert(speechactivity::frameSamples == speaker::speechFrameSamples);
    if (const speechactivity::SpeechActivity *model = detector())
        return model->probabilities(samples);
    return loudnessSpeechActivity(samples);
}

LocalSpeakerDiarizer::LocalSpeakerDiarizer(const QString &modelFolder)
    : m_encoder(std::make_unique<speaker::SpeakerEncoder>(modelFolder.toStdString()))
{
}

// Defaulted here because the header only forward-declares the encoder, and unique_ptr needs the
// complete type to delete it.
LocalSpeakerDiarizer::~LocalSpeakerDiarizer() = default;

QList<LocalSpeakerSpan> LocalSpeakerDiarizer::diarize(const ConversationAudio::Samples &samples,
                                                      std::optional<int> speakerCount, const std::vector<float> &speech) const
{
    const auto spans = speaker::diarize(*m_encoder, samples.data(), static_cast<int64_t>(samples.size()), speech, speakerCount);
    QList<LocalSpeakerSpan> out;
    out.reserve(qsizetype(spans.size()));
    for (const auto &s : spans)
        out.append({s.start, s.end, s.speaker});
    return out;
}

// m_owned is declared before m_printer, so the encoder exists when the printer is built over it
// and is destroyed after it. Keep that order.
LocalVoicePrinter::LocalVoicePrinter(const QString &modelFolder)
    : m_owned(std::make_shared<speaker::SpeakerEncoder>(modelFolder.toStdString()))
    , m_printer(std::make_unique<speaker::VoicePrinter>(*m_owned))
{
}

// m_owned stays null here: the encoder still belongs to the diarizer, and this object does not
// prolong its life.
LocalVoicePrinter::LocalVoicePrinter(const LocalSpeakerDiarizer &diarizer)
    : m_printer(std::make_unique<speaker::VoicePrinter>(diarizer.encoder()))
{
}

LocalVoicePrinter::~LocalVoicePrinter() = default;

std::optional<LocalVoicePrinter::Embeddings> LocalVoicePrinter::embeddings(const ConversationAudio::Samples &samples) const
{
    const auto both = m_printer->embeddings(samples.data(), static_cast<int64_t>(samples.size()));
    if (!both)
        return std::nullopt;
    return Embeddings{toList(both->embedding), toList(both->print)};
}

std::optional<QList<float>> LocalVoicePrinter::voicePrint(const ConversationAudio::Samples &samples) const
{
    const auto print = m_printer->voicePrint(samples.data(), static_cast<int64_t>(samples.size()));
    if (!print)
        return std::nullopt;
    return toList(*print);
}

std::optional<std::map<int, QList<float>>> recordVoicePrints(const QString &packFolder, const QString &folder,
                                                             const ConversationRecord &record, std::optional<int> me)
{
    std::unique_ptr<LocalVoicePrinter> printer;
    try {
        printer = std::make_unique<LocalVoicePrinter>(packFolder);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    // Turns with several speakers or without words are skipped, since their audio cannot be
    // credited to one voice.
    QList<ConversationVoice> spans;
    for (const ConversationTurn &turn : record.turns)
        if (turn.speakers.size() == 1 && turn.wordCount > 0)
            spans.append({turn.start, turn.end, turn.speakers.first()});
    if (spans.isEmpty())
        return std::map<int, QList<float>>();
    try {
        const auto tracks = ConversationAudio::assembleTracks(folder);
        if (tracks && ConversationAudio::hasAudibleSpeech(tracks->second)) {
            // The split also decides what counts as overlap. The user's turns are not among the
            // others, so speech into the microphone cuts nothing out of the call track, and the
            // reverse. Without `me`, everyone is taken from the call track.
            QList<ConversationVoice> others = spans, mine = spans;
            others.removeIf([&](const ConversationVoice &v) { return me && v.speaker == *me; });
            mine.removeIf([&](const ConversationVoice &v) { return !me || v.speaker != *me; });
            std::map<int, QList<float>> prints = conversationVoicePrints(*printer, tracks->second, others);
            if (me) {
                std::map<int, QList<float>> own = conversationVoicePrints(*printer, tracks->first, mine);
                if (own.count(*me))
                    prints[*me] = own[*me];
            }
            return prints;
        }
    } catch (const std::exception &) {
        // A failed assembly of the tracks falls back to the mix.
    }
    // Reached when there are no two tracks, the call is inaudible, or the block above threw, in
    // which case prints already taken from the call are dropped. All spans now share one signal,
    // so the user's turns do cut the others'. A failure here gives an empty map, because the
    // encoder did load.
    try {
        const QString wav = ConversationAudio::assembleTrack(folder, QStringLiteral("chunk"), QStringLiteral("audio"));
        return conversationVoicePrints(*printer, ConversationAudio::loadMono16k(wav), spans);
    } catch (const std::exception &) {
        return std::map<int, QList<float>>();
    }
}

std::map<int, QList<float>> conversationVoicePrints(const LocalVoicePrinter &printer, const ConversationAudio::Samples &samples,
                                                    const QList<ConversationVoice> &voices)
{
    constexpr double rate = 16000;
    constexpr size_t longest = speaker::VoicePrinter::longest;
    // Times outside the audio are clamped to it, so a span that runs past the end is shortened and
    // one wholly beyond it becomes empty.
    auto index = [&](double seconds) {
        return std::clamp<qint64>(qint64(seconds * rate), 0, qint64(samples.size()));
    };
    std::map<int, QList<float>> prints;
    QList<int> speakers;
    for (const ConversationVoice &v : voices)
        if (!speakers.contains(v.speaker))
            speakers.append(v.speaker);
    for (const int who : speakers) {
        QList<ConversationVoice> own, others;
        for (const ConversationVoice &v : voices)
            (v.speaker == who ? own : others).append(v);
        std::stable_sort(own.begin(), own.end(), [](const ConversationVoice &a, const ConversationVoice &b) {
            return a.end - a.start > b.end - b.start;
        });
        // The sweep below only moves forward, so it needs the other speakers' spans in order of
        // start.
        std::stable_sort(others.begin(), others.end(),
                         [](const ConversationVoice &a, const ConversationVoice &b) { return a.start < b.start; });
        ConversationAudio::Samples gathered;
        // The limit is checked between spans, so the last one added may carry the total past it.
        for (const ConversationVoice &span : own) {
            if (gathered.size() >= longest)
                break;
            qint64 at = index(span.start);
            const qint64 end = index(span.end);
            auto add = [&](qint64 from, qint64 to) {
                if (to > from)
                    gathered.insert(gathered.end(), samples.begin() + from, samples.begin() + to);
            };
            // Copies the gaps between the others' spans. For a span of 10–20 s with others at
            // 12–14, 13–15 and 18–25 s, it adds 10–12 and 15–18, and the closing add gets 25–20
            // and copies nothing: 5 s in all.
            for (const ConversationVoice &other : others) {
                const qint64 os = index(other.start), oe = index(other.end);
                if (oe <= at || os >= end)
                    continue;
                add(at, std::min(os, end));
                // The maximum keeps a short span nested in a longer one from moving the position
                // back into overlapped audio.
                at = std::max(at, oe);
            }
            add(at, end);
        }
        try {
            if (auto print = printer.voicePrint(gathered))
                prints[who] = std::move(*print);
        } catch (const std::exception &) {
            // A speaker whose print fails is left out.
        }
    }
    return prints;
}

} // namespace vesko

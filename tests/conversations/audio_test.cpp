// Conversation audio on generated fixtures: chunk assembly, reading, conversion and import;
// speech levels and piecewise recognition; word and voice spans; the live window.
#include "conversationaudio.h"
#include "conversationerror.h"
#include "conversationlivewindow.h"
#include "conversationspans.h"
#include "coroutinetest.h"
#include "mediafixtures.h"
#include "testenvironment.h"

#include <support/filestoreerror.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>

#include <sndfile.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cmath>
#include <numeric>

using namespace vesko;
using namespace vesko::ConversationAudio;
using vesko::test::runTask;
using vesko::test::TestEnvironment;

namespace {

// A 440 Hz sine computed from the sample index, so the phase does not drift over long tracks.
// `rate` sets just the spacing of samples: a second at 44.1 kHz needs both 44100 frames and rate
// 44100, or the pitch is off.
Samples tone(qint64 frames, float amplitude = 0.3f, double rate = 16000)
{
    Samples s(static_cast<std::size_t>(frames));
    for (qint64 i = 0; i < frames; ++i)
        s[std::size_t(i)] = amplitude * float(std::sin(2 * M_PI * 440 * double(i) / rate));
    return s;
}

// Writes interleaved floats in the given libsndfile format. The sample count has to be a multiple
// of `channels`: 200 samples in 2 channels are 100 frames. An empty list passes the length check
// as 0 == 0 and leaves a file with a header and no frames, which several tests use.
void writeSound(const QString &path, const Samples &interleaved, int rate, int channels, int format)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    // A failed assertion returns from this helper alone; the calling test goes on and then fails
    // on the missing file.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    ASSERT_EQ(sf_writef_float(file, interleaved.data(), sf_count_t(interleaved.size() / std::size_t(channels))),
              sf_count_t(interleaved.size() / std::size_t(channels)));
    // Closing completes the header with the final length, so the file can be read back only after
    // this.
    sf_close(file);
}

// One channel of 32-bit float, so the fixture itself does not round the levels that the tests
// compare later.
void writeChunk(const QString &path, const Samples &samples, int rate = 16000)
{
    writeSound(path, samples, rate, 1, SF_FORMAT_CAF | SF_FORMAT_FLOAT);
}

// Turns the outcome of a call into text that can be compared: the bare message of a
// ConversationError, the prefix "other: " for a different standard exception, an empty string when
// nothing was thrown. An expected message therefore also proves the type of the error.
QString errorOf(const std::function<void()> &f)
{
    try {
        // The typed handler stands before the general one, since handlers are tried in order and
        // the general one would take a ConversationError derived from std::exception.
        f();
    } catch (const ConversationError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QStringLiteral("other: ") + QString::fromUtf8(e.what());
    }
    return {};
}

QStringList namesIn(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot);
    // Sorted by character code, and expected lists must follow that order: '.' comes before digits
    // and capitals before small letters, so "chunk-.caf" precedes "chunk-0001.CAF", and that
    // precedes "chunk-00a1.caf".
    names.sort();
    return names;
}

/// An AVI of raw video frames, with a 16-bit PCM track after the video when `audio` is given.
void writeVideo(const QString &path, const std::optional<std::vector<qint16>> &audio)
{
    // The result lasts one second: ten 8 by 8 frames at 10 frames a second, with the sound cut
    // into ten equal packets put between them. With 16000 samples a packet holds 1600; samples
    // beyond a multiple of ten would be left out.
    AVFormatContext *out = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&out, nullptr, "avi", QFile::encodeName(path).constData()), 0);
    AVStream *video = avformat_new_stream(out, nullptr);
    video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    video->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
    video->codecpar->width = 8;
    video->codecpar->height = 8;
    video->codecpar->format = AV_PIX_FMT_GRAY8;
    video->time_base = AVRational{1, 10};
    AVStream *sound = nullptr;
    if (audio) {
        sound = avformat_new_stream(out, nullptr);
        sound->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
        sound->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
        sound->codecpar->sample_rate = 16000;
        sound->codecpar->ch_layout = AV_CHANNEL_LAYOUT_MONO;
        sound->codecpar->format = AV_SAMPLE_FMT_S16;
        sound->codecpar->bits_per_coded_sample = 16;
        sound->codecpar->block_align = 2;
        sound->time_base = AVRational{1, 16000};
    }
    ASSERT_GE(avio_open(&out->pb, QFile::encodeName(path).constData(), AVIO_FLAG_WRITE), 0);
    ASSERT_GE(avformat_write_header(out, nullptr), 0);
    // One grey frame: GRAY8 takes a byte per pixel, so 8 * 8 = 64 bytes, filled with the middle
    // value 128.
    std::vector<uint8_t> frame(64, 128);
    for (int i = 0; i < 10; ++i) {
        AVPacket *packet = av_packet_alloc();
        av_new_packet(packet, int(frame.size()));
        std::copy(frame.begin(), frame.end(), packet->data);
        packet->stream_index = video->index;
        // Writing the header lets the muxer replace the stream's time base, so the frame number is
        // converted from tenths of a second to whatever base is in force now.
        packet->pts = packet->dts = av_rescale_q(i, AVRational{1, 10}, video->time_base);
        packet->flags |= AV_PKT_FLAG_KEY;
        // The muxer takes over the packet's data here, so the free that follows releases just the
        // emptied packet structure.
        av_interleaved_write_frame(out, packet);
        av_packet_free(&packet);
        if (sound) {
            const std::size_t per = audio->size() / 10;
            AVPacket *samples = av_packet_alloc();
            // Two bytes for each 16-bit mono sample: 1600 samples make 3200 bytes.
            av_new_packet(samples, int(per * 2));
            std::memcpy(samples->data, audio->data() + std::size_t(i) * per, per * 2);
            samples->stream_index = sound->index;
            // Sound is stamped in samples, which is one tick of the 1/16000 time base each: packet
            // 3 of 1600 samples starts at 4800.
            samples->pts = samples->dts = qint64(i) * qint64(per);
            av_interleaved_write_frame(out, samples);
            av_packet_free(&samples);
        }
    }
    // The order matters: the trailer is still written through `pb`, and freeing the context does
    // not close that file, so it is closed in between.
    av_write_trailer(out);
    avio_closep(&out->pb);
    avformat_free_context(out);
}

// Gives a test its own conversation folder below the isolated root. `folder` can be initialised
// from `env` because the base class is constructed first; the directory itself appears in SetUp.
// Tests that need an untouched second folder make one beside it under env.root().
class Audio : public vesko::test::IsolatedTest {
protected:
    QString folder = env.root() + QStringLiteral("/conversation");
    void SetUp() override { QDir().mkpath(folder); }
    QString at(const char *name) const { return folder + QLatin1Char('/') + QString::fromLatin1(name); }
};

} // namespace

// The chunks are written out of order and with different levels, so the joined samples show the
// order: 0.1 fills 0 to 99, 0.2 fills 100 to 199 and 0.3 fills 200 to 299.
TEST_F(Audio, ChunksAreJoinedInNameOrderAndThenRemoved)
{
    writeChunk(at("chunk-0002.caf"), Samples(100, 0.2f));
    writeChunk(at("chunk-0010.caf"), Samples(100, 0.3f));
    writeChunk(at("chunk-0001.caf"), Samples(100, 0.1f));
    // Names that are no chunks for different reasons: no digits, a letter among the digits, a
    // capital extension, another stem, another prefix. Their level of 0.9 and 50 frames would show
    // in the size and the samples if one were joined.
    for (const char *ignored : {"chunk-.caf", "chunk-00a1.caf", "chunk-0001.CAF", "capture.caf", "mic-0001.caf"})
        writeChunk(at(ignored), Samples(50, 0.9f));

    const QString wav = assembleTrack(folder, QStringLiteral("chunk"), QStringLiteral("audio"));
    EXPECT_EQ(wav, at("audio.wav"));
    const auto [samples, rate] = readMonoSamples(wav);
    EXPECT_EQ(rate, 16000);
    // An assertion rather than an expectation, because the lines below index up to 299.
    ASSERT_EQ(samples.size(), 300u);
    EXPECT_NEAR(samples[0], 0.1f, 1e-3);
    EXPECT_NEAR(samples[100], 0.2f, 1e-3);
    EXPECT_NEAR(samples[299], 0.3f, 1e-3);
    // The recording may be read and written by its owner alone.
    EXPECT_EQ(TestEnvironment::mode(wav), 0600);
    EXPECT_EQ(namesIn(folder), (QStringList{QStringLiteral("audio.wav"), QStringLiteral("chunk-.caf"), QStringLiteral("chunk-0001.CAF"),
                                            QStringLiteral("chunk-00a1.caf"), QStringLiteral("mic-0001.caf")}))
        << "the joined chunks and capture.caf are gone, the others stay";

    // A final file with frames is used as it is, chunks or not.
    writeChunk(at("chunk-0003.caf"), Samples(100, 0.5f));
    // Joining again would give 400 frames. The 300 that remain, and the chunk left in place, show
    // that an existing track is neither extended nor rebuilt.
    EXPECT_EQ(assembleTrack(folder, QStringLiteral("chunk"), QStringLiteral("audio")), wav);
    EXPECT_EQ(readMonoSamples(wav).first.size(), 300u);
    EXPECT_TRUE(QFileInfo::exists(at("chunk-0003.caf")));
}

// Three states with different answers: no chunk at all means there is no saved audio, a chunk with
// a complete header but no frames means an empty recording, and a chunk with frames is assembled
// even though a zero-byte audio.wav is in the way.
TEST_F(Audio, AnEmptyOrMissingFinalFileNeedsChunks)
{
    TestEnvironment::writeFile(at("audio.wav"), QByteArray());
    EXPECT_EQ(errorOf([&] { assembleTrack(folder, QStringLiteral("chunk"), QStringLiteral("audio")); }),
              QStringLiteral("В записи нет сохранённого аудио"));
    // No samples still gives a well-formed CAF header, unlike the zero-byte files of the next
    // test.
    writeChunk(at("chunk-0000.caf"), {});
    EXPECT_EQ(errorOf([&] { assembleTrack(folder, QStringLiteral("chunk"), QStringLiteral("audio")); }), QStringLiteral("Пустая запись"));
    EXPECT_EQ(namesIn(folder), (QStringList{QStringLiteral("audio.wav"), QStringLiteral("chunk-0000.caf")})) << "a frameless chunk stays";
    writeChunk(at("chunk-0000.caf"), Samples(160, 0.25f));
    EXPECT_EQ(readMonoSamples(assembleTrack(folder, QStringLiteral("chunk"), QStringLiteral("audio"))).first.size(), 160u)
        << "an unreadable audio.wav is rebuilt";
}

// A recording cut off by a crash leaves its last chunk as it was at that moment: empty or
// with half a header. Only the last one may be that way; one in the middle is damage.
TEST_F(Audio, ALastChunkCutOffBeforeItsHeaderIsLeftOutAndOnlyTheLast)
{
    // A case breaks one chunk of three. The other two hold 100 frames each, so a successful
    // assembly has 200.
    const struct {
        const char *name;
        // The half header is built with an explicit length of 6, since a plain C string would end
        // at its zero byte after "caff".
        QByteArray cutOff;
        const char *cutName;
        std::optional<std::size_t> frames; ///< none: the assembly fails
    } cases[] = {
        {"empty last chunk", QByteArray(), "chunk-0002.caf", 200},
        {"half a header last", QByteArray("caff\x00\x01", 6), "chunk-0002.caf", 200},
        {"empty chunk in the middle", QByteArray(), "chunk-0001.caf", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is made anew for each case: an audio.wav left by the case before would be
        // used as it is, and the chunks would not be looked at.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        for (const char *name : {"chunk-0000.caf", "chunk-0001.caf", "chunk-0002.caf"})
            if (std::strcmp(name, c.cutName) != 0)
                writeChunk(at(name), Samples(100, 0.1f));
        TestEnvironment::writeFile(at(c.cutName), c.cutOff);
        if (c.frames) {
            EXPECT_EQ(readMonoSamples(assembleTrack(folder, QStringLiteral("chunk"), QStringLiteral("audio"))).first.size(), *c.frames);
        } else {
            // Damage in the middle has no fixed message here; what counts is that the assembly
            // fails and both good chunks survive it.
            EXPECT_FALSE(errorOf([&] { assembleTrack(folder, QStringLiteral("chunk"), QStringLiteral("audio")); }).isEmpty());
            EXPECT_TRUE(QFileInfo::exists(at("chunk-0000.caf")) && QFileInfo::exists(at("chunk-0002.caf"))) << "no chunk is lost";
        }
    }
    // Nothing but a cut-off chunk: no audio to assemble.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    TestEnvironment::writeFile(at("chunk-0000.caf"), QByteArray());
    // A lone cut-off chunk is left out like any last one, so the answer is the same as for a
    // folder without chunks, not the "empty recording" of a chunk whose header is whole.
    EXPECT_EQ(errorOf([&] { assembleTrack(folder, QStringLiteral("chunk"), QStringLiteral("audio")); }),
              QStringLiteral("В записи нет сохранённого аудио"));
}

// The rate changes at the second chunk, after the first has already been accepted. Chunks
// therefore must not be removed one by one while they are joined, or the first would be gone when
// the failure comes.
TEST_F(Audio, AChangedFormatFailsAndKeepsEveryFile)
{
    writeChunk(at("chunk-0000.caf"), Samples(100, 0.1f));
    writeChunk(at("chunk-0001.caf"), Samples(100, 0.1f), 44100);
    writeChunk(at("chunk-0002.caf"), Samples(100, 0.1f));
    const QStringList before = namesIn(folder);
    EXPECT_EQ(errorOf([&] { assembleTrack(folder, QStringLiteral("chunk"), QStringLiteral("audio")); }), QStringLiteral("Изменился формат записи"));
    QStringList after = namesIn(folder);
    // A failed assembly may leave its capture.caf behind; it is taken out of the list so that the
    // comparison is about the chunks.
    after.removeAll(QStringLiteral("capture.caf"));
    EXPECT_EQ(after, before) << "no chunk is lost";
    EXPECT_FALSE(QFileInfo::exists(at("audio.wav")));
}

// Pins the whole output file by its hash, header included. A change in resampling, mixing,
// clipping, rounding or header fields shows up here even when the length and the sound seem the
// same.
TEST_F(Audio, AssembledTracksKeepTheirExactBytes)
{
    // Chunk lengths cross the read and conversion block sizes; samples beyond full scale clip.
    auto ramp = [](qint64 frames, int channels, float peak) {
        Samples s(std::size_t(frames * channels));
        // The remainder keeps the sine's argument between 0 and about 100 while the squared index
        // makes it sweep unevenly, so shifted, repeated or lost blocks change the samples.
        for (std::size_t i = 0; i < s.size(); ++i)
            s[i] = peak * float(std::sin(0.001 * double(i * i % 100003)));
        return s;
    };
    struct Case {
        const char *prefix;
        const char *name;
        int rate;
        int channels;
        std::vector<qint64> chunkFrames;
        // Length after conversion to 16 kHz. The first case is the plain sum, 100 + 8193 + 20000 +
        // 1 = 28294. The second has 64931 frames, and 64931 * 16000 / 44100 = 23557.7 gives 23558.
        // The third has 74001 frames at 48 kHz, and a third of that is 24667.
        qint64 samples;
        const char *sha256;
    };
    const std::vector<Case> cases = {
        {"chunk", "audio", 16000, 1, {100, 8193, 20000, 1}, 28294, "1801256b702d02854b02249421bfaeeca68b610e048183b138e63f2c98deef8d"},
        {"mic", "mic", 44100, 1, {30000, 12345, 22579, 7}, 23558, "d0ed783e5cf924c2ae8da8d32344462cbe537b6eba1c6f11a3a528abc19e4140"},
        {"call", "call", 48000, 2, {24000, 50001}, 24667, "39370aa565f81e715ce85b98abc79ed6e0c2652600f3844ba6001a9e8d8b649b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = env.root() + QLatin1Char('/') + QLatin1String(c.name);
        QDir().mkpath(dir);
        // The peak falls by 0.2 a chunk from 1.4: 1.4, 1.2, 1.0, 0.8. The first two chunks go
        // beyond full scale and exercise the clipping. The four-digit number keeps the names in
        // joining order.
        for (std::size_t i = 0; i < c.chunkFrames.size(); ++i)
            writeSound(dir + QString::asprintf("/%s-%04zu.caf", c.prefix, i), ramp(c.chunkFrames[i], c.channels, 1.4f - 0.2f * float(i)),
                       c.rate, c.channels, SF_FORMAT_CAF | SF_FORMAT_FLOAT);
        const QString wav = assembleTrack(dir, QLatin1String(c.prefix), QLatin1String(c.name));
        // readMonoSamples refuses stereo, so this also shows that the two-channel "call" chunks
        // came out as one channel.
        EXPECT_EQ(qint64(readMonoSamples(wav).first.size()), c.samples);
        QFile file(wav);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex().toStdString(), std::string(c.sha256));
        EXPECT_EQ(namesIn(dir), QStringList{QLatin1String(c.name) + QStringLiteral(".wav")});
    }
}

// Covers the answers of assembleTracks: no value when the folder or one of the tracks is missing,
// two tracks of equal length when both are there, and an error when a track has begun but has no
// audio.
TEST_F(Audio, TheTwoTracksComeBackOfOneLength)
{
    EXPECT_FALSE(assembleTracks(env.root() + QStringLiteral("/missing")).has_value()) << "an unlistable folder";
    writeChunk(at("mic-0000.caf"), tone(48000));
    EXPECT_FALSE(assembleTracks(folder).has_value());
    EXPECT_TRUE(QFileInfo::exists(at("mic-0000.caf"))) << "nothing touched without a call track";
    // Ten frames shorter than the other track; both are then cut to the shorter one, 47990, so no
    // silence is added.
    writeChunk(at("call-0000.caf"), tone(47990));
    const auto tracks = assembleTracks(folder);
    // Guards the dereferences below, which are undefined on an empty optional.
    ASSERT_TRUE(tracks.has_value());
    EXPECT_EQ(tracks->first.size(), 47990u);
    EXPECT_EQ(tracks->second.size(), 47990u);
    EXPECT_TRUE(QFileInfo::exists(at("mic.wav")));
    EXPECT_TRUE(QFileInfo::exists(at("call.wav")));

    const QString interrupted = env.root() + QStringLiteral("/interrupted");
    QDir().mkpath(interrupted);
    // The leftover mic-capture.caf is enough for the microphone track to count as present, so the
    // folder does not get the quiet "no tracks" answer. Having no numbered chunk, that track then
    // fails with a message.
    writeChunk(interrupted + QStringLiteral("/mic-capture.caf"), tone(10));
    writeChunk(interrupted + QStringLiteral("/call-0000.caf"), tone(10));
    EXPECT_EQ(errorOf([&] { assembleTracks(interrupted); }), QStringLiteral("В записи нет сохранённого аудио"));
}

// The boundary behaviour of the readers and converters: readMonoSamples takes the file strictly as
// it is, loadMono16k mixes and resamples, and both resampling functions have fixed answers for
// empty, tiny and inconsistent input.
TEST_F(Audio, ReadingAndConverting)
{
    // 200 interleaved samples in two channels, hence the 100 expected after mixing.
    writeSound(at("stereo.wav"), Samples(200, 0.5f), 16000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(errorOf([&] { readMonoSamples(at("stereo.wav")); }), QStringLiteral("Нужна непустая моно запись"));
    EXPECT_EQ(loadMono16k(at("stereo.wav")).size(), 100u) << "channels are mixed";
    writeSound(at("empty.wav"), {}, 16000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(errorOf([&] { loadMono16k(at("empty.wav")); }), QStringLiteral("Пустая запись"));
    EXPECT_EQ(errorOf([&] { duration(at("empty.wav")); }), QStringLiteral("Пустая запись"));
    writeSound(at("44k.wav"), tone(44100, 0.3f, 44100), 44100, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_NEAR(double(loadMono16k(at("44k.wav")).size()), 16000, 1);
    // Duration comes from the file's own frames and rate, 44100 / 44100, so it is exact, while the
    // resampled length above may differ by one sample.
    EXPECT_DOUBLE_EQ(duration(at("44k.wav")), 1.0);

    EXPECT_EQ(errorOf([] { resampleTo16k({}, 16000); }), QStringLiteral("Пустое аудио"));
    // A rate of zero is answered like missing audio, before it could be used as a divisor.
    EXPECT_EQ(errorOf([] { resampleTo16k({1}, 0); }), QStringLiteral("Пустое аудио"));
    const Samples same = tone(1000);
    // Audio already at 16 kHz comes back with identical samples, not passed through a filter.
    EXPECT_EQ(resampleTo16k(same, 16000), same);
    const Samples from48 = resampleTo16k(tone(48000, 0.3f, 48000), 48000);
    EXPECT_GE(from48.size(), 15999u);
    EXPECT_LE(from48.size(), 16001u);
    // The expected length is 1 * 16000 / 44100 = 0.36, rounded to 0, so both an empty result and a
    // single sample are within the tolerance of one.
    const Samples one = convertTo16k({44100, 1}, 1, [](qint64, qint64) { return Samples{0.5f}; });
    EXPECT_LE(one.size(), 1u) << "1 frame at 44.1 kHz expects 0 samples and accepts 1";
    // The source answers the first request in full and later ones with nothing, so fewer than the
    // expected 16000 samples come out. A short result is an error, not a shorter recording.
    EXPECT_TRUE(errorOf([] { convertTo16k({48000, 1}, 48000, [](qint64 start, qint64 n) { return start > 0 ? Samples{} : Samples(std::size_t(n)); }); })
                    .startsWith(QStringLiteral("Не совпала длина преобразованной записи: ")))
        << "a source that runs dry";
    EXPECT_EQ(errorOf([] { convertTo16k({0, 1}, 10, [](qint64, qint64) { return Samples{}; }); }),
              QStringLiteral("Не удалось подготовить преобразование аудио"));
    // A file that cannot be opened raises something other than ConversationError, which the prefix
    // from errorOf shows.
    EXPECT_TRUE(errorOf([&] { readMonoSamples(at("missing.wav")); }).startsWith(QStringLiteral("other:")));
}

// A header claiming more frames than the file holds, or a length the library cannot tell (an
// Ogg stream cut short), is refused with a typed error before its samples are held; the file
// stays where it was, byte for byte. libsndfile itself refuses a CAF whose data runs past the
// file and cuts a WAV's data to the file.
TEST_F(Audio, LengthsTheFileCannotHoldAreRefusedAndTheFileKept)
{
    const QString fileError = QStringLiteral("file error");
    // For a stream cut short either refusal is accepted, so this list holds both texts.
    const QStringList cut{QStringLiteral("Не удалось дочитать хвост аудиофайла"), fileError};
    // Of readMonoSamples, by file.
    const std::map<std::string, QStringList> readOutcomes{
        {"claims.flac", {overLimitText()}},
        {"claims-f32.caf", {fileError}},
        {"claims-s16.caf", {fileError}},
        {"claims.wav", {QStringLiteral("16000 samples")}},
        {"cut.ogg", cut},
        {"cut.opus", cut},
    };
    for (const vesko::test::media::HostileFile &c : vesko::test::media::hostileFiles()) {
        SCOPED_TRACE(c.name);
        const QString path = at(c.name);
        TestEnvironment::writeFile(path, c.bytes);
        // Runs one read and returns its result as text, while measuring how far the peak resident
        // memory rises. A read that believed a false header and reserved room for it would exceed
        // the limit even if it failed properly afterwards.
        auto outcomeOf = [&](const std::function<std::size_t()> &read) {
            QString outcome;
            const qint64 rise = vesko::test::media::peakRiseWhile(
                [&] {
                    try {
                        outcome = QString::number(read()) + QStringLiteral(" samples");
                    } catch (const ConversationError &e) {
                        outcome = e.message();
                    } catch (const FileSystemError &) {
                        outcome = fileError;
                    } catch (const std::exception &e) {
                        outcome = QStringLiteral("other: ") + QString::fromUtf8(e.what());
                    }
                },
                100u << 20);
            // A negative rise means the measurement was impossible. It is a failure of its own,
            // because a negative number would otherwise pass the upper limit below.
            EXPECT_GE(rise, 0) << "the resident high-water mark cannot be reset here";
            // The limit is 100 * 1048576 = 104857600 bytes, and it holds for reads that succeed as
            // well as for those that fail.
            EXPECT_LT(rise, qint64(100) << 20) << outcome.toStdString();
            return outcome;
        };
        const QString read = outcomeOf([&] { return readMonoSamples(path).first.size(); });
        // `at` throws for a name that is not in the table, so a file added to hostileFiles() needs
        // an entry in readOutcomes.
        EXPECT_TRUE(readOutcomes.at(c.name).contains(read)) << read.toStdString();
        const QString loaded = outcomeOf([&] { return loadMono16k(path).size(); });
        // Which result comes is left open for this reader; an untyped exception is what it must
        // not produce.
        EXPECT_FALSE(loaded.startsWith(QStringLiteral("other:"))) << loaded.toStdString();
        // The import decodes what the file holds, whatever its header claims, and leaves the
        // person's file where it was.
        const QString target = env.root() + QStringLiteral("/import-") + QString::fromUtf8(c.name);
        QDir().mkpath(target);
        // The import returns no samples, so its size is worked out from the duration of the chunk
        // it wrote. A failed import throws before that chunk is looked for.
        const QString imported = outcomeOf([&] {
            runTask(importAudio(path, target));
            return std::size_t(duration(target + QStringLiteral("/chunk-0000.caf")) * 16000);
        });
        EXPECT_FALSE(imported.startsWith(QStringLiteral("other:"))) << imported.toStdString();
        QFile kept(path);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // Compared after the read, the load and the import together, so a change made by any of
        // the three is caught.
        EXPECT_EQ(kept.readAll(), c.bytes);
    }
}

// MPEG audio whose frames change their channels and rate after the first: each frame is mixed
// as it comes, and a rate that changes inside the file refuses the import; nothing is left.
TEST_F(Audio, ImportOfFramesUnlikeTheStreamHeaderIsTypedAndLeavesNothing)
{
    // An empty result means that there is no encoder to make the fixture with, and the test is
    // skipped instead of failing.
    const QByteArray stereo = vesko::test::media::phrase(vesko::test::media::Kind::mp3, 0.5, 44100, 2);
    if (stereo.isEmpty())
        GTEST_SKIP() << "no MP3 encoder on this system";
    const QByteArray mono = vesko::test::media::phrase(vesko::test::media::Kind::mp3, 0.5, 22050, 1);
    // Half a second of 44.1 kHz stereo followed directly by half a second of 22.05 kHz mono, in
    // one file. The extension and the 64 zero bytes in front say nothing about the format.
    TestEnvironment::writeFile(at("mixed.bin"), QByteArray(64, '\0') + stereo + mono);
    const QString target = env.root() + QStringLiteral("/mixed");
    QDir().mkpath(target);
    EXPECT_EQ(errorOf([&] { runTask(importAudio(at("mixed.bin"), target)); }), QStringLiteral("Не удалось прочитать файл"));
    // The first half decodes before the rate changes, so an import that kept its partial output
    // would leave a file here.
    EXPECT_TRUE(QDir(target).isEmpty());
}

// An imported file enters the same path as a recording: it becomes chunk-0000.caf, and
// assembleTrack then turns it into audio.wav and removes the chunk. The source has no chunk name
// and stays.
TEST_F(Audio, ImportWritesOneChunkThatAssembles)
{
    writeSound(at("speech.flac"), tone(32000), 16000, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    runTask(importAudio(at("speech.flac"), folder));
    EXPECT_TRUE(QFileInfo::exists(at("chunk-0000.caf")));
    // The working name must be gone after a success; a folder with it would hold a half-written
    // import.
    EXPECT_FALSE(QFileInfo::exists(at("import-writing.caf")));
    EXPECT_NEAR(duration(at("chunk-0000.caf")), 2.0, 0.01);
    assembleTrack(folder, QStringLiteral("chunk"), QStringLiteral("audio"));
    EXPECT_EQ(namesIn(folder), (QStringList{QStringLiteral("audio.wav"), QStringLiteral("speech.flac")}));
}

// The sound stream of a container is found next to the video, and the failures are told apart: a
// readable file without sound has its own message, a file that is no media another.
TEST_F(Audio, ImportTakesTheAudioOfAVideoAndRefusesSilentOnes)
{
    // 16000 samples at 16 kHz are one second, matching the ten video frames that writeVideo always
    // adds.
    std::vector<qint16> pcm(16000);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = qint16(8000 * std::sin(2 * M_PI * 300 * double(i) / 16000));
    writeVideo(at("call.avi"), pcm);
    runTask(importAudio(at("call.avi"), folder));
    EXPECT_NEAR(duration(at("chunk-0000.caf")), 1.0, 0.02);

    const QString other = env.root() + QStringLiteral("/other");
    QDir().mkpath(other);
    writeVideo(at("silent.avi"), std::nullopt);
    EXPECT_EQ(errorOf([&] { runTask(importAudio(at("silent.avi"), other)); }), QStringLiteral("В файле нет звука"));
    TestEnvironment::writeFile(at("notes.txt"), "просто текст");
    EXPECT_EQ(errorOf([&] { runTask(importAudio(at("notes.txt"), other)); }), QStringLiteral("Не удалось прочитать файл"));
    // Both failed imports used this folder, so one check covers the two of them.
    EXPECT_TRUE(QDir(other).isEmpty()) << "a failed import leaves no partial chunk";

    CancellationSource source;
    // Cancelled before the import starts, so the outcome does not depend on timing.
    source.cancel();
    EXPECT_THROW(runTask(importAudio(at("call.avi"), other, source.token())), CancelledError);
}

// The limit is inclusive: importFrameCeiling is 7206 * 16000 = 115296000 frames, which is
// accepted, and 115296001 is refused with nothing left in the target.
TEST_F(Audio, ImportStopsAtTheLongestRecording)
{
    // 7,206 s of silence at 16 kHz: exactly the ceiling, and one frame more.
    for (const qint64 frames : {importFrameCeiling, importFrameCeiling + 1}) {
        const QString source = at("long.flac");
        SF_INFO info{};
        info.samplerate = 16000;
        info.channels = 1;
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        SNDFILE *file = sf_open(QFile::encodeName(source).constData(), SFM_WRITE, &info);
        ASSERT_NE(file, nullptr);
        // The fixture is written from one reused block of 1048576 samples instead of some 230 MB
        // held at once. The ceiling takes 109 full blocks and a last one of 1001216.
        const std::vector<short> silence(1 << 20, 0);
        for (qint64 left = frames; left > 0;) {
            const qint64 n = std::min<qint64>(left, qint64(silence.size()));
            sf_writef_short(file, silence.data(), n);
            left -= n;
        }
        sf_close(file);
        const QString target = env.root() + QStringLiteral("/import-%1").arg(frames);
        QDir().mkpath(target);
        // runTask gets a limit of five minutes here, as two hours of audio are decoded.
        const QString outcome = errorOf([&] { runTask(importAudio(source, target), std::chrono::minutes(5)); });
        if (frames == importFrameCeiling) {
            EXPECT_EQ(outcome, QString());
            EXPECT_DOUBLE_EQ(duration(target + QStringLiteral("/chunk-0000.caf")), 7206.0);
            QFile::remove(target + QStringLiteral("/chunk-0000.caf"));
        } else {
            EXPECT_EQ(outcome, QStringLiteral("Файлы длиннее часа пока не обрабатываются"));
            EXPECT_TRUE(QDir(target).isEmpty());
        }
        QFile::remove(source);
    }
}

// --- speech levels ----------------------------------------------------------------------------

namespace {

/// A track of frames at the given levels (constant samples, so each frame's RMS is its level).
Samples frames(std::initializer_list<std::pair<int, float>> runs)
{
    // Counts are in frames of `frameLength` samples, 0.03 s or 480 samples at 16 kHz: {100, 0.3f}
    // is 3 s at level 0.3. Levels and cuts in the tests below can thus be worked out by hand in
    // frames.
    Samples s;
    for (const auto &[count, level] : runs)
        s.insert(s.end(), std::size_t(count) * frameLength, level);
    return s;
}

} // namespace

// The threshold follows the quiet part of the track and never goes below 0.004. Speech is audible
// when enough frames rise above it, so loudness alone does not decide.
TEST(SpeechLevels, ThresholdsAndAudibleSpeech)
{
    EXPECT_TRUE(frameLevels({}).empty());
    EXPECT_EQ(levelThreshold({}), 0.004f);
    EXPECT_FALSE(hasAudibleSpeech({}));
    EXPECT_TRUE(speechChunks({}, 18, 6).isEmpty());
    EXPECT_EQ(levelThreshold(frameLevels(Samples(48000, 0))), 0.004f);
    EXPECT_FALSE(hasAudibleSpeech(Samples(48000, 0)));
    // 34 frames are 1.02 s and pass, 33 are 0.99 s and do not: about a second of loud frames is
    // needed.
    EXPECT_TRUE(hasAudibleSpeech(frames({{34, 0.5f}, {200, 0}})));
    EXPECT_FALSE(hasAudibleSpeech(frames({{33, 0.5f}, {200, 0}})));
    const Samples mixed = frames({{20, 0.01f}, {80, 0.2f}});
    // Three times the quiet level: a fifth of the frames lie at 0.01, which gives 0.03, and the
    // frames at 0.2 stand well above it.
    EXPECT_NEAR(levelThreshold(frameLevels(mixed)), 0.03f, 1e-6);
    EXPECT_TRUE(hasAudibleSpeech(mixed));
    const Samples flat = frames({{100, 0.2f}});
    EXPECT_NEAR(levelThreshold(frameLevels(flat)), 0.6f, 1e-6);
    // An even hum is its own quiet level. The threshold becomes 3 * 0.2 = 0.6, no frame reaches
    // it, and the loud track counts as having no speech.
    EXPECT_FALSE(hasAudibleSpeech(flat));
    // 481 samples are one full frame and a second one of a single sample, which still gets a
    // level.
    EXPECT_EQ(frameLevels(Samples(481, 0.1f)).size(), 2u);
}

// Arguments 18 and 6 are the longest and the shortest piece in seconds, 600 and 200 frames. Pieces
// are half-open sample ranges, so the end of one is the start of the next.
TEST(SpeechLevels, PiecesAreCutAtQuietFrames)
{
    // Mostly quiet tracks keep the threshold at its floor, 0.004.
    const auto ten = speechChunks(frames({{100, 0.001f}, {233, 0.3f}, {10, 0.001f}}), 18, 6);
    ASSERT_EQ(ten.size(), 1) << "10 s with speech is one piece";
    // 100 + 233 + 10 = 343 frames, about 10.3 s. That is under 18 s, so the quiet at both ends
    // stays in the piece.
    EXPECT_EQ(ten[0], (Piece{0, 343 * frameLength}));

    // 40 s of speech with a pause every fifth frame: each cut is the first pause walking back
    // from 18 s, so every piece lasts between 6 and 18 s.
    Samples speech;
    for (int f = 0; f < 1334; ++f)
        speech.insert(speech.end(), std::size_t(frameLength), f % 5 == 0 ? 0.001f : 0.3f);
    const auto cut = speechChunks(speech, 18, 6);
    ASSERT_EQ(cut.size(), 3);
    // The last frame in reach is 599. Walking back from it, 595 is the first multiple of five,
    // hence quiet, and the cut is at its start. From there the reach ends at frame 1194 and the
    // next cut is at 1190.
    EXPECT_EQ(cut[0], (Piece{0, 595 * frameLength}));
    EXPECT_EQ(cut[1], (Piece{595 * frameLength, 1190 * frameLength}));
    // The last piece is what remains, 1334 - 1190 = 144 frames or 4.32 s; it ends with the track
    // and is not held to the minimum of 6 s.
    EXPECT_EQ(cut[2], (Piece{1190 * frameLength, qint64(speech.size())}));

    // Without a pause in reach the cut is the quietest frame, the latest of equals.
    const auto even = speechChunks(frames({{150, 0.0f}, {850, 0.3f}}), 18, 6);
    ASSERT_EQ(even.size(), 2);
    // The silent frames 0 to 149 lie before the minimum of 200 frames and cannot be used. Frames
    // 200 to 599 are equally loud, so the latest, 599, is taken.
    EXPECT_EQ(even[0], (Piece{0, 599 * frameLength}));

    // A silent first piece is left out and the next starts at its cut.
    const auto quiet = speechChunks(frames({{700, 0.0f}, {100, 0.5f}}), 18, 6);
    ASSERT_EQ(quiet.size(), 1);
    EXPECT_EQ(quiet[0].start, 599 * frameLength);
}

// Checks the path from pieces to words: the recogniser gets pieces one after another, its times
// count from the start of a piece, and the start of that piece is added to them. Cancellation and
// errors end the run instead of giving partial words.
TEST(SpeechLevels, PiecesAreRecognisedInTurnAndShifted)
{
    Samples speech;
    for (int f = 0; f < 1334; ++f)
        speech.insert(speech.end(), std::size_t(frameLength), f % 5 == 0 ? 0.001f : 0.3f);
    QList<qint64> lengths;
    // The captures of a coroutine lambda live in the lambda object, not in the running coroutine,
    // so the recogniser is kept in a named variable that outlives runTask.
    PieceRecognizer recognise = [&lengths](Samples piece) -> QCoro::Task<QList<ConversationWord>> {
        lengths.append(qint64(piece.size()));
        co_return QList<ConversationWord>{{QStringLiteral("слово"), 1.0, 1.5}};
    };
    const auto words = runTask(transcribeInSpeechChunks(speech, recognise));
    ASSERT_EQ(words.size(), lengths.size());
    // The second piece starts at 595 * 480 / 16000 = 17.85 s, so a word at 1.0 s inside it starts
    // at 18.85 s in the track.
    EXPECT_DOUBLE_EQ(words[1].start, 595 * frameLength / 16000.0 + 1.0);
    for (qint64 length : lengths)
        EXPECT_LE(length, 18 * 16000);

    CancellationSource source;
    int calls = 0;
    PieceRecognizer cancelling = [&](Samples) -> QCoro::Task<QList<ConversationWord>> {
        ++calls;
        // The first piece still returns normally. The token is looked at before the second, which
        // is why just one call is counted.
        source.cancel();
        co_return QList<ConversationWord>{};
    };
    EXPECT_THROW(runTask(transcribeInSpeechChunks(speech, cancelling, source.token())), CancelledError);
    EXPECT_EQ(calls, 1);
    PieceRecognizer failing = [](Samples) -> QCoro::Task<QList<ConversationWord>> {
        throw conversationError(QStringLiteral("сбой"));
        // Not reached, but a co_return makes the lambda a coroutine, so the error is raised
        // through the task like that of a real recogniser and not by the call itself.
        co_return QList<ConversationWord>{};
    };
    EXPECT_THROW(runTask(transcribeInSpeechChunks(speech, failing)), ConversationError);
}

// The pieces of several tracks go to the recogniser in handfuls of at most sixteen, the first
// track's first; each track's words are those it gets piece by piece.
TEST(SpeechLevels, TracksArePiecesInHandfulsAndGiveTheWordsOfEachPieceInTurn)
{
    // `seconds * 100 / 3` is the number of 0.03 s frames: 200 s give 6666. The quiet frame in
    // every five offers places to cut, and the level tells the two tracks apart.
    auto track = [](int seconds, float level) {
        Samples samples;
        for (int f = 0; f < seconds * 100 / 3; ++f)
            samples.insert(samples.end(), std::size_t(frameLength), f % 5 == 0 ? 0.001f : level);
        return samples;
    };
    // 200 s and 120 s of speech: about eleven and seven pieces.
    const Samples first = track(200, 0.3f), second = track(120, 0.2f);
    // Each piece's words tell its length and its loudness, timed from its own start.
    auto loudest = [](const Samples &piece) { return *std::max_element(piece.begin(), piece.end()); };
    // Makes an answer that identifies its piece: the text holds size and loudness, and the word
    // ends exactly where the piece does. A piece given to the wrong track or shifted wrongly then
    // changes the comparison.
    auto wordsOf = [&loudest](const Samples &piece) {
        return QList<ConversationWord>{{QString::number(piece.size()) + QStringLiteral(" ") + QString::number(loudest(piece)), 0.5,
                                        double(piece.size()) / 16000.0}};
    };
    PieceRecognizer alone = [&](Samples piece) -> QCoro::Task<QList<ConversationWord>> { co_return wordsOf(piece); };
    const auto firstAlone = runTask(transcribeInSpeechChunks(first, alone));
    const auto secondAlone = runTask(transcribeInSpeechChunks(second, alone));
    // With no more than one handful the test would not show the split. The expected list of
    // handfuls below further relies on the total being at most two handfuls.
    ASSERT_GT(firstAlone.size() + secondAlone.size(), piecesAtOnce);

    QList<qsizetype> handfuls;
    QList<float> levels;
    PiecesRecognizer together = [&](QList<Samples> pieces) -> QCoro::Task<QList<QList<ConversationWord>>> {
        handfuls.append(pieces.size());
        QList<QList<ConversationWord>> words;
        for (const Samples &piece : std::as_const(pieces)) {
            levels.append(loudest(piece));
            words.append(wordsOf(piece));
        }
        co_return words;
    };
    const QList<const Samples *> tracks{&first, &second};
    const auto words = runTask(transcribeTracksInSpeechChunks(tracks, together));
    ASSERT_EQ(words.size(), 2);
    EXPECT_EQ(words[0], firstAlone);
    EXPECT_EQ(words[1], secondAlone);
    // The first handful is full and takes pieces of both tracks; the second has the rest. Handfuls
    // are not filled up separately for each track.
    EXPECT_EQ(handfuls, QList<qsizetype>({piecesAtOnce, firstAlone.size() + secondAlone.size() - piecesAtOnce}));
    // The first track's loudest sample is 0.3 and the second's 0.2, so falling levels mean that no
    // piece of the second came early.
    EXPECT_TRUE(std::is_sorted(levels.begin(), levels.end(), std::greater<float>())) << "the first track's pieces first";

    // Cancelled during a handful: no other handful is asked for.
    CancellationSource source;
    int calls = 0;
    PiecesRecognizer cancelling = [&](QList<Samples> pieces) -> QCoro::Task<QList<QList<ConversationWord>>> {
        ++calls;
        source.cancel();
        // One empty answer for each piece, so the count is right and the exception can come from
        // the cancellation alone.
        co_return QList<QList<ConversationWord>>(pieces.size());
    };
    EXPECT_THROW(runTask(transcribeTracksInSpeechChunks(tracks, cancelling, source.token())), CancelledError);
    EXPECT_EQ(calls, 1);
    // A recogniser that answers for fewer pieces than it was given is a failure, not lost words.
    PiecesRecognizer short_ = [](QList<Samples> pieces) -> QCoro::Task<QList<QList<ConversationWord>>> {
        co_return QList<QList<ConversationWord>>(pieces.size() - 1);
    };
    // A wrong number of answers breaks the contract of the recogniser and is reported as a logic
    // error, not as a ConversationError with a message for the person.
    EXPECT_THROW(runTask(transcribeTracksInSpeechChunks(tracks, short_)), std::logic_error);
    EXPECT_EQ(runTask(transcribeTracksInSpeechChunks({}, together)), QList<QList<ConversationWord>>());
}

// A pause longer than 0.6 s keeps 0.3 s after the speech before it and before the speech after
// it; quiet at the track's ends keeps 0.3 s next to the speech only.
TEST(SpeechLevels, LongPausesAreShortenedBeforeTheCuts)
{
    constexpr qint64 f = frameLength;
    struct Case {
        const char *what;
        Samples track;
        QList<QList<Piece>> pieces;
    };
    // In frames, 0.6 s is 20 and 0.3 s is 10. In the second case the pause of 21 runs from 200 to
    // 221 and keeps ten at each side, so just frame 210 goes. In the third the threshold is its
    // floor, 0.004: 0.0015 is below half of it and a pause, 0.0025 is above and stays.
    const QList<Case> cases = {
        {"pauses of 0.6 s and less stay whole",
         frames({{10, 0}, {100, 0.3f}, {20, 0}, {100, 0.3f}, {5, 0}}),
         {{{0, 235 * f}}}},
        {"a longer pause and the ends are shortened",
         frames({{100, 0}, {100, 0.3f}, {21, 0}, {100, 0.3f}, {200, 0}, {100, 0.3f}, {100, 0}}),
         {{{90 * f, 210 * f}, {211 * f, 331 * f}, {511 * f, 631 * f}}}},
        {"a level under half the threshold is a pause, one above it is not",
         frames({{100, 0.001f}, {60, 0.3f}, {100, 0.0015f}, {60, 0.3f}, {100, 0.0025f}, {60, 0.3f}}),
         {{{90 * f, 170 * f}, {250 * f, 480 * f}}}},
        {"silence has no pieces", frames({{2000, 0}}), {}},
        {"a last frame of a few samples stays", [] {
             Samples t = frames({{100, 0.3f}, {50, 0}});
             // Adds seven loud samples as an incomplete last frame. They count as speech, so the
             // pause before them keeps frames 140 to 149 and the piece ends at 150 * f + 7, not at
             // a frame boundary.
             t.resize(t.size() + 7, 0.3f);
             return t;
         }(),
         {{{0, 110 * f}, {140 * f, 150 * f + 7}}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(speechChunksWithoutPauses(c.track, 18, 6), c.pieces) << c.what;

    // Ten minutes of turns (1.2 s of speech, 1.8 s quiet): every loud frame is in one piece, each
    // piece lasts at most 18 s joined, and the pauses are 0.6 s.
    Samples turns;
    for (int turn = 0; turn < 200; ++turn) {
        const Samples one = frames({{40, 0.3f}, {60, 0}});
        turns.insert(turns.end(), one.begin(), one.end());
    }
    const auto pieces = speechChunksWithoutPauses(turns, 18, 6);
    // Counts how often each frame is part of a piece. The division by f is exact here, since this
    // track is whole frames and the cuts fall on their boundaries.
    std::vector<int> heard(turns.size() / f, 0);
    qint64 joined = 0;
    for (const QList<Piece> &piece : pieces) {
        qint64 length = 0;
        for (const Piece &stretch : piece) {
            length += stretch.end - stretch.start;
            for (qint64 k = stretch.start / f; k < stretch.end / f; ++k)
                ++heard[std::size_t(k)];
        }
        // The limit applies to the joined stretches, which is what the recogniser receives, not to
        // the distance they cover in the track.
        EXPECT_LE(length, 18 * 16000);
        joined += length;
    }
    for (std::size_t k = 0; k < heard.size(); ++k) {
        // A turn has 100 frames, the first 40 loud. Those must appear exactly once; a quiet frame
        // may be dropped but must not be given twice.
        if (k % 100 < 40)
            ASSERT_EQ(heard[k], 1) << "loud frame " << k;
        else
            ASSERT_LE(heard[k], 1) << "quiet frame " << k;
    }
    // At most 60 frames remain of a turn, and the last keeps 10 quiet ones instead of 20: 200 * 60
    // - 10 = 11990 frames. The lower bound is the loud frames alone, 8000.
    EXPECT_LE(joined, (200 * 60 - 10) * f) << "40 loud and 20 quiet frames a turn, the last pause 10";
    EXPECT_GE(joined, 200 * 40 * f);
}

// The words of a shortened piece are timed in the track, each in the stretch its start is in: a
// start at a join is the next stretch's, an end past its stretch ends with it.
TEST(SpeechLevels, WordsOfShortenedPiecesKeepTheTracksTimes)
{
    // Stretches [2.7 s, 6.45 s) and [11.85 s, 15.45 s) of the track, joined at 3.75 s.
    const Samples track = frames({{100, 0}, {105, 0.3f}, {200, 0}, {100, 0.3f}, {100, 0}});
    // Speech at frames 100 to 205 and 405 to 505, widened by ten on both sides. The first stretch
    // has 125 frames, 3.75 s, so the second begins at 3.75 s in the joined piece.
    ASSERT_EQ(speechChunksWithoutPauses(track, 18, 6), (QList<QList<Piece>>{{{90 * frameLength, 215 * frameLength},
                                                                              {395 * frameLength, 515 * frameLength}}}));
    QList<Samples> given;
    PiecesRecognizer recognise = [&given](QList<Samples> pieces) -> QCoro::Task<QList<QList<ConversationWord>>> {
        given = pieces;
        co_return QList<QList<ConversationWord>>{{{QStringLiteral("раз"), 0.5, 1.0},
                                                  {QStringLiteral("два"), 2.5, 3.75},
                                                  {QStringLiteral("три"), 3.75, 4.0},
                                                  {QStringLiteral("через"), 3.0, 3.9}}};
    };
    const QList<const Samples *> tracks{&track};
    const auto words = runTask(transcribeTracksInSpeechChunks(tracks, recognise));
    ASSERT_EQ(given.size(), 1);
    // 125 + 120 = 245 frames: the recogniser hears the two stretches without the 180 frames
    // between them.
    EXPECT_EQ(qint64(given[0].size()), 245 * frameLength);
    ASSERT_EQ(words.size(), 1);
    ASSERT_EQ(words[0].size(), 4);
    // What has to be added to a time in the joined piece: 2.7 s in the first stretch and 11.85 -
    // 3.75 = 8.1 s in the second. The word at 3.75 s thus starts at 11.85 s.
    const double first = 2.7, second = 11.85 - 3.75;
    EXPECT_NEAR(words[0][0].start, 0.5 + first, 1e-9);
    EXPECT_NEAR(words[0][0].end, 1.0 + first, 1e-9);
    EXPECT_NEAR(words[0][1].end, 3.75 + first, 1e-9) << "an end at the join is the first stretch's";
    EXPECT_NEAR(words[0][2].start, 3.75 + second, 1e-9) << "a start at the join starts the second";
    EXPECT_NEAR(words[0][2].end, 4.0 + second, 1e-9);
    EXPECT_NEAR(words[0][3].start, 3.0 + first, 1e-9);
    // The word runs from 3.0 to 3.9 s across the join. Its end is held at 3.75, giving 5.7 to 6.45
    // s; with the second shift it would have lasted over the whole removed pause.
    EXPECT_NEAR(words[0][3].end, 3.75 + first, 1e-9) << "a word over the join ends with its stretch";
}

// spanLevel takes mean squares per frame and returns the root, so 0.04 gives 0.2. sampleLevel
// works on the samples themselves. Spans that are reversed or lie past the end give 0 instead of
// an error.
TEST(SpeechLevels, SpanAndSampleLevels)
{
    const std::vector<float> meanSquares(100, 0.04f);
    EXPECT_NEAR(spanLevel(meanSquares, 0.5, 0.51), 0.2f, 1e-6) << "shorter than a frame uses one frame";
    EXPECT_EQ(spanLevel(meanSquares, 10, 11), 0) << "beyond the list";
    EXPECT_EQ(sampleLevel(Samples(16000, 0.5f), 0.6, 0.5), 0);
    EXPECT_NEAR(sampleLevel(Samples(16000, 0.5f), 0.1, 0.2), 0.5f, 1e-6);
}

// --- word and voice spans ---------------------------------------------------------------------

TEST(Spans, PaddingWords)
{
    // The 0.05 s word grows to 0.24 s, by 0.104 before and 0.086 after. That fits a margin of 0.05
    // on both sides plus a shortfall of 0.09 against 0.14 expected for two letters, shared 0.054
    // to 0.036.
    const auto single = paddedWords({{QStringLiteral("да"), 1.00, 1.05}});
    EXPECT_NEAR(single[0].start, 0.896, 1e-9);
    EXPECT_NEAR(single[0].end, 1.136, 1e-9);
    const auto longWord = paddedWords({{QString(20, QLatin1Char('a')), 10, 10.1}});
    EXPECT_NEAR(longWord[0].start, 10 - 0.4, 1e-9) << "expected 0.9 s, shortfall 0.8 s, room 0.4 s";
    const auto touching = paddedWords({{QStringLiteral("раз"), 1, 1.5}, {QStringLiteral("два"), 1.5, 2}});
    // Words that already touch get no margin towards each other, so padding does not make
    // neighbours overlap.
    EXPECT_DOUBLE_EQ(touching[0].end, 1.5);
    EXPECT_DOUBLE_EQ(touching[1].start, 1.5);
    // Padding stops at the beginning of the track; a start of 0.02 would otherwise become
    // negative.
    EXPECT_EQ(paddedWords({{QStringLiteral("а"), 0.02, 0.1}})[0].start, 0);
    const auto dash = paddedWords({{QStringLiteral("—"), 5, 5}});
    EXPECT_NEAR(dash[0].end - dash[0].start, 0.12 + 0.1, 1e-9) << "no letters: 0.12 s expected";
}

TEST(Spans, WindowsAndMergedSpans)
{
    // The gap of 2.0 - 1.4 = 0.6 s is within 0.7, so both words share a window, widened by 0.1 at
    // its ends.
    const auto one = speechWindows({{QStringLiteral("a"), 1.0, 1.4}, {QStringLiteral("b"), 2.0, 2.5}}, 0.7, 0.1);
    ASSERT_EQ(one.size(), 1);
    EXPECT_NEAR(one[0].first, 0.9, 1e-9);
    EXPECT_NEAR(one[0].second, 2.6, 1e-9);
    // A gap of 1.0 s exceeds 0.7 and splits the words; the second window starts at 2.4 - 0.1.
    const auto two = speechWindows({{QStringLiteral("a"), 1.0, 1.4}, {QStringLiteral("b"), 2.4, 2.6}}, 0.7, 0.1);
    ASSERT_EQ(two.size(), 2);
    EXPECT_NEAR(two[1].first, 2.3, 1e-9);
    // Times with exact binary forms: 2.75 - 2 is 0.75 exactly, where 2.7 - 2 is a hair above 0.7.
    EXPECT_EQ(mergedVoiceSpans({{2.75, 3, 0}, {1, 2, 0}}, 0.75), (QList<ConversationVoice>{{1, 3, 0}}));
    // The spans of speaker 0 are again 0.75 s apart, which alone would join them, but the span of
    // speaker 1 lies between.
    EXPECT_EQ(mergedVoiceSpans({{1, 2, 0}, {2.1, 2.2, 1}, {2.75, 3, 0}}, 0.75).size(), 3) << "another speaker between them";
}

// A microphone word is dropped as an echo for one of two reasons: the same word starts in the call
// less than 1.2 s away, or the microphone is quieter than a fifth of the call during the word.
// Text is compared without case and punctuation, so "Привет!" matches "привет".
TEST(Spans, EchoesOfTheCall)
{
    const Samples silent(16000 * 5, 0);
    const QList<ConversationWord> call = {{QStringLiteral("Привет!"), 1.0, 1.5}};
    EXPECT_TRUE(removingEchoWords({{QStringLiteral("привет"), 2.19, 2.6}}, call, silent, silent).isEmpty()) << "1.19 s apart";
    EXPECT_EQ(removingEchoWords({{QStringLiteral("привет"), 2.2, 2.6}}, call, silent, silent).size(), 1) << "1.2 s: by loudness";
    // A dash has no letters left to compare, so even the same sign at the same time is no match.
    EXPECT_EQ(removingEchoWords({{QStringLiteral("—"), 1.0, 1.5}}, {{QStringLiteral("—"), 1.0, 1.5}}, silent, silent).size(), 1);
    // 0.625 / 5 is 0.125, and both have exact binary forms, so the case of exactly a fifth does
    // not hang on rounding.
    const Samples loudCall(16000 * 5, 0.625f);
    const Samples fifth(16000 * 5, 0.125f);
    const Samples less(16000 * 5, 0.1f);
    const QList<ConversationWord> mine = {{QStringLiteral("слово"), 3, 3.5}};
    // With no call words the text rule cannot apply, and loudness decides by itself.
    EXPECT_EQ(removingEchoWords(mine, {}, fifth, loudCall).size(), 1) << "exactly a fifth stays";
    EXPECT_TRUE(removingEchoWords(mine, {}, less, loudCall).isEmpty()) << "below a fifth is an echo";
}

// --- live window ------------------------------------------------------------------------------

namespace {

/// A recogniser that answers from a script of words on the track's own time line.
struct ScriptedRecognizer {
    QList<ConversationWord> track;
    // Points to the offset of the window under test, which is read at each call. The script
    // depends on the window having set it to the start of the piece before asking.
    qint64 *offset = nullptr;
    QList<qint64> calls;

    ConversationLiveWindow::Recognizer make()
    {
        // Captures `this`, so the script object must stay alive and in place as long as the
        // recogniser is used.
        return [this](Samples piece) -> QCoro::Task<QList<ConversationWord>> {
            const double from = double(*offset) / 16000.0;
            const double to = from + double(piece.size()) / 16000.0;
            calls.append(qint64(piece.size()));
            QList<ConversationWord> words;
            for (const auto &w : track) {
                // A word must lie wholly inside the piece; one cut by its edge is not heard. The
                // times are returned relative to the piece, as a real recogniser would give them.
                if (w.start >= from && w.end <= to)
                    words.append({w.text, w.start - from, w.end - from});
            }
            co_return words;
        };
    }
};

} // namespace

// An empty track does not reach the recogniser. A track of 12 s is recognised in full and its
// words come back as a tail that may still change, so neither `words` nor `offset` moves.
TEST(LiveWindow, ShortTracksAreRecognisedWholeAndNothingCommitted)
{
    ConversationLiveWindow live;
    ScriptedRecognizer script{{{QStringLiteral("a"), 1, 2}}, &live.offset, {}};
    EXPECT_TRUE(runTask(live.advance({}, script.make())).isEmpty());
    EXPECT_TRUE(script.calls.isEmpty());
    const Samples twelve(12 * 16000);
    EXPECT_EQ(runTask(live.advance(twelve, script.make())).size(), 1);
    EXPECT_TRUE(live.words.isEmpty());
    EXPECT_EQ(live.offset, 0);
}

// Words before the chosen pause are committed to `live.words` and the offset moves into the pause;
// later words are returned as the tail and heard again next time.
TEST(LiveWindow, AWindowCommitsUpToAPause)
{
    ConversationLiveWindow live;
    // The only pause of 0.25 s or more lies between b (ending at 10.0 s) and c (from 10.4 s).
    ScriptedRecognizer script{{{QStringLiteral("a"), 5, 7}, {QStringLiteral("b"), 7.1, 10.0}, {QStringLiteral("c"), 10.4, 12},
                               {QStringLiteral("d"), 12.1, 21.8}, {QStringLiteral("e"), 21.85, 22.5}},
                              &live.offset, {}};
    const auto tail = runTask(live.advance(Samples(25 * 16000), script.make()));
    // (10.0 + 10.4) / 2 = 10.2 s, times 16000 is 163200. A cut in the middle of the pause stays
    // clear of both words.
    EXPECT_EQ(live.offset, 163200) << "the midpoint of the pause at 10.2 s";
    ASSERT_EQ(live.words.size(), 2);
    ASSERT_EQ(tail.size(), 3);
    EXPECT_EQ(tail[0].text, QStringLiteral("c"));

    ConversationLiveWindow noPause;
    // The gap of 0.05 s between the words is too short for a cut, so the fallback applies: 21.5 +
    // 0.05 = 21.55 s, sample 344800.
    ScriptedRecognizer dense{{{QStringLiteral("a"), 20.2, 20.9}, {QStringLiteral("b"), 20.95, 21.5}}, &noPause.offset, {}};
    runTask(noPause.advance(Samples(25 * 16000), dense.make()));
    EXPECT_EQ(noPause.offset, qint64(21.55 * 16000)) << "the last word before the limit, plus 0.05 s";
}

// A failure in the third window must not undo the first two: committed words and the offset stay
// in the object, and a later call with the same track goes on from there.
TEST(LiveWindow, LongTracksGoWindowByWindowAndKeepCommitsOnFailure)
{
    ConversationLiveWindow live;
    ScriptedRecognizer script{{}, &live.offset, {}};
    // Words of one second with a second of quiet between them, so every window has pauses where it
    // can commit.
    for (int s = 0; s < 94; s += 2)
        script.track.append({QStringLiteral("w"), double(s), s + 1.0});
    int calls = 0;
    ConversationLiveWindow::Recognizer base = script.make();
    ConversationLiveWindow::Recognizer failing = [&](Samples piece) -> QCoro::Task<QList<ConversationWord>> {
        // Throws before the script is asked, so script.calls holds the two windows that succeeded
        // when the first run ends.
        if (++calls == 3)
            throw conversationError(QStringLiteral("сбой"));
        auto task = base(std::move(piece));
        co_return co_await std::move(task);
    };
    EXPECT_THROW(runTask(live.advance(Samples(95 * 16000), failing)), ConversationError);
    EXPECT_FALSE(live.words.isEmpty()) << "words of the first windows stay";
    const qint64 reached = live.offset;
    EXPECT_GT(reached, 0);
    // However long the track is, one request to the recogniser covers at most 30 s.
    for (qint64 length : script.calls)
        EXPECT_LE(length, 30 * 16000);
    // The same window object is used with a recogniser that works, and the remaining windows are
    // done in this one call.
    const auto tail = runTask(live.advance(Samples(95 * 16000), script.make()));
    EXPECT_GE(live.offset, reached) << "the next call continues from there";
    EXPECT_FALSE(tail.isEmpty());
}

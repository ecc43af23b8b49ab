// The import decoder opens local files only: a name with a protocol prefix and a playlist
// that points at a server both fail without any request reaching the server, while an
// ordinary WAV file, also one whose name holds a colon, still decodes. Every format, cut
// files and lengths a header claims, and the mix of equal channels.
#include "audiofiledecoder.h"

#include "coroutinetest.h"
#include "fakehttpserver.h"
#include "mediafixtures.h"
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <future>
#include <thread>

#include <gtest/gtest.h>

using namespace vesko;
using vesko::test::FakeHttpServer;
using vesko::test::FakeResponse;

namespace {

/// 16-bit PCM WAV at `rate` with `channels` interleaved channels.
QByteArray pcmWav(int rate, int channels, const std::vector<qint16> &samples)
{
    QByteArray wav;
    const auto put32 = [&](quint32 v) { char b[4]; qToLittleEndian(v, b); wav.append(b, 4); };
    const auto put16 = [&](quint16 v) { char b[2]; qToLittleEndian(v, b); wav.append(b, 2); };
    const auto bytes = quint32(2 * samples.size());
    wav.append("RIFF");
    put32(36 + bytes);
    wav.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(quint16(channels));
    put32(quint32(rate));
    put32(quint32(rate * channels * 2));
    put16(quint16(channels * 2));
    put16(16);
    wav.append("data");
    put32(bytes);
    for (qint16 s : samples)
        put16(quint16(s));
    return wav;
}

/// A second of a 440 Hz tone, 16-bit mono PCM at 8 kHz, as a WAV file.
QByteArray toneWav()
{
    constexpr int rate = 8000;
    std::vector<qint16> samples;
    for (int i = 0; i < rate; ++i)
        samples.push_back(qint16(std::lround(8000 * std::sin(2 * M_PI * 440 * i / rate))));
    return pcmWav(rate, 1, samples);
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

struct Decoded {
    AudioDecodeOutcome outcome = AudioDecodeOutcome::unreadable;
    std::size_t frames = 0;
};

/// Decodes on a worker while this thread serves the loopback server, so a request FFmpeg made
/// would be answered and recorded rather than hang the decoder.
Decoded decodeServing(const QString &path)
{
    auto done = std::async(std::launch::async, [path] {
        Decoded result;
        result.outcome = decodeAudioFileMono16k(path, AudioStreamChoice::best, CancellationToken(),
                                                [&](const float *, std::size_t count) { result.frames += count; });
        return result;
    });
    EXPECT_TRUE(vesko::test::spinUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                       std::chrono::seconds(30)));
    return done.get();
}

class AudioFileDecoder : public vesko::test::IsolatedTest {};

} // namespace

TEST_F(AudioFileDecoder, LocalFilesDecodeAlsoWithAColonInTheName)
{
    const QString dir = env.root() + QStringLiteral("/import");
    ASSERT_TRUE(QDir().mkpath(dir));
    for (const QString &name : {QStringLiteral("tone.wav"), QStringLiteral("http:tone.wav"), QStringLiteral("встреча 10:30.wav")}) {
        const QString path = dir + QLatin1Char('/') + name;
        ASSERT_TRUE(writeFile(path, toneWav())) << name.toStdString();
        const Decoded decoded = decodeServing(path);
        EXPECT_EQ(decoded.outcome, AudioDecodeOutcome::decoded) << name.toStdString();
        EXPECT_NEAR(double(decoded.frames), 16000.0, 200.0) << name.toStdString();
    }
}

TEST_F(AudioFileDecoder, NoNameOrPlaylistReachesTheNetwork)
{
    FakeHttpServer server;
    const QByteArray wav = toneWav();
    server.setHandler([wav](const vesko::test::RecordedRequest &) { return FakeResponse::text(200, wav, "audio/wav"); });
    const QString base = server.baseUrl().toString();

    const QString dir = env.root() + QStringLiteral("/import");
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString playlist = dir + QStringLiteral("/list.m3u8");
    ASSERT_TRUE(writeFile(playlist, QStringLiteral("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:1.0,\n%1/segment.wav\n#EXT-X-ENDLIST\n")
                                       .arg(base)
                                       .toUtf8()));
    const QString nested = dir + QStringLiteral("/nested.m3u8");
    ASSERT_TRUE(writeFile(nested, QStringLiteral("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1000\n%1/variant.m3u8\n").arg(base).toUtf8()));

    const QString names[] = {
        base + QStringLiteral("/tone.wav"),
        QStringLiteral("http://127.0.0.1:%1/tone.wav").arg(server.port()),
        QStringLiteral("tcp://127.0.0.1:%1").arg(server.port()),
        QStringLiteral("concat:") + base + QStringLiteral("/a.wav|") + base + QStringLiteral("/b.wav"),
        QStringLiteral("hls+") + base + QStringLiteral("/list.m3u8"),
        playlist,
        nested,
    };
    for (const QString &name : names) {
        const Decoded decoded = decodeServing(name);
        EXPECT_NE(decoded.outcome, AudioDecodeOutcome::decoded) << name.toStdString();
        EXPECT_EQ(decoded.frames, 0u) << name.toStdString();
    }
    // No connection made anyway arrives in 200 ms.
    vesko::test::spinFor(200);
    EXPECT_TRUE(server.requests().empty()) << server.requests().front().path.toStdString();
}

namespace {

struct Collected {
    AudioDecodeOutcome outcome = AudioDecodeOutcome::unreadable;
    std::vector<float> samples;
};

Collected decodeAll(const QString &path)
{
    Collected c;
    c.outcome = decodeAudioFileMono16k(path, AudioStreamChoice::best, CancellationToken(),
                                       [&c](const float *data, std::size_t count) { c.samples.insert(c.samples.end(), data, data + count); });
    return c;
}

} // namespace

// Two equal channels are one voice: the mono mix keeps its level instead of adding them up
// past full scale.
TEST_F(AudioFileDecoder, EqualChannelsMixToTheirOwnLevel)
{
    std::vector<qint16> stereo;
    for (int i = 0; i < 16000; ++i) {
        const auto s = qint16(std::lround(29491 * std::sin(2 * M_PI * 200 * i / 16000.0)));
        stereo.push_back(s);
        stereo.push_back(s);
    }
    const QString path = env.root() + QStringLiteral("/stereo.wav");
    ASSERT_TRUE(writeFile(path, pcmWav(16000, 2, stereo)));
    const Collected decoded = decodeAll(path);
    ASSERT_EQ(decoded.outcome, AudioDecodeOutcome::decoded);
    ASSERT_EQ(decoded.samples.size(), 16000u);
    float peak = 0;
    float off = 0;
    for (std::size_t i = 0; i < decoded.samples.size(); ++i) {
        off = std::max(off, std::abs(decoded.samples[i] - stereo[2 * i] / 32768.0f));
        peak = std::max(peak, std::abs(decoded.samples[i]));
    }
    EXPECT_LT(off, 1e-4f) << "the mix is not the channels' mean";
    EXPECT_LT(peak, 0.91f);
}

// Every format decodes to the phrase's length at 16 kHz; the same file cut in half gives at
// most that (or is refused), and a header claiming two billion frames is not believed: what
// the file holds is decoded within a bounded amount of memory.
TEST_F(AudioFileDecoder, FormatsCutFilesAndClaimedLengths)
{
    namespace media = vesko::test::media;
    struct Case {
        std::string name;
        QByteArray bytes;
        bool whole; ///< must decode to about a second
    };
    std::vector<Case> cases;
    for (const media::KindInfo &kind : media::allKinds()) {
        const QByteArray bytes = media::phrase(kind.kind, 1.0, 48000, 2);
        if (bytes.isEmpty() && kind.kind == media::Kind::mp3)
            continue; // no MP3 encoder on this system
        ASSERT_FALSE(bytes.isEmpty()) << kind.name;
        cases.push_back({std::string(kind.name) + "." + kind.extension, bytes, true});
        cases.push_back({std::string("cut-") + kind.name + "." + kind.extension, bytes.left(bytes.size() / 2), false});
    }
    const qint64 claimed = qint64(1) << 31;
    for (media::Kind kind : {media::Kind::wav, media::Kind::flac, media::Kind::cafS16, media::Kind::cafF32})
        cases.push_back({std::string("claims-") + media::info(kind).name + "." + media::info(kind).extension,
                         media::claimingFrames(kind, media::phrase(kind, 1.0, 48000, 2), claimed), true});

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = env.root() + QLatin1Char('/') + QString::fromStdString(c.name);
        ASSERT_TRUE(writeFile(path, c.bytes));
        AudioDecodeOutcome outcome = AudioDecodeOutcome::unreadable;
        std::size_t frames = 0;
        float peak = 0;
        {
            const media::DataLimit limit(64u << 20);
            outcome = decodeAudioFileMono16k(path, AudioStreamChoice::best, CancellationToken(), [&](const float *data, std::size_t count) {
                frames += count;
                for (std::size_t i = 0; i < count; ++i)
                    peak = std::max(peak, std::abs(data[i]));
            });
        }
        EXPECT_LE(peak, 1.05f);
        if (c.whole) {
            EXPECT_EQ(outcome, AudioDecodeOutcome::decoded);
            // Lossy coders add their priming and padding.
            EXPECT_GE(frames, 15500u);
            EXPECT_LE(frames, 18000u);
        } else {
            EXPECT_NE(outcome, AudioDecodeOutcome::noAudioStream);
            EXPECT_LE(frames, 18000u);
        }
    }
}

// A stream whose frames change their channel count and rate after the first (MPEG audio behind
// bytes no reader expects): each frame is converted as it is, and a rate that changes inside the
// file ends the decoding as an unreadable file, never a crash.
TEST_F(AudioFileDecoder, FramesUnlikeTheStreamHeaderAreConvertedAsTheyAre)
{
    namespace media = vesko::test::media;
    const QByteArray stereo = media::phrase(media::Kind::mp3, 0.5, 44100, 2);
    const QByteArray mono = media::phrase(media::Kind::mp3, 0.5, 22050, 1);
    if (stereo.isEmpty())
        GTEST_SKIP() << "no MP3 encoder on this system";
    const QString path = env.root() + QStringLiteral("/mixed.bin");
    ASSERT_TRUE(writeFile(path, QByteArray(64, '\0') + stereo + mono));
    std::size_t frames = 0;
    const AudioDecodeOutcome outcome =
        decodeAudioFileMono16k(path, AudioStreamChoice::best, CancellationToken(), [&](const float *, std::size_t count) { frames += count; });
    EXPECT_NE(outcome, AudioDecodeOutcome::noAudioStream);
    EXPECT_LE(frames, 16000u);
}

// Stopping is the caller's: a cancelled token throws, and what the sink throws comes out as
// it was, not as an unreadable file.
TEST_F(AudioFileDecoder, CancellationAndSinkFailuresPassThrough)
{
    const QString path = env.root() + QStringLiteral("/tone.wav");
    ASSERT_TRUE(writeFile(path, toneWav()));
    CancellationSource source;
    source.cancel();
    EXPECT_THROW(decodeAudioFileMono16k(path, AudioStreamChoice::first, source.token(), [](const float *, std::size_t) {}),
                 CancelledError);
    try {
        decodeAudioFileMono16k(path, AudioStreamChoice::first, CancellationToken(),
                               [](const float *, std::size_t) { throw std::runtime_error("disk full"); });
        ADD_FAILURE() << "the sink's failure was swallowed";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "disk full");
    }
}

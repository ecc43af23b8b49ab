// The import decoder opens local files only: a name with a protocol prefix and a playlist
// that points at a server both fail without any request reaching the server, while an
// ordinary WAV file, also one whose name holds a colon, still decodes.
#include "audiofiledecoder.h"

#include "coroutinetest.h"
#include "fakehttpserver.h"
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <cmath>
#include <future>
#include <thread>

#include <gtest/gtest.h>

using namespace vesko;
using vesko::test::FakeHttpServer;
using vesko::test::FakeResponse;

namespace {

/// A second of a 440 Hz tone, 16-bit mono PCM at 8 kHz, as a WAV file.
QByteArray toneWav()
{
    constexpr int rate = 8000;
    QByteArray pcm;
    for (int i = 0; i < rate; ++i) {
        const auto sample = qint16(std::lround(8000 * std::sin(2 * M_PI * 440 * i / rate)));
        char bytes[2];
        qToLittleEndian(sample, bytes);
        pcm.append(bytes, 2);
    }
    QByteArray wav;
    const auto put32 = [&](quint32 v) { char b[4]; qToLittleEndian(v, b); wav.append(b, 4); };
    const auto put16 = [&](quint16 v) { char b[2]; qToLittleEndian(v, b); wav.append(b, 2); };
    wav.append("RIFF");
    put32(quint32(36 + pcm.size()));
    wav.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(1);
    put32(rate);
    put32(rate * 2);
    put16(2);
    put16(16);
    wav.append("data");
    put32(quint32(pcm.size()));
    wav.append(pcm);
    return wav;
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
    // Give a connection made anyway the time to arrive.
    vesko::test::spinFor(200);
    EXPECT_TRUE(server.requests().empty()) << server.requests().front().path.toStdString();
}

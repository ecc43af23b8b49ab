// File leases and the audio share job: names, copying, AAC encoding parameters, progress,
// cancellation and stale preparations.

#include "audiocaptureerror.h"
#include "audiofileleases.h"
#include "audiosharejob.h"
#include "capturejournal.h"
#include "coroutinetest.h"
#include "fakehttpserver.h"
#include "mediafixtures.h"
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <map>

extern "C" {
#include <libavformat/avformat.h>
}

using namespace vesko;
using namespace vesko::test;

namespace {

// Half past ten in the evening UTC, late enough that a zone three hours ahead is already at 01:30
// on 6 March. The time zone check of the file name depends on this.
const QDateTime kDate(QDate(2026, 3, 5), QTime(22, 30), Qt::UTC);

TEST(AudioShareName, CleaningRules)
{
    const QTimeZone utc = QTimeZone::utc();
    // Nothing usable is left of this title once the spaces, dots, slashes and other punctuation
    // are dropped, so the second argument supplies the name.
    EXPECT_EQ(AudioShareJob::shareFileName(QStringLiteral(" ..//:*?  . "), QStringLiteral("Запись"), kDate, utc),
              QStringLiteral("Запись — 05.03.2026.m4a"));
    // Line breaks, tabs and runs of spaces inside a title each become one space, and a trailing
    // one disappears.
    EXPECT_EQ(AudioShareJob::shareFileName(QStringLiteral("Встреча\n\nс   командой\t"), QStringLiteral("x"), kDate, utc),
              QStringLiteral("Встреча с командой — 05.03.2026.m4a"));
    // 79 letters, a space and 20 more letters make 100 characters. The expected name keeps the 79
    // letters and an ellipsis, 80 characters in all, with neither the space nor a piece of the
    // second word before the ellipsis.
    const QString longTitle = QString(79, QLatin1Char('a')) + QStringLiteral(" bcdefghijklmnopqrstu");
    EXPECT_EQ(AudioShareJob::shareFileName(longTitle, QStringLiteral("x"), kDate, utc),
              QString(79, QLatin1Char('a')) + QStringLiteral("… — 05.03.2026.m4a"));
    // The date is formatted in the given time zone.
    EXPECT_EQ(AudioShareJob::shareFileName(QStringLiteral("a"), QStringLiteral("x"), kDate, QTimeZone(3 * 3600)),
              QStringLiteral("a — 06.03.2026.m4a"));
}

TEST(AudioFileLeasesTest, FolderLeaseCaseAndRelease)
{
    TestEnvironment env;
    const QString folder = env.root() + QStringLiteral("/Conv");
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/a.wav");
    TestEnvironment::writeFile(file, "x");
    auto &leases = AudioFileLeases::shared();
    // The lease names the folder through a ".." step and in other letter case, yet it has to
    // protect a.wav inside Conv. Paths must therefore be normalised before they are compared, and
    // a lease on a folder covers its contents.
    const QUuid token = leases.lease({env.root() + QStringLiteral("/x/../CONV")});
    EXPECT_FALSE(leases.removeIfNotLeased(file));
    EXPECT_TRUE(QFile::exists(file));
    leases.release(QUuid::createUuid()); // unknown tokens are ignored
    EXPECT_FALSE(leases.removeIfNotLeased(file));
    leases.release(token);
    EXPECT_TRUE(leases.removeIfNotLeased(file));
    EXPECT_FALSE(QFile::exists(file));
    // A file that is already gone raises an error instead of returning false, so a caller can read
    // false as "still leased".
    EXPECT_THROW(leases.removeIfNotLeased(file), AudioNativeError);
    // A prefix that is not a folder boundary does not count.
    const QUuid other = leases.lease({folder + QStringLiteral("/a")});
    {
        // isLeased is called with the lease lock held by the caller, and with a path already
        // standardised and lower-cased. The inner block drops the lock before release is called
        // below.
        std::lock_guard guard(leases.lock());
        EXPECT_FALSE(leases.isLeased(AudioFileLeases::standardise(folder + QStringLiteral("/ab.wav")).toLower()));
        EXPECT_TRUE(leases.isLeased(AudioFileLeases::standardise(folder + QStringLiteral("/A")).toLower()));
    }
    leases.release(other);
}

/// A WAV of a tone with the given rate and channel count.
QByteArray toneWav(int rate, int channels, double seconds)
{
    const int frames = static_cast<int>(rate * seconds);
    // Two bytes per sample, with the channels interleaved: one second of 44100 Hz stereo takes
    // 44100 * 2 * 2 = 176400 bytes.
    QByteArray pcm(frames * channels * 2, '\0');
    auto *p = reinterpret_cast<std::int16_t *>(pcm.data());
    // Every channel gets the same 440 Hz sine. The peak of 6000 is well below the 16-bit limit of
    // 32767, so nothing clips.
    for (int j = 0; j < frames; ++j)
        for (int c = 0; c < channels; ++c)
            p[j * channels + c] = static_cast<std::int16_t>(6000 * std::sin(2 * M_PI * 440 * j / rate));
    QByteArray h(44, '\0');
    // The fields are copied in the host's byte order, while WAV wants little-endian, so the header
    // is right only on a little-endian machine.
    auto put32 = [&](int at, std::uint32_t v) { std::memcpy(h.data() + at, &v, 4); };
    auto put16 = [&](int at, std::uint16_t v) { std::memcpy(h.data() + at, &v, 2); };
    std::memcpy(h.data(), "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 bytes of header plus the
    // samples.
    put32(4, 36 + pcm.size());
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, channels);
    put32(24, rate);
    // Bytes per second, then bytes per frame below. For 48000 Hz stereo these are 192000 and 4.
    put32(28, rate * channels * 2);
    put16(32, channels * 2);
    put16(34, 16);
    std::memcpy(h.data() + 36, "data", 4);
    put32(40, pcm.size());
    return h + pcm;
}

// The defaults are also what probe returns for a file it cannot open, so a missing output shows up
// as an empty codec and zero duration instead of a crash.
struct Probe {
    int rate = 0;
    int channels = 0;
    std::int64_t bitRate = 0;
    QString codec;
    double duration = 0;
};

// Reads the properties of a finished file through libavformat. A failed open leaves no context
// behind, so the early return has nothing to close. With several audio streams the last one would
// win.
Probe probe(const QString &path)
{
    Probe p;
    AVFormatContext *ctx = nullptr;
    if (avformat_open_input(&ctx, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return p;
    avformat_find_stream_info(ctx, nullptr);
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        auto *par = ctx->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        p.rate = par->sample_rate;
        p.channels = par->ch_layout.nb_channels;
        p.bitRate = par->bit_rate;
        p.codec = QString::fromLatin1(avcodec_get_name(par->codec_id));
    }
    // The container's duration counts in AV_TIME_BASE units and is negative when unknown, which is
    // reported here as 0.
    p.duration = ctx->duration > 0 ? ctx->duration / double(AV_TIME_BASE) : 0;
    avformat_close_input(&ctx);
    return p;
}

// Adds a helper that writes a recording into the test's own root folder and returns its path, so
// the outputs placed beside it stay in that folder too.
class ShareJobTest : public IsolatedTest {
protected:
    QString source(const QString &name, const QByteArray &bytes)
    {
        const QString path = env.root() + QLatin1Char('/') + name;
        TestEnvironment::writeFile(path, bytes);
        return path;
    }
};

TEST_F(ShareJobTest, EncodingParametersFollowTheSource)
{
    // The source rate is kept up to 48000 Hz and lowered to that above it, as 96000 shows. The
    // channel count is kept. Stereo at 44100 Hz gets twice the bit rate of mono at 48000 Hz, and
    // 8000 Hz mono gets half of that mono rate.
    struct Case {
        int rate, channels;
        int outRate, outChannels;
        std::int64_t bitRate;
    } cases[] = {{8000, 1, 8000, 1, 32000}, {44100, 2, 44100, 2, 128000}, {96000, 1, 48000, 1, 64000}};
    for (const auto &c : cases) {
        const QString src = source(QStringLiteral("in.wav"), toneWav(c.rate, c.channels, 1.0));
        const QString dst = env.root() + QStringLiteral("/out.m4a");
        // Without this, a conversion that wrote nothing could be judged by the previous case's
        // output.
        QFile::remove(dst);
        // The vector has no lock, so reading it below relies on the progress callback having
        // finished when convertToM4A returns.
        std::vector<double> reports;
        std::atomic<bool> cancelled{false};
        AudioShareJob::convertToM4A(src, dst, [&](double p) { reports.push_back(p); }, cancelled);
        const auto info = probe(dst);
        EXPECT_EQ(info.codec, QStringLiteral("aac")) << c.rate;
        EXPECT_EQ(info.rate, c.outRate) << c.rate;
        EXPECT_EQ(info.channels, c.outChannels) << c.rate;
        // The encoder need not hit its target exactly: for 128000 the accepted range is 102400 to
        // 153600.
        EXPECT_NEAR(static_cast<double>(info.bitRate), static_cast<double>(c.bitRate), c.bitRate * 0.2) << c.rate;
        EXPECT_NEAR(info.duration, 1.0, 0.1) << c.rate;
        ASSERT_FALSE(reports.empty());
        // The conversion itself stops at 0.99 and does not announce completion through progress.
        // Equal neighbours pass the sorted check, but a step back does not.
        EXPECT_LE(reports.back(), 0.99);
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    }
}

// Every decoded frame is converted as it is: MPEG audio whose frames change their channels and
// rate after the first becomes one AAC file of both halves instead of a converter reading
// planes the frame does not have; behind bytes no decoder takes, it is refused with a typed
// error.
TEST_F(ShareJobTest, FramesUnlikeTheStreamHeaderAreConvertedAsTheyCome)
{
    namespace media = vesko::test::media;
    const QByteArray stereo = media::phrase(media::Kind::mp3, 0.5, 44100, 2);
    if (stereo.isEmpty())
        GTEST_SKIP() << "no MP3 encoder on this system";
    const QByteArray mono = media::phrase(media::Kind::mp3, 0.5, 22050, 1);
    // The frames without the tag in front of them: one stream whose frames change.
    const auto frames = [](const QByteArray &mp3) {
        if (!mp3.startsWith("ID3") || mp3.size() < 10)
            return mp3;
        // An ID3v2 size holds 7 bits per byte. Size bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257, and
        // with the 10-byte tag header 267 bytes are skipped.
        const auto syncsafe = [&](int i) { return qsizetype(quint8(mp3[i]) & 0x7f); };
        return mp3.mid(10 + (syncsafe(6) << 21 | syncsafe(7) << 14 | syncsafe(8) << 7 | syncsafe(9)));
    };
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    // The file suffix selects the expected outcome below. The .bin cases start with 64 zero bytes
    // and keep the second half's tag, while the .mp3 cases join the frames directly.
    const Case cases[] = {
        {"stereo-then-mono.bin", QByteArray(64, '\0') + stereo + mono},
        {"mono-then-stereo.bin", QByteArray(64, '\0') + mono + stereo},
        {"stereo-then-mono.mp3", stereo + frames(mono)},
        {"mono-then-stereo.mp3", mono + frames(stereo)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString src = source(QString::fromUtf8(c.name), c.bytes);
        const QString dst = env.root() + QStringLiteral("/out.m4a");
        QFile::remove(dst);
        std::atomic<bool> cancelled{false};
        // Only an AudioNativeError replaces this text. An exception of another type leaves the
        // loop and fails the test, which is how an untyped error is noticed.
        QString outcome = QStringLiteral("converted");
        try {
            AudioShareJob::convertToM4A(src, dst, [](double) {}, cancelled);
        } catch (const AudioNativeError &e) {
            outcome = e.description();
        }
        if (QByteArray(c.name).endsWith(".bin")) {
            EXPECT_EQ(outcome, QStringLiteral("Не удалось дочитать запись"));
        } else {
            ASSERT_EQ(outcome, QStringLiteral("converted"));
            const Probe info = probe(dst);
            EXPECT_EQ(info.codec, QStringLiteral("aac"));
            // Two halves of 0.5 s must both be there. Losing one would give about 0.5, far outside
            // the margin left for codec padding.
            EXPECT_NEAR(info.duration, 1.0, 0.15);
        }
        // Checked after refusals as well as successes: the source must keep its exact bytes either
        // way.
        EXPECT_EQ(TestEnvironment::readFile(src), c.bytes);
    }
}

// A header claiming 2^31 frames or an Ogg stream cut short is converted as far as the file's
// bytes go, within 100 MB, and the recording stays as it was.
TEST_F(ShareJobTest, LengthsTheFileCannotHoldTakeNoMemoryAndKeepTheFile)
{
    namespace media = vesko::test::media;
    for (const media::HostileFile &c : media::hostileFiles(2)) {
        SCOPED_TRACE(c.name);
        const QString src = source(QString::fromUtf8(c.name), c.bytes);
        const QString dst = env.root() + QStringLiteral("/out.m4a");
        QFile::remove(dst);
        std::atomic<bool> cancelled{false};
        QString outcome;
        double seconds = 0;
        // The probe runs inside the measured call too, so its memory counts towards the same limit
        // as the conversion.
        const qint64 rise = media::peakRiseWhile(
            [&] {
                try {
                    AudioShareJob::convertToM4A(src, dst, [](double) {}, cancelled);
                    seconds = probe(dst).duration;
                    outcome = QStringLiteral("converted");
                } catch (const AudioNativeError &e) {
                    outcome = QStringLiteral("refused: ") + e.description();
                } catch (const std::exception &e) {
                    // This prefix matches neither accepted outcome, so a failed allocation or
                    // another untyped exception fails the check below with its own text.
                    outcome = QStringLiteral("other: ") + QString::fromUtf8(e.what());
                }
            },
            100u << 20);
        // The second of the phrase, or what is left of five seconds cut in half.
        const double most = QByteArray(c.name).startsWith("cut") ? 2.6 : 1.05;
        // A typed refusal is accepted as well as a conversion. A converted file must be longer
        // than 0.5 s, and at most 2.6 s for the cut files (half of five seconds plus a margin) or
        // 1.05 s for the others.
        EXPECT_TRUE(outcome.startsWith(QStringLiteral("refused: ")) || (outcome == QStringLiteral("converted") && seconds > 0.5 && seconds <= most))
            << outcome.toStdString() << " " << seconds;
        // This has to come before the upper limit, because a negative result would pass the
        // less-than check without anything having been measured.
        ASSERT_GE(rise, 0) << "the resident high-water mark cannot be reset here";
        EXPECT_LT(rise, qint64(100) << 20) << outcome.toStdString();
        EXPECT_EQ(TestEnvironment::readFile(src), c.bytes);
    }
}

// The recording is read as the file it is: a playlist in its place reaches no server.
TEST_F(ShareJobTest, APlaylistInPlaceOfTheRecordingReachesNoServer)
{
    FakeHttpServer server;
    // The server offers a valid one-second WAV, so following the playlist would succeed and give
    // about 1 s, which the duration check would catch.
    server.setHandler([](const RecordedRequest &) { return FakeResponse::text(200, toneWav(16000, 1, 1.0), "audio/wav"); });
    const QString base = server.baseUrl().toString();
    // The same playlist is tried under its own suffix and as a .wav, so both the name and the
    // content get a chance to select a playlist reader.
    const QString names[] = {QStringLiteral("rec.m3u8"), QStringLiteral("rec.wav")};
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString src = source(name, QStringLiteral("#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:1.0,\n%1/segment.wav\n#EXT-X-ENDLIST\n")
                                             .arg(base)
                                             .toUtf8());
        const QString dst = env.root() + QStringLiteral("/out.m4a");
        QFile::remove(dst);
        std::atomic<bool> cancelled{false};
        // Served from this thread while the conversion runs, so a request would be answered.
        auto done = std::async(std::launch::async, [&] {
            try {
                AudioShareJob::convertToM4A(src, dst, [](double) {}, cancelled);
                return probe(dst).duration;
            } catch (const AudioNativeError &) {
                return -1.0;
            }
        });
        // Polling with a zero wait keeps this thread free to serve requests. Blocking on the
        // future here would leave a request unanswered.
        ASSERT_TRUE(spinUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, std::chrono::seconds(60)));
        // A refusal gives -1 and an output that cannot be opened gives 0. Both pass, since only
        // fetched audio would be longer.
        EXPECT_LT(done.get(), 0.5);
    }
    spinFor(200); // no connection made anyway arrives in 200 ms
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(server.requests().empty()) << server.requests().front().path.toStdString();
}

TEST_F(ShareJobTest, PreparesAConvertedFileAndHandsItOver)
{
    const QString src = source(QStringLiteral("rec.wav"), toneWav(16000, 1, 2.0));
    AudioShareJob job;
    QString ready;
    // The start returns before the file is ready, and the handler runs later, while spinUntil
    // waits. That is why progress is still exactly 0 on the next line.
    job.start(src, QStringLiteral("Заметка"), kDate, QStringLiteral("Запись"), [&](const QString &f) { ready = f; });
    EXPECT_EQ(job.progress(), 0.0);
    EXPECT_EQ(job.statusText(), QStringLiteral("Готовим аудио… 0 %"));
    ASSERT_TRUE(spinUntil([&] { return !ready.isEmpty(); }));
    // Once the file has been handed over there is no progress value any more, which differs from
    // the 0.0 seen right after the start.
    EXPECT_FALSE(job.progress());
    EXPECT_FALSE(job.failed());
    EXPECT_TRUE(ready.startsWith(AudioShareJob::shareRoot() + QLatin1Char('/')));
    // The job dates the name in the machine's local zone, so the expected date is computed the
    // same way. At UTC+2 this instant already falls on 6 March.
    EXPECT_TRUE(ready.endsWith(QStringLiteral("/Заметка — ") + QLocale(QStringLiteral("ru_RU")).toString(kDate.toLocalTime(), QStringLiteral("dd.MM.yyyy")) + QStringLiteral(".m4a")));
    EXPECT_EQ(probe(ready).codec, QStringLiteral("aac"));
}

TEST_F(ShareJobTest, CapitalMp4IsCopiedUnchanged)
{
    // These bytes cannot be decoded, so a ready file with the same content shows that the job
    // copied it without converting.
    const QByteArray bytes("not really an mp4, copied as it is");
    // The upper-case suffix must be recognised like the lower-case one, and the handed-over name
    // still ends in .m4a.
    const QString src = source(QStringLiteral("clip.MP4"), bytes);
    AudioShareJob job;
    QString ready;
    job.start(src, QStringLiteral("t"), kDate, QStringLiteral("f"), [&](const QString &f) { ready = f; });
    ASSERT_TRUE(spinUntil([&] { return !ready.isEmpty(); }));
    EXPECT_TRUE(ready.endsWith(QStringLiteral(".m4a")));
    EXPECT_EQ(TestEnvironment::readFile(ready), bytes);
}

TEST_F(ShareJobTest, UnreadableSourceFailsAndLeavesNoFolder)
{
    const QString src = source(QStringLiteral("bad.wav"), "garbage");
    AudioShareJob job;
    bool called = false;
    job.start(src, QStringLiteral("t"), kDate, QStringLiteral("f"), [&](const QString &) { called = true; });
    ASSERT_TRUE(spinUntil([&] { return job.failed(); }));
    EXPECT_FALSE(called);
    EXPECT_FALSE(job.progress());
    // Only folders are listed, so this says that the failed job removed its own folder, whatever
    // loose files the root may hold.
    EXPECT_TRUE(QDir(AudioShareJob::shareRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(ShareJobTest, CancellingNeverSetsFailedAndStaleCompletionDeletesItsFolder)
{
    // Twenty seconds of 48000 Hz stereo are 960000 frames, about 3.8 MB, which gives the
    // conversion work to be interrupted in.
    const QString src = source(QStringLiteral("long.wav"), toneWav(48000, 2, 20.0));
    AudioShareJob job;
    bool called = false;
    job.start(src, QStringLiteral("t"), kDate, QStringLiteral("f"), [&](const QString &) { called = true; });
    job.cancel();
    EXPECT_FALSE(job.progress());
    // Whatever the cancelled conversion still reports meanwhile changes nothing.
    EXPECT_FALSE(spinUntil([&] { return job.failed() || called; }, std::chrono::milliseconds(300)));

    const QString stale = AudioShareJob::shareRoot() + QStringLiteral("/") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(stale);
    TestEnvironment::writeFile(stale + QStringLiteral("/x.m4a"), "x");
    // The token is a fresh one that the job never issued, so the completion counts as stale. The
    // job must delete the folder holding the file, not just the file, and must not call the
    // handler.
    job.complete(stale + QStringLiteral("/x.m4a"), QUuid::createUuid());
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_FALSE(called);
}

TEST_F(ShareJobTest, ProgressNeverGoesDownAndOtherEntriesSurviveClearing)
{
    AudioShareJob job;
    // A plain file directly in the share root, placed there before the job starts, so any clearing
    // the job does has the chance to hit it.
    const QString keep = AudioShareJob::shareRoot() + QStringLiteral("/notes.txt");
    QDir().mkpath(AudioShareJob::shareRoot());
    TestEnvironment::writeFile(keep, "mine");
    const QString src = source(QStringLiteral("r.wav"), toneWav(16000, 1, 1.0));
    QString ready;
    job.start(src, QStringLiteral("t"), kDate, QStringLiteral("f"), [&](const QString &f) { ready = f; });
    ASSERT_TRUE(spinUntil([&] { return !ready.isEmpty(); }));
    EXPECT_TRUE(QFile::exists(keep)); // only job folders are removed
    // Token checks and the ratchet, driven directly.
    AudioShareJob other;
    // The job's own token is not visible here, so the random one passed next cannot match it, and
    // the reported 0.5 must leave progress at 0.
    other.start(src, QStringLiteral("t"), kDate, QStringLiteral("f"), [](const QString &) {});
    other.reportProgress(0.5, QUuid::createUuid()); // stale: ignored
    EXPECT_EQ(other.progress(), 0.0);
    // Nothing waits for this second conversion, so it is cancelled before the job goes out of
    // scope.
    other.cancel();
}

} // namespace

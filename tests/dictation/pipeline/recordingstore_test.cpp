/*
 * Tests RecordingStore from the bytes of a WAV header to files on disk: saving, finding, removing,
 * converting, choosing an upload form and purging by age. The disk tests share a fixture with an
 * isolated environment and work in the folder of one fixed owner. The current account and the file
 * leases are reached through static calls, so a test sets the account it needs and releases each
 * lease it takes. Many checks sit right at a limit, with one value on either side.
 */
#include "filestoreerror.h"
#include "flacencoder.h"
#include "identifiers.h"
#include "mediafixtures.h"
#include "paths.h"
#include "recordingstore.h"
#include "typedsettings.h"
#include "wavfixtures.h"

#include <audio/audiofileleases.h>

#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>

#include <utime.h>

using namespace vesko;
using vesko::test::TestEnvironment;

namespace {

// Lower case on purpose: tests pass its upper-case form to check that both lead to the same
// folder.
const QString kStoreOwner = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");

// Overwrites bytes in place and never grows the array, so the whole field must lie inside it.
void setU32(QByteArray &b, int at, quint32 v) { qToLittleEndian(v, b.data() + at); }
void setU16(QByteArray &b, int at, quint16 v) { qToLittleEndian(v, b.data() + at); }

} // namespace

TEST(CanonicalWav, HeaderMutations)
{
    const QByteArray good = RecordingStore::wavHeader(std::vector<std::int16_t>{1, -2, 3});
    // A 44-byte header plus three samples of two bytes.
    ASSERT_EQ(good.size(), 50);
    // The untouched bytes must pass first, or the rejections below would prove nothing about the
    // mutations.
    EXPECT_TRUE(RecordingStore::isCanonicalWAV(good));

    struct Case {
        const char *name;
        std::function<void(QByteArray &)> mutate;
    };
    // In the good file the RIFF size is 42 (50 - 8) and the data size 6 (50 - 44). Most cases
    // spoil one field. "odd length" grows the file to 51 bytes and corrects both sizes to 43 and
    // 7, so only the half sample is wrong. "truncated" leaves 48 bytes under sizes meant for 50.
    const std::vector<Case> cases = {
        {"RIFF id", [](QByteArray &b) { b[0] = 'X'; }},
        {"RIFF size", [](QByteArray &b) { setU32(b, 4, 41); }},
        {"WAVE id", [](QByteArray &b) { b[8] = 'w'; }},
        {"fmt id", [](QByteArray &b) { b[15] = '_'; }},
        {"fmt size 18", [](QByteArray &b) { setU32(b, 16, 18); }},
        {"float format", [](QByteArray &b) { setU16(b, 20, 3); }},
        {"stereo", [](QByteArray &b) { setU16(b, 22, 2); }},
        {"44.1 kHz", [](QByteArray &b) { setU32(b, 24, 44100); }},
        {"byte rate", [](QByteArray &b) { setU32(b, 28, 16000); }},
        {"block align", [](QByteArray &b) { setU16(b, 32, 4); }},
        {"8 bits", [](QByteArray &b) { setU16(b, 34, 8); }},
        {"data id", [](QByteArray &b) { b[36] = 'D'; }},
        {"data size", [](QByteArray &b) { setU32(b, 40, 4); }},
        {"odd length", [](QByteArray &b) { b.append('\0'); setU32(b, 4, quint32(b.size() - 8)); setU32(b, 40, quint32(b.size() - 44)); }},
        {"truncated", [](QByteArray &b) { b.chop(2); }},
    };
    for (const auto &c : cases) {
        // A fresh copy per case, so the mutations do not add up.
        QByteArray bytes = good;
        c.mutate(bytes);
        EXPECT_FALSE(RecordingStore::isCanonicalWAV(bytes)) << c.name;
    }
    // A header with no samples is not canonical; a single sample is enough.
    EXPECT_FALSE(RecordingStore::isCanonicalWAV(RecordingStore::wavHeader(std::vector<std::int16_t>{}))); // bare header
    EXPECT_TRUE(RecordingStore::isCanonicalWAV(RecordingStore::wavHeader(std::vector<std::int16_t>{7}))); // 46 bytes
    // Rate and channel count fit here, yet the file is refused. ConvertsOtherAudioToCanonical
    // converts a file made with the same flag.
    EXPECT_FALSE(RecordingStore::isCanonicalWAV(test::pcmWav(16000, 1, 100, true)));
    EXPECT_FALSE(RecordingStore::isCanonicalWAV(QByteArray()));
}

TEST(CanonicalWav, BuilderWritesLittleEndianFields)
{
    const QByteArray b = RecordingStore::wavHeader(std::vector<std::int16_t>{0x1234, -1}, 16000);
    EXPECT_EQ(b.left(4), "RIFF");
    // Two samples are 4 bytes of data, so the RIFF size is 36 + 4 = 40, and the byte rate is 16000
    // * 2 = 32000.
    EXPECT_EQ(qFromLittleEndian<quint32>(b.constData() + 4), 40u);
    EXPECT_EQ(qFromLittleEndian<quint32>(b.constData() + 28), 32000u);
    EXPECT_EQ(qFromLittleEndian<quint32>(b.constData() + 40), 4u);
    // The low byte of 0x1234 comes first, right after the 44-byte header.
    EXPECT_EQ(quint8(b[44]), 0x34);
    EXPECT_EQ(quint8(b[45]), 0x12);
    EXPECT_EQ(quint8(b[46]), 0xff);
    // 2^31 samples of two bytes make 2^32 bytes, one more than a 32-bit size field can hold. The
    // null pointer shows that the length is checked before any sample is read.
    EXPECT_THROW(RecordingStore::wavHeader(nullptr, std::size_t(1) << 31), std::length_error);
}

TEST(RecordingStoreText, FormattedByteCount)
{
    // Zero gives a dash, not "0 КБ".
    EXPECT_EQ(RecordingStore::formattedByteCount(0), QStringLiteral("—"));
    EXPECT_EQ(RecordingStore::formattedByteCount(1023), QStringLiteral("0 КБ"));
    // Kilobytes are cut, not rounded: 1,048,575 / 1024 is just under 1024 and shows as 1023. The
    // next byte switches to megabytes with one decimal.
    EXPECT_EQ(RecordingStore::formattedByteCount(1'048'575), QStringLiteral("1023 КБ"));
    EXPECT_EQ(RecordingStore::formattedByteCount(1'048'576), QStringLiteral("1.0 МБ"));
    EXPECT_EQ(RecordingStore::formattedByteCount(1'073'741'824), QStringLiteral("1.0 ГБ"));
}

TEST(RecordingStoreText, RetentionDays)
{
    // Only certain day counts are valid; others give an empty optional and are not moved to the
    // nearest one.
    for (qint64 bad : {0, 2, 31})
        EXPECT_FALSE(retentionDaysFromRaw(bad)) << bad;
    EXPECT_EQ(retentionDaysFromRaw(14), RetentionDays::Fourteen);
    TypedSettings settings;
    EXPECT_EQ(storedRetentionDays(settings), RetentionDays::Seven);
    settings.setValue(QStringLiteral("VeskoMac.audioRetentionDays"), 0);
    // A stored value that is not a valid choice falls back to the same seven days as a missing
    // one.
    EXPECT_EQ(storedRetentionDays(settings), RetentionDays::Seven);
    settings.setValue(QStringLiteral("VeskoMac.audioRetentionDays"), 30);
    EXPECT_EQ(storedRetentionDays(settings), RetentionDays::Thirty);
}

class RecordingStoreTest : public vesko::test::IsolatedTest {
protected:
    // Dereferences without a check, which holds because kStoreOwner is a well-formed UUID. An
    // owner such as "../etc" yields an empty optional.
    QString folder() { return *RecordingStore::recordingsDirectory(kStoreOwner); }
};

TEST_F(RecordingStoreTest, CurrentAccountAndFolders)
{
    // Before an account is set the lookups answer with nothing or zero instead of failing.
    EXPECT_FALSE(RecordingStore::currentUserID());
    EXPECT_FALSE(RecordingStore::recordingURL(kStoreOwner));
    EXPECT_EQ(RecordingStore::totalRecordingBytes(), 0);
    RecordingStore::setCurrentUserID(kStoreOwner.toUpper());
    // The id is kept as it was given; only the folder name is lower-cased.
    EXPECT_EQ(RecordingStore::currentUserID(), kStoreOwner.toUpper());
    // Upper-case owners still resolve to the lower-case folder.
    EXPECT_EQ(RecordingStore::recordingsDirectory(kStoreOwner.toUpper()), RecordingStore::recordingsDirectory(kStoreOwner));
    // Only the file owner may enter the folder.
    EXPECT_EQ(TestEnvironment::mode(folder()), 0700);
    // An owner that is not a UUID is refused, so it cannot lead out of the recordings root.
    EXPECT_FALSE(RecordingStore::recordingsDirectory(QStringLiteral("../etc")));
    RecordingStore::setCurrentUserID(QString());
    EXPECT_FALSE(RecordingStore::currentUserID());
}

TEST_F(RecordingStoreTest, SaveFindAndRemove)
{
    RecordingStore::setCurrentUserID(kStoreOwner);
    const QUuid id = QUuid::createUuid();
    const QByteArray wav = test::toneWav(100);
    EXPECT_FALSE(RecordingStore::saveRecording(wav, QStringLiteral("../x"), kStoreOwner, false)); // never joined into a path
    // Saved under an upper-case id, while the file name must come out in lower case.
    const auto saved = RecordingStore::saveRecording(wav, upperUuid(id), kStoreOwner, true);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->endsWith(lowerUuid(id) + QStringLiteral(".wav")));
    EXPECT_EQ(TestEnvironment::mode(*saved), 0600);
    // The lookup gets no owner and goes by the current account set at the top of the test.
    EXPECT_EQ(RecordingStore::audioURL(lowerUuid(id)), saved);

    // An older upper-case recording is found and removed.
    const QUuid old = QUuid::createUuid();
    const QString upperPath = folder() + QLatin1Char('/') + upperUuid(old) + QStringLiteral(".wav");
    // Written directly, because saveRecording() would give the file a lower-case name.
    TestEnvironment::writeFile(upperPath, wav);
    EXPECT_EQ(RecordingStore::audioURL(lowerUuid(old)), upperPath);
    EXPECT_FALSE(RecordingStore::audioURL(QStringLiteral("nope")));

    // A real file under this name shows that removal is refused because of the id and not for lack
    // of a file.
    TestEnvironment::writeFile(folder() + QStringLiteral("/nope.wav"), wav);
    RecordingStore::removeRecording(QStringLiteral("nope"), kStoreOwner);
    EXPECT_TRUE(QFile::exists(folder() + QStringLiteral("/nope.wav")));
    RecordingStore::removeRecording(lowerUuid(old), kStoreOwner);
    EXPECT_FALSE(QFile::exists(upperPath));
}

TEST_F(RecordingStoreTest, RemoveAllKeepsLeasedAndForeignFiles)
{
    RecordingStore::setCurrentUserID(kStoreOwner);
    const QByteArray wav = test::toneWav(100);
    const QString a = folder() + QStringLiteral("/a.wav");
    const QString leased = folder() + QStringLiteral("/leased.wav");
    const QString upper = folder() + QStringLiteral("/b.WAV");
    const QString stray = folder() + QStringLiteral("/notes.txt");
    for (const QString &p : {a, leased, upper, stray})
        TestEnvironment::writeFile(p, wav);
    QDir().mkpath(folder() + QStringLiteral("/PendingCloud"));
    TestEnvironment::writeFile(folder() + QStringLiteral("/PendingCloud/x.wav"), wav);

    // Every top-level file counts, the drafts folder does not.
    EXPECT_EQ(RecordingStore::totalRecordingBytes(), 4 * wav.size());

    const QUuid lease = AudioFileLeases::shared().lease({leased});
    // Only a.wav goes. The leased file is in use, "b.WAV" does not match the lower-case suffix,
    // notes.txt is no WAV, and the subfolder is not entered.
    EXPECT_EQ(RecordingStore::removeAllRecordings(), 1);
    AudioFileLeases::shared().release(lease);
    EXPECT_FALSE(QFile::exists(a));
    EXPECT_TRUE(QFile::exists(leased));
    EXPECT_TRUE(QFile::exists(upper));
    EXPECT_TRUE(QFile::exists(folder() + QStringLiteral("/PendingCloud/x.wav")));

    // Unlike removeAllRecordings(), this takes the owner's id, and its upper-case form must still
    // reach the lower-case folder. The lease was released above, so leased.wav can go too.
    RecordingStore::removeOwnerRecordings(kStoreOwner.toUpper());
    EXPECT_FALSE(QFileInfo::exists(RecordingStore::recordingsRoot() + QLatin1Char('/') + kStoreOwner + QStringLiteral("/leased.wav")));
}

TEST_F(RecordingStoreTest, ConvertsOtherAudioToCanonical)
{
    const QString listed = env.root() + QStringLiteral("/listed.wav");
    TestEnvironment::writeFile(listed, test::pcmWav(16000, 1, 8000, true));
    const auto fromListed = RecordingStore::convertToWAV(listed);
    ASSERT_TRUE(fromListed);
    EXPECT_TRUE(RecordingStore::isCanonicalWAV(*fromListed));
    // Size less header, divided by two bytes, is the sample count. The tolerance of 16 samples is
    // one millisecond at 16 kHz.
    EXPECT_NEAR((fromListed->size() - 44) / 2, 8000, 16);

    const QString stereo = env.root() + QStringLiteral("/stereo.wav");
    TestEnvironment::writeFile(stereo, test::pcmWav(44100, 2, 44100, false));
    const auto fromStereo = RecordingStore::convertToWAV(stereo);
    ASSERT_TRUE(fromStereo);
    EXPECT_TRUE(RecordingStore::isCanonicalWAV(*fromStereo));
    // 44,100 stereo frames at 44.1 kHz become 16,000 mono samples. Resampling may shift the ends a
    // little, hence the tolerance.
    EXPECT_NEAR((fromStereo->size() - 44) / 2, 16000, 32); // one second at 16 kHz

    const QString empty = env.root() + QStringLiteral("/empty.wav");
    TestEnvironment::writeFile(empty, test::pcmWav(16000, 1, 0, false));
    // Audio without samples yields nothing, not a bare header, which would not be canonical
    // anyway.
    EXPECT_FALSE(RecordingStore::convertToWAV(empty));
    const QString garbage = env.root() + QStringLiteral("/garbage.wav");
    TestEnvironment::writeFile(garbage, "not audio at all");
    EXPECT_FALSE(RecordingStore::convertToWAV(garbage));

    CancellationSource cancelled;
    cancelled.cancel();
    // The same stereo file converted fine above, so the empty result comes from the token.
    // Cancellation is reported here by an empty optional, not by CancelledError.
    EXPECT_FALSE(RecordingStore::convertToWAV(stereo, cancelled.token()));
}

// A recording in another form whose header claims 2^31 frames, or an Ogg stream cut short, is
// converted as far as its bytes go (the canonical WAV and the upload's AAC alike), within
// 100 MB, and the recording stays as it was.
TEST_F(RecordingStoreTest, LengthsTheFileCannotHoldTakeNoMemoryAndKeepTheFile)
{
    namespace media = vesko::test::media;
    for (const media::HostileFile &c : media::hostileFiles(2)) {
        SCOPED_TRACE(c.name);
        const QString path = env.root() + QLatin1Char('/') + QString::fromUtf8(c.name);
        TestEnvironment::writeFile(path, c.bytes);
        // Stays -1 when the conversion is refused, which passes the upper bound below and counts
        // as "no audio" in the comparison with the AAC result.
        qint64 frames = -1;
        const qint64 converting = media::peakRiseWhile(
            [&] {
                if (const auto wav = RecordingStore::convertToWAV(path)) {
                    EXPECT_TRUE(RecordingStore::isCanonicalWAV(*wav));
                    frames = (wav->size() - 44) / 2;
                }
            },
            100u << 20);
        // No more than the file holds: a second of the phrase, or half of five.
        EXPECT_LE(frames, 2 * 16000 + 1024);
        const QString aac = env.root() + QStringLiteral("/upload.m4a");
        // The path is reused by each case, so the output of the previous one must go first.
        QFile::remove(aac);
        QString encoded = QStringLiteral("encoded");
        const qint64 encoding = media::peakRiseWhile(
            [&] {
                // encodeAAC() reports failure by exception, so it is caught inside the measured
                // function and turned into text for the checks below.
                try {
                    RecordingStore::encodeAAC(path, aac);
                } catch (const FileStoreError &e) {
                    // Caught ahead of std::exception, so that a deliberate refusal is not taken
                    // for an unexpected error.
                    encoded = QStringLiteral("refused: ") + QString::number(int(e.code()));
                } catch (const std::exception &e) {
                    encoded = QStringLiteral("other: ") + QString::fromUtf8(e.what());
                }
            },
            100u << 20);
        EXPECT_FALSE(encoded.startsWith(QStringLiteral("other:"))) << encoded.toStdString();
        // Both routes must agree: the AAC is made exactly when the WAV conversion got at least one
        // frame.
        EXPECT_EQ(encoded == QStringLiteral("encoded"), frames > 0) << encoded.toStdString();
        for (const qint64 rise : {converting, encoding}) {
            // A negative rise means that the measurement failed, and it would pass the limit below
            // unnoticed.
            ASSERT_GE(rise, 0) << "the resident high-water mark cannot be reset here";
            EXPECT_LT(rise, qint64(100) << 20);
        }
        EXPECT_EQ(TestEnvironment::readFile(path), c.bytes);
    }
}

TEST_F(RecordingStoreTest, UploadAudioForms)
{
    int flacCalls = 0;
    // Declines every request by returning nothing, and counts how often it was asked.
    RecordingStore::FlacEncoder counting = [&flacCalls](const QByteArray &, CancellationToken) -> std::optional<QByteArray> {
        ++flacCalls;
        return std::nullopt;
    };
    // Samples take two bytes, so 63,998 is the largest WAV size below the 64,000-byte threshold.
    const QByteArray below = test::toneWav((63'998 - 44) / 2);
    const QByteArray at = test::toneWav((64'000 - 44) / 2);
    EXPECT_EQ(RecordingStore::uploadAudio(below, true, counting, {}).fileName, QStringLiteral("recording.wav"));
    // Below the threshold the encoder is not even called. At exactly 64,000 bytes it is, and when
    // it declines the WAV goes out instead.
    EXPECT_EQ(flacCalls, 0);
    EXPECT_EQ(RecordingStore::uploadAudio(at, true, counting, {}).mimeType, QStringLiteral("audio/wav"));
    EXPECT_EQ(flacCalls, 1);

    RecordingStore::FlacEncoder failing = [](const QByteArray &, CancellationToken) -> std::optional<QByteArray> {
        throw std::runtime_error("encoder broke");
    };
    // An encoder that throws is treated like one that declines: the upload falls back to WAV.
    EXPECT_EQ(RecordingStore::uploadAudio(at, true, failing, {}).fileName, QStringLiteral("recording.wav"));
    RecordingStore::FlacEncoder cancelling = [](const QByteArray &, CancellationToken) -> std::optional<QByteArray> {
        throw CancelledError();
    };
    // Cancellation is the exception to that fallback. It must reach the caller, or a cancelled
    // upload would go on as WAV.
    EXPECT_THROW(RecordingStore::uploadAudio(at, true, cancelling, {}), CancelledError);

    // The real encoder on a tone: FLAC, decoded bit-exact.
    const UploadAudio flac = RecordingStore::uploadAudio(at, true);
    ASSERT_EQ(flac.fileName, QStringLiteral("recording.flac"));
    EXPECT_EQ(flac.mimeType, QStringLiteral("audio/flac"));
    // FLAC is lossless, so decoding must give back the very same file, header included.
    EXPECT_EQ(FLACUploadEncoder::decodeToWAV(flac.data), at);

    try {
        RecordingStore::uploadAudio(RecordingStore::wavHeader(std::vector<std::int16_t>{}), true);
        // Reached only if the call returns, so a bare header that is accepted fails the test.
        FAIL();
    } catch (const FileStoreError &e) {
        EXPECT_EQ(e.code(), FileStoreError::fileReadCorruptFile);
    }
}

TEST_F(RecordingStoreTest, LargeRecordingsGoAsAacInMp4)
{
    // 20,000,000 bytes is the largest size still sent as WAV; one more sample makes 20,000,002 and
    // switches to AAC.
    const QByteArray limit = test::toneWav((20'000'000 - 44) / 2);
    EXPECT_EQ(RecordingStore::uploadAudio(limit, false).fileName, QStringLiteral("recording.wav"));
    const QByteArray over = test::toneWav((20'000'002 - 44) / 2);
    const UploadAudio aac = RecordingStore::uploadAudio(over, false);
    EXPECT_EQ(aac.fileName, QStringLiteral("recording.m4a"));
    EXPECT_EQ(aac.mimeType, QStringLiteral("audio/mp4"));
    // An MP4 file opens with a four-byte box size followed by the box type.
    EXPECT_EQ(aac.data.mid(4, 4), "ftyp");
    // 20,000,002 bytes at 32,000 bytes per second are about 625 s. At 4,000 bytes per second that
    // makes some 2.5 MB, which leaves room for the container.
    EXPECT_LT(aac.data.size(), 3'000'000); // 32 kbit/s for ~625 s
    // The rendition decodes back to 16 kHz mono of about the same length.
    const QString m4a = env.root() + QStringLiteral("/probe.m4a");
    TestEnvironment::writeFile(m4a, aac.data);
    const auto back = RecordingStore::convertToWAV(m4a);
    ASSERT_TRUE(back);
    // AAC works in fixed-size frames and pads the ends, so the length is compared within one
    // percent and not exactly.
    EXPECT_NEAR(double(back->size()), double(over.size()), 0.01 * over.size());
    // No upload folder is left behind.
    const auto left = QDir(paths::privateTemp()).entryList({QStringLiteral("vesko-upload-*")}, QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_TRUE(left.isEmpty()) << left.join(u',').toStdString();
}

TEST_F(RecordingStoreTest, PurgesExpiredRecordingsAndStaleTemporaryAudio)
{
    // One moment serves both for the file ages and for the purge, so margins of a single second
    // hold however long the test takes.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto aged = [](const QString &path, qint64 seconds, const QDateTime &from) {
        struct utimbuf times {};
        // utime() stores whole seconds, and both times are set alike.
        times.actime = times.modtime = time_t(from.toSecsSinceEpoch() - seconds);
        ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0) << path.toStdString();
    };
    const QString dir = folder();
    const QString old = dir + QStringLiteral("/old.wav"), fresh = dir + QStringLiteral("/fresh.wav"),
                  leased = dir + QStringLiteral("/leased.wav"), text = dir + QStringLiteral("/old.txt"),
                  pending = dir + QStringLiteral("/PendingCloud/old.wav"),
                  foreign = RecordingStore::recordingsRoot() + QStringLiteral("/not-a-uuid/old.wav");
    for (const QString &p : {old, fresh, leased, text, pending, foreign})
        TestEnvironment::writeFile(p, "x");
    // A day is 86,400 seconds: one second more is expired, one second less is kept.
    aged(old, 86'401, now);
    aged(fresh, 86'399, now);
    aged(leased, 90'000, now);
    aged(text, 90'000, now);
    aged(pending, 90'000, now);
    aged(foreign, 90'000, now);

    const QString temp = paths::privateTemp();
    const QString staleUpload = temp + QStringLiteral("/vesko-upload-") + upperUuid(QUuid::createUuid());
    const QString flacUpload = temp + QStringLiteral("/vesko-upload-flac-") + upperUuid(QUuid::createUuid());
    const QString otherUpload = temp + QStringLiteral("/vesko-upload-other");
    const QString anonWav = temp + QStringLiteral("/vesko-anon-1.wav"), anonM4a = temp + QStringLiteral("/vesko-anon-1.m4a");
    const QString flow = temp + QStringLiteral("/vesko-flow-1.m4a"), freshFlow = temp + QStringLiteral("/vesko-flow-2.wav");
    for (const QString &d : {staleUpload, flacUpload, otherUpload}) {
        QDir().mkpath(d);
        // Written before the folders are aged, since adding a file renews the folder's
        // modification time. The file itself stays new, so a stale folder is judged by its own
        // time.
        TestEnvironment::writeFile(d + QStringLiteral("/source.wav"), "x");
    }
    for (const QString &p : {anonWav, anonM4a, flow, freshFlow})
        TestEnvironment::writeFile(p, "x");
    // freshFlow is left out and keeps its current time.
    for (const QString &p : {staleUpload, flacUpload, otherUpload, anonWav, anonM4a, flow})
        aged(p, 90'000, now);

    const QUuid lease = AudioFileLeases::shared().lease({leased});
    // The result counts recordings only. The temporary audio removed in the same call is not
    // included.
    EXPECT_EQ(RecordingStore::purgeExpiredRecordings(RetentionDays::One, now), 1);
    AudioFileLeases::shared().release(lease);
    EXPECT_FALSE(QFile::exists(old));
    // In order: too young, leased, not a .wav, inside the subfolder that is not searched, and in a
    // folder whose name is no UUID.
    for (const QString &p : {fresh, leased, text, pending, foreign})
        EXPECT_TRUE(QFile::exists(p)) << p.toStdString();
    EXPECT_FALSE(QFileInfo::exists(staleUpload));
    EXPECT_FALSE(QFile::exists(anonWav));
    EXPECT_FALSE(QFile::exists(flow));
    // The first two names do not have a UUID right after "vesko-upload-". Of the "vesko-anon-"
    // files only the .wav is taken, while a stale "vesko-flow-" .m4a does go. The last file is too
    // new.
    for (const QString &p : {flacUpload, otherUpload, anonM4a, freshFlow})
        EXPECT_TRUE(QFileInfo::exists(p)) << p.toStdString();
}

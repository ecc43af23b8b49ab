/*
 * Checks FLAC encoding for uploads and AAC encoding of recordings on generated audio. A FLAC has
 * to decode to exactly the WAV it came from, and encode returns nothing when the saving would be
 * too small. Unsupported formats and cancellation surface as exceptions, and whichever way
 * encoding ends, no temporary entries may stay behind. The AAC file is opened with libavformat
 * directly, so its properties are not taken from the code that wrote it.
 */
#include "filestoreerror.h"
#include "flacencoder.h"
#include "paths.h"
#include "recordingstore.h"
#include "wavfixtures.h"

#include "testenvironment.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <random>

using namespace vesko;
using vesko::test::TestEnvironment;

class FlacTest : public vesko::test::IsolatedTest {};

TEST_F(FlacTest, BitExactRoundTripOfNoisySpeechLikeAudio)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-3000, 3000);
    std::vector<std::int16_t> samples(16000 * 3);
    // The peak is about 8000 + 3000 = 11000, well inside 16 bits, so the cast does not wrap.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(std::lround(8000 * std::sin(i * 0.05)) + noise(rng));
    // Both ends of the 16-bit range, where a wrong sign or an overflow in the conversion would
    // show.
    samples[10] = 32767;
    samples[11] = -32768;
    const QByteArray wav = RecordingStore::wavHeader(samples);
    const auto flac = FLACUploadEncoder::encode(wav);
    ASSERT_TRUE(flac);
    EXPECT_TRUE(flac->startsWith("fLaC"));
    EXPECT_EQ(FLACUploadEncoder::decodeToWAV(*flac), wav);
    const auto left = QDir(paths::privateTemp()).entryList({QStringLiteral("vesko-upload-flac-*")}, QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_TRUE(left.isEmpty());
}

TEST_F(FlacTest, AStreamWithoutSamplesDecodesAndNoStreamDoesNot)
{
    // An empty data chunk followed by other bytes: the FLAC is small enough to be sent, and it
    // decodes to a WAV without samples.
    const QByteArray empty = RecordingStore::wavHeader(std::vector<std::int16_t>{});
    // The size bytes c8 00 00 00 are 200 in little-endian order, matching the 200 bytes that
    // follow. The decoded WAV equals the bare header, so this extra chunk is not carried over.
    const auto flac = FLACUploadEncoder::encode(empty + QByteArrayLiteral("LIST\xc8\0\0\0") + QByteArray(200, 'x'));
    ASSERT_TRUE(flac);
    EXPECT_EQ(FLACUploadEncoder::decodeToWAV(*flac), empty);
    // Refused in turn: no bytes, a signature alone, a stream cut after 20 bytes, a WAV, and bytes
    // without any signature.
    for (const QByteArray &bytes : {QByteArray(), QByteArrayLiteral("fLaC"), flac->left(20), empty, QByteArray(300, 'x')})
        EXPECT_FALSE(FLACUploadEncoder::decodeToWAV(bytes)) << bytes.size();
}

TEST_F(FlacTest, SizeRules)
{
    const QByteArray sig = QByteArrayLiteral("fLaC");
    // For a WAV of 100001 bytes, 89999 pass and 90000 do not, which fits a limit of nine tenths
    // rounded down, itself excluded. The 4 taken off are the signature's bytes.
    EXPECT_TRUE(FLACUploadEncoder::isWorthSending(sig + QByteArray(89'999 - 4, 'x'), 100'001));
    EXPECT_FALSE(FLACUploadEncoder::isWorthSending(sig + QByteArray(90'000 - 4, 'x'), 100'001));
    // Small enough, but refused because it does not start with the fLaC signature.
    EXPECT_FALSE(FLACUploadEncoder::isWorthSending(QByteArray(10, 'x'), 100'001));
    // A second limit applies whatever the saving: 20000000 bytes are too many although they are a
    // fifth of the WAV.
    EXPECT_TRUE(FLACUploadEncoder::isWorthSending(sig + QByteArray(19'999'999 - 4, 'x'), 100'000'000));
    EXPECT_FALSE(FLACUploadEncoder::isWorthSending(sig + QByteArray(20'000'000 - 4, 'x'), 100'000'000));
    // White noise does not compress: nothing is returned, and WAV goes instead.
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> noise(-32768, 32767);
    std::vector<std::int16_t> samples(40'000);
    for (auto &s : samples)
        s = std::int16_t(noise(rng));
    EXPECT_FALSE(FLACUploadEncoder::encode(RecordingStore::wavHeader(samples)));
}

TEST_F(FlacTest, RefusesOtherFormatsAndHonoursCancellation)
{
    const QString stereo = env.root() + QStringLiteral("/stereo.wav");
    TestEnvironment::writeFile(stereo, test::pcmWav(48000, 2, 1000, false));
    try {
        FLACUploadEncoder::transcodeWAVToFLAC(stereo, env.root() + QStringLiteral("/out.flac"));
        // Reached if nothing was thrown; without it a silently accepted stereo file would pass.
        FAIL();
    } catch (const FileStoreError &e) {
        EXPECT_EQ(e.code(), FileStoreError::fileReadCorruptFile);
    }
    EXPECT_THROW(FLACUploadEncoder::encode(test::pcmWav(48000, 1, 1000, false)), FileStoreError);
    CancellationSource source;
    // Cancelled before encoding starts, so the result does not depend on timing.
    source.cancel();
    EXPECT_THROW(FLACUploadEncoder::encode(test::toneWav(64000), source.token()), CancelledError);
    const auto left = QDir(paths::privateTemp()).entryList({QStringLiteral("vesko-upload-flac-*")}, QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_TRUE(left.isEmpty());
}

TEST_F(FlacTest, M4aProbesAsAac16kMono)
{
    const QString source = env.root() + QStringLiteral("/source.wav");
    const QString out = env.root() + QStringLiteral("/recording.m4a");
    TestEnvironment::writeFile(source, test::toneWav(16000 * 5));
    RecordingStore::encodeAAC(source, out);
    AVFormatContext *format = nullptr;
    ASSERT_EQ(avformat_open_input(&format, QFile::encodeName(out).constData(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(format, nullptr), 0);
    ASSERT_EQ(format->nb_streams, 1u);
    const AVCodecParameters *p = format->streams[0]->codecpar;
    EXPECT_EQ(p->codec_id, AV_CODEC_ID_AAC);
    EXPECT_EQ(p->sample_rate, 16000);
    EXPECT_EQ(p->ch_layout.nb_channels, 1);
    // The duration is counted in units of AV_TIME_BASE per second. AAC works in whole frames and
    // adds padding, so the length is compared with a tolerance.
    EXPECT_NEAR(double(format->duration) / AV_TIME_BASE, 5.0, 0.2);
    // The demuxer's name is a comma-separated list of formats, hence contains and not equality.
    EXPECT_TRUE(QString::fromLatin1(format->iformat->name).contains(QStringLiteral("mp4")));
    avformat_close_input(&format);
}

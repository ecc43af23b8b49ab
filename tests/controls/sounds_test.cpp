// The interface sounds without an audio server: the failure sound's bytes, the WAV reader
// (lengths, formats and damaged clips), the mixer's replay and overlap rules, the beep for an
// effect without a voice.
#include <controls/pulsesoundeffectplayer.h>
#include <controls/soundeffect.h>
#include <controls/soundmixer.h>
#include <controls/wavclip.h>

#include <support/typedsettings.h>

#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

using namespace vesko;
using namespace vesko::controls;

namespace {

// Follows a sound from its bytes to the mixed output: WAV data are parsed into mono float frames,
// the frames become a voice of the mixer, and render() turns the triggered voices into 16-bit
// samples. Clips made here have a 44-byte header, so a test can damage one field at a known
// offset: the format chunk's length is at 16, the data chunk's at 40. A voice has to be set before
// its effect is triggered. The player sits on top and beeps where an effect has no voice.
QByteArray wav(int rate, int channels, int bits, int format, const QByteArray &pcm)
{
    QByteArray b;
    // WAV numbers are little-endian, so the bytes are laid out explicitly and do not depend on the
    // machine.
    auto u32 = [&](quint32 v) { char c[4]; qToLittleEndian(v, c); b.append(c, 4); };
    auto u16 = [&](quint16 v) { char c[2]; qToLittleEndian(v, c); b.append(c, 2); };
    b += "RIFF";
    // Counts all that follows this field: 4 bytes for WAVE, 8 + 16 for the format chunk, 8 for the
    // data chunk's header, then the samples.
    u32(quint32(36 + pcm.size()));
    b += "WAVEfmt ";
    u32(16);
    u16(quint16(format));
    u16(quint16(channels));
    u32(quint32(rate));
    // Bytes per second: 16000 × 1 × 16 / 8 gives 32000. The field after it is the same product
    // without the rate, the size of one frame, here 2.
    u32(quint32(rate * channels * bits / 8));
    u16(quint16(channels * bits / 8));
    u16(quint16(bits));
    b += "data";
    u32(quint32(pcm.size()));
    return b + pcm;
}

QByteArray pcm16(std::initializer_list<qint16> samples)
{
    QByteArray b;
    for (qint16 s : samples) {
        char c[2];
        qToLittleEndian(s, c);
        b.append(c, 2);
    }
    return b;
}

// The clip lasts 0.36 s: 17280 mono samples of 2 bytes are 34560, and the 44-byte header brings
// the file to 34604. The RIFF length leaves out its own first 8 bytes and is 34596.
TEST(ErrorSoundTest, IsTheTwoToneWavOfTheTable)
{
    const QByteArray data = errorSoundData();
    ASSERT_EQ(data.size(), 34604);
    const char *p = data.constData();
    EXPECT_EQ(QByteArray(p, 4), "RIFF");
    EXPECT_EQ(qFromLittleEndian<quint32>(p + 4), 34596u);
    EXPECT_EQ(QByteArray(p + 8, 8), "WAVEfmt ");
    EXPECT_EQ(qFromLittleEndian<quint32>(p + 16), 16u);
    EXPECT_EQ(qFromLittleEndian<quint16>(p + 20), 1u);
    EXPECT_EQ(qFromLittleEndian<quint16>(p + 22), 1u);
    EXPECT_EQ(qFromLittleEndian<quint32>(p + 24), 48000u);
    EXPECT_EQ(qFromLittleEndian<quint32>(p + 28), 96000u);
    EXPECT_EQ(qFromLittleEndian<quint16>(p + 32), 2u);
    EXPECT_EQ(qFromLittleEndian<quint16>(p + 34), 16u);
    EXPECT_EQ(QByteArray(p + 36, 4), "data");
    EXPECT_EQ(qFromLittleEndian<quint32>(p + 40), 34560u);
    EXPECT_EQ(qFromLittleEndian<qint16>(p + 44), 0) << "the attack starts from silence";

    // A sample inside the overlap of both tones (0.12 s), worked out by hand from the formula.
    auto tone = [](double f, double t) {
        return (std::sin(2 * M_PI * f * t) + 0.22 * std::sin(4 * M_PI * f * t)) * std::exp(-13 * t) * std::min(t / 0.006, 1.0) * 0.3;
    };
    const int index = 5760; // 0.12 s
    // The second tone starts at sample 5280, or 0.11 s. At 5760 it is 480 samples in, 0.01 s, and
    // already past its attack, so both tones count in full.
    const double expected = tone(587.33, index / 48000.0) + tone(440.0, (index - 5280) / 48000.0);
    // The fraction is cut off, not rounded as in the mixer tests below; rounding could miss the
    // stored sample by one.
    EXPECT_EQ(qFromLittleEndian<qint16>(p + 44 + 2 * index), qint16(std::trunc(std::max(expected, -1.0) * 32767)));
    // Tone 2 ends with the buffer: the last sample still sounds.
    EXPECT_NE(qFromLittleEndian<qint16>(p + 44 + 2 * 17279), 0);
}

TEST(WavClipTest, ReadsOurSoundsAndMixesChannels)
{
    for (InterfaceSound effect : allSoundEffects) {
        // This one has no clip to open among the resources; it is parsed from errorSoundData()
        // after the loop.
        if (effect == InterfaceSound::error)
            continue;
        QFile file(QStringLiteral(":/vesko/sounds/%1.wav").arg(soundResourceName(effect)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        QString error;
        const auto clip = WavClip::parse(file.readAll(), &error);
        ASSERT_TRUE(clip) << file.fileName().toStdString() << ": " << error.toStdString();
        EXPECT_EQ(clip->sampleRate, 48000);
        EXPECT_EQ(clip->channels, 1);
        EXPECT_GT(clip->samples.size(), 4800u) << "shorter than 0.1 s";
        EXPECT_LT(clip->samples.size(), 48000u) << "longer than a second";
        EXPECT_EQ(clip->resampled(48000), clip->samples) << "the mixer's rate is taken as it is";
    }
    const auto error = WavClip::parse(errorSoundData());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->samples.size(), 17280u);

    const auto stereo = WavClip::parse(wav(16000, 2, 16, 1, pcm16({16384, -16384, 8192, 8192, 0, 0})));
    ASSERT_TRUE(stereo);
    ASSERT_EQ(stereo->samples.size(), 3u) << "two channels are mixed to one";
    // The channels are averaged: 16384 and -16384 cancel out, while 8192 and 8192 stay 8192, which
    // over 32768 is 0.25.
    EXPECT_FLOAT_EQ(stereo->samples[0], 0.0f);
    EXPECT_FLOAT_EQ(stereo->samples[1], 0.25f);
}

// The frames a clip gives, and how many it has at the mixer's rate: a data chunk that claims
// more than the file holds gives the frames it does hold.
TEST(WavClipTest, LengthsInEverySampleFormat)
{
    const QByteArray second16k(2 * 16000, '\0');
    const QByteArray tenth441 = QByteArray(4 * 4410, '\0');
    // The header is made to claim 1000 bytes where 6 exist. The reader has to stop at the end of
    // the file with 3 frames, which become 9 at 48 kHz.
    QByteArray claimsMore = wav(16000, 1, 16, 1, pcm16({100, 200, 300}));
    qToLittleEndian(quint32(1000), claimsMore.data() + 40);
    // Three stereo frames take 12 bytes. Without the last 3 there are 9: two whole frames and a
    // stray byte that must not become a sample.
    QByteArray cutInAFrame = wav(48000, 2, 16, 1, pcm16({1, 2, 3, 4, 5, 6}));
    cutInAFrame.chop(3);
    struct Case {
        const char *what;
        QByteArray bytes;
        size_t frames;
        size_t at48k;
    };
    // Frames are the data bytes over channels × sample bytes, then scaled by 48000 over the rate.
    // For the float case 17640 / 8 is 2205, and 2205 × 48000 / 44100 is 2400. In the 8-bit case
    // 128 is silence, because such samples are unsigned.
    const Case cases[] = {
        {"16-bit, a second at 16 kHz", wav(16000, 1, 16, 1, second16k), 16000, 48000},
        {"8-bit", wav(8000, 1, 8, 1, QByteArray(800, char(128))), 800, 4800},
        {"24-bit stereo", wav(96000, 2, 24, 1, QByteArray(6 * 960, '\0')), 960, 480},
        {"32-bit", wav(48000, 1, 32, 1, QByteArray(4 * 480, '\0')), 480, 480},
        {"float stereo at 44.1 kHz", wav(44100, 2, 32, 3, tenth441), 2205, 2400},
        {"data chunk longer than the file", claimsMore, 3, 9},
        {"cut inside a frame", cutInAFrame, 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        const auto clip = WavClip::parse(c.bytes, &error);
        ASSERT_TRUE(clip) << error.toStdString();
        EXPECT_EQ(clip->samples.size(), c.frames);
        EXPECT_EQ(clip->resampled(48000).size(), c.at48k);
        // Resampling must not push a sample beyond full scale. A NaN fails here too, as both
        // comparisons are false for it.
        for (float v : clip->resampled(48000))
            ASSERT_TRUE(v >= -1.0f && v <= 1.0f) << v;
    }
}

TEST(WavClipTest, RefusesDamagedAndForeignFilesWithAReason)
{
    QByteArray fmtCut = wav(48000, 1, 16, 1, pcm16({1, 2}));
    // The format chunk now claims 8 bytes, too few to reach the sample width, which lies at the
    // end of its 16.
    qToLittleEndian(quint32(8), fmtCut.data() + 16);
    // The length is passed because the data begin with a zero byte, where a plain C string would
    // end.
    QByteArray nanFloat = wav(48000, 1, 32, 3, QByteArray("\x00\x00\xc0\x7f\x00\x00\x80\x7f", 8));
    struct Case {
        const char *what;
        QByteArray bytes;
    };
    const Case bad[] = {
        {"empty", QByteArray()},
        {"not RIFF", QByteArray("RIFX----WAVEfmt ")},
        {"RIFF of another kind", QByteArray("RIFF\x04\x00\x00\x00AVI ")},
        {"header only", QByteArray("RIFF\x04\x00\x00\x00WAVE")},
        {"no data chunk", wav(48000, 1, 16, 1, pcm16({0, 0})).left(36)},
        {"format chunk cut short", fmtCut},
        {"no samples", wav(48000, 1, 16, 1, QByteArray())},
        {"three channels", wav(48000, 3, 16, 1, pcm16({0, 0, 0}))},
        {"a-law", wav(8000, 1, 8, 6, QByteArray(4, '\0'))},
        {"no rate", wav(0, 1, 16, 1, pcm16({0}))},
        {"garbage after the header", QByteArray("RIFF\xff\xff\x00\x00WAVE") + QByteArray(64, '\xee')},
    };
    for (const Case &c : bad) {
        // Fresh for every file, so a reason left by the previous one cannot stand in for a missing
        // one.
        QString error;
        EXPECT_FALSE(WavClip::parse(c.bytes, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what << " fails without a reason";
    }
    // Samples that are no numbers are silence, not noise.
    const auto silent = WavClip::parse(nanFloat);
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->samples, std::vector<float>(2, 0.0f));
}

// The two voices differ in length and shape, so the value of an output sample tells which voice it
// came from and, for the ramp, from where. No other effect has a voice here.
class MixerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A ramp makes every position recognisable: sample i is i / 1000.
        std::vector<float> ramp(1000), flat(300, 0.5f);
        for (int i = 0; i < 1000; ++i)
            ramp[size_t(i)] = i / 1000.0f;
        mixer.setVoice(InterfaceSound::recordingStart, ramp);
        mixer.setVoice(InterfaceSound::copy, flat);
    }
    // Each call carries on where the one before stopped, so a position in a later block has to be
    // counted from the trigger.
    std::vector<qint16> render(int frames)
    {
        std::vector<qint16> out(static_cast<size_t>(frames));
        mixer.render(out.data(), frames);
        return out;
    }
    static qint16 level(double v) { return qint16(std::lround(v * 32767)); }
    SoundMixer mixer;
};

TEST_F(MixerTest, AReplayRestartsTheEffectFromItsStartAtTheNewVolume)
{
    ASSERT_TRUE(mixer.trigger(InterfaceSound::recordingStart, 1.0f));
    auto first = render(400);
    EXPECT_EQ(first[0], 0);
    EXPECT_EQ(first[399], level(0.399));
    // The first copy has reached sample 400. If it went on beside the new one, again[100] would
    // gain 0.5 from sample 500; it has to be sample 100 at half volume, 0.05.
    ASSERT_TRUE(mixer.trigger(InterfaceSound::recordingStart, 0.5f));
    auto again = render(400);
    EXPECT_EQ(again[0], 0) << "the replay starts from its first sample";
    EXPECT_EQ(again[100], level(0.1 * 0.5)) << "at the new volume, and only once";
    // The replay has used 400 of its 1000 samples, so 600 remain: rest[599] is the last one and
    // silence follows.
    auto rest = render(700);
    EXPECT_EQ(rest[599], level(0.999 * 0.5));
    EXPECT_EQ(rest[600], 0) << "the effect ends where its one copy ends";
    EXPECT_FALSE(mixer.active());
}

TEST_F(MixerTest, TwoEffectsOverlapAndSilenceIsNotABeep)
{
    mixer.trigger(InterfaceSound::recordingStart, 1.0f);
    mixer.trigger(InterfaceSound::copy, 1.0f);
    // The flat voice lasts 300 samples. At 200 the two add up to 0.7; at 400 the ramp is alone.
    auto both = render(500);
    EXPECT_EQ(both[200], level(0.2 + 0.5));
    EXPECT_EQ(both[400], level(0.4)) << "the shorter effect has ended";
    mixer.trigger(InterfaceSound::copy, 0.0f);
    EXPECT_TRUE(mixer.active()) << "volume 0 still plays, silently";
    EXPECT_FALSE(mixer.trigger(InterfaceSound::tear, 1.0f)) << "no voice, nothing to play";
}

TEST_F(MixerTest, ReportsWhenATriggeredEffectsFirstSampleGoesOut)
{
    std::vector<InterfaceSound> firsts;
    mixer.onFirstSample = [&](InterfaceSound e, std::chrono::nanoseconds latency) {
        firsts.push_back(e);
        EXPECT_GE(latency.count(), 0);
    };
    // One trigger and two blocks out of the same 300 samples: the report belongs to the effect's
    // first sample and must not come again with the second block.
    mixer.trigger(InterfaceSound::copy, 1.0f);
    render(100);
    render(100);
    EXPECT_EQ(firsts, std::vector<InterfaceSound>{InterfaceSound::copy});
}

// Two ways of having no voice are tried, a resource that is empty and one that starts like a WAV
// but cannot be parsed. Both have to end in a beep, once per play, and neither may keep the other
// effects from loading.
TEST(SoundPlayerTest, AnEffectWithoutAVoiceBeepsTheOthersPlay)
{
    int beeps = 0;
    PulseSoundEffectPlayer::Options options;
    options.output = false;
    options.beep = [&] { ++beeps; };
    options.resource = [](const QString &name) -> QByteArray {
        if (name == QLatin1String("Tear"))
            return {};
        if (name == QLatin1String("Undo"))
            return QByteArray("RIFF but not a sound");
        QFile file(QStringLiteral(":/vesko/sounds/%1.wav").arg(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    PulseSoundEffectPlayer player(options);
    EXPECT_FALSE(player.hasVoice(InterfaceSound::tear));
    EXPECT_FALSE(player.hasVoice(InterfaceSound::undo));
    EXPECT_TRUE(player.hasVoice(InterfaceSound::error)) << "built in memory";
    player.play(InterfaceSound::tear, 0.6f);
    EXPECT_EQ(beeps, 1);
    player.play(InterfaceSound::undo, 0.4f);
    EXPECT_EQ(beeps, 2);
    for (InterfaceSound e : {InterfaceSound::recordingStart, InterfaceSound::recordingEnd, InterfaceSound::transcriptInsert,
                             InterfaceSound::copy, InterfaceSound::error, InterfaceSound::trash, InterfaceSound::restore})
        player.play(e, 0.8f);
    // Seven effects with voices were played without adding a beep, the error sound among them
    // although the resource function is not its source.
    EXPECT_EQ(beeps, 2);
    EXPECT_TRUE(player.mixer().active());
}

} // namespace

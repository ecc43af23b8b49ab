// On the test desktop: the theme follows a settings portal on the session bus, and the
// interface sounds reach PulseAudio's null sink, recorded from its monitor with parec.
#include <controls/macsoundeffectplayer.h>
#include <controls/theme.h>
#include <controls/wavclip.h>

#include "coroutinetest.h"
#include "sinkrecorder.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QtEndian>

#include <cmath>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::controls;

namespace {

// A settings portal on its own bus connection, answering Read as the real one does (a value
// wrapped in a second variant) and announcing changes.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit FakePortal(QString connectionName)
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
    {
        m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this, QDBusConnection::ExportAllSlots);
        m_registered = m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    ~FakePortal() override
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        QDBusConnection::disconnectFromBus(m_bus.name());
    }
    bool registered() const { return m_registered; }

    uint scheme = 1;
    bool animations = true;

    void change(const QString &ns, const QString &key, const QVariant &value)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal << ns << key << QVariant::fromValue(QDBusVariant(value));
        m_bus.send(signal);
    }

public Q_SLOTS:
    QDBusVariant Read(const QString &ns, const QString &key)
    {
        QVariant value;
        if (ns == QLatin1String("org.freedesktop.appearance") && key == QLatin1String("color-scheme"))
            value = QVariant(scheme);
        else if (ns == QLatin1String("org.gnome.desktop.interface") && key == QLatin1String("enable-animations"))
            value = QVariant(animations);
        return QDBusVariant(QVariant::fromValue(QDBusVariant(value)));
    }

private:
    QDBusConnection m_bus;
    bool m_registered = false;
};

TEST(ThemePortalTest, FollowsTheDesktopColourSchemeAndAnimationsLive)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    FakePortal portal(QStringLiteral("fake-portal"));
    ASSERT_TRUE(portal.registered());
    portal.scheme = 1;
    portal.animations = false;
    Theme &theme = Theme::instance();
    theme.setAppearance(QStringLiteral("system"));
    theme.followDesktop();
    ASSERT_TRUE(test::spinUntil([&] { return theme.dark() && theme.reduceMotion(); }, std::chrono::seconds(10)));

    portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), QVariant(uint(2)));
    EXPECT_TRUE(test::spinUntil([&] { return !theme.dark(); }, std::chrono::seconds(10)));
    portal.change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"), QVariant(true));
    EXPECT_TRUE(test::spinUntil([&] { return !theme.reduceMotion(); }, std::chrono::seconds(10)));
    // A forced appearance wins over the portal.
    theme.setAppearance(QStringLiteral("dark"));
    portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), QVariant(uint(2)));
    test::spinUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_TRUE(theme.dark());
    theme.setAppearance(QString());
}

std::vector<float> voice(const QString &name)
{
    QFile file(QStringLiteral(":/vesko/sounds/%1.wav").arg(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const auto clip = WavClip::parse(file.readAll());
    return clip ? clip->samples : std::vector<float>();
}

class SoundOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(recorder.started()) << "parec recorded nothing: is the null sink there?";
        MacSoundEffectPlayer::Options options;
        options.beep = [this] { ++beeps; };
        options.resource = [](const QString &name) -> QByteArray {
            if (name == QLatin1String("Tear"))
                return {};
            QFile file(QStringLiteral(":/vesko/sounds/%1.wav").arg(name));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        player = std::make_unique<MacSoundEffectPlayer>(options);
        ASSERT_TRUE(test::spinUntil([&] { return player->outputState() != MacSoundEffectPlayer::OutputState::opening; }));
        ASSERT_EQ(player->outputState(), MacSoundEffectPlayer::OutputState::ready);
        test::spinUntil([] { return false; }, std::chrono::milliseconds(200)); // the stream settles
        recorder.take();
    }
    test::SinkRecorder recorder;
    std::unique_ptr<MacSoundEffectPlayer> player;
    int beeps = 0;
};

TEST_F(SoundOutputTest, AReplayIsHeardOnceFromItsStart)
{
    const std::vector<float> start = voice(QStringLiteral("Start"));
    ASSERT_FALSE(start.empty());
    const size_t ms = 48;
    // The replay comes once the first copy is heard, so it lands inside it however late.
    std::vector<float> heard;
    player->play(MacSoundEffect::recordingStart, 1.0f);
    ASSERT_TRUE(recorder.recordUntil(heard, [&](const auto &h) { return test::onset(h) >= 0 && h.size() > size_t(test::onset(h)) + 10 * ms; }))
        << "nothing was heard";
    player->play(MacSoundEffect::recordingStart, 1.0f);
    ASSERT_TRUE(recorder.recordUntil(heard, [&](const auto &h) {
        return h.size() > size_t(test::onset(h)) + start.size() && test::endsInQuiet(h, std::chrono::milliseconds(400));
    }));

    const long first = test::onset(heard);
    // The first copy from its start...
    const auto [begin, firstLikeness] = test::findSound(heard, first - long(5 * ms), first + long(5 * ms), start, 30 * ms);
    EXPECT_GT(firstLikeness, 0.9) << "the first play did not start from its beginning";
    // ...then the replay, again from its start (after what the output had queued), alone: the
    // rest of the first copy is not laid over it, and nothing sounds after its end.
    const auto [replay, replayLikeness] = test::findSound(heard, begin + long(10 * ms), long(heard.size()), start, 30 * ms);
    ASSERT_GT(replay, begin);
    EXPECT_GT(replayLikeness, 0.9) << "the replay did not start from its beginning";
    const long end = test::offset(heard);
    const long voiceLength = test::offset(start) - test::onset(start);
    EXPECT_LT(end, replay + voiceLength + long(10 * ms)) << "a copy sounded on after the replay";
    EXPECT_GT(end, replay + voiceLength - long(50 * ms)) << "the replay was cut short";
    float peak = 0, voicePeak = 0;
    for (float v : heard)
        peak = std::max(peak, std::fabs(v));
    for (float v : start)
        voicePeak = std::max(voicePeak, std::fabs(v));
    EXPECT_LT(peak, voicePeak * 1.08f) << "two copies sounded together";
    EXPECT_EQ(beeps, 0);
}

TEST_F(SoundOutputTest, TwoEffectsOverlap)
{
    // Restore (C5, E5, G5) and the copy's ticks (F7) asked for together both sound at once: the
    // second neither waits for the first nor stops it.
    player->play(MacSoundEffect::restore, 1.0f);
    player->play(MacSoundEffect::copy, 1.0f);
    std::vector<float> heard;
    ASSERT_TRUE(recorder.recordUntil(heard, [](const auto &h) { return test::endsInQuiet(h, std::chrono::milliseconds(400)); }))
        << "nothing was heard";
    const long first = test::onset(heard);
    const size_t ms = 48;
    long tick = -1;
    for (long at = first; at + long(10 * ms) < long(heard.size()); at += long(2 * ms))
        if (test::toneAmplitude(heard, size_t(at), 10 * ms, 2793.8) > 0.05) {
            tick = at;
            break;
        }
    ASSERT_GE(tick, 0) << "the copy sound was not heard";
    EXPECT_LT(double(tick - first) / 48000.0, 0.1) << "the copy waited for the restore sound";
    const size_t window = 20 * ms;
    double restoreTones = 0;
    for (double note : {523.3, 659.3, 784.0})
        restoreTones += test::toneAmplitude(heard, size_t(tick), window, note);
    EXPECT_GT(restoreTones, 0.03) << "the restore sound stopped when the copy began";
    // The restore sound plays on to its full length after the copy's end.
    const long restoreLength = test::offset(voice(QStringLiteral("Restore"))) - test::onset(voice(QStringLiteral("Restore")));
    EXPECT_GT(test::offset(heard) - first, restoreLength - long(50 * ms)) << "the restore sound was cut short";
}

TEST_F(SoundOutputTest, AMissingSoundBeepsAndTheOthersStillPlay)
{
    player->play(MacSoundEffect::tear, 0.6f);
    EXPECT_EQ(beeps, 1);
    // The trash sound asked for next still plays.
    player->play(MacSoundEffect::trash, 0.6f);
    std::vector<float> heard;
    ASSERT_TRUE(recorder.recordUntil(heard, [](const auto &h) { return test::endsInQuiet(h, std::chrono::milliseconds(400), 0.002f); }))
        << "the trash sound was not heard";
    EXPECT_EQ(beeps, 1);
}

} // namespace

#include "desktop_test.moc"

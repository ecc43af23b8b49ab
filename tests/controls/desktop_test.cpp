// On the test desktop: the theme follows a settings portal on the session bus, and the
// interface sounds reach PulseAudio's null sink, recorded from its monitor with parec.
#include <controls/pulsesoundeffectplayer.h>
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
    ASSERT_TRUE(vesko::test::spinUntil([&] { return theme.dark() && theme.reduceMotion(); }, std::chrono::seconds(10)));

    portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), QVariant(uint(2)));
    EXPECT_TRUE(vesko::test::spinUntil([&] { return !theme.dark(); }, std::chrono::seconds(10)));
    portal.change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"), QVariant(true));
    EXPECT_TRUE(vesko::test::spinUntil([&] { return !theme.reduceMotion(); }, std::chrono::seconds(10)));
    // A forced appearance wins over the portal.
    theme.setAppearance(QStringLiteral("dark"));
    portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), QVariant(uint(2)));
    // The bus keeps the portal's changes in order: once the next one has come, so had this one.
    portal.change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"), QVariant(false));
    EXPECT_TRUE(vesko::test::spinUntil([&] { return theme.reduceMotion(); }, std::chrono::seconds(10)))
        << "the portal's change never came";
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

// What a busy machine does to real audio (a late output thread, a recorder that drops a block)
// only ever moves, stretches or shortens what is heard; these checks hold through all three,
// and the mixer's exact timing is held by its own tests.
class SoundOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(recorder.started()) << "parec recorded nothing: is the null sink there?";
        PulseSoundEffectPlayer::Options options;
        options.beep = [this] { ++beeps; };
        options.resource = [](const QString &name) -> QByteArray {
            if (name == QLatin1String("Tear"))
                return {};
            QFile file(QStringLiteral(":/vesko/sounds/%1.wav").arg(name));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        player = std::make_unique<PulseSoundEffectPlayer>(options);
        ASSERT_TRUE(vesko::test::spinUntil([&] { return player->outputState() != PulseSoundEffectPlayer::OutputState::opening; }));
        ASSERT_EQ(player->outputState(), PulseSoundEffectPlayer::OutputState::ready);
        // A late recorder may still hand over the end of an earlier test's sound: the test
        // starts from a settled, quiet speaker.
        std::vector<float> before;
        ASSERT_TRUE(recorder.recordUntil(before, [](const auto &h) {
            const long last = vesko::test::offset(h);
            return h.size() >= 300 * 48 && long(h.size()) - std::max(last, 0L) >= 300 * 48;
        }));
    }
    vesko::test::SinkRecorder recorder;
    std::unique_ptr<PulseSoundEffectPlayer> player;
    int beeps = 0;
};

TEST_F(SoundOutputTest, AReplayIsHeardOnceFromItsStart)
{
    const std::vector<float> start = voice(QStringLiteral("Start"));
    ASSERT_FALSE(start.empty());
    const size_t ms = 48;
    // The replay comes once the first copy is heard, so it lands inside it however late.
    std::vector<float> heard;
    player->play(InterfaceSound::recordingStart, 1.0f);
    ASSERT_TRUE(recorder.recordUntil(heard, [&](const auto &h) { return vesko::test::onset(h) >= 0 && h.size() > size_t(vesko::test::onset(h)) + 10 * ms; }))
        << "nothing was heard";
    player->play(InterfaceSound::recordingStart, 1.0f);
    ASSERT_TRUE(recorder.recordUntil(heard, [&](const auto &h) {
        return h.size() > size_t(vesko::test::onset(h)) + start.size() && vesko::test::endsInQuiet(h, std::chrono::milliseconds(400));
    }));

    const long first = vesko::test::onset(heard);
    // The first copy from its start, then the replay, again from its start.
    const auto [begin, firstLikeness] = vesko::test::findSound(heard, first - long(5 * ms), first + long(20 * ms), start, 20 * ms);
    EXPECT_GT(firstLikeness, 0.8) << "the first play did not start from its beginning";
    const auto [replay, replayLikeness] = vesko::test::findSound(heard, begin + long(10 * ms), long(heard.size()), start, 20 * ms);
    ASSERT_GT(replay, begin);
    EXPECT_GT(replayLikeness, 0.8) << "the replay did not start from its beginning";
    // The rest of the first copy is not laid over the replay: the two never sound together.
    float peak = 0, voicePeak = 0;
    for (float v : heard)
        peak = std::max(peak, std::fabs(v));
    for (float v : start)
        voicePeak = std::max(voicePeak, std::fabs(v));
    EXPECT_LT(peak, voicePeak * 1.08f) << "two copies sounded together";
    // Nothing but the two: what is heard after the replay's start is at most one copy long.
    const long voiceLength = vesko::test::offset(start) - vesko::test::onset(start);
    double afterReplay = 0, oneCopy = 0;
    for (size_t i = size_t(replay); i < heard.size(); ++i)
        afterReplay += double(heard[i]) * heard[i];
    for (float v : start)
        oneCopy += double(v) * v;
    EXPECT_LT(afterReplay, oneCopy * 1.1) << "a copy sounded on after the replay";
    EXPECT_GT(vesko::test::offset(heard) - replay, voiceLength / 2) << "the replay stopped early";
    EXPECT_EQ(beeps, 0);
}

TEST_F(SoundOutputTest, TwoEffectsOverlap)
{
    // Restore (C5, E5, G5) and the copy's ticks (F7) asked for together both sound at once: the
    // second neither waits for the first nor stops it. They are mixed before they reach the
    // output, so wherever the copy's tick is heard, the restore chord sounds with it.
    player->play(InterfaceSound::restore, 1.0f);
    player->play(InterfaceSound::copy, 1.0f);
    std::vector<float> heard;
    ASSERT_TRUE(recorder.recordUntil(heard, [](const auto &h) { return vesko::test::endsInQuiet(h, std::chrono::milliseconds(400)); }))
        << "nothing was heard";
    const long first = vesko::test::onset(heard);
    const size_t ms = 48;
    long tick = -1;
    double tickAmplitude = 0;
    for (long at = first; at + long(10 * ms) < long(heard.size()); at += long(2 * ms))
        if (const double a = vesko::test::toneAmplitude(heard, size_t(at), 10 * ms, 2793.8); a > tickAmplitude) {
            tick = at;
            tickAmplitude = a;
        }
    // Clean, a tick measures 0.2 here; a busy machine may lose part of it on the way.
    ASSERT_GT(tickAmplitude, 0.02) << "the copy sound was not heard";
    const size_t window = 20 * ms;
    double restoreTones = 0;
    for (double note : {523.3, 659.3, 784.0})
        restoreTones += vesko::test::toneAmplitude(heard, size_t(std::max(0L, tick - long(5 * ms))), window, note);
    EXPECT_GT(restoreTones, 0.03) << "the copy did not sound together with the restore sound";
    // The restore sound goes on after the copy's ticks.
    double restoreLater = 0;
    const long restoreLength = vesko::test::offset(voice(QStringLiteral("Restore"))) - vesko::test::onset(voice(QStringLiteral("Restore")));
    for (long at = tick + long(30 * ms); at + long(window) < long(heard.size()) && at < first + restoreLength; at += long(10 * ms))
        for (double note : {523.3, 659.3, 784.0})
            restoreLater = std::max(restoreLater, vesko::test::toneAmplitude(heard, size_t(at), window, note));
    EXPECT_GT(restoreLater, 0.01) << "the restore sound stopped when the copy began";
}

TEST_F(SoundOutputTest, AMissingSoundBeepsAndTheOthersStillPlay)
{
    player->play(InterfaceSound::tear, 0.6f);
    EXPECT_EQ(beeps, 1);
    // The trash sound asked for next still plays.
    player->play(InterfaceSound::trash, 0.6f);
    std::vector<float> heard;
    ASSERT_TRUE(recorder.recordUntil(heard, [](const auto &h) { return vesko::test::endsInQuiet(h, std::chrono::milliseconds(400), 0.002f); }))
        << "the trash sound was not heard";
    EXPECT_EQ(beeps, 1);
}

} // namespace

#include "desktop_test.moc"

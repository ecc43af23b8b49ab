// A device-only account whose settings folder is gone (a new home on the same keyring, a reset
// folder): its recognition mode comes back from the keyring beside its session before anything
// is sent, so a dictation sends no audio and the launch no transcript, dictionary or realtime
// request. With no mode kept anywhere, the account stays on this computer until the person
// chooses, and is told so.
#include "e2esupport.h"

#include "typedsettings.h"

#include <QDir>

using namespace vesko;
using namespace vesko::e2e;

namespace privacyroad {

/// The requests of the service's families that carry recordings, texts or the dictionary.
QStringList privateRequests(FakeVeskoService &service)
{
    QStringList found;
    for (const test::RecordedRequest &r : service.http().requests()) {
        const QString &path = r.path;
        if (path == u"/v1/analytics/events")
            continue;
        for (const char *family : {"/v1/transcription", "/v1/transcript", "/v1/stylization", "/v1/dictionary", "/v1/analytics"})
            if (path.startsWith(QLatin1String(family)))
                found << QString::fromLatin1(r.method) + u' ' + path;
    }
    return found;
}

/// Signs in with `mode` kept beside the session, removes the settings folder, and launches with
/// nothing but the finished onboarding in a new settings file.
bool launchWithoutSettings(DictationDesktop &desktop, const QString &mode, QString &error)
{
    desktop.recognitionMode = mode;
    if (!desktop.signIn(&error))
        return false;
    QDir(QFileInfo(TypedSettings::applicationSettingsPath()).absolutePath()).removeRecursively();
    desktop.completeOnboarding();
    return desktop.launch(&error) && desktop.waitUntilReady(&error);
}

} // namespace privacyroad

using namespace privacyroad;

TEST(DeviceOnlyWithoutSettings, TheKeyringsModeKeepsTheDictationAndTheLaunchOnThisComputer)
{
    if (speechWav().isEmpty())
        GTEST_SKIP() << "espeak-ng did not write the phrase";
    DictationDesktop desktop;
    QString error;
    ASSERT_TRUE(launchWithoutSettings(desktop, QStringLiteral("onDevice"), error)) << error.toStdString();
    AppProcess *app = desktop.app();
    auto field = desktop.openTextField(&error);
    ASSERT_TRUE(field) << error.toStdString();
    ASSERT_TRUE(app->findLine(QRegularExpression(QStringLiteral("Recognition mode of the account from the keyring = onDevice"))))
        << app->transcript().toStdString();
    desktop.service().setTranscript(QStringLiteral("Это не должно уйти в облако."));
    const auto run = desktop.dictate(*field, speechWav(), std::nullopt);
    ASSERT_TRUE(run.failure.isEmpty()) << run.failure.toStdString();
    // The dictation is processed (or kept) here; let the launch's work and the processing run.
    ASSERT_TRUE(app->waitForLine(QRegularExpression(QStringLiteral("Dictation session released")), 60s, run.firstLine))
        << app->transcript().toStdString();
    EXPECT_TRUE(desktop.service().uploads().empty()) << "the audio was uploaded";
    EXPECT_TRUE(privateRequests(desktop.service()).isEmpty()) << privateRequests(desktop.service()).join(u", ").toStdString();
    EXPECT_EQ(desktop.backend().joinCount(), 0) << "the realtime channel was joined";
    EXPECT_FALSE(field->value().contains(QStringLiteral("облако")));
}

TEST(DeviceOnlyWithoutSettings, WithNoModeKeptAnywhereTheAccountStaysOnThisComputerAndIsTold)
{
    if (speechWav().isEmpty())
        GTEST_SKIP() << "espeak-ng did not write the phrase";
    DictationDesktop desktop;
    QString error;
    ASSERT_TRUE(launchWithoutSettings(desktop, QString(), error)) << error.toStdString();
    AppProcess *app = desktop.app();
    const qint64 pid = app->processId();
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    EXPECT_TRUE(waitUntil([&] { return accessibleTexts(pid).join(u' ').contains(QStringLiteral("Настройки распознавания не найдены")); }, 15s))
        << shownBy(pid).toStdString();
    EXPECT_TRUE(waitUntil([&] { return app->saveScreenshot(QStringLiteral("e2e-recognition-mode-unknown")); }, 5s));
    auto field = desktop.openTextField(&error);
    ASSERT_TRUE(field) << error.toStdString();
    const auto run = desktop.dictate(*field, speechWav(), std::nullopt);
    ASSERT_TRUE(run.failure.isEmpty()) << run.failure.toStdString();
    ASSERT_TRUE(app->waitForLine(QRegularExpression(QStringLiteral("Dictation session released")), 60s, run.firstLine))
        << app->transcript().toStdString();
    EXPECT_TRUE(desktop.service().uploads().empty()) << "the audio was uploaded";
    EXPECT_TRUE(privateRequests(desktop.service()).isEmpty()) << privateRequests(desktop.service()).join(u", ").toStdString();
}

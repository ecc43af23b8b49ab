// A newcomer's first run against the local stand-in of the service, as scripts/run starts it:
// the sign-in window, the stand-in's account signed in through the application's own pages,
// the setup after it; then, Vesko and the stand-in started again, the session kept, and a
// dictation recognised on this computer («Только на этом компьютере») whose text lands in the
// focused field.
#include "e2esupport.h"
#include "typedsettings.h"

#include <service/sessionstorage.h>

#include <nlohmann/json.hpp>

#include <QElapsedTimer>
#include <QProcess>

#include <iostream>

using namespace vesko;
using namespace vesko::e2e;

namespace {

const QString kStandinEmail = QStringLiteral("local@vesko.localhost");
const QString kStandinPassword = QStringLiteral("мой первый пароль");
// Low enough that the random network emits tokens on speech (as for the on-device dictation).
constexpr float kStandinBlankHeadStart = 1.0f;

/// The stand-in program in the desktop's private folders, on free ports.
class StandinProcess {
public:
    explicit StandinProcess(const QString &folder)
        : m_addresses(folder + QStringLiteral("/standin-addresses"))
    {
        QFile::remove(m_addresses);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"VeskoAPIBaseURL", "VeskoHostedBackendURL", "VeskoHostedBackendKey"})
            environment.remove(QString::fromLatin1(name));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(QStringLiteral(VESKO_STANDIN_PROGRAM), {QStringLiteral("--any-port"), QStringLiteral("--address-file"), m_addresses});
    }
    ~StandinProcess()
    {
        m_process.terminate();
        m_process.waitForFinished(10000);
    }
    /// Waits until it listens and points `desktop`'s next launches at it.
    bool pointAtIt(DictationDesktop &desktop)
    {
        if (!waitUntil([&] { return QFile::exists(m_addresses) || m_process.state() == QProcess::NotRunning; }, 20s))
            return false;
        QFile file(m_addresses);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        int settings = 0;
        for (const QByteArray &line : file.readAll().split('\n')) {
            const qsizetype at = line.indexOf('=');
            if (at <= 0)
                continue;
            desktop.setAppEnvironment(QString::fromUtf8(line.left(at)), QString::fromUtf8(line.mid(at + 1)));
            ++settings;
        }
        return settings == 3;
    }

private:
    QString m_addresses;
    QProcess m_process;
};

std::string standinWindowShown(qint64 pid)
{
    return ("headings: " + accessibleHeadings(pid).join(QStringLiteral(" | ")) + "\ntexts: " + accessibleTexts(pid).join(QStringLiteral(" | ")))
        .toStdString();
}

/// The stand-in's account, as it keeps it in the desktop's data folder.
QString standinAccount(const QString &dataHome)
{
    QFile file(dataHome + QStringLiteral("/vesko-standin/account.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const auto state = nlohmann::json::parse(file.readAll().toStdString(), nullptr, false);
    return state.is_object() && state.contains("account") && state["account"].is_string()
               ? QString::fromStdString(state["account"].get<std::string>()).toLower()
               : QString();
}

} // namespace

TEST(StandinRun, SignInThroughTheApplicationThenDictateOnThisComputer)
{
    ASSERT_FALSE(speechWav().isEmpty()) << "espeak-ng did not write the phrase";
    DictationDesktop desktop;
    desktop.leaveSignInToTheApplication();
    QString modelError;
    ASSERT_TRUE(installRandomLocalModel(desktop.recognitionRoot(), &modelError, kStandinBlankHeadStart)) << modelError.toStdString();
    QString error;

    // A first run: nothing set up but the stand-in. The figures go to the output.
    QElapsedTimer clock;
    clock.start();
    const auto figure = [&](const char *what) { std::cout << "standin run: " << what << " at " << clock.elapsed() << " ms" << std::endl; };
    auto standin = std::make_unique<StandinProcess>(desktop.root());
    ASSERT_TRUE(standin->pointAtIt(desktop)) << "the stand-in never listened";
    ASSERT_TRUE(desktop.launchSignedOut(&error)) << error.toStdString();
    {
        AppProcess &app = *desktop.app();
        const qint64 pid = app.processId();
        const QString signIn = QStringLiteral("Уже есть аккаунт? Войти");
        ASSERT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, signIn); }, 20s)) << standinWindowShown(pid);
        figure("the first window");
        ASSERT_TRUE(pressAccessible(pid, signIn)) << standinWindowShown(pid);
        ASSERT_TRUE(typeSignInCredentials(pid, kStandinEmail, kStandinPassword)) << standinWindowShown(pid);
        EXPECT_TRUE(app.saveScreenshot(QStringLiteral("e2e-standin-sign-in")));
        ASSERT_TRUE(pressAccessible(pid, QStringLiteral("Войти"))) << standinWindowShown(pid);
        // Signed in, the window turns into the setup.
        ASSERT_TRUE(waitUntil(
            [&] {
                const QStringList texts = accessibleTexts(pid);
                return texts.contains(QStringLiteral("Попробовать диктовку")) || texts.contains(QStringLiteral("Включить специальные возможности"));
            },
            30s))
            << "no setup after the sign-in\n" << standinWindowShown(pid) << "\n" << app.transcript().toStdString();
        figure("signed in");
        EXPECT_TRUE(app.saveScreenshot(QStringLiteral("e2e-standin-signed-in")));
    }
    const QString account = standinAccount(desktop.root() + QStringLiteral("/data"));
    ASSERT_FALSE(account.isEmpty());
    {
        TypedSettings settings(TypedSettings::applicationSettingsPath());
        EXPECT_EQ(settings.stringValue(QStringLiteral("Vesko.localRecognition.v1.") + account), QStringLiteral("onDevice"));
    }
    desktop.quit();
    standin.reset();

    // The next run: both started again; the session the application kept still signs it in.
    desktop.completeOnboarding();
    standin = std::make_unique<StandinProcess>(desktop.root());
    ASSERT_TRUE(standin->pointAtIt(desktop)) << "the stand-in never listened again";
    ASSERT_TRUE(desktop.launchSignedOut(&error)) << error.toStdString();
    ASSERT_TRUE(desktop.waitUntilReady(&error)) << error.toStdString();
    figure("started again, ready to dictate");
    auto field = desktop.openTextField(&error);
    ASSERT_TRUE(field) << error.toStdString();

    const auto run = desktop.dictate(*field, speechWav(), std::nullopt);
    ASSERT_TRUE(run.failure.isEmpty()) << run.failure.toStdString();
    // Recognised here: the history keeps a local transcript, and the field got its text.
    std::optional<SharedTranscriptSnapshot> note;
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto kept = storedTranscripts(account);
            if (!kept.empty())
                note = kept.front();
            return note.has_value();
        },
        150s))
        << "no transcript was kept\n" << desktop.app()->transcript(400).toStdString();
    EXPECT_EQ(note->mode, QStringLiteral("local"));
    ASSERT_FALSE(note->cleanText.trimmed().isEmpty()) << "the random model heard nothing";
    const QString pasted = note->cleanText.left(1).toUpper() + note->cleanText.mid(1);
    const bool typed = field->waitForValue(pasted, 10s);
    figure("the text in the field");
    if (typed)
        std::cout << "standin run: key-up to text " << field->valueChangedAtMs().value_or(0) - run.releasedAt << " ms" << std::endl;
    EXPECT_TRUE(typed) << "field: \"" << field->value().toStdString() << "\", kept: \""
                                                  << note->cleanText.toStdString() << "\"\n"
                                                  << desktop.app()->transcript(400).toStdString();
    // The notes list it too.
    const qint64 pid = desktop.app()->processId();
    const QString opening = note->cleanText.left(20);
    EXPECT_TRUE(waitUntil(
        [&] {
            const QStringList texts = accessibleTexts(pid);
            return std::any_of(texts.begin(), texts.end(), [&](const QString &t) { return t.contains(opening); });
        },
        15s))
        << standinWindowShown(pid);
    EXPECT_TRUE(desktop.app()->saveScreenshot(QStringLiteral("e2e-standin-dictated")));

    // What needs the service says so: the settings offer no style to a device-only account.
    const QString stylesNote = QStringLiteral("Недоступно в режиме «Только на этом компьютере»: стилям нужен интернет.");
    ASSERT_TRUE(pressAccessible(pid, QStringLiteral("Настройки"))) << standinWindowShown(pid);
    if (!waitUntil([&] { return accessibleTextsContain(pid, stylesNote); }, 5s)) {
        EXPECT_TRUE(pressAccessible(pid, QStringLiteral("Диктовка"))) << standinWindowShown(pid);
    }
    EXPECT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, stylesNote); }, 10s)) << standinWindowShown(pid);
    EXPECT_TRUE(desktop.app()->saveScreenshot(QStringLiteral("e2e-standin-settings")));
    desktop.quit();
    SecretSessionStorage keyring;
    keyring.remove(QStringLiteral("recognition-mode.") + account);
    SecretSessionStorage::finishWrites(30s);
}

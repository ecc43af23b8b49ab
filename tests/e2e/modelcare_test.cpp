// The on-device model looking after itself, as the running application shows it against a model
// hub on 127.0.0.1 that serves the published Parakeet files (fetched once per run):
// - a file the hub does not offer (404) and a file that differs from the published one are told
//   as such on the model's row in the dictation settings, not as a lost connection, and are not
//   fetched again and again;
// - a download killed at 30 % continues from its partial file on the next launch (the hub sees
//   a Range with the validator it gave), and a conversion killed midway leaves no staging folder
//   once the application starts again;
// - an installed model with one byte of its weights' header changed fails the dictation, is
//   found damaged, removed and prepared again from the hub, and the dictation that waited becomes
//   text by itself, without a click; its row then offers «Загрузить заново», which deletes the
//   model and downloads it again.
// The rows are saved to <build>/screenshots/e2e-model-care-*.png.
#include "dictationdesktop.h"
#include "e2esupport.h"
#include "fakemodelhub.h"
#include "typedsettings.h"

#include <parakeet/parakeet.h>
#include <recognition/installationmanifest.h>
#include <recognition/localrecognitionengine.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <iostream>

using namespace vesko;
using namespace vesko::e2e;

namespace {

std::string shown(qint64 pid) { return accessibleTexts(pid).join(QStringLiteral(" | ")).toStdString(); }

/// Opens the dictation settings where the model rows are; the step that failed, or empty.
QString openModelRows(AppProcess *app)
{
    const qint64 pid = app->processId();
    if (!activateWindowOf(pid, QStringLiteral("Vesko")))
        return QStringLiteral("no window to activate");
    // Tall enough for the rows; a window manager that keeps the size still shows them.
    (void)waitUntil([&] { return app->resizeWindow(QSize(1100, 980)); }, 5s);
    if (!waitUntil([&] { return clickAccessible(pid, QStringLiteral("Настройки")); }, 15s))
        return QStringLiteral("no «Настройки»");
    if (!waitUntil([&] { return clickRightmost(pid, QStringLiteral("Диктовка")); }, 10s))
        return QStringLiteral("no «Диктовка»");
    // The advanced block holds the rows; it stays open once opened.
    if (waitUntil([&] { return accessibleExtents(pid, QStringLiteral("Parakeet")).has_value(); }, 3s))
        return {};
    if (!waitUntil([&] { return clickAccessible(pid, QStringLiteral("Дополнительно")); }, 10s))
        return QStringLiteral("no «Дополнительно»");
    return {};
}

qint64 partialBytes(const QString &folder)
{
    qint64 largest = 0;
    QDirIterator it(folder, {QStringLiteral("*.part")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        largest = std::max(largest, it.fileInfo().size());
    }
    return largest;
}

QStringList stagingFolders(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".parakeet-ultra-coreml.installing-*")}, QDir::Dirs | QDir::Hidden);
}

class ModelCare : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(hub.serve({{parakeet, FakeModelHub::modelsFolder(QStringLiteral("parakeet"))}}, &error)) << error.toStdString();
        ASSERT_TRUE(desktop.signIn(&error)) << error.toStdString();
        desktop.completeOnboarding();
        desktop.setAppEnvironment(QStringLiteral("VeskoModelHubURL"), hub.baseUrl().toString());
    }
    int fetches(const QString &name)
    {
        int n = 0;
        for (const auto &answer : hub.answers())
            n += answer.path == FakeModelHub::pathOf(parakeet, name);
        return n;
    }

    const PinnedModel parakeet = FakeModelHub::parakeetTable();
    FakeModelHub hub;
    DictationDesktop desktop;
};

} // namespace

TEST_F(ModelCare, AFileTheHubDoesNotOfferAndAFileThatDiffersAreToldOnTheModelsRow)
{
    const struct {
        const char *name;
        int status;       // the hub's answer for config.json; 0: a file that differs
        int fetches;      // of config.json
        QString text;     // on the row
    } cases[] = {
        {"not offered", 404, 1,
         QStringLiteral("Сервер не отдаёт файлы этой модели (ошибка 404). Обнови Vesko или выбери другую модель.")},
        {"changed", 0, 2,
         QStringLiteral("Скачанный файл модели не совпал с опубликованным, и Vesko его не использует. Похоже, сервер отдаёт его с ошибкой — попробуй загрузить позже.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int before = fetches(QStringLiteral("config.json"));
        if (c.status)
            ASSERT_TRUE(hub.setStatus(FakeModelHub::pathOf(parakeet, QStringLiteral("config.json")), c.status));
        else
            ASSERT_TRUE(hub.setStatus(FakeModelHub::pathOf(parakeet, QStringLiteral("config.json")), 0)
                        && hub.replaceFile(parakeet, QStringLiteral("config.json"), QByteArray(1153, '{')));
        QString error;
        ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
        AppProcess *app = desktop.app();
        const qint64 pid = app->processId();
        const QString step = openModelRows(app);
        ASSERT_TRUE(step.isEmpty()) << step.toStdString() << "\n" << shown(pid);
        QElapsedTimer told;
        told.start();
        EXPECT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, c.text); }, 90s)) << shown(pid) << "\n" << app->transcript(200).toStdString();
        std::cout << c.name << ": told after " << told.elapsed() << " ms on the row" << std::endl;
        EXPECT_FALSE(accessibleTextsContain(pid, QStringLiteral("Связь прервалась"))) << shown(pid);
        // Nothing more is fetched: the refusal is final for this launch.
        EXPECT_FALSE(waitUntil([&] { return fetches(QStringLiteral("config.json")) > before + c.fetches; }, 5s));
        EXPECT_EQ(fetches(QStringLiteral("config.json")), before + c.fetches);
        EXPECT_EQ(fetches(QStringLiteral("model.safetensors")), 0);
        EXPECT_TRUE(waitUntil([&] { return app->saveScreenshot(QStringLiteral("e2e-model-care-") + QLatin1String(c.name)); }, 5s));
        desktop.quit();
    }
}

TEST_F(ModelCare, AKilledDownloadContinuesWithARangeAndAKilledConversionLeavesNoStagingFolder)
{
    const ModelAsset *weights = parakeet.file(QStringLiteral("model.safetensors"));
    ASSERT_TRUE(weights);
    const QString downloads = desktop.recognitionRoot() + QStringLiteral("/Downloads/parakeet");
    // Slow enough to stop the transfer at 30 %.
    ASSERT_TRUE(hub.setRate(80'000'000));
    QString error;
    ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
    const qint64 third = weights->bytes * 3 / 10;
    ASSERT_TRUE(waitUntil([&] { return partialBytes(downloads) >= third; }, 180s))
        << partialBytes(downloads) << "\n" << desktop.app()->transcript(200).toStdString();
    desktop.app()->kill();
    const qint64 kept = partialBytes(downloads);
    std::cout << "killed with " << kept << " of " << weights->bytes << " bytes" << std::endl;
    EXPECT_GE(kept, third);

    // The next launch asks for the rest, with the validator the hub gave, and gets it.
    ASSERT_TRUE(hub.setRate(0));
    const auto answered = hub.answers().size();
    ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
    std::optional<FakeModelHub::Answer> resumed;
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto all = hub.answers();
            for (std::size_t i = answered; i < all.size(); ++i)
                if (all[i].path == FakeModelHub::pathOf(parakeet, weights->name))
                    resumed = all[i];
            return resumed.has_value();
        },
        120s))
        << desktop.app()->transcript(200).toStdString();
    EXPECT_EQ(resumed->status, 206);
    ASSERT_TRUE(resumed->range.startsWith("bytes=")) << resumed->range.toStdString();
    const qint64 from = resumed->range.mid(6, resumed->range.size() - 7).toLongLong();
    std::cout << "resumed from byte " << from << std::endl;
    EXPECT_GE(from, kept - 8 * 1024 * 1024) << "the transfer starts over";
    EXPECT_GE(from, third - 8 * 1024 * 1024);

    // The conversion begins in a staging folder; killed there, the next start sweeps it.
    QStringList staging;
    ASSERT_TRUE(waitUntil([&] { return !(staging = stagingFolders(downloads)).isEmpty(); }, 300s))
        << desktop.app()->transcript(200).toStdString();
    desktop.app()->kill();
    ASSERT_TRUE(QFileInfo::exists(downloads + QLatin1Char('/') + staging.front()));
    ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(downloads + QLatin1Char('/') + staging.front()); }, 10s))
        << "the killed conversion's folder stays";
    EXPECT_TRUE(QFileInfo::exists(downloads + QStringLiteral("/nvidia_parakeet-tdt-0.6b-v3/model.safetensors")))
        << "the published files went before their conversion ended";
    desktop.quit();
}

TEST_F(ModelCare, ADamagedModelIsPreparedAgainAndTheDictationThatWaitedBecomesTextByItself)
{
    // An installed Parakeet, converted from the published files as the application would.
    const QString root = desktop.recognitionRoot();
    const QString folder = root + QStringLiteral("/parakeet-ultra-coreml");
    ASSERT_NO_THROW(parakeet::installModel(FakeModelHub::modelsFolder(QStringLiteral("parakeet")).toStdString(), folder.toStdString()));
    InstallationChecks(root).writeInstallationManifest(LocalRecognitionEngine::parakeet);
    ASSERT_TRUE(InstallationChecks(root).isInstalled(LocalRecognitionEngine::parakeet));
    {
        // One byte of the weights' header: the size stays, the engine cannot read it.
        QFile weights(folder + QStringLiteral("/parakeet-weights.safetensors"));
        ASSERT_TRUE(weights.open(QIODevice::ReadWrite) && weights.seek(12));
        char byte = 0;
        ASSERT_TRUE(weights.getChar(&byte) && weights.seek(12) && weights.putChar(char(byte ^ 0x20)));
    }
    {
        TypedSettings settings(TypedSettings::applicationSettingsPath());
        localengine::setPreference(LocalRecognitionEngine::onDevice, DictationDesktop::owner(), settings, nullptr, {});
    }
    QTemporaryDir speech;
    const QString wav = speech.filePath(QStringLiteral("phrase.wav"));
    ASSERT_TRUE(Speaker::synthesize(QStringLiteral("Проверка связи. Как слышно меня?"), wav, QStringLiteral("ru")));
    QString error;
    ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
    auto field = desktop.openGtkField(&error);
    ASSERT_TRUE(field) << error.toStdString();

    DraftWatcher drafts(DictationDesktop::owner());
    QElapsedTimer timer;
    timer.start();
    const auto run = desktop.dictate(*field, wav, std::nullopt);
    EXPECT_TRUE(run.failure.isEmpty()) << run.failure.toStdString();
    ASSERT_TRUE(waitUntil([&] { return !drafts.seen().empty(); }, 30s)) << desktop.app()->transcript(300).toStdString();
    const QString requestId = drafts.seen().begin()->first;
    // Found damaged and gone, then fetched from the hub, converted and checked again.
    EXPECT_TRUE(waitUntil([&] { return fetches(QStringLiteral("model.safetensors")) > 0; }, 120s))
        << desktop.app()->transcript(300).toStdString();
    std::cout << "damaged model fetched again after " << timer.elapsed() << " ms" << std::endl;
    // Nobody presses «Обработать все»: the waiting dictation goes once the model is back.
    std::optional<SharedTranscriptSnapshot> note;
    EXPECT_TRUE(waitUntil(
        [&] {
            for (const auto &t : storedTranscripts(DictationDesktop::owner()))
                if (t.id.compare(requestId, Qt::CaseInsensitive) == 0)
                    note = t;
            return note.has_value();
        },
        600s))
        << "pending: " << drafts.pending().join(u' ').toStdString() << "\n" << desktop.app()->transcript(300).toStdString();
    std::cout << "the waiting dictation became text after " << timer.elapsed() << " ms" << std::endl;
    ASSERT_TRUE(note);
    EXPECT_EQ(note->provider, std::optional<QString>(QStringLiteral("parakeet")));
    EXPECT_FALSE(note->cleanText.trimmed().isEmpty());
    // The draft goes once the note is kept and the text delivered.
    EXPECT_TRUE(waitUntil([&] { return drafts.isResolved(requestId); }, 60s)) << drafts.pending().join(u' ').toStdString();
    EXPECT_TRUE(InstallationChecks(root).isInstalled(LocalRecognitionEngine::parakeet));
    EXPECT_TRUE(InstallationChecks(root).hasEveryDigest(LocalRecognitionEngine::parakeet));

    // The ready row offers «Загрузить заново»; pressed, the model goes and comes again.
    AppProcess *app = desktop.app();
    const qint64 pid = app->processId();
    const QString step = openModelRows(app);
    ASSERT_TRUE(step.isEmpty()) << step.toStdString() << "\n" << shown(pid);
    const QString again = QStringLiteral("Загрузить заново Parakeet");
    EXPECT_TRUE(waitUntil([&] { return accessibleExtents(pid, again).has_value(); }, 20s)) << shown(pid);
    EXPECT_TRUE(waitUntil([&] { return app->saveScreenshot(QStringLiteral("e2e-model-care-ready")); }, 5s));
    const int fetched = fetches(QStringLiteral("model.safetensors"));
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, again); }, 10s)) << shown(pid);
    EXPECT_TRUE(waitUntil([&] { return fetches(QStringLiteral("model.safetensors")) > fetched; }, 120s))
        << app->transcript(200).toStdString();
    EXPECT_FALSE(InstallationChecks(root).isInstalled(LocalRecognitionEngine::parakeet));
    EXPECT_FALSE(accessibleExtents(pid, again).has_value()) << "offered while it comes: " << shown(pid);
    desktop.quit();
}

// A dictation recognised on this computer: with a GigaAM model installed (full size, random
// weights) and chosen as the engine, hold right Ctrl, speak, release; the local engine recognises
// the recording, nothing is uploaded, the text the application kept is pasted into the focused
// field and the clipboard is given back. The engine is chosen rather than automatic: an automatic
// dictation gives this computer only 15 % of the recording's length before it goes to the cloud,
// which a busy machine misses by design.
#include "e2esupport.h"
#include "typedsettings.h"

#include <recognition/installationmanifest.h>
#include <recognition/localrecognitionengine.h>

using namespace vesko;
using namespace vesko::e2e;

// Low enough that the random network emits tokens on speech; the default keeps it silent.
constexpr float kBlankHeadStart = 1.0f;

TEST(LocalDictation, TheLocalEngineRecognisesAndItsTextLandsInTheFocusedField)
{
    ReadyDesktop ready;
    QString error;
    QString modelError;
    bool installed = false;
    const auto install = [&](DictationDesktop &desktop) {
        installed = installRandomLocalModel(desktop.recognitionRoot(), &modelError, kBlankHeadStart);
        TypedSettings settings(TypedSettings::applicationSettingsPath());
        localengine::setPreference(LocalRecognitionEngine::gigaamCoreML, DictationDesktop::owner(), settings, nullptr, {});
    };
    ASSERT_TRUE(ready.open(error, install)) << error.toStdString();
    ASSERT_TRUE(installed) << modelError.toStdString();
    DictationDesktop &desktop = *ready.desktop;
    TextFieldWindow &field = *ready.field;
    DraftWatcher drafts(DictationDesktop::owner());

    const QString before = QStringLiteral("Текст пользователя в буфере");
    ASSERT_TRUE(field.copyToClipboard(before));
    // Text the cloud would give: it must not appear.
    desktop.service().setTranscript(QStringLiteral("Облачный ответ"));

    const auto run = desktop.dictate(field, speechWav(), std::nullopt);
    ASSERT_TRUE(run.failure.isEmpty()) << run.failure.toStdString();

    // The recording became one draft, routed to the local engine and resolved.
    ASSERT_TRUE(waitUntil([&] { return !drafts.seen().empty(); }, 20s)) << desktop.app()->transcript().toStdString();
    ASSERT_EQ(drafts.seen().size(), 1u);
    const QString requestId = drafts.seen().begin()->first;
    // Loading the full-size model and one window take seconds idle, and a minute on a busy machine.
    ASSERT_TRUE(waitUntil([&] { return drafts.isResolved(requestId); }, 150s))
        << drafts.pending().join(u' ').toStdString() << "\n"
        << desktop.app()->transcript().toStdString();
    const auto draft = drafts.draft(requestId);
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->recognitionPolicy, std::nullopt) << "the chosen engine, not the automatic choice";
    EXPECT_EQ(draft->recognitionEngine, std::optional<QString>(QStringLiteral("gigaamCoreML")));
    EXPECT_TRUE(desktop.service().uploads().empty()) << "the recording went to the cloud";

    // The history keeps the local transcript under the dictation's id, and the field got its
    // text (delivery puts one space after it).
    std::optional<SharedTranscriptSnapshot> note;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto &t : storedTranscripts(DictationDesktop::owner()))
                if (t.id.compare(requestId, Qt::CaseInsensitive) == 0)
                    note = t;
            return note.has_value();
        },
        10s))
        << "no transcript was kept\n" << desktop.app()->transcript(400).toStdString();
    EXPECT_EQ(note->mode, QStringLiteral("local"));
    EXPECT_EQ(note->provider, std::optional<QString>(QStringLiteral("gigaamCoreML")));
    ASSERT_FALSE(note->cleanText.trimmed().isEmpty()) << "the random model heard nothing";
    // An empty field starts a sentence: delivery capitalises the first letter.
    const QString pasted = note->cleanText.left(1).toUpper() + note->cleanText.mid(1);
    EXPECT_TRUE(field.waitForValue(pasted, 10s)) << "field: \"" << field.value().toStdString() << "\", kept: \""
                                                 << note->cleanText.toStdString() << "\"\n"
                                                 << desktop.app()->transcript(400).toStdString();

    // The user's clipboard comes back once the paste is done.
    ASSERT_TRUE(desktop.app()->waitForLine(QRegularExpression(QStringLiteral("Clipboard restored= true")), 10s, run.firstLine));
    EXPECT_TRUE(waitUntil([&] { return clipboardText() == before; }, 10s)) << clipboardText().toStdString();
}

// A model folder the engine cannot read (its manifest says nothing of the weights, the files
// are where the installation said): the dictation fails with the damaged-model sentence the
// downloads use, not "Неизвестная ошибка". The opened notice is saved to
// <build>/screenshots/e2e-local-damaged-model-*.png, light and dark.
TEST(LocalDictation, AnUnreadableModelIsToldAsADamagedModel)
{
    const QString title = QStringLiteral("Не удалось обработать");
    const QString damaged = LocalRecognitionError::message(LocalRecognitionError::Code::damagedModel);
    for (const QString &scheme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        SCOPED_TRACE(scheme.toStdString());
        ReadyDesktop ready;
        QString error;
        QString modelError;
        bool installed = false;
        const auto install = [&](DictationDesktop &desktop) {
            desktop.setAppearance(scheme);
            installed = installRandomLocalModel(desktop.recognitionRoot(), &modelError, kBlankHeadStart);
            // The network's own manifest, unreadable; the installation record still matches.
            const InstallationChecks checks(desktop.recognitionRoot());
            QFile manifest(checks.modelFolder(LocalRecognitionEngine::gigaamCoreML) + QStringLiteral("/manifest.json"));
            installed = installed && manifest.open(QIODevice::WriteOnly | QIODevice::Truncate) && manifest.write("{\"layers\": \"many\"}") > 0;
            manifest.close();
            checks.writeInstallationManifest(LocalRecognitionEngine::gigaamCoreML);
            installed = installed && checks.isInstalled(LocalRecognitionEngine::gigaamCoreML);
            TypedSettings settings(TypedSettings::applicationSettingsPath());
            localengine::setPreference(LocalRecognitionEngine::gigaamCoreML, DictationDesktop::owner(), settings, nullptr, {});
        };
        ASSERT_TRUE(ready.open(error, install)) << error.toStdString();
        ASSERT_TRUE(installed) << modelError.toStdString();
        DictationDesktop &desktop = *ready.desktop;
        AppProcess *app = desktop.app();
        const qint64 pid = app->processId();
        const auto run = desktop.dictate(*ready.field, speechWav(), std::nullopt);
        ASSERT_TRUE(run.failure.isEmpty()) << run.failure.toStdString();
        ASSERT_TRUE(waitUntil([&] { return overlayExtents(pid, title).has_value(); }, 60s)) << shownBy(pid).toStdString() << "\n"
                                                                                         << app->transcript(200).toStdString();
        ASSERT_TRUE(waitUntil([&] { return pressOverlay(pid, QStringLiteral("Подробнее")); }, 5s)) << shownBy(pid).toStdString();
        EXPECT_TRUE(waitUntil([&] { return accessibleTextsAround(pid, title).contains(damaged); }, 5s))
            << accessibleTextsAround(pid, title).join(QStringLiteral(" | ")).toStdString() << "\n" << app->transcript(300).toStdString();
        EXPECT_FALSE(accessibleTextsAround(pid, title).contains(QStringLiteral("Неизвестная ошибка")));
        // The shot holds the opened notice and the capsule under it whole.
        const auto notice = overlayExtents(pid, damaged);
        const auto capsule = overlayExtents(pid, title);
        if (notice && capsule)
            saveStillScreen(notice->united(*capsule).adjusted(-200, -120, 200, 40), QStringLiteral("e2e-local-damaged-model-") + scheme);
        EXPECT_TRUE(desktop.service().uploads().empty()) << "the chosen local engine sent the recording to the cloud";
        desktop.quit();
    }
}

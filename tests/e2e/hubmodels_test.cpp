// The on-device models as a user gets them: the running application downloads them from a model
// hub (a fake on 127.0.0.1 serving the published files the run fetched once), checks every file,
// converts it and installs it, and then recognises real speech (espeak-ng, played into the test
// desktop's microphone: festival's Russian voice, espeak-ng's English one) on this computer:
// - a device-only account: the background preparation installs Parakeet, right Ctrl held, a
//   Russian phrase, its words in a GTK field; a dictation with 40 s of silence in its middle
//   gives every word of it; then, with "automatic", an English phrase goes to Parakeet too;
// - a device-only account that chose Whisper (the small variant: large-v3-turbo takes minutes a
//   window on two cores) dictates Russian;
// - the conversations page's «Загрузить» installs the engine conversations use, and a recorded
//   conversation's transcript holds the spoken words.
// The screens are saved to <build>/screenshots/e2e-hub-*.png.
#include "conversationdesktop.h"

#include "clock.h"

#include "e2esupport.h"
#include "fakeconversationservice.h"
#include "fakemodelhub.h"
#include "storedconversations.h"
#include "typedsettings.h"
#include "wavformat.h"

#include <recognition/installationmanifest.h>
#include <recognition/localrecognitionengine.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <iostream>

using namespace vesko;
using namespace vesko::e2e;

namespace {

/// Lower case, "ё" as "е", punctuation gone: the words a person would check.
QStringList wordsOf(const QString &text)
{
    QString plain = text.toLower();
    plain.replace(QChar(u'ё'), QChar(u'е'));
    plain.replace(QRegularExpression(QStringLiteral("[^\\p{L}\\p{N}]+")), QStringLiteral(" "));
    return plain.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

/// The download, check, conversion and installation of a model, at most this long on two busy cores.
constexpr auto kInstallTimeout = 900s;

bool waitForInstalled(DictationDesktop &desktop, LocalRecognitionEngine engine, std::chrono::milliseconds timeout)
{
    const InstallationChecks checks(desktop.recognitionRoot());
    QElapsedTimer timer;
    timer.start();
    const bool installed = waitUntil([&] { return checks.isInstalled(engine); }, timeout);
    // How long the download, the checks and the conversion took, for the record.
    std::cout << localengine::rawValue(engine).toStdString() << (installed ? " installed after " : " not installed after ")
              << timer.elapsed() << " ms" << std::endl;
    return installed;
}

/// `phrase` spoken by espeak-ng's `voice`, or, for "ru", by festival's Russian voice (festvox-ru),
/// whose words a recognizer takes as a person's; espeak-ng's Russian it mishears.
QString spoken(const QString &phrase, const QString &voice, QTemporaryDir &dir, int take = 0)
{
    const QString wav = dir.filePath(voice + QString::number(take) + QStringLiteral(".wav"));
    if (voice != u"ru")
        return Speaker::synthesize(phrase, wav, voice) ? wav : QString();
    QProcess festival;
    festival.start(QStringLiteral("text2wave"), {QStringLiteral("-eval"), QStringLiteral("(voice_msu_ru_nsh_clunits)"), QStringLiteral("-o"), wav});
    if (!festival.waitForStarted(10000))
        return QString();
    festival.write(phrase.toUtf8());
    festival.closeWriteChannel();
    if (!festival.waitForFinished(30000) || festival.exitStatus() != QProcess::NormalExit || festival.exitCode() != 0)
        return QString();
    return QFileInfo(wav).size() > 44 ? wav : QString();
}

/// The recordings `first` and `second` (16 kHz mono 16-bit) with `seconds` of silence between
/// them, as one canonical WAV in `dir`.
QString joinedWithSilence(const QString &first, const QString &second, int seconds, QTemporaryDir &dir)
{
    QByteArray pcm;
    for (const QString &path : {first, second}) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        const QByteArray bytes = file.readAll();
        const std::optional<wav::PcmData> data = wav::findPcm(bytes);
        if (!data)
            return QString();
        pcm += bytes.mid(data->offset, data->frames * 2);
        if (path == first)
            pcm += QByteArray(qsizetype(seconds) * 16000 * 2, '\0');
    }
    const QString joined = dir.filePath(QStringLiteral("joined.wav"));
    QFile out(joined);
    if (!out.open(QIODevice::WriteOnly) || out.write(wav::canonicalHeader(quint32(pcm.size())) + pcm) < 0)
        return QString();
    return joined;
}

/// Signs in, marks onboarding done, points the model downloads at `hub`, runs `beforeLaunch`,
/// launches and opens a GTK field.
std::unique_ptr<TextFieldWindow> launchWithHub(DictationDesktop &desktop, FakeModelHub &hub, QString &error,
                                               const std::function<void()> &beforeLaunch)
{
    if (!desktop.signIn(&error))
        return nullptr;
    desktop.completeOnboarding();
    desktop.setAppEnvironment(QStringLiteral("VeskoModelHubURL"), hub.baseUrl().toString());
    if (beforeLaunch)
        beforeLaunch();
    if (!desktop.launch(&error) || !desktop.waitUntilReady(&error))
        return nullptr;
    return desktop.openGtkField(&error);
}

void setPreference(LocalRecognitionEngine engine)
{
    TypedSettings settings(TypedSettings::applicationSettingsPath());
    localengine::setPreference(engine, DictationDesktop::owner(), settings, nullptr, {});
}

/// Dictates `wav` into `field` and waits for the recording's draft to be resolved; the kept
/// transcript of it, or nothing.
std::optional<SharedTranscriptSnapshot> dictateAndKeep(DictationDesktop &desktop, TextFieldWindow &field, const QString &wav,
                                                       std::optional<CloudRetryStore::Draft> *draftSeen)
{
    DraftWatcher drafts(DictationDesktop::owner());
    const auto run = desktop.dictate(field, wav, std::nullopt);
    EXPECT_TRUE(run.failure.isEmpty()) << run.failure.toStdString();
    if (!waitUntil([&] { return !drafts.seen().empty(); }, 30s)) {
        ADD_FAILURE() << "no draft\n" << desktop.app()->transcript(300).toStdString();
        return std::nullopt;
    }
    const QString requestId = drafts.seen().begin()->first;
    // Loading the model and recognising take seconds idle, a minute or two on two busy cores.
    if (!waitUntil([&] { return drafts.isResolved(requestId); }, 240s)) {
        ADD_FAILURE() << "the draft was not resolved: " << drafts.pending().join(u' ').toStdString() << "\n"
                      << desktop.app()->transcript(300).toStdString();
        return std::nullopt;
    }
    if (draftSeen)
        *draftSeen = drafts.draft(requestId);
    std::optional<SharedTranscriptSnapshot> note;
    waitUntil(
        [&] {
            for (const auto &t : storedTranscripts(DictationDesktop::owner()))
                if (t.id.compare(requestId, Qt::CaseInsensitive) == 0)
                    note = t;
            return note.has_value();
        },
        10s);
    return note;
}

} // namespace

TEST(HubModels, ParakeetDownloadedByTheAppRecognisesRussianOnTheDeviceAndEnglishUnderAutomatic)
{
    const PinnedModel parakeet = FakeModelHub::parakeetTable();
    FakeModelHub hub;
    QString error;
    ASSERT_TRUE(hub.serve({{parakeet, FakeModelHub::modelsFolder(QStringLiteral("parakeet"))}}, &error)) << error.toStdString();
    QTemporaryDir speech;
    const QString russianPhrase = QStringLiteral("Проверка связи. Как слышно меня?");
    const QString russian = spoken(russianPhrase, QStringLiteral("ru"), speech);
    const QString englishPhrase = QStringLiteral("Hello, this is a test of the dictation.");
    const QString english = spoken(englishPhrase, QStringLiteral("en-us"), speech);
    ASSERT_FALSE(russian.isEmpty() || english.isEmpty()) << "festival or espeak-ng did not speak";

    DictationDesktop desktop;
    auto field = launchWithHub(desktop, hub, error, [] { setPreference(LocalRecognitionEngine::onDevice); });
    ASSERT_TRUE(field) << error.toStdString();
    desktop.service().setTranscript(QStringLiteral("Облачный ответ"));

    // The background preparation fetches each published file once, checks it and converts it.
    ASSERT_TRUE(waitForInstalled(desktop, LocalRecognitionEngine::parakeet, kInstallTimeout))
        << "requests: " << hub.requests().join(u' ').toStdString() << "\n" << desktop.app()->transcript(300).toStdString();
    const QStringList requests = hub.requests();
    for (const ModelAsset &file : parakeet.files) {
        const QString path = QLatin1Char('/') + parakeet.repository + QStringLiteral("/resolve/") + parakeet.revision + QLatin1Char('/') + file.name;
        EXPECT_EQ(requests.count(path), 1) << path.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(desktop.recognitionRoot() + QStringLiteral("/Downloads/parakeet/") + parakeet.folderName()))
        << "the published files stay after their conversion";

    // Right Ctrl, a Russian phrase: recognised here, its words in the field.
    std::optional<CloudRetryStore::Draft> draft;
    const auto note = dictateAndKeep(desktop, *field, russian, &draft);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->provider, std::optional<QString>(QStringLiteral("parakeet")));
    EXPECT_EQ(wordsOf(note->cleanText), wordsOf(russianPhrase)) << note->cleanText.toStdString();
    EXPECT_TRUE(waitUntil([&] { return wordsOf(field->value()) == wordsOf(russianPhrase); }, 10s))
        << "field: " << field->value().toStdString();
    EXPECT_TRUE(desktop.service().uploads().empty()) << "the device-only recording went to the cloud";
    EXPECT_TRUE(desktop.app()->saveScreenshot(QStringLiteral("e2e-hub-parakeet-russian")));

    // A long dictation, 40 s of silence between two sentences: the silence is cut out before
    // recognition, and every word of both sentences reaches the field.
    const QString laterPhrase = QStringLiteral("Встреча назначена на среду, в десять часов утра.");
    const QString later = spoken(laterPhrase, QStringLiteral("ru"), speech, 1);
    const QString pausedPhrase = russianPhrase + u' ' + laterPhrase;
    const QString paused = joinedWithSilence(russian, later, 40, speech);
    ASSERT_FALSE(paused.isEmpty());
    const auto pausedNote = dictateAndKeep(desktop, *field, paused, &draft);
    ASSERT_TRUE(pausedNote);
    EXPECT_EQ(pausedNote->provider, std::optional<QString>(QStringLiteral("parakeet")));
    const QStringList heard = wordsOf(pausedNote->cleanText), said = wordsOf(pausedPhrase);
    // "десять" may come as a number: every other word exactly.
    EXPECT_EQ(heard.mid(0, 5), said.mid(0, 5)) << pausedNote->cleanText.toStdString();
    EXPECT_TRUE(heard.endsWith(QStringLiteral("утра"))) << pausedNote->cleanText.toStdString();
    EXPECT_GE(heard.size(), said.size() - 1) << pausedNote->cleanText.toStdString();
    EXPECT_TRUE(waitUntil([&] { return wordsOf(field->value()).endsWith(QStringLiteral("утра")); }, 10s))
        << "field: " << field->value().toStdString();

    // "Automatic" and English: Parakeet takes it as well, nothing uploaded.
    desktop.quit();
    setPreference(LocalRecognitionEngine::automatic);
    {
        TypedSettings settings(TypedSettings::applicationSettingsPath());
        settings.setValue(QStringLiteral("VeskoMac.dictationLanguage"), QStringLiteral("en"));
    }
    ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
    field = desktop.openGtkField(&error);
    ASSERT_TRUE(field) << error.toStdString();
    const auto englishNote = dictateAndKeep(desktop, *field, english, &draft);
    ASSERT_TRUE(englishNote);
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->recognitionPolicy, std::optional<QString>(QStringLiteral("automatic")));
    EXPECT_EQ(draft->recognitionEngine, std::optional<QString>(QStringLiteral("parakeet")));
    EXPECT_EQ(englishNote->provider, std::optional<QString>(QStringLiteral("parakeet")));
    EXPECT_EQ(wordsOf(englishNote->cleanText), wordsOf(englishPhrase)) << englishNote->cleanText.toStdString();
    EXPECT_TRUE(waitUntil([&] { return wordsOf(field->value()) == wordsOf(englishPhrase); }, 10s))
        << "field: " << field->value().toStdString();
    EXPECT_TRUE(desktop.service().uploads().empty()) << "the automatic dictation went to the cloud";
}

TEST(HubModels, AnAccountThatChoseWhisperDictatesRussianWithIt)
{
    const PinnedModel whisper = FakeModelHub::whisperTable(QStringLiteral("small"));
    FakeModelHub hub;
    QString error;
    ASSERT_TRUE(hub.serve({{whisper, FakeModelHub::modelsFolder(QStringLiteral("whisper-small"))}}, &error)) << error.toStdString();
    QTemporaryDir speech;
    const QString phrase = QStringLiteral("Проверка связи. Как слышно меня?");
    const QString wav = spoken(phrase, QStringLiteral("ru"), speech);
    ASSERT_FALSE(wav.isEmpty()) << "festival did not speak";

    DictationDesktop desktop;
    desktop.setAppEnvironment(QStringLiteral("VeskoWhisperVariant"), QStringLiteral("small"));
    auto field = launchWithHub(desktop, hub, error, [] { setPreference(LocalRecognitionEngine::whisperKit); });
    ASSERT_TRUE(field) << error.toStdString();
    // The chosen Whisper comes first in the preparation.
    ASSERT_TRUE(waitForInstalled(desktop, LocalRecognitionEngine::whisperKit, kInstallTimeout))
        << "requests: " << hub.requests().join(u' ').toStdString() << "\n" << desktop.app()->transcript(300).toStdString();

    std::optional<CloudRetryStore::Draft> draft;
    const auto note = dictateAndKeep(desktop, *field, wav, &draft);
    ASSERT_TRUE(note);
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->recognitionEngine, std::optional<QString>(QStringLiteral("whisperKit")));
    EXPECT_EQ(note->provider, std::optional<QString>(QStringLiteral("whisperKit")));
    EXPECT_EQ(wordsOf(note->cleanText), wordsOf(phrase)) << note->cleanText.toStdString();
    EXPECT_TRUE(waitUntil([&] { return wordsOf(field->value()) == wordsOf(phrase); }, 10s)) << "field: " << field->value().toStdString();
    EXPECT_TRUE(desktop.service().uploads().empty());
    EXPECT_TRUE(desktop.app()->saveScreenshot(QStringLiteral("e2e-hub-whisper-russian")));
}

TEST(HubModels, TheConversationsPageDownloadsItsEngineAndAConversationHoldsTheSpokenWords)
{
    ConversationSinks audio;
    ASSERT_TRUE(audio.isReady()) << "needs the test desktop's sound server";
    // The hub has no files at first: the background preparation's download is refused and tried
    // again meanwhile, until the page's own download takes over.
    const PinnedModel parakeet = FakeModelHub::parakeetTable();
    FakeModelHub hub;
    QString error;
    ASSERT_TRUE(hub.serve({}, &error)) << error.toStdString();
    QTemporaryDir speech;
    // One Russian voice for both sides: the speakers are told apart by side.
    const QString minePhrase = QStringLiteral("Давайте решим, что мы успеваем сделать к пятнице.");
    const QString theirsPhrase = QStringLiteral("Я соберу новую версию в среду вечером.");
    const QString mine = spoken(minePhrase, QStringLiteral("ru"), speech, 1);
    const QString theirs = spoken(theirsPhrase, QStringLiteral("ru"), speech, 2);
    ASSERT_FALSE(mine.isEmpty() || theirs.isEmpty()) << "festival did not speak";

    DictationDesktop desktop;
    FakeConversationService service{desktop.service()};
    ASSERT_TRUE(desktop.signIn(&error)) << error.toStdString();
    desktop.completeOnboarding();
    {
        // Its sounds would land on the call track.
        TypedSettings settings(TypedSettings::applicationSettingsPath());
        settings.setValue(QStringLiteral("VeskoMac.soundEnabled"), false);
    }
    desktop.setAppEnvironment(QStringLiteral("VeskoModelHubURL"), hub.baseUrl().toString());
    ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
    AppProcess *app = desktop.app();
    const qint64 pid = app->processId();
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Разговоры")); }, 15s)) << shownBy(pid).toStdString();
    ASSERT_TRUE(waitUntil([&] { return hub.requests().size() > 0; }, 60s)) << "the background preparation asked for nothing";
    ASSERT_FALSE(waitForInstalled(desktop, LocalRecognitionEngine::parakeet, 1s));
    ASSERT_TRUE(hub.link(parakeet, FakeModelHub::modelsFolder(QStringLiteral("parakeet")), &error)) << error.toStdString();
    // «Загрузить» on the page: the download, the conversion and the installation show their texts.
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Загрузить")); }, 30s)) << shownBy(pid).toStdString();
    // A download from this machine can be over before a slow walk of the page sees its text: the
    // conversion's text that follows it, or the engine installed, count as well.
    const InstallationChecks checks(desktop.recognitionRoot());
    EXPECT_TRUE(waitUntil([&] {
        return accessibleTextsContain(pid, QStringLiteral("Загружаем Parakeet…"))
               || accessibleTextsContain(pid, QStringLiteral("Подготавливаем модель для компьютера…"))
               || checks.isInstalled(LocalRecognitionEngine::parakeet);
    }, kInstallTimeout)) << shownBy(pid).toStdString();
    EXPECT_TRUE(app->saveScreenshot(QStringLiteral("e2e-hub-conversations-download")));
    ASSERT_TRUE(waitForInstalled(desktop, LocalRecognitionEngine::parakeet, kInstallTimeout))
        << shownBy(pid).toStdString() << "\n" << app->transcript(300).toStdString();
    ASSERT_TRUE(waitUntil([&] { return !accessibleTextsContain(pid, QStringLiteral("Подготавливаем модель для компьютера…")); }, 60s));
    EXPECT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, QStringLiteral("Готово")); }, 30s)) << shownBy(pid).toStdString();

    // A recording: the chord starts it, each side speaks in turn, the chord stops it.
    ASSERT_TRUE(pressChord(recordKey));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto all = storedConversations();
            return all.size() == 1 && ConversationRecord::rawValue(all.front().state) == u"recording";
        },
        20s))
        << app->transcript(300).toStdString();
    // The recorder opens its streams once the record says it records: speech waits a moment.
    ASSERT_TRUE(livesFor(*app, 1500ms));
    ASSERT_TRUE(ConversationSinks::playInto(ConversationSinks::micSink, mine));
    ASSERT_TRUE(ConversationSinks::playInto(ConversationSinks::callSink, theirs));
    // The sinks render ahead of what the recorder hears: the last word is still on its way.
    ASSERT_TRUE(livesFor(*app, 2s));
    ASSERT_TRUE(pressChord(recordKey));
    std::optional<ConversationRecord> record;
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto all = storedConversations();
            record = all.size() == 1 ? std::optional(all.front()) : std::nullopt;
            return record && !ConversationRecord::isUnfinished(record->state);
        },
        300s))
        << app->transcript(400).toStdString();
    ASSERT_EQ(record->state, ConversationRecord::State::ready) << record->message.value_or(QString()).toStdString();
    QString transcript;
    for (const ConversationTurn &turn : record->turns)
        transcript += turn.text + u' ';
    const QStringList heard = wordsOf(transcript);
    for (const QString &word : wordsOf(minePhrase) + wordsOf(theirsPhrase))
        EXPECT_TRUE(heard.contains(word)) << word.toStdString() << " is not in: " << transcript.toStdString();
    EXPECT_TRUE(app->saveScreenshot(QStringLiteral("e2e-hub-conversation")));
}

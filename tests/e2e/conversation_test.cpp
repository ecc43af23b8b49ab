// A conversation, the whole road, in the running application: Ctrl+Alt+R starts a recording of
// the microphone and the call audio, one voice speaks into the microphone and a second one into
// the call sink, Ctrl+Alt+R stops it; the GigaAM model of the harness (random weights, made to
// speak) recognises both tracks on this computer, the turns of two speakers are saved in the
// account's library, the fake service's summary comes back and shows; the sync engine uploads
// the record, whose payload decodes back to what the library keeps, and a change made on
// another device, announced over the realtime channel, appears in the open conversation. Then
// it is renamed, moved into a folder, trashed and restored, a voice is named, a turn edited and
// the edit undone, its audio shared as a file, and the account's archive exported as a ZIP.
// A meeting in a browser is offered as its service's call, and a recording made during it keeps
// the site and the meeting window's title, shows the service on its row and in its detail, and
// offers that title when a voice is named. Silencing the meeting's site leaves the browser's
// meetings on other sites offered.
#include "conversationdesktop.h"
#include "dictationdesktop.h"
#include "fakeconversationservice.h"
#include "storedconversations.h"

#include "coroutinetest.h"

#include <conversations/engine/conversationsmodel.h>
#include <conversations/records/conversationcoding.h>
#include <conversations/records/conversationlibrary.h>
#include <conversations/sync/conversationsyncpayload.h>
#include <support/typedsettings.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QPixmap>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

using namespace vesko;
using namespace vesko::e2e;

namespace conversationroad {

// Low enough that the random network emits tokens on speech; the default keeps it silent.
constexpr float kSpeakingHeadStart = 1.0f;

const QString kSummaryTitle = QStringLiteral("Сроки релиза");
const QString kSummaryOverview = QStringLiteral("Договорились выпустить сборку к пятнице.");
const QString kDecision = QStringLiteral("Сборка в пятницу");
const QString kTask = QStringLiteral("Проверить макеты");
const QString kRemoteTitle = QStringLiteral("Сроки релиза, правка с ноутбука");
const QString kRenamed = QStringLiteral("Release plan");
const QString kFolderID = QStringLiteral("7D3A1C2B-0E4F-4A5B-8C6D-1E2F3A4B5C6D");
const QString kVoiceName = QStringLiteral("Boris");
const QString kEditedTurn = QStringLiteral("Edited line");
const QString kFolderName = QStringLiteral("Проекты");

std::optional<ConversationRecord> onlyConversation()
{
    const QList<ConversationRecord> all = storedConversations();
    if (all.size() != 1)
        return std::nullopt;
    return all.front();
}

/// The only conversation once its processing has ended, or as it stands after `timeout`.
std::optional<ConversationRecord> finishedConversation(std::chrono::milliseconds timeout)
{
    std::optional<ConversationRecord> record;
    waitUntil(
        [&] {
            record = onlyConversation();
            return record && !ConversationRecord::isUnfinished(record->state);
        },
        timeout);
    return record;
}

/// The only conversation once it holds a summary, or as it stands after `timeout`.
std::optional<ConversationRecord> summarisedConversation(std::chrono::milliseconds timeout)
{
    std::optional<ConversationRecord> record;
    waitUntil(
        [&] {
            record = onlyConversation();
            return record && record->summary;
        },
        timeout);
    return record;
}

std::string textsOf(qint64 pid) { return accessibleTexts(pid).join(QStringLiteral(" | ")).toStdString(); }

bool shows(qint64 pid, const QString &text)
{
    for (const QString &t : accessibleTexts(pid))
        if (t.contains(text))
            return true;
    return false;
}

/// The names in a ZIP file's central directory; empty unless the file ends in a whole one.
QStringList zipEntries(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray zip = file.readAll();
    const qsizetype end = zip.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0 || end + 22 > zip.size())
        return {};
    const auto u16 = [&zip](qsizetype at) { return quint32(quint8(zip[at])) | quint32(quint8(zip[at + 1])) << 8; };
    const auto u32 = [&](qsizetype at) { return u16(at) | u16(at + 2) << 16; };
    quint64 count = u16(end + 10);
    quint64 offset = u32(end + 16);
    if (count == 0xffff || offset == 0xffffffff) {
        // ZIP64: the counts and the offset are in the record before.
        const qsizetype end64 = zip.lastIndexOf(QByteArray("PK\x06\x06", 4), end);
        if (end64 < 0 || end64 + 56 > zip.size())
            return {};
        const auto u64 = [&](qsizetype p) { return quint64(u32(p)) | quint64(u32(p + 4)) << 32; };
        count = u64(end64 + 32);
        offset = u64(end64 + 48);
    }
    qsizetype at = qsizetype(offset);
    QStringList names;
    for (quint64 i = 0; i < count; ++i) {
        if (at + 46 > zip.size() || zip.mid(at, 4) != QByteArray("PK\x01\x02", 4))
            return {};
        const qsizetype nameLength = u16(at + 28), extra = u16(at + 30), comment = u16(at + 32);
        names << QString::fromUtf8(zip.mid(at + 46, nameLength));
        at += 46 + nameLength + extra + comment;
    }
    return names;
}

/// Opens the detail's actions popover and clicks its row `title`.
bool openAction(qint64 pid, const QString &title)
{
    if (!waitUntil([&] { return clickAccessible(pid, QStringLiteral("Действия с разговором")); }, 10s))
        return false;
    return waitUntil([&] { return clickAccessible(pid, title); }, 10s);
}

/// `mine` in the first voice and `theirs` in a second one where espeak-ng has it, as WAV files.
bool synthesizeBothSides(const QString &mine, const QString &minePath, const QString &theirs, const QString &theirsPath)
{
    return ConversationSinks::synthesize(mine, QStringLiteral("ru"), minePath)
           && (ConversationSinks::synthesize(theirs, QStringLiteral("ru+f3"), theirsPath)
               || ConversationSinks::synthesize(theirs, QStringLiteral("ru"), theirsPath));
}

/// The screen around the element named `name` (the call offer's capsule floats beside the
/// window), saved as <build>/screenshots/<file>.png for a look.
void saveScreenAround(qint64 pid, const QString &name, const QString &file)
{
    // Where the capsule rests once its entrance has played.
    if (const std::optional<QRect> at = settledAccessibleExtents(pid, name))
        saveStillScreen(at->adjusted(-220, -90, 420, 90), file);
}

QString stateName(const std::optional<ConversationRecord> &record)
{
    return record ? ConversationRecord::rawValue(record->state) : QStringLiteral("none");
}

/// The road's two sides as WAV files: the first voice for the microphone, a second for the call.
struct RoadSpeech {
    QTemporaryDir dir;
    QString mine = dir.filePath(QStringLiteral("mine.wav"));
    QString theirs = dir.filePath(QStringLiteral("theirs.wav"));
    bool synthesize()
    {
        return synthesizeBothSides(QStringLiteral("Давайте решим, что мы успеваем сделать к пятнице."), mine,
                                   QStringLiteral("Сборку для тестирования я соберу в среду вечером."), theirs);
    }
};

/// Signs in and starts the application with its sounds off (they would land on the call track),
/// summaries agreed to on an earlier day and the harness's speaking model installed;
/// `beforeLaunch` runs last before the start.
bool launchForTheRoad(DictationDesktop &desktop, QString *error, const std::function<void()> &beforeLaunch = {})
{
    if (!desktop.signIn(error))
        return false;
    desktop.completeOnboarding();
    {
        TypedSettings settings(TypedSettings::applicationSettingsPath());
        settings.setValue(QStringLiteral("VeskoMac.soundEnabled"), false);
        settings.setValue(ConversationsModel::summaryConsentKeyPrefix() + DictationDesktop::owner(), true);
    }
    if (!installRandomLocalModel(desktop.recognitionRoot(), error, kSpeakingHeadStart))
        return false;
    if (beforeLaunch)
        beforeLaunch();
    return desktop.launch(error) && desktop.waitUntilReady(error);
}

/// A desktop with the service's conversation endpoints, the summary they give, and the
/// sound server the recordings are played into.
class ConversationRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(audio.isReady()) << "needs the test desktop's sound server";
        service.setSummary(kSummaryTitle, kSummaryOverview, {kDecision}, {kTask});
    }

    DictationDesktop desktop;
    ConversationSinks audio;
    FakeConversationService service{desktop.service()};
};

} // namespace conversationroad

using namespace conversationroad;

TEST_F(ConversationRoad, RecordedProcessedSummarisedSyncedAndChangedElsewhere)
{
    RoadSpeech speech;
    ASSERT_TRUE(speech.synthesize());
    const QString &mine = speech.mine;
    const QString &theirs = speech.theirs;

    QString error;
    ASSERT_TRUE(launchForTheRoad(desktop, &error, [] {
        // A folder made on an earlier day, to move the conversation into.
        ConversationDirectory directory;
        ConversationFolder folder;
        folder.id = kFolderID;
        folder.name = kFolderName;
        folder.updated = QDateTime::currentDateTimeUtc().addDays(-1);
        directory.folders = {folder};
        ConversationLibrary library;
        test::runTask(library.saveDirectory(directory, DictationDesktop::owner()));
    })) << error.toStdString();
    AppProcess *app = desktop.app();
    const qint64 pid = app->processId();

    // Recording: the chord starts it, each side speaks in turn, the chord stops it.
    ASSERT_TRUE(pressChord(recordKey));
    ASSERT_TRUE(waitUntil([&] { return stateName(onlyConversation()) == u"recording"; }, 20s))
        << "the chord started no recording; conversations " << storedConversations().size() << " in state "
        << stateName(onlyConversation()).toStdString() << "\n"
        << textsOf(pid) << "\n" << app->transcript().toStdString();
    // The page shows the running recording: its clock, its mark and finish buttons.
    const std::optional<ConversationRecord> running = onlyConversation();
    ASSERT_TRUE(running);
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Разговоры")); }, 15s)) << textsOf(pid);
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, running->title); }, 15s))
        << "the list does not show the recording \"" << running->title.toStdString() << "\"\n" << textsOf(pid);
    EXPECT_TRUE(waitUntil([&] { return accessibleExtents(pid, QStringLiteral("Завершить")).has_value(); }, 15s)) << textsOf(pid);
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    EXPECT_TRUE(app->saveScreenshot(QStringLiteral("e2e-conversation-recording")));
    ASSERT_TRUE(ConversationSinks::playInto(ConversationSinks::micSink, mine));
    ASSERT_TRUE(ConversationSinks::playInto(ConversationSinks::callSink, theirs));
    ASSERT_TRUE(pressChord(recordKey));

    // Processing on this computer: two tracks, two speakers, turns with text.
    std::optional<ConversationRecord> record = finishedConversation(240s);
    ASSERT_TRUE(record && !ConversationRecord::isUnfinished(record->state))
        << "state " << stateName(record).toStdString() << "\n" << app->transcript(400).toStdString();
    ASSERT_EQ(record->state, ConversationRecord::State::ready) << record->message.value_or(QString()).toStdString() << "\n"
                                                                << app->transcript(400).toStdString();
    ASSERT_FALSE(record->turns.isEmpty()) << "the random model heard nothing";
    QSet<int> speakers;
    for (const ConversationTurn &turn : record->turns) {
        EXPECT_FALSE(turn.text.trimmed().isEmpty());
        for (int speaker : turn.speakers)
            speakers.insert(speaker);
    }
    EXPECT_EQ(speakers.size(), 2) << "the microphone and the call are two speakers";
    EXPECT_GT(record->duration, 3.0);

    // The summary: asked of the service with the dialogue, kept with the record.
    record = summarisedConversation(60s);
    ASSERT_TRUE(record && record->summary)
        << "requests " << service.summaryRequests().size() << "\n" << app->transcript(400).toStdString();
    ASSERT_FALSE(service.summaryRequests().empty());
    EXPECT_TRUE(service.summaryRequests().front().body.contains(record->turns.front().text.toUtf8()))
        << "the transcript sent is not the dialogue: " << service.summaryRequests().front().body.toStdString();

    // It shows: the conversation opened from the list carries the summary's overview.
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Разговоры")); }, 15s)) << textsOf(pid);
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, record->title); }, 15s))
        << "the list does not show \"" << record->title.toStdString() << "\"\n" << textsOf(pid);
    // The summary's lines are text, not accessible objects: its copy button gives what shows.
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Скопировать итоги")); }, 20s)) << "no summary shows\n" << textsOf(pid);
    EXPECT_TRUE(waitUntil(
        [&] {
            const QString copied = clipboardText();
            return copied.startsWith(kSummaryTitle) && copied.contains(kDecision) && copied.contains(kTask);
        },
        10s))
        << "copied: " << clipboardText().toStdString();
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    EXPECT_TRUE(app->saveScreenshot(QStringLiteral("e2e-conversation-summary")));

    // Sync: the record went up, and its payload is the record the library keeps.
    std::optional<FakeConversationService::Stored> uploaded;
    ASSERT_TRUE(waitUntil(
        [&] {
            record = onlyConversation();
            uploaded = service.stored(record->id);
            if (!uploaded || !record->summary)
                return false;
            try {
                return unpackConversationRecord(uploaded->payload, record->id).updatedAt == record->updatedAt;
            } catch (const std::exception &) {
                return false;
            }
        },
        60s))
        << "uploads " << service.uploads().size() << "\n" << app->transcript(400).toStdString();
    const ConversationRecord sent = unpackConversationRecord(uploaded->payload, record->id);
    EXPECT_EQ(sent.title, record->title);
    EXPECT_EQ(sent.turns, record->turns);
    EXPECT_EQ(sent.speakerOrder, record->speakerOrder);
    EXPECT_EQ(sent.summary, record->summary);
    EXPECT_EQ(sent.duration, record->duration);
    EXPECT_TRUE(sent.voicePrints.empty()) << "voice prints never leave the device";

    // Another device renames it; the realtime channel tells this one, which reads the change.
    ConversationRecord elsewhere = sent;
    elsewhere.title = kRemoteTitle;
    elsewhere.titled = true;
    elsewhere.updatedAt = record->updatedAt.addSecs(60);
    service.changeFromAnotherDevice(record->id, record->created, elsewhere.updatedAt, packConversationRecord(elsewhere));
    desktop.backend().insertRow(QStringLiteral("conversation_sync_events"),
                                {{"account_id", DictationDesktop::owner().toStdString()}, {"conversation_id", record->id.toLower().toStdString()}});
    EXPECT_TRUE(waitUntil(
        [&] {
            record = onlyConversation();
            return record && record->title == kRemoteTitle;
        },
        30s))
        << "the change never arrived\n" << app->transcript(400).toStdString();
    EXPECT_TRUE(waitUntil([&] { return shows(pid, kRemoteTitle); }, 20s)) << "the open conversation kept its old title\n" << textsOf(pid);

    // Renamed through the actions' sheet: typed over the selected title, saved.
    ASSERT_TRUE(openAction(pid, QStringLiteral("Переименовать"))) << textsOf(pid);
    ASSERT_TRUE(waitUntil([&] { return shows(pid, QStringLiteral("Название разговора")); }, 10s)) << textsOf(pid);
    // The sheet's field takes the focus with its title selected; the keys go there once it has.
    ASSERT_TRUE(waitUntil([&] {
        const auto focus = accessibleFocus(pid);
        return focus && focus->insideDialog && (focus->role == QStringLiteral("text") || focus->role == QStringLiteral("entry"));
    }, 10s)) << textsOf(pid);
    ASSERT_TRUE(typeLatin(kRenamed));
    ASSERT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, kRenamed); }, 10s)) << "the title was not typed\n" << textsOf(pid);
    ASSERT_TRUE(clickAccessible(pid, QStringLiteral("Сохранить"))) << textsOf(pid);
    EXPECT_TRUE(waitUntil(
        [&] {
            record = onlyConversation();
            return record && record->title == kRenamed;
        },
        10s))
        << "title " << record->title.toStdString();
    EXPECT_TRUE(waitUntil([&] { return shows(pid, kRenamed); }, 10s)) << textsOf(pid);

    // Moved into the account's folder from the actions' move page.
    ASSERT_TRUE(openAction(pid, QStringLiteral("Переместить в папку"))) << textsOf(pid);
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, kFolderName); }, 10s)) << textsOf(pid);
    EXPECT_TRUE(waitUntil(
        [&] {
            record = onlyConversation();
            return record && record->folderID && record->folderID->compare(kFolderID, Qt::CaseInsensitive) == 0;
        },
        10s))
        << "folder " << record->folderID.value_or(QStringLiteral("none")).toStdString() << "\n" << textsOf(pid);

    // Trashed from the actions, restored from the trash.
    ASSERT_TRUE(openAction(pid, QStringLiteral("Удалить разговор"))) << textsOf(pid);
    EXPECT_TRUE(waitUntil(
        [&] {
            record = onlyConversation();
            return record && record->archivedAt;
        },
        10s))
        << "not in the trash\n" << textsOf(pid);
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Корзина")); }, 10s)) << textsOf(pid);
    ASSERT_TRUE(waitUntil([&] { return pressAccessible(pid, QStringLiteral("Показать разговоры")); }, 10s)) << textsOf(pid);
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Восстановить")); }, 10s)) << textsOf(pid);
    EXPECT_TRUE(waitUntil(
        [&] {
            record = onlyConversation();
            return record && !record->archivedAt;
        },
        10s))
        << "still in the trash\n" << textsOf(pid);
    EXPECT_EQ(record->title, kRenamed) << "the restored conversation is the same";
    EXPECT_TRUE(record->folderID.has_value()) << "it came back into its folder";

    // Back in the conversation, the unnamed voice gets a name.
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Разговоры")); }, 10s)) << textsOf(pid);
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, kRenamed); }, 10s)) << textsOf(pid);
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Подписать")); }, 10s)) << textsOf(pid);
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Новый человек")); }, 10s)) << textsOf(pid);
    ASSERT_TRUE(typeLatin(kVoiceName));
    {
        Keyboard keys;
        keys.tap(returnKey);
    }
    EXPECT_TRUE(waitUntil(
        [&] {
            record = onlyConversation();
            if (!record)
                return false;
            for (const auto &[speaker, name] : record->speakerNames)
                if (name == kVoiceName)
                    return true;
            return false;
        },
        10s))
        << "the voice kept no name\n" << textsOf(pid);
    EXPECT_TRUE(waitUntil([&] { return shows(pid, QStringLiteral("Участники: Тест Проверка, ") + kVoiceName); }, 10s)) << textsOf(pid);

    // The namer closes first; the mode switch is then pressed as a screen reader would, since
    // the card the namer leaves with moves the page under the pointer.
    EXPECT_TRUE(waitUntil([&] { return !accessibleExtents(pid, QStringLiteral("Новый человек")); }, 10s)) << textsOf(pid);
    ASSERT_TRUE(waitUntil([&] { return pressAccessible(pid, QStringLiteral("Диалог")); }, 10s)) << textsOf(pid);
    // The first turn edited in place, then the edit undone from its toast.
    const QString spoken = record->turns.front().text;
    const auto firstTurnText = [&]() -> QString {
        record = onlyConversation();
        return record && !record->turns.isEmpty() ? record->turns.front().text : QString();
    };
    // The row's actions button shows under the pointer only; a right click on the row opens
    // the same menu. The first turn starts right under the speakers' bar.
    ASSERT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, QStringLiteral("Скопировать диалог")); }, 10s)) << textsOf(pid);
    // The speakers' shares follow how the recording split the turns, which a busy machine
    // shifts: the bar is found by its speaker.
    QString barName;
    ASSERT_TRUE(waitUntil([&] {
        for (const QString &text : accessibleTexts(pid))
            if (text.startsWith(QStringLiteral("Тест Проверка, ")) && text.endsWith(QStringLiteral(" процентов разговора")))
                barName = text;
        return !barName.isEmpty();
    }, 10s)) << textsOf(pid);
    const std::optional<QRect> bar = settledAccessibleExtents(pid, barName);
    ASSERT_TRUE(bar) << textsOf(pid);
    Pointer().click(QPoint(bar->left() + 200, bar->bottom() + 50), 3);
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Изменить текст")); }, 10s)) << textsOf(pid);
    // The inline editor is open with its field, which takes the focus as it appears.
    ASSERT_TRUE(waitUntil([&] { return accessibleExtents(pid, QStringLiteral("Что было сказано")).has_value(); }, 10s)) << textsOf(pid);
    {
        Keyboard keys;
        keys.press(leftControlKey);
        keys.tap(letterAKey);
        keys.release(leftControlKey);
    }
    ASSERT_TRUE(typeLatin(kEditedTurn));
    {
        Keyboard keys;
        keys.tap(returnKey);
    }
    EXPECT_TRUE(waitUntil([&] { return firstTurnText() == kEditedTurn; }, 10s)) << firstTurnText().toStdString() << "\n" << textsOf(pid);
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Отменить")); }, 10s)) << textsOf(pid);
    EXPECT_TRUE(waitUntil([&] { return firstTurnText() == spoken; }, 10s)) << "undo left: " << firstTurnText().toStdString();
    EXPECT_TRUE(record && std::any_of(record->speakerNames.begin(), record->speakerNames.end(),
                                      [](const auto &entry) { return entry.second == kVoiceName; }))
        << "the undo took the voice's name with it";

    // The audio shared as a file: prepared as M4A, put on the clipboard from the share menu.
    ASSERT_TRUE(openAction(pid, QStringLiteral("Поделиться"))) << textsOf(pid);
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Аудиозапись")); }, 15s)) << textsOf(pid);
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Скопировать файл")); }, 60s)) << textsOf(pid);
    QString sharedAudio;
    ASSERT_TRUE(waitUntil(
        [&] {
            const QMimeData *data = QGuiApplication::clipboard()->mimeData();
            if (!data || data->urls().isEmpty())
                return false;
            sharedAudio = data->urls().front().toLocalFile();
            return true;
        },
        10s))
        << "no file on the clipboard";
    QFile m4a(sharedAudio);
    ASSERT_TRUE(m4a.open(QIODevice::ReadOnly)) << sharedAudio.toStdString();
    const QByteArray head = m4a.read(12);
    EXPECT_EQ(head.mid(4, 4), QByteArray("ftyp")) << "not an MPEG-4 file: " << sharedAudio.toStdString();
    EXPECT_TRUE(sharedAudio.endsWith(u".m4a")) << sharedAudio.toStdString();

    EXPECT_TRUE(desktop.service().unknownRequests().isEmpty()) << desktop.service().unknownRequests().join(u' ').toStdString();

    // The account's archive (the service's snapshot with this computer's records): built from
    // settings, saved as the suggested ZIP in the home folder.
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Настройки")); }, 10s)) << textsOf(pid);
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Экспорт и данные")); }, 10s)) << textsOf(pid);
    // The button takes no click while the archive still refreshes: it is clicked again until
    // the dialog shows.
    const auto dialogShows = [&] { return accessibleExtents(pid, QStringLiteral("Фильтр")).has_value(); };
    ASSERT_TRUE(waitUntil([&] {
        return dialogShows() || (clickAccessible(pid, QStringLiteral("Сохранить архив…")) && waitUntil(dialogShows, 3s));
    }, 30s)) << textsOf(pid);
    ASSERT_TRUE(waitUntil([&] { return clickDialogButton(pid, QStringLiteral("Сохранить"), QStringLiteral("Фильтр")); }, 30s)) << "no save dialog\n" << textsOf(pid);
    const QDir home(desktop.root() + QStringLiteral("/home"));
    QString archive;
    ASSERT_TRUE(waitUntil(
        [&] {
            const QStringList zips = home.entryList({QStringLiteral("vesko-export-*.zip")}, QDir::Files);
            if (zips.isEmpty())
                return false;
            archive = home.filePath(zips.front());
            return true;
        },
        30s))
        << "no archive in " << home.path().toStdString() << "\n" << textsOf(pid);
    QStringList entries;
    ASSERT_TRUE(waitUntil(
        [&] {
            entries = zipEntries(archive);
            return !entries.isEmpty();
        },
        10s))
        << "not a whole ZIP: " << archive.toStdString() << " " << [&] {
               QFile f(archive);
               f.open(QIODevice::ReadOnly);
               const QByteArray all = f.readAll();
               return std::to_string(all.size()) + " " + all.left(8).toHex().toStdString() + " ... " + all.right(24).toHex().toStdString();
           }();
    const QString folder = QStringLiteral("conversations/") + record->id.toLower() + QLatin1Char('/');
    for (const QString &name : {QStringLiteral("manifest.json"), QStringLiteral("folders.json"), QStringLiteral("people.json"),
                                folder + QStringLiteral("conversation.json"), folder + QStringLiteral("dialogue.md"),
                                folder + QStringLiteral("summary.md"), folder + QStringLiteral("audio.wav")})
        EXPECT_TRUE(entries.contains(name)) << name.toStdString() << " is not in " << entries.join(u' ').toStdString();
    EXPECT_TRUE(app->isRunning()) << app->transcript().toStdString();
}

namespace conversationroad {

/// A browser on a meeting page for the running application: the conversations test program
/// under Chromium's name, whose child mode publishes the page over AT-SPI (a window titled
/// `title` around a web document at `url`) and records the microphone.
class MeetingBrowser {
public:
    MeetingBrowser(const QString &url, const QString &title)
    {
        const QString program = m_dir.filePath(QStringLiteral("chromium-meeting"));
        const QString tests = QCoreApplication::applicationDirPath() + QStringLiteral("/conversations_tests");
        if (::link(QFile::encodeName(tests).constData(), QFile::encodeName(program).constData()) != 0 && !QFile::copy(tests, program))
            return;
        // The application knows the browser by its desktop entry.
        const QString entries = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
        QDir().mkpath(entries);
        QFile entry(entries + QStringLiteral("/chromium.desktop"));
        if (!entry.open(QIODevice::WriteOnly))
            return;
        entry.write("[Desktop Entry]\nType=Application\nName=Chromium\nExec=chromium-meeting %U\n");
        entry.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VESKO_MEETING_PAGE_URL"), url);
        environment.insert(QStringLiteral("VESKO_MEETING_PAGE_TITLE"), title);
        environment.insert(QStringLiteral("VESKO_MEETING_SOURCE"), QStringLiteral("vesko_mic_in"));
        // The test's runtime folder is its own: the sound server is named outright.
        environment.insert(QStringLiteral("PULSE_SERVER"), pulseServer());
        m_process.setProcessEnvironment(environment);
        m_process.start(program, {QStringLiteral("--gtest_filter=MeetingBrowserChild.Run")});
        if (!m_process.waitForStarted(10000))
            return;
        QByteArray output;
        while (!output.contains("ready") && m_process.state() == QProcess::Running && m_process.waitForReadyRead(60000))
            output += m_process.readAllStandardOutput();
        m_ready = output.contains("ready");
    }
    ~MeetingBrowser()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool isReady() const { return m_ready; }
    /// The browser leaves its call, opens `url` under `title` and joins that page's call.
    bool switchTo(const QString &url, const QString &title)
    {
        m_process.write((url + QLatin1Char('\t') + title + QLatin1Char('\n')).toUtf8());
        QByteArray said;
        while (!said.contains("switched") && m_process.state() == QProcess::Running && m_process.waitForReadyRead(60000))
            said += m_process.readAllStandardOutput();
        return said.contains("switched") && !said.contains("not switched");
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    bool m_ready = false;
};

/// Vesko launched for a meeting: signed in past onboarding, without sounds, with the random
/// model a conversation needs (`headStart` as the harness takes it).
bool launchedForMeetings(DictationDesktop &desktop, float headStart, QString &error)
{
    if (!desktop.signIn(&error))
        return false;
    desktop.completeOnboarding();
    {
        TypedSettings settings(TypedSettings::applicationSettingsPath());
        settings.setValue(QStringLiteral("VeskoMac.soundEnabled"), false);
    }
    return installRandomLocalModel(desktop.recognitionRoot(), &error, headStart) && desktop.launch(&error)
           && desktop.waitUntilReady(&error);
}

} // namespace conversationroad

TEST_F(ConversationRoad, ARecordingDuringABrowserMeetingKeepsItsSite)
{
    QTemporaryDir speech;
    const QString mine = speech.filePath(QStringLiteral("mine.wav"));
    const QString theirs = speech.filePath(QStringLiteral("theirs.wav"));
    ASSERT_TRUE(synthesizeBothSides(QStringLiteral("Давайте обсудим план релиза на эту неделю."), mine,
                                    QStringLiteral("Хорошо, начнём с задач на понедельник."), theirs));
    QString error;
    ASSERT_TRUE(launchedForMeetings(desktop, kSpeakingHeadStart, error)) << error.toStdString();
    AppProcess *app = desktop.app();
    const qint64 pid = app->processId();

    // A meeting in the browser: its helper holds the microphone while the call plays.
    MeetingBrowser browser(QStringLiteral("https://meet.google.com/abc-defg-hij"), QStringLiteral("Созвон по релизу — Chromium"));
    ASSERT_TRUE(browser.isReady());
    // The detector offers it under its service once the call plays.
    const QRegularExpression offered(QStringLiteral("Call offer app= chromium site= meet.google.com"));
    ASSERT_TRUE(waitUntil(
        [&] {
            if (app->findLine(offered).has_value())
                return true;
            ConversationSinks::playInto(ConversationSinks::callSink, theirs);
            return app->findLine(offered).has_value();
        },
        90s))
        << "no offer for the meeting\n" << app->transcript(200).toStdString();
    // The offer names the meeting's service, and its "Записать" starts the recording.
    ASSERT_TRUE(waitUntil([&] { return shows(pid, QStringLiteral("Идёт звонок в Google Meet")); }, 20s))
        << "the offer is not on screen\n" << textsOf(pid);
    ASSERT_TRUE(waitUntil([&] { return pressAccessible(pid, QStringLiteral("Записать")); }, 15s)) << textsOf(pid);
    ASSERT_TRUE(waitUntil([&] { return stateName(onlyConversation()) == u"recording"; }, 20s))
        << "the offer started no recording\n" << textsOf(pid) << "\n" << app->transcript(200).toStdString();
    ASSERT_TRUE(ConversationSinks::playInto(ConversationSinks::micSink, mine));
    ASSERT_TRUE(ConversationSinks::playInto(ConversationSinks::callSink, theirs));
    // The meeting's window title, without the browser's name, is read as a name of the call.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto running = onlyConversation();
            return running && !running->callTitles.isEmpty();
        },
        60s))
        << "the call window's title was not kept\n" << app->transcript(200).toStdString();
    ASSERT_TRUE(pressChord(recordKey));

    std::optional<ConversationRecord> record = finishedConversation(240s);
    ASSERT_TRUE(record && !ConversationRecord::isUnfinished(record->state))
        << "state " << stateName(record).toStdString() << "\n" << app->transcript(400).toStdString();
    ASSERT_EQ(record->state, ConversationRecord::State::ready) << app->transcript(400).toStdString();
    // The record keeps the call's source: the meeting service under its site.
    ASSERT_TRUE(record->source);
    EXPECT_EQ(record->source->name, QStringLiteral("Google Meet"));
    EXPECT_EQ(record->source->site, QStringLiteral("meet.google.com"));
    EXPECT_EQ(record->source->bundleID, QStringLiteral("chromium"));
    EXPECT_EQ(record->callTitles, QStringList{QStringLiteral("Созвон по релизу")});

    // The row and the detail name the call (their meta line is drawn text: the screenshots show it).
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Разговоры")); }, 15s)) << textsOf(pid);
    ASSERT_TRUE(waitUntil([&] { return shows(pid, record->title); }, 15s)) << textsOf(pid);
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, record->title); }, 15s)) << textsOf(pid);
    ASSERT_TRUE(waitUntil([&] { return shows(pid, QStringLiteral("Действия с разговором")); }, 20s)) << textsOf(pid);
    // The row's and the detail's source badges name the service; the pointer on the detail's
    // shows its tooltip, the call's site (the screenshot shows it).
    // The detail's badge is the rightmost, read once the detail's transition has ended.
    const std::optional<QRect> badge = settledRect(
        [&]() -> std::optional<QRect> {
            const std::vector<QRect> badges = accessibleExtentsOfAll(pid, QStringLiteral("Google Meet"));
            if (badges.size() < 2)
                return std::nullopt;
            return *std::max_element(badges.begin(), badges.end(), [](const QRect &a, const QRect &b) { return a.x() < b.x(); });
        },
        15s);
    ASSERT_TRUE(badge) << textsOf(pid);
    // The tooltip is drawn, not read: the screen around the badge changes as it comes up.
    const QRect around = badge->adjusted(-240, -80, 240, 80);
    const QImage before = stillScreen(around);
    Pointer().moveTo(badge->center());
    waitUntil([&] { return stillScreen(around, 0ms) != before; }, 5s);
    app->saveScreenshot(QStringLiteral("e2e-conversation-call-detail"));
    // Naming the other voice offers the name read from the call's window.
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Подписать")); }, 20s)) << textsOf(pid);
    EXPECT_TRUE(waitUntil([&] { return shows(pid, QStringLiteral("Созвон по релизу")); }, 15s)) << textsOf(pid);
    app->saveScreenshot(QStringLiteral("e2e-conversation-call-namer"));
    desktop.quit();
}

TEST_F(ConversationRoad, SilencingAMeetingSiteLeavesTheBrowsersOtherMeetingsOffered)
{
    QTemporaryDir speech;
    const QString theirs = speech.filePath(QStringLiteral("theirs.wav"));
    ASSERT_TRUE(ConversationSinks::synthesize(QStringLiteral("Хорошо, начнём с задач на понедельник."), QStringLiteral("ru"), theirs));
    QString error;
    // Offers wait for the conversation engine to be ready.
    ASSERT_TRUE(launchedForMeetings(desktop, 2.0f, error)) << error.toStdString();
    AppProcess *app = desktop.app();
    const qint64 pid = app->processId();
    const auto offeredIn = [&](const QRegularExpression &line, qsizetype from) {
        return waitUntil(
            [&] {
                if (app->findLine(line, from).has_value())
                    return true;
                ConversationSinks::playInto(ConversationSinks::callSink, theirs);
                return app->findLine(line, from).has_value();
            },
            90s);
    };

    MeetingBrowser browser(QStringLiteral("https://meet.google.com/abc-defg-hij"), QStringLiteral("Созвон по релизу — Chromium"));
    ASSERT_TRUE(browser.isReady());
    const QRegularExpression meet(QStringLiteral("Call offer app= chromium site= meet.google.com"));
    ASSERT_TRUE(offeredIn(meet, 0)) << "no offer for the meeting\n" << app->transcript(200).toStdString();
    ASSERT_TRUE(waitUntil([&] { return shows(pid, QStringLiteral("Идёт звонок в Google Meet")); }, 20s)) << textsOf(pid);
    saveScreenAround(pid, QStringLiteral("Идёт звонок в Google Meet"), QStringLiteral("e2e-conversation-call-offer-meet"));
    // The offer's own button silences that site.
    ASSERT_TRUE(waitUntil([&] { return pressAccessible(pid, QStringLiteral("Не предлагать для meet.google.com")); }, 15s)) << textsOf(pid);
    ASSERT_TRUE(waitUntil([&] { return !shows(pid, QStringLiteral("Идёт звонок в Google Meet")); }, 15s)) << textsOf(pid);
    const qsizetype silenced = app->lineCount();
    EXPECT_TRUE(waitUntil(
        [] {
            TypedSettings settings(TypedSettings::applicationSettingsPath());
            const auto ignored = settings.jsonValue(QStringLiteral("VeskoMac.callIgnoredApps"));
            return ignored && ignored->is_object() && ignored->contains("site:meet.google.com");
        },
        10s))
        << "the silenced site is not kept";

    // The meeting goes on for a while and is not offered again.
    for (int round = 0; round < 3; ++round)
        ConversationSinks::playInto(ConversationSinks::callSink, theirs);
    EXPECT_FALSE(app->findLine(meet, silenced).has_value()) << app->transcript(200).toStdString();
    EXPECT_FALSE(shows(pid, QStringLiteral("Идёт звонок в Google Meet"))) << textsOf(pid);

    // The same browser leaves it for a meeting on another site: that one is offered.
    const qsizetype switched = app->lineCount();
    ASSERT_TRUE(browser.switchTo(QStringLiteral("https://app.zoom.us/wc/84512345678/join"), QStringLiteral("Zoom Meeting — Chromium")));
    ASSERT_TRUE(offeredIn(QRegularExpression(QStringLiteral("Call offer app= chromium site= app.zoom.us")), switched))
        << "no offer for the other meeting\n" << app->transcript(200).toStdString();
    ASSERT_TRUE(waitUntil([&] { return shows(pid, QStringLiteral("Идёт звонок в Zoom")); }, 20s)) << textsOf(pid);
    EXPECT_TRUE(waitUntil([&] { return accessibleExtents(pid, QStringLiteral("Не предлагать для app.zoom.us")).has_value(); }, 10s))
        << textsOf(pid);
    EXPECT_FALSE(app->findLine(meet, silenced).has_value()) << app->transcript(200).toStdString();
    saveScreenAround(pid, QStringLiteral("Идёт звонок в Zoom"), QStringLiteral("e2e-conversation-call-offer-other-site"));
    desktop.quit();
}

// The services go away while a conversation is recorded: its processing on this computer
// ends all the same, the summary that needs the service says in Russian why it did not come,
// and nothing of the record is lost. Once they are back the record goes up by itself,
// "Повторить" brings the summary, and the service holds the one conversation, the summary in it.
TEST_F(ConversationRoad, AnOutageDuringItsUploadLosesNothingAndItIsSyncedOnceBack)
{
    RoadSpeech speech;
    ASSERT_TRUE(speech.synthesize());
    QString error;
    ASSERT_TRUE(launchForTheRoad(desktop, &error, [&] { desktop.routeThroughRelays(); })) << error.toStdString();
    AppProcess *app = desktop.app();
    const qint64 pid = app->processId();

    ASSERT_TRUE(pressChord(recordKey));
    ASSERT_TRUE(waitUntil([&] { return stateName(onlyConversation()) == u"recording"; }, 20s))
        << "the chord started no recording\n" << textsOf(pid) << "\n" << app->transcript().toStdString();
    ASSERT_TRUE(ConversationSinks::playInto(ConversationSinks::micSink, speech.mine));
    ASSERT_TRUE(ConversationSinks::playInto(ConversationSinks::callSink, speech.theirs));
    // The services go away before the recording ends: nothing sent to them arrives.
    desktop.stopServices();
    const std::size_t uploadsBefore = service.uploads().size();
    ASSERT_TRUE(pressChord(recordKey));

    std::optional<ConversationRecord> record = finishedConversation(240s);
    ASSERT_TRUE(record && !ConversationRecord::isUnfinished(record->state))
        << "state " << stateName(record).toStdString() << "\n" << app->transcript(400).toStdString();
    ASSERT_EQ(record->state, ConversationRecord::State::ready) << app->transcript(400).toStdString();
    ASSERT_FALSE(record->turns.isEmpty()) << "the random model heard nothing";
    const QString id = record->id;
    const QList<ConversationTurn> turns = record->turns;

    // The summary could not be asked for: the detail says why, in Russian, and offers a retry.
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Разговоры")); }, 15s)) << textsOf(pid);
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, record->title); }, 15s)) << textsOf(pid);
    ASSERT_TRUE(waitUntil([&] { return shows(pid, QStringLiteral("Повторить")); }, 60s))
        << "no failed summary shows\n" << textsOf(pid) << "\n" << app->transcript(400).toStdString();
    // The reason is the service client's, for a service that cannot be reached.
    const QStringList unreachable = {QStringLiteral("Не удалось подключиться к серверу Vesko."),
                                     QStringLiteral("Соединение прервалось. Проверь подключение и повтори."),
                                     QStringLiteral("Не удалось связаться с сервером. Попробуй ещё раз.")};
    EXPECT_TRUE(waitUntil(
        [&] {
            const QStringList shown = accessibleTexts(pid);
            return shown.contains(QStringLiteral("Итоги не получились"))
                   && std::any_of(unreachable.begin(), unreachable.end(), [&](const QString &reason) { return shown.contains(reason); });
        },
        10s))
        << "the failure does not say why\n" << textsOf(pid);
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    EXPECT_TRUE(app->saveScreenshot(QStringLiteral("e2e-conversation-outage")));
    EXPECT_EQ(service.uploads().size(), uploadsBefore);
    EXPECT_FALSE(service.stored(id));

    // Back: the record goes up by itself, as it is.
    ASSERT_TRUE(desktop.restartServices());
    std::optional<FakeConversationService::Stored> uploaded;
    ASSERT_TRUE(waitUntil([&] { return (uploaded = service.stored(id)).has_value(); }, 150s))
        << "uploads " << service.uploads().size() << "\n" << app->transcript(400).toStdString();
    EXPECT_EQ(unpackConversationRecord(uploaded->payload, id).turns, turns);

    // "Повторить" brings the summary, which goes up with the same record.
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Повторить")); }, 15s)) << textsOf(pid);
    record = summarisedConversation(60s);
    ASSERT_TRUE(record && record->summary)
        << "requests " << service.summaryRequests().size() << "\n" << app->transcript(400).toStdString();
    EXPECT_TRUE(waitUntil(
        [&] {
            uploaded = service.stored(id);
            try {
                return uploaded && unpackConversationRecord(uploaded->payload, id).summary.has_value();
            } catch (const std::exception &) {
                return false;
            }
        },
        150s))
        << "uploads " << service.uploads().size() << "\n" << app->transcript(400).toStdString();

    // One conversation, here and at the service: every upload names the same one.
    EXPECT_EQ(storedConversations().size(), 1);
    for (const test::RecordedRequest &put : service.uploads())
        EXPECT_TRUE(put.path.endsWith(id.toLower())) << put.path.toStdString();
    EXPECT_TRUE(app->isRunning());
    desktop.quit();
}

// The people pages and the attach sheet over the engine on a temporary library: a person's
// figures, open item, quotes and cards, renaming and deleting, the unnamed voices, and the
// sheet's folder ticks and voice choice.
#include "enginefixture.h"

#include "personscreens.h"

#include <conversations/records/conversationdisplay.h>

#include <QDir>
#include <QSignalSpy>

using namespace vesko;
using namespace vesko::test;

namespace {

using vesko::test::turn;

// One id ties the test data together: the directory entry, the speaker link in pageRecord() and
// the id given to the page and the sheet all use it, so a record counts as the person's only when
// all of them agree.
const QString kPagePerson = QStringLiteral("c3000000-0000-4000-8000-000000000001");

/// A ready conversation in which speaker 0 is the person (when linked) and speaker 1 speaks too.
ConversationRecord pageRecord(int n, bool linked, double duration = 60)
{
    ConversationRecord r = makeRecord(n);
    r.duration = duration;
    // Each voice speaks alone in exactly one turn, which gives it a count of one reply and a
    // sample text of its own. The number n in the text tells apart the samples of different
    // conversations.
    r.turns = ConversationTurn::renumbered({turn(0, 2, {0}, QStringLiteral("первая %1").arg(n), 2),
                                            turn(2, 6, {1}, QStringLiteral("вторая реплика %1").arg(n), 2)});
    r.speakerOrder = {0, 1};
    if (linked) {
        // Link and name are set together, and for speaker 0 only. Speaker 1 stays unnamed even in
        // a linked record, and an unlinked record yields two unnamed voices.
        r.speakerPeople[0] = kPagePerson;
        r.speakerNames[0] = QStringLiteral("Вера Соколова");
    }
    return r;
}

// The numbers in done are positions in items, not a count. {0} finishes a list of one item, while
// with two items it leaves the second one open.
ConversationSummary pageSummary(QStringList items, QList<int> done)
{
    ConversationSummary summary;
    summary.overview = QStringLiteral("Обсудили план");
    summary.items = std::move(items);
    summary.done = std::move(done);
    return summary;
}

// Lives in the test, outside the playback that the sheet owns, so the test can still read what was
// opened and whether sound is on after the sheet has dropped its playback.
struct SheetMedia {
    QStringList opened;
    bool playing = false;
};

// Holds a reference to the SheetMedia, which must therefore be declared before the sheet so that
// it is destroyed after it. Only the position belongs to the single playback, so a newly opened
// file starts at 0.
class SheetPlayback final : public ConversationPlayback {
public:
    explicit SheetPlayback(SheetMedia &media) : m(media) {}
    double duration() const override { return 60; }
    double position() const override { return position_; }
    void setPosition(double seconds) override { position_ = seconds; }
    void setRate(float) override {}
    // The assignment is also the result: starting sets the shared flag and reports success, so
    // this playback cannot refuse.
    bool play() override { return m.playing = true; }
    void pause() override { m.playing = false; }
    // The callback is dropped, so a recording here never reports its end; samples stop only
    // through pause().
    void onEnded(std::function<void()>) override {}
    SheetMedia &m;
    double position_ = 0;
};

class PersonScreens : public Engine {
protected:
    // Called before signIn() in the tests that use it, so the person and the folder f1 are already
    // stored when the engine starts. The me flag and the contact choose between the identity lines
    // of the page.
    void seedPagePerson(bool me = false, std::optional<QString> contact = std::nullopt)
    {
        ConversationDirectory directory;
        directory.people = {{kPagePerson, QStringLiteral("Вера Соколова"), me, contact, kStart}};
        directory.folders = {{QStringLiteral("f1"), QStringLiteral("Работа"), {}, {}, {}, kStart}};
        storeDirectory(directory);
    }
    // The page gets the clock first, then the engine, and the person last. The engine is passed as
    // a plain pointer and stays owned by the fixture.
    void openPage(ConversationPersonModel &page)
    {
        page.setClock(&clock);
        page.setEngine(model.get());
        page.setPersonID(kPagePerson);
    }
};

} // namespace

TEST_F(PersonScreens, ThePersonPageCountsEveryConversationAndShowsTheNewestTwenty)
{
    seedPagePerson(false, QStringLiteral("contact-1"));
    // The first recording lasts 3930 - 1440 = 2490 s and the other 24 last 60 s each, 1440 s
    // together. The sum is 3930 s, or 65.5 minutes, which must be rounded to 1 h 6 min; cutting
    // off the half minute would give 1 h 5 min.
    for (int n = 1; n <= 25; ++n)
        store(pageRecord(n, true, n == 1 ? 3930 - 24 * 60 : 60));
    // Without a link this conversation must add nothing to the count of 25 or to the total length.
    store(pageRecord(26, false));
    signIn();
    ConversationPersonModel page;
    openPage(page);
    EXPECT_EQ(page.name(), QStringLiteral("Вера Соколова"));
    EXPECT_EQ(page.initials(), QStringLiteral("ВС"));
    EXPECT_EQ(page.identityLine(), QStringLiteral("Из контактов"));
    EXPECT_TRUE(page.hasActions());
    EXPECT_EQ(page.countText(), QStringLiteral("25 разговоров"));
    EXPECT_EQ(page.lengthText(), QStringLiteral("1 ч 6 мин записей"));
    EXPECT_EQ(page.lastText(), QStringLiteral("последний сегодня"));
    // The limit of twenty applies to the cards only; the count above still covers all 25. A lower
    // number means a newer conversation, so the cards run from 1 to 20.
    ASSERT_EQ(page.cards()->count(), 20);
    EXPECT_EQ(page.cards()->value(0, QStringLiteral("recordID")).toString(), recordUuid(1));
    EXPECT_EQ(page.cards()->value(19, QStringLiteral("recordID")).toString(), recordUuid(20));
    EXPECT_FALSE(page.hasLeftOff());
    EXPECT_TRUE(page.canFindConversation());
}

TEST_F(PersonScreens, WhereWeLeftOffSkipsOutdatedAndFinishedSummaries)
{
    seedPagePerson();
    // Has an open item and is the newest, so only the outdated mark keeps it from being chosen as
    // the place where the talk left off.
    ConversationRecord newest = pageRecord(1, true);
    newest.summary = pageSummary({QStringLiteral("Позвонить")}, {});
    newest.summaryOutdated = true;
    // Its single item is done, so it has nothing left to offer and the search must go on to the
    // next older conversation.
    ConversationRecord finished = pageRecord(2, true);
    finished.summary = pageSummary({QStringLiteral("Готово")}, {0});
    // Item 0 is done, so the text shown must be item 1, the first one still open.
    ConversationRecord open = pageRecord(3, true);
    open.summary = pageSummary({QStringLiteral("Прочитать"), QStringLiteral("Отправить счёт")}, {0});
    // Seven quotes, the person's own voice, newest conversations first.
    for (ConversationRecord *record : {&newest, &finished, &open}) {
        // Three quotes in each of three records make nine, more than the five the page shows. With
        // the newest first, those are three from conversation 1 and two from conversation 2.
        for (int i = 0; i < 3; ++i)
            record->summary->highlights.append({QStringLiteral("мысль %1").arg(i), 0, 0, 0});
    }
    // A quote at a turn shared by two voices does not count.
    open.turns.prepend(turn(10, 12, {0, 1}, QStringLiteral("вместе"), 1));
    // The prepended turn shifts the others, so the list is numbered again from its new order.
    open.turns = ConversationTurn::renumbered(open.turns);
    // The 10 equals the start of the shared turn, just as the 0 in the other quotes equals the
    // start of the turn that speaker 0 has alone.
    open.summary->highlights.prepend({QStringLiteral("общая"), 0, 10, 0});
    store(newest);
    store(finished);
    store(open);
    signIn();
    ConversationPersonModel page;
    openPage(page);
    ASSERT_TRUE(page.hasLeftOff());
    EXPECT_EQ(page.leftOffRecordID(), recordUuid(3));
    EXPECT_EQ(page.leftOffText(), QStringLiteral("Отправить счёт"));
    EXPECT_EQ(page.leftOffMeta(), QStringLiteral("Разговор 3 · Сегодня"));
    ASSERT_EQ(page.quotes()->count(), 5);
    // An outdated summary is passed over for the open item only: its quotes still come first here,
    // and its overview still fills the preview of the first card.
    EXPECT_EQ(page.quotes()->value(0, QStringLiteral("recordID")).toString(), recordUuid(1));
    EXPECT_EQ(page.quotes()->value(0, QStringLiteral("quote")).toString(), QStringLiteral("«мысль 0»"));
    EXPECT_EQ(page.quotes()->value(0, QStringLiteral("meta")).toString(), QStringLiteral("Разговор 1 · Сегодня · 00:00"));
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(page.quotes()->value(i, QStringLiteral("quote")).toString(), QStringLiteral("«общая»"));
    EXPECT_EQ(page.cards()->value(0, QStringLiteral("preview")).toString(), QStringLiteral("Обсудили план"));
}

TEST_F(PersonScreens, RenamingAndDeletingGoThroughTheEngine)
{
    seedPagePerson();
    store(pageRecord(1, true));
    signIn();
    ConversationPersonModel page;
    openPage(page);
    // A name of nothing but spaces is ignored, and the old name stays.
    page.rename(QStringLiteral("   "));
    EXPECT_EQ(page.name(), QStringLiteral("Вера Соколова"));
    // Longer names are cut to 80 characters, and the cut name must also reach the speaker label in
    // the linked conversation, not just the directory.
    page.rename(QString(100, QChar(u'я')));
    EXPECT_EQ(page.name(), QString(80, QChar(u'я')));
    EXPECT_EQ(current(1).speakerNames.at(0), QString(80, QChar(u'я')));
    EXPECT_EQ(page.deleteTitle(), QStringLiteral("Удалить «") + QString(80, QChar(u'я')) + QStringLiteral("» из людей?"));

    // The spy has to exist before remove(), because the signal is counted right after the call
    // without running the event loop.
    QSignalSpy removed(&page, &ConversationPersonModel::removed);
    page.remove();
    EXPECT_EQ(removed.count(), 1);
    EXPECT_FALSE(model->directory().person(kPagePerson));
    EXPECT_FALSE(page.known());
    // The conversation and its turn labels stay.
    EXPECT_EQ(current(1).speakerNames.at(0), QString(80, QChar(u'я')));
    // Only the link to the person goes. Speaker 0 keeps the name as a plain label, so the
    // transcript reads as before.
    EXPECT_FALSE(current(1).speakerPeople.count(0));
}

TEST_F(PersonScreens, TheUsersOwnPageAndAnEmptyPage)
{
    // Both the user's mark and a contact are set, to show that the mark decides the identity line
    // and also takes away the actions.
    seedPagePerson(true, QStringLiteral("contact-1"));
    // The only conversation is still processing and has no link set here, so figures, quotes and
    // the open item have nothing to draw on.
    store(makeRecord(1, kEngineOwner, 0, ConversationRecord::State::processing));
    signIn();
    ConversationPersonModel page;
    openPage(page);
    EXPECT_EQ(page.identityLine(), QStringLiteral("Это ты · имя из профиля"));
    EXPECT_FALSE(page.hasActions());
    EXPECT_FALSE(page.hasConversations());
    EXPECT_FALSE(page.hasLeftOff());
    EXPECT_EQ(page.quotes()->count(), 0);
    EXPECT_FALSE(page.canFindConversation());
}

TEST_F(PersonScreens, UnnamedVoicesListTheFirstFortyWithTheirGuessOrCount)
{
    // These 23 conversations give two voices each, 46 in all; conversation 24 brings the number to
    // 48.
    for (int n = 1; n <= 23; ++n)
        store(pageRecord(n, false));
    ConversationRecord shared = pageRecord(24, false);
    // Both voices are heard only together in one turn. They still count as voices, but with no
    // reply of their own.
    shared.turns = ConversationTurn::renumbered({turn(0, 1, {0, 1}, QStringLiteral("вместе"), 1)});
    store(shared);
    // A failed conversation adds no voices, so the total stays at 48.
    store(makeRecord(30, kEngineOwner, 0, ConversationRecord::State::failed));
    signIn();
    UnnamedVoices page;
    page.setEngine(model.get());
    // The free function returns every voice, while the page model stops at 40. With two voices per
    // conversation that covers conversations 1 to 20.
    ASSERT_EQ(unnamedVoices(model->records()).size(), 48);
    ASSERT_EQ(page.voices()->count(), 40);
    EXPECT_EQ(page.voices()->value(0, QStringLiteral("name")).toString(), QStringLiteral("Говорящий 1"));
    EXPECT_EQ(page.voices()->value(0, QStringLiteral("detail")).toString(), QStringLiteral("Разговор 1 · 1 реплика"));
    EXPECT_FALSE(page.empty());

    UnnamedVoices last;
    store(shared);
    // The old engine is destroyed before SetUp() is called by hand to make the next one, and the
    // new engine needs its own signIn() before a page is attached.
    model.reset();
    drain();
    SetUp();
    signIn();
    last.setEngine(model.get());
    bool sawShared = false;
    for (int i = 0; i < last.voices()->count(); ++i) {
        if (last.voices()->value(i, QStringLiteral("recordID")).toString() == recordUuid(24)) {
            EXPECT_EQ(last.voices()->value(i, QStringLiteral("detail")).toString(), QStringLiteral("Разговор 24 · 0 реплик"));
            sawShared = true;
        }
    }
    // Conversation 24 is the oldest: it is past the first forty.
    EXPECT_FALSE(sawShared);
}

TEST_F(PersonScreens, FolderTicksSurviveTheQueryAndAreAllAdded)
{
    seedPagePerson();
    ConversationRecord filed = pageRecord(1, false);
    filed.folderID = QStringLiteral("f1");
    store(filed);
    store(pageRecord(2, false));
    ConversationRecord other = pageRecord(3, false);
    other.title = QStringLiteral("Планёрка");
    store(other);
    // A failed conversation can still be filed in a folder, so it is one of the three rows: 2, 3
    // and 4.
    store(makeRecord(4, kEngineOwner, 0, ConversationRecord::State::failed));
    signIn();
    ConversationAttachSheetModel sheet;
    sheet.setEngine(model.get());
    sheet.setFolderID(QStringLiteral("f1"));
    ASSERT_EQ(sheet.conversations()->count(), 3); // not the one already in the folder
    EXPECT_EQ(sheet.addTitle(), QStringLiteral("Добавить · 0"));
    // With a folder set, activate() ticks a row; with a person set, the same call opens the voices
    // of that conversation.
    sheet.activate(recordUuid(2));
    sheet.activate(recordUuid(3));
    // The query is trimmed and compared without regard to case, so it finds only the title of
    // conversation 3. Conversation 2 drops out of the list but must keep its tick, hence the 2 in
    // the button title.
    sheet.setQuery(QStringLiteral("  планЁрка "));
    ASSERT_EQ(sheet.conversations()->count(), 1);
    EXPECT_TRUE(sheet.conversations()->value(0, QStringLiteral("ticked")).toBool());
    EXPECT_EQ(sheet.addTitle(), QStringLiteral("Добавить · 2"));
    QSignalSpy done(&sheet, &ConversationAttachSheetModel::done);
    // Adds every ticked conversation, including number 2, which the query still hides. The
    // unticked number 4 stays without a folder, and no undo is offered.
    sheet.addToFolder();
    EXPECT_EQ(done.count(), 1);
    EXPECT_EQ(current(2).folderID, QStringLiteral("f1"));
    EXPECT_EQ(current(3).folderID, QStringLiteral("f1"));
    EXPECT_FALSE(current(4).folderID);
    EXPECT_FALSE(model->pendingUndo());
}

TEST_F(PersonScreens, ThePersonsVoiceIsFoundInTheLastChosenConversation)
{
    seedPagePerson();
    store(pageRecord(1, false));
    store(pageRecord(2, false));
    store(makeRecord(3, kEngineOwner, 0, ConversationRecord::State::processing));
    // Four bytes are enough, because the fake playback never reads the file; it only has to be
    // there for the audio lookup.
    for (int n : {1, 2})
        TestEnvironment::writeFile(folder(n) + QStringLiteral("/audio.wav"), "RIFF");
    signIn();
    SheetMedia media;
    ConversationAttachSheetModel sheet;
    sheet.usePlayback([&](const QString &file) -> std::unique_ptr<ConversationPlayback> {
        // The last path component is the file name, so its parent folder names the conversation,
        // and that is what gets logged. Any other path is logged whole and would fail the
        // comparison below.
        media.opened.append(QDir(file).dirName() == QStringLiteral("audio.wav") ? QFileInfo(file).dir().dirName() : file);
        return std::make_unique<SheetPlayback>(media);
    }, &clock);
    sheet.setEngine(model.get());
    sheet.setPersonID(kPagePerson);
    ASSERT_EQ(sheet.conversations()->count(), 2); // not the one still processing

    // A, back, B before A's lookup ends: only B's audio is loaded.
    sheet.activate(recordUuid(1));
    EXPECT_TRUE(sheet.showsVoices());
    sheet.back();
    EXPECT_FALSE(sheet.showsVoices());
    sheet.activate(recordUuid(2));
    // The voices are shown at once, but the audio is looked up in the background, so the test has
    // to wait for the player.
    ASSERT_TRUE(spinUntil([&] { return sheet.playerReady(); }));
    // Gives the abandoned lookup of conversation 1 time to finish too; without this, a late load
    // of its file could come after the comparison and go unnoticed.
    settle();
    EXPECT_EQ(media.opened, QStringList{recordUuid(2)});
    EXPECT_EQ(sheet.voicesTitle(), QStringLiteral("Какой голос принадлежит Вера Соколова?"));
    ASSERT_EQ(sheet.voices()->count(), 2);
    EXPECT_EQ(sheet.voices()->value(1, QStringLiteral("sample")).toString(), QStringLiteral("вторая реплика 2"));

    sheet.toggleSample(1);
    EXPECT_TRUE(sheet.voices()->value(1, QStringLiteral("playing")).toBool());
    // Only one sample plays at a time: starting voice 0 must clear the mark of voice 1.
    sheet.toggleSample(0);
    EXPECT_FALSE(sheet.voices()->value(1, QStringLiteral("playing")).toBool());
    EXPECT_TRUE(sheet.voices()->value(0, QStringLiteral("playing")).toBool());

    // Choosing another conversation drops the file at once.
    sheet.back();
    EXPECT_FALSE(media.playing);
    sheet.activate(recordUuid(1));
    // Read before any events run: the player of conversation 2 must not pass for that of
    // conversation 1. Until the new file is found, the note says which device has the audio and
    // lets the voice be chosen by its replies.
    EXPECT_FALSE(sheet.playerReady());
    EXPECT_EQ(sheet.audioNote(), QStringLiteral("Аудио осталось ") + conversationRecordingDeviceText(current(1))
                                     + QStringLiteral(". Выбери голос по репликам."));
    ASSERT_TRUE(spinUntil([&] { return sheet.playerReady(); }));

    sheet.chooseVoice(1);
    EXPECT_EQ(sheet.linkTitle(), QStringLiteral("Это Вера Соколова"));
    QSignalSpy done(&sheet, &ConversationAttachSheetModel::done);
    sheet.link();
    EXPECT_EQ(done.count(), 1);
    // The link is stored under speaker 1, the voice chosen, and not under the first speaker.
    // Unlike filing in a folder, it leaves an undo.
    EXPECT_EQ(current(1).speakerPeople.at(1), kPagePerson);
    EXPECT_EQ(model->pendingUndo()->label, QStringLiteral("Голос подписан"));
}

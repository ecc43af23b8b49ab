// The conversations page without a window: its pure helpers (hashes, colours, day titles, row
// texts, folder names, drops) and ConversationsWorkspaceModel over the engine on a temporary
// library and a virtual clock: list widths, filters and search, the popover, routes, the row
// menu, the trash toast, the notice and the import guard.
#include "enginefixture.h"

#include "clock.h"
#include "typedsettings.h"

#include <controls/soundeffect.h>
#include <conversations/views/conversationpermissions.h>
#include <conversations/views/conversationsettings.h>
#include <conversations/views/conversationsworkspacemodel.h>
#include <conversations/views/favicons.h>
#include <conversations/views/workspacehelpers.h>

#include "changesignals.h"
#include "fakehttpserver.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTimeZone>

namespace vesko::test {
namespace {

// Keeps each effect with its volume in the order of the calls instead of playing it, so a test can
// compare what the page asked for and in which order.
class RecordingSounds final : public controls::SoundEffectPlayer {
public:
    void play(controls::InterfaceSound effect, float volume) override { played.append({effect, volume}); }
    QList<std::pair<controls::InterfaceSound, float>> played;
};

// A recording with one turn of one second for each entry of the order. The texts are numbered by
// position, not by speaker: the order {3, 8} gives "реплика 0" to speaker 3 and "реплика 1" to
// speaker 8. Names and people are keyed by speaker number.
ConversationRecord spokenRecord(int n, QList<int> order, std::map<int, QString> names = {}, std::map<int, QString> people = {})
{
    ConversationRecord r = makeRecord(n);
    r.speakerOrder = order;
    for (qsizetype i = 0; i < order.size(); ++i)
        r.turns.append(turn(double(i), double(i) + 1, {order[i]}, QStringLiteral("реплика %1").arg(i)));
    r.speakerNames = std::move(names);
    r.speakerPeople = std::move(people);
    return r;
}

// A folder whose symbol and colour stay unset unless given; several tests depend on unset being
// different from a stored value.
ConversationFolder namedFolder(const QString &id, const QString &name, std::optional<QString> symbol = std::nullopt,
                               std::optional<int> color = std::nullopt)
{
    ConversationFolder folder;
    folder.id = id;
    folder.name = name;
    folder.symbol = std::move(symbol);
    folder.color = color;
    return folder;
}

ConversationPerson namedPerson(const QString &id, const QString &name)
{
    ConversationPerson person;
    person.id = id;
    person.name = name;
    return person;
}

} // namespace

// The values fit a hash that multiplies by 31, adds the next scalar and keeps the result modulo
// 65536: "abc" goes 97, 3105, 96354, which leaves 30818. The emoji is one scalar, 128512, and
// leaves 62976; taking its two UTF-16 halves one by one would give 3427 instead.
TEST(WorkspaceHelpers, StableNameHashWalksUnicodeScalars)
{
    const struct {
        QString text;
        int hash;
    } cases[] = {{QString(), 0}, {QStringLiteral("a"), 97}, {QStringLiteral("abc"), 30818}, {QStringLiteral("Я"), 1071},
                 {QString::fromUcs4(U"\U0001F600"), 62976}};
    for (const auto &c : cases)
        EXPECT_EQ(stableNameHash(c.text), c.hash) << c.text.toStdString();
    // Never above 65,535, whatever the length.
    EXPECT_LE(stableNameHash(QString(5000, QChar(0xFFFF))), 65535);
}

TEST(WorkspaceHelpers, SpeakerColoursProbePastTakenColours)
{
    // Speakers without a linked person start from their own number, so with nothing taken 0, 1 and
    // 2 keep their colours.
    EXPECT_EQ((QList<int>{speakerColorIndex(spokenRecord(1, {0, 1, 2}), 0), speakerColorIndex(spokenRecord(1, {0, 1, 2}), 1),
                          speakerColorIndex(spokenRecord(1, {0, 1, 2}), 2)}),
              (QList<int>{0, 1, 2}));
    // Seven unlinked speakers: the seventh finds every colour taken and keeps 6 mod 6.
    EXPECT_EQ(speakerColorIndex(spokenRecord(1, {0, 1, 2, 3, 4, 5, 6}), 6), 0);
    // Two people whose ids hash to the same colour: the second moves on by one.
    const QString first = QStringLiteral("a"); // 97 % 6 = 1
    const QString second = QStringLiteral("g"); // 103 % 6 = 1
    // Guards the premise: if the hash changed and the two ids no longer met on one colour, the
    // checks below would not test the probing.
    ASSERT_EQ(stableNameHash(first) % 6, stableNameHash(second) % 6);
    const ConversationRecord linked = spokenRecord(1, {3, 8}, {}, {{3, first}, {8, second}});
    EXPECT_EQ(speakerColorIndex(linked, 3), 1);
    EXPECT_EQ(speakerColorIndex(linked, 8), 2);
    // One person on two speakers still gives two colours.
    const ConversationRecord twice = spokenRecord(1, {0, 1}, {}, {{0, first}, {1, first}});
    EXPECT_NE(speakerColorIndex(twice, 0), speakerColorIndex(twice, 1));
    // A speaker outside the order is coloured after the listed ones, from 0.
    EXPECT_EQ(speakerColorIndex(spokenRecord(1, {0, 1}), 9), 2);
}

TEST(WorkspaceHelpers, FolderColoursWrapAtSevenAndNegativeIndicesHaveNone)
{
    // Stored numbers wrap modulo 7, so 13 and 20 both give 6. A negative number is treated like an
    // unset one and does not wrap.
    const struct {
        std::optional<int> stored;
        std::optional<int> index;
    } cases[] = {{std::nullopt, std::nullopt}, {0, 0}, {6, 6}, {7, 0}, {13, 6}, {20, 6}, {-1, std::nullopt}};
    // The -99 only labels the unset case in a failure message.
    for (const auto &c : cases)
        EXPECT_EQ(folderColorIndex(c.stored), c.index) << c.stored.value_or(-99);
}

TEST(WorkspaceHelpers, FiltersAreEqualOnlyInCaseAndPayload)
{
    using F = ConversationFilter;
    EXPECT_EQ(F::folder(std::nullopt), F::folder(std::nullopt));
    // "In no folder" and "in the folder with an empty id" are two different filters, so the
    // missing value must not be folded into an empty string.
    EXPECT_NE(F::folder(std::nullopt), F::folder(QStringLiteral("")));
    EXPECT_NE(F::person(QStringLiteral("x")), F::folder(QStringLiteral("x")));
    EXPECT_EQ(F::person(QStringLiteral("x")), F::person(QStringLiteral("x")));
    // Equal filters must hash equally, or a lookup in a hashed container would miss them.
    EXPECT_EQ(qHash(F::folder(QStringLiteral("x"))), qHash(F::folder(QStringLiteral("x"))));
    EXPECT_NE(F::all(), F::unnamed());
}

TEST(WorkspaceHelpers, UnnamedSpeakersCountOnlySpeakingOnesWithoutAnEntry)
{
    // Speaker 1 has an entry with an empty name, and the entry alone is enough to leave it out.
    // Speaker 7, added to the order below, has no turn and is left out as well, so 0 and 2 remain.
    ConversationRecord r = spokenRecord(1, {0, 1, 2}, {{1, QString()}});
    r.speakerOrder.append(7); // listed but silent
    EXPECT_EQ(unnamedSpeakers(r), (QList<int>{0, 2}));
}

TEST(WorkspaceHelpers, DaySectionsCompareOnlyTheLastSection)
{
    // The recordings and the current moment are built in the system's zone, so the expected day
    // borders hold on a machine in any zone.
    const QTimeZone zone = QTimeZone::systemTimeZone();
    const QDateTime now(QDate(2026, 12, 16), QTime(15, 0), zone);
    const auto at = [&](QDate day, QTime time = QTime(10, 0)) {
        ConversationRecord r = makeRecord(1);
        r.created = QDateTime(day, time, zone);
        return r;
    };
    // The border is the calendar day, not 24 hours: 00:01 is almost 15 hours before the current
    // moment and is still today, while 23:59 is only two minutes earlier and is already yesterday.
    // Older days show day and month without the year.
    const struct {
        QDate day;
        QTime time;
        const char *title;
    } titles[] = {
        {QDate(2026, 12, 16), QTime(0, 1), "Сегодня"},
        {QDate(2026, 12, 15), QTime(23, 59), "Вчера"},
        {QDate(2026, 12, 14), QTime(9, 0), "14 декабря"},
        {QDate(2026, 3, 1), QTime(9, 0), "1 марта"},
    };
    for (const auto &t : titles) {
        const auto one = conversationDaySections({at(t.day, t.time)}, now);
        ASSERT_EQ(one.size(), 1) << t.title;
        EXPECT_EQ(one.front().title, QString::fromUtf8(t.title));
    }
    // Same day and month, two years: together when neighbours, apart otherwise.
    const QList<ConversationRecord> adjacent{at(QDate(2025, 12, 14)), at(QDate(2024, 12, 14))};
    EXPECT_EQ(conversationDaySections(adjacent, now).size(), 1);
    const QList<ConversationRecord> apart{at(QDate(2025, 12, 14)), at(QDate(2025, 3, 1)), at(QDate(2024, 12, 14))};
    const auto sections = conversationDaySections(apart, now);
    ASSERT_EQ(sections.size(), 3);
    EXPECT_EQ(sections[0].title, sections[2].title);
    // Rows are positions in the list that was passed in, so the third recording is row 2 even
    // though it is the only one in its section.
    EXPECT_EQ(sections[2].rows, QList<int>{2});
    EXPECT_TRUE(conversationDaySections({}, now).isEmpty());
}

TEST(WorkspaceHelpers, RowMetaAndSnippet)
{
    ConversationRecord r = makeRecord(1);
    r.created = QDateTime(QDate(2026, 12, 16), QTime(9, 5), QTimeZone::systemTimeZone());
    // 95 seconds is shown as 2 minutes below, so the length is not simply cut down to whole
    // minutes.
    r.duration = 95;
    const struct {
        ConversationRecord::State state;
        std::optional<QString> progress;
        QString meta;
    } cases[] = {
        {ConversationRecord::State::recording, std::nullopt, QStringLiteral("Идёт запись")},
        {ConversationRecord::State::processing, std::nullopt, QStringLiteral("Обрабатывается")},
        {ConversationRecord::State::processing, QStringLiteral("Распознаём 40 %"), QStringLiteral("Распознаём 40 %")},
        {ConversationRecord::State::ready, std::nullopt, QStringLiteral("9:05 · 2 мин")},
        {ConversationRecord::State::failed, std::nullopt, QStringLiteral("9:05 · не обработан")},
    };
    // A progress text replaces the general one while processing. A failed recording keeps its time
    // but shows the failure in place of the length.
    for (const auto &c : cases) {
        r.state = c.state;
        EXPECT_EQ(conversationMetaText(r, c.progress), c.meta);
    }

    ConversationRecord spoken = spokenRecord(2, {0, 1});
    // A turn with no speaker goes in front and moves the others by one: "реплика 0" is now at 1
    // and "реплика 1" at 2. The results below are positions in this longer list.
    spoken.turns.prepend(turn(0, 0.5, {}, QStringLiteral("шум")));
    // Without a query there is no turn to point at, so the result is empty and not the first turn.
    EXPECT_EQ(snippetTurn(spoken, QString()), std::nullopt);
    // A speaker's default name, typed in lower case, finds that speaker's first turn.
    EXPECT_EQ(snippetTurn(spoken, QStringLiteral("говорящий 2")), 2);
    EXPECT_EQ(turnSpeakerLabel(spoken, spoken.turns[0]), QStringLiteral("Говорящий не определён"));
    // The match ignores case in the turn's text just as it does in the speaker's name.
    EXPECT_EQ(snippetTurn(spoken, QStringLiteral("РЕПЛИКА 0")), 1);
    EXPECT_EQ(snippetTurn(spoken, QStringLiteral("нет такого")), std::nullopt);
}

// The three fields are the name, the application id and the site. The id of an imported file wins
// and the name is quoted as a file name; otherwise a site is preferred to the application's name,
// which comes last.
TEST(WorkspaceHelpers, SourceTexts)
{
    EXPECT_EQ(conversationSourceHelp({QStringLiteral("встреча.m4a"), kImportedFileBundle, std::nullopt}),
              QStringLiteral("Загружено из файла «встреча.m4a»"));
    EXPECT_EQ(conversationSourceHelp({QStringLiteral("Браузер"), std::nullopt, QStringLiteral("team.example.org")}),
              QStringLiteral("Звонок на team.example.org"));
    EXPECT_EQ(conversationSourceHelp({QStringLiteral("Созвон"), std::nullopt, std::nullopt}), QStringLiteral("Звонок в Созвон"));
}

TEST(WorkspaceHelpers, NewFolderNamesSkipTakenOnesIgnoringCase)
{
    EXPECT_EQ(newFolderName({}), QStringLiteral("Новая папка"));
    QList<ConversationFolder> folders{namedFolder(QStringLiteral("1"), QStringLiteral("Новая папка")),
                                      namedFolder(QStringLiteral("2"), QStringLiteral("новая папка 2"))};
    // The bare name and number 2 are both taken, the latter in lower case, so the first free one
    // is 3.
    EXPECT_EQ(newFolderName(folders), QStringLiteral("Новая папка 3"));
    // With the bare name and every number from 2 to 99 taken, the search gives up and returns the
    // bare name again, so a caller cannot rely on the result being unique.
    for (int n = 3; n <= 99; ++n)
        folders.append(namedFolder(QString::number(n), QStringLiteral("Новая папка %1").arg(n)));
    EXPECT_EQ(newFolderName(folders), QStringLiteral("Новая папка"));
}

TEST(WorkspaceHelpers, DropsAreJudgedByExtension)
{
    // The process id keeps test runs at the same time from sharing and deleting one another's
    // folder.
    const QString dir = QDir::tempPath() + QStringLiteral("/vesko-drops-") + QString::number(QCoreApplication::applicationPid());
    // A folder with an audio extension has to exist on disk, as only the file system can tell it
    // from a file. The /x paths need not exist: they are judged by their extension alone.
    QDir().mkpath(dir + QStringLiteral("/folder.wav"));
    const struct {
        QStringList paths;
        std::optional<QString> taken;
    } cases[] = {
        {{QStringLiteral("/x/a.mp3")}, QStringLiteral("/x/a.mp3")},
        {{QStringLiteral("/x/a.m4a")}, QStringLiteral("/x/a.m4a")},
        {{QStringLiteral("/x/a.wav")}, QStringLiteral("/x/a.wav")},
        {{QStringLiteral("/x/a.mp4")}, QStringLiteral("/x/a.mp4")},
        {{QStringLiteral("/x/a.mov")}, QStringLiteral("/x/a.mov")},
        {{QStringLiteral("/x/a.txt")}, std::nullopt},
        {{dir + QStringLiteral("/folder.wav")}, std::nullopt},
        {{QStringLiteral("/x/recording")}, std::nullopt},
        {{QStringLiteral("/x/notes.txt"), QStringLiteral("/x/call.wav")}, QStringLiteral("/x/call.wav")},
    };
    // In the last case the text file comes first and is skipped, so the result is the first path
    // that can be imported and not simply the first path.
    for (const auto &c : cases)
        EXPECT_EQ(importableDrop(c.paths), c.taken) << c.paths.join(',').toStdString();
    QDir(dir).removeRecursively();
}

TEST(WorkspaceHelpers, RenameSavesOnceTheTextHasMoreThanSpacesAndTabs)
{
    EXPECT_FALSE(renameSavable(QString()));
    // The no-break space and the em space count as blank here too, not only the ordinary space and
    // the tab.
    EXPECT_FALSE(renameSavable(QStringLiteral(" \t\u00A0\u2003")));
    // A line break is not among the blanks, so a text made of nothing else can be saved.
    EXPECT_TRUE(renameSavable(QStringLiteral("\n")));
    EXPECT_TRUE(renameSavable(QStringLiteral("  Планёрка ")));
}

// --- the page ---------------------------------------------------------------------------------------

class Workspace : public Recording {
protected:
    // The page holds a plain pointer to this recorder through its hooks, so the recorder has to
    // live longer than the page. It is declared before the page, and TearDown drops the page
    // first.
    RecordingSounds sounds;
    QStringList shared;
    // Counts how often the page ran the dictation guard before starting a recording.
    int guards = 0;
    std::unique_ptr<ConversationsWorkspaceModel> page;

    // Builds the page over the fixture's model, settings and virtual clock. Most tests store their
    // data and sign in first, since the page is meant to open on a ready library; the test of the
    // empty library opens it before the sign-in.
    void open()
    {
        ConversationsWorkspaceModel::Hooks hooks;
        hooks.sounds = &sounds;
        hooks.shareText = [this](const QString &text) { shared.append(text); };
        // The guard finishes without waiting for anything, so a recording is held up only by the
        // page's own steps.
        hooks.ensureDictationIdle = [this]() -> QCoro::Task<> {
            ++guards;
            co_return;
        };
        page = std::make_unique<ConversationsWorkspaceModel>(*model, defaults, clock, std::move(hooks));
    }
    void TearDown() override
    {
        // The page refers to the model, the settings and the clock of the base fixture, so it must
        // go before the base tears them down.
        page.reset();
        Recording::TearDown();
    }
    // The ids in the order in which the list shows them, after the filter and the search have been
    // applied.
    QStringList listed() const
    {
        QStringList ids;
        for (const ConversationRecord &r : page->filteredRecords())
            ids.append(r.id);
        return ids;
    }
    // Entries are chosen by position, so the tests look the position up by kind. A kind the menu
    // lacks gives -1.
    int menuIndex(const QString &kind) const { return int(page->menuEntries()->kinds().indexOf(kind)); }
    // The first entry of this kind, narrowed by the title when one is given, or -1. The position
    // holds only for the entries as they are now: a toggle or a query rebuilds them.
    int filterIndex(const QString &kind, const QString &title = {}) const
    {
        const auto &entries = page->filterEntries()->entries();
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (entries[i].kind == kind && (title.isEmpty() || entries[i].title == title))
                return int(i);
        }
        return -1;
    }
};

TEST_F(Workspace, ListWidthFollowsThePageAndIsStoredOnlyWhenADragEnds)
{
    signIn();
    open();
    // A page of 700 leaves the list at most 260, which is also the least it gets, so the usual 320
    // does not fit.
    page->setPageWidth(700);
    EXPECT_EQ(page->maxListWidth(), 260);
    EXPECT_EQ(page->listWidth(), 260);

    page->setPageWidth(1200);
    EXPECT_EQ(page->listWidth(), 320);
    // From 320 the second drag alone would reach 820, so the width stops at 640, the most this
    // page allows. The setting is still unwritten at this point; only the end of the drag stores
    // it.
    page->dragDivider(100);
    page->dragDivider(500);
    EXPECT_EQ(page->listWidth(), 640);
    EXPECT_FALSE(defaults.value(ConversationsWorkspaceModel::listWidthKey()).isValid()) << "written while dragging";
    page->endDividerDrag();
    EXPECT_EQ(defaults.doubleValue(ConversationsWorkspaceModel::listWidthKey()), 640);
    EXPECT_EQ(page->listWidthValue(), QStringLiteral("640 пунктов"));

    // Accessibility steps of 20 within the bounds.
    page->incrementListWidth();
    EXPECT_EQ(page->listWidth(), 640);
    page->decrementListWidth();
    EXPECT_EQ(page->listWidth(), 620);

    // The stored number may be out of bounds, for instance written from elsewhere. The shown width
    // is bounded to 260 while the saved value still reads 100.
    defaults.setValue(ConversationsWorkspaceModel::listWidthKey(), 100.0);
    EXPECT_EQ(page->listWidth(), 260);
    EXPECT_EQ(page->savedListWidth(), 100);
    // A step stores a bounded value: 260, and not 100 - 20 = 80.
    page->decrementListWidth();
    EXPECT_EQ(page->savedListWidth(), 260);
}

TEST_F(Workspace, EachChangeAnnouncesOnceOnlyTheValuesThatDiffer)
{
    store(makeRecord(1));
    store(makeRecord(2));
    signIn();
    open();
    page->setPageWidth(1200);
    // Sorts the names, so that a case can list its signals in a readable order. The general signal
    // "changed" comes with each real change and is missing when nothing differs.
    const auto heard = [](std::initializer_list<const char *> names) {
        QStringList list;
        for (const char *name : names)
            list << QString::fromLatin1(name);
        list.sort();
        return list;
    };
    struct Case {
        const char *what;
        std::function<void()> act;
        QStringList heard;
    };
    // The cases share one page and build on one another: the second sets what the first has
    // already opened, and the fourth repeats the width of the third. In the third the list goes
    // from 320 to 260, so the widths are announced together with the page's width.
    const QList<Case> cases = {
        {"opening the add menu", [&] { page->pressRecordButton(); }, heard({"changed", "addShownChanged"})},
        {"an unchanged setter", [&] { page->setAddShown(true); }, {}},
        {"a narrower page", [&] { page->setPageWidth(700); }, heard({"changed", "pageWidthChanged", "listWidthChanged", "maxListWidthChanged", "listWidthValueChanged"})},
        {"the same width", [&] { page->setPageWidth(700); }, {}},
        {"another conversation chosen", [&] { model->openConversation(recordUuid(2)); }, heard({"changed", "selectedIDChanged", "selectedRecordIDChanged"})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new listener for each case hears only that case's signals and nothing left over from
        // the one before.
        vesko::test::ChangeSignals announcements(*page);
        c.act();
        // Lets announcements that are queued for the next turn of the event loop arrive before
        // they are compared.
        QCoreApplication::processEvents();
        EXPECT_EQ(announcements.names(), c.heard);
    }
}

TEST_F(Workspace, ListAndDetailStatesFollowTheFilterAndTheSearch)
{
    ConversationRecord filed = makeRecord(1);
    // The first recording is in a folder and the second in none, so each of the folder filters
    // below leaves exactly one.
    filed.folderID = QStringLiteral("f1");
    store(filed);
    store(makeRecord(2));
    ConversationDirectory directory;
    directory.folders = {namedFolder(QStringLiteral("f1"), QStringLiteral("Работа"))};
    storeDirectory(directory);
    signIn();
    open();
    EXPECT_EQ(page->listContent(), QStringLiteral("list"));
    EXPECT_EQ(listed(), (QStringList{recordUuid(1), recordUuid(2)})) << "the engine's order";
    EXPECT_EQ(page->selectedRecordIDText(), recordUuid(1)) << "nothing chosen: the first is open";
    EXPECT_EQ(page->detailContent(), QStringLiteral("conversation"));
    EXPECT_FALSE(page->filterTitle());

    page->applyFilter(ConversationFilter::folder(QStringLiteral("f1")), false);
    EXPECT_EQ(listed(), QStringList{recordUuid(1)});
    EXPECT_EQ(page->filterTitle(), QStringLiteral("Работа"));

    // Text typed while the field is closed is ignored.
    page->setSearchQuery(QStringLiteral("нет такого"));
    EXPECT_EQ(listed(), QStringList{recordUuid(1)});
    // The text typed earlier was kept, only not applied. Opening the field puts it into force,
    // which empties the list without typing it again.
    page->searchCommand();
    EXPECT_TRUE(listed().isEmpty());
    EXPECT_EQ(page->listContent(), QStringLiteral("noMatch"));
    EXPECT_EQ(page->emptyTitle(), QStringLiteral("Ничего не нашлось"));
    EXPECT_EQ(page->detailContent(), QStringLiteral("emptyFolder"));
    page->closeSearch();

    // An id that is no longer in the directory still filters: nothing matches, and the title falls
    // back to the one for no folder.
    page->applyFilter(ConversationFilter::folder(QStringLiteral("gone")), false);
    EXPECT_EQ(page->emptyTitle(), QStringLiteral("Здесь пока нет разговоров"));
    EXPECT_EQ(page->filterTitle(), QStringLiteral("Без папки")) << "a folder no longer in the directory";
    EXPECT_TRUE(page->emptyFolderCanAdd());
    // A filter without an id lists the recordings that have no folder.
    page->applyFilter(ConversationFilter::folder(std::nullopt), false);
    EXPECT_EQ(listed(), QStringList{recordUuid(2)});
    page->applyFilter(ConversationFilter::person(QStringLiteral("nobody")), true);
    EXPECT_FALSE(page->filterTitle());
    EXPECT_EQ(page->detailContent(), QStringLiteral("onboarding")) << "a missing person falls through";

    // A route names a conversation outside the filter: it opens, the filter stays.
    page->applyFilter(ConversationFilter::folder(QStringLiteral("f1")), false);
    model->openConversation(recordUuid(2));
    EXPECT_EQ(page->selectedRecordIDText(), recordUuid(2));
    EXPECT_EQ(listed(), QStringList{recordUuid(1)});
    // Showing everything also gives up the conversation opened through the route, so the first one
    // is open again.
    page->showAllConversations();
    EXPECT_EQ(page->selectedRecordIDText(), recordUuid(1));
}

TEST_F(Workspace, EmptyAndLoadingLibraries)
{
    // Here the page exists before the account does, so its states have to follow the model's
    // sign-in and not only what was there when it was built.
    open();
    signIn();
    EXPECT_EQ(page->listContent(), QStringLiteral("empty"));
    EXPECT_EQ(page->emptyTitle(), QStringLiteral("Пока нет разговоров"));
    EXPECT_EQ(page->detailContent(), QStringLiteral("onboarding"));
    page->applyFilter(ConversationFilter::folder(std::nullopt), false);
    EXPECT_EQ(page->emptyFolderTitle(), QStringLiteral("Здесь будут твои разговоры"));
    // The filter is for no folder, so there is no id that a new conversation could be put under.
    EXPECT_FALSE(page->emptyFolderHasID());
}

TEST_F(Workspace, PopoverListsFivePeopleByCountThenTheToggle)
{
    // Five people and the account's own person make six.
    ConversationDirectory directory;
    for (int i = 0; i < 5; ++i)
        directory.people.append(namedPerson(QStringLiteral("p%1").arg(i), QStringLiteral("Человек %1").arg(i)));
    directory.folders = {namedFolder(QStringLiteral("f1"), QStringLiteral("Проекты"))};
    storeDirectory(directory);
    // p3 speaks twice, p4 once, everyone else never: ties stay in directory order.
    store(spokenRecord(1, {0}, {{0, QStringLiteral("Человек 3")}}, {{0, QStringLiteral("p3")}}));
    store(spokenRecord(2, {0, 1}, {{0, QStringLiteral("Человек 3")}, {1, QStringLiteral("Человек 4")}},
                       {{0, QStringLiteral("p3")}, {1, QStringLiteral("p4")}}));
    signIn();
    ASSERT_EQ(model->directory().people.size(), 6);
    open();
    // Six people are one more than the popover shows, so five are listed under the heading for the
    // most frequent and the toggle stands for the whole list.
    page->setFilterShown(true);
    EXPECT_EQ(page->filterEntries()->kinds(),
              (QStringList{"all", "header", "person", "person", "person", "person", "person", "toggle", "header", "folder", "noFolder",
                           "divider", "manage"}));
    const auto &entries = page->filterEntries()->entries();
    EXPECT_EQ(entries[1].title, QStringLiteral("Чаще всего"));
    EXPECT_EQ((QStringList{entries[2].value, entries[3].value, entries[4].value, entries[5].value, entries[6].value}),
              (QStringList{"p3", "p4", "p0", "p1", "p2"}));
    EXPECT_EQ(entries[2].count, 2);
    // A person's circle takes the colour of its id in every conversation; a folder without one has none.
    EXPECT_EQ(entries[2].palette, stableNameHash(QStringLiteral("p3")) % conversationPaletteSize);
    EXPECT_EQ(entries[9].palette, -1);
    EXPECT_EQ(entries[7].title, QStringLiteral("Все люди"));
    // The toggle counts all six people, the five already listed among them.
    EXPECT_EQ(entries[7].count, 6);

    // Unfolded, the list is complete and no longer a selection, so the heading becomes the plain
    // one and the toggle offers to hide.
    page->toggleAllPeople();
    EXPECT_EQ(page->filterEntries()->entries()[1].title, QStringLiteral("Люди"));
    EXPECT_EQ(page->filterEntries()->kinds().count(QStringLiteral("person")), 6);
    EXPECT_EQ(page->filterEntries()->entries()[filterIndex("toggle")].title, QStringLiteral("Скрыть"));
    // Closing resets the popover.
    page->setFilterQuery(QStringLiteral("проек"));
    page->setFilterShown(false);
    EXPECT_TRUE(page->filterQuery().isEmpty());
    EXPECT_FALSE(page->allPeopleShown());

    // Search: only folders match; no divider and no manage row.
    page->setFilterShown(true);
    // Blanks around the query are dropped and case is ignored, so " проек" with a tab after it
    // finds "Проекты".
    page->setFilterQuery(QStringLiteral(" проек\t"));
    EXPECT_EQ(page->filterEntries()->kinds(), (QStringList{"header", "folder"}));
    page->setFilterQuery(QStringLiteral("ничего"));
    EXPECT_EQ(page->filterEntries()->kinds(), (QStringList{"divider", "nothing", "manage"}));
    page->setFilterQuery(QStringLiteral("   "));
    EXPECT_EQ(page->filterEntries()->kinds().first(), QStringLiteral("all")) << "only spaces browse";

    // Choosing a person closes the popover, clears the selection and shows the person page.
    page->selectRecord(recordUuid(1));
    // Record 2 is the only one in which this person speaks, so it alone is left in the list while
    // the person's page takes the place of the conversation.
    page->chooseFilterEntry(filterIndex("person", QStringLiteral("Человек 4")));
    EXPECT_FALSE(page->filterShown());
    EXPECT_TRUE(page->showsPerson());
    EXPECT_FALSE(page->selectedID());
    EXPECT_EQ(page->detailContent(), QStringLiteral("person"));
    EXPECT_EQ(page->detailPersonID(), QStringLiteral("p4"));
    EXPECT_EQ(page->filterTitle(), QStringLiteral("Человек 4"));
    EXPECT_EQ(listed(), QStringList{recordUuid(2)});
    page->setFilterShown(true);
    page->chooseFilterEntry(filterIndex("manage"));
    EXPECT_FALSE(page->filterShown());
    EXPECT_TRUE(page->foldersShown());
}

TEST_F(Workspace, ExactlyFivePeopleNeedNoToggle)
{
    ConversationDirectory directory;
    for (int i = 0; i < 4; ++i)
        directory.people.append(namedPerson(QStringLiteral("p%1").arg(i), QStringLiteral("Человек %1").arg(i)));
    // Four stored people and the account's own make five, which fits without folding. The heading
    // then is the plain one, since nobody is left out.
    storeDirectory(directory);
    store(spokenRecord(1, {0, 1}));
    signIn();
    ASSERT_EQ(model->directory().people.size(), 5);
    open();
    const QStringList kinds = page->filterEntries()->kinds();
    EXPECT_EQ(kinds.count(QStringLiteral("person")), 5);
    EXPECT_FALSE(kinds.contains(QStringLiteral("toggle")));
    EXPECT_EQ(page->filterEntries()->entries()[1].title, QStringLiteral("Люди"));
    // Two unnamed speaking voices in a ready conversation: the unnamed entry shows.
    EXPECT_EQ(page->filterEntries()->entries()[filterIndex("unnamed")].count, 2);
    // The filter shows the recordings that still have a voice without a name, and the detail side
    // turns to the page of those voices.
    page->chooseFilterEntry(filterIndex("unnamed"));
    EXPECT_EQ(page->detailContent(), QStringLiteral("unnamed"));
    EXPECT_EQ(listed(), QStringList{recordUuid(1)});
}

TEST_F(Workspace, RowMenusFollowTheRecord)
{
    // A failed recording without a single turn: there is no dialogue to share, so its menu will be
    // the shortest.
    ConversationRecord failed = makeRecord(2, kEngineOwner, 0, ConversationRecord::State::failed);
    ConversationRecord plain = spokenRecord(3, {0});
    ConversationRecord summarised = spokenRecord(4, {0});
    // Even an empty summary counts as present and brings in its own share entry.
    summarised.summary = ConversationSummary{};
    summarised.folderID = QStringLiteral("f1");
    for (const auto &r : {failed, plain, summarised})
        store(r);
    ConversationDirectory directory;
    directory.folders = {namedFolder(QStringLiteral("f1"), QStringLiteral("Работа"), QStringLiteral("briefcase"), 2)};
    storeDirectory(directory);
    signIn();
    open();
    page->startRecording();
    // Starting runs through the guard and the recorder in turn, so the state changes only after
    // the event loop has run.
    ASSERT_TRUE(spinUntil([&] { return model->isRecording(); }));
    EXPECT_EQ(guards, 1) << "the dictation guard runs first";
    EXPECT_EQ(page->recordButtonSymbol(), QStringLiteral("stop.fill"));
    EXPECT_EQ(page->recordButtonLabel(), QStringLiteral("Завершить запись"));
    const QString running = runningID();
    ASSERT_EQ(page->rows()->indexOf(running), 0);
    EXPECT_EQ(page->rows()->row(0).meta, QStringLiteral("Идёт запись"));
    EXPECT_TRUE(page->rows()->row(0).recording);
    EXPECT_FALSE(page->openMenu(running)) << "a recording has no menu";
    EXPECT_TRUE(page->menuEntries()->kinds().isEmpty());
    // While a recording runs the header button ends it; when nothing is recording the same button
    // opens the add menu.
    page->pressRecordButton();
    ASSERT_TRUE(spinUntil([&] { return !model->isRecording(); }));

    // Each case adds one thing to the one before: first a failed recording, then one with a turn,
    // then one with a summary as well. Renaming, moving and deleting are offered in all three.
    const struct {
        int record;
        bool opens;
        QStringList kinds;
    } cases[] = {
        {2, true, {"rename", "move", "divider", "delete"}},
        {3, true, {"rename", "shareDialogue", "move", "divider", "delete"}},
        {4, true, {"rename", "shareSummary", "shareDialogue", "move", "divider", "delete"}},
    };
    for (const auto &c : cases) {
        // The menu of the previous case is closed first, so each list is built for its own
        // recording.
        page->closeMenu();
        EXPECT_EQ(page->openMenu(recordUuid(c.record)), c.opens) << c.record;
        EXPECT_EQ(page->menuEntries()->kinds(), c.kinds) << c.record;
    }
    // The folders page of a conversation in no folder marks "Без папки".
    page->openMenu(recordUuid(3));
    // Moving does not close the menu but turns it to a page of folders. "Без папки" is at position
    // 2 there and the only stored folder at 3, which is what the choices below count on.
    page->chooseMenuEntry(menuIndex("move"));
    EXPECT_TRUE(page->menuMoving());
    const auto &folders = page->menuEntries()->entries();
    ASSERT_EQ(folders.size(), 4);
    EXPECT_EQ(folders[2].title, QStringLiteral("Без папки"));
    EXPECT_TRUE(folders[2].highlighted);
    EXPECT_FALSE(folders[3].highlighted);
    page->chooseMenuEntry(3);
    EXPECT_FALSE(page->menuID());
    EXPECT_EQ(current(3).folderID, QStringLiteral("f1"));
    // And back into no folder through the empty id.
    page->openMenu(recordUuid(3));
    page->chooseMenuEntry(menuIndex("move"));
    page->chooseMenuEntry(2);
    // Leaving a folder removes the id entirely; an empty string would be a different value for the
    // folder filter.
    EXPECT_EQ(current(3).folderID, std::nullopt);

    // Rename: the sheet starts from the title and hands the text to the engine.
    page->openMenu(recordUuid(3));
    page->chooseMenuEntry(menuIndex("rename"));
    EXPECT_FALSE(page->menuID());
    EXPECT_TRUE(page->renaming());
    EXPECT_EQ(page->renameText(), current(3).title);
    // The blanks around the new title are dropped on the way to the engine.
    page->saveRename(QStringLiteral("  Планёрка  "));
    EXPECT_FALSE(page->renaming());
    EXPECT_EQ(current(3).title, QStringLiteral("Планёрка"));

    // Sharing waits for a later turn, after the menu has gone.
    page->openMenu(recordUuid(4));
    page->chooseMenuEntry(menuIndex("shareDialogue"));
    EXPECT_TRUE(shared.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(shared, QStringList{current(4).dialogueText()});
}

TEST_F(Workspace, TwoDeletionsThreeSecondsApartKeepOnlyTheSecondUndo)
{
    store(spokenRecord(1, {0}));
    store(spokenRecord(2, {0}));
    store(spokenRecord(3, {0}));
    signIn();
    open();
    // Record 1 is chosen explicitly, so its deletion has to move the selection as well as the row.
    page->selectRecord(recordUuid(1));
    page->openMenu(recordUuid(1));
    page->chooseMenuEntry(menuIndex("delete"));
    ASSERT_TRUE(page->toastShown());
    EXPECT_EQ(listed(), (QStringList{recordUuid(2), recordUuid(3)}));
    EXPECT_EQ(page->selectedRecordIDText(), recordUuid(2)) << "the trashed one falls back to the first";
    // The time is the fixture's virtual clock, so no real seconds pass and the moments are exact.
    clock.advance(3s);
    page->openMenu(recordUuid(2));
    page->chooseMenuEntry(menuIndex("delete"));
    // Seven seconds after the first deletion and four after the second. A timer left over from the
    // first would have closed the toast at five seconds; the second keeps it open until eight.
    clock.advance(4s);
    EXPECT_TRUE(page->toastShown()) << "the second entry has its own 5 s";
    // Undo brings back only the recording deleted last; the first stays in the trash, so 2 and 3
    // are listed.
    page->undoTrash();
    EXPECT_FALSE(page->toastShown());
    EXPECT_EQ(listed(), (QStringList{recordUuid(2), recordUuid(3)}));
    // Two deletions and one undo make three sounds, the restoring one last.
    ASSERT_EQ(sounds.played.size(), 3);
    EXPECT_EQ(sounds.played[0], std::make_pair(controls::InterfaceSound::trash, 0.6f));
    EXPECT_EQ(sounds.played[2], std::make_pair(controls::InterfaceSound::restore, 0.6f));

    page->openMenu(recordUuid(3));
    page->chooseMenuEntry(menuIndex("delete"));
    // 4.9 and then 0.2 seconds fall on both sides of the five-second limit without depending on
    // what happens exactly at it.
    clock.advance(seconds(4.9));
    EXPECT_TRUE(page->toastShown());
    clock.advance(seconds(0.2));
    EXPECT_FALSE(page->toastShown());
    // Leaving the page while a toast shows ends it.
    page->openMenu(recordUuid(2));
    page->chooseMenuEntry(menuIndex("delete"));
    page->setPageShown(false);
    EXPECT_FALSE(page->toastShown());
}

TEST_F(Workspace, NoticeRetriesOnlyAPreparationFailureAndTheImportIsGuarded)
{
    // The fixture reports the conversation pack as missing, so choosing a file has to end in a
    // notice and not in an import.
    assetsReady = false;
    signIn();
    open();
    page->openAudioFile();
    EXPECT_FALSE(page->importing());
    ASSERT_TRUE(page->noticeShown());
    EXPECT_EQ(page->noticeTitle(), QStringLiteral("Подготовь разговоры"));
    EXPECT_EQ(page->noticeMessage(), QStringLiteral("Сначала загрузи пакет разговоров. После этого можно выбрать аудиофайл."));
    // Retrying would not help while the pack is missing, so the notice has no retry button.
    EXPECT_FALSE(page->noticeRetry());
    page->dismissNotice();
    EXPECT_FALSE(page->noticeShown());
    // An error set on the engine comes up as the page's notice, under the general title because it
    // is not about preparation.
    model->setError(QStringLiteral("Что-то пошло не так"));
    EXPECT_EQ(page->noticeTitle(), QStringLiteral("Не получилось"));
    page->dismissNotice();

    // Only the flag changes, without telling the model, so the import guard has to ask for the
    // pack's state anew when a file is opened.
    assetsReady = true;
    page->openAudioFile();
    EXPECT_TRUE(page->importing());
    EXPECT_FALSE(page->noticeShown());
}

TEST_F(Workspace, HeaderButtonAndSearchField)
{
    signIn();
    open();
    EXPECT_EQ(page->recordButtonSymbol(), QStringLiteral("plus"));
    EXPECT_EQ(page->recordButtonLabel(), QStringLiteral("Новый разговор"));
    page->pressRecordButton();
    EXPECT_TRUE(page->addShown());
    page->pressRecordButton();
    EXPECT_FALSE(page->addShown()) << "twice opens and closes, never records";

    int focusRequests = 0;
    QObject::connect(page.get(), &ConversationsWorkspaceModel::searchFocusRequested, [&] { ++focusRequests; });
    page->pressMagnifier();
    EXPECT_TRUE(page->searching());
    // The field is shown in this turn of the event loop and can take the focus only once it
    // exists, so the request comes one turn later.
    EXPECT_EQ(focusRequests, 0) << "the focus moves on the next turn";
    QCoreApplication::processEvents();
    EXPECT_EQ(focusRequests, 1);
    page->setSearchQuery(QStringLiteral("слово"));
    // Losing the focus folds the field only when it is empty. The magnifier below follows the same
    // rule: with text it leaves the field open, without text it closes it.
    page->searchFocusChanged(false);
    EXPECT_TRUE(page->searching()) << "text keeps the field open";
    page->pressMagnifier();
    EXPECT_TRUE(page->searching());
    // Clearing removes the text and leaves the field open, so a new query can be typed straight
    // away.
    page->clearSearch();
    EXPECT_TRUE(page->searching());
    page->pressMagnifier();
    EXPECT_FALSE(page->searching());
    page->searchCommand();
    page->searchFocusChanged(false);
    EXPECT_FALSE(page->searching()) << "an empty field folds when it loses the focus";
    page->searchCommand();
    page->setSearchQuery(QStringLiteral("x"));
    // Closing, unlike losing the focus, works with text in the field and throws the text away.
    page->closeSearch();
    EXPECT_FALSE(page->searching());
    EXPECT_TRUE(page->searchQuery().isEmpty());
}

TEST_F(Workspace, RowsCarryPlainFieldsAndMarkedMatches)
{
    // Five speakers are one more than a row shows, so four circles and "+1" are expected. Only the
    // first has a name: it gets the initials, the others their number counted from one.
    ConversationRecord r = spokenRecord(1, {0, 1, 2, 3, 4}, {{0, QStringLiteral("Анна Петрова")}});
    r.title = QStringLiteral("План <b>релиза</b>");
    store(r);
    signIn();
    open();
    ASSERT_EQ(page->rows()->count(), 1);
    const ConversationRowsModel::Row row = page->rows()->row(0);
    // The view reads this field as markup, so the angle brackets of the title must arrive as plain
    // characters or they would turn into formatting.
    EXPECT_EQ(row.titleMarkup, QStringLiteral("План &lt;b&gt;релиза&lt;/b&gt;")) << "the title is escaped";
    EXPECT_EQ(row.speakers.size(), 4);
    EXPECT_EQ(row.speakers[0].toMap()[QStringLiteral("label")].toString(), QStringLiteral("АП"));
    EXPECT_EQ(row.speakers[1].toMap()[QStringLiteral("label")].toString(), QStringLiteral("2"));
    // The row and the shared helper must agree, or a speaker would have one colour in the list and
    // another elsewhere.
    for (qsizetype i = 0; i < row.speakers.size(); ++i)
        EXPECT_EQ(row.speakers[i].toMap()[QStringLiteral("palette")].toInt(), speakerColorIndex(r, r.speakerOrder[i])) << i;
    EXPECT_EQ(row.moreSpeakers, QStringLiteral("+1"));
    EXPECT_TRUE(row.selected);
    EXPECT_TRUE(row.unnamedText.isEmpty()) << "names are asked only for the introduced record";
    page->searchCommand();
    page->setSearchQuery(QStringLiteral("релиз"));
    const ConversationRowsModel::Row found = page->rows()->row(0);
    // The mark goes around the match in the escaped title, so it is the only real tag in the
    // result, and the rest of the word stays outside it.
    EXPECT_EQ(found.titleMarkup, QStringLiteral("План &lt;b&gt;<mark>релиз</mark>а&lt;/b&gt;")) << "the match is marked for the view";
}

TEST_F(Workspace, KeptRowsAndSearchTextsFollowEveryChange)
{
    store(spokenRecord(1, {0, 1}, {{0, QStringLiteral("Анна")}}));
    store(spokenRecord(2, {0, 1}));
    ConversationRecord third = spokenRecord(3, {0});
    third.title = QStringLiteral("Ёлка в Café");
    store(third);
    signIn();
    open();
    ConversationRowsModel *rows = page->rows();
    // Both spies watch the same model: a reset makes a view build all its rows again, so the edits
    // below must arrive as changes of single rows.
    QSignalSpy resets(rows, &QAbstractItemModel::modelReset);
    QSignalSpy changes(rows, &QAbstractItemModel::dataChanged);
    // Reading the rows first makes the page build and keep them; only then does the rename below
    // test an update and not a first build.
    ASSERT_EQ(rows->count(), 3);
    EXPECT_EQ(rows->row(0).titleMarkup, makeRecord(1).title);

    // A rename reaches the row already made, announced for that row alone.
    model->rename(recordUuid(1), QStringLiteral("Новое имя"));
    EXPECT_EQ(rows->row(0).titleMarkup, QStringLiteral("Новое имя"));
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(changes.count(), 1);
    // The signal's first two arguments are the first and the last index of the changed range, here
    // the same row.
    EXPECT_EQ(changes[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(changes[0][1].toModelIndex().row(), 0);

    // A choice moves the selection between the two rows it touches.
    changes.clear();
    // Row 0 was selected by default. The old and the new choice are neighbours, so one range from
    // 0 to 1 covers both.
    page->selectRecord(recordUuid(2));
    EXPECT_FALSE(rows->row(0).selected);
    EXPECT_TRUE(rows->row(1).selected);
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes[0][0].toModelIndex().row(), 0);
    EXPECT_EQ(changes[0][1].toModelIndex().row(), 1);

    QSignalSpy focused(page.get(), &ConversationsWorkspaceModel::searchFocusRequested);
    page->searchCommand();
    // The open field folds the texts while the page is idle; the search then only compares. The
    // three texts take one slice, queued before the field's focus request.
    ASSERT_TRUE(spinUntil([&] { return focused.count() == 1; })) << "the search field never asked for the focus";
    struct Step {
        QString query;
        QStringList found;
    };
    const Step steps[] = {
        {QStringLiteral("ЕЛКА в cafe"), {recordUuid(3)}},         // case, ё and diacritics
        {QStringLiteral("анна"), {recordUuid(1)}},                // a turn's speaker label
        {QStringLiteral("реплика 1"), {recordUuid(1), recordUuid(2)}},
        {QStringLiteral("реплика 1 п"), {}},
        {QStringLiteral("реплика 1 пр"), {}},                     // narrowed from nothing
        {QStringLiteral("реплика 1"), {recordUuid(1), recordUuid(2)}}, // and back
    };
    // The order of the steps matters: a longer query may be answered from the previous result,
    // while a shorter one has to start again from the whole list. The last step would stay empty
    // if it reused the empty result before it.
    for (const Step &step : steps) {
        page->setSearchQuery(step.query);
        EXPECT_EQ(listed(), step.found) << step.query.toStdString();
    }

    // An edit after a search that missed it: the longer query finds the new text.
    page->setSearchQuery(QStringLiteral("реплика 1 п"));
    ConversationRecord edited = *model->record(recordUuid(2));
    edited.turns[1].text = QStringLiteral("реплика 1 про бюджет");
    // Saving has to discard both the kept search text of this recording and the empty result of
    // the last query. Otherwise the longer query would only narrow an empty list and miss the new
    // text.
    model->save(edited);
    page->setSearchQuery(QStringLiteral("реплика 1 пр"));
    EXPECT_EQ(listed(), QStringList{recordUuid(2)});
    ASSERT_EQ(rows->count(), 1);
    EXPECT_TRUE(rows->row(0).snippetMarkup.contains(QStringLiteral("бюджет"))) << rows->row(0).snippetMarkup.toStdString();
    page->setSearchQuery(QStringLiteral("бюджет"));
    EXPECT_EQ(listed(), QStringList{recordUuid(2)});
    page->closeSearch();
    EXPECT_EQ(rows->count(), 3);
    EXPECT_TRUE(rows->row(1).snippetMarkup.isEmpty()) << "no search, no snippet";
}

TEST_F(Workspace, ThePersonFilterFollowsAnEditOfWhoSpeaks)
{
    // The second voice is the person's; an edit gives its turn to the first voice.
    store(spokenRecord(1, {0, 1}, {}, {{1, QStringLiteral("p1")}}));
    store(spokenRecord(2, {0}));
    ConversationDirectory directory;
    directory.people = {namedPerson(QStringLiteral("p1"), QStringLiteral("Пётр"))};
    storeDirectory(directory);
    signIn();
    open();
    page->applyFilter(ConversationFilter::person(QStringLiteral("p1")), false);
    EXPECT_EQ(listed(), QStringList{recordUuid(1)});
    ASSERT_EQ(page->rows()->count(), 1);
    EXPECT_EQ(page->rows()->row(0).speakers.size(), 2);
    ASSERT_TRUE(model->record(recordUuid(1)));
    ConversationRecord edited = *model->record(recordUuid(1));
    // Voice 1 keeps its link to the person and its place in the order but no longer has a turn.
    // Both the filter and the circles in the row therefore have to look at the turns and not at
    // the links.
    edited.turns[1].speakers = {0};
    model->save(edited);
    // Compares with the engine's own helper first, so a failure tells whether the data or the
    // page's kept filter is out of date.
    ASSERT_TRUE(conversationsWithPerson(model->records(), QStringLiteral("p1")).isEmpty()) << "the engine's own answer";
    EXPECT_TRUE(listed().isEmpty()) << "the person no longer speaks there";
    page->applyFilter(ConversationFilter::all(), false);
    ASSERT_EQ(page->rows()->indexOf(recordUuid(1)), 0);
    EXPECT_EQ(page->rows()->row(0).speakers.size(), 1) << "the row counts only who speaks";
}

TEST_F(Workspace, RowIconsAreTheSitesOnceLoadedAndTheKnownCallApplications)
{
    const auto sourced = [](int n, ConversationSource source) {
        ConversationRecord r = makeRecord(n);
        r.source = std::move(source);
        return r;
    };
    // One source of each sort: a site opened in a browser, a known call application, an
    // application that is not one, and an imported file.
    store(sourced(1, {QStringLiteral("Google Meet"), QStringLiteral("org.mozilla.firefox"), QStringLiteral("meet.google.com")}));
    store(sourced(2, {QStringLiteral("Zoom"), QStringLiteral("us.zoom.xos"), std::nullopt}));
    store(sourced(3, {QStringLiteral("Блокнот"), QStringLiteral("org.example.notes"), std::nullopt}));
    store(sourced(4, {QStringLiteral("запись.m4a"), kImportedFileBundle, std::nullopt}));

    // A real PNG is encoded, because the icon has to be decoded before the page can offer it.
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::green);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    icon.save(&buffer, "PNG");
    FakeHttpServer server;
    server.enqueue("GET", QStringLiteral("/favicon.ico"), FakeResponse::text(200, png, "image/png"));
    QNetworkAccessManager network;
    // Sends each site's request to the local server: the host is ignored and only the path is
    // kept. The base address is copied into the function, so it does not depend on the server
    // object being asked again.
    Favicons favicons(FaviconTransport{&network, [base = server.baseUrl()](const QString &, const QString &path) {
                                              QUrl url = base;
                                              url.setPath(path);
                                              return url;
                                          }});
    signIn();
    // The page is built here and not by open, because it needs the icon loader among its hooks.
    ConversationsWorkspaceModel::Hooks hooks;
    hooks.favicons = &favicons;
    page = std::make_unique<ConversationsWorkspaceModel>(*model, defaults, clock, std::move(hooks));
    // Looks the row up again on each call, so the wait below sees the row as it is after the icon
    // has arrived.
    const auto iconOf = [&](int n) { return page->rows()->row(page->rows()->indexOf(makeRecord(n).id)).sourceIcon; };
    ASSERT_EQ(page->rows()->count(), 4);
    // A known application's icon is there at once, without a download. The other two leave the
    // field empty and the view draws its own symbol.
    EXPECT_EQ(iconOf(2), QStringLiteral("image://appicon/us.zoom.xos"));
    EXPECT_EQ(iconOf(3), QString()) << "no known call application: the phone";
    EXPECT_EQ(iconOf(4), QString()) << "a file has its symbol";
    EXPECT_TRUE(spinUntil([&] { return !iconOf(1).isEmpty(); })) << "the row follows the site's icon once it came";
    EXPECT_EQ(iconOf(1), QStringLiteral("image://favicon/meet.google.com"));
    EXPECT_EQ(server.requests().size(), 1u);
    // Changing the query and back must not make the page ask the site a second time.
    page->setSearchQuery(QStringLiteral("x"));
    page->setSearchQuery(QString());
    EXPECT_EQ(server.requests().size(), 1u) << "asked once in the page's life";
}

TEST_F(Workspace, FoldersSheetNamesCommitsAndLooks)
{
    ConversationDirectory directory;
    directory.folders = {namedFolder(QStringLiteral("f1"), QStringLiteral("Новая папка")),
                         namedFolder(QStringLiteral("f2"), QStringLiteral("новая папка 2"), QStringLiteral("star"), 3)};
    directory.folders[0].note = QStringLiteral("Созвоны");
    storeDirectory(directory);
    signIn();
    open();
    // The bare name is taken, and so is number 2 in spite of its lower case, so the new folder
    // gets number 3. The returned id is how the sheet finds it.
    const QString created = page->createFolder();
    ASSERT_FALSE(created.isEmpty());
    // Reads a copy from the model's directory on each call, so the checks see what was stored and
    // not what the page shows. The id must exist.
    const auto folder = [&](const QString &id) { return *model->directory().folder(id); };
    EXPECT_EQ(folder(created).name, QStringLiteral("Новая папка 3"));

    // The cases run in order on one folder: the second leaves "Клиенты" as the name, which the
    // third then commits unchanged while it clears the description.
    struct Case {
        const char *what;
        QString name, note;
        QString shown, storedName;
        std::optional<QString> storedNote;
    } cases[] = {
        {"only spaces and tabs keep the stored name", QStringLiteral(" \t "), QStringLiteral("Созвоны"), QStringLiteral("Новая папка"),
         QStringLiteral("Новая папка"), QStringLiteral("Созвоны")},
        {"a new name, as the model stores it", QStringLiteral(" Клиенты"), QStringLiteral("Созвоны"), QStringLiteral("Клиенты"),
         QStringLiteral("Клиенты"), QStringLiteral("Созвоны")},
        {"a cleared description is removed", QStringLiteral("Клиенты"), QString(), QStringLiteral("Клиенты"), QStringLiteral("Клиенты"),
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The commit returns the name the field should show afterwards, which for a blank entry is
        // the stored one.
        EXPECT_EQ(page->commitFolder(QStringLiteral("f1"), c.name, c.note), c.shown);
        EXPECT_EQ(folder(QStringLiteral("f1")).name, c.storedName);
        // A missing description and an empty one compare as equal here.
        EXPECT_EQ(folder(QStringLiteral("f1")).note.value_or(QString()), c.storedNote.value_or(QString()));
    }

    // The popover: a swatch keeps the symbol, a symbol keeps the colour.
    const auto entryOf = [&](const QString &id) {
        for (const auto &entry : page->folderEntries()->entries())
            if (entry.value == id)
                return entry;
        return ConversationEntriesModel::Entry();
    };
    EXPECT_EQ(entryOf(QStringLiteral("f2")).colorIndex, 3) << "the ring is around the fourth swatch";
    EXPECT_EQ(entryOf(QStringLiteral("f1")).symbol, QStringLiteral("folder")) << "no symbol shows the folder";
    EXPECT_EQ(entryOf(QStringLiteral("f1")).colorIndex, -1) << "no colour, no ring";
    // An empty symbol and a colour of -1 both mean "leave it as it is". This call changes only the
    // colour from 3 to 6, the next one only the symbol.
    page->saveFolderLook(QStringLiteral("f2"), QString(), 6);
    EXPECT_EQ(folder(QStringLiteral("f2")).color, 6);
    EXPECT_EQ(folder(QStringLiteral("f2")).symbol, QStringLiteral("star"));
    page->saveFolderLook(QStringLiteral("f2"), QStringLiteral("airplane"), -1);
    EXPECT_EQ(folder(QStringLiteral("f2")).color, 6);
    EXPECT_EQ(folder(QStringLiteral("f2")).symbol, QStringLiteral("airplane"));
    EXPECT_EQ(entryOf(QStringLiteral("f2")).colorIndex, 6);
    EXPECT_EQ(entryOf(QStringLiteral("f2")).palette, 6) << "the stone";
    EXPECT_EQ(entryOf(QStringLiteral("f1")).palette, -1) << "no colour: the secondary ink";
    // The seven swatches match the seven colours over which stored folder numbers wrap.
    EXPECT_EQ(page->folderSwatches(), (QVariantList{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(page->folderSymbolNames().size(), 12);
    EXPECT_EQ(page->folderSymbolNames().first(), QStringLiteral("folder"));
}

// The microphone is authorised only once the sound server has answered with a source: no
// server, no source or no answer yet is not "Уже разрешён".
TEST_F(Workspace, TheMicrophoneRowFollowsTheSoundServersAnswer)
{
    struct Case {
        const char *name;
        std::optional<bool> answer; // none: no reader at all
        bool authorised;
    };
    const Case cases[] = {{"a source", true, true}, {"no server or no source", false, false}, {"no reader", std::nullopt, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The three functions given here read the call audio permission, request it and open the
        // system's settings. The microphone has a reader of its own, set separately for each case.
        ConversationPermissions::System system{[] { return ConversationPermissions::Status::granted; }, [](auto) {}, [] {}};
        int reads = 0;
        // The reader is a coroutine that counts its call and returns a fixed answer; the answer is
        // copied into it, while the counter is shared with the test.
        if (c.answer)
            system.microphone = [answer = *c.answer, &reads]() -> QCoro::Task<bool> { ++reads; co_return answer; };
        else
            system.microphone = nullptr;
        ConversationPermissions permissions(system, nullptr);
        EXPECT_FALSE(permissions.microphoneAuthorized()) << "before any read";
        EXPECT_EQ(permissions.microphoneDetail(), QStringLiteral("Vesko спросит при первой записи"));
        QSignalSpy changed(&permissions, &ConversationPermissions::microphoneAuthorizedChanged);
        permissions.readMicrophone();
        // The answer comes through the event loop.
        for (QDeadlineTimer deadline(20000); reads < (c.answer ? 1 : 0) && !deadline.hasExpired();)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // The counter rises before the answer is handed over, so one more turn of the event loop
        // lets the result reach the permissions.
        QCoreApplication::processEvents();
        EXPECT_EQ(permissions.microphoneAuthorized(), c.authorised);
        EXPECT_EQ(permissions.microphoneDetail(),
                  c.authorised ? QStringLiteral("Уже разрешён") : QStringLiteral("Vesko спросит при первой записи"));
        // The state starts as not authorised, so only a positive answer is a change and is
        // announced.
        EXPECT_EQ(changed.size(), c.authorised ? 1 : 0);
        // The application becoming active reads the call audio only.
        permissions.refresh();
        EXPECT_EQ(reads, c.answer ? 1 : 0);
    }
}

TEST_F(Workspace, EachChangeOfThePermissionsAnnouncesOnlyTheValuesItChanged)
{
    using Status = ConversationPermissions::Status;
    // The functions below read these two variables by reference, so each step changes what the
    // system reports and then asks for a new reading.
    Status status = Status::unknown;
    bool microphone = false;
    ConversationPermissions::System system{[&] { return status; }, [](std::function<void(bool)>) {}, [] {}};
    system.microphone = [&]() -> QCoro::Task<bool> { co_return microphone; };
    ConversationPermissions permissions(system, nullptr);
    // The steps share one object and build on one another. Going from unknown to denied leaves the
    // granted value false, so it is not announced; going from denied to granted leaves the button
    // not primary, so that one is missing there.
    expectAnnouncements(permissions, {
        {"the microphone heard",
         [&] {
             microphone = true;
             permissions.readMicrophone();
             QCoreApplication::processEvents();
         },
         {"microphoneAuthorizedChanged", "microphoneDetailChanged"}},
        {"the same answer",
         [&] {
             permissions.readMicrophone();
             QCoreApplication::processEvents();
         },
         {}},
        {"the call audio denied",
         [&] {
             status = Status::denied;
             permissions.refresh();
         },
         {"callAudioButtonChanged", "callAudioButtonPrimaryChanged", "callAudioCardDetailChanged", "callAudioSettingsDetailChanged"}},
        {"then granted",
         [&] {
             status = Status::granted;
             permissions.refresh();
         },
         {"callAudioButtonChanged", "callAudioCardDetailChanged", "callAudioGrantedChanged", "callAudioSettingsDetailChanged"}},
        {"granted still", [&] { permissions.refresh(); }, {}},
    });
}

TEST_F(Workspace, EachChangeOfTheConversationSettingsAnnouncesOnlyTheValuesItChanged)
{
    ConversationPermissions::System system{[] { return ConversationPermissions::Status::granted; }, [](std::function<void(bool)>) {}, [] {}};
    assetsReady = false;
    signIn();
    // The settings ask for the owner through a function, so the last step can take the account
    // away while the object lives.
    std::optional<QString> owner = kEngineOwner;
    ConversationSettings settings(defaults, [&] { return owner; }, system, nullptr);
    // Some steps write to the settings store directly and not through the object, which shows that
    // it listens to its own keys there and ignores a foreign one.
    expectAnnouncements(settings, {
        {"the engine", [&] { settings.setEngine(model.get()); }, {"packControlChanged", "packDetailChanged", "packShownChanged"}},
        {"the panel folded itself", [&] { defaults.setValue(ConversationSettings::kCompact, true); }, {"compactChanged"}},
        {"offers off", [&] { settings.setOfferCalls(false); }, {"offerCallsChanged"}},
        {"an application ignored",
         [&] { defaults.setJsonValue(ConversationSettings::kIgnoredApps, nlohmann::json{{"us.zoom.Zoom", "Zoom"}}); },
         {"ignoredApplicationsChanged"}},
        {"another key", [&] { defaults.setValue(QStringLiteral("vesko.other"), true); }, {}},
        {"the summary consent", [&] { settings.setSummaryConsent(true); }, {"summaryConsentChanged"}},
        {"the pack ready",
         [&] {
             // Changing the flag alone announces nothing; the model has to read it again and pass
             // the news on.
             assetsReady = true;
             model->refreshAssetsReady();
         },
         {"packControlChanged", "packDetailChanged"}},
        // The engine's sign-out tells the section that the consent's account is gone.
        {"signed out",
         [&] {
             // The owner goes first, because the settings ask for it again when the engine tells
             // them that the account has changed.
             owner.reset();
             model->setAccount(std::nullopt);
         },
         {"summaryConsentChanged"}},
    });
}

TEST_F(Workspace, OnboardingAndSettingsFollowThePackAndTheCallAudioPermission)
{
    using Status = ConversationPermissions::Status;
    Status status = Status::unknown;
    int requests = 0, opened = 0;
    // Keeps the page's callback, so the test decides when the system's question is answered and
    // what it reports by then.
    std::function<void(bool)> answer;
    const ConversationPermissions::System system{[&] { return status; },
                                                 [&](std::function<void(bool)> done) {
                                                     ++requests;
                                                     answer = std::move(done);
                                                 },
                                                 [&] { ++opened; }};
    ConversationPermissions permissions(system, nullptr);
    EXPECT_EQ(permissions.callAudioCardDetail(),
              QStringLiteral("Звук из Zoom, Телемоста, Telegram. Без разрешения в наушниках Vesko слышит только тебя"));
    EXPECT_EQ(permissions.callAudioSettingsDetail(), QStringLiteral("Без разрешения в наушниках Vesko слышит только тебя"));
    EXPECT_EQ(permissions.callAudioButton(), QStringLiteral("Разрешить"));
    EXPECT_TRUE(permissions.callAudioButtonPrimary());
    // The button depends on the state: while nothing is known it asks the system once, and after a
    // refusal it opens the system's settings without asking again.
    permissions.pressCallAudioButton();
    ASSERT_EQ(requests, 1);
    // The answer says yes while the system reports a refusal, and the system's report has to win.
    status = Status::denied;
    answer(true);
    EXPECT_EQ(permissions.callAudio(), Status::denied) << "what the system reports afterwards, not the answer";
    EXPECT_EQ(permissions.callAudioCardDetail(), QStringLiteral("Запрещено. Включи Vesko в «Запись звука системы» в настройках системы"));
    EXPECT_EQ(permissions.callAudioButton(), QStringLiteral("Открыть настройки"));
    permissions.pressCallAudioButton();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(requests, 1);
    status = Status::granted; // granted elsewhere, then the application became active
    permissions.refresh();
    EXPECT_TRUE(permissions.callAudioGranted());
    EXPECT_TRUE(permissions.callAudioButton().isEmpty());
    // On Linux the call's audio is always there.
    const ConversationPermissions product;
    EXPECT_TRUE(product.callAudioGranted());
    EXPECT_EQ(product.callAudioCardDetail(), QStringLiteral("Разрешено: Vesko записывает звук звонка напрямую, даже в наушниках"));

    assetsReady = false;
    signIn();
    open();
    // These settings have permissions of their own over the same functions, so the status variable
    // drives both objects, but each one sees a change only when it reads it.
    ConversationSettings settings(defaults, [] { return std::optional<QString>(kEngineOwner); }, system, nullptr);
    settings.setEngine(model.get());
    // The flag was cleared before the sign-in, so both the card and the settings section start
    // without the pack and offer to load it.
    EXPECT_FALSE(page->onboardingActionsEnabled()) << "no pack, no start";
    EXPECT_EQ(page->packButton(), QStringLiteral("Загрузить"));
    EXPECT_EQ(settings.packDetail(), QStringLiteral("Загрузим один раз"));
    EXPECT_EQ(settings.packControl(), QStringLiteral("button"));
    EXPECT_EQ(settings.packButton(), QStringLiteral("Загрузить"));
    assetsReady = true;
    // The card's reading goes through the shared model, so the settings below change as well
    // without a call of their own.
    page->onboardingShown();
    EXPECT_TRUE(page->onboardingActionsEnabled()) << "the card reads the pack afresh when it appears";
    EXPECT_EQ(page->packDetail(), QStringLiteral("Готово"));
    EXPECT_EQ(settings.packDetail(), QStringLiteral("Готово, работает без интернета"));
    EXPECT_TRUE(settings.packControl().isEmpty());
    // The settings page takes in the changed status only when it is shown, as the next call does.
    status = Status::unknown;
    settings.pageShown();
    EXPECT_EQ(settings.permissions()->callAudio(), Status::unknown) << "the page reads the permission when it comes on screen";
}

} // namespace vesko::test

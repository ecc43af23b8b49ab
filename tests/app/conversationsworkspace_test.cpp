// Under the test desktop, from the main window's "Разговоры" tab over a real engine on a
// temporary library of conversations from today, yesterday and earlier (meeting sites, call
// applications, a file, a failed one, folders and people): the list, the people and folders
// popover, a row's menu and its folders page, the folders sheet with a folder's colour and
// symbol popover, the import sheet targeted and refused, an empty folder, a search that finds
// nothing, light and dark. Saved to
// <build>/screenshots/conversations-workspace-*.png for a look.
#include "conversationswindowrig.h"

#include "testenvironment.h"

#include <controls/theme.h>

#include <QGuiApplication>

using namespace vesko;
using namespace vesko::app;
using namespace vesko::app::test;

namespace {

// Pads `n` with zeros to twelve decimal digits, so `recordID(1)` ends in `000000000001`. The ids
// are predictable, which lets the test open the menu of the first seeded record without looking
// its id up.
QString recordID(int n) { return QStringLiteral("9f1c2d3e-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')); }

// The time `secondsAgo` before now, kept on the calendar day that many seconds point at by whole
// days: a run just after midnight still has its "an hour ago" on today and its "a day ago" on
// yesterday, in the same order.
QDateTime sameDayAgo(const QDateTime &now, qint64 secondsAgo)
{
    // Splits the distance into whole calendar days and a remainder. For 86400 + 600 seconds the
    // day is yesterday and `within` is 600; for 6 * 86400 it is six days back with nothing left
    // over.
    const QDate day = now.date().addDays(-(secondsAgo / 86400));
    const qint64 within = secondsAgo % 86400;
    const QDateTime candidate = QDateTime(day, now.time()).addSecs(-within);
    // Subtracting the remainder can cross midnight: at 00:05, 3600 seconds back is 23:05 of the
    // day before, and the record would land in another section of the list. Such a candidate is
    // not used.
    if (candidate.date() == day)
        return candidate;
    return QDateTime(day, QTime(0, 0)).addSecs(3 * 3600 - within / 4);
}

// Five records listed from newest to oldest: two of today, two of yesterday, one six days old. The
// row count and the section checks in the test depend on this make-up, so a seed added or moved
// here changes those numbers too.
std::vector<ConversationRecord> seededLibrary(const QString &owner)
{
    // Read once, so all seeds are measured from the same moment even when the loop runs across
    // midnight.
    const QDateTime now = QDateTime::currentDateTime();
    struct Seed {
        QString title;
        qint64 secondsAgo;
        std::optional<ConversationSource> source;
        ConversationRecord::State state;
        // Holds a folder id, which has to equal an id in the test's `ConversationDirectory`. Two
        // seeds carry the id of the first folder there and none carries that of the second, which
        // is how the empty folder view comes about.
        std::optional<QString> folder;
    };
    const Seed seeds[] = {
        {QStringLiteral("Планирование релиза"), 3600, ConversationSource{QStringLiteral("Google Meet"), QStringLiteral("org.mozilla.firefox"), QStringLiteral("meet.google.com")},
         ConversationRecord::State::ready, QStringLiteral("f1000000-0000-4000-8000-000000000001")},
        {QStringLiteral("Созвон с дизайнерами"), 7200, ConversationSource{QStringLiteral("Zoom"), QStringLiteral("us.zoom.xos"), std::nullopt},
         ConversationRecord::State::ready, std::nullopt},
        {QStringLiteral("Интервью с кандидатом"), 86400 + 600, ConversationSource{QStringLiteral("интервью.m4a"), QStringLiteral("vesko.file"), std::nullopt},
         ConversationRecord::State::ready, std::nullopt},
        {QStringLiteral("Разговор без звука"), 86400 + 4000, std::nullopt, ConversationRecord::State::failed, std::nullopt},
        {QStringLiteral("Ретроспектива спринта"), 6 * 86400, ConversationSource{QStringLiteral("Телемост"), std::nullopt, QStringLiteral("telemost.yandex.ru")},
         ConversationRecord::State::ready, QStringLiteral("f1000000-0000-4000-8000-000000000001")},
    };
    std::vector<ConversationRecord> records;
    int n = 1;
    for (const Seed &seed : seeds) {
        ConversationRecord r(owner, seed.title, sameDayAgo(now, seed.secondsAgo));
        r.id = recordID(n++);
        r.state = seed.state;
        r.updatedAt = r.created;
        r.source = seed.source;
        r.folderID = seed.folder;
        // The failed record gets no duration, speakers or turns; it shows the list a conversation
        // with nothing in it but a title and a time.
        if (seed.state == ConversationRecord::State::ready) {
            // `n` was already raised when the id was made, so the first record, with id 1, gets
            // 150 + 60 * 2 = 270 and the second 330. The failed record uses up a number as well,
            // and the last one gets 510.
            r.duration = 150 + 60 * n;
            // Speaker 2 is in the order but has no entry in the names, so the third turn belongs
            // to a speaker without a name. The turns run 0–30, 40–70 and 80–110, inside even the
            // shortest duration of 270.
            r.speakerOrder = {0, 1, 2};
            r.speakerNames = {{0, QStringLiteral("Анна Петрова")}, {1, QStringLiteral("Борис")}};
            for (int t = 0; t < 3; ++t) {
                ConversationTurn turn;
                turn.start = t * 40;
                turn.end = t * 40 + 30;
                turn.speakers = {t};
                turn.text = QStringLiteral("Давайте решим, что успеваем к пятнице, и кто берёт макеты.");
                turn.wordCount = 9;
                r.turns.append(turn);
            }
        }
        records.push_back(r);
    }
    return records;
}

class ConversationsWorkspaceScreens : public vesko::test::IsolatedTest {
protected:
    // Qt Quick takes the graphics API only before the first `QQuickWindow` exists, so it is chosen
    // once for the suite, ahead of the test body.
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }
};

} // namespace

// A single walk through the views, taken once in light and once in dark. Each step closes what it
// opened before the next begins, because both passes share one window and one workspace model.
TEST_F(ConversationsWorkspaceScreens, TheTabShowsEveryStateOfTheList)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ConversationDirectory directory;
    ConversationFolder work;
    work.id = QStringLiteral("f1000000-0000-4000-8000-000000000001");
    work.name = QStringLiteral("Работа");
    work.symbol = QStringLiteral("briefcase");
    work.color = 2;
    work.note = QStringLiteral("Созвоны команды");
    // No seeded record points at this folder. Giving one its id would turn the `emptyFolder` check
    // below into a failure.
    ConversationFolder home;
    home.id = QStringLiteral("f1000000-0000-4000-8000-000000000002");
    home.name = QStringLiteral("Дом");
    home.color = 1;
    directory.folders = {work, home};
    ConversationsWindowRig host(env.root(), seededLibrary(ConversationsWindowRig::owner()), directory);
    ASSERT_TRUE(host.open(5));
    vesko::test::parkPointerBeside(*host.window);
    ConversationsWorkspaceModel *workspace = host.workspace();
    ModelRig &rig = host.rig;
    const auto shoot = [&](const QString &name) { host.shoot(QStringLiteral("conversations-workspace-") + name); };
    // The appearance goes to the model's features and to the `Theme` instance, which the whole
    // process shares; the pictures need the second one changed.
    const auto scheme = [&](const QString &name) {
        rig.model->features().setAppearance(name);
        controls::Theme::instance().setAppearance(name == QStringLiteral("light") ? QString() : name);
    };
    const auto named = [&](const QString &name) { return host.named(name); };

    ASSERT_TRUE(host.showTab());
    workspace->applyFilter(ConversationFilter::all(), false);
    ASSERT_EQ(workspace->rows()->count(), 5);
    // Rows 0 and 1 are the seeds of one and two hours ago, so row 2 is the first one of yesterday.
    EXPECT_EQ(workspace->rows()->row(0).section, QStringLiteral("Сегодня"));
    EXPECT_EQ(workspace->rows()->row(2).section, QStringLiteral("Вчера"));
    for (const QString &look : {QStringLiteral("light"), QStringLiteral("dark")}) {
        scheme(look);
        workspace->setFilterShown(true);
        shoot(QStringLiteral("popover-") + look);
        workspace->setFilterShown(false);
        ASSERT_TRUE(workspace->openMenu(recordID(1)));
        // Every row has a menu of that name; one of them opens.
        ASSERT_TRUE(vesko::test::spinUntil([&] {
            return findObject(host.window->contentItem(), [](QObject *object) {
                       return object->objectName() == QStringLiteral("conversations-row-menu") && object->property("opened").toBool();
                   }) != nullptr;
        })) << "the row's own menu opens";
        shoot(QStringLiteral("row-menu-") + look);
        // The entry is found by its kind, not by a fixed position, so entries added to the menu do
        // not shift it. `indexOf` gives -1 if the menu has no such kind.
        workspace->chooseMenuEntry(int(workspace->menuEntries()->kinds().indexOf(QStringLiteral("move"))));
        shoot(QStringLiteral("row-menu-folders-") + look);
        workspace->closeMenu();
        EXPECT_FALSE(workspace->openMenu(QString())) << "no record, no menu";

        workspace->setFoldersShown(true);
        shoot(QStringLiteral("folders-") + look);
        auto *tile = qobject_cast<QQuickItem *>(named(QStringLiteral("folder-tile-button")));
        ASSERT_NE(tile, nullptr);
        // Emits the button's signal by name, without pointer input. The result is not looked at;
        // if nothing reacts, the wait below runs out and fails the test.
        QMetaObject::invokeMethod(tile, "clicked");
        ASSERT_TRUE(vesko::test::spinUntil([&] {
            // Looked up again on each pass, since the popover may not exist yet; null simply
            // counts as not open.
            QObject *popover = named(QStringLiteral("folder-look-popover"));
            return popover && popover->property("opened").toBool();
        }));
        shoot(QStringLiteral("folders-look-") + look);
        workspace->setFoldersShown(false);

        workspace->setImporting(true);
        QObject *sheet = named(QStringLiteral("conversations-import-sheet"));
        ASSERT_NE(sheet, nullptr);
        sheet->setProperty("targeted", true);
        shoot(QStringLiteral("import-targeted-") + look);
        // The sheet's states are set as plain properties, so no drag or real file is needed. The
        // first is taken back before the second is set, and the picture shows the refusal alone.
        sheet->setProperty("targeted", false);
        sheet->setProperty("rejected", true);
        shoot(QStringLiteral("import-rejected-") + look);
        workspace->setImporting(false);

        workspace->applyFilter(ConversationFilter::folder(home.id), false);
        EXPECT_EQ(workspace->detailContent(), QStringLiteral("emptyFolder"));
        shoot(QStringLiteral("empty-folder-") + look);
        // Back to all conversations before searching, so that `noMatch` comes from the query and
        // not from the empty folder. The word occurs in no seeded title or turn.
        workspace->applyFilter(ConversationFilter::all(), false);
        workspace->searchCommand();
        workspace->setSearchQuery(QStringLiteral("кукуруза"));
        EXPECT_EQ(workspace->listContent(), QStringLiteral("noMatch"));
        shoot(QStringLiteral("no-match-") + look);
        // The dark pass starts with the menu of record 1, so the search that hides it must be
        // closed by then.
        workspace->closeSearch();
    }
    scheme(QStringLiteral("light"));
}

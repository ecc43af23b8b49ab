// Under the test desktop: the main window's "Разговоры" tab over a real conversations engine on
// a temporary library: the empty page with its onboarding card, the add and filter popovers,
// light and dark; a ready conversation opened from the list in the detail page. Saved to
// <build>/screenshots/conversations-page-*.png for a look.
#include "conversationswindowrig.h"

#include "testenvironment.h"

#include <controls/theme.h>
#include <conversations/detail/conversationdetail.h>
#include <conversations/editing/conversationturneditor.h>
#include <dictation/pipeline/pipelineadapters.h>
#include "live/pipelinedictionary.h"
#include <dictionary/dictionarymanager.h>

#include <QGuiApplication>

#include <algorithm>

using namespace vesko;
using namespace vesko::app;
using namespace vesko::app::test;

namespace {

// Each test fills a ConversationsWindowRig, which saves the given records to a library under the
// test's own root and builds the main window over it, so records must be complete before the rig
// is made. The order is then fixed: open() waits for the engine to read the expected number of
// conversations, showTab() brings up the page, and selecting a record creates its detail page.
// From there the tests read QML objects by name or type, save pictures, or follow a turn's
// correction into the dictionary and back out through the dictation pipeline's adapters. Turns
// made here last four seconds.
ConversationTurn spoken(double start, int speaker, const QString &text)
{
    ConversationTurn t;
    t.start = start;
    t.end = start + 4;
    t.speakers = {speaker};
    t.text = text;
    // Counts the pieces between single spaces: «сделай бэкап базы» gives 3, and punctuation stays
    // with its word.
    t.wordCount = int(text.split(QLatin1Char(' ')).size());
    return t;
}

class ConversationsPageScreenshots : public vesko::test::IsolatedTest {
protected:
    // Qt Quick takes the graphics API only before the first window's scene graph starts, so it is
    // set once ahead of the suite's tests. The software renderer needs no GPU for the grabs.
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }
};

} // namespace

TEST_F(ConversationsPageScreenshots, TheTabShowsTheWorkspaceInBothSchemes)
{
    // Stops at once on another platform plugin, such as offscreen, where the window would not be
    // on the test desktop.
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ConversationsWindowRig host(env.root(), {});
    // The zero is a real result, not an unread library: open() also requires that loading is over
    // and an owner is set.
    ASSERT_TRUE(host.open(0)) << "the window builds the page over the application's engine";
    ConversationsWorkspaceModel *workspace = host.workspace();
    ModelRig &rig = host.rig;
    const auto shoot = [&](const QString &name) { host.shoot(QStringLiteral("conversations-page-") + name); };

    rig.model->features().setAppearance(QStringLiteral("light"));
    ASSERT_TRUE(host.showTab());
    EXPECT_EQ(workspace->emptyTitle(), QStringLiteral("Пока нет разговоров"));
    EXPECT_NE(host.named(QStringLiteral("conversations-onboarding")), nullptr);
    shoot(QStringLiteral("empty-light"));
    workspace->setAddShown(true);
    shoot(QStringLiteral("add-popover"));
    {
        // The hot key keeps the row's padding on its right, as the symbol keeps it on the left.
        auto *row = qobject_cast<QQuickItem *>(host.named(QStringLiteral("conversations-add-record")));
        auto *keys = qobject_cast<QQuickItem *>(host.named(QStringLiteral("conversations-add-shortcut")));
        ASSERT_NE(row, nullptr);
        ASSERT_NE(keys, nullptr);
        // Maps the right edge of the key label into the row's coordinates, so the two can be
        // compared whatever items lie between them. With a row 300 wide and a padding of 12 the
        // edge may reach 288.5; the half pixel allows for rounding.
        const double right = keys->mapToItem(row, QPointF(keys->width(), 0)).x();
        EXPECT_LE(right, row->width() - row->property("rightPadding").toDouble() + 0.5);
    }
    // Closed before the filter opens, so each picture holds one popover.
    workspace->setAddShown(false);
    workspace->setFilterShown(true);
    shoot(QStringLiteral("filter-popover"));
    workspace->setFilterShown(false);
    rig.model->features().setAppearance(QStringLiteral("dark"));
    controls::Theme::instance().setAppearance(QStringLiteral("dark"));
    shoot(QStringLiteral("empty-dark"));
    rig.model->features().setAppearance(QStringLiteral("light"));
    // The theme is one shared instance that outlives this rig; left dark, it would colour the
    // tests that follow in the same process.
    controls::Theme::instance().setAppearance(QString());
}

TEST_F(ConversationsPageScreenshots, AReadyConversationOpensFromTheListInTheDetailPage)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // Lower case matches the id the rig gives the engine as its account; the record's owner has to
    // be the same string.
    const QString owner = ModelRig::user().id.toLower();
    ConversationRecord record(owner, QStringLiteral("Планирование релиза"), QDateTime::currentDateTime().addSecs(-3600));
    record.id = QStringLiteral("9f1c2d3e-0000-4000-8000-000000000001");
    record.state = ConversationRecord::State::ready;
    record.updatedAt = record.created;
    record.duration = 150;
    // The turns end at 4, 44 and 99 seconds, in order and within the duration of 150. Their
    // speakers, 0 and 1, are the keys used for the order and the names below.
    record.turns = {spoken(0, 0, QStringLiteral("Давайте решим, что успеваем к пятнице.")),
                    spoken(40, 1, QStringLiteral("Сборку для тестирования я соберу в среду.")),
                    spoken(95, 0, QStringLiteral("Хорошо, тогда макеты я проверю до четверга."))};
    record.speakerOrder = {0, 1};
    record.speakerNames[0] = QStringLiteral("Анна");
    record.speakerNames[1] = QStringLiteral("Борис");
    ConversationsWindowRig host(env.root(), {record});
    ASSERT_TRUE(host.open(1)) << "the engine reads the seeded conversation";
    QQuickWindow *window = host.window.get();
    ConversationsWorkspaceModel *workspace = host.workspace();
    // open() only counts records; this checks that the one read back is the seeded one.
    ASSERT_TRUE(host.engine->record(record.id).has_value());

    host.rig.model->features().setAppearance(QStringLiteral("light"));
    ASSERT_TRUE(host.showTab());
    ASSERT_EQ(workspace->filteredRecords().size(), 1) << "the list shows the conversation";
    EXPECT_EQ(workspace->filteredRecords().front().id, record.id);
    workspace->selectRecord(record.id);
    // The page appears some time after the selection, so it is polled for, then fetched again by
    // name once it exists.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return findNamed(window->contentItem(), QStringLiteral("ConversationDetailPage")) != nullptr; }));
    QObject *page = findNamed(window->contentItem(), QStringLiteral("ConversationDetailPage"));
    EXPECT_EQ(page->property("recordID").toString(), record.id);
    EXPECT_EQ(findNamed(window->contentItem(), QStringLiteral("ConversationDetailSlot")), nullptr);
    // The page shows the conversation itself: its title is drawn in the pane.
    const auto titled = [&] {
        // The title must be visible and start at or right of the list's width in scene
        // coordinates. With a list 320 wide, a text at x 344 counts and one at 16, inside the
        // list, does not.
        return findObject(page, [&](QObject *object) {
            auto *item = qobject_cast<QQuickItem *>(object);
            return item && item->isVisible() && item->property("text").toString() == record.title
                && item->mapToScene(QPointF()).x() >= workspace->listWidth();
        }) != nullptr;
    };
    EXPECT_TRUE(vesko::test::spinUntil(titled)) << "the detail shows the conversation's title";

    for (const QString &scheme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        // Without the delegate nothing hands the appearance to the theme: the test does.
        host.rig.model->features().setAppearance(scheme);
        controls::Theme::instance().setAppearance(scheme);
        host.shoot(QStringLiteral("conversations-page-detail-") + scheme);
    }
    host.rig.model->features().setAppearance(QStringLiteral("light"));
    controls::Theme::instance().setAppearance(QString());
}

TEST_F(ConversationsPageScreenshots, ACorrectionOfATurnRememberedInTheDetailGoesToTheDictionary)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QString owner = ModelRig::user().id.toLower();
    ConversationRecord record(owner, QStringLiteral("Созвон"), QDateTime::currentDateTime().addSecs(-3600));
    record.id = QStringLiteral("9f1c2d3e-0000-4000-8000-000000000002");
    record.state = ConversationRecord::State::ready;
    record.updatedAt = record.created;
    record.duration = 60;
    record.turns = {spoken(0, 0, QStringLiteral("сделай бэкап базы"))};
    record.speakerOrder = {0};
    ConversationsWindowRig host(env.root(), {record});
    ASSERT_TRUE(host.open(1));
    ASSERT_TRUE(host.showTab());
    host.workspace()->selectRecord(record.id);
    QObject *page = nullptr;
    ASSERT_TRUE(vesko::test::spinUntil([&] { return (page = host.named(QStringLiteral("ConversationDetailPage"))) != nullptr; }));
    // A property that is missing or of another type converts to a null pointer, which the next
    // check catches.
    auto *detail = page->property("detail").value<ConversationDetail *>();
    ASSERT_NE(detail, nullptr);
    // The editor belongs to a turn, so the detail is put in dialog mode before the search for one
    // begins.
    detail->setMode(ConversationDetail::Mode::dialog);
    ConversationTurnEditor *editor = nullptr;
    ASSERT_TRUE(vesko::test::spinUntil([&] {
        // Looks the editor up by type, as no object name is relied on. The conversation has a
        // single turn, so the first match is the one wanted.
        editor = qobject_cast<ConversationTurnEditor *>(findObject(host.window->contentItem(), [](QObject *object) {
            return qobject_cast<ConversationTurnEditor *>(object) != nullptr;
        }));
        return editor != nullptr;
    }));
    // The page hands the signed-in user's dictionary down to the turn's editor.
    DictionaryManager &dictionary = host.rig.model->dictionary();
    // Compares addresses: the editor must hold this very dictionary, or a remembered pair would
    // not reach the pipeline's adapter below.
    EXPECT_EQ(editor->dictionary(), &dictionary);
    dictionary.openAccountStorage(owner);
    // Opening the storage may finish later, so the test waits until it is ready before anything is
    // remembered.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return dictionary.storageReady(); }));
    // The dictation pipeline's own view of the dictionary and its corrections.
    const live::DictionaryAdapter pipelineDictionary(dictionary);
    const TextCorrectionsAdapter corrections;
    const QString dictated = QStringLiteral("бэкап готов");
    // The baseline: with no pair remembered the phrase comes back unchanged, so the change seen at
    // the end can only come from the correction made here.
    ASSERT_EQ(corrections.apply(dictated, pipelineDictionary.snapshot(owner, false)), dictated);
    editor->begin();
    // The draft differs from the turn in one word, «бэкап» to «бекап», and committing it is what
    // raises the question about that pair.
    editor->setDraft(QStringLiteral("сделай бекап базы"));
    editor->commit();
    ASSERT_EQ(editor->offerQuestion(), QStringLiteral("Запомнить «бекап» вместо «бэкап»?"));
    // Accepts the offer, so it has to follow commit(); the pairs are read only afterwards.
    editor->remember();
    const auto &pairs = dictionary.correctionPairs();
    EXPECT_TRUE(std::any_of(pairs.begin(), pairs.end(), [](const auto &pair) { return pair.second == QStringLiteral("бекап"); }))
        << "the pair is in the dictionary";
    // Takes a fresh snapshot, since the earlier one was made before the pair existed. «бэкап
    // готов» becomes «бекап готов»: the pair works on the word in a phrase other than the edited
    // turn, and «готов» stays as it was.
    EXPECT_EQ(corrections.apply(dictated, pipelineDictionary.snapshot(owner, false)), QStringLiteral("бекап готов"))
        << "the next dictation's corrections use the remembered pair";
}

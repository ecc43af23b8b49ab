// The conversation editing views on the test desktop, over the engine on a temporary library:
// the dialogue with marks and the player bar, a right click opening a turn's menu, a left
// click playing a 10 s recording on the desktop's sound server, the picker, both sheets, the
// undo toast, the summary notice, and Ctrl+Return in a summary line. Screenshots go to
// <build>/screenshots/editing-*.png.
#include "enginefixture.h"
#include "conversationsettle.h"
#include "virtualclock.h"

#include <controls/controlsmodule.h>
#include <controls/theme.h>
#include <conversations/editing/conversationediting.h>
#include <conversations/editing/scrollactivity.h>
#include <conversations/player/conversationplayer.h>
#include <conversations/records/conversationhighlight.h>
#include <conversations/views/workspacehelpers.h>
#include <support/clock.h>
#include <support/wavformat.h>

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <functional>

using namespace vesko;
using namespace vesko::test;

namespace {

using vesko::test::turn;


// Returns the screenshot folder under the build directory, creating it first, because QImage::save
// does not create missing directories.
QString editingShots()
{
    const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
    // mkpath creates missing parents and also succeeds when the folder already exists. Its result
    // is not checked here, so a folder that could not be made shows up later as a failed save in
    // shoot().
    QDir().mkpath(dir);
    return dir;
}

// Builds a turn with one speaker. The last argument passed to turn() is the word count of the
// text, split on spaces with empty pieces skipped: "Доброе утро. Давайте начнём с релиза." gives
// 6. The fixed uid keeps the record the same on each run.
ConversationTurn viewTurn(double start, double end, int speaker, const QString &text, const QString &uid)
{
    ConversationTurn t = turn(start, end, {speaker}, text, int(text.split(u' ', Qt::SkipEmptyParts).size()));
    t.uid = uid;
    return t;
}

// Two voices alternate over five turns with short gaps, all inside the 10 s that writeRecording()
// produces. The query "бэкап" of kDialogueWindow occurs in v1 and v2, so two rows have a match to
// highlight. Changing texts, times or order here affects the tests that address turns by number.
ConversationRecord viewRecord()
{
    ConversationRecord r = makeRecord(1);
    r.title = QStringLiteral("Планёрка по релизу");
    r.duration = 10;
    r.speakerOrder = {0, 1};
    r.speakerNames[0] = QStringLiteral("Анна");
    r.turns = {viewTurn(0, 1.8, 0, QStringLiteral("Доброе утро. Давайте начнём с релиза."), QStringLiteral("v0")),
               viewTurn(2, 3.9, 1, QStringLiteral("Сделай бэкап базы до выкладки, пожалуйста."), QStringLiteral("v1")),
               viewTurn(4, 5.5, 0, QStringLiteral("Хорошо, бэкап сделаю сегодня вечером."), QStringLiteral("v2")),
               viewTurn(6, 7.8, 1, QStringLiteral("Будем на связи через пол часа."), QStringLiteral("v3")),
               viewTurn(8, 9.8, 0, QStringLiteral("Договорились."), QStringLiteral("v4"))};
    // The tests address turns by position after this: rowOf(window, 1) is the row of v1 and
    // rowOf(window, 2) the row of v2.
    r.turns = ConversationTurn::renumbered(r.turns);
    // One mark falls inside a turn (3.2 lies within v1, 2 to 3.9) and one after the last turn has
    // ended at 9.8. The player bar in kDialogueWindow repeats the same two values, so both places
    // must change together.
    r.marks = {3.2, 9.9};
    return r;
}

// The required properties have to arrive as initial properties, otherwise the window is not
// created. The aliases view and notice are what the C++ side reads back by name. The dialogue
// leaves 78 pixels at the bottom for the player bar, and the toast sits at 80, just above it. The
// notice starts hidden so that the other screenshots do not contain it.
const QByteArray kDialogueWindow = R"(
import QtQuick
import Vesko.Controls
import Vesko.ConversationEditing
import Vesko.Conversations as Conversations
import Vesko.Conversations
Window {
    id: win
    required property Conversations.ConversationsEngine engine
    required property Conversations.ConversationPlayer player
    required property string recordID
    property alias view: view
    property alias notice: notice
    color: Theme.cardBackground
    ConversationDialogueView {
        id: view
        anchors.fill: parent
        anchors.bottomMargin: 78
        engine: win.engine
        recordID: win.recordID
        player: win.player
        query: "бэкап"
    }
    ConversationPlayerBar {
        anchors.bottom: parent.bottom
        width: parent.width
        player: win.player
        duration: 10
        marks: [3.2, 9.9]
    }
    ConversationUndoToast {
        engine: win.engine
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 80
    }
    ConversationSummaryNotice {
        id: notice
        visible: false
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 18
        title: "Планёрка по релизу: сроки, бэкап базы и кто выкладывает"
    }
}
)";

// The draft makes a round trip: the editor shows win.draft and each edit is written back to it. A
// test can therefore read what was typed from the window, and can replace the text from outside by
// setting draft.
const QByteArray kSummaryLine = R"(
import QtQuick
import Vesko.Controls
import Vesko.ConversationEditing
import Vesko.Conversations as Conversations
import Vesko.Conversations
Window {
    id: win
    width: 420; height: 120
    color: Theme.cardBackground
    property alias editor: editor
    property string draft: "Позвонить подрядчику"
    SummaryTextEditor {
        id: editor
        x: 10; y: 10; width: 400
        text: win.draft
        onTextEdited: (t) => win.draft = t
    }
}
)";

// Each test holds its window in a local variable, so the window is gone before TearDown() runs and
// before the player, the model and the QML engine that its items refer to.
class EditingViews : public Engine {
protected:
    QQmlEngine qml;
    // Stays null until showDialogue() creates it. QML receives it as a plain QObject pointer,
    // while ownership remains here.
    std::unique_ptr<ConversationPlayer> player;

    void SetUp() override
    {
        Engine::SetUp();
        // The modules must be registered before show() compiles a source, since the test windows
        // import them by name.
        controls::registerQmlModule(qml);
        registerConversationEditingViews(qml);
        // The theme is one instance shared by the whole process. A test that stopped while the
        // dark appearance was on would otherwise pass it on to the next one.
        controls::Theme::instance().setAppearance(QStringLiteral("light"));
    }
    void TearDown() override
    {
        // The player goes first, while the base fixture is still set up.
        player.reset();
        Engine::TearDown();
    }

    /// 10 s of a quiet tone at 16 kHz.
    QString writeRecording()
    {
        // Two bytes per sample, one channel: at 16 kHz this makes 160000 samples and 320000 bytes.
        QByteArray pcm;
        const int samples = 10 * int(wav::kSampleRate);
        pcm.resize(samples * 2);
        auto *data = reinterpret_cast<qint16 *>(pcm.data());
        // The amplitude of 800 out of 32767 is what keeps the 440 Hz tone quiet. The product
        // starts with the double M_PI, so multiplying by i cannot overflow an int.
        for (int i = 0; i < samples; ++i)
            data[i] = qint16(800 * std::sin(2 * M_PI * 440 * i / double(wav::kSampleRate)));
        const QString path = env.root() + QStringLiteral("/audio.wav");
        // The header is given the size of the sample data in bytes and is put in front of it.
        TestEnvironment::writeFile(path, wav::canonicalHeader(quint32(pcm.size())) + pcm);
        return path;
    }

    // Compiles a QML source, shows its window at the given size and returns it once it has come to
    // rest. The checks are EXPECT, because ASSERT needs a function that returns void. When no
    // window could be made the result is null, so callers must test it with ASSERT_TRUE before
    // going on.
    std::unique_ptr<QQuickWindow> show(const QByteArray &source, const QVariantMap &properties, QSize size)
    {
        QQmlComponent component(&qml);
        // The source comes from the byte array. The URL serves as its base address and as the name
        // shown in error messages.
        component.setData(source, QUrl(QStringLiteral("qrc:/editing-test.qml")));
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        QObject *object = component.createWithInitialProperties(properties);
        EXPECT_NE(object, nullptr) << component.errorString().toStdString();
        auto window = std::unique_ptr<QQuickWindow>(qobject_cast<QQuickWindow *>(object));
        if (!window)
            return window;
        // kDialogueWindow declares no size of its own, so it gets one here.
        window->resize(size);
        window->show();
        EXPECT_TRUE(spinUntil([&] { return window->isExposed(); }));
        // The window system may apply the size some time after the window is exposed, and the
        // content item follows the window. Clicks are computed from item positions, so both have
        // to match before a test continues.
        EXPECT_TRUE(spinUntil([&] { return window->size() == size && window->contentItem()->size() == QSizeF(size); }))
            << "the window never took its size";
        EXPECT_TRUE(settleConversationViews(*window)) << "the views never came to rest";
        return window;
    }
    // Stores the record, signs in and opens kDialogueWindow on it. The player has no recording
    // yet: a test that wants sound calls player->load() itself.
    std::unique_ptr<QQuickWindow> showDialogue()
    {
        store(viewRecord());
        signIn();
        player = std::make_unique<ConversationPlayer>();
        return show(kDialogueWindow,
                    {{QStringLiteral("engine"), QVariant::fromValue<QObject *>(model.get())},
                     {QStringLiteral("player"), QVariant::fromValue<QObject *>(player.get())},
                     {QStringLiteral("recordID"), recordUuid(1)}},
                    QSize(760, 620));
    }
    // Saves the window as editing-<name>.png. A fatal failure in here leaves this function but not
    // the calling test, which carries on with its next step.
    void shoot(QQuickWindow &window, const QString &name)
    {
        // Without this wait the picture could catch an animation or a popup halfway.
        EXPECT_TRUE(settleConversationViews(window)) << "the views never came to rest for " << name.toStdString();
        const QImage image = window.grabWindow();
        ASSERT_FALSE(image.isNull());
        ASSERT_TRUE(image.save(editingShots() + QStringLiteral("/editing-") + name + QStringLiteral(".png")));
    }
    // Finds the loaded row of a turn: the dialogue translates the turn number into a list row, the
    // list gives its delegate for that row, and the delegate's item is the row itself. The result
    // is null when the list has no delegate there, so callers check it. The row belongs to the
    // list and should not be kept after the list changes.
    static QQuickItem *rowOf(QQuickWindow &window, int turnID)
    {
        auto *view = window.property("view").value<QQuickItem *>();
        auto *list = view->property("list").value<QQuickItem *>();
        auto *dialogue = view->property("dialogue").value<QObject *>();
        // Keeps the value -1 if the call cannot be made, which then yields no delegate.
        int row = -1;
        QMetaObject::invokeMethod(dialogue, "rowOfTurn", Q_RETURN_ARG(int, row), Q_ARG(int, turnID));
        QQuickItem *slot = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, slot), Q_ARG(int, row));
        // The list's delegate loads the row.
        return slot ? slot->property("item").value<QQuickItem *>() : nullptr;
    }
    // Gives a point in window coordinates, as QTest::mouseClick expects. The second argument is a
    // fraction of the item's size: {0.5, 0.7} on an item of 700 by 60 is the local point (350,
    // 42).
    static QPoint centre(QQuickItem *item, QPointF inside = {0.5, 0.5})
    {
        return item->mapToScene(QPointF(item->width() * inside.x(), item->height() * inside.y())).toPoint();
    }
    // Searches the object tree below root, where a popup stays a child of its declaring object
    // even while it is drawn in the window's overlay.
    static QObject *popupNamed(QObject &root, const char *name)
    {
        for (QObject *object : root.findChildren<QObject *>()) {
            // isValid() asks whether the object has a visible property, not whether it is true, so
            // a closed popup is found as well.
            if (object->objectName() == QLatin1String(name) && object->property("visible").isValid())
                return object;
        }
        return nullptr;
    }
};

} // namespace

TEST_F(EditingViews, TheKitsPaletteDrawsSpeakersFoldersAndSearchMatchesInBothAppearances)
{
    QQmlComponent component(&qml);
    component.setData(QByteArrayLiteral("import QtQuick\nimport Vesko.Controls\n"
                                        "QtObject {\n"
                                        "    function speaker(i) { return ConversationPalette.speakerColor(i) }\n"
                                        "    function speakerIn(i, dark) { return ConversationPalette.speakerColorIn(i, dark) }\n"
                                        "    function folder(i) { return ConversationPalette.folderColor(i) }\n"
                                        "    function marked(text) { return ConversationPalette.highlighted(text) }\n"
                                        "}"),
                      QUrl(QStringLiteral("qrc:/palette-test.qml")));
    std::unique_ptr<QObject> probe(component.create());
    ASSERT_TRUE(probe) << component.errorString().toStdString();
    // Untyped QML functions take and return QVariant, so the arguments are wrapped that way;
    // invokeMethod would not match a plain int. Passing dark selects the form with two arguments.
    const auto call = [&](const char *function, QVariant argument, std::optional<bool> dark = std::nullopt) {
        QVariant result;
        if (dark)
            QMetaObject::invokeMethod(probe.get(), function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, argument), Q_ARG(QVariant, *dark));
        else
            QMetaObject::invokeMethod(probe.get(), function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, argument));
        return result;
    };
    const QList<QColor> light = {QColor(50, 117, 76), QColor(163, 90, 64), QColor(66, 110, 153),
                                 QColor(119, 86, 155), QColor(47, 122, 122), QColor(138, 106, 31)};
    const QList<QColor> dark = {QColor(169, 212, 180), QColor(230, 161, 137), QColor(181, 206, 239),
                                QColor(213, 185, 237), QColor(143, 207, 203), QColor(217, 190, 115)};
    for (const bool isDark : {false, true}) {
        controls::Theme::instance().setAppearance(isDark ? QStringLiteral("dark") : QStringLiteral("light"));
        const QList<QColor> &colours = isDark ? dark : light;
        const char *appearance = isDark ? " dark" : " light";
        // Two rounds over the palette check that speaker colours repeat: with six colours, speaker
        // 7 takes the colour of speaker 1. The expected lists hold six entries each, so a larger
        // conversationPaletteSize needs longer lists.
        for (int index = 0; index < 2 * conversationPaletteSize; ++index) {
            const QColor expected = colours[index % conversationPaletteSize];
            EXPECT_EQ(call("speaker", index).value<QColor>().toRgb(), expected.toRgb()) << index << appearance;
            // The capsule keeps its own appearance whatever the window's.
            EXPECT_EQ(call("speakerIn", index, !isDark).value<QColor>().toRgb(),
                      (isDark ? light : dark)[index % conversationPaletteSize].toRgb()) << index << appearance;
        }
        // A negative speaker index expects the secondary ink instead of wrapping around the
        // palette.
        EXPECT_EQ(call("speaker", -1).value<QColor>().toRgb(), controls::Theme::instance().secondaryInk().toRgb()) << appearance;
        for (int index = 0; index < conversationPaletteSize; ++index)
            EXPECT_EQ(call("folder", index).value<QColor>().toRgb(), colours[index].toRgb()) << index << appearance;
        // Unlike speakers, folders do not wrap: 6 is one past the six palette colours and has a
        // colour of its own in each appearance.
        EXPECT_EQ(call("folder", 6).value<QColor>().toRgb(), isDark ? QColor(185, 181, 173) : QColor(95, 92, 86)) << "the stone" << appearance;
        EXPECT_EQ(call("folder", -1).value<QColor>().alpha(), 0) << "no colour: the views fall back to the secondary ink" << appearance;

        // A match takes the kit's accent ink; the escaped text around it stays text.
        const QString open = QStringLiteral("<font color=\"%1\">").arg(controls::Theme::instance().accentInk().name(QColor::HexRgb));
        // The query in lower case matches both spellings, and each match keeps its own capital.
        // The <b> of the input comes out escaped, so the font tags are the only real markup in the
        // result. The accent ink is read again for each appearance.
        EXPECT_EQ(call("marked", highlightedMarkup(QStringLiteral("<b>релиз</b> и Релиз"), QStringLiteral("релиз"))).toString(),
                  QStringLiteral("&lt;b&gt;") + open + QStringLiteral("релиз</font>&lt;/b&gt; и ") + open + QStringLiteral("Релиз</font>")) << appearance;
    }
    controls::Theme::instance().setAppearance(QStringLiteral("light"));
}

// Drives a click through the whole chain: the row starts the player, the player reports the turn,
// and the row shows itself highlighted.
TEST_F(EditingViews, TheDialogueShowsMarksAndPlaysATurnOnAClick)
{
    auto window = showDialogue();
    ASSERT_TRUE(window);
    shoot(*window, QStringLiteral("dialogue-light"));
    controls::Theme::instance().setAppearance(QStringLiteral("dark"));
    shoot(*window, QStringLiteral("dialogue-dark"));
    controls::Theme::instance().setAppearance(QStringLiteral("light"));

    player->load(writeRecording());
    // Waiting for an error as well ends the wait early when loading fails, and the next line then
    // prints the player's message instead of a bare timeout.
    ASSERT_TRUE(spinUntil([&] { return player->ready() || player->error(); }, std::chrono::seconds(10)));
    ASSERT_TRUE(player->ready()) << player->error().value_or(QString()).toStdString();
    QQuickItem *third = rowOf(*window, 2);
    ASSERT_NE(third, nullptr);
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre(third, {0.5, 0.7}));
    ASSERT_TRUE(spinUntil([&] { return player->playing(); }, std::chrono::seconds(5)));
    EXPECT_EQ(player->playingTurn(), 2);
    // Read from the row rather than the player, so it shows that the playing turn has reached the
    // view.
    EXPECT_TRUE(spinUntil([&] { return third->property("highlighted").toBool(); }, std::chrono::seconds(5)));
    // Stops the sound before the window and the player are taken down.
    player->pause();
}

TEST_F(EditingViews, ARightClickOpensTheTurnMenuAndItsRowsEdit)
{
    auto window = showDialogue();
    ASSERT_TRUE(window);
    QQuickItem *second = rowOf(*window, 1);
    ASSERT_NE(second, nullptr);
    QTest::mouseClick(window.get(), Qt::RightButton, {}, centre(second, {0.3, 0.6}));
    ASSERT_TRUE(spinUntil([&] { return second->property("actionsShown").toBool(); }));
    // Looked up after actionsShown has turned true, and starting from the row, which is the menu's
    // ancestor in the object tree.
    QObject *menu = popupNamed(*second, "turnMenu");
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(spinUntil([&] { return menu->property("opened").toBool(); }));
    EXPECT_FALSE(player->playing()); // a right click plays nothing
    shoot(*window, QStringLiteral("menu"));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    // Closing the menu with Escape must also bring the row's own flag back down.
    EXPECT_TRUE(spinUntil([&] { return !second->property("actionsShown").toBool(); }));

    // Deleting through the row leaves an undo entry that the toast shows.
    QMetaObject::invokeMethod(second->property("dialogue").value<QObject *>(), "deleteTurn", Q_ARG(int, 1));
    // Checked at once, without spinning: the undo entry has to exist when deleteTurn returns. The
    // deleted turn's row is not touched from here on.
    ASSERT_TRUE(model->pendingUndo());
    EXPECT_TRUE(spinUntil([&] {
        // The toast is looked up again on every pass, since it may not exist at first. Full
        // opacity and y == 0 mean that it has finished coming in, so the screenshot does not catch
        // it on the way.
        auto *toast = window->findChild<QQuickItem *>(QStringLiteral("conversationUndoToast"));
        return toast && toast->isVisible() && toast->opacity() == 1 && toast->y() == 0;
    })) << "the undo toast never came in";
    shoot(*window, QStringLiteral("toast"));
    EXPECT_EQ(model->pendingUndo()->label, QStringLiteral("Реплика удалена"));

    // The notice of a finished summary.
    window->property("notice").value<QQuickItem *>()->setVisible(true);
    // No summary is run here: the notice is switched on by hand with its fixed title.
    shoot(*window, QStringLiteral("notice"));
}

// Opens the picker, the split sheet and the turns sheet one after another by setting the row's
// state directly. Each one has to be gone before the next opens, or its remains would appear in
// the next screenshot.
TEST_F(EditingViews, ThePickerAndBothSheetsOpenFromARow)
{
    auto window = showDialogue();
    ASSERT_TRUE(window);
    QQuickItem *second = rowOf(*window, 1);
    ASSERT_NE(second, nullptr);
    // Whether an item of the class named `prefix` is on screen; the popups stand in the
    // window's overlay, outside the row's object tree.
    const std::function<bool(QQuickItem *, const char *)> showsA = [&](QQuickItem *item, const char *prefix) {
        // An item counts as visible only if its parents are too, so a hidden item rules out its
        // whole subtree.
        if (!item->isVisible())
            return false;
        // The class name of a type written in QML carries a generated suffix, so only the
        // beginning can be compared.
        if (QByteArray(item->metaObject()->className()).startsWith(prefix))
            return true;
        for (QQuickItem *child : item->childItems())
            if (showsA(child, prefix))
                return true;
        return false;
    };
    second->setProperty("speakerShown", true);
    shoot(*window, QStringLiteral("picker"));
    EXPECT_TRUE(showsA(window->contentItem(), "TurnSpeakerPicker"));
    second->setProperty("speakerShown", false);
    // The closed picker's popup is deleted later, which nested event processing never does:
    // left alive it stays drawn under the split sheet.
    EXPECT_TRUE(spinUntil([&] {
        // A null receiver delivers the pending deletions of every object, the popup's among them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !showsA(window->contentItem(), "TurnSpeakerPicker");
    })) << "the picker never closed";

    second->setProperty("splitting", true);
    shoot(*window, QStringLiteral("split"));
    second->setProperty("splitting", false);
    ASSERT_TRUE(settleConversationViews(*window)) << "the split never closed";

    // The row holds a request object that controls the turns sheet: show() opens it, active tells
    // whether it is open and clear() closes it.
    auto *request = second->property("turnsRequest").value<QObject *>();
    QMetaObject::invokeMethod(request, "show", Q_ARG(int, 0));
    shoot(*window, QStringLiteral("turns"));

    // Moving every turn of the voice away leaves the sheet open on its empty state.
    // The sheet stands in the window's overlay, outside the row's object tree.
    QQuickItem *sheet = nullptr;
    const std::function<void(QQuickItem *)> find = [&](QQuickItem *item) {
        // The walk goes on after a match, so with several matching items the last one visited is
        // kept.
        if (QByteArray(item->metaObject()->className()).startsWith("SpeakerTurnsSheet"))
            sheet = item;
        for (QQuickItem *child : item->childItems())
            find(child);
    };
    find(window->contentItem());
    ASSERT_NE(sheet, nullptr);
    auto *turns = sheet->property("model").value<QObject *>();
    // Selects every turn in the sheet, so that the move below leaves its list empty.
    QMetaObject::invokeMethod(turns, "toggleAll");
    // Stays false if the call cannot be made, so a renamed method fails the check as well.
    bool moved = false;
    QMetaObject::invokeMethod(turns, "moveToNewVoice", Q_RETURN_ARG(bool, moved));
    EXPECT_TRUE(moved);
    const auto emptyShown = [&] {
        bool shown = false;
        const std::function<void(QQuickItem *)> look = [&](QQuickItem *item) {
            // Items without a title property read as an empty string and do not match. Visibility
            // is checked too, because an empty state can exist while hidden.
            shown = shown || (item->property("title").toString() == u"Реплик не осталось" && item->isVisible());
            for (QQuickItem *child : item->childItems())
                look(child);
        };
        look(sheet);
        return shown;
    };
    EXPECT_TRUE(spinUntil(emptyShown));
    // The sheet must stay open even though it has nothing left to list; it closes with the clear()
    // below.
    EXPECT_TRUE(request->property("active").toBool());
    shoot(*window, QStringLiteral("turns-empty"));
    QMetaObject::invokeMethod(request, "clear");
}

TEST_F(EditingViews, CtrlReturnSavesASummaryLineAndReturnBreaksIt)
{
    auto window = show(kSummaryLine, {}, QSize(420, 120));
    ASSERT_TRUE(window);
    auto *editor = window->property("editor").value<QQuickItem *>();
    ASSERT_NE(editor, nullptr);
    // The editor is known here only as a QQuickItem, so its signals are named by text rather than
    // by member pointer.
    QSignalSpy saved(editor, SIGNAL(save()));
    QSignalSpy cancelled(editor, SIGNAL(cancel()));
    auto *field = editor->property("field").value<QQuickItem *>();
    // Nothing has clicked the field: the editor has to take the focus by itself.
    ASSERT_TRUE(spinUntil([&] { return field->hasActiveFocus(); }));
    // "Позвонить подрядчику" has 9 + 1 + 10 = 20 characters.
    EXPECT_EQ(field->property("cursorPosition").toInt(), 20); // the caret at the end, once
    for (const QChar c : QStringLiteral(" завтра")) {
        // QTest::keyClick takes a key code or a Latin character, so Cyrillic letters are sent as
        // events that carry their text, with key code 0. sendEvent returns after delivery, which
        // is why the draft can be read right after the loop.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(window.get(), &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(window.get(), &release);
    }
    EXPECT_EQ(window->property("draft").toString(), QStringLiteral("Позвонить подрядчику завтра"));
    QTest::keyClick(window.get(), Qt::Key_Return);
    EXPECT_EQ(window->property("draft").toString(), QStringLiteral("Позвонить подрядчику завтра\n"));
    // Plain Return adds a line break to the draft and must not save.
    EXPECT_EQ(saved.size(), 0);
    QTest::keyClick(window.get(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(saved.size(), 1);
    // The text now has two lines, and the editor must have grown to hold them.
    EXPECT_GE(editor->height(), 36);
    // The host replaces the text: the caret stays within it.
    window->setProperty("draft", QStringLiteral("Итог"));
    // The caret stood at 28 before the change (20, then 7 typed characters and the line break),
    // while the new text has 4.
    EXPECT_LE(field->property("cursorPosition").toInt(), 4);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_EQ(cancelled.size(), 1);
}

// Checks the timing of the moving state with a virtual clock, so the test does not depend on real
// delays. The watched area covers the upper 150 pixels of a window 300 high.
TEST_F(EditingViews, ScrollActivityStartsOnceAndSettlesAfterTheLastWheelEvent)
{
    const QByteArray source = R"(
import QtQuick
import Vesko.ConversationEditing
import Vesko.Conversations as Conversations
import Vesko.Conversations
Window {
    width: 300; height: 300
    property alias activity: activity
    SummaryScrollActivity { id: activity; x: 0; y: 0; width: 300; height: 150 }
}
)";
    auto window = show(source, {}, QSize(300, 300));
    ASSERT_TRUE(window);
    auto *activity = qobject_cast<SummaryScrollActivity *>(window->property("activity").value<QObject *>());
    ASSERT_NE(activity, nullptr);
    VirtualClock wheelClock;
    activity->setClock(&wheelClock);
    QSignalSpy changes(activity, &SummaryScrollActivity::movingChanged);
    const auto wheel = [&](QPointF at) {
        // An angle delta of -120 is one notch of an ordinary mouse wheel. NoScrollPhase means that
        // the event says nothing about a beginning or an end, so the end of the scrolling has to
        // be judged by time.
        QWheelEvent event(at, window->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(window.get(), &event);
    };
    wheel(QPointF(150, 250)); // outside: nothing
    EXPECT_FALSE(activity->moving());
    wheel(QPointF(150, 50));
    EXPECT_TRUE(activity->moving());
    // Times from the first wheel event inside: the second arrives at 0.2, the state still holds at
    // 0.4 and has ended at 0.43. The quiet time is thus longer than 0.2 s and at most 0.23 s,
    // counted from the last event. Counted from the first, it would have run out before 0.4.
    wheelClock.advance(seconds(0.2));
    wheel(QPointF(150, 250)); // drifting outside keeps it going
    wheelClock.advance(seconds(0.2));
    EXPECT_TRUE(activity->moving());
    wheelClock.advance(seconds(0.03));
    EXPECT_FALSE(activity->moving());
    // One change for the start and one for the end: the second wheel event prolongs the movement
    // without announcing it again.
    EXPECT_EQ(changes.size(), 2);
}

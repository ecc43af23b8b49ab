// The notes and trash views on the test desktop over the real models: the notes wide and
// compact, the trash calm and with warning rows, light and dark. Screenshots go to
// <build>/screenshots/notes-*.png.
#include "notestesthelpers.h"

#include "notesviews.h"
#include "trashmodel.h"

#include <controls/theme.h>

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include "quicksettle.h"

#include <functional>

using namespace vesko;
using namespace vesko::test;
using namespace vesko::notes;

namespace {

/// Whether the rows have come in or gone (a list's row fades as it comes, goes or is displaced,
/// while the others slide), their selections have faded in or out, and the undo notice has
/// come in or gone.
bool rowsAndNoticeAtRest(QQuickItem *item)
{
    const qreal opacity = item->opacity();
    QQuickItem *parent = item->parentItem();
    const bool row = parent && parent->parentItem() && parent->parentItem()->inherits("QQuickListView");
    if (row && opacity != 0 && opacity != 1)
        return false;
    // A selection that has just moved has not begun its fade: it is at rest once it shows
    // whether its row is selected.
    if (item->objectName() == QLatin1String("mac-note-selection") && opacity != (parent->property("selected").toBool() ? 1 : 0))
        return false;
    if (item->objectName() == QLatin1String("mac-undo-toast") && opacity != 0 && (opacity != 1 || item->property("drop").toDouble() != 0))
        return false;
    for (QQuickItem *child : item->childItems())
        if (!rowsAndNoticeAtRest(child))
            return false;
    return true;
}

/// Waits until the windows are polished and the rows, the selections and the undo notice are
/// at rest.
void settleView(QQuickWindow &window)
{
    QCoreApplication::processEvents();
    // A row that has faded out is deleted later, which nested event processing never does.
    EXPECT_TRUE(spinUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return windowsSettled() && rowsAndNoticeAtRest(window.contentItem());
    }))
        << "the view never settled: rows, a selection or the notice kept moving";
}

/// The part named `name` of the note row previewing `preview`; the list's rows are items of the
/// list, not children of the window.
QQuickItem *noteRowPart(QQuickItem *item, const QString &preview, const char *name)
{
    for (QQuickItem *child : item->childItems()) {
        if (child->objectName() == QLatin1String(name) && item->property("preview").toString() == preview)
            return child;
        if (QQuickItem *found = noteRowPart(child, preview, name))
            return found;
    }
    return nullptr;
}

QString screenshotDir()
{
    const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

class ConversationsInTrash : public ConversationTrash {
public:
    QList<ConversationRecord> records;
    const QList<ConversationRecord> &archivedRecords() const override { return records; }
    void restoreRecord(const QString &) override {}
    QCoro::Task<> deleteForever(QString) override { co_return; }
};

class NotesViews : public NotesFixture {
protected:
    void SetUp() override
    {
        NotesFixture::SetUp();
        registerNotesViews(engine);
    }

    std::unique_ptr<QQuickWindow> show(const QByteArray &qml, const QVariantMap &properties, QSize size)
    {
        QQmlComponent component(&engine);
        component.setData(qml, QUrl(QStringLiteral("qrc:/notes-test.qml")));
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        QObject *object = component.createWithInitialProperties(properties);
        EXPECT_NE(object, nullptr) << component.errorString().toStdString();
        auto window = std::unique_ptr<QQuickWindow>(qobject_cast<QQuickWindow *>(object));
        if (!window)
            return window;
        window->resize(size);
        window->show();
        EXPECT_TRUE(spinUntil([&] { return window->isExposed(); }));
        settleView(*window);
        return window;
    }
    void shoot(QQuickWindow &window, const QString &name)
    {
        const QImage image = window.grabWindow();
        ASSERT_FALSE(image.isNull());
        ASSERT_TRUE(image.save(screenshotDir() + QStringLiteral("/notes-") + name + QStringLiteral(".png")));
    }
    void setDark(bool dark)
    {
        controls::Theme::instance().setAppearance(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        EXPECT_TRUE(settleWindows()) << "a window never settled";
    }

    /// Two notes in the trash, one trashed two days after the other.
    void trashNotes()
    {
        seed({{uuidN(11), "2026-02-20T10:00:00Z"}, {uuidN(12), "2026-02-25T16:30:00Z"}});
        auto history = manager->transcriptHistory();
        history[0].cleanText = QStringLiteral("Список покупок: молоко, хлеб, кофе в зёрнах и что-нибудь к чаю для гостей в субботу.");
        history[1].cleanText = QStringLiteral("Черновик письма подрядчику о переносе сроков.");
        manager->publishHistoryPage(history);
        await(manager->archiveTranscript(uuidN(11)));
        clock.advance(std::chrono::hours(48));
        await(manager->archiveTranscript(uuidN(12)));
        drain();
    }

    QQmlEngine engine;
};

const QByteArray kNotes = R"(
import QtQuick
import Vesko.Notes
Window {
    id: window
    required property NotesWorkspaceModel workspace
    NotesWorkspaceView { objectName: "notes"; anchors.fill: parent; workspace: window.workspace }
}
)";

const QByteArray kTrash = R"(
import QtQuick
import Vesko.Notes
Window {
    id: window
    required property TrashModel trash
    required property TrashCountModel count
    TrashWorkspaceView { anchors.fill: parent; trash: window.trash }
    TrashCount { objectName: "count"; count: window.count; anchors.right: parent.right; anchors.top: parent.top; anchors.margins: 4 }
}
)";

TEST_F(NotesViews, NotesWideAndCompact)
{
    seed({{uuidN(1), "2026-02-27T09:15:00Z"}, {uuidN(2), "2026-02-28T18:40:00Z"}, {uuidN(3), "2026-03-01T07:05:00Z"},
          {uuidN(4), "2026-03-01T07:40:00Z"}});
    auto history = manager->transcriptHistory();
    history[0].cleanText = QStringLiteral("Напомнить команде про ретро в пятницу и собрать вопросы заранее, чтобы не тратить время на созвоне.");
    history[0].source = QStringLiteral("macos_app");
    history[0].stylizations = std::vector<SharedTranscriptStylization>{{"v1", "formal", "Коллеги, напоминаю про ретро в пятницу.", ""}};
    history[1].cleanText = QStringLiteral("Купить батарейки для пульта и забрать посылку до семи.");
    history[2].cleanText = QStringLiteral("Идея для статьи: как мы перестали спорить о названиях переменных.");
    history[3].cleanText = QStringLiteral("Позвонить маме.");
    history[1].deviceOnly = true;
    history[1].source = QStringLiteral("macos_app");
    manager->publishHistoryPage(history);
    actions.insertions[uuidN(4)] = {QStringLiteral("Вставлено на meet.google.com в Firefox"), QStringLiteral("Firefox"),
                                    QString(), QStringLiteral("meet.google.com"), QStringLiteral("Google Meet")};
    actions.insertions[uuidN(3)] = {QStringLiteral("Текст передан в Telegram"), QStringLiteral("Telegram"), QString(), QString(), QString()};
    actions.withAudio = {uuidN(3)};
    auto workspace = makeWorkspace();
    auto window = show(kNotes, {{QStringLiteral("workspace"), QVariant::fromValue(workspace.get())}}, QSize(1000, 640));
    ASSERT_TRUE(window);
    EXPECT_EQ(workspace->notes()->rowCount(), 4);
    auto *copy = window->findChild<QQuickItem *>(QStringLiteral("mac-note-copy"));
    ASSERT_NE(copy, nullptr);
    shoot(*window, QStringLiteral("wide-light"));
    setDark(true);
    shoot(*window, QStringLiteral("wide-dark"));
    setDark(false);

    // Wide, the header shows the date with the time while the row fits, else the time alone.
    const auto headerDate = [&] {
        auto *text = window->findChild<QQuickItem *>(QStringLiteral("mac-note-header-date"));
        return text ? text->property("text").toString() : QString();
    };
    EXPECT_TRUE(headerDate().endsWith(QStringLiteral(" · 07:40"))) << headerDate().toStdString();
    EXPECT_TRUE(resizeWindow(*window, QSize(870, 640))) << "the window never took its new size";
    settleView(*window);
    EXPECT_EQ(headerDate(), QStringLiteral("07:40"));
    shoot(*window, QStringLiteral("wide-time-only-light"));

    EXPECT_TRUE(resizeWindow(*window, QSize(760, 560))) << "the window never took its new size";
    settleView(*window);
    shoot(*window, QStringLiteral("compact-light"));
    EXPECT_EQ(headerDate(), QStringLiteral("07:40"));

    // Deleted and undone, the rows are back where they were: the day header that the second
    // row took and gave back leaves no gap.
    const auto rowTop = [&] {
        QQuickItem *fill = noteRowPart(window->contentItem(), history[2].cleanText, "mac-note-selection");
        return fill ? fill->mapToScene({0, 0}).y() : -1.0;
    };
    const double before = rowTop();
    ASSERT_GT(before, 0);
    workspace->deleteNote(workspace->selectedNoteIDText());
    // The undo notice comes with the deletion, which reaches the list a moment later.
    EXPECT_TRUE(spinUntil([&] {
        auto *toast = window->findChild<QQuickItem *>(QStringLiteral("mac-undo-toast"));
        return toast && toast->isVisible() && toast->opacity() == 1 && toast->property("drop").toDouble() == 0;
    })) << "the undo notice never came in";
    settleView(*window);
    shoot(*window, QStringLiteral("deleted-light"));
    workspace->undoPendingDeletion(workspace->pendingTokenText());
    settleView(*window);
    // The rows slide back into place.
    spinUntil([&] { return rowTop() == before; });
    EXPECT_EQ(rowTop(), before);

    // A private note with its audio here can be recognised again, unless another note is.
    EXPECT_TRUE(resizeWindow(*window, QSize(1000, 640))) << "the window never took its new size";
    workspace->selectNote(uuidN(3));
    settleView(*window);
    auto *again = window->findChild<QQuickItem *>(QStringLiteral("mac-note-reprocess"));
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isVisible());
    EXPECT_TRUE(again->isEnabled());
    shoot(*window, QStringLiteral("private-light"));
    setDark(true);
    shoot(*window, QStringLiteral("private-dark"));
    setDark(false);
    workspace->setProcessingNoteID(uuidN(9));
    EXPECT_FALSE(again->isEnabled());
    QMetaObject::invokeMethod(again, "clicked");
    settle(*workspace);
    EXPECT_TRUE(actions.reprocessed.empty());
    workspace->setProcessingNoteID(std::nullopt);
    QMetaObject::invokeMethod(again, "clicked");
    settle(*workspace);
    EXPECT_EQ(actions.reprocessed, std::vector<QString>{uuidN(3)});
}

TEST_F(NotesViews, ReducedMotionChangesRowsAndNoticesAtOnce)
{
    seed({{uuidN(1), "2026-03-01T07:00:00Z"}, {uuidN(2), "2026-03-01T07:10:00Z"}});
    auto workspace = makeWorkspace();
    auto window = show(kNotes, {{QStringLiteral("workspace"), QVariant::fromValue(workspace.get())}}, QSize(900, 600));
    ASSERT_TRUE(window);
    const auto selectionOf = [&](const QString &preview) { return noteRowPart(window->contentItem(), preview, "mac-note-selection"); };
    const QString first = QStringLiteral("заметка ") + uuidN(1);
    ASSERT_NE(selectionOf(first), nullptr);
    auto *toast = window->findChild<QQuickItem *>(QStringLiteral("mac-undo-toast"));
    ASSERT_NE(toast, nullptr);

    // With motion, the new selection fades in and the notice rises. A loaded machine may
    // draw few frames of either, so each is watched for, not sampled after a fixed wait.
    workspace->selectNote(uuidN(1));
    EXPECT_TRUE(spinUntil([&] { return selectionOf(first)->opacity() < 1.0; }));
    workspace->deleteNote(uuidN(2));
    EXPECT_TRUE(spinUntil([&] { return toast->property("drop").toDouble() > 0.0; }));
    EXPECT_TRUE(spinUntil([&] { return toast->property("drop").toDouble() == 0.0; }));
    workspace->undoPendingDeletion(workspace->pendingTokenText());
    settleView(*window);

    controls::Theme::instance().setDesktopReduceMotion(true);
    workspace->selectNote(uuidN(2));
    workspace->selectNote(uuidN(1));
    spinUntil([] { return false; }, std::chrono::milliseconds(40)); // reduced motion: at once
    EXPECT_EQ(selectionOf(first)->opacity(), 1.0);
    workspace->deleteNote(uuidN(2));
    spinUntil([] { return false; }, std::chrono::milliseconds(40)); // reduced motion: at once
    EXPECT_EQ(toast->property("drop").toDouble(), 0.0);
    EXPECT_TRUE(toast->isVisible());
    workspace->undoPendingDeletion(workspace->pendingTokenText());
    controls::Theme::instance().setDesktopReduceMotion(std::nullopt);
}

const QByteArray kCards = R"(
import QtQuick
import Vesko.Controls
import Vesko.Notes
Window {
    id: window
    property int telegrams: 0
    property int closes: 0
    property int invites: 0
    color: "#f5f4f1"
    AcquisitionCardPalette { id: colours }
    Column {
        x: 0; y: 12; width: window.width; spacing: 12
        WelcomeCard { objectName: "tester"; x: 12; width: parent.width - 24; tester: true; cardPalette: colours
                         onTelegram: window.telegrams++; onClose: window.closes++ }
        WelcomeCard { objectName: "everyone"; x: 12; width: parent.width - 24; tester: false; cardPalette: colours }
        InviteFriendsCard { objectName: "invite"; x: 12; width: parent.width - 24; cardPalette: colours
                               onInvite: window.invites++; onClose: window.closes++ }
    }
}
)";

TEST_F(NotesViews, EarlyAccessCardsWideAndNarrow)
{
    auto window = show(kCards, {}, QSize(420, 760));
    ASSERT_TRUE(window);
    const auto find = [&](QObject *in, const char *name) { return in->findChild<QQuickItem *>(QLatin1String(name)); };
    const auto texts = [](QQuickItem *card) {
        QStringList all;
        for (QObject *child : card->findChildren<QObject *>())
            if (child->metaObject()->indexOfProperty("text") >= 0 && qstrcmp(child->metaObject()->className(), "QQuickText") == 0)
                all << child->property("text").toString();
        return all;
    };
    QQuickItem *tester = find(window.get(), "tester");
    QQuickItem *everyone = find(window.get(), "everyone");
    QQuickItem *invite = find(window.get(), "invite");
    ASSERT_TRUE(tester && everyone && invite);
    EXPECT_EQ(tester->objectName(), QStringLiteral("tester"));
    EXPECT_TRUE(texts(tester).contains(QStringLiteral("Ты в раннем доступе Vesko")));
    EXPECT_TRUE(texts(tester).filter(QStringLiteral("Vesko — молодой продукт")).size() == 1);
    EXPECT_TRUE(texts(everyone).contains(QStringLiteral("Vesko только запускается")));
    EXPECT_TRUE(texts(everyone).filter(QStringLiteral("Мы молодая команда")).size() == 1);
    EXPECT_TRUE(texts(invite).contains(QStringLiteral("Позови друзей в Vesko")));

    // Each control calls its own callback once; the cards stay.
    QMetaObject::invokeMethod(find(tester, "mac-welcome-close"), "clicked");
    auto *accept = find(invite, "mac-invite-accept");
    auto *later = find(invite, "mac-invite-close");
    ASSERT_TRUE(accept && later);
    QMetaObject::invokeMethod(accept, "clicked");
    QMetaObject::invokeMethod(later, "clicked");
    EXPECT_EQ(window->property("closes").toInt(), 2);
    EXPECT_EQ(window->property("invites").toInt(), 1);
    EXPECT_TRUE(tester->isVisible());

    // Wide, the invite buttons stand side by side, "Пригласить" first; narrow, stacked with it on top.
    EXPECT_DOUBLE_EQ(accept->mapToScene({0, 0}).y(), later->mapToScene({0, 0}).y());
    EXPECT_LT(accept->mapToScene({0, 0}).x(), later->mapToScene({0, 0}).x());
    shoot(*window, QStringLiteral("cards-wide-light"));
    setDark(true);
    shoot(*window, QStringLiteral("cards-wide-dark"));
    setDark(false);
    EXPECT_TRUE(resizeWindow(*window, QSize(200, 1000))) << "the window never took its new size";
    settleView(*window);
    EXPECT_LT(accept->mapToScene({0, 0}).y(), later->mapToScene({0, 0}).y());
    EXPECT_DOUBLE_EQ(accept->mapToScene({0, 0}).x(), later->mapToScene({0, 0}).x());
    // Long texts wrap and grow the card rather than being cut.
    EXPECT_GT(tester->height(), 220);
    shoot(*window, QStringLiteral("cards-narrow-light"));
    setDark(true);
    shoot(*window, QStringLiteral("cards-narrow-dark"));
    setDark(false);
}

TEST_F(NotesViews, TrashCalmAndWarning)
{
    trashNotes();
    ConversationsInTrash conversations;
    ConversationRecord record(QStringLiteral("owner"), QStringLiteral("Планёрка продуктовой команды"), clock.wallNow().addDays(-1));
    record.duration = 42 * 60;
    record.archivedAt = clock.wallNow().addDays(-28);
    conversations.records << record;
    TrashOptions options;
    options.manager = manager.get();
    options.conversations = &conversations;
    options.sounds = &sounds;
    options.clock = &clock;
    options.defaults = &defaults;
    options.zone = QTimeZone::utc();
    TrashModel trash(options);
    TrashCountModel count(*manager, &conversations);
    auto window = show(kTrash, {{QStringLiteral("trash"), QVariant::fromValue(&trash)}, {QStringLiteral("count"), QVariant::fromValue(&count)}},
                       QSize(820, 620));
    ASSERT_TRUE(window);
    EXPECT_EQ(count.text(), QStringLiteral("3"));
    shoot(*window, QStringLiteral("trash-calm-light"));
    // 25 days later: one note calm, one at exactly three days, the conversation overdue.
    clock.advance(std::chrono::hours(24 * 25));
    trash.refresh();
    settleView(*window);
    shoot(*window, QStringLiteral("trash-warning-light"));
    setDark(true);
    shoot(*window, QStringLiteral("trash-warning-dark"));
    trash.setKind(QStringLiteral("Разговоры"));
    // The conversation's row fades in once the list has it.
    // (The rows are the list's items, not children of the window.)
    const std::function<QQuickItem *(QQuickItem *)> titled = [&](QQuickItem *item) -> QQuickItem * {
        if (item->isVisible() && item->property("text").toString() == QStringLiteral("Планёрка продуктовой команды"))
            return item;
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *found = titled(child))
                return found;
        return nullptr;
    };
    EXPECT_TRUE(spinUntil([&] {
        QQuickItem *title = titled(window->contentItem());
        qreal opacity = title ? 1 : 0;
        for (QQuickItem *up = title; up; up = up->parentItem())
            opacity *= up->opacity();
        return opacity == 1;
    })) << "the conversation's row never came in";
    settleView(*window);
    shoot(*window, QStringLiteral("trash-conversations-dark"));
    setDark(false);
}

} // namespace

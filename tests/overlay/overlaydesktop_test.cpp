// Real overlay panels under Xvfb with openbox: a click on the capsule leaves the active window
// active, a click on the panel's transparent part reaches the window below, and the capsule
// views have their sizes and texts. Screenshots go to <build>/screenshots/overlay-*.png.
#include <overlay/overlaymanager.h>
#include <overlay/quickoverlaywindowing.h>

#include "coroutinetest.h"
#include "virtualclock.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRasterWindow>
#include <QScreen>
#include <QSGRendererInterface>

#include <gtest/gtest.h>

#include <functional>

using namespace vesko;
using namespace vesko::overlay;
using vesko::test::spinUntil;

namespace {

/// A normal application window under the overlay that records where it was pressed.
class BelowWindow : public QRasterWindow {
public:
    std::vector<QPoint> presses; // global positions
protected:
    void mousePressEvent(QMouseEvent *event) override { presses.push_back(event->globalPosition().toPoint()); }
    void paintEvent(QPaintEvent *) override {}
};

QString run(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

void click(const QPoint &global)
{
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(global.x()),
                                    QString::number(global.y()), QStringLiteral("click"), QStringLiteral("1")});
}

/// Runs the events of `ms`: for what must not happen meanwhile, or a pointer resting that long.
void settle(int ms = 150)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

QQuickWindow *visibleToolWindow()
{
    for (QWindow *window : QGuiApplication::topLevelWindows())
        if (window->type() == Qt::ToolTip && window->isVisible() && window->opacity() > 0.99)
            if (auto *quick = qobject_cast<QQuickWindow *>(window))
                return quick;
    return nullptr;
}

QQuickItem *findItem(QQuickWindow *window, const char *name)
{
    return window->findChild<QQuickItem *>(QString::fromLatin1(name));
}

QStringList visibleTexts(QQuickItem *item)
{
    QStringList texts;
    if (!item->isVisible())
        return texts;
    if (item->inherits("QQuickText") && item->width() > 0)
        texts << item->property("text").toString();
    for (QQuickItem *child : item->childItems())
        texts << visibleTexts(child);
    return texts;
}

QRectF sceneRect(QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

/// The item's scene rectangle once its springs and fades have played: the same on three reads
/// a few frames apart (the last read when it still moves after five seconds).
QRectF restingRect(QQuickItem *item)
{
    QRectF last = sceneRect(item);
    int same = 0;
    spinUntil(
        [&] {
            settle(50);
            const QRectF now = sceneRect(item);
            same = now == last ? same + 1 : 0;
            last = now;
            return same >= 2;
        },
        std::chrono::seconds(5));
    return last;
}

/// The panel's visible texts, read until they hold `text`.
bool showsText(QQuickWindow *panel, const QString &text)
{
    return spinUntil([&] { return visibleTexts(panel->contentItem()).contains(text); }, std::chrono::seconds(5));
}

void saveScreenshot(QQuickWindow *window, const QString &name)
{
    const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    window->grabWindow().save(dir + QStringLiteral("/overlay-") + name + QStringLiteral(".png"));
}

class OverlayDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    OverlayDesktopTest()
        : clock(QDateTime::currentDateTimeUtc()) // the views read the system time
        , windowing(std::make_shared<QuickOverlayWindowing>())
        , manager(clock, windowing)
    {
    }

    QQuickWindow *presentedPanel()
    {
        QQuickWindow *panel = nullptr;
        const bool shown = spinUntil([&] {
            panel = visibleToolWindow();
            return panel && panel->isExposed() && manager.state().interactiveFrame();
        });
        return shown ? panel : nullptr;
    }

    VirtualClock clock;
    std::shared_ptr<QuickOverlayWindowing> windowing;
    OverlayManager manager;
};

TEST_F(OverlayDesktopTest, ClicksNeverTakeTheFocusAndPassThroughTransparentParts)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    BelowWindow below;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    below.setGeometry(available.adjusted(40, 40, -40, -10));
    below.show();
    below.requestActivate();
    ASSERT_TRUE(spinUntil([&] { return below.isExposed() && below.isActive(); }));
    // Qt takes the window as active at its focus event; the window manager names it active a
    // moment later, and a loaded machine can read the root between the two.
    QString activeBefore;
    ASSERT_TRUE(spinUntil([&] {
        activeBefore = run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
        return activeBefore.toULongLong() == below.winId();
    })) << activeBefore.toStdString() << " is active, not " << below.winId();

    int cancels = 0;
    manager.state().onCancelRecording = [&] { ++cancels; };
    manager.setPosition(OverlayPosition::Bottom);
    manager.showRecording();
    QQuickWindow *panel = presentedPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->size(), QSize(460, 130));
    // Bottom centre of the work area.
    EXPECT_EQ(panel->position().x(), QGuiApplication::primaryScreen()->geometry().center().x() + 1 - 230);
    EXPECT_EQ(panel->position().y() + 130, available.y() + available.height());
    // The capsule springs open and reports its frame.
    QQuickItem *recordingCapsule = findItem(panel, "capsule");
    ASSERT_TRUE(recordingCapsule);
    ASSERT_TRUE(spinUntil([&] { return restingRect(recordingCapsule) == *manager.state().interactiveFrame(); }));

    QQuickItem *cancel = findItem(panel, "cancelButton");
    ASSERT_TRUE(cancel);
    const QPoint cancelCentre = panel->mapToGlobal(restingRect(cancel).center().toPoint());
    click(cancelCentre);
    ASSERT_TRUE(spinUntil([&] { return cancels == 1; }, std::chrono::seconds(5)));
    settle(); // the window manager moves no focus to the panel meanwhile
    EXPECT_TRUE(below.isActive());
    EXPECT_EQ(QGuiApplication::focusWindow(), &below);
    EXPECT_EQ(run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}), activeBefore);
    EXPECT_TRUE(below.presses.empty());

    // The transparent top of the panel lets the click through to the window below.
    const QPoint transparent = panel->mapToGlobal(QPoint(12, 12));
    click(transparent);
    ASSERT_TRUE(spinUntil([&] { return !below.presses.empty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(below.presses.back(), transparent);
    EXPECT_EQ(cancels, 1);

    // A notice without an action is click-through everywhere, its capsule included.
    manager.postNotification(OverlayState::NotificationPayload::make(QStringLiteral("Нет звука"),
                                                                     OverlayState::NotificationKind::Information, 30,
                                                                     clock.wallNow()));
    QQuickItem *capsule = findItem(panel, "capsule");
    ASSERT_TRUE(capsule);
    ASSERT_TRUE(spinUntil([&] { return restingRect(capsule).size() == QSizeF(340, 44); })) << "no notice's capsule";
    const QPoint onCapsule = panel->mapToGlobal(restingRect(capsule).center().toPoint());
    const auto pressesBefore = below.presses.size();
    click(onCapsule);
    ASSERT_TRUE(spinUntil([&] { return below.presses.size() > pressesBefore; }, std::chrono::seconds(5)));
    EXPECT_EQ(below.presses.back(), onCapsule);
    EXPECT_TRUE(below.isActive());
}

TEST_F(OverlayDesktopTest, CapsuleViewsHaveTheirSizesAndTexts)
{
    using Kind = OverlayState::NotificationKind;
    manager.showPreparing(QStringLiteral("Подключаю микрофон"));
    QQuickWindow *panel = presentedPanel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(showsText(panel, QStringLiteral("Подключаю микрофон")));

    // Recording: 272 × 44, bottom-aligned 8 above the panel's bottom edge, the timer on the dot.
    manager.showRecording();
    QQuickItem *capsule = findItem(panel, "capsule");
    ASSERT_TRUE(capsule);
    EXPECT_TRUE(spinUntil([&] { return restingRect(capsule).size() == QSizeF(272, 44); })) << "the capsule did not become the recording's";
    QRectF frame = restingRect(capsule);
    EXPECT_EQ(frame.size(), QSizeF(272, 44));
    EXPECT_EQ(frame.bottom(), 130 - 8);
    EXPECT_EQ(frame.center().x(), 230);
    EXPECT_EQ(visibleTexts(panel->contentItem()).filter(QRegularExpression(QStringLiteral("^0:0[0-2]$"))).size(), 1);
    EXPECT_EQ(*manager.state().interactiveFrame(), frame);
    saveScreenshot(panel, QStringLiteral("recording"));
    const QImage recording = panel->grabWindow();
    EXPECT_EQ(qAlpha(recording.pixel(10, 10)), 0);                          // transparent around
    EXPECT_GT(qAlpha(recording.pixel(frame.center().toPoint())), 200);      // the dot

    // The silence hint above the capsule.
    manager.state().setInputHint(QStringLiteral("Не слышу — проверь микрофон"));
    QQuickItem *hint = findItem(panel, "hintTooltip");
    ASSERT_TRUE(hint);
    EXPECT_TRUE(spinUntil([&] { return hint->isVisible(); }));
    EXPECT_EQ(restingRect(hint).top(), frame.top() - 36);
    EXPECT_TRUE(showsText(panel, QStringLiteral("Не слышу — проверь микрофон")));

    // Processing: same width, no input hint, the processing hint instead.
    manager.showProcessing();
    manager.setProcessingHint(QStringLiteral("Длинная запись, ещё немного"));
    EXPECT_TRUE(showsText(panel, QStringLiteral("Длинная запись, ещё немного")));
    EXPECT_EQ(restingRect(capsule).size(), QSizeF(272, 44));
    EXPECT_TRUE(spinUntil([&] { return !visibleTexts(panel->contentItem()).contains(QStringLiteral("Не слышу — проверь микрофон")); }));
    saveScreenshot(panel, QStringLiteral("processing"));

    // A microphone notice: 340 wide, "Vesko" on a problem chip; rich text stays plain.
    auto notice = OverlayState::NotificationPayload::make(QStringLiteral("<b>Микрофон</b> молчит"), Kind::MicrophoneIssue,
                                                          30, clock.wallNow());
    notice.onUndo = [] {};
    notice.actionTitle = QStringLiteral("Выбрать микрофон");
    manager.postNotification(notice);
    EXPECT_TRUE(spinUntil([&] { return restingRect(capsule).size() == QSizeF(340, 44); })) << "no notice's capsule";
    EXPECT_TRUE(showsText(panel, QStringLiteral("Vesko")));
    saveScreenshot(panel, QStringLiteral("notification"));

    // Its details grow the panel to 230 and show the text verbatim with the action.
    manager.state().setNotificationExpanded(true);
    EXPECT_TRUE(spinUntil([&] { return panel->height() == 230; })) << panel->height();
    EXPECT_TRUE(showsText(panel, QStringLiteral("<b>Микрофон</b> молчит")));
    EXPECT_TRUE(showsText(panel, QStringLiteral("Выбрать микрофон")));
    QQuickItem *card = findItem(panel, "upperCard");
    ASSERT_TRUE(card);
    // The card takes clicks too, once it has come up.
    EXPECT_TRUE(spinUntil([&] { return manager.state().interactiveFrame()->top() == restingRect(card).top(); }));
    saveScreenshot(panel, QStringLiteral("notification-details"));

    // A dictionary suggestion: 330 wide; the first correction and "+1".
    auto suggestion = OverlayState::NotificationPayload::make(QStringLiteral("Предлагаю исправления"),
                                                              Kind::DictionarySuggestion, 30, clock.wallNow());
    suggestion.onUndo = [] {};
    suggestion.dictionary = OverlayState::DictionaryDetails{
        {{QStringLiteral("вэско"), std::nullopt, QStringLiteral("Vesko")},
         {QStringLiteral("старое"), QStringLiteral("правило"), std::nullopt},
         {QStringLiteral("гит хаб"), QStringLiteral("гитхаб"), QStringLiteral("GitHub")}},
        [] {}, [] {}};
    manager.postNotification(suggestion);
    EXPECT_TRUE(spinUntil([&] { return restingRect(capsule).size() == QSizeF(330, 44); })) << "no suggestion's capsule";
    for (const QString &text : {QStringLiteral("вэско"), QStringLiteral("Vesko"), QStringLiteral("+1")})
        EXPECT_TRUE(showsText(panel, text)) << text.toStdString();
    saveScreenshot(panel, QStringLiteral("dictionary"));
    manager.state().setNotificationExpanded(true);
    EXPECT_TRUE(spinUntil([&] { return panel->height() == 420; })) << panel->height();
    for (const QString &text : {QStringLiteral("Конфликтующее правило будет убрано"), QStringLiteral("Раньше: гитхаб"),
                                QStringLiteral("Открыть слово в словаре")})
        EXPECT_TRUE(showsText(panel, text)) << text.toStdString();
    saveScreenshot(panel, QStringLiteral("dictionary-card"));
}

/// The first visible item with that `title` (the capsule's icon buttons carry their names so).
QQuickItem *itemTitled(QQuickItem *item, const QString &title)
{
    if (!item->isVisible())
        return nullptr;
    if (item->property("title").toString() == title)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = itemTitled(child, title))
            return found;
    return nullptr;
}

// A title longer than the capsule holds is cut short on its chip: its buttons stay inside the
// capsule.
TEST_F(OverlayDesktopTest, ALongTitleLeavesTheButtonsInsideTheCapsule)
{
    const QString title = QStringLiteral("История диктовок повреждена, и это очень длинный заголовок");
    auto notice = OverlayState::NotificationPayload::make(QStringLiteral("Повреждённый файл сохранён отдельно."),
                                                          OverlayState::NotificationKind::Information, 30, clock.wallNow());
    notice.titleOverride = title;
    manager.postNotification(notice);
    QQuickWindow *panel = presentedPanel();
    ASSERT_TRUE(panel);
    QQuickItem *capsule = findItem(panel, "capsule");
    ASSERT_TRUE(capsule);
    EXPECT_TRUE(spinUntil([&] { return restingRect(capsule).size() == QSizeF(340, 44); })) << "no notice's capsule";
    const QRectF frame = restingRect(capsule);
    for (const QString &button : {QStringLiteral("Подробнее"), QStringLiteral("Закрыть")}) {
        QQuickItem *item = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (item = itemTitled(panel->contentItem(), button)) != nullptr; })) << button.toStdString();
        EXPECT_TRUE(frame.contains(restingRect(item))) << button.toStdString();
    }
    saveScreenshot(panel, QStringLiteral("notification-long-title"));
}

TEST_F(OverlayDesktopTest, RestingOnTheBookOpensTheDictionaryCard)
{
    auto suggestion = OverlayState::NotificationPayload::make(QStringLiteral("Предлагаю исправления"),
                                                              OverlayState::NotificationKind::DictionarySuggestion, 60,
                                                              clock.wallNow());
    suggestion.onUndo = [] {}; // the capsule takes the pointer
    suggestion.dictionary = OverlayState::DictionaryDetails{
        {{QStringLiteral("вэско"), std::nullopt, QStringLiteral("Vesko")}}, [] {}, {}};
    manager.postNotification(suggestion);
    QQuickWindow *panel = presentedPanel();
    ASSERT_TRUE(panel);
    QQuickItem *book = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (book = findItem(panel, "bookButton")) != nullptr; }));
    const QPoint onBook = panel->mapToGlobal(restingRect(book).center().toPoint());
    auto move = [](const QPoint &to) {
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(to.x()),
                                        QString::number(to.y())});
    };

    // Leaving within 0.6 s opens nothing. The rest is timed by the views' own clock: what a
    // loaded machine stretched past it proves nothing either way, and is not held against it.
    QElapsedTimer rest;
    move(onBook);
    rest.start();
    settle(300); // the pointer rests this long
    move(QPoint(5, 5));
    const bool leftInTime = rest.elapsed() < 450;
    settle(500); // past the 0.6 s: the card does not open meanwhile
    if (leftInTime) {
        EXPECT_FALSE(manager.state().notificationExpanded());
    }

    // Resting 0.6 s opens it; leaving both closes it 0.35 s later.
    move(onBook);
    ASSERT_TRUE(spinUntil([&] { return manager.state().notificationExpanded(); }, std::chrono::seconds(3)));
    EXPECT_TRUE(spinUntil([&] { return panel->height() == 420; })) << panel->height();
    move(QPoint(5, 5));
    rest.start();
    settle(150); // the card does not close meanwhile
    if (rest.elapsed() < 250) {
        EXPECT_TRUE(manager.state().notificationExpanded()) << "closed at once when the pointer left";
    }
    ASSERT_TRUE(spinUntil([&] { return !manager.state().notificationExpanded(); }, std::chrono::seconds(3)));
    EXPECT_TRUE(spinUntil([&] { return panel->height() == 130; })) << panel->height();
}

// A notice with a long title and its details card open, which holds its own action: the title
// is whole (on two lines if need be), and the hints of the notice's buttons cover neither the
// title nor that action.
TEST_F(OverlayDesktopTest, TheHintsOfANoticeWithItsDetailsOpenLeaveItsTitleAndTheDetailsActionInSight)
{
    const QString title = QStringLiteral("Запись разговора не началась");
    auto notice = OverlayState::NotificationPayload::make(QStringLiteral("Микрофон молчит. Проверь, что он подключён."),
                                                          OverlayState::NotificationKind::MicrophoneIssue, 60, clock.wallNow());
    notice.titleOverride = title;
    notice.onUndo = [] {};
    notice.actionTitle = QStringLiteral("Открыть Vesko");
    manager.postNotification(notice);
    QQuickWindow *panel = presentedPanel();
    ASSERT_TRUE(panel);
    manager.state().setNotificationExpanded(true);
    ASSERT_TRUE(showsText(panel, QStringLiteral("Открыть Vesko")));
    // A label as the capsule or the card shows it.
    std::function<QQuickItem *(QQuickItem *, const QString &)> label = [&](QQuickItem *item, const QString &text) -> QQuickItem * {
        if (!item->isVisible())
            return nullptr;
        if (item->inherits("QQuickText") && item->property("text").toString() == text)
            return item;
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *found = label(child, text))
                return found;
        return nullptr;
    };
    QQuickItem *action = nullptr;
    QQuickItem *titleLabel = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (action = label(panel->contentItem(), QStringLiteral("Открыть Vesko"))) != nullptr; }));
    ASSERT_TRUE(spinUntil([&] { return (titleLabel = label(panel->contentItem(), title)) != nullptr; }));
    const QRectF actionRect = restingRect(action);
    const QRectF titleRect = restingRect(titleLabel);
    EXPECT_FALSE(titleLabel->property("truncated").toBool()) << "the title is cut";
    const auto move = [](const QPoint &to) {
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(to.x()),
                                        QString::number(to.y())});
    };
    for (const QString &buttonTitle : {QStringLiteral("Скрыть подробности"), QStringLiteral("Закрыть")}) {
        SCOPED_TRACE(buttonTitle.toStdString());
        QQuickItem *button = nullptr;
        ASSERT_TRUE(spinUntil([&] { return (button = itemTitled(panel->contentItem(), buttonTitle)) != nullptr; }));
        QQuickItem *hint = button->findChild<QQuickItem *>(QStringLiteral("buttonHint"));
        ASSERT_TRUE(hint);
        move(panel->mapToGlobal(restingRect(button).center().toPoint()));
        ASSERT_TRUE(spinUntil([&] { return hint->opacity() == 1; }, std::chrono::seconds(5))) << "no hint showed";
        const QRectF hintRect = restingRect(hint);
        EXPECT_FALSE(hintRect.intersects(actionRect)) << "the hint at " << hintRect.x() << "," << hintRect.y() << " "
                                                      << hintRect.width() << "x" << hintRect.height() << " covers the action at "
                                                      << actionRect.x() << "," << actionRect.y();
        EXPECT_FALSE(hintRect.intersects(titleRect)) << "the hint at " << hintRect.x() << "," << hintRect.y() << " covers the title at "
                                                     << titleRect.x() << "," << titleRect.y();
        EXPECT_TRUE(QRectF(0, 0, panel->width(), panel->height()).contains(hintRect)) << "the hint leaves its window";
        saveScreenshot(panel, QStringLiteral("notification-details-hint-") + (buttonTitle == QStringLiteral("Закрыть") ? QStringLiteral("close") : QStringLiteral("details")));
        move(QPoint(5, 5));
        ASSERT_TRUE(spinUntil([&] { return hint->opacity() == 0; }, std::chrono::seconds(5)));
    }
}

} // namespace

TEST_F(OverlayDesktopTest, TheIdlePillTakesThePointerOnlyOverItselfAndOpensUnderIt)
{
    struct Idle final : OverlayAppHooks {
        bool isDictationBusy() const override { return false; }
        bool isMomentPanelVisible() const override { return false; }
        void repositionMoment(const ScreenArea &, double) override {}
    };
    BelowWindow below;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    below.setGeometry(available.adjusted(40, 40, -40, -10));
    below.show();
    ASSERT_TRUE(spinUntil([&] { return below.isExposed(); }));
    auto hooks = std::make_shared<Idle>();
    manager.setup(hooks);
    ASSERT_TRUE(manager.hasIdlePanel());
    QQuickWindow *idle = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (idle = visibleToolWindow()) && idle->isExposed(); }));
    EXPECT_EQ(idle->size(), QSize(560, 100));
    QQuickItem *pill = findItem(idle, "pill");
    ASSERT_TRUE(pill);
    EXPECT_EQ(restingRect(pill).size(), QSizeF(48, 14));
    saveScreenshot(idle, QStringLiteral("idle-rest"));

    // The transparent rest of the panel lets clicks through to the window below.
    const QPoint transparent = idle->mapToGlobal(QPoint(20, 20));
    click(transparent);
    ASSERT_TRUE(spinUntil([&] { return !below.presses.empty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(below.presses.back(), transparent);

    // Under the pointer, 8 points beside the resting bar, it opens into four 34-point buttons.
    // Without a compositor the panel is cut to what it paints, so only the bar itself is there.
    const QPoint offset = CompositorWatch::shared().isCompositing() ? QPoint(-6, 7) : QPoint(4, 7);
    const QPoint beside = idle->mapToGlobal(sceneRect(pill).topLeft().toPoint() + offset);
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(beside.x()),
                                    QString::number(beside.y())});
    ASSERT_TRUE(spinUntil([&] { return sceneRect(pill).size() == QSizeF(158, 44); }, std::chrono::seconds(5)))
        << sceneRect(pill).width() << "x" << sceneRect(pill).height();
    QQuickItem *microphone = findItem(idle, "microphone");
    ASSERT_TRUE(microphone);
    EXPECT_TRUE(spinUntil([&] { return restingRect(microphone).size() == QSizeF(34, 34); })) << sceneRect(microphone).width();
    saveScreenshot(idle, QStringLiteral("idle-open"));
    const auto presses = below.presses.size();
    click(idle->mapToGlobal(restingRect(pill).center().toPoint()));
    settle(300); // no press reaches the window below meanwhile
    EXPECT_EQ(below.presses.size(), presses) << "a click on the pill reached the window below";
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("5"), QStringLiteral("5")});
    EXPECT_TRUE(spinUntil([&] { return sceneRect(pill).size() == QSizeF(48, 14); }, std::chrono::seconds(5)));

    // Closed while open under the pointer (a button of it opening another panel): the pointer
    // leaving the hidden view afterwards collapses it without reaching the panel that is gone.
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(beside.x()),
                                    QString::number(beside.y())});
    ASSERT_TRUE(spinUntil([&] { return sceneRect(pill).size() == QSizeF(158, 44); }, std::chrono::seconds(5)));
    const QPointer<QQuickItem> closedView(idle->contentItem()->childItems().value(0));
    ASSERT_TRUE(closedView && closedView->property("hovered").toBool());
    manager.closeIdlePanel();
    run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("5"), QStringLiteral("5")});
    EXPECT_TRUE(spinUntil([&] { return !closedView || !closedView->property("hovered").toBool(); }, std::chrono::seconds(5)))
        << "the closed pill never saw the pointer leave";
    EXPECT_FALSE(manager.hasIdlePanel());
}

// The flow's notices and calls reach the overlay as the posting sequence and state writes.
#include <overlay/fakeoverlaywindowing.h>
#include "virtualclock.h"
#include <overlay/flowoverlayadapter.h>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::overlay;

TEST(FlowOverlayAdapterTest, NoticesBecomeNotifications)
{
    VirtualClock clock;
    OverlayManager manager(clock, std::make_shared<FakeOverlayWindowing>());
    FlowOverlayAdapter adapter(manager);
    int actions = 0, dismissals = 0, cancels = 0;
    // The first callback is reached through the overlay state: cancelRecording below must end in
    // it exactly once. The second control stays empty.
    adapter.setControls([&] { ++cancels; }, {});

    adapter.setPositionBottom();
    adapter.showRecording();
    adapter.setRecordingDeadline(clock.wallNow().addSecs(600));
    adapter.setInputHint(QStringLiteral("Переключено на микрофон компьютера"));
    EXPECT_EQ(manager.state().inputHint(), QStringLiteral("Переключено на микрофон компьютера"));
    EXPECT_EQ(manager.state().recordingDeadline(), clock.wallNow().addSecs(600));
    manager.state().cancelRecording();
    EXPECT_EQ(cancels, 1);

    // The kind travels as a string and payloadFor turns it into the enum. The two lambdas are the
    // notice's action and its dismissal, counted separately so that a swap of the two would show
    // once only one had run.
    flow::OverlayNotice notice{QUuid::createUuid(), QStringLiteral("microphoneIssue"), QStringLiteral("Не удалось обработать"),
                               QStringLiteral("Сервер недоступен"), QStringLiteral("Открыть Vesko"), 9,
                               clock.wallNow(), [&] { ++actions; }, [&] { ++dismissals; }};
    adapter.showNotice(notice);
    // The checks on shown come before triggerUndo and dismissNotification, which act on the very
    // notification it was read from.
    const auto &shown = manager.state().notification();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->id, notice.id);
    EXPECT_EQ(shown->kind, OverlayState::NotificationKind::MicrophoneIssue);
    EXPECT_EQ(shown->defaultTitle(), QStringLiteral("Не удалось обработать"));
    EXPECT_EQ(shown->actionTitle, QStringLiteral("Открыть Vesko"));
    EXPECT_EQ(manager.state().mode(), OverlayState::Mode::Notification);
    EXPECT_FALSE(adapter.showsDictionarySuggestion());
    // The notice's action runs through the overlay's undo path, whatever its button is called;
    // here the button reads as opening the program.
    manager.state().triggerUndo();
    manager.state().dismissNotification();
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(dismissals, 1);

    // Hidden after its own duration, as every notification.
    clock.advance(vesko::seconds(9));
    EXPECT_FALSE(manager.hasPanel());

    // A notice without a title keeps the kind's title; an unknown kind is information.
    flow::OverlayNotice plain{{}, QStringLiteral("other"), {}, QStringLiteral("текст"), {}, 5, clock.wallNow(), {}, {}};
    // payloadFor is called without an adapter, so the defaults can be checked alone. The null id
    // is replaced by a fresh one, and the empty title and action title fall back to the overlay's
    // own texts.
    const auto payload = FlowOverlayAdapter::payloadFor(plain);
    EXPECT_FALSE(payload.id.isNull());
    EXPECT_EQ(payload.kind, OverlayState::NotificationKind::Information);
    EXPECT_EQ(payload.defaultTitle(), QStringLiteral("Vesko"));
    EXPECT_EQ(payload.actionTitle, QStringLiteral("Отменить"));
}

// Where the text goes depends on what is on screen, so the order of the steps matters: a
// processing capsule takes it as its hint, an empty screen gets a notification, and a failure
// notice already shown is left alone.
TEST(FlowOverlayAdapterTest, APressRefusedWhileProcessingIsToldOnTheCapsule)
{
    VirtualClock clock;
    OverlayManager manager(clock, std::make_shared<FakeOverlayWindowing>());
    FlowOverlayAdapter adapter(manager);
    const QString text = QStringLiteral("Предыдущая диктовка ещё обрабатывается…");

    // The processing capsule carries it as its hint, at once.
    adapter.showProcessing();
    adapter.showStillProcessing(text);
    EXPECT_EQ(manager.state().mode(), OverlayState::Mode::Processing);
    EXPECT_EQ(manager.state().processingHint(), text);

    // With no capsule on screen, a short notice says it.
    manager.hide();
    // hasPanel is false as soon as hide returns, without any advance of the clock, so the next
    // call already finds no capsule.
    EXPECT_FALSE(manager.hasPanel());
    adapter.showStillProcessing(text);
    ASSERT_TRUE(manager.state().notification());
    EXPECT_EQ(manager.state().notification()->text, text);
    EXPECT_TRUE(manager.hasPanel());

    // A notice on screen speaks of that dictation and stays.
    flow::OverlayNotice failure{QUuid::createUuid(), QStringLiteral("microphoneIssue"), QStringLiteral("Не удалось обработать"),
                                QStringLiteral("Сервер недоступен"), QStringLiteral("Открыть Vesko"), 9, clock.wallNow(), {}, {}};
    // This notice replaces the short one from the step before. Comparing ids afterwards shows that
    // the second showStillProcessing put nothing in its place, since a new notification would
    // carry another id.
    adapter.showNotice(failure);
    adapter.showStillProcessing(text);
    ASSERT_TRUE(manager.state().notification());
    EXPECT_EQ(manager.state().notification()->id, failure.id);
}

/*
 * Checks the state object behind the overlay views on its own, with no view present. A payload
 * made by Payload::make goes in through setNotification and comes back as flat properties and a
 * list of maps, while the trigger methods lead back to the callbacks the payload carries. The
 * tests share no objects, so they can run in any order.
 */
#include <overlay/overlaystate.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vesko::overlay;
using Kind = OverlayState::NotificationKind;
using Payload = OverlayState::NotificationPayload;

TEST(OverlayStateTest, FreshStateAndPayloadIdentity)
{
    OverlayState state;
    EXPECT_EQ(state.mode(), OverlayState::Mode::Recording);
    EXPECT_EQ(state.audioLevel(), 0.f);
    EXPECT_FALSE(state.recordingStartedAt());
    EXPECT_FALSE(state.recordingDeadline());
    EXPECT_FALSE(state.processingStartedAt());
    EXPECT_FALSE(state.notification());
    EXPECT_FALSE(state.notificationExpanded());
    EXPECT_EQ(state.preparationHint(), QStringLiteral("Подключаю микрофон"));
    EXPECT_FALSE(state.interactiveFrame());

    const QDateTime now = QDateTime::currentDateTimeUtc();
    Payload a = Payload::make(QStringLiteral("один"), Kind::Information, 5, now);
    // The copy takes a's identity along and stays equal even after its title changes, while a
    // second make() with the very same four arguments gives an unequal payload: equality follows
    // identity, not content.
    Payload sameId = a;
    sameId.titleOverride = QStringLiteral("другой");
    Payload otherId = Payload::make(QStringLiteral("один"), Kind::Information, 5, now);
    EXPECT_EQ(a, sameId);
    EXPECT_FALSE(a == otherId);
    EXPECT_EQ(a.actionTitle, QStringLiteral("Отменить"));
    EXPECT_FALSE(a.onUndo);
    EXPECT_EQ(a.createdAt, now);
}

TEST(OverlayStateTest, DefaultTitles)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The last two rows share a kind and differ only in the override, which shows that a set
    // titleOverride wins over the title derived from the kind.
    struct Row {
        Kind kind;
        std::optional<QString> override;
        QString title;
    } rows[] = {
        {Kind::DictionaryCorrection, std::nullopt, QStringLiteral("Внесено в словарь")},
        {Kind::DictionarySuggestion, std::nullopt, QStringLiteral("Vesko")},
        {Kind::Information, std::nullopt, QStringLiteral("Vesko")},
        {Kind::MicrophoneIssue, std::nullopt, QStringLiteral("Vesko")},
        {Kind::MicrophoneIssue, QStringLiteral("Не удалось обработать"), QStringLiteral("Не удалось обработать")},
    };
    for (const auto &row : rows) {
        Payload p = Payload::make(QStringLiteral("t"), row.kind, 5, now);
        p.titleOverride = row.override;
        EXPECT_EQ(p.defaultTitle(), row.title);
    }
}

TEST(OverlayStateTest, NotificationIsFlattenedForTheViewsInOrder)
{
    OverlayState state;
    QSignalSpy changed(&state, &OverlayState::notificationChanged);
    Payload p = Payload::make(QStringLiteral("<b>текст</b>"), Kind::DictionarySuggestion, 12,
                              QDateTime::currentDateTimeUtc());
    int opened = 0, automatic = 0, undone = 0;
    p.onUndo = [&] { ++undone; };
    OverlayState::DictionaryDetails details;
    // The second value of a change is the previous spelling and the third the correct one, both
    // optional. The middle entry has a previous but no correct one, so the views need the
    // hasPrevious and hasCorrect flags to tell absent from present.
    details.changes = {{QStringLiteral("вэско"), std::nullopt, QStringLiteral("Vesko")},
                       {QStringLiteral("конфликт"), QStringLiteral("старое"), std::nullopt},
                       {QStringLiteral("гит"), std::nullopt, QStringLiteral("git")}};
    details.onOpen = [&] { ++opened; };
    details.onEnableAutomatic = [&] { ++automatic; };
    p.dictionary = details;
    state.setNotification(p);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(state.notificationHasDictionary());
    EXPECT_TRUE(state.notificationHasUndo());
    EXPECT_TRUE(state.notificationCanEnableAutomatic());
    EXPECT_EQ(state.notificationText(), QStringLiteral("<b>текст</b>"));

    const auto changes = state.dictionaryChanges();
    // Stops the test on a wrong size, since the lines below index up to changes[2].
    ASSERT_EQ(changes.size(), 3);
    EXPECT_EQ(changes[0].toMap()[QStringLiteral("wrong")].toString(), QStringLiteral("вэско"));
    EXPECT_FALSE(changes[0].toMap()[QStringLiteral("hasPrevious")].toBool());
    EXPECT_TRUE(changes[1].toMap()[QStringLiteral("hasPrevious")].toBool());
    EXPECT_FALSE(changes[1].toMap()[QStringLiteral("hasCorrect")].toBool());
    EXPECT_EQ(changes[2].toMap()[QStringLiteral("correct")].toString(), QStringLiteral("git"));

    state.triggerUndo();
    state.openDictionary();
    state.enableAutomatic();
    state.dismissNotification(); // no onDismiss: nothing happens
    EXPECT_EQ(undone, 1);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(automatic, 1);

    // A copy with the same id (a restarted countdown) is still announced.
    Payload copy = *state.notification();
    // The copy still equals the payload already set, so a setter that skipped equal values would
    // leave the count at 1 and the views with the old start time.
    copy.createdAt = copy.createdAt.addSecs(3);
    state.setNotification(copy);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(state.notificationCreatedAt(), copy.createdAt);
}

TEST(OverlayStateTest, ControlsWithoutCallbacksDoNothing)
{
    OverlayState state;
    // Nothing is assigned and no notification is set, so passing here simply means that each call
    // returns.
    state.cancelRecording();
    state.finishRecording();
    state.triggerUndo();
    int cancels = 0;
    state.onCancelRecording = [&] { ++cancels; };
    state.cancelRecording();
    // One and not two: the cancel made before the callback was assigned is not replayed.
    EXPECT_EQ(cancels, 1);
}

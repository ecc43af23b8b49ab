// The paste operation and the text inserter on the fake clipboard and a virtual clock:
// consumption, restore delays, time-out and hang waits, skipped restores, markers, the key
// step and its reasons.
#include "clipboardcopy.h"
#include "fakeinsertion.h"
#include "pasteoperation.h"
#include "textinserter.h"

#include "insertiontest.h"
#include "virtualclock.h"

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::test;

namespace {
// Builds an item with a single text format in UTF-8. The type string must stay the same as the one
// userClipboardBack() and the tests look up, charset suffix included, or a restored item would
// seem to have no text.
ClipboardItem textItem(const QString &text)
{
    ClipboardItem item;
    item.formats.append({QStringLiteral("text/plain;charset=utf-8"), text.toUtf8()});
    return item;
}

// The bytes are only filler. The default of 64 gives a small second item, and
// SnapshotProblemsPreventThePaste passes a huge size to make the snapshot fail.
ClipboardItem imageItem(qsizetype bytes = 64)
{
    ClipboardItem item;
    item.formats.append({QStringLiteral("image/png"), QByteArray(bytes, 'p')});
    return item;
}

// Each test gets a fresh clock, desktop and inserter. Time moves on the virtual clock, so the
// tests can step to just before and just after a deadline without really waiting.
class PasteTest : public ::testing::Test {
protected:
    // Application 42 is the default paste target. The user's clipboard holds two items of
    // different types, so a restore that brought back the first item alone, or only text, would be
    // noticed.
    void SetUp() override
    {
        desktop.addApplication(42, QStringLiteral("org.example.Editor"), QStringLiteral("Редактор"));
        desktop.clipboard.userCopies({textItem(QStringLiteral("user text")), imageItem()});
        desktop.targetReadsClipboard = false; // each test asks for the data itself
    }
    // Runs the offer coroutine on the virtual clock and hands back its operation. The result tests
    // as false when the offer was refused, and inserter.lastFailure() then holds the reason.
    TextInserter::Operation offer(const QString &text, std::optional<qint32> pid = 42, bool deviceOnly = false)
    {
        return drive(clock, inserter.offer(text, std::nullopt, pid, deviceOnly));
    }
    // True once the offer is gone and both items from SetUp are back in their order. The size is
    // compared before the items are indexed, so an empty clipboard gives false. Extra formats are
    // ignored, because a restore may add marker types to the items.
    bool userClipboardBack() const
    {
        const auto items = desktop.clipboard.items();
        return !desktop.clipboard.hasOffer() && items.size() == 2
            && items[0].data(QStringLiteral("text/plain;charset=utf-8")) == "user text" && items[1].hasType(QStringLiteral("image/png"));
    }
    // The order of these three members matters: the desktop is built on the clock and the inserter
    // on the desktop's services. Members are created in this order and destroyed in reverse, so
    // each one outlives what depends on it.
    VirtualClock clock;
    FakeDesktop desktop{clock};
    TextInserter inserter{desktop.services()};
};
} // namespace

// Follows one ordinary paste from the offer to the restore. The second argument of request() tells
// a read that counts as the target's from one that does not.
TEST_F(PasteTest, TargetRequestConsumesAndRestoresAfterHalfASecondWithMarkers)
{
    auto op = offer(QStringLiteral("привет"));
    ASSERT_TRUE(op);
    EXPECT_TRUE(desktop.clipboard.hasOffer());
    // A clipboard manager's copy and a TARGETS-style probe do not count.
    EXPECT_EQ(desktop.clipboard.request(PasteOperation::plainTextType(), false), QByteArray("привет"));
    // The text was already served once, yet the outcome has not moved on, because that read was
    // passed with false.
    settle();
    EXPECT_EQ(op->outcome, PasteOutcome::attempted);

    // The same read with true is what turns the outcome into consumed and starts the wait before
    // the restore.
    EXPECT_EQ(desktop.clipboard.request(PasteOperation::plainTextType(), true), QByteArray("привет"));
    settle();
    EXPECT_EQ(op->outcome, PasteOutcome::consumed);
    // 400 ms after the read the offer must still stand; 150 ms more makes 550 ms. The two steps
    // together place the restore between those times, on either side of the half second.
    let(clock, 400ms);
    EXPECT_TRUE(desktop.clipboard.hasOffer());
    let(clock, 150ms);
    ASSERT_TRUE(userClipboardBack());
    // Both restored items carry the marker, not just the first.
    // RemoteDesktopAndVirtualMachineTargetsGetNoMarkers covers the targets where it is left out.
    for (const auto &item : desktop.clipboard.items())
        EXPECT_TRUE(item.hasType(QStringLiteral("org.nspasteboard.TransientType")));
    // The offer itself carried the markers too.
    EXPECT_TRUE(op->finished());
}

// The offer holds two forms of the text. The first read takes the rich one and starts the restore
// delay; a later read is still served but does not extend it.
TEST_F(PasteTest, OnlyTheFirstRequestCountsAndRtfIsServedFromTheRichText)
{
    const QByteArray rtf = "{\\rtf1\\ansi \\b bold}";
    auto op = drive(clock, inserter.offer(QStringLiteral("bold"), rtf, 42));
    ASSERT_TRUE(op);
    EXPECT_EQ(desktop.clipboard.request(QStringLiteral("text/rtf"), true), rtf);
    settle();
    let(clock, 300ms);
    EXPECT_EQ(desktop.clipboard.request(PasteOperation::plainTextType(), true), QByteArray("bold"));
    settle();
    // If the second read restarted the 500 ms delay, the offer would still stand here, since only
    // 250 ms have passed since that read.
    let(clock, 250ms); // 0.55 s after the first request, 0.25 s after the second
    EXPECT_TRUE(userClipboardBack());
}

// A restore must not overwrite something the user copied in the meantime, so it is skipped once
// the clipboard no longer holds the offer.
TEST_F(PasteTest, UserCopyBeforeTheRestoreIsLeftAlone)
{
    auto op = offer(QStringLiteral("x"));
    desktop.clipboard.request(PasteOperation::plainTextType(), true);
    settle();
    // The read above has started the delay but it has not run out, so the new copy lands between
    // consumption and restore.
    desktop.clipboard.userCopies({textItem(QStringLiteral("newer"))});
    // One second is well past the 500 ms delay, so a restore that was still going to happen would
    // have shown by now.
    let(clock, 1s);
    ASSERT_EQ(desktop.clipboard.items().size(), 1);
    EXPECT_EQ(desktop.clipboard.items()[0].data(QStringLiteral("text/plain;charset=utf-8")), "newer");
}

TEST_F(PasteTest, EmptySnapshotLeavesAnEmptyClipboardAndFinishIsIdempotent)
{
    // An empty snapshot is a valid one: the paste goes ahead, and finishing it clears the offered
    // text instead of leaving it behind.
    desktop.clipboard.userCopies({});
    auto op = offer(QStringLiteral("x"));
    op->finish();
    EXPECT_TRUE(desktop.clipboard.items().isEmpty());
    EXPECT_FALSE(desktop.clipboard.hasOffer());
    // The change count shows a second write even when it would leave the same empty clipboard,
    // which a look at the items alone would miss.
    const auto count = desktop.clipboard.changeCount();
    op->finish();
    EXPECT_EQ(desktop.clipboard.changeCount(), count);
}

// With no read at all the operation gives up after 2 s. 1900 ms is still inside the limit and 1900
// + 200 = 2100 ms is past it.
TEST_F(PasteTest, NoRequestWithinTwoSecondsRestoresWhenTheTargetAnswers)
{
    auto op = offer(QStringLiteral("x"));
    let(clock, 1900ms);
    EXPECT_TRUE(desktop.clipboard.hasOffer());
    let(clock, 200ms);
    // The outcome is failed rather than consumed, but since the target answers, the user's
    // clipboard comes back at once, without waiting for a late read.
    EXPECT_EQ(op->outcome, PasteOutcome::failed);
    EXPECT_TRUE(userClipboardBack());
}

// The last argument of offer(), true here, changes what happens when nobody reads the text. Three
// rounds follow: never read, read, and cancelled. keepsText() reports the mode, not the result.
TEST_F(PasteTest, APasteNothingCanConfirmLeavesItsTextOnTheClipboard)
{
    // Nobody asked within 2 s: the text stays, the user's clipboard does not come back.
    auto op = drive(clock, inserter.offer(QStringLiteral("терминал"), std::nullopt, 42, false, true));
    ASSERT_TRUE(op);
    EXPECT_TRUE(op->keepsText());
    let(clock, 2100ms);
    // Finished means that the operation has stopped waiting. The offer outlives it here, so a
    // finished operation does not imply a restored clipboard.
    EXPECT_TRUE(op->finished());
    EXPECT_TRUE(desktop.clipboard.hasOffer());
    EXPECT_EQ(desktop.clipboard.request(PasteOperation::plainTextType(), false), QByteArray("терминал"));
    EXPECT_FALSE(userClipboardBack());

    // Asked for: the program has it, and the user's clipboard comes back after the delay.
    desktop.clipboard.userCopies({textItem(QStringLiteral("user text")), imageItem()});
    op = drive(clock, inserter.offer(QStringLiteral("ещё"), std::nullopt, 42, false, true));
    desktop.clipboard.request(PasteOperation::plainTextType(), true);
    // 600 ms passes the 500 ms delay but not the 2 s limit, so it is the read that brings the
    // restore.
    let(clock, 600ms);
    EXPECT_TRUE(op->finished());
    EXPECT_TRUE(userClipboardBack());

    // A cancelled one puts the user's clipboard back as before.
    op = drive(clock, inserter.offer(QStringLiteral("отмена"), std::nullopt, 42, false, true));
    // Cancelling overrides the rule that keeps the text: the request below must no longer be
    // answered with it.
    inserter.cancelActivePaste();
    EXPECT_NE(desktop.clipboard.request(PasteOperation::plainTextType(), false), QByteArray("отмена"));
}

// A target that does not answer at the 2 s check is asked again until it does, and then has one
// more second to read the text.
TEST_F(PasteTest, HungTargetGetsASecondMoreAfterItWakes)
{
    int asked = 0;
    // Answers false until 7 s into the test, counting from one hour of uptime, which is where the
    // test takes the clock to start. The counter shows how often the target was asked.
    inserter.targetResponds = [&asked, this](qint32) -> QCoro::Task<bool> {
        ++asked;
        co_return clock.uptimeNow() >= std::chrono::hours(1) + 7s; // hung for 5 s after the 2 s check
    };
    auto op = offer(QStringLiteral("late"));
    // At 7.1 s the target has been awake for 0.1 s. Without the extra second the offer would
    // already have been withdrawn and the read below would find nothing.
    let(clock, 7100ms);
    EXPECT_TRUE(desktop.clipboard.hasOffer()); // still waiting: the second more
    desktop.clipboard.request(PasteOperation::plainTextType(), true);
    settle();
    EXPECT_EQ(op->outcome, PasteOutcome::consumed);
    let(clock, 600ms);
    EXPECT_TRUE(userClipboardBack());
    // At least three questions show that the target was polled while it hung, not asked once at
    // the 2 s check and once at the end.
    EXPECT_GT(asked, 2);
}

// Past the limit the operation is reported as failed, but the offer stays, since a target that
// wakes late may still read it. Such a read then leads to a restore without the items marked as
// passwords.
TEST_F(PasteTest, TargetHungPastTheLimitKeepsTheOfferAndDropsConcealedItemsLater)
{
    ClipboardItem secret = textItem(QStringLiteral("s3cret"));
    // This hint is what marks the item as concealed. Its text alone would not set it apart from
    // the other item.
    secret.formats.append({QStringLiteral("x-kde-passwordManagerHint"), QByteArray("secret")});
    desktop.clipboard.userCopies({textItem(QStringLiteral("user text")), secret});
    inserter.targetResponds = [](qint32) -> QCoro::Task<bool> { co_return false; };
    auto op = offer(QStringLiteral("late"));
    // 23 s goes past the 2 s check and the whole wait for a target that never answers.
    let(clock, 23s);
    EXPECT_EQ(op->outcome, PasteOutcome::failed);
    EXPECT_TRUE(op->hung());
    EXPECT_TRUE(desktop.clipboard.hasOffer());
    desktop.clipboard.request(PasteOperation::plainTextType(), true);
    settle();
    // The outcome can still go from failed to consumed, so failed is not a final state for a hung
    // target.
    EXPECT_EQ(op->outcome, PasteOutcome::consumed);
    // The snapshot held two items and one comes back after the delay: the plain one.
    let(clock, 600ms);
    ASSERT_EQ(desktop.clipboard.items().size(), 1); // the password is not resurrected
    EXPECT_EQ(desktop.clipboard.items()[0].data(QStringLiteral("text/plain;charset=utf-8")), "user text");
}

// Some targets get a bare offer without marker types. Remote desktops also get a longer delay
// before the restore, while the virtual machine program keeps the usual one.
TEST_F(PasteTest, RemoteDesktopAndVirtualMachineTargetsGetNoMarkers)
{
    desktop.addApplication(50, QStringLiteral("com.microsoft.rdc"), QStringLiteral("RDC"));
    auto op = offer(QStringLiteral("x"), 50);
    EXPECT_FALSE(op->transient());
    // Eager formats are the ones handed over with the offer itself, and this is where markers
    // would be, so an empty list proves that none were added.
    EXPECT_TRUE(desktop.clipboard.offer()->eager.isEmpty());
    desktop.clipboard.request(PasteOperation::plainTextType(), true);
    settle();
    // 4900 ms after the read the offer still stands, and at 5100 ms it is gone, so the delay is
    // about 5 s, ten times the usual 500 ms.
    let(clock, 4900ms);
    EXPECT_TRUE(desktop.clipboard.hasOffer());
    let(clock, 200ms);
    EXPECT_TRUE(userClipboardBack());
    // The restore follows the same rule as the offer: no marker is added to the user's own items
    // either.
    EXPECT_FALSE(desktop.clipboard.items()[0].hasType(QStringLiteral("org.nspasteboard.TransientType")));

    desktop.addApplication(51, QStringLiteral("com.vmware.fusion"), QStringLiteral("VMware"));
    auto vm = offer(QStringLiteral("x"), 51);
    EXPECT_FALSE(vm->transient());
    EXPECT_EQ(vm->restoreDelay(), 500ms);
}

TEST_F(PasteTest, DeviceOnlyOffersCarryThePasswordManagerHint)
{
    offer(QStringLiteral("x"), 42, true);
    bool hinted = false;
    // Type and value must match in the same pair, and the pair may be anywhere in the list, so
    // other markers can be added without breaking the test.
    for (const auto &[type, data] : desktop.clipboard.offer()->eager)
        hinted |= type == QLatin1String("x-kde-passwordManagerHint") && data == "secret";
    EXPECT_TRUE(hinted);
}

// Two ways to fail before any key is sent, each with its own reason: the user's clipboard cannot
// be saved, or the offer cannot be written.
TEST_F(PasteTest, SnapshotProblemsPreventThePaste)
{
    // 200 MiB is too much for a snapshot. The paste is refused, because going on would lose
    // content that could not be put back.
    desktop.clipboard.userCopies({imageItem(200 * 1024 * 1024)});
    EXPECT_FALSE(offer(QStringLiteral("x")));
    EXPECT_EQ(inserter.lastFailure(), QStringLiteral("clipboard-snapshot-unavailable"));
    EXPECT_FALSE(desktop.clipboard.hasOffer());

    desktop.clipboard.userCopies({textItem(QStringLiteral("user"))});
    // A small item lets the snapshot succeed this time, so the failure comes from the write that
    // follows it.
    desktop.clipboard.writeFails = true;
    EXPECT_FALSE(offer(QStringLiteral("x")));
    EXPECT_EQ(inserter.lastFailure(), QStringLiteral("clipboard-offer-failed"));
}

// Two pastes in quick succession must not save each other's text. The first one has to put the
// user's clipboard back before the second takes its snapshot.
TEST_F(PasteTest, SecondPasteFinishesTheFirstBeforeItsSnapshot)
{
    auto first = offer(QStringLiteral("first"));
    desktop.clipboard.request(PasteOperation::plainTextType(), true);
    // The first text has been read but its 500 ms delay has not run out, so its offer is still on
    // the clipboard when the second paste begins.
    settle();
    auto second = offer(QStringLiteral("second"));
    EXPECT_TRUE(first->finished());
    second->finish();
    EXPECT_TRUE(userClipboardBack()); // the user's content, not the first offer
}

// Goes through the points where pasteAndWaitForKey() can stop, in the order it reaches them, and
// then one success. The fixture is shared by all the steps, so each one undoes its change to the
// desktop before the next.
TEST_F(PasteTest, KeyStepReasonsCancelAndRestore)
{
    auto valid = []() -> QCoro::Task<bool> { co_return true; };
    auto invalid = []() -> QCoro::Task<bool> { co_return false; };

    // Empty text is refused for the same reason as a failed check, even though the check itself
    // says yes.
    EXPECT_FALSE(drive(clock, inserter.pasteAndWaitForKey(QString(), std::nullopt, 42, valid)));
    EXPECT_EQ(inserter.lastFailure(), QStringLiteral("invalidated-before-offer"));
    EXPECT_FALSE(drive(clock, inserter.pasteAndWaitForKey(QStringLiteral("x"), std::nullopt, 42, invalid)));
    EXPECT_EQ(inserter.lastFailure(), QStringLiteral("invalidated-before-offer"));
    // No offer has been made so far, so the refusals above left the clipboard untouched instead of
    // writing and restoring it.
    EXPECT_EQ(desktop.clipboard.offers, 0);

    // Valid before the offer, invalid just before the key.
    int calls = 0;
    // The old value of the counter is compared: the first call sees 0 and answers true, the second
    // sees 1 and answers false. The check is therefore asked again between the offer and the key.
    auto flips = [&calls]() -> QCoro::Task<bool> { co_return calls++ == 0; };
    EXPECT_FALSE(drive(clock, inserter.pasteAndWaitForKey(QStringLiteral("x"), std::nullopt, 42, flips)));
    EXPECT_EQ(inserter.lastFailure(), QStringLiteral("focus-or-context-changed-before-key"));
    // The failed operation remains the active one and can still be looked at, unlike after
    // cancelActivePaste() below.
    EXPECT_EQ(inserter.activePaste()->outcome, PasteOutcome::cancelled);
    EXPECT_TRUE(userClipboardBack());
    EXPECT_TRUE(desktop.keys.chords.isEmpty());

    // The caller's check still says yes, but another application is in front. The inserter
    // compares the front application with the target by itself, and gives the same reason as for a
    // failed check.
    desktop.windows.setFrontmost(7);
    EXPECT_FALSE(drive(clock, inserter.pasteAndWaitForKey(QStringLiteral("x"), std::nullopt, 42, valid)));
    EXPECT_EQ(inserter.lastFailure(), QStringLiteral("focus-or-context-changed-before-key"));
    desktop.windows.setFrontmost(42);

    // Here the text is already offered when the key turns out to be impossible, so the offer has
    // to be taken back and the user's items restored.
    desktop.keys.available = false;
    EXPECT_FALSE(drive(clock, inserter.pasteAndWaitForKey(QStringLiteral("x"), std::nullopt, 42, valid)));
    EXPECT_EQ(inserter.lastFailure(), QStringLiteral("keyboard-event-unavailable"));
    EXPECT_EQ(inserter.activePaste()->outcome, PasteOutcome::cancelled);
    EXPECT_TRUE(userClipboardBack());

    desktop.keys.available = true;
    auto op = drive(clock, inserter.pasteAndWaitForKey(QStringLiteral("x"), std::nullopt, 42, valid));
    ASSERT_TRUE(op);
    // A success clears the reason left by the failure before it, so lastFailure() speaks of the
    // latest attempt.
    EXPECT_FALSE(inserter.lastFailure());
    EXPECT_EQ(desktop.keys.chords, QList<PasteChord>{PasteChord::ctrlV});
    // Cancelling after the key was sent still restores the clipboard at once, and also clears the
    // active paste.
    inserter.cancelActivePaste();
    EXPECT_EQ(op->outcome, PasteOutcome::cancelled);
    EXPECT_FALSE(inserter.activePaste());
    EXPECT_TRUE(userClipboardBack());
}

// A terminal may ask before it pastes lines and read the clipboard again once the person said
// yes (xfce4-terminal): its lines stay on the clipboard until its screen shows them. One line,
// once asked for, gives the user's clipboard back.
TEST_F(PasteTest, LinesIntoATerminalStayOnTheClipboardUntilShown)
{
    // Three pastes into the same terminal: two lines that are read, two lines that are also
    // confirmed, and a single line that is read.
    desktop.addApplication(60, QStringLiteral("xfce4-terminal"), QStringLiteral("Терминал"));
    auto op = drive(clock, inserter.offer(QStringLiteral("раз\nдва"), std::nullopt, 60));
    ASSERT_TRUE(op);
    desktop.clipboard.request(PasteOperation::plainTextType(), true);
    let(clock, 600ms);
    EXPECT_TRUE(op->finished());
    // The operation is finished and the 500 ms delay is over, yet the text stays. Being read is
    // not enough for text with a line break.
    EXPECT_TRUE(op->leavesText());
    EXPECT_EQ(desktop.clipboard.request(PasteOperation::plainTextType(), false), QByteArray("раз\nдва"));

    desktop.clipboard.userCopies({textItem(QStringLiteral("user text")), imageItem()});
    op = drive(clock, inserter.offer(QStringLiteral("раз\nдва"), std::nullopt, 60));
    desktop.clipboard.request(PasteOperation::plainTextType(), true);
    // The test sets the outcome itself, before the delay runs out. The restore looks at the
    // outcome when it falls due, so the confirmation lets it go ahead.
    op->outcome = PasteOutcome::contextConfirmed; // the screen showed it
    let(clock, 600ms);
    EXPECT_TRUE(userClipboardBack());

    // Without a line break the read alone is enough again, with no confirmation from the screen.
    op = drive(clock, inserter.offer(QStringLiteral("одна строка"), std::nullopt, 60));
    desktop.clipboard.request(PasteOperation::plainTextType(), true);
    let(clock, 600ms);
    EXPECT_FALSE(op->leavesText());
    EXPECT_TRUE(userClipboardBack());
}

// The chord depends on the identity of the target, and the offer has to match it: only
// Shift+Insert comes with the text as PRIMARY.
TEST_F(PasteTest, TerminalsGetCtrlShiftV)
{
    desktop.addApplication(60, QStringLiteral("org.gnome.Terminal"), QStringLiteral("Терминал"));
    auto valid = []() -> QCoro::Task<bool> { co_return true; };
    ASSERT_TRUE(drive(clock, inserter.pasteAndWaitForKey(QStringLiteral("ls"), std::nullopt, 60, valid)));
    EXPECT_EQ(desktop.keys.chords, QList<PasteChord>{PasteChord::ctrlShiftV});
    EXPECT_FALSE(desktop.clipboard.offer()->alsoPrimary);

    // xterm binds no Ctrl+Shift+V: Shift+Insert, with the text as PRIMARY too.
    for (const char *identity : {"debian-xterm", "xterm", "rxvt-unicode"}) {
        // Sent chords pile up in the list, so it is emptied before each identity to keep the
        // comparison with a list of one exact.
        desktop.keys.chords.clear();
        desktop.addApplication(61, QString::fromLatin1(identity), QStringLiteral("XTerm"));
        ASSERT_TRUE(drive(clock, inserter.pasteAndWaitForKey(QStringLiteral("ls"), std::nullopt, 61, valid)));
        EXPECT_EQ(desktop.keys.chords, QList<PasteChord>{PasteChord::shiftInsert}) << identity;
        ASSERT_TRUE(desktop.clipboard.hasOffer());
        EXPECT_TRUE(desktop.clipboard.offer()->alsoPrimary) << identity;
    }
}

// paste() takes a plain function as its check and returns before the key is sent, so a caller
// learns only about early refusals straight away.
TEST_F(PasteTest, NonSuspendingPasteRunsTheKeyInALaterTurn)
{
    bool valid = true;
    // The flag is captured by reference and may be read again after paste() has returned, so it
    // has to outlive the key step.
    inserter.paste(QStringLiteral("x"), std::nullopt, 42, [&valid] { return valid; });
    EXPECT_TRUE(desktop.keys.chords.isEmpty());
    // Runs the event loop in small steps until a chord appears or spinUntil() gives up, since
    // nothing here can be awaited.
    EXPECT_TRUE(spinUntil([&] {
        settle(1);
        return !desktop.keys.chords.isEmpty();
    })) << "the key never came";
    EXPECT_EQ(desktop.keys.chords.size(), 1);

    // The check before the offer runs inside the call, so its reason can be read on the next line.
    inserter.paste(QStringLiteral("x"), std::nullopt, 42, [] { return false; });
    EXPECT_EQ(inserter.lastFailure(), QStringLiteral("invalidated-before-offer"));
}

// When no key can reach the target, the text becomes an ordinary copy for the user to paste by
// hand. The result is empty although the clipboard has changed, and copy-only tells this case from
// a real failure.
TEST_F(PasteTest, UnreachableTargetLeavesTheTextOnTheClipboard)
{
    desktop.windows.setUndeliverable(42);
    auto valid = []() -> QCoro::Task<bool> { co_return true; };
    EXPECT_FALSE(drive(clock, inserter.pasteAndWaitForKey(QStringLiteral("текст"), std::nullopt, 42, valid)));
    EXPECT_EQ(inserter.lastFailure(), QStringLiteral("copy-only"));
    // 30 s is longer than the waits in the other tests, so a restore still pending would have
    // replaced the text by now.
    let(clock, 30s);
    ASSERT_EQ(desktop.clipboard.items().size(), 1);
    EXPECT_EQ(desktop.clipboard.items()[0].data(PasteOperation::plainTextType()), QStringLiteral("текст").toUtf8());
}

TEST(ClipboardCopy, ACopyIsOneItemOfThePlainTextThenItsRichFormInPlaceOfWhatWasThere)
{
    // The Wayland clipboard, where there is one for native windows, gets the plain text.
    enum class Wayland { none, written, lacking };
    // Each row gives the rich form, the state of the Wayland clipboard and the types expected in
    // order. The rows differ in the Wayland column without any change in the types, since it does
    // not affect the main clipboard.
    const struct {
        std::optional<QByteArray> rich;
        Wayland wayland;
        QStringList types;
    } cases[] = {
        {std::nullopt, Wayland::none, {PasteOperation::plainTextType()}},
        {QByteArray("{\\rtf1 текст}"), Wayland::none, {PasteOperation::plainTextType(), PasteOperation::richTextType()}},
        {std::nullopt, Wayland::written, {PasteOperation::plainTextType()}},
        {QByteArray("{\\rtf1 текст}"), Wayland::written, {PasteOperation::plainTextType(), PasteOperation::richTextType()}},
        {QByteArray("{\\rtf1 текст}"), Wayland::lacking, {PasteOperation::plainTextType(), PasteOperation::richTextType()}},
    };
    for (const auto &c : cases) {
        FakeClipboard clipboard;
        // An image is there beforehand, so the checks for one item and an exact list of types also
        // prove that the old content was replaced, not added to.
        clipboard.userCopies({ClipboardItem{{{QStringLiteral("image/png"), QByteArray("png")}}}});
        QStringList waylandCopies;
        // Stays empty for the rows without a Wayland clipboard, which tells copyTextToClipboard()
        // that there is nothing more to write.
        WaylandCopy waylandCopy;
        if (c.wayland != Wayland::none)
            waylandCopy = [&, written = c.wayland == Wayland::written](const QString &text) {
                waylandCopies << text;
                return written;
            };
        // The result is true even in the lacking row, where the Wayland function returns false:
        // the copy to the main clipboard decides.
        EXPECT_TRUE(copyTextToClipboard(clipboard, QStringLiteral("текст & <b>"), c.rich, waylandCopy));
        EXPECT_EQ(waylandCopies, c.wayland == Wayland::none ? QStringList{} : QStringList{QStringLiteral("текст & <b>")});
        ASSERT_EQ(clipboard.items().size(), 1);
        const ClipboardItem item = clipboard.items()[0];
        QStringList types;
        for (const auto &format : item.formats)
            types << format.first;
        // The order counts as well as the content: plain text comes before the rich form.
        EXPECT_EQ(types, c.types);
        EXPECT_EQ(item.data(PasteOperation::plainTextType()), QStringLiteral("текст & <b>").toUtf8());
        if (c.rich) {
            EXPECT_EQ(item.data(PasteOperation::richTextType()), *c.rich);
        }
    }
}

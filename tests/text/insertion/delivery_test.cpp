// The delivery target on a scriptable fake field: capture, the validity reasons, joining,
// confirmation and its reasons, promotion of a late insertion and the replacement.
#include "deliverytarget.h"

#include "cancellation.h"
#include "fakeinsertion.h"

#include "insertiontest.h"
#include "virtualclock.h"

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::test;

namespace {
// The process id under which the fake editor's window, its field and its focus are all registered.
// The "other process" case works by making the field report a different one, 7.
constexpr qint32 kPid = 42;
const QString kField = QStringLiteral("/f");

// The fixture couples a fake desktop, a real TextInserter working through that desktop's services,
// and a virtual clock on which drive() runs each task to its result. A typical test captures a
// target, scripts the desktop, delivers, and then reads the field, the clipboard and the target's
// lastFailure(). Since time is virtual, a test moves it on with let() where a delayed step, such
// as the clipboard's return, has to happen first.
class DeliveryTest : public ::testing::Test {
protected:
    // Tests also call this in their middle to start the next case. It registers the two
    // applications, the field and the focus afresh, but does not itself touch ownerCurrent, the
    // paste effect, targetReadsClipboard, the key handlers or what the inserter remembers. A case
    // that changes one of those has to put it back or set it again.
    void SetUp() override
    {
        desktop.addApplication(kPid, QStringLiteral("org.example.Editor"), QStringLiteral("Редактор"));
        // The same 99 is handed to capture() as Vesko's own process. The last argument leaves the
        // editor in front, which a delivery needs to pass its foreground check.
        desktop.addApplication(99, QStringLiteral("vesko"), QStringLiteral("Vesko"), false);
        setField(QStringLiteral("Слово "), {6, 0});
        desktop.accessibility->setFocus(kPid, kField);
    }
    // Writes the field's whole record again, so flags left by an earlier script, such as an
    // unreadable value or a password role, are gone. The selection is a start and a length in
    // UTF-16 units: {6, 0} on "Слово " is a caret behind the space, {0, 2} on "42" selects all of
    // it.
    void setField(const QString &value, AtspiTextRange selection)
    {
        desktop.accessibility->addField({.path = kField, .pid = kPid, .value = value, .selection = selection});
    }
    // Gives a null pointer when the field is refused, so tests check the target before using it.
    // Passing 99 lets the target tell Vesko's own window in front, from which a replacement may
    // activate the program, from any other program, where it gives up.
    TextDeliveryTarget::Pointer capture()
    {
        return drive(clock, TextDeliveryTarget::capture(kPid, {&clock, &desktop.windows, 99}));
    }
    // The inserter, the owner check and the clock come from the fixture, so what a test varies is
    // the text, joining and rich text. With join left false no separator is added before the text.
    // A false result leaves its reason in target->lastFailure().
    bool deliver(const TextDeliveryTarget::Pointer &target, const QString &text, bool join = false,
                 std::optional<QByteArray> rich = std::nullopt)
    {
        return drive(clock, target->deliver(text, &inserter, rich, join, owner));
    }
    QString fieldValue() const { return desktop.accessibility->field(kField).value; }

    // The order of these members matters, because they are built from top to bottom: the desktop
    // keeps time by the clock, and the inserter is made from the desktop's services.
    VirtualClock clock;
    FakeDesktop desktop{clock};
    TextInserter inserter{desktop.services()};
    bool ownerCurrent = true;
    // Reads the flag anew at each call, so a script can withdraw the ownership after a delivery
    // has begun and the target's next check sees it.
    TextDeliveryTarget::OwnerCheck owner = [this] { return ownerCurrent; };
};
} // namespace

TEST_F(DeliveryTest, DeliversAtTheCaretConfirmsAndRestoresTheClipboard)
{
    ClipboardItem user;
    user.formats.append({QStringLiteral("text/plain;charset=utf-8"), "mine"});
    // The person's own copy has to be on the clipboard before the delivery, since that is what the
    // paste takes away for a moment and must bring back.
    desktop.clipboard.userCopies({user});
    auto target = capture();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->name, QStringLiteral("Редактор"));
    EXPECT_TRUE(target->caretAtEnd());
    ASSERT_TRUE(deliver(target, QStringLiteral("привет")));
    EXPECT_EQ(fieldValue(), QStringLiteral("Слово привет"));
    EXPECT_TRUE(target->inserted());
    // "Слово " takes offsets 0 to 5, so the insertion starts at 6, and "привет" is six units long.
    // The range covers the dictated text alone, while expected() below is the field's whole value.
    EXPECT_EQ(target->range(), (AtspiTextRange{6, 6}));
    EXPECT_EQ(target->expected(), QStringLiteral("Слово привет"));
    EXPECT_FALSE(target->pendingInsertion());
    EXPECT_EQ(target->lastOperation()->outcome, PasteOutcome::contextConfirmed);
    // The person's clipboard is looked at a second later in virtual time, as its return does not
    // have to be complete when deliver() gives its result.
    let(clock, 1s);
    ASSERT_EQ(desktop.clipboard.items().size(), 1);
    EXPECT_EQ(desktop.clipboard.items()[0].data(QStringLiteral("text/plain;charset=utf-8")), "mine");
}

TEST_F(DeliveryTest, CaptureRefusals)
{
    struct Case {
        const char *what;
        std::function<void()> script;
    };
    // Each script spoils one thing in a field that could otherwise be captured. In the surrogate
    // case the emoji takes units 1 and 2 of the value, so a caret at 2 stands inside it. In the
    // composed case a caret at 1 stands between "e" and its combining accent. Pasting at either
    // place would tear a visible character apart.
    const std::vector<Case> cases{
        {"password field", [this] { desktop.accessibility->modify(kField, [](auto &f) { f.textRole = QStringLiteral("password text"); }); }},
        {"no focus", [this] { desktop.accessibility->setFocus(kPid, QString()); }},
        {"other process", [this] { desktop.accessibility->modify(kField, [](auto &f) { f.reportedPid = 7; }); }},
        {"surrogate split", [this] { setField(QString::fromUtf8("a\xF0\x9F\x98\x80"), {2, 0}); }},
        {"composed split", [this] { setField(QStringLiteral("e") + QChar(0x0301), {1, 0}); }},
        {"unreadable value", [this] { desktop.accessibility->modify(kField, [](auto &f) { f.valueUnreadable = true; }); }},
        {"password manager", [this] { desktop.windows.add({kPid, QStringLiteral("org.keepassxc.KeePassXC"), QStringLiteral("KeePassXC")}); }},
        {"too long", [this] { setField(QString(1000001, QLatin1Char('a')), {0, 0}); }},
    };
    for (const auto &c : cases) {
        // Undoes the previous script, the password manager's identity under the same process id
        // included. Otherwise a case could be refused for the reason of the one before it and
        // still pass.
        SetUp();
        c.script();
        EXPECT_FALSE(capture()) << c.what;
    }
    SetUp();
    // The limit itself is accepted: 1,000,000 units are captured, while the last case above, one
    // unit longer, is refused. The success also shows that the refusals came from the scripts and
    // not from the fixture.
    setField(QString(1000000, QLatin1Char('a')), {0, 0});
    EXPECT_TRUE(capture());
}

TEST_F(DeliveryTest, ACaptureOfAProgramTooBusyToAnswerGoesOnWhileTheCallerWaits)
{
    // Each attempt is a read and its retry: four time-outs are two attempts that time out.
    struct Case {
        const char *what;
        int timeouts;
        int askedAgain; ///< how many times the caller lets it try once more
        bool captured;
        int asks;       ///< how many times it asked the caller
    };
    // With four time-outs the first attempt uses two and asks, the second uses two and asks again,
    // and the third is answered: two questions, captured. If the caller allows one more try, the
    // first question gets yes and the second no, so the count is two as well but nothing is
    // captured. A single time-out is used up inside the first attempt, whose retry succeeds
    // without a question.
    const std::vector<Case> cases{
        {"answers at once", 0, 5, true, 0},
        {"answers the retry", 1, 5, true, 0},
        {"answers the third attempt", 4, 5, true, 2},
        {"the caller stops first", 4, 1, false, 2},
        {"no caller to wait", 4, -1, false, 0},
    };
    for (const Case &c : cases) {
        desktop.accessibility->timeoutsLeft = c.timeouts;
        int asks = 0;
        std::function<bool()> keepTrying;
        // A value of -1 leaves the function empty, which stands for a caller that does not wait:
        // the capture then gives up after its first attempt.
        if (c.askedAgain >= 0)
            keepTrying = [&] { return ++asks <= c.askedAgain; };
        const auto target = drive(clock, TextDeliveryTarget::capture(kPid, {&clock, &desktop.windows, 99}, keepTrying));
        EXPECT_EQ(bool(target), c.captured) << c.what;
        EXPECT_EQ(asks, c.asks) << c.what;
        if (target) {
            EXPECT_EQ(target->expected(), QStringLiteral("Слово ")) << c.what;
        }
        // The case without a caller spends two of its four time-outs. The rest must not leak into
        // the part below, where hangingPid alone is to keep the program silent.
        desktop.accessibility->timeoutsLeft = 0;
    }
    // A program that never answers: the caller decides when to stop.
    desktop.accessibility->hangingPid = kPid;
    int asks = 0;
    EXPECT_FALSE(drive(clock, TextDeliveryTarget::capture(kPid, {&clock, &desktop.windows, 99}, [&] { return ++asks <= 3; })));
    // The caller says yes to questions 1, 2 and 3 and no to the fourth, and the capture ends right
    // there.
    EXPECT_EQ(asks, 4);
    desktop.accessibility->hangingPid = 0;
}

TEST_F(DeliveryTest, PlaceholderCaptureAndNameFallback)
{
    desktop.windows.add({kPid, QStringLiteral("org.example.Editor"), QString()});
    // The value equals the placeholder and the caret is at 0, which is how a field that shows its
    // hint instead of content looks.
    desktop.accessibility->modify(kField, [](auto &f) {
        f.value = QStringLiteral("Поиск");
        f.placeholder = QStringLiteral("Поиск");
        f.selection = {0, 0};
    });
    auto target = capture();
    ASSERT_TRUE(target);
    // Once the value is taken for a placeholder it does not count as the person's text. Nothing
    // follows the selection, although "Поиск" stands behind the caret in the raw value.
    EXPECT_TRUE(target->expectedIsPlaceholder());
    EXPECT_FALSE(target->caretAtEnd());
    EXPECT_TRUE(target->textAfterSelection().isEmpty());
    EXPECT_EQ(target->name, QStringLiteral("приложении"));
    // The field replaces its placeholder by the text: confirmed at once.
    desktop.accessibility->modify(kField, [](auto &f) { f.value.clear(); f.placeholder.clear(); });
    // This handler takes the place of the fake's own paste: the request tells the clipboard that
    // the program took the text, and the field then shows the text with its hint gone.
    desktop.keys.onPaste = [this](PasteChord) {
        desktop.clipboard.request(PasteOperation::plainTextType(), true);
        desktop.accessibility->modify(kField, [](auto &f) { f.value = QStringLiteral("текст"); f.selection = {5, 0}; });
    };
    // The value was emptied, so validity would fail: restore the captured value first.
    desktop.accessibility->modify(kField, [](auto &f) { f.value = QStringLiteral("Поиск"); });
    ASSERT_TRUE(deliver(target, QStringLiteral("текст")));
    // The five letters of "текст" start at 0, because the placeholder was replaced as a whole. Had
    // it been kept as content, the expected value would have been "текстПоиск" and this field
    // would not have matched.
    EXPECT_EQ(target->range(), (AtspiTextRange{0, 5}));

    desktop.accessibility->modify(kField, [](auto &f) { f.selection = {2, 1}; });
    EXPECT_FALSE(capture()->expectedIsPlaceholder());
}

TEST_F(DeliveryTest, ValidityReasonsInOrder)
{
    struct Case {
        const char *reason;
        std::function<void()> script;
    };
    // Each script runs between a good capture and the delivery, so the reason comes from the check
    // made before pasting. Two reasons appear with an unreadable case as well: a value or a
    // selection that cannot be read counts as changed, since nothing shows that the text would
    // still land where it was meant to.
    const std::vector<Case> cases{
        {"owner-changed", [this] { ownerCurrent = false; }},
        {"application-not-foreground", [this] { desktop.windows.setFrontmost(99); }},
        {"application-not-foreground", [this] { desktop.windows.setFrontmost(std::nullopt); }},
        {"field-not-focused", [this] { desktop.accessibility->setFocus(kPid, QStringLiteral("/other")); }},
        {"field-value-changed", [this] { desktop.accessibility->modify(kField, [](auto &f) { f.value += QLatin1Char('x'); }); }},
        {"field-value-changed", [this] { desktop.accessibility->modify(kField, [](auto &f) { f.valueUnreadable = true; }); }},
        {"selection-changed", [this] { desktop.accessibility->modify(kField, [](auto &f) { f.selection = {2, 0}; }); }},
        {"selection-changed", [this] { desktop.accessibility->modify(kField, [](auto &f) { f.rangeUnreadable = true; }); }},
    };
    for (const auto &c : cases) {
        SetUp();
        ownerCurrent = true;
        auto target = capture();
        ASSERT_TRUE(target);
        // The count of clipboard offers is kept from before the delivery to show that a refused
        // one leaves the clipboard alone, rather than offering the text and taking it back.
        const auto offersBefore = desktop.clipboard.offers;
        c.script();
        EXPECT_FALSE(deliver(target, QStringLiteral("x"))) << c.reason;
        EXPECT_EQ(target->lastFailure(), QString::fromLatin1(c.reason));
        EXPECT_EQ(desktop.clipboard.offers, offersBefore) << "nothing pasted for " << c.reason;
    }
}

TEST_F(DeliveryTest, JoiningReplacesTheTrailingWhitespaceRunWithTheSeparator)
{
    struct Case {
        QString field;
        QString joined;
        AtspiTextRange inserted; // the dictated text alone, after the separator
    };
    // The separator depends on what stands before the trailing whitespace. A closing bracket or a
    // bare word at the end gets ". ", a word followed by a space is simply continued, "что" gets a
    // space without a full stop, and a line break stays as it is. For "(Слово) " the final space
    // gives way to ". ": seven units of "(Слово)" and two of separator put "Привет" at 9.
    const Case cases[] = {
        {QStringLiteral("(Слово) "), QStringLiteral("(Слово). Привет"), {9, 6}},
        // A space typed after a word: the sentence goes on after it.
        {QStringLiteral("Слово "), QStringLiteral("Слово Привет"), {6, 6}},
        {QStringLiteral("Слово"), QStringLiteral("Слово. Привет"), {7, 6}},
        {QStringLiteral("Я думаю, что"), QStringLiteral("Я думаю, что Привет"), {13, 6}},
        {QStringLiteral("Слово."), QStringLiteral("Слово. Привет"), {7, 6}},
        {QStringLiteral("Слово. "), QStringLiteral("Слово. Привет"), {7, 6}},
        {QStringLiteral("Слово\n"), QStringLiteral("Слово\nПривет"), {6, 6}},
    };
    for (const Case &c : cases) {
        SetUp();
        // The caret goes to the end of the value, since joining is about the text directly before
        // it.
        setField(c.field, {c.field.size(), 0});
        auto target = capture();
        ASSERT_TRUE(target);
        ASSERT_TRUE(deliver(target, QStringLiteral("Привет"), true)) << c.field.toStdString();
        EXPECT_EQ(fieldValue(), c.joined) << c.field.toStdString();
        EXPECT_EQ(target->range(), c.inserted) << c.field.toStdString();
    }

    // With rich text nothing is joined.
    SetUp();
    auto target = capture();
    deliver(target, QStringLiteral("b"), true, QByteArray("{\\rtf1 b}"));
    EXPECT_FALSE(fieldValue().contains(u'.')) << fieldValue().toStdString();
}

TEST_F(DeliveryTest, SelectionWriteAndAcknowledgementFailures)
{
    // "(Слово) " joins with its trailing space selected first.
    setField(QStringLiteral("(Слово) "), {8, 0});
    desktop.accessibility->modify(kField, [](auto &f) { f.selectionWriteError = AtspiError::attributeUnsupported; });
    auto target = capture();
    EXPECT_FALSE(deliver(target, QStringLiteral("x"), true));
    // The reason is the prefix "selection-write-" followed by the error's number. That number is
    // negative, hence the two hyphens in a row.
    EXPECT_EQ(target->lastFailure(), QStringLiteral("selection-write--25205"));
    EXPECT_EQ(target->range(), (AtspiTextRange{8, 0})); // the saved range is back

    desktop.accessibility->modify(kField, [](auto &f) {
        f.selectionWriteError = AtspiError::success;
        // Now the write reports success but the selection stays where it was. The target therefore
        // has to read the selection back before it pastes: with the space not selected, the
        // separator and the text would go in behind it instead of replacing it.
        f.selectionWriteIgnored = true;
    });
    // The same target can be used again, because the failed attempt left the field's value alone
    // and put the saved range {8, 0} back.
    EXPECT_FALSE(deliver(target, QStringLiteral("x"), true));
    EXPECT_EQ(target->lastFailure(), QStringLiteral("selection-not-acknowledged"));
    EXPECT_EQ(fieldValue(), QStringLiteral("(Слово) "));
}

TEST_F(DeliveryTest, ConfirmationReasonsAndPendingInsertion)
{
    // Nothing shows up: the outcome is still attempted when the window ends.
    desktop.targetReadsClipboard = false;
    auto target = capture();
    EXPECT_FALSE(deliver(target, QStringLiteral("привет")));
    // The last word tells what is known of the clipboard: "unknown" when no request for the text
    // was seen, "consumed", as in the next part, when the program took it but the field does not
    // show it.
    EXPECT_EQ(target->lastFailure(), QStringLiteral("unconfirmed-unknown"));
    // An unconfirmed paste is remembered together with the whole value it would produce, so that
    // text arriving later can still be recognised by confirmedInsertion() or by a replacement.
    ASSERT_TRUE(target->pendingInsertion());
    EXPECT_EQ(target->pendingInsertion()->fullValue, QStringLiteral("Слово привет"));

    // The target asked for the data but the field shows something else.
    SetUp();
    desktop.targetReadsClipboard = true;
    desktop.accessibility->pasteEffect = FakeAccessibility::PasteEffect::decompose;
    target = capture();
    EXPECT_FALSE(deliver(target, QStringLiteral("café")));
    EXPECT_EQ(target->lastFailure(), QStringLiteral("unconfirmed-consumed"));

    // A field that trims the inserted text's trailing space confirms a shorter range.
    SetUp();
    desktop.accessibility->pasteEffect = FakeAccessibility::PasteEffect::trimTrailingWhitespace;
    target = capture();
    ASSERT_TRUE(deliver(target, QStringLiteral("привет ")));
    // Seven units were pasted but the field kept six. The confirmed range follows what the field
    // holds, so a later replacement selects no unit beyond the inserted text.
    EXPECT_EQ(target->range(), (AtspiTextRange{6, 6}));

    // The owner changes during the confirmation: cancelled, the clipboard handled at once.
    SetUp();
    desktop.accessibility->pasteEffect = FakeAccessibility::PasteEffect::ignore;
    target = capture();
    // The ownership is lost while the key is being handled, which is after the checks before the
    // paste have passed. So it is the confirmation that has to notice it.
    desktop.keys.onPaste = [this](PasteChord) { ownerCurrent = false; };
    EXPECT_FALSE(deliver(target, QStringLiteral("x")));
    EXPECT_EQ(target->lastFailure(), QStringLiteral("cancelled"));
    EXPECT_EQ(target->lastOperation()->outcome, PasteOutcome::cancelled);
    // The operation is finished without the clock being moved on: a cancelled confirmation does
    // not leave the clipboard waiting for a timer.
    EXPECT_TRUE(target->lastOperation()->finished());
    ownerCurrent = true;

    // The inserter's reason is passed on.
    SetUp();
    target = capture();
    desktop.keys.available = false;
    EXPECT_FALSE(deliver(target, QStringLiteral("x")));
    EXPECT_EQ(target->lastFailure(), QStringLiteral("keyboard-event-unavailable"));
    desktop.keys.available = true;
    // An empty text is turned down before anything is offered. The target from the failed key
    // above is still good for this second delivery.
    EXPECT_FALSE(deliver(target, QString()));
    EXPECT_EQ(target->lastFailure(), QStringLiteral("invalidated-before-offer"));

    // A cancelled task stops before pasting.
    SetUp();
    target = capture();
    CancellationSource source;
    source.cancel();
    target->cancelToken = source.token();
    // Calls the paste step directly, without deliver() and its checks around it, to show that this
    // step looks at the cancellation token by itself. The owner is still current here, so
    // "cancelled" can come from the token alone.
    EXPECT_FALSE(drive(clock, target->pasteAndConfirm(QStringLiteral("x"), &inserter, std::nullopt, 0, owner)));
    EXPECT_EQ(target->lastFailure(), QStringLiteral("cancelled"));
}

TEST_F(DeliveryTest, ANoBreakSpaceForTheTrailingSpaceConfirms)
{
    // A browser's contenteditable keeps the final space as U+00A0.
    desktop.accessibility->pasteEffect = FakeAccessibility::PasteEffect::noBreakSpace;
    auto target = capture();
    ASSERT_TRUE(deliver(target, QStringLiteral("привет ")));
    // The target takes over the value as the field gives it, with the no-break space. The next
    // check compares with this value, and keeping the plain space that was sent would make an
    // untouched field look changed.
    EXPECT_EQ(target->expected(), QStringLiteral("Слово привет") + QChar(0x00A0));

    // Only for a space: no other character stands in for one.
    const QString nbsp(QChar(0x00A0));
    struct Case {
        QString value;
        bool matches;
    };
    // Each value is matched against "ab x ", in which the insertion "x " starts at 3. A no-break
    // space may stand for a space in the insertion or in the text before it. A tab or a letter may
    // not, and "abx x " fails because the text before the insertion is different.
    const Case cases[] = {
        {QStringLiteral("ab x") + nbsp, true},
        {QStringLiteral("ab") + nbsp + QStringLiteral("x "), true}, // the one before the insertion
        {QStringLiteral("ab xy"), false},
        {QStringLiteral("ab x "), true},
        {QStringLiteral("ab\tx "), false},
        {QStringLiteral("abx x "), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TextDeliveryTarget::matchInsertion(c.value, QStringLiteral("ab x "), AtspiTextRange{3, 2}).has_value(),
                  c.matches)
            << c.value.toStdString();
}

TEST_F(DeliveryTest, AFieldItsProgramRewroteConfirmsWithTheRangeAsRead)
{
    // Gecko (Firefox's contenteditable, Thunderbird's body) keeps the space before the caret as
    // U+00A0 and makes it a plain one once text follows, the new last space a U+00A0; line ends
    // come back as the program keeps them.
    const QString nbsp(QChar(0x00A0));
    struct Case {
        const char *what;
        QString fullValue;
        AtspiTextRange insertion;
        QString read;
        std::optional<AtspiTextRange> range; ///< in the value as read; none: no match
    };
    // Ranges are counted in the text as read, not as sent. In "что\r\nЁжик" the line end takes two
    // units, so an insertion sent at 4 is found at 5. In the case with two lines the sent range
    // {0, 3} covers "а\nб" and becomes {0, 4}, as the break inside it grew by one unit. U+2029 is
    // a single unit and shifts nothing. A dropped trailing space shortens the length from 5 to 4.
    const Case cases[] = {
        {"the space before the caret becomes plain", QStringLiteral("что") + nbsp + QStringLiteral("ёжик "), {4, 5},
         QStringLiteral("что ёжик") + nbsp, AtspiTextRange{4, 5}},
        {"after a comma", QStringLiteral("Привет,") + nbsp + QStringLiteral("Ёжик "), {8, 5},
         QStringLiteral("Привет, Ёжик") + nbsp, AtspiTextRange{8, 5}},
        {"its trailing space dropped", QStringLiteral("что") + nbsp + QStringLiteral("ёжик "), {4, 5},
         QStringLiteral("что ёжик"), AtspiTextRange{4, 4}},
        {"after a line break kept as CR LF", QStringLiteral("что\nЁжик "), {4, 5}, QStringLiteral("что\r\nЁжик") + nbsp,
         AtspiTextRange{5, 5}},
        {"a line break as U+2029", QStringLiteral("что\nЁжик "), {4, 5}, QStringLiteral("что") + QChar(0x2029) + QStringLiteral("Ёжик "),
         AtspiTextRange{4, 5}},
        {"lines inserted, the body's own break after them", QStringLiteral("а\nб\n"), {0, 3}, QStringLiteral("а\r\nб\n"),
         AtspiTextRange{0, 4}},
        {"another word", QStringLiteral("что") + nbsp + QStringLiteral("ёжик "), {4, 5}, QStringLiteral("что ёжек") + nbsp,
         std::nullopt},
        {"a line break where a space was", QStringLiteral("что ёжик "), {4, 5}, QStringLiteral("что\nёжик "), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto match = TextDeliveryTarget::matchInsertion(c.read, c.fullValue, c.insertion);
        // Whether there is a match is settled first and ends the test on a difference, because the
        // lines below read both optionals, and an empty one must not be read.
        ASSERT_EQ(match.has_value(), c.range.has_value());
        if (!match)
            continue;
        EXPECT_EQ(match->first, c.read);
        EXPECT_EQ(match->second, *c.range);
    }
    // The document of a paragraph field holds a multi-line paste the same way.
    EXPECT_TRUE(TextDeliveryTarget::documentHoldsInsertion(QStringLiteral("Тема\r\nчто ёжик\r\nвсё") + nbsp,
                                                           QStringLiteral("что") + nbsp + QStringLiteral("ёжик\nвсё ")));
}

TEST_F(DeliveryTest, ACellOrAOneLineFieldGetsNoSpaceAfterTheLastWord)
{
    struct Case {
        const char *what;
        bool singleLine;
        QString value;
        AtspiTextRange selection;
        QString shows;
    };
    // The final space is dropped when the field has one line and the insertion ends its value.
    // With "конец" after the caret the space stays, as it separates two words there. In the first
    // case the selection {0, 2} covers the whole "42", so the cell's content is replaced.
    const Case cases[] = {
        {"a cell", true, QStringLiteral("42"), {0, 2}, QStringLiteral("Ёжик здесь")},
        {"a cell being edited, at its end", true, QStringLiteral("Слово "), {6, 0}, QStringLiteral("Слово Ёжик здесь")},
        {"a one-line entry, empty", true, QString(), {0, 0}, QStringLiteral("Ёжик здесь")},
        {"a one-line entry at its end", true, QStringLiteral("Слово "), {6, 0}, QStringLiteral("Слово Ёжик здесь")},
        {"a one-line entry with text after the caret", true, QStringLiteral("Слово конец"), {6, 0},
         QStringLiteral("Слово Ёжик здесь конец")},
        {"a multi-line field", false, QStringLiteral("Слово "), {6, 0}, QStringLiteral("Слово Ёжик здесь ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        setField(c.value, c.selection);
        desktop.accessibility->modify(kField, [&](auto &f) { f.singleLine = c.singleLine; });
        auto target = capture();
        ASSERT_TRUE(target);
        EXPECT_EQ(target->isSingleLine(), c.singleLine);
        ASSERT_TRUE(deliver(target, QStringLiteral("Ёжик здесь ")));
        EXPECT_EQ(fieldValue(), c.shows);
        // The panel's restyle puts in the same: the field's rule holds for it too.
        ASSERT_TRUE(drive(clock, target->replacePendingInsertion(QStringLiteral("Ёжик тут "), &inserter, std::nullopt, owner)));
        // The expected value is the first one with a single word changed, so the replacement has
        // to treat the final space just as the delivery did, in the multi-line field as well.
        EXPECT_EQ(fieldValue(), QString(c.shows).replace(QStringLiteral("здесь"), QStringLiteral("тут")));
        // Gives the clipboard work of this case time to end before the next case starts its own
        // paste.
        let(clock, 1s);
    }
}

TEST_F(DeliveryTest, AMultiLineInsertionIsConfirmedAgainstTheDocumentsParagraphs)
{
    struct Case {
        std::optional<QString> document;
        QString fullValue;
        bool holds;
    };
    const QString nbsp(QChar(0x00A0));
    // The inserted lines have to stand together in the document, whatever comes before or after
    // them, and the last space may be missing or be a no-break space. A missing second line or a
    // last word that goes on, as in "втораяX", is no match. Neither is an unreadable document, nor
    // a text made of a line break alone, which would be found almost anywhere.
    const Case cases[] = {
        {QStringLiteral("Заголовок\nПривет. Первая\nвторая \nконец"), QStringLiteral("Привет. Первая\nвторая "), true},
        {QStringLiteral("Привет. Первая\nвторая"), QStringLiteral("Привет. Первая\nвторая "), true},
        {QStringLiteral("Привет. Первая\nвторая\nещё"), QStringLiteral("Привет. Первая\nвторая "), true},
        {QStringLiteral("Привет. Первая\nвторая") + nbsp, QStringLiteral("Привет. Первая\nвторая "), true},
        {QStringLiteral("Привет. Первая"), QStringLiteral("Привет. Первая\nвторая "), false},
        {QStringLiteral("Привет. Первая\nвтораяX"), QStringLiteral("Привет. Первая\nвторая "), false},
        {std::nullopt, QStringLiteral("a\nb"), false},
        {QStringLiteral("\n"), QStringLiteral("\n"), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TextDeliveryTarget::documentHoldsInsertion(c.document, c.fullValue), c.holds)
            << c.document.value_or(QStringLiteral("<none>")).toStdString();
}

TEST_F(DeliveryTest, APasteALoadedProgramTakesLateIsConfirmedWhenItArrives)
{
    // The key is handled 0.7 s late, the text shows 0.4 s after the program took it: past the
    // 0.8 s after the key, within 0.8 s after the take.
    QObject context;
    desktop.keys.onPaste = [&](PasteChord) {
        clock.schedule(700ms, &context, [&] {
            // This request is the moment of the take and moves the deadline: counted from the key
            // it would be 0.8 s, counted from here it is 0.7 + 0.8 = 1.5 s. The text shows at 0.7
            // + 0.4 = 1.1 s, between the two.
            desktop.clipboard.request(PasteOperation::plainTextType(), true);
            clock.schedule(400ms, &context, [&] {
                desktop.accessibility->modify(kField, [](auto &f) { f.value = QStringLiteral("Слово привет"); f.selection = {12, 0}; });
            });
        });
    };
    auto target = capture();
    EXPECT_TRUE(deliver(target, QStringLiteral("привет"))) << target->lastFailure().value_or(QString()).toStdString();
    EXPECT_EQ(target->expected(), QStringLiteral("Слово привет"));
}

TEST_F(DeliveryTest, AProgramTooBusyToAnswerTheCheckBeforeTheKeyStillGetsItWhileInFront)
{
    // Between the offer and the key the program stops answering (a loaded Kate). Where nothing
    // that did answer says the field moved, the check that passed for this paste stands.
    struct Case {
        const char *what;
        std::function<void()> afterOffer;
        bool keyPosted;
        const char *failure; ///< the target's reason when nothing was pasted
    };
    // What the program fails to say may be overlooked, but not what can be learned without it. The
    // window in front and the ownership are still known while it hangs, and either one stops the
    // key. In the last case the program does answer, and its answer names another field.
    const std::vector<Case> cases{
        {"no answer, still in front", [this] { desktop.accessibility->hangingPid = kPid; }, true, nullptr},
        {"no answer, another program in front",
         [this] {
             desktop.accessibility->hangingPid = kPid;
             desktop.windows.setFrontmost(99);
         },
         false, "focus-or-context-changed-before-key"},
        {"no answer, the dictation no longer current",
         [this] {
             desktop.accessibility->hangingPid = kPid;
             ownerCurrent = false;
         },
         false, "focus-or-context-changed-before-key"},
        {"answers: another field has the focus",
         [this] { desktop.accessibility->setFocus(kPid, QStringLiteral("/other")); }, false,
         "focus-or-context-changed-before-key"},
    };
    for (const Case &c : cases) {
        SetUp();
        ownerCurrent = true;
        desktop.windows.setFrontmost(kPid);
        ClipboardItem user;
        user.formats.append({QStringLiteral("text/plain;charset=utf-8"), "mine"});
        desktop.clipboard.userCopies({user});
        auto target = capture();
        ASSERT_TRUE(target) << c.what;
        // The list of posted chords grows over all the cases, so a posted key shows as growth and
        // not as a fixed number.
        const auto chordsBefore = desktop.keys.chords.size();
        // The script runs when the text is offered, that is after the first check has passed and
        // before the second one just ahead of the key. Set any earlier, it would fail the delivery
        // with another reason.
        desktop.clipboard.onOffer = c.afterOffer;
        // The key reaches a program that answers again.
        const auto paste = desktop.keys.onPaste;
        // Wraps the fake's own handler instead of replacing it: the program answers again from the
        // moment the key reaches it, and the text then goes in the usual way, so the confirmation
        // can read it.
        desktop.keys.onPaste = [this, paste](PasteChord chord) {
            desktop.accessibility->hangingPid = 0;
            paste(chord);
        };
        const bool delivered = deliver(target, QStringLiteral("привет"));
        desktop.clipboard.onOffer = nullptr;
        // The original handler goes back before the next case, which would otherwise save this
        // wrapper as the original and wrap it once more.
        desktop.keys.onPaste = paste;
        desktop.accessibility->hangingPid = 0;
        EXPECT_EQ(desktop.keys.chords.size() > chordsBefore, c.keyPosted) << c.what;
        EXPECT_EQ(delivered, c.keyPosted) << c.what;
        if (c.keyPosted) {
            EXPECT_EQ(fieldValue(), QStringLiteral("Слово привет")) << c.what;
        } else {
            EXPECT_EQ(fieldValue(), QStringLiteral("Слово ")) << c.what;
            // Read in this branch alone, since the case whose key is posted has no reason and
            // holds a null pointer.
            EXPECT_EQ(target->lastFailure(), QString::fromLatin1(c.failure)) << c.what;
        }
        // Either way the person's clipboard comes back.
        let(clock, 1s);
        ASSERT_EQ(desktop.clipboard.items().size(), 1) << c.what;
        EXPECT_EQ(desktop.clipboard.items()[0].data(QStringLiteral("text/plain;charset=utf-8")), "mine") << c.what;
    }
}

TEST(ConfirmationDeadline, TheWindowFollowsTheTakeAndTheProgramsPace)
{
    using std::chrono::milliseconds;
    const Duration pasted = std::chrono::seconds(10);
    struct Case {
        const char *what;
        std::optional<Duration> provided;
        Duration slow;
        Duration deadline;
    };
    // The window is 800 ms from the take, or from the paste while nothing was taken, plus the time
    // the program's answers cost, up to 4 s. Taken at 700 ms with answers 300 ms slow gives 700 +
    // 800 + 300 = 1800 ms. With 30 s of slowness 4 s are counted, which gives 4800 ms, so a
    // program that hardly answers cannot hold a dictation for long.
    const std::vector<Case> cases{
        {"quick, not taken", std::nullopt, Duration::zero(), pasted + milliseconds(800)},
        {"taken at once", pasted + milliseconds(50), Duration::zero(), pasted + milliseconds(850)},
        {"taken late", pasted + milliseconds(700), Duration::zero(), pasted + milliseconds(1500)},
        {"slow answers", std::nullopt, milliseconds(900), pasted + milliseconds(1700)},
        {"taken late, slow answers", pasted + milliseconds(700), milliseconds(300), pasted + milliseconds(1800)},
        {"slowness capped", std::nullopt, std::chrono::seconds(30), pasted + milliseconds(4800)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TextDeliveryTarget::confirmationDeadline(pasted, c.provided, c.slow), c.deadline) << c.what;
}

TEST_F(DeliveryTest, LateInsertionIsPromotedForTheCorrectionTracker)
{
    desktop.accessibility->pasteEffect = FakeAccessibility::PasteEffect::ignore;
    auto target = capture();
    EXPECT_FALSE(deliver(target, QStringLiteral("привет")));
    // Asking too early gives nothing and does no harm: the pending insertion is kept, and the same
    // question succeeds once the field shows the text.
    EXPECT_FALSE(drive(clock, target->confirmedInsertion()));
    desktop.accessibility->modify(kField, [](auto &f) { f.value = QStringLiteral("Слово привет"); f.selection = {12, 0}; });
    auto confirmed = drive(clock, target->confirmedInsertion());
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(confirmed->text, QStringLiteral("Слово привет"));
    EXPECT_EQ(confirmed->range, (AtspiTextRange{6, 6}));
    // The promotion changes the target itself, which from here on counts as inserted, just as
    // after a delivery confirmed in time.
    EXPECT_TRUE(target->inserted());
}

TEST_F(DeliveryTest, UndetectedPlaceholderIsPromotedAfterTheWindow)
{
    // The field does not say that "Search" is its hint, so it is captured as real content and the
    // value awaited after the paste is "приветSearch".
    setField(QStringLiteral("Search"), {0, 0});
    auto target = capture();
    ASSERT_FALSE(target->expectedIsPlaceholder());
    // The field drops its hidden placeholder: only the text remains.
    desktop.keys.onPaste = [this](PasteChord) {
        desktop.clipboard.request(PasteOperation::plainTextType(), true);
        desktop.accessibility->modify(kField, [](auto &f) { f.value = QStringLiteral("привет"); f.selection = {6, 0}; });
    };
    EXPECT_FALSE(deliver(target, QStringLiteral("привет")));
    EXPECT_TRUE(target->lastFailure()->startsWith(QStringLiteral("unconfirmed-")));
    // During the confirmation a field holding the dictated text alone does not match, as "Search"
    // is missing. Asked afterwards, the target accepts it as its insertion.
    auto confirmed = drive(clock, target->confirmedInsertion());
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(confirmed->text, QStringLiteral("привет"));
}

TEST_F(DeliveryTest, ReplacementSelectsTheInsertionAndPastesOverIt)
{
    auto target = capture();
    ASSERT_TRUE(deliver(target, QStringLiteral("привет")));
    // Vesko's own panel is frontmost: the target is activated first.
    desktop.windows.setFrontmost(99);
    const int activations = desktop.windows.activations;
    ASSERT_TRUE(drive(clock, target->replacePendingInsertion(QStringLiteral("здравствуй"), &inserter, std::nullopt, owner)));
    // Exactly one activation: the replacement has to bring the program to the front itself,
    // because keys go to the window that has the focus.
    EXPECT_EQ(desktop.windows.activations, activations + 1);
    EXPECT_EQ(fieldValue(), QStringLiteral("Слово здравствуй"));
    // The start stays at 6 and the length becomes that of the new text, ten units. The second
    // replacement relies on it: with the old length of six it would leave the last four letters of
    // "здравствуй" behind.
    EXPECT_EQ(target->range(), (AtspiTextRange{6, 10}));
    // A second replacement selects the first one's text.
    ASSERT_TRUE(drive(clock, target->replacePendingInsertion(QStringLiteral("мир"), &inserter, std::nullopt, owner)));
    EXPECT_EQ(fieldValue(), QStringLiteral("Слово мир"));
}

TEST_F(DeliveryTest, ReplacementReasons)
{
    // All the refusals below are taken from one target. Each step spoils one thing and mostly
    // repairs it afterwards, so the next reason has a single cause, and the target has to stay
    // usable after a refusal.
    auto replace = [this](const TextDeliveryTarget::Pointer &target) {
        return drive(clock, target->replacePendingInsertion(QStringLiteral("new"), &inserter, std::nullopt, owner));
    };
    auto target = capture();
    ASSERT_TRUE(deliver(target, QStringLiteral("привет")));

    desktop.accessibility->modify(kField, [](auto &f) { f.value += QStringLiteral("!"); });
    EXPECT_FALSE(replace(target));
    EXPECT_EQ(target->lastFailure(), QStringLiteral("replacement-value-changed"));
    desktop.accessibility->modify(kField, [](auto &f) { f.value.chop(1); });

    // The added program comes to the front. Unlike Vesko's own window, a foreign one is not pushed
    // aside: the person has moved on to it, so no activation is tried.
    desktop.addApplication(7, QStringLiteral("org.other"), QStringLiteral("Other"));
    EXPECT_FALSE(replace(target));
    EXPECT_EQ(target->lastFailure(), QStringLiteral("replacement-other-application"));

    desktop.windows.setFrontmost(kPid);
    desktop.accessibility->modify(kField, [](auto &f) { f.selectionWriteIgnored = true; });
    EXPECT_FALSE(replace(target));
    EXPECT_EQ(target->lastFailure(), QStringLiteral("selection-not-acknowledged"));
    EXPECT_EQ(fieldValue(), QStringLiteral("Слово привет"));
    desktop.accessibility->modify(kField, [](auto &f) { f.selectionWriteIgnored = false; });

    // With Vesko in front an activation is tried but has no effect. The replacement has to check
    // the focus again afterwards and not take the request for its result.
    desktop.windows.activationWorks = false;
    desktop.windows.setFrontmost(99);
    EXPECT_FALSE(replace(target));
    EXPECT_EQ(target->lastFailure(), QStringLiteral("replacement-focus-or-value-changed"));
    desktop.windows.activationWorks = true;

    ownerCurrent = false;
    EXPECT_FALSE(replace(target));
    EXPECT_EQ(target->lastFailure(), QStringLiteral("owner-changed"));
    ownerCurrent = true;

    // Comes last because nothing here brings the program back. A closed program has its own
    // reason, different from one that is merely not in front.
    desktop.windows.quit(kPid);
    EXPECT_FALSE(replace(target));
    EXPECT_EQ(target->lastFailure(), QStringLiteral("application-closed"));
}

TEST_F(DeliveryTest, ReplacementPromotesATrimmedPendingInsertion)
{
    desktop.accessibility->pasteEffect = FakeAccessibility::PasteEffect::ignore;
    auto target = capture();
    // The paste is still pending, with "Слово привет " as its awaited value, trailing space
    // included.
    EXPECT_FALSE(deliver(target, QStringLiteral("привет ")));
    // It shows up later, trimmed.
    desktop.accessibility->modify(kField, [](auto &f) { f.value = QStringLiteral("Слово привет"); f.selection = {12, 0}; });
    desktop.accessibility->pasteEffect = FakeAccessibility::PasteEffect::insert;
    // The replacement first looks for the pending text and finds it without its space, at {6, 6}.
    // It then selects these six units and pastes over them. Without that step it would have no
    // confirmed range to select.
    ASSERT_TRUE(drive(clock, target->replacePendingInsertion(QStringLiteral("мир"), &inserter, std::nullopt, owner)));
    EXPECT_EQ(fieldValue(), QStringLiteral("Слово мир"));
}

TEST_F(DeliveryTest, TextAccessors)
{
    // The selection {1, 2} covers "bc" and splits the value into "a", "bc" and " def". Both
    // textAfterSelection() and textContext() have to cut at these same places.
    setField(QStringLiteral("abc def"), {1, 2});
    auto target = capture();
    EXPECT_FALSE(target->caretAtEnd());
    EXPECT_EQ(target->textAfterSelection(), QStringLiteral(" def"));
    auto context = drive(clock, target->textContext());
    EXPECT_EQ(context.before, QStringLiteral("a"));
    EXPECT_EQ(context.selected, QStringLiteral("bc"));
    EXPECT_EQ(context.after, QStringLiteral(" def"));
    EXPECT_EQ(context.bundleID, QStringLiteral("org.example.Editor"));
    EXPECT_TRUE(drive(clock, target->isFocused()));
    desktop.windows.setFrontmost(99);
    // The field still has the focus inside its program, but that does not count while another
    // program is in front.
    EXPECT_FALSE(drive(clock, target->isFocused()));

    setField(QString(), {0, 0});
    // The capture goes by process id and succeeds although Vesko is still in front. An empty field
    // counts as having its caret at the end, and its empty value is not taken for a placeholder.
    target = capture();
    EXPECT_TRUE(target->caretAtEnd());
    EXPECT_FALSE(target->expectedIsPlaceholder());
}

TEST_F(DeliveryTest, APasteThatNeverArrivesGoesThroughEditableText)
{
    // Keys and the clipboard reach nothing; the field takes the text itself.
    desktop.targetReadsClipboard = false;
    desktop.accessibility->modify(QStringLiteral("/f"), [](auto &f) { f.editable = true; });
    auto target = capture();
    ASSERT_TRUE(deliver(target, QStringLiteral("ёжик ")));
    EXPECT_EQ(desktop.accessibility->field(QStringLiteral("/f")).value, QStringLiteral("Слово ёжик "));
    EXPECT_EQ(desktop.accessibility->editableInsertions, 1);
    // The paste counts as cancelled although the delivery succeeded: its offer was withdrawn
    // before the text went in through EditableText, or a late key would have put it in twice.
    EXPECT_EQ(target->lastOperation()->outcome, PasteOutcome::cancelled);
    // The user's clipboard comes back once a late paste key could no longer arrive.
    EXPECT_FALSE(target->lastOperation()->finished());
    let(clock, PasteOperation::kWithdrawSettle);
    EXPECT_TRUE(target->lastOperation()->finished());

    // Taken but read back empty (a GTK 4 entry): uncertain, not inserted.
    SetUp();
    desktop.targetReadsClipboard = false;
    // The insertion is accepted but the value reads as empty, neither the old text nor the new.
    // The text may well be there, so the target reports doubt and does not go on to a copy that
    // the person might paste as a second one.
    desktop.accessibility->modify(QStringLiteral("/f"), [](auto &f) { f.editable = true; f.readsBackEmpty = true; });
    target = capture();
    EXPECT_FALSE(deliver(target, QStringLiteral("ёжик ")));
    EXPECT_EQ(target->lastFailure(), QStringLiteral("unconfirmed-editable"));

    // Neither the paste key nor the field's own insertion put it there: a copy, told.
    SetUp();
    desktop.targetReadsClipboard = false;
    // Here the value is readable and still the old one, so it is certain that the text did not go
    // in. Leaving it on the clipboard cannot double it.
    desktop.accessibility->modify(QStringLiteral("/f"), [](auto &f) { f.editable = true; f.dropsInsertion = true; });
    target = capture();
    EXPECT_FALSE(deliver(target, QStringLiteral("ёжик ")));
    EXPECT_EQ(target->lastFailure(), QStringLiteral("copy-only"));
    EXPECT_EQ(desktop.accessibility->field(QStringLiteral("/f")).value, QStringLiteral("Слово "));
    ASSERT_FALSE(desktop.clipboard.items().isEmpty());
    EXPECT_EQ(desktop.clipboard.items().constFirst().data(PasteOperation::plainTextType()), QStringLiteral("ёжик ").toUtf8());

    // Taken by a program too busy to answer in time (LibreOffice under load): the insertion is
    // never made a second time, and the read-back confirms the one.
    SetUp();
    desktop.targetReadsClipboard = false;
    desktop.accessibility->modify(QStringLiteral("/f"), [](auto &f) { f.editable = true; f.answersInsertionLate = true; });
    target = capture();
    // SetUp() does not reset this counter, so the earlier parts of the test are subtracted.
    const int insertionsBefore = desktop.accessibility->editableInsertions;
    EXPECT_TRUE(deliver(target, QStringLiteral("ёжик ")));
    EXPECT_EQ(desktop.accessibility->field(QStringLiteral("/f")).value, QStringLiteral("Слово ёжик "));
    EXPECT_EQ(desktop.accessibility->editableInsertions - insertionsBefore, 1);
}

// Once a program's paste key did nothing and EditableText took the text, its next dictations
// go through EditableText at once: no offer on the clipboard, no wait for a paste.
TEST_F(DeliveryTest, APasteKeyHandledAfterTheFieldTookTheTextPastesNothing)
{
    // The field took the text through its EditableText; the program handles the paste key
    // only now, or never. Either way the field holds the text once, never the user's own
    // clipboard, and the user's clipboard comes back.
    struct Case {
        const char *what;
        std::optional<Duration> keyHandledAfter;
    };
    const std::vector<Case> cases{
        {"the key handled 2 s late", 2s},
        {"the key handled 0.4 s after the text went in", 1300ms},
        {"the key never handled", std::nullopt},
    };
    for (const Case &c : cases) {
        SetUp();
        // The inserter remembers from the previous case that this program ignores pastes. Without
        // forgetting it, the next delivery would go straight to EditableText, no key would be
        // posted, and the late key would not be tested.
        inserter.forgetPasteIgnored(kPid);
        desktop.accessibility->modify(kField, [](auto &f) { f.editable = true; });
        ClipboardItem user;
        user.formats.append({QStringLiteral("text/plain;charset=utf-8"), "mine"});
        desktop.clipboard.userCopies({user});
        QObject context;
        const auto paste = desktop.keys.onPaste;
        // Puts off the fake's own reaction to the key by the case's delay on the virtual clock, or
        // leaves it out altogether. By the time a late key is handled, the text is already in the
        // field.
        desktop.keys.onPaste = [&](PasteChord chord) {
            if (c.keyHandledAfter)
                clock.schedule(*c.keyHandledAfter, &context, [&, chord] { paste(chord); });
        };
        const int insertionsBefore = desktop.accessibility->editableInsertions;
        auto target = capture();
        ASSERT_TRUE(deliver(target, QStringLiteral("ёжик"))) << c.what;
        EXPECT_EQ(desktop.accessibility->editableInsertions - insertionsBefore, 1) << c.what;
        // Runs well past the latest key, the one at 2 s, so a second insertion or a clipboard lost
        // to it would show in the checks below.
        let(clock, 10s);
        // The handler refers to locals of this round of the loop, so it must be gone before the
        // round ends.
        desktop.keys.onPaste = paste;
        EXPECT_EQ(fieldValue(), QStringLiteral("Слово ёжик")) << c.what;
        ASSERT_EQ(desktop.clipboard.items().size(), 1) << c.what;
        EXPECT_EQ(desktop.clipboard.items()[0].data(QStringLiteral("text/plain;charset=utf-8")), "mine") << c.what;
        EXPECT_TRUE(target->lastOperation()->finished()) << c.what;
    }
}

TEST_F(DeliveryTest, AProgramWhosePasteDidNothingGetsEditableTextAtOnce)
{
    desktop.targetReadsClipboard = false;
    desktop.accessibility->modify(kField, [](auto &f) { f.editable = true; });
    ClipboardItem user;
    user.formats.append({PasteOperation::plainTextType(), "mine"});
    desktop.clipboard.userCopies({user});
    auto target = capture();
    ASSERT_TRUE(deliver(target, QStringLiteral("ёжик ")));
    ASSERT_TRUE(target->lastOperation()) << "the first one is pasted";
    // Both halves are needed for this memory: the paste brought nothing, and EditableText then did
    // put the text in.
    EXPECT_TRUE(inserter.pasteIgnoredBy(kPid));
    let(clock, PasteOperation::kWithdrawSettle);

    target = capture();
    const Duration started = clock.uptimeNow();
    ASSERT_TRUE(deliver(target, QStringLiteral("ещё ")));
    EXPECT_EQ(fieldValue(), QStringLiteral("Слово ёжик ещё "));
    EXPECT_EQ(desktop.accessibility->editableInsertions, 2);
    EXPECT_FALSE(target->lastOperation()) << "no paste was offered";
    // 800 ms is the usual confirmation window. A delivery that had waited for a paste before
    // turning to EditableText would have spent at least that much virtual time.
    EXPECT_LT(clock.uptimeNow() - started, Duration(800ms)) << "no wait for a paste";
    ASSERT_EQ(desktop.clipboard.items().size(), 1);
    EXPECT_EQ(desktop.clipboard.items()[0].data(PasteOperation::plainTextType()), "mine");

    // Another program under the same process id is not taken for it.
    desktop.addApplication(kPid, QStringLiteral("org.example.Other"), QStringLiteral("Другой"));
    // The memory belongs to the process id together with the program's identity, since the system
    // gives ids out again. When the first program is back under the id, what was learned of it
    // holds again.
    EXPECT_FALSE(inserter.pasteIgnoredBy(kPid));
    desktop.addApplication(kPid, QStringLiteral("org.example.Editor"), QStringLiteral("Редактор"));
    EXPECT_TRUE(inserter.pasteIgnoredBy(kPid));

    // EditableText refused: the paste is tried again, and the program remembered no more.
    desktop.targetReadsClipboard = true;
    desktop.accessibility->modify(kField, [](auto &f) { f.editable = false; });
    target = capture();
    ASSERT_TRUE(deliver(target, QStringLiteral("там ")));
    EXPECT_EQ(fieldValue(), QStringLiteral("Слово ёжик ещё там "));
    EXPECT_TRUE(target->lastOperation());
    // EditableText was turned down and the paste worked, so the entry is dropped and the next
    // dictation starts with a paste again.
    EXPECT_FALSE(inserter.pasteIgnoredBy(kPid));
}

// A native window of a Wayland session takes no synthetic keys: its field gets the text through
// EditableText straight away, and one that offers none gets it on the clipboard with the notice.
TEST_F(DeliveryTest, AWindowKeysCannotReachGetsEditableTextOrTheClipboard)
{
    // The window system now reports that keys do not reach this window. The target goes to
    // EditableText without offering a paste, and so lastOperation() stays empty.
    desktop.windows.setUndeliverable(kPid);
    desktop.accessibility->modify(kField, [](auto &f) { f.editable = true; });
    auto target = capture();
    ASSERT_TRUE(deliver(target, QStringLiteral("ёжик ")));
    EXPECT_EQ(fieldValue(), QStringLiteral("Слово ёжик "));
    EXPECT_EQ(desktop.accessibility->editableInsertions, 1);
    EXPECT_FALSE(target->lastOperation()) << "no paste was offered";

    // Read back empty (a GTK 4 entry): uncertain, and never a second copy on the clipboard.
    SetUp();
    desktop.windows.setUndeliverable(kPid);
    desktop.accessibility->modify(kField, [](auto &f) { f.editable = true; f.readsBackEmpty = true; });
    // Gives the clipboard a known state without the person's text, so that a copy left there by
    // the failed delivery would change the count compared below.
    desktop.clipboard.userCopies({});
    const auto copiesBefore = desktop.clipboard.items().size();
    target = capture();
    EXPECT_FALSE(deliver(target, QStringLiteral("ёжик ")));
    EXPECT_EQ(target->lastFailure(), QStringLiteral("unconfirmed-editable"));
    EXPECT_EQ(desktop.clipboard.items().size(), copiesBefore);

    // Taken and dropped (GTK 4.8's text view answers true and keeps nothing): a copy, told.
    SetUp();
    desktop.windows.setUndeliverable(kPid);
    desktop.accessibility->modify(kField, [](auto &f) { f.editable = true; f.dropsInsertion = true; });
    target = capture();
    EXPECT_FALSE(deliver(target, QStringLiteral("ёжик ")));
    EXPECT_EQ(target->lastFailure(), QStringLiteral("copy-only"));
    EXPECT_EQ(fieldValue(), QStringLiteral("Слово "));
    ASSERT_FALSE(desktop.clipboard.items().isEmpty());
    EXPECT_EQ(desktop.clipboard.items().constFirst().data(PasteOperation::plainTextType()), QStringLiteral("ёжик ").toUtf8());

    // No EditableText: the text waits on the clipboard.
    SetUp();
    desktop.windows.setUndeliverable(kPid);
    desktop.accessibility->modify(kField, [](auto &f) { f.editable = false; f.readsBackEmpty = false; });
    target = capture();
    EXPECT_FALSE(deliver(target, QStringLiteral("ёжик ")));
    EXPECT_EQ(target->lastFailure(), QStringLiteral("copy-only"));
    ASSERT_FALSE(desktop.clipboard.items().isEmpty());
    EXPECT_EQ(desktop.clipboard.items().constFirst().data(PasteOperation::plainTextType()), QStringLiteral("ёжик ").toUtf8());
}

TEST(EditableInsertionLength, EachToolkitItsOwnUnit)
{
    // "Привет из Веско " is 16 characters and 29 bytes; GTK 3 took 16 as bytes ("Привет и"),
    // Qt 6 took 29 as characters (the text and garbage after it), GTK 4.8's text view refused
    // 16 as a cut UTF-8 string.
    const QString text = QStringLiteral("Привет из Веско ");
    // Two letters, a space and an emoji, which is a surrogate pair: 2 + 1 + 2 = 5 UTF-16 units,
    // and 2 × 2 + 1 + 4 = 9 bytes in UTF-8. The emoji is here to tell units from whole characters,
    // of which there are 4.
    const QString emoji = QStringLiteral("ёж 🦔");
    struct Case {
        EditableInsertion::Toolkit toolkit;
        qint32 plain;
        qint32 withEmoji;
    };
    // Qt gets the length in UTF-16 units and the other toolkits listed get it in UTF-8 bytes. The
    // version makes no difference in these cases, and neither does the case of the name, as
    // LibreOffice's "gtk" shows.
    const Case cases[] = {
        {{QStringLiteral("GTK"), QStringLiteral("3.24.38")}, 29, 9},
        {{QStringLiteral("gtk"), QStringLiteral("3.24.38")}, 29, 9}, // LibreOffice
        {{QStringLiteral("GTK"), QStringLiteral("4.8.3")}, 29, 9},
        {{QStringLiteral("Qt"), QStringLiteral("6.4.2")}, 16, 5},
        {{QStringLiteral("Qt"), QStringLiteral("5.15.8")}, 16, 5},
        {{QStringLiteral("Gecko"), QStringLiteral("115.0")}, 29, 9},
        {{QStringLiteral("Chromium"), QStringLiteral("1.0")}, 29, 9},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(EditableInsertion::insertLength(c.toolkit, text), c.plain) << c.toolkit.name.toStdString();
        EXPECT_EQ(EditableInsertion::insertLength(c.toolkit, emoji), c.withEmoji) << c.toolkit.name.toStdString();
    }
}

// A terminal's screen is its text: only what was typed on the prompt's line is the sentence the
// dictation continues, and the text seen where the caret stood confirms the paste, the screen's
// own wrapping aside.
TEST_F(DeliveryTest, ATerminalJoinsThePromptLineAndConfirmsWhatItsScreenShows)
{
    const QString screen = QStringLiteral("Последняя строка вывода.\nuser@host:~$ echo ");
    desktop.accessibility->addField({.path = kField, .pid = kPid, .value = screen,
                                     .selection = {screen.size(), 0}, .role = QStringLiteral("terminal")});
    desktop.accessibility->pasteEffect = FakeAccessibility::PasteEffect::wrap;
    auto target = capture();
    ASSERT_TRUE(target);
    EXPECT_TRUE(target->isTerminal());
    // The output above and the prompt "user@host:~$ " are left out. Taken as text, the full stop
    // of the output or the prompt's sign would decide how the dictation is joined.
    EXPECT_EQ(target->textBeforeCaret(), QStringLiteral("echo "));
    EXPECT_TRUE(target->caretAtEnd());
    EXPECT_EQ(target->textAfterSelection(), QString());
    ASSERT_TRUE(deliver(target, QStringLiteral("привет мир "), true)) << target->lastFailure().value_or("").toStdString();
    // The screen broke the line after "привет ", and the paste still counts as confirmed. An
    // ordinary field gets no such allowance: there a line break in the place of a space is no
    // match. After "echo " joining adds nothing.
    EXPECT_EQ(fieldValue(), screen + QStringLiteral("привет \nмир "));
    EXPECT_EQ(target->lastOperation()->outcome, PasteOutcome::contextConfirmed);

    using T = TextDeliveryTarget;
    // What counts is the last line, behind its "# ", and not the earlier "$ ls". The screen is 34
    // characters long, so the offset 38 lies past its end and the typed text is still found.
    EXPECT_EQ(T::typedOnPromptLine(QStringLiteral("$ ls\nfile\n[root@box tmp]# sudo apt"), 38), QStringLiteral("sudo apt"));
    EXPECT_EQ(T::typedOnPromptLine(QStringLiteral("no prompt here"), 14), QString());
    EXPECT_EQ(T::typedOnPromptLine(QStringLiteral("~ ❯ git"), 7), QStringLiteral("git"));
    EXPECT_EQ(T::typedOnPromptLine(QString(), 0), QString());
    // The arguments are the screen now, the screen before the paste and the pasted text. "a b\nc"
    // shows "a b c " because the break stands for a space and the final space is not required. A
    // text of spaces alone is not taken as shown, and neither is a screen that could not be read.
    EXPECT_TRUE(T::terminalShows(QStringLiteral("$ a b\nc"), QStringLiteral("$ "), QStringLiteral("a b c ")));
    EXPECT_FALSE(T::terminalShows(QStringLiteral("$ a"), QStringLiteral("$ "), QStringLiteral("a b")));
    EXPECT_FALSE(T::terminalShows(QStringLiteral("$ "), QStringLiteral("$ "), QStringLiteral("   ")));
    EXPECT_FALSE(T::terminalShows(std::nullopt, QString(), QStringLiteral("a")));
    // Shown before already (an earlier command's output): once more is what counts.
    EXPECT_FALSE(T::terminalShows(QStringLiteral("a b\n$ "), QStringLiteral("a b\n$ "), QStringLiteral("a b")));
    EXPECT_TRUE(T::terminalShows(QStringLiteral("a b\n$ a b"), QStringLiteral("a b\n$ "), QStringLiteral("a b")));
    // Konsole's caret counts whole rows: past its text, the last line that holds anything.
    EXPECT_EQ(T::typedOnPromptLine(QStringLiteral("$ ^C\n$ echo \n\n\n"), 112), QStringLiteral("echo "));
}

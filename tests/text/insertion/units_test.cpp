// Pure parts of text insertion: UTF-16 ranges and characters, matching a read value against
// an insertion, the RTF payload, name hints, exclusion lists, insertion records and badges.
#include "deliverytarget.h"
#include "dictatedjoin.h"
#include "rtftext.h"
#include "textcontext.h"
#include "textinserter.h"
#include "textunits.h"
#include "typedsettings.h"
#include "x11desktop.h"
#include "terminalecho.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

using namespace vesko;
using namespace vesko::textunits;

namespace {
const QString kSmile = QString::fromUtf8("\xF0\x9F\x98\x80");        // one scalar, two units
const QString kEAcute = QStringLiteral("e") + QChar(0x0301);          // two scalars, one character
} // namespace

// The sample has six units: a at 0, the smile at 1 and 2, e at 3, its accent at 4, b at 5. A cut
// at 2 or 4 would split something that a reader sees as one character.
TEST(TextUnits, BoundariesRejectSurrogateHalvesAndComposedCharacters)
{
    const QString text = QStringLiteral("a") + kSmile + kEAcute + QStringLiteral("b");
    EXPECT_TRUE(isCharacterBoundary(text, 0));
    EXPECT_TRUE(isCharacterBoundary(text, 1));
    EXPECT_FALSE(isCharacterBoundary(text, 2)); // inside the surrogate pair
    EXPECT_TRUE(isCharacterBoundary(text, 3));
    EXPECT_FALSE(isCharacterBoundary(text, 4)); // between e and its accent
    EXPECT_TRUE(isCharacterBoundary(text, 5));
    // A range is a start and a length, and both of its ends must be boundaries. {1, 2} covers the
    // whole smile, while {1, 1} ends at 2, inside it.
    EXPECT_TRUE(rangeFits(text, {1, 2}));
    EXPECT_FALSE(rangeFits(text, {1, 1}));
    // The start at 6 is the end of the text and a boundary, but one more unit does not fit. A
    // negative start is refused rather than clamped.
    EXPECT_FALSE(rangeFits(text, {6, 1}));
    EXPECT_FALSE(rangeFits(text, {-1, 1}));
    // Six units make four characters: a, the smile, e with its accent, and b.
    EXPECT_EQ(characterCount(text), 4);
    // Two characters are three units here, and so are the last two below. Counting units instead
    // would cut through the smile or lose the letter under the accent.
    EXPECT_EQ(firstCharacters(text, 2), QStringLiteral("a") + kSmile);
    EXPECT_EQ(lastCharacters(text, 2), kEAcute + QStringLiteral("b"));
}

// The sample is one unit, then a pair, then one unit: three code points in four units. Two code
// points therefore end at unit 1 + 2 = 3, and the way back from 3 gives 2.
TEST(TextUnits, CodePointOffsetsConvertToUtf16AndBack)
{
    const QString text = QStringLiteral("я") + kSmile + QStringLiteral("x");
    EXPECT_EQ(codePointsToUnits(text, 2), 3);
    EXPECT_EQ(codePointsToUnits(text, 3), 4);
    EXPECT_EQ(unitsToCodePoints(text, 3), 2);
    EXPECT_EQ(unitsToCodePoints(text, 4), 3);
    // Asking for more code points than there are gives the length of the text in units, 4, so the
    // result can be used as an end position.
    EXPECT_EQ(codePointsToUnits(text, 99), 4); // clamped
}

// The two spellings of the accented letter look alike but differ in length, one unit against two.
// Treating them as equal would make ranges measured in one wrong in the other.
TEST(TextUnits, SameTextIsUnitEqualityWithoutNormalisation)
{
    const QString composed = QString(QChar(0x00E9));
    EXPECT_FALSE(TextDeliveryTarget::sameText(composed, kEAcute));
    EXPECT_TRUE(TextDeliveryTarget::sameText(kEAcute, QStringLiteral("e") + QChar(0x0301)));
    // Counting stops at the first difference: a and b match, c and y do not, and the matching x at
    // the end adds nothing.
    EXPECT_EQ(commonPrefixLength(QStringLiteral("abcx"), QStringLiteral("abyx")), 2);
    // The shorter text limits the result: two units, not three.
    EXPECT_EQ(commonSuffixLength(QStringLiteral("aaa"), QStringLiteral("aa")), 2);
}

// matchInsertion() takes the value read back, the value expected and the inserted range. It
// returns the value as read with the range that the insertion really has in it, or nothing when
// the two cannot be reconciled.
TEST(MatchInsertion, AcceptsExactTrailingDropAndTrimmedInsertion)
{
    using T = TextDeliveryTarget;
    // Thirteen units: six up to and including the first space, then seven inserted ones with the
    // trailing space, so the range {6, 7} ends exactly at the end of the text.
    const QString full = QStringLiteral("Слово привет ");
    const AtspiTextRange range{6, 7};
    auto exact = T::matchInsertion(full, full, range);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->second, range);

    // The field dropped the trailing space of the whole value.
    auto dropped = T::matchInsertion(QStringLiteral("Слово привет"), full, range);
    ASSERT_TRUE(dropped);
    // The result holds what the field contains, without the space, and not the expected value, so
    // later comparisons work on the real text.
    EXPECT_EQ(dropped->first, QStringLiteral("Слово привет"));

    // The field trimmed the inserted text inside a longer value: the range gets shorter.
    const QString fullMid = QStringLiteral("a привет  b");
    // The expected insertion is eight units, six letters and two spaces, starting at 2. The field
    // kept the letters only, so the length becomes 8 - 2 = 6 and the start stays.
    auto trimmed = T::matchInsertion(QStringLiteral("a приветb"), fullMid, AtspiTextRange{2, 8});
    ASSERT_TRUE(trimmed);
    EXPECT_EQ(trimmed->second, (AtspiTextRange{2, 6}));

    // A value that could not be read is no match, rather than a match with an empty text.
    EXPECT_FALSE(T::matchInsertion(std::nullopt, full, range));
    EXPECT_FALSE(T::matchInsertion(QStringLiteral("other"), full, range));
    // The values are equal here, but 6 + 99 runs past the 13 units, so the range is refused before
    // it could be used to cut the text.
    EXPECT_FALSE(T::matchInsertion(full, full, AtspiTextRange{6, 99}));
}

// Some fields report their placeholder as if it were their value. The expected result is then the
// insertion joined to the placeholder, while the field really holds the insertion alone.
TEST(MatchInsertion, AfterPlaceholderMatchesTheInsertionAlone)
{
    using T = TextDeliveryTarget;
    // Captured "Search" at (0,0), which was really a placeholder.
    const auto match = T::matchAfterPlaceholder(QStringLiteral("привет"), QStringLiteral("Search"), {0, 0},
                                                QStringLiteral("приветSearch"), {0, 6});
    // The captured text stood at the very start and follows the insertion in the expected value,
    // so it can be dropped and the insertion accepted by itself.
    ASSERT_TRUE(match);
    EXPECT_EQ(match->first, QStringLiteral("привет"));
    // Both refusals narrow the rule. With the cursor at 1 the person was inside real text, and
    // Other is not the text that follows the insertion in the expected value.
    EXPECT_FALSE(T::matchAfterPlaceholder(QStringLiteral("привет"), QStringLiteral("Search"), {1, 0},
                                          QStringLiteral("приветSearch"), {0, 6}));
    EXPECT_FALSE(T::matchAfterPlaceholder(QStringLiteral("привет"), QStringLiteral("Other"), {0, 0},
                                          QStringLiteral("приветSearch"), {0, 6}));
}

// The end of the text before the cursor decides the separator. A finished word gets a full stop
// and a space, a mark or an open word gets a space, and whitespace gets nothing. Closing brackets
// and quotes are looked through: in (Привет) the letter counts, in «Привет.» the full stop.
TEST(DictatedJoin, SeparatorAndReplacedWhitespaceFollowTheTextBeforeTheCursor)
{
    const QString dictated = QStringLiteral("Как дела");
    // The replaced field is empty in every row: whitespace the person typed stays as it is,
    // however long the run. The name is printed with a failure, since the rows run in one loop.
    struct Case {
        const char *name;
        std::optional<QString> before;
        QString separator;
        QString replaced;
    };
    // The open words are matched as whole words and regardless of case: «Что» alone gets a space,
    // but «Ничто», which merely ends in the same letters, gets a full stop. An empty text and an
    // unknown one both get no separator.
    const Case cases[] = {
        {"a word", QStringLiteral("Привет"), QStringLiteral(". "), {}},
        // A space the person typed after a word: the sentence goes on, the space stays.
        {"a word and three spaces", QStringLiteral("Привет   "), {}, {}},
        {"a word and a tab", QStringLiteral("Привет\t"), {}, {}},
        {"a full stop", QStringLiteral("Привет."), QStringLiteral(" "), {}},
        {"a full stop and a space", QStringLiteral("Привет. "), {}, {}},
        {"an ellipsis", QStringLiteral("Ну…"), QStringLiteral(" "), {}},
        {"a comma", QStringLiteral("Привет,"), QStringLiteral(" "), {}},
        {"a dash and a space", QStringLiteral("Итак — "), {}, {}},
        {"in brackets", QStringLiteral("(Привет)"), QStringLiteral(". "), {}},
        {"a full stop in quotes", QStringLiteral("«Привет.»"), QStringLiteral(" "), {}},
        {"a question in brackets and a space", QStringLiteral("(правда?) "), {}, {}},
        {"closing characters only", QStringLiteral(")»"), QStringLiteral(". "), {}},
        {"a number", QStringLiteral("2024"), QStringLiteral(". "), {}},
        {"32 spaces", QStringLiteral("Привет") + QString(32, u' '), {}, {}},
        {"33 spaces", QStringLiteral("Привет") + QString(33, u' '), {}, {}},
        {"40 spaces alone", QString(40, u' '), {}, {}},
        {"a line break", QStringLiteral("Привет\n"), {}, {}},
        {"a line break and spaces", QStringLiteral("Привет\n  "), {}, {}},
        {"a carriage return and line feed", QStringLiteral("Привет\r\n"), {}, {}},
        {"a line separator", QStringLiteral("Привет") + QChar(0x2028), {}, {}},
        {"a no-break space", QStringLiteral("Привет") + QChar(0x00A0), {}, {}},
        // A clause left open: a conjunction, a preposition, a comma word, a particle.
        {"«что»", QStringLiteral("Я думаю, что"), QStringLiteral(" "), {}},
        {"«что» and a space", QStringLiteral("Я думаю, что "), {}, {}},
        {"«Что» capitalised", QStringLiteral("Что"), QStringLiteral(" "), {}},
        {"«и»", QStringLiteral("Хлеб и"), QStringLiteral(" "), {}},
        {"«но»", QStringLiteral("Хотел, но"), QStringLiteral(" "), {}},
        {"«в»", QStringLiteral("Поехали в"), QStringLiteral(" "), {}},
        {"«на»", QStringLiteral("Положи на"), QStringLiteral(" "), {}},
        {"«чтобы»", QStringLiteral("Пишу, чтобы"), QStringLiteral(" "), {}},
        {"«который»", QStringLiteral("Дом, который"), QStringLiteral(" "), {}},
        {"«из-за»", QStringLiteral("Опоздал из-за"), QStringLiteral(" "), {}},
        {"«не»", QStringLiteral("Я не"), QStringLiteral(" "), {}},
        {"a word ending in «что» is no «что»", QStringLiteral("Ничто"), QStringLiteral(". "), {}},
        {"\"that\"", QStringLiteral("I think that"), QStringLiteral(" "), {}},
        {"\"and\"", QStringLiteral("Bread and"), QStringLiteral(" "), {}},
        {"\"to\"", QStringLiteral("We went to"), QStringLiteral(" "), {}},
        {"\"the\"", QStringLiteral("Open the"), QStringLiteral(" "), {}},
        {"an English word", QStringLiteral("Hello"), QStringLiteral(". "), {}},
        {"an English word and a space", QStringLiteral("Hello "), {}, {}},
        {"an accent on the last letter", QStringLiteral("cafe") + QChar(0x0301), QStringLiteral(". "), {}},
        {"an empty text", QString(), {}, {}},
        {"no text", std::nullopt, {}, {}},
    };
    for (const Case &c : cases) {
        // The last two arguments stay empty, so the text before the cursor is the only thing that
        // changes from row to row.
        const DictatedTextJoin join = joinDictatedText(dictated, c.before, QString(), QString());
        // The dictated text comes back unchanged. What has to go in front of it is reported in the
        // separator and not mixed into the text.
        EXPECT_EQ(join.text, dictated) << c.name;
        EXPECT_EQ(join.separator, c.separator) << c.name;
        EXPECT_EQ(join.replacedWhitespace, c.replaced) << c.name;
    }
    // A sentence goes on after an open clause or a typed space, not after a mark or a line.
    for (const auto &[before, goesOn] : std::initializer_list<std::pair<std::optional<QString>, bool>>{
             {QStringLiteral("Я думаю, что"), true}, {QStringLiteral("Привет "), true}, {QStringLiteral("I went to"), true},
             {QStringLiteral("Привет"), false}, {QStringLiteral("Привет. "), false}, {QStringLiteral("Итак, "), false},
             {QStringLiteral("(Привет) "), false}, {QStringLiteral("что\n"), false}, {QString(), false}, {std::nullopt, false}})
        EXPECT_EQ(continuesSentence(before), goesOn) << before.value_or(QStringLiteral("<none>")).toStdString();
    // Nothing is joined to an empty dictation, nor when either further text has something.
    EXPECT_EQ(joinDictatedText(QString(), QStringLiteral("Привет")).separator, QString());
    // «Привет» by itself would give a full stop and a space, as in the first row of the table. The
    // x in the third argument is what suppresses it, and the next line does the same with the
    // fourth.
    EXPECT_EQ(joinDictatedText(dictated, QStringLiteral("Привет"), QStringLiteral("x"), QString()).separator, QString());
    EXPECT_EQ(joinDictatedText(dictated, QStringLiteral("Привет"), QString(), QStringLiteral("x")).separator, QString());
}

// The rich form may be offered only if it says the same as the plain text. An equal text keeps the
// payload, added whitespace is built in around it, and any other difference drops it.
TEST(RichText, PayloadIsKeptRebuiltAroundWhitespaceOrDropped)
{
    const QByteArray rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Helvetica;}}\\f0\\b Hello \\u1087?world}";
    const auto plain = rtf::plainText(rtf);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->text, QStringLiteral("Hello пworld"));

    // The payload comes back byte for byte, so formatting is not rewritten without need.
    EXPECT_EQ(TextInserter::richTextPayload(rtf, QStringLiteral("Hello пworld")), std::optional<QByteArray>(rtf));

    const auto spaced = TextInserter::richTextPayload(rtf, QStringLiteral(" Hello пworld"));
    ASSERT_TRUE(spaced);
    // The rebuilt payload is read back as plain text, which proves that the added space survives
    // as text and the original content is still whole.
    const auto spacedPlain = rtf::plainText(*spaced);
    ASSERT_TRUE(spacedPlain);
    EXPECT_EQ(spacedPlain->text, QStringLiteral(" Hello пworld"));
    // Two spaces are needed: the first only ends the control word \plain, and the second is the
    // space that appears. The group keeps the reset of the formatting away from the bold text that
    // follows.
    EXPECT_TRUE(spaced->contains("{\\plain  }"));

    // An added final full stop is not whitespace: plain text only.
    EXPECT_FALSE(TextInserter::richTextPayload(rtf, QStringLiteral("Hello пworld.")));
    EXPECT_FALSE(TextInserter::richTextPayload(QByteArray("not rtf"), QStringLiteral("x")));
    EXPECT_FALSE(TextInserter::richTextPayload(std::nullopt, QStringLiteral("x")));
}

// Matching ignores case and looks inside the identifier, so a capital letter or a prefix in
// reverse domain style does not hide an excluded name.
TEST(TextContext, ExcludedApplicationsMatchSubstringsInLowerCase)
{
    EXPECT_TRUE(TextContext::isExcludedApplication(QStringLiteral("ru.sber.BankOnline")));
    EXPECT_TRUE(TextContext::isExcludedApplication(QStringLiteral("org.keepassxc.KeePassXC")));
    EXPECT_TRUE(TextContext::isExcludedApplication(QStringLiteral("com.bitwarden.desktop")));
    EXPECT_FALSE(TextContext::isExcludedApplication(QStringLiteral("org.telegram.desktop")));
    // An application without an identity is not excluded by this list, so callers must not read
    // false as a sign that the identity is known.
    EXPECT_FALSE(TextContext::isExcludedApplication(QString()));
}

// Hints are the caller's words first, then the capitalised words of the context in the order they
// appear. The second argument turns the context words on or off.
TEST(TextContext, NameHintsKeepCapitalisedContextWordsAfterCallerWords)
{
    TextContext context;
    context.before = QStringLiteral("Отчёт для ООО Ромашка в Москве к 10:00");
    // The words in small letters and the time are left out; four words remain. The preposition
    // before Москве does not matter, and the word keeps the case ending it has in the text.
    EXPECT_EQ(context.nameHints({}, true),
              (QStringList{QStringLiteral("Отчёт"), QStringLiteral("ООО"), QStringLiteral("Ромашка"),
                           QStringLiteral("Москве")}));
    // The caller's word is trimmed and keeps its own spelling. The same word from the context
    // differs only in its capital letter, so it counts as a duplicate and is dropped.
    EXPECT_EQ(context.nameHints({QStringLiteral("Vesko"), QStringLiteral(" ромашка ")}, true),
              (QStringList{QStringLiteral("Vesko"), QStringLiteral("ромашка"), QStringLiteral("Отчёт"),
                           QStringLiteral("ООО"), QStringLiteral("Москве")}));
    EXPECT_EQ(context.nameHints({QStringLiteral("A")}, false), QStringList{QStringLiteral("A")});
    QStringList many;
    // Gives 150 different words: the letter changes with each step, and the repeat count grows
    // every 26 steps. The longest is six times five letters, 30 in all, so length does not remove
    // any of them.
    for (int i = 0; i < 150; ++i)
        many << QStringLiteral("Word%1").arg(QChar(u'a' + i % 26)).repeated(1 + i / 26);
    // 150 words go in and 100 come out, so the cut is due to the limit on the number of hints.
    EXPECT_EQ(context.nameHints(many, false).size(), 100);
    // One word of 65 characters is dropped whole, not shortened, since part of a name would be a
    // wrong hint.
    EXPECT_TRUE(context.nameHints({QString(65, QLatin1Char('x'))}, false).isEmpty());
}

// fillParts() splits a value at the selection into the text before it, the selected text and the
// text after it, with a limit on how much is kept.
TEST(TextContext, PartsAreCutInCharacters)
{
    TextContext context;
    const QString value = QString(3000, QLatin1Char('a'));
    // The cursor stands at the end of 3000 characters, so all of them are before it and the limit
    // leaves 2000.
    TextContext::fillParts(context, value, {3000, 0}, false);
    EXPECT_EQ(context.before.size(), 2000);
    EXPECT_TRUE(context.selected.isEmpty());
    EXPECT_TRUE(context.after.isEmpty());
    // The range {10, 5} would give text for all three parts, but the last argument, true here,
    // suppresses them. It also clears what the call above had put into the same context.
    TextContext::fillParts(context, value, {10, 5}, true);
    EXPECT_TRUE(context.before.isEmpty() && context.selected.isEmpty() && context.after.isEmpty());
}

// Each record is stored under a key made of the account and the note. The steps build on each
// other in one settings object, and the removal at the end counts what they left behind.
TEST(InsertionRecords, KeysAreCaseInsensitiveAndMalformedRecordsAreAbsent)
{
    TypedSettings settings;
    const QString account = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001");
    const QString note = QStringLiteral("BBBBBBBB-0000-0000-0000-000000000002");
    // Both identifiers are written in small letters in the key, so the same account in another
    // spelling does not get a second set of records.
    EXPECT_EQ(TextInserter::insertionRecordKey(account, note),
              QStringLiteral("VeskoMac.insertion.aaaaaaaa-0000-0000-0000-000000000001.bbbbbbbb-0000-0000-0000-000000000002"));
    TextInserter::writeInsertionRecord(settings, account, note, QStringLiteral("Telegram"),
                                       QStringLiteral("org.telegram.desktop"), true);
    // Written with capitals and read with small letters: the record is found only if both ways go
    // through the same key.
    auto record = TextInserter::insertionRecord(settings, account.toLower(), note.toLower());
    ASSERT_TRUE(record);
    EXPECT_EQ(insertionBadgeText(record), QStringLiteral("Вставлено в Telegram"));

    // The site is added to the record that exists. The name given earlier must survive, since the
    // badge below shows both.
    TextInserter::recordInsertionSite(settings, account, note, QStringLiteral("example.org"));
    EXPECT_EQ(insertionBadgeText(TextInserter::insertionRecord(settings, account, note)),
              QStringLiteral("Вставлено на example.org в Telegram"));

    // A missing account and an empty one are treated alike, so no record can be found under a key
    // without an account.
    EXPECT_FALSE(TextInserter::insertionRecord(settings, std::nullopt, note));
    EXPECT_FALSE(TextInserter::insertionRecord(settings, QString(), note));

    // A numeric value makes the record absent; a site update leaves it alone.
    const QString other = QStringLiteral("cccccccc-0000-0000-0000-000000000003");
    // The name is valid text, but the confirmation is a number. One value of the wrong kind is
    // enough to make the whole record unreadable.
    settings.setJsonValue(TextInserter::insertionRecordKey(account, other),
                          nlohmann::json{{"name", "X"}, {"confirmation", 1}});
    EXPECT_FALSE(TextInserter::insertionRecord(settings, account, other));
    TextInserter::recordInsertionSite(settings, account, other, QStringLiteral("a.b"));
    // Checked in the raw settings, because insertionRecord() would report the record as absent
    // whether or not a site had been added.
    EXPECT_FALSE(settings.jsonValue(TextInserter::insertionRecordKey(account, other))->contains("site"));
    // A site update never creates a record.
    TextInserter::recordInsertionSite(settings, account, QStringLiteral("dddddddd-0000-0000-0000-000000000004"),
                                      QStringLiteral("a.b"));
    // Two are removed: the normal record and the malformed one, which is still there although it
    // cannot be read. A third would mean that the site update just above had created a record.
    EXPECT_EQ(TextInserter::removeInsertionRecords(settings, account), 2);
    EXPECT_FALSE(TextInserter::insertionRecord(settings, account, note));
}

// The badge needs a name, and the confirmation only chooses the wording. An offered text is
// described as handed over, not as inserted.
TEST(InsertionRecords, BadgeTexts)
{
    using R = TextInserter::Record;
    EXPECT_FALSE(insertionBadgeText(std::nullopt));
    // Even a confirmed insertion gets no badge without a name, because the sentence would have
    // nothing to point to.
    EXPECT_FALSE(insertionBadgeText(R{{QStringLiteral("confirmation"), QStringLiteral("confirmed")}}));
    EXPECT_EQ(insertionBadgeText(R{{QStringLiteral("name"), QStringLiteral("Firefox")},
                                   {QStringLiteral("confirmation"), QStringLiteral("offered")}}),
              QStringLiteral("Текст передан в Firefox"));
    // A record without a confirmation reads as inserted, so the weaker wording has to be asked for
    // explicitly.
    EXPECT_EQ(insertionBadgeText(R{{QStringLiteral("name"), QStringLiteral("Firefox")}}),
              QStringLiteral("Вставлено в Firefox"));
}

// These tables decide how an offer is made: markers and delay for remote desktops and virtual
// machines, the chord for terminals. A wrong entry therefore changes the paste itself.
TEST(TextInserterTables, OffersAreSteeredByIdentity)
{
    EXPECT_TRUE(TextInserter::isRemoteDesktop(QStringLiteral("com.microsoft.rdc")));
    EXPECT_TRUE(TextInserter::isRemoteDesktop(QStringLiteral("org.remmina.Remmina")));
    // Capital letters make it a different identity here, unlike in the list of excluded
    // applications.
    EXPECT_FALSE(TextInserter::isRemoteDesktop(QStringLiteral("COM.MICROSOFT.RDC")));
    EXPECT_TRUE(TextInserter::isScreenSharing(QStringLiteral("com.vmware.fusion")));
    EXPECT_TRUE(TextInserter::isTerminalIdentity(QStringLiteral("org.gnome.Terminal")));
    EXPECT_TRUE(TextInserter::isTerminalIdentity(QStringLiteral("xterm")));
    // Shares the org.gnome prefix with the terminal above, so a match by prefix would wrongly send
    // it the terminal chord.
    EXPECT_FALSE(TextInserter::isTerminalIdentity(QStringLiteral("org.gnome.TextEditor")));
}

// A window gives several clues about its program, and any of them may be missing. Each check
// leaves only some of the clues, to show that they are enough to find the desktop entry.
TEST(X11Identity, DesktopEntriesNameApplications)
{
    const QList<x11::DesktopEntryIdentity> entries{
        {QStringLiteral("org.telegram.desktop"), QStringLiteral("Telegram"), QStringLiteral("TelegramDesktop"), QStringLiteral("telegram-desktop")},
        {QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Текстовый редактор"), QString(), QStringLiteral("gnome-text-editor")},
        {QStringLiteral("firefox-esr"), QStringLiteral("Firefox ESR"), QString(), QStringLiteral("firefox-esr")},
    };
    // The process number is fixed at 1, since the lookup in these cases depends on the four texts
    // and the list of entries alone.
    auto id = [&](const QString &gtk, const QString &instance, const QString &cls, const QString &exe) {
        return x11::identify(1, gtk, instance, cls, exe, entries);
    };
    EXPECT_EQ(id(QStringLiteral("org.gnome.TextEditor"), {}, {}, {}).name, QStringLiteral("Текстовый редактор"));
    // The result is the identifier of the entry, not the window's own spelling, so the tables of
    // identities see one name for the program.
    EXPECT_EQ(id({}, QStringLiteral("telegram-desktop"), QStringLiteral("TelegramDesktop"), {}).identity,
              QStringLiteral("org.telegram.desktop"));
    // The instance Navigator matches none of the entries. The class still leads to the right one,
    // so a clue that fails must not end the search.
    EXPECT_EQ(id({}, QStringLiteral("Navigator"), QStringLiteral("firefox-esr"), {}).identity, QStringLiteral("firefox-esr"));
    // With no window clues at all, the name of the executable is enough.
    EXPECT_EQ(id({}, {}, {}, QStringLiteral("gnome-text-editor")).identity, QStringLiteral("org.gnome.TextEditor"));
    // No entry fits, so the answer is made from the window itself: the identity xterm, which the
    // terminal table knows, and the class spelling XTerm as the name to show.
    const auto unknown = id({}, QStringLiteral("xterm"), QStringLiteral("XTerm"), QStringLiteral("xterm"));
    EXPECT_EQ(unknown.identity, QStringLiteral("xterm"));
    EXPECT_EQ(unknown.name, QStringLiteral("XTerm"));
}

TEST(TerminalEcho, ALineReadWithItsEchoOffIsAPasswordPrompt)
{
    // A terminal of our own: a pty whose other end a child process (this test's "shell")
    // reads from, in each mode a program may set.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    // The master must be granted and unlocked, in this order, before its other end can be opened
    // by the child or by this test.
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    // ptsname() returns a buffer that a later call may overwrite, so the path is copied into a
    // string at once.
    const QString slave = QString::fromLocal8Bit(::ptsname(master));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child gets the slave as its standard input. O_NOCTTY keeps the open from making it a
    // controlling terminal.
    posix_spawn_file_actions_addopen(&actions, 0, slave.toLocal8Bit().constData(), O_RDONLY | O_NOCTTY, 0);
    // The arguments are writable arrays because posix_spawnp() takes pointers to non-const
    // characters. sleep does not read its input, so the answers below come from the mode of the
    // terminal and not from a read in progress.
    char sleep[] = "sleep";
    char seconds[] = "60";
    char *argv[] = {sleep, seconds, nullptr};
    pid_t shell = 0;
    // posix_spawnp() returns the error number itself instead of setting errno, so the result is
    // compared with 0 directly.
    ASSERT_EQ(::posix_spawnp(&shell, "sleep", &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // A second way into the same terminal, used to change its mode. The settings belong to the
    // terminal and not to the descriptor, so a change made here holds for everyone who has it
    // open.
    const int tty = ::open(slave.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    ASSERT_GE(tty, 0);

    // This process holds the master side, as a terminal does.
    EXPECT_TRUE(terminalecho::terminalTtys(::getpid()).contains(slave))
        << terminalecho::terminalTtys(::getpid()).join(u' ').toStdString();
    struct Mode {
        const char *name;
        bool echo;
        bool canonical;
        bool asks;
    };
    // The four rows are all the combinations of the two flags. Only echo off together with line
    // mode counts as a prompt; echo off alone is also how line editors work, and they must not be
    // taken for one.
    const Mode modes[] = {
        {"a password prompt (sudo, ssh, read -s)", false, true, true},
        {"a shell's line editor, a pager, an editor", false, false, false},
        {"a plain line read with its echo", true, true, false},
        {"raw with echo", true, false, false},
    };
    for (const Mode &mode : modes) {
        SCOPED_TRACE(mode.name);
        termios settings{};
        // The current settings are read first, so just the two flags change and the others keep
        // their values. The flags left by the previous row do not matter, since both are set or
        // cleared each time.
        ASSERT_EQ(::tcgetattr(tty, &settings), 0);
        // The cast makes the complement in the type of c_lflag, so clearing one bit leaves the
        // others alone without a change of sign on the way.
        settings.c_lflag = mode.echo ? (settings.c_lflag | ECHO) : (settings.c_lflag & ~tcflag_t(ECHO));
        settings.c_lflag = mode.canonical ? (settings.c_lflag | ICANON) : (settings.c_lflag & ~tcflag_t(ICANON));
        // TCSANOW applies the mode at once, so the checks below already see it.
        ASSERT_EQ(::tcsetattr(tty, TCSANOW, &settings), 0);
        // The same question asked in two ways: by the path of the terminal, and by the process
        // that holds the master side, whose terminals have to be found first. Both must agree in
        // each mode.
        EXPECT_EQ(terminalecho::readsHidden(slave), mode.asks);
        EXPECT_EQ(terminalecho::asksForPassword(::getpid()), mode.asks);
    }
    ::kill(shell, SIGKILL);
    ::waitpid(shell, nullptr, 0);
    ::close(tty);
    ::close(master);
    // Gone with its master, and never an error for a process without any.
    EXPECT_FALSE(terminalecho::terminalTtys(::getpid()).contains(slave));
    // No process has the number -1, so the list is empty. The line below does the same for a
    // terminal that does not exist: it counts as not hidden.
    EXPECT_TRUE(terminalecho::terminalTtys(-1).isEmpty());
    EXPECT_FALSE(terminalecho::readsHidden(QStringLiteral("/dev/pts/999999")));
}

// The kit's rules as tables: the picker's filter, moves, heights and type-to-select; the
// sliding segments' delayed commit on the virtual clock; the version switchers' choices;
// the device label; the seek bar's clamping; the thread flourish's path.
#include <controls/notedevicelabel.h>
#include "virtualclock.h"
#include <controls/pickermenumodel.h>
#include <controls/seekposition.h>
#include <controls/slidingsegmentsmodel.h>
#include <controls/theme.h>
#include <controls/threadflourish.h>
#include <controls/versionchoices.h>

#include <support/clock.h>

#include <QFontMetricsF>
#include <QMetaEnum>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vesko;
using namespace vesko::controls;

namespace {

// Drives the models and static rules directly, without a view, and compares what they report with
// literal expected values. In menus filled from the language list an expected number is a
// language's place in that list, even after a query has hidden some rows. Whatever depends on time
// runs on a VirtualClock that moves when a test advances it, which makes limits such as 89 against
// 90 ms exact. The segment tests also change the shared Theme instance and have to put its motion
// setting back. The count passed here may not exceed the 14 languages listed.
std::vector<PickerMenuModel::Option> languages(int count)
{
    // The two arrays run in parallel: codes[i] becomes the option's value and titles[i] its title.
    // "de" and "Deutsch" both sit at 2, so 2 is the index a German query has to find.
    static const char *codes[] = {"ru", "en", "de", "fr", "es", "it", "pt", "uk", "pl", "tr", "zh", "ja", "ko", "ar"};
    static const char *titles[] = {"Русский",  "English",   "Deutsch", "Français", "Español", "Italiano", "Português",
                                   "Українська", "Polski",  "Türkçe",  "中文",     "日本語",   "한국어",    "العربية"};
    std::vector<PickerMenuModel::Option> options;
    for (int i = 0; i < count; ++i)
        options.push_back({QVariant(QString::fromUtf8(codes[i])), QString::fromUtf8(titles[i])});
    return options;
}

std::vector<int> ints(std::initializer_list<int> l) { return l; }

// One menu takes query after query, so the cases also show that a query filters the full list and
// not what the query before it left: "нем" leaves a single row, yet "ENGL" two cases later finds a
// row that had been hidden.
TEST(PickerMenuTest, FilterMatchesTitlesAndLanguageNamesTrimmedAndCaseBlind)
{
    PickerMenuModel menu;
    menu.setOptions(languages(14));
    struct Case {
        const char *query;
        std::vector<int> visible;
    };
    // The titles are in each language's own spelling, so "нем" and "испан" can match only through
    // names looked up from the codes: "de" leads to 2 and "es" to 4.
    const Case cases[] = {
        {"", ints({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13})},
        {"   \t ", ints({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13})},
        {"нем", ints({2})},             // "немецкий", whatever the title says
        {"  german ", ints({2})},        // English name, trimmed
        {"ENGL", ints({1})},             // case-blind
        {"span", ints({4})},
        {"испан", ints({4})},
        {"ский", ints({0, 1, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13})}, // all but немецкий and турецкий
        {"xyz", ints({})},
    };
    for (const Case &c : cases) {
        menu.setQuery(QString::fromUtf8(c.query));
        EXPECT_EQ(menu.visibleIndices(), c.visible) << c.query;
        // The rows are the visible options alone, so the row count follows the filter: 12 for
        // "ский", 0 for "xyz".
        EXPECT_EQ(menu.rowCount(), int(c.visible.size())) << c.query;
    }
    // Only string values of 2 or 3 letters are language codes.
    EXPECT_EQ(PickerMenuModel::searchTerms({QVariant(QStringLiteral("deu")), QStringLiteral("x")}).size(), 3);
    // The title is one term and a recognised code adds two names, hence 3 for "deu" above.
    // "german" has six letters, so it is no code and leaves just the title.
    EXPECT_EQ(PickerMenuModel::searchTerms({QVariant(QStringLiteral("german")), QStringLiteral("x")}).size(), 1);
    EXPECT_EQ(PickerMenuModel::searchTerms({QVariant(true), QStringLiteral("Да")}).size(), 1);
    EXPECT_EQ(PickerMenuModel::searchTerms({QVariant(QStringLiteral("qq")), QStringLiteral("x")}).size(), 1)
        << "a code the locale data do not know adds no names";
}

// A searchable list has a lower cap than a plain one: 12 options stop at 304, 13 at 266. With no
// options, or none left by the query, the height of one row remains, so the list never shrinks to
// nothing.
TEST(PickerMenuTest, HeightsFitTheRowsUpToTheCap)
{
    struct Case {
        int options;
        const char *query;
        qreal height;
        bool searchable;
    };
    const Case cases[] = {
        {3, "", 124, false},   // 3 × 42 − 2
        {1, "", 40, false},    {0, "", 40, false},  {12, "", 304, false}, // 12 rows would be 502
        {13, "", 266, true},   {13, "нем", 40, true}, {13, "zzz", 40, true},
    };
    for (const Case &c : cases) {
        PickerMenuModel menu;
        menu.setOptions(languages(c.options));
        menu.setQuery(QString::fromUtf8(c.query));
        EXPECT_EQ(menu.listHeight(), c.height) << c.options << " options, query " << c.query;
        // This depends on the number of options and not on the rows left: 13 options narrowed to
        // one row by "нем" stay searchable, so the answer does not flip while a query is being
        // typed.
        EXPECT_EQ(menu.searchable(), c.searchable) << c.options;
    }
}

// Moves step through visible rows, but highlighted() reports the option's index, with -1 for none.
// The two differ under a filter: with Deutsch hidden, the third visible row is option 3.
TEST(PickerMenuTest, MovesStopAtBothEndsAndSkipFilteredRows)
{
    PickerMenuModel menu;
    menu.setOptions(languages(5));
    using C = PickerMenuModel::Command;
    struct Step {
        C command;
        int highlighted;
    };
    // Down with nothing highlighted takes the first row; Up the last.
    EXPECT_EQ(menu.highlighted(), -1);
    EXPECT_EQ(menu.highlightedTitle(), QString());
    // The second Up tries to leave the top: the highlight stays on 0, neither wrapping to 4 nor
    // going back to -1.
    for (const Step &s : {Step{C::Down, 0}, Step{C::Down, 1}, Step{C::Up, 0}, Step{C::Up, 0}}) {
        menu.handle(s.command);
        EXPECT_EQ(menu.highlighted(), s.highlighted);
        // What a screen reader is told of the lit row.
        EXPECT_EQ(menu.highlightedTitle(), languages(5)[size_t(s.highlighted)].title);
    }
    // The view finds the lit row by its option through the roles, by name.
    EXPECT_EQ(QMetaEnum::fromType<PickerMenuModel::Role>().keyToValue("OptionIndexRole"), PickerMenuModel::OptionIndexRole);
    // A second menu is needed because the first already has a row lit, and only an unlit list
    // shows where an opening Up lands.
    PickerMenuModel fresh;
    fresh.setOptions(languages(5));
    fresh.handle(C::Up);
    EXPECT_EQ(fresh.highlighted(), 4);
    fresh.handle(C::Down);
    EXPECT_EQ(fresh.highlighted(), 4) << "the highlight does not wrap";
    EXPECT_EQ(fresh.scrollTarget(), 4);

    // A query highlights its first match; moves walk the visible rows only.
    menu.setQuery(QStringLiteral("ский")); // 0, 1, 3
    EXPECT_EQ(menu.highlighted(), 0);
    // From 0 the first Down goes to 1; the second passes over the hidden option 2 and lands on 3,
    // whose value "fr" is what Enter then reports.
    menu.handle(C::Down);
    menu.handle(C::Down);
    EXPECT_EQ(menu.highlighted(), 3);
    QSignalSpy chosen(&menu, &PickerMenuModel::chosen);
    menu.handle(C::Enter);
    ASSERT_EQ(chosen.count(), 1);
    // takeFirst() also empties the spy, so the zero expected further down counts only signals sent
    // after this one.
    EXPECT_EQ(chosen.takeFirst().at(0).toString(), QStringLiteral("fr"));
    // Return with the highlighted row filtered out, or with no match, does nothing.
    menu.setQuery(QStringLiteral("zzz"));
    EXPECT_EQ(menu.highlighted(), -1);
    menu.handle(C::Enter);
    menu.handle(C::Down);
    EXPECT_EQ(chosen.count(), 0);
    QSignalSpy dismissed(&menu, &PickerMenuModel::dismissed);
    // Leaving needs no highlight, so a list without any match can still be closed from the
    // keyboard.
    menu.handle(C::Escape);
    EXPECT_EQ(dismissed.count(), 1);
}

// begin() is given the pointer's position at opening, and a hover at that same point is ignored:
// the list moved, not the hand. Without this rule a row that happens to lie under the pointer
// would take the highlight from the selected one. A change of 4 in y is enough to count as
// movement.
TEST(PickerMenuTest, InitialHighlightAndTheRestingPointerRule)
{
    PickerMenuModel menu;
    menu.setOptions(languages(5));
    menu.setSelection(QStringLiteral("es"));
    menu.begin(QPointF(100, 100));
    EXPECT_EQ(menu.highlighted(), 4);
    EXPECT_EQ(menu.scrollTarget(), -1) << "the opening highlight sets no scroll target";
    menu.hover(1, QPointF(100, 100)); // a row slid under the resting pointer
    EXPECT_EQ(menu.highlighted(), 4);
    menu.hover(1, QPointF(100, 104)); // the pointer moved
    EXPECT_EQ(menu.highlighted(), 1);
    EXPECT_EQ(menu.scrollTarget(), -1) << "hover never scrolls";
    // The selected row keeps its checkmark while another is highlighted.
    EXPECT_TRUE(menu.data(menu.index(4), PickerMenuModel::SelectedRole).toBool());
    EXPECT_FALSE(menu.data(menu.index(4), PickerMenuModel::HighlightedRole).toBool());

    PickerMenuModel unknown;
    unknown.setOptions(languages(3));
    unknown.setSelection(QStringLiteral("xx"));
    // No option has the value "xx", so the list opens on its first row and Enter has something to
    // act on. A menu without options has no such row and stays at -1.
    unknown.begin({});
    EXPECT_EQ(unknown.highlighted(), 0) << "a selection among none of the options highlights the first";
    PickerMenuModel empty;
    empty.begin({});
    EXPECT_EQ(empty.highlighted(), -1);
    EXPECT_EQ(empty.listHeight(), 40);
}

// Absence comes in two forms, an invalid QVariant and one that holds nullptr, as a null from QML
// does, and they have to compare equal. A null QString is still a string value, so it must not
// pass for absence.
TEST(PickerMenuTest, AbsentValuesMatchEachOther)
{
    EXPECT_TRUE(PickerMenuModel::sameValue(QVariant(), QVariant::fromValue(nullptr)));
    EXPECT_FALSE(PickerMenuModel::sameValue(QVariant(), QVariant(QString())));
    EXPECT_TRUE(PickerMenuModel::sameValue(QVariant(QStringLiteral("a")), QVariant(QStringLiteral("a"))));
    EXPECT_FALSE(PickerMenuModel::sameValue(QVariant(true), QVariant(false)));
}

// The word typed so far decides, not the single key. A new word is searched from the top of the
// list: "г" pressed with Дубай lit at 2 gives Германия at 1, not Гана at 4. A word of one repeated
// letter steps on from the current highlight instead, so "гг" goes from 1 to 4 and "ггг" wraps
// back to 1.
TEST(PickerMenuTest, TypeToSelectExtendsWithinASecondAndCyclesOnARepeatedLetter)
{
    VirtualClock clock;
    PickerMenuModel menu(clock);
    menu.setOptions({{QVariant(1), QStringLiteral("Дания")},
                     {QVariant(2), QStringLiteral("Германия")},
                     {QVariant(3), QStringLiteral("Дубай")},
                     {QVariant(4), QStringLiteral("Дания-2")},
                     {QVariant(5), QStringLiteral("Гана")}});
    struct Step {
        double after; // seconds since the previous key
        const char *key;
        int highlighted;
    };
    const Step steps[] = {
        {0, "д", 0},     // first title that begins with "д"
        {1.0, "у", 2},   // exactly a second later: the word is "ду"
        {1.01, "г", 1},  // more than a second: a new word "г"
        {0.3, "г", 4},   // "гг": cycles through the titles beginning with "г"
        {0.3, "г", 1},   // and round again
        {1.5, "Д", 0},   // capitals read as lower case
        {0.2, "Д", 2},
        {0.2, "д", 3},
        {0.2, "x", 3},   // "дддx" matches nothing: the highlight stays
    };
    for (const Step &s : steps) {
        // The wait comes before the key, because the gap is measured at the moment of the press.
        clock.advance(vesko::seconds(s.after));
        menu.typeSelect(QString::fromUtf8(s.key));
        EXPECT_EQ(menu.highlighted(), s.highlighted) << "after " << s.after << " s: " << s.key;
    }
}

TEST(PickerMenuTest, TypeToSelectOnlyConsidersVisibleRows)
{
    VirtualClock clock;
    PickerMenuModel menu(clock);
    menu.setOptions(languages(5));
    menu.setQuery(QStringLiteral("ский"));
    // Without the filter "d" would light Deutsch at 2. A highlight on a hidden row would let Enter
    // choose something the list does not show.
    menu.typeSelect(QStringLiteral("d"));
    EXPECT_EQ(menu.highlighted(), 0) << "Deutsch is filtered out; the query's first match stays";
}

// The order of the members matters: model uses clock and commits listens to model, so each is
// built after, and destroyed before, the one it depends on. Every test starts from the selection
// "notes", and setting it commits nothing.
class SegmentsTest : public ::testing::Test {
protected:
    void SetUp() override { model.setSelection(QStringLiteral("notes")); }
    // The theme outlives the test. A reduced-motion value left behind would make taps in later
    // tests commit at once and break their timing.
    void TearDown() override { Theme::instance().setDesktopReduceMotion(std::nullopt); }
    VirtualClock clock;
    SlidingSegmentsModel model{clock};
    QSignalSpy commits{&model, &SlidingSegmentsModel::committed};
};

// select() moves active() before it returns and leaves the signal to a timer. When the caller then
// writes the committed value back, the model already stands on it and must not take it for an
// outside change, or the running animation would be cut short.
TEST_F(SegmentsTest, ATapMovesTheIndicatorAtOnceAndCommitsAfterNinetyMilliseconds)
{
    model.select(QStringLiteral("conversations"));
    EXPECT_EQ(model.active().toString(), QStringLiteral("conversations"));
    EXPECT_TRUE(model.animated());
    clock.advance(std::chrono::milliseconds(89));
    EXPECT_EQ(commits.count(), 0);
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(commits.count(), 1);
    EXPECT_EQ(commits.takeFirst().at(0).toString(), QStringLiteral("conversations"));
    // The caller writes its selection; the indicator is already there.
    model.setSelection(QStringLiteral("conversations"));
    EXPECT_TRUE(model.animated()) << "the commit coming back does not jump the indicator";
    EXPECT_FALSE(model.pending());
}

// The taps come 50 ms apart, inside the 90 ms delay. "a" would have been committed at 90 ms but is
// replaced at 50; "b" is replaced at 100, and "c" goes out at 190.
TEST_F(SegmentsTest, TheActiveSegmentStartsNothingANewerTapReplacesThePendingCommit)
{
    model.select(QStringLiteral("notes"));
    EXPECT_FALSE(model.pending());
    // A tap on the active segment must not even start a timer, which a check of the signals alone
    // would not show.
    EXPECT_EQ(clock.pendingTimers(), 0u);
    model.select(QStringLiteral("a"));
    clock.advance(std::chrono::milliseconds(50));
    model.select(QStringLiteral("b"));
    clock.advance(std::chrono::milliseconds(50));
    model.select(QStringLiteral("c"));
    clock.advance(std::chrono::seconds(1));
    ASSERT_EQ(commits.count(), 1) << "only the last tap is committed, once";
    EXPECT_EQ(commits.at(0).at(0).toString(), QStringLiteral("c"));
}

// A full second passes after each kind of cancellation, far beyond the delay, so a timer that
// survived would have fired by the time the signals are counted.
TEST_F(SegmentsTest, DisappearanceOrAnOutsideChangeDropsThePendingCommit)
{
    model.select(QStringLiteral("trash"));
    clock.advance(std::chrono::milliseconds(40));
    model.disappear();
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(commits.count(), 0) << "the control went away within 0.09 s";

    model.select(QStringLiteral("trash"));
    // The outside value wins over the unfinished tap. If the commit still went out, "trash" would
    // overwrite the newer "other".
    model.setSelection(QStringLiteral("other"));
    EXPECT_EQ(model.active().toString(), QStringLiteral("other"));
    EXPECT_FALSE(model.animated()) << "an outside change moves the indicator without its own animation";
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(commits.count(), 0);
}

// Here select() emits committed before it returns, so the count is 1 although the clock never
// moves, and no timer remains.
TEST_F(SegmentsTest, UnderReduceMotionATapCommitsAtOnce)
{
    Theme::instance().setDesktopReduceMotion(true);
    model.select(QStringLiteral("conversations"));
    EXPECT_EQ(commits.count(), 1);
    EXPECT_FALSE(model.animated());
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

// The model is given no list of segments, so it cannot reject "gone". It keeps the value as the
// active one, and a segment is lit only when its own value equals it.
TEST_F(SegmentsTest, ASelectionAmongNoneOfTheOptionsLeavesEverySegmentInactive)
{
    model.setSelection(QStringLiteral("gone"));
    EXPECT_FALSE(model.isActive(QStringLiteral("notes")));
    EXPECT_TRUE(model.isActive(QStringLiteral("gone")));
}

// Sets only the id and the style, the two fields these choices are checked by; the others keep
// their defaults.
SharedTranscriptStylization version(const char *id, const char *style)
{
    SharedTranscriptStylization v;
    v.id = QString::fromUtf8(id);
    v.style = QString::fromUtf8(style);
    return v;
}

// The original comes first and carries no id; the versions follow in the order given. Style titles
// are taken from displayTitle(), so these checks cover how the choices are put together and not
// how a style is worded.
TEST(VersionChoicesTest, SegmentsMenuTitlesAndWidth)
{
    using V = VersionChoices;
    using Choice = V::Choice;
    const QString original = QStringLiteral("Оригинал");
    EXPECT_EQ(V::segmentOptions(V::Versions{}), (std::vector<Choice>{{std::nullopt, original}}));
    const auto one = V::Versions{version("a", "mac-writing")};
    const QString writing = SharedTranscriptStylization::displayTitle(u"mac-writing");
    EXPECT_EQ(V::segmentOptions(one), (std::vector<Choice>{{std::nullopt, original}, {QStringLiteral("a"), writing}}));

    const auto many = V::Versions{version("a", "mac-writing"), version("b", "translation:en"), version("c", "mac-writing")};
    const QString english = SharedTranscriptStylization::displayTitle(u"translation:en");
    // A number is added only where a title repeats: "a" and "c" share a style and become 1 and 2
    // in order of appearance, while the single translation stays bare. Without the numbers the
    // menu would show two entries nobody could tell apart.
    EXPECT_EQ(V::menuOptions(many), (std::vector<Choice>{{std::nullopt, original},
                                                          {QStringLiteral("a"), writing + QStringLiteral(" · 1")},
                                                          {QStringLiteral("b"), english},
                                                          {QStringLiteral("c"), writing + QStringLiteral(" · 2")}}));
    EXPECT_EQ(V::currentTitle(many, QStringLiteral("c")), writing) << "the button shows the title without a number";
    // An id that no version carries is treated like no id at all, so a selection whose version has
    // gone shows the original.
    EXPECT_EQ(V::currentTitle(many, QStringLiteral("zz")), original);
    EXPECT_EQ(V::currentTitle(many, std::nullopt), original);

    QFont font;
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    // With the original alone the width is the advance of its text plus 38. The font set above has
    // to be the one the rule measures with, or the two sums would differ.
    EXPECT_DOUBLE_EQ(V::segmentsWidth(V::Versions{}), 8 + QFontMetricsF(font).horizontalAdvance(original) + 30);
    const auto crowd = V::Versions{version("a", "mac-writing"), version("b", "translation:en"), version("c", "mac-writing"),
                                   version("d", "translation:en"), version("e", "mac-writing")};
    EXPECT_EQ(V::segmentsWidth(crowd), 310) << "the segments are held to 310 px";

    // From QML: versions as maps, the original's value null.
    const QVariantList fromQml{QVariantMap{{QStringLiteral("id"), QStringLiteral("a")}, {QStringLiteral("style"), QStringLiteral("mac-writing")}}};
    const QVariantList options = V::segmentOptions(fromQml);
    ASSERT_EQ(options.size(), 2);
    // The missing id crosses to QML as a real null, and the same null handed back to
    // currentTitle() has to mean the original again.
    EXPECT_EQ(options[0].toMap().value(QStringLiteral("value")).typeId(), QMetaType::Nullptr);
    EXPECT_EQ(V::currentTitle(fromQml, QVariant::fromValue(nullptr)), original);
}

// Case is ignored but blanks are not trimmed: "MacOS_App" is recognised, " macos" is not. An
// unknown source, an empty one and a missing one share the same fallback.
TEST(NoteDeviceTest, SourcesMapToASymbolAndAName)
{
    struct Case {
        std::optional<QString> source;
        const char *symbol, *label;
    };
    const Case cases[] = {
        {std::nullopt, "desktopcomputer", "Устройство не указано"},
        {QStringLiteral("macos_app"), "laptopcomputer", "Компьютер"},
        {QStringLiteral("MacOS_App"), "laptopcomputer", "Компьютер"},
        {QStringLiteral("mac"), "laptopcomputer", "Компьютер"},
        {QStringLiteral("IOS_KEYBOARD"), "iphone", "iPhone"},
        {QStringLiteral("keyboard"), "iphone", "iPhone"},
        {QStringLiteral("ipados_app"), "ipad", "iPad"},
        {QStringLiteral("web_app"), "globe", "Веб"},
        {QString(), "desktopcomputer", "Устройство не указано"},
        {QStringLiteral(" macos"), "desktopcomputer", "Устройство не указано"},
        {QStringLiteral("android"), "desktopcomputer", "Устройство не указано"},
    };
    for (const Case &c : cases) {
        const auto name = NoteDeviceLabel::displayName(c.source);
        EXPECT_EQ(name.symbol, QString::fromUtf8(c.symbol)) << c.source.value_or(QStringLiteral("<none>")).toStdString();
        EXPECT_EQ(name.label, QString::fromUtf8(c.label)) << c.source.value_or(QStringLiteral("<none>")).toStdString();
    }
    NoteDeviceLabel label;
    label.setSource(QVariant::fromValue(nullptr));
    EXPECT_EQ(label.symbol(), QStringLiteral("desktopcomputer"));
    label.setSource(QStringLiteral("ios"));
    EXPECT_EQ(label.label(), QStringLiteral("iPhone"));
}

// The value is held to the range first and the fraction taken from the result: 12 of 10 shows 10
// and plays 1. A maximum that is zero, negative or NaN leaves no range, so both answers are 0 and
// nothing is divided by it. A NaN that slipped through would fail these checks, since it equals
// nothing.
TEST(SeekPositionTest, ValuesAreHeldToTheRange)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value, maximum, shown, played;
    };
    const Case cases[] = {
        {5, 10, 5, 0.5},   {0, 10, 0, 0},   {12, 10, 10, 1}, {-3, 10, 0, 0},
        {nan, 10, 0, 0},   {4, 0, 0, 0},    {4, -1, 0, 0},   {4, nan, 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SeekPosition::clamped(c.value, c.maximum), c.shown) << c.value << " of " << c.maximum;
        EXPECT_EQ(SeekPosition::playedFraction(c.value, c.maximum), c.played) << c.value << " of " << c.maximum;
    }
}

TEST(ThreadFlourishTest, PathRunsFromLeftToRightWithOneLoop)
{
    const QPainterPath path = ThreadFlourish::path(QRectF(10, 20, 86, 30));
    // QPainterPath stores a cubic curve as three elements, so one move and three curves make 1 + 3
    // × 3.
    ASSERT_EQ(path.elementCount(), 10); // a move and three cubic curves
    EXPECT_EQ(path.elementAt(0).type, QPainterPath::MoveToElement);
    EXPECT_NEAR(path.elementAt(0).x, 10 + 0.03 * 86, 1e-9);
    EXPECT_NEAR(path.elementAt(0).y, 20 + 0.55 * 30, 1e-9);
    EXPECT_NEAR(path.currentPosition().x(), 10 + 0.97 * 86, 1e-9);
    EXPECT_NEAR(path.currentPosition().y(), 20 + 0.55 * 30, 1e-9);
    const QRectF bounds = path.boundingRect();
    EXPECT_GE(bounds.top(), 20 + 0.05 * 30);
    EXPECT_LE(bounds.bottom(), 20 + 0.97 * 30);
    // Without width or height every fraction falls on the corner, so the whole path collapses to
    // the point (4, 5).
    const QPainterPath degenerate = ThreadFlourish::path(QRectF(4, 5, 0, 0));
    EXPECT_EQ(degenerate.boundingRect(), QRectF(4, 5, 0, 0));
}

} // namespace

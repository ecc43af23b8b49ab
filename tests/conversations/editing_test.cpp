// Conversation editing without a window: the dialogue's texts and figures, the guarded edits
// against a changing record, the dialogue's rows diffed by turn id, the turn editor, the
// speaker picker, the split and speaker-turns sheets, the undo toast's countdown and the hover
// dwell, over the engine on a temporary library and a virtual clock.
#include "changesignals.h"

#include "clock.h"

#include "enginefixture.h"

#include <conversations/editing/conversationdialoguemodel.h>
#include <conversations/editing/conversationplayerbarmodel.h>
#include <conversations/editing/conversationspeakerpickermodel.h>
#include <conversations/editing/conversationspeakerturnsmodel.h>
#include <conversations/editing/conversationsplitsheetmodel.h>
#include <conversations/editing/conversationturneditor.h>
#include <conversations/editing/conversationundotoastmodel.h>
#include <conversations/editing/dialoguetexts.h>
#include <conversations/editing/guardededit.h>
#include <controls/alphablur.h>
#include <controls/softshadow.h>
#include <conversations/editing/scrollactivity.h>
#include <conversations/records/conversationdisplay.h>
#include <conversations/records/textrules.h>

#include <QSignalSpy>

#include <clocale>

using namespace vesko;
using namespace vesko::test;

namespace {

using vesko::test::turn;

ConversationTurn editingTurn(double start, double end, int speaker, const QString &text, const QString &uid)
{
    ConversationTurn t = turn(start, end, {speaker}, text, int(textrules::words(text).size()));
    t.uid = uid;
    return t;
}

/// Five turns of three voices (0, 1, 3, 1, 0), with uids and marks.
ConversationRecord editingRecord(int n)
{
    ConversationRecord r = makeRecord(n);
    r.duration = 60;
    r.speakerOrder = {0, 1, 3};
    r.turns = {editingTurn(0, 5, 0, QStringLiteral("Привет всем"), QStringLiteral("u0")),
               editingTurn(5, 10, 1, QStringLiteral("сделай бэкап базы"), QStringLiteral("u1")),
               editingTurn(10, 15, 3, QStringLiteral("хорошо сделаю"), QStringLiteral("u2")),
               editingTurn(15, 20, 1, QStringLiteral("будем через пол часа"), QStringLiteral("u3")),
               editingTurn(20, 26, 0, QStringLiteral("жду"), QStringLiteral("u4"))};
    r.turns = ConversationTurn::renumbered(r.turns);
    r.marks = {7, 2, 40};
    return r;
}

class EditingPlayback final : public ConversationPlayback {
public:
    double duration() const override { return 60; }
    double position() const override { return at; }
    void setPosition(double seconds) override { at = seconds; }
    void setRate(float) override {}
    bool play() override { return true; }
    void pause() override {}
    void onEnded(std::function<void()>) override {}
    double at = 0;
};

class Editing : public Engine {
protected:
    ConversationPlayer player{[](const QString &) { return std::make_unique<EditingPlayback>(); }, &clock};
    ConversationDialogueModel dialogue;

    void open(const ConversationRecord &record)
    {
        store(record);
        signIn();
        dialogue.setEngine(model.get());
        dialogue.setPlayer(&player);
        dialogue.setRecordID(record.id);
    }
    /// The turns sheet of voice 0 of record 1, over the player.
    void showTurnsOfFirstVoice(ConversationSpeakerTurnsModel &sheet)
    {
        open(editingRecord(1));
        sheet.setEngine(model.get());
        sheet.setPlayer(&player);
        sheet.setRecordID(recordUuid(1));
        sheet.setSpeaker(0);
    }
    /// Record 1 among eight people of the directory, its voice 1 linked to the first of them.
    void openAmongPeople()
    {
        ConversationDirectory directory;
        for (int i = 0; i < 8; ++i)
            directory.people.append({QStringLiteral("p%1").arg(i), QStringLiteral("Человек %1").arg(i), false, std::nullopt, std::nullopt});
        storeDirectory(directory);
        ConversationRecord r = editingRecord(1);
        r.speakerPeople[1] = QStringLiteral("p0");
        r.speakerNames[1] = QStringLiteral("Человек 0");
        open(r);
    }
    /// The change another device made, as sync saves it.
    void changeElsewhere(const std::function<void(ConversationRecord &)> &change)
    {
        ConversationRecord r = current(1);
        change(r);
        model->save(r);
    }
    QStringList texts() const
    {
        QStringList list;
        for (const ConversationTurn &t : current(1).turns)
            list.append(t.text);
        return list;
    }
    ConversationRecord current(int n) const { return *model->record(recordUuid(n)); }
    QStringList rowKinds() const
    {
        QStringList kinds;
        for (int i = 0; i < dialogue.rowCount(); ++i) {
            const QModelIndex at = dialogue.index(i);
            kinds.append(dialogue.data(at, ConversationDialogueModel::KindRole).toString() == u"mark"
                             ? QStringLiteral("m") + dialogue.data(at, ConversationDialogueModel::MarkTextRole).toString().right(5)
                             : QString::number(dialogue.data(at, ConversationDialogueModel::TurnIDRole).toInt()));
        }
        return kinds;
    }
};

} // namespace

TEST(EditingTexts, TurnLengthsKeysRatesAndTicks)
{
    const struct {
        double start, end;
        const char *text;
    } lengths[] = {{0, 0.3, "1 с"}, {10, 69.4, "59 с"}, {0, 59.5, "1 мин 00 с"}, {0, 75, "1 мин 15 с"}, {5, 5, "1 с"}, {0, 3725, "62 мин 05 с"}};
    for (const auto &row : lengths)
        EXPECT_EQ(editing::turnLengthText(turn(row.start, row.end, {0}, QString())), QString::fromUtf8(row.text)) << row.end;

    ConversationTurn keyed = turn(12.3456, 13, {0}, QStringLiteral("a"));
    EXPECT_EQ(editing::turnKey(keyed), QStringLiteral("12.346"));
    keyed.uid = QStringLiteral("ABC");
    EXPECT_EQ(editing::turnKey(keyed), QStringLiteral("ABC"));

    // A decimal comma in the process's locale never reaches the texts.
    const char *saved = std::setlocale(LC_NUMERIC, nullptr);
    const std::string previous = saved ? saved : "C";
    std::setlocale(LC_NUMERIC, "ru_RU.UTF-8");
    EXPECT_EQ(editing::rateText(1.25), QStringLiteral("1.25×"));
    EXPECT_EQ(editing::turnKey(turn(1.5, 2, {0}, QString())), QStringLiteral("1.500"));
    std::setlocale(LC_NUMERIC, previous.c_str());
    EXPECT_EQ(editing::rateText(1), QStringLiteral("1×"));
    EXPECT_EQ(editing::rateText(2), QStringLiteral("2×"));
    EXPECT_EQ(editing::markText(195), QStringLiteral("Отметка · 03:15"));

    // Both durations 0: the scale is 0.1 s and every mark from 0.1 s sits at the right end.
    EXPECT_DOUBLE_EQ(editing::playerBarLength(0, 0), 0.1);
    EXPECT_DOUBLE_EQ(editing::playerBarLength(90, 60), 90);
    const double width = 316;
    EXPECT_DOUBLE_EQ(editing::markTickX(0.1, 0.1, width), width - 8);
    EXPECT_DOUBLE_EQ(editing::markTickX(500, 90, width), width - 8);
    EXPECT_DOUBLE_EQ(editing::markTickX(0, 90, width), 8);
    EXPECT_DOUBLE_EQ(editing::markTickX(45, 90, width), 8 + 150);
}

TEST(EditingTexts, FlowLayoutWrapsLikeWords)
{
    using editing::flowLayout;
    const auto none = flowLayout({}, 8, 300);
    EXPECT_EQ(none.size, QSizeF(300, 0));
    EXPECT_EQ(flowLayout({}, 8, std::nullopt).size, QSizeF(400, 0));

    const auto one = flowLayout({QSizeF(120, 20)}, 8, 300);
    EXPECT_EQ(one.size, QSizeF(300, 20));
    EXPECT_EQ(one.positions, QList<QPointF>{QPointF(0, 0)});

    const QList<QSizeF> three{QSizeF(100, 20), QSizeF(100, 20), QSizeF(100, 20)};
    const auto spaced = flowLayout(three, 8, 300);
    EXPECT_EQ(spaced.positions, (QList<QPointF>{QPointF(0, 0), QPointF(108, 0), QPointF(0, 28)}));
    EXPECT_EQ(spaced.size.height(), 48);
    const auto tight = flowLayout(three, 0, 300);
    EXPECT_EQ(tight.positions.at(2), QPointF(200, 0));
    EXPECT_EQ(tight.size.height(), 20);

    // A child wider than the line sits alone at the leading edge; lines are as tall as their tallest.
    const auto wide = flowLayout({QSizeF(50, 10), QSizeF(500, 30), QSizeF(40, 12), QSizeF(30, 40)}, 6, 300);
    EXPECT_EQ(wide.positions, (QList<QPointF>{QPointF(0, 0), QPointF(0, 16), QPointF(0, 52), QPointF(46, 52)}));
    EXPECT_EQ(wide.size, QSizeF(300, 92));
    EXPECT_EQ(flowLayout(QList<QSizeF>(5, QSizeF(100, 10)), 0, std::nullopt).positions.at(4), QPointF(0, 10));
}

TEST(EditingTexts, SpeakerColoursStayApartAndPeopleStartFromTheirHash)
{
    EXPECT_EQ(editing::stableNameHash(QString()), 0);
    EXPECT_EQ(editing::stableNameHash(QStringLiteral("a")), 97);
    EXPECT_EQ(editing::stableNameHash(QStringLiteral("ab")), (98 + 31 * 97) % 65536);
    ConversationRecord r = makeRecord(1);
    r.speakerOrder = {4, 2, 7, 1, 0, 5, 9};
    QSet<int> colours;
    for (int i = 0; i < 6; ++i)
        colours.insert(editing::speakerPaletteIndex(r, r.speakerOrder.at(i)));
    EXPECT_EQ(colours.size(), 6);
    EXPECT_EQ(editing::speakerPaletteIndex(r, 4), 0);
    EXPECT_EQ(editing::speakerPaletteIndex(r, 9), 0); // the seventh voice shares again
    // A linked voice starts from its person; the next free index when taken.
    r.speakerOrder = {0, 1};
    const QString person = QStringLiteral("p");
    r.speakerPeople[1] = person;
    const int start = editing::personPaletteIndex(person);
    EXPECT_EQ(editing::speakerPaletteIndex(r, 1), start == 0 ? 1 : start);
}

TEST(EditingTexts, ShadowsBlurWithoutLosingOrMovingTheShape)
{
    // A 20 px black square in the middle of 80 px, blurred by several spreads.
    const auto square = [] {
        QImage image(80, 80, QImage::Format_Alpha8);
        image.fill(0);
        for (int y = 30; y < 50; ++y)
            for (int x = 30; x < 50; ++x)
                image.scanLine(y)[x] = 255;
        return image;
    };
    const auto alpha = [](const QImage &image, int x, int y) { return qAlpha(image.pixel(x, y)); };
    const auto total = [&](const QImage &image) {
        long sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                sum += alpha(image, x, y);
        return sum;
    };
    const long before = total(square());
    for (const double sigma : {0.0, 1.0, 2.0, 4.0, 6.0}) {
        QImage image = square();
        blurAlpha(image, sigma);
        // Nothing reaches the borders, so the blur keeps the ink (rounding takes a little).
        EXPECT_NEAR(double(total(image)), double(before), double(before) * 0.04) << sigma;
        // Symmetric around the square's centre, and darkest there.
        EXPECT_EQ(alpha(image, 30, 40), alpha(image, 49, 40)) << sigma;
        EXPECT_EQ(alpha(image, 40, 30), alpha(image, 40, 49)) << sigma;
        EXPECT_GE(alpha(image, 40, 40), alpha(image, 30, 40)) << sigma;
        if (sigma > 0)
            EXPECT_GT(alpha(image, 27, 40), 0) << sigma; // spreads past the edge
        else
            EXPECT_EQ(alpha(image, 29, 40), 0);
    }
    // The shadow stands around its card, by the blur and the offset, and follows it.
    QQuickItem parent;
    QQuickItem card(&parent);
    card.setPosition({100, 50});
    card.setSize({200, 40});
    SoftShadow shadow(&parent);
    shadow.setBlur(8);
    shadow.setOffsetY(3);
    shadow.setTarget(&card);
    EXPECT_EQ(shadow.position(), QPointF(100 - 15, 50 - 15));
    EXPECT_EQ(shadow.size(), QSizeF(200 + 30, 40 + 30));
    card.setY(80);
    card.setOpacity(0.5);
    EXPECT_EQ(shadow.y(), 80 - 15);
    EXPECT_EQ(shadow.opacity(), 0.5);
    // Under a card as its child: around the card's own origin, its opacity not taken twice.
    SoftShadow inner(&card);
    inner.setBlur(8);
    inner.setTarget(&card);
    EXPECT_EQ(inner.position(), QPointF(-12, -12));
    EXPECT_EQ(inner.opacity(), 1.0);
}

TEST_F(Editing, RowsShowTurnsWithMarksPlacedAboveTheTurnUnderWay)
{
    open(editingRecord(1));
    // Marks 2 and 7 go above the turns that start after them; 40 is after the last turn.
    EXPECT_EQ(rowKinds(), (QStringList{QStringLiteral("0"), QStringLiteral("m00:02"), QStringLiteral("1"), QStringLiteral("m00:07"),
                                       QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("m00:40")}));
    const QModelIndex second = dialogue.index(2);
    EXPECT_EQ(dialogue.data(second, ConversationDialogueModel::SpeakerTitleRole).toString(), QStringLiteral("Говорящий 2"));
    EXPECT_EQ(dialogue.data(second, ConversationDialogueModel::TimeTextRole).toString(), QStringLiteral("00:05"));
    EXPECT_TRUE(dialogue.data(second, ConversationDialogueModel::CanSplitRole).toBool());
    EXPECT_TRUE(dialogue.data(dialogue.index(0), ConversationDialogueModel::IsFirstRole).toBool());
    EXPECT_FALSE(dialogue.data(dialogue.index(6), ConversationDialogueModel::CanSplitRole).toBool()); // one word
    EXPECT_TRUE(dialogue.editable());
    // The player got one cue per turn.
    ASSERT_EQ(player.cues().size(), 5);
    EXPECT_EQ(player.cues().at(3), (ConversationPlaybackCue{3, 15, 20}));
}

TEST_F(Editing, TheQueryMarksMatchesButListsEveryTurn)
{
    ConversationRecord r = editingRecord(1);
    r.turns[0].text = QStringLiteral("ежик и Ёжик");
    r.turns[1].wordCount = 0; // speech without words shows the placeholder and no marks
    r.turns[1].text = QStringLiteral("ежик");
    open(r);
    dialogue.setQuery(QStringLiteral("  ЁЖ "));
    EXPECT_EQ(dialogue.rowCount(), 8);
    const QVariantList marks = dialogue.data(dialogue.index(0), ConversationDialogueModel::TextMarksRole).toList();
    ASSERT_EQ(marks.size(), 2);
    EXPECT_EQ(marks.at(0).toMap().value(QStringLiteral("start")).toInt(), 0);
    EXPECT_EQ(marks.at(1).toMap().value(QStringLiteral("start")).toInt(), 7);
    EXPECT_EQ(dialogue.data(dialogue.index(2), ConversationDialogueModel::TextRole).toString(), QStringLiteral("Речь есть, текст не распознан"));
    EXPECT_TRUE(dialogue.data(dialogue.index(2), ConversationDialogueModel::TextMarksRole).toList().isEmpty());
    dialogue.setQuery(QStringLiteral("ничего такого"));
    EXPECT_EQ(dialogue.rowCount(), 8);
}

TEST_F(Editing, FocusScrollsToTheTurnUnderWayAndHighlightsOnlyAnExactStart)
{
    ConversationRecord r = editingRecord(1);
    r.marks.clear();
    r.turns[3].start = 10; // two turns start at 10 s
    open(r);
    QSignalSpy scrolls(&dialogue, &ConversationDialogueModel::scrollRequested);
    const auto lit = [&] {
        QList<int> rows;
        for (int i = 0; i < dialogue.rowCount(); ++i) {
            if (dialogue.data(dialogue.index(i), ConversationDialogueModel::HighlightedRole).toBool())
                rows.append(i);
        }
        return rows;
    };
    const struct {
        std::optional<double> focus;
        int row;
        QList<int> highlighted;
    } cases[] = {
        {std::nullopt, -1, {}},
        {7.0, 1, {}},           // 2 s into the second turn: scrolls there, highlights nothing
        {5.005, 1, {1}},        // a start within 0.01 s
        {10.0, 3, {2, 3}},      // two turns start there: both lit, the later one centred
        {-1.0, -1, {}},         // before the first turn: no scrolling
    };
    for (const auto &c : cases) {
        scrolls.clear();
        dialogue.setFocusMoment(c.focus);
        EXPECT_EQ(dialogue.focusRow(), c.row) << c.focus.value_or(-99);
        EXPECT_EQ(lit(), c.highlighted) << c.focus.value_or(-99);
        if (c.row >= 0) {
            ASSERT_EQ(scrolls.size(), 1);
            EXPECT_EQ(scrolls.at(0).at(0).toInt(), c.row);
        } else {
            EXPECT_TRUE(scrolls.isEmpty());
        }
    }
    // Playback lights the playing turn, and only while playing.
    dialogue.setFocusMoment(std::nullopt);
    player.load(QStringLiteral("/tmp/audio.wav"));
    player.seek(22);
    player.play();
    EXPECT_EQ(lit(), QList<int>{4});
    player.pause();
    EXPECT_TRUE(lit().isEmpty());
}

TEST_F(Editing, MarksSeekThenPlayAndWaitForTheAudio)
{
    open(editingRecord(1));
    dialogue.listen(7);
    EXPECT_FALSE(player.playing()); // not ready
    player.load(QStringLiteral("/tmp/audio.wav"));
    dialogue.listen(7);
    EXPECT_TRUE(player.playing());
    EXPECT_DOUBLE_EQ(player.clock().time(), 7);
    dialogue.listen(40);
    EXPECT_TRUE(player.playing());
    EXPECT_DOUBLE_EQ(player.clock().time(), 40);
}

TEST_F(Editing, ChangesAreDiffedByTurnIdAndNeverReset)
{
    open(editingRecord(1));
    QSignalSpy resets(&dialogue, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&dialogue, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&dialogue, &QAbstractItemModel::rowsInserted);
    QSignalSpy moved(&dialogue, &QAbstractItemModel::rowsMoved);
    QPersistentModelIndex fourth(dialogue.index(dialogue.rowOfTurn(3)));

    dialogue.mergeWithPrevious(3);
    ASSERT_EQ(current(1).turns.size(), 4);
    EXPECT_EQ(model->pendingUndo()->label, QStringLiteral("Реплики объединены"));
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(removed.size(), 1); // the row of the last id goes
    // The row of id 3 stays where it was and now shows the next turn (another uid).
    EXPECT_TRUE(fourth.isValid());
    EXPECT_EQ(dialogue.data(fourth, ConversationDialogueModel::UidRole).toString(), QStringLiteral("u4"));
    EXPECT_EQ(rowKinds(), (QStringList{QStringLiteral("0"), QStringLiteral("m00:02"), QStringLiteral("1"), QStringLiteral("m00:07"),
                                       QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("m00:40")}));

    // Deleting the first turn moves the first mark above the new first turn; an undo brings
    // the old rows back by id, still without a reset.
    dialogue.deleteTurn(0);
    EXPECT_EQ(rowKinds(), (QStringList{QStringLiteral("m00:02"), QStringLiteral("0"), QStringLiteral("m00:07"), QStringLiteral("1"),
                                       QStringLiteral("2"), QStringLiteral("m00:40")}));
    model->undo();
    EXPECT_EQ(current(1).turns.size(), 4);
    EXPECT_EQ(resets.size(), 0);
    EXPECT_GE(inserted.size() + moved.size(), 1);
    EXPECT_EQ(dialogue.rowCount(), 7);
}

TEST_F(Editing, AnEditRedrawsOnlyTheRolesThatChangedAndKeepsTheMarksTrue)
{
    ConversationRecord r = editingRecord(1);
    r.turns[3].text = QStringLiteral("будем через полчаса ёж");
    r.turns[3].wordCount = 4;
    open(r);
    dialogue.setQuery(QStringLiteral("ЕЖ"));
    struct Change {
        int first = 0;
        int last = 0;
        QList<int> roles;
    };
    QList<Change> changes;
    QObject::connect(&dialogue, &QAbstractItemModel::dataChanged, [&](const QModelIndex &a, const QModelIndex &b, const QList<int> &roles) {
        changes.append({a.row(), b.row(), roles});
    });
    // Every turn row's marks and split offer as its text gives them now, whatever was reused.
    const auto marksHold = [&] {
        for (int i = 0; i < dialogue.rowCount(); ++i) {
            const QModelIndex at = dialogue.index(i);
            if (dialogue.data(at, ConversationDialogueModel::KindRole).toString() != u"turn")
                continue;
            const auto shown = dialogue.turn(dialogue.data(at, ConversationDialogueModel::TurnIDRole).toInt());
            QVariantList expected;
            for (const HighlightRange &range : highlightedText(shown->text, dialogue.query()))
                expected.append(QVariantMap{{QStringLiteral("start"), range.start}, {QStringLiteral("length"), range.length}});
            if (dialogue.data(at, ConversationDialogueModel::TextMarksRole).toList() != expected
                || dialogue.data(at, ConversationDialogueModel::CanSplitRole).toBool() != (editing::turnWords(shown->text).size() >= 2))
                return false;
        }
        return true;
    };
    ASSERT_TRUE(marksHold());

    // Merging id 4 into id 3: rows above it stay untouched, id 3 gets the longer text, and the
    // last row goes; no row is told that every role changed.
    dialogue.mergeWithPrevious(4);
    ASSERT_EQ(current(1).turns.size(), 4);
    ASSERT_FALSE(changes.isEmpty());
    const int third = dialogue.rowOfTurn(3);
    for (const Change &change : std::as_const(changes)) {
        EXPECT_GE(change.first, third);
        EXPECT_FALSE(change.roles.isEmpty());
        EXPECT_FALSE(change.roles.contains(ConversationDialogueModel::SpeakerTitleRole));
    }
    EXPECT_TRUE(changes.front().roles.contains(ConversationDialogueModel::TextRole));
    EXPECT_TRUE(marksHold());

    // A split renumbers the turns after it: their rows show the texts (and marks) moved down.
    changes.clear();
    const ConversationTurn shown = *dialogue.turn(1);
    ASSERT_EQ(editing::splitTurn(*model, r.id, shown, 1, 0), editing::EditOutcome::saved);
    EXPECT_TRUE(marksHold());
    // A new query searches every turn again.
    dialogue.setQuery(QStringLiteral("сделай"));
    EXPECT_TRUE(marksHold());
    model->undo();
    EXPECT_TRUE(marksHold());
}

TEST_F(Editing, GuardedEditsWorkOnTheEnginesCopy)
{
    open(editingRecord(1));
    const ConversationTurn shown = *dialogue.turn(3);

    // The turn was deleted elsewhere: the notice, nothing changed, no undo step.
    changeElsewhere([](ConversationRecord &r) { r.deleteTurn(3); });
    const auto before = current(1).turns;
    EXPECT_EQ(editing::mergeWithPrevious(*model, recordUuid(1), shown), editing::EditOutcome::refused);
    EXPECT_EQ(model->errorTitle().value_or(QString()), QStringLiteral("Правка не сохранена"));
    EXPECT_EQ(model->error().value_or(QString()), editing::staleTurnMessage());
    EXPECT_EQ(current(1).turns, before);
    EXPECT_FALSE(model->pendingUndo());
    model->setError(std::nullopt);

    // Retyped elsewhere with the same uid: delete still finds it, a text edit does not.
    const ConversationTurn second = *dialogue.turn(1);
    changeElsewhere([](ConversationRecord &r) { r.setTurnText(1, QStringLiteral("сделай бекап базы данных")); });
    EXPECT_EQ(editing::setTurnText(*model, recordUuid(1), second, QStringLiteral("моя правка")), editing::EditOutcome::refused);
    EXPECT_EQ(texts().at(1), QStringLiteral("сделай бекап базы данных"));
    EXPECT_EQ(editing::deleteTurn(*model, recordUuid(1), second), editing::EditOutcome::saved);
    EXPECT_EQ(model->pendingUndo()->label, QStringLiteral("Реплика удалена"));
    EXPECT_FALSE(texts().contains(QStringLiteral("сделай бекап базы данных")));

    // Not ready: silently nothing.
    changeElsewhere([](ConversationRecord &r) { r.state = ConversationRecord::State::processing; });
    model->setError(std::nullopt);
    EXPECT_EQ(editing::deleteTurn(*model, recordUuid(1), *dialogue.turn(0)), editing::EditOutcome::skipped);
    EXPECT_FALSE(model->error());
    EXPECT_FALSE(dialogue.editable());
}

TEST_F(Editing, AnUndoAfterASyncedChangeOverwritesNothing)
{
    open(editingRecord(1));
    dialogue.deleteTurn(4);
    ASSERT_TRUE(model->pendingUndo());
    // Another device corrected the dialogue since; its text must survive the undo.
    changeElsewhere([](ConversationRecord &r) { r.setTurnText(0, QStringLiteral("Исправлено на телефоне")); });
    model->undo();
    EXPECT_FALSE(model->pendingUndo());
    EXPECT_EQ(texts().first(), QStringLiteral("Исправлено на телефоне"));
    EXPECT_EQ(current(1).turns.size(), 4);
    EXPECT_EQ(model->errorTitle().value_or(QString()), QStringLiteral("Правка не сохранена"));
    EXPECT_EQ(model->error().value_or(QString()), editing::dialogueChangedMessage());

    // Without a newer change the undo still restores the step.
    model->setError(std::nullopt);
    dialogue.deleteTurn(3);
    model->undo();
    EXPECT_EQ(current(1).turns.size(), 4);
    EXPECT_FALSE(model->error());
}

TEST_F(Editing, TheEditorSavesOffersTheWordAndClosesWhenHandedAnotherTurn)
{
    open(editingRecord(1));
    ConversationTurnEditor editor;
    QStringList remembered;
    editor.rememberCorrection = [&](const QString &wrong, const QString &right) { remembered << wrong << right; };
    editor.setDialogue(&dialogue);
    editor.setTurnID(1);

    editor.begin();
    EXPECT_TRUE(editor.editing());
    EXPECT_EQ(editor.draft(), QStringLiteral("сделай бэкап базы"));
    editor.setDraft(QStringLiteral("  \n "));
    EXPECT_FALSE(editor.canSave());
    editor.commit(); // blank: nothing
    EXPECT_TRUE(editor.editing());
    editor.setDraft(QStringLiteral("сделай бекап базы"));
    editor.commit();
    EXPECT_FALSE(editor.editing());
    EXPECT_EQ(texts().at(1), QStringLiteral("сделай бекап базы"));
    EXPECT_EQ(model->pendingUndo()->label, QStringLiteral("Текст исправлен"));
    EXPECT_EQ(editor.offerQuestion(), QStringLiteral("Запомнить «бекап» вместо «бэкап»?"));
    editor.remember();
    EXPECT_EQ(remembered, (QStringList{QStringLiteral("бэкап"), QStringLiteral("бекап")}));
    EXPECT_FALSE(editor.hasOffer());

    // Saving the same text is one more step and no offer.
    editor.begin();
    editor.commit();
    EXPECT_FALSE(editor.hasOffer());
    EXPECT_EQ(model->pendingUndo()->label, QStringLiteral("Текст исправлен"));

    // A regrouping hands the row the next turn while the editor is open.
    editor.begin();
    editor.setDraft(QStringLiteral("набранное"));
    changeElsewhere([](ConversationRecord &r) { r.deleteTurn(1); });
    EXPECT_FALSE(editor.editing());
    EXPECT_EQ(model->error().value_or(QString()), editing::dialogueChangedMessage());
    EXPECT_FALSE(texts().contains(QStringLiteral("набранное")));

    // A turn without words opens empty; a re-processing closes a save silently.
    model->setError(std::nullopt);
    changeElsewhere([](ConversationRecord &r) { r.turns[2].wordCount = 0; });
    editor.setTurnID(2);
    editor.begin();
    EXPECT_EQ(editor.draft(), QString());
    editor.setDraft(QStringLiteral("вписано"));
    changeElsewhere([](ConversationRecord &r) { r.state = ConversationRecord::State::processing; });
    editor.commit();
    EXPECT_FALSE(editor.editing());
    EXPECT_FALSE(model->error());
}

TEST_F(Editing, ThePickerOffersFivePeopleAndMovesOneTurn)
{
    openAmongPeople();
    ConversationSpeakerPickerModel picker;
    QSignalSpy done(&picker, &ConversationSpeakerPickerModel::done);
    picker.setDialogue(&dialogue);
    picker.setTurnID(1);
    const auto people = picker.suggestedPeople();
    ASSERT_EQ(people.size(), 5);
    EXPECT_EQ(people.first().id, QStringLiteral("p1")); // the voice's own person is left out
    EXPECT_EQ(picker.namingTitle(), QStringLiteral("Кто это — Человек 0?"));
    EXPECT_EQ(picker.otherVoiceList(), (QList<int>{0, 3}));
    EXPECT_TRUE(picker.offersAllTurns());
    EXPECT_EQ(picker.allTurnsTitle(), QStringLiteral("Все реплики «Человек 0» · 2"));

    // A blank name does nothing; a typed name reuses the directory's person.
    picker.setName(QStringLiteral("   "));
    picker.submitName();
    EXPECT_EQ(done.size(), 0);
    picker.setName(QStringLiteral("  человек 3 "));
    picker.submitName();
    EXPECT_EQ(done.size(), 1);
    EXPECT_EQ(model->pendingUndo()->label, QStringLiteral("Голос подписан: Человек 3"));
    EXPECT_EQ(current(1).speakerPeople.at(1), QStringLiteral("p3"));

    // "Новый говорящий" on speakerOrder [0, 1, 3] gives the turn speaker 4.
    picker.setTurnID(2);
    picker.reassignToNewVoice();
    EXPECT_EQ(done.size(), 2);
    EXPECT_EQ(current(1).turns.at(2).speakers, QList<int>{4});
    EXPECT_EQ(current(1).speakerOrder, (QList<int>{0, 1, 3, 4}));
    EXPECT_EQ(current(1).speakerName(4), QStringLiteral("Говорящий 4"));
    EXPECT_EQ(model->pendingUndo()->label, QStringLiteral("Реплика перенесена"));
}

TEST_F(Editing, EachChangeOfTheSpeakerPickerAnnouncesOnlyTheValuesItChanged)
{
    openAmongPeople();
    ConversationSpeakerPickerModel picker;
    expectAnnouncements(picker, {
        // No turn chosen yet: the dialogue alone changed.
        {"the dialogue", [&] { picker.setDialogue(&dialogue); }, {"dialogueChanged"}},
        {"a turn", [&] { picker.setTurnID(1); },
         {"allTurnsTitleChanged", "hasVoiceChanged", "namingTitleChanged", "offersAllTurnsChanged", "otherVoicesChanged", "quoteChanged",
          "suggestionsChanged", "turnIDChanged", "voiceChanged"}},
        {"a typed name", [&] { picker.setName(QStringLiteral("Олег")); }, {"canSubmitChanged", "nameChanged"}},
        {"more of it", [&] { picker.setName(QStringLiteral("Олег П")); }, {"nameChanged"}},
        {"another turn of the voice", [&] { picker.setTurnID(3); }, {"canSubmitChanged", "nameChanged", "quoteChanged", "turnIDChanged"}},
        {"a turn of another voice", [&] { picker.setTurnID(0); },
         {"allTurnsTitleChanged", "namingTitleChanged", "otherVoicesChanged", "quoteChanged", "suggestionsChanged", "turnIDChanged",
          "voiceChanged"}},
        {"a turn the dialogue does not have", [&] { picker.setTurnID(99); }, {"turnIDChanged"}},
    });
}

TEST_F(Editing, ASplitWithANewVoiceIsUndoneWhole)
{
    open(editingRecord(1));
    const ConversationRecord before = current(1);
    ConversationSplitSheetModel sheet;
    QSignalSpy done(&sheet, &ConversationSplitSheetModel::done);
    sheet.setDialogue(&dialogue);
    sheet.setTurnID(3);
    EXPECT_EQ(sheet.words(), (QStringList{QStringLiteral("будем"), QStringLiteral("через"), QStringLiteral("пол"), QStringLiteral("часа")}));
    EXPECT_EQ(sheet.candidateList(), (QList<int>{0, 3}));
    sheet.chooseWord(0); // the first word cannot start the other part
    EXPECT_EQ(sheet.cut(), -1);
    sheet.chooseWord(3);
    EXPECT_EQ(sheet.instruction(), QStringLiteral("Кто сказал выделенную часть?"));
    sheet.splitToNewVoice();
    EXPECT_EQ(done.size(), 1);
    EXPECT_EQ(model->pendingUndo()->label, QStringLiteral("Реплика разделена"));
    EXPECT_EQ(texts().mid(3, 2), (QStringList{QStringLiteral("будем через пол"), QStringLiteral("часа")}));
    EXPECT_EQ(current(1).speakerOrder, (QList<int>{0, 1, 3, 4}));
    model->undo();
    EXPECT_EQ(current(1).turns, before.turns);
    EXPECT_EQ(current(1).speakerOrder, before.speakerOrder);

    // Whitespace of every kind makes no empty chips.
    ConversationSplitSheetModel spaced;
    ConversationTurn odd = turn(0, 1, {0}, QStringLiteral("  один\tдва\n\nтри  "), 3);
    spaced.setSnapshot(model.get(), current(1), odd);
    EXPECT_EQ(spaced.words(), (QStringList{QStringLiteral("один"), QStringLiteral("два"), QStringLiteral("три")}));
    // The turn changed since the sheet opened: the notice, and the sheet closes anyway.
    spaced.chooseWord(1);
    QSignalSpy spacedDone(&spaced, &ConversationSplitSheetModel::done);
    spaced.split(1);
    EXPECT_EQ(spacedDone.size(), 1);
    EXPECT_EQ(model->error().value_or(QString()), editing::staleTurnMessage());
}

TEST_F(Editing, TheTurnsSheetMovesMarkedTurnsAndStaysOpen)
{
    ConversationSpeakerTurnsModel sheet;
    showTurnsOfFirstVoice(sheet);
    ASSERT_EQ(sheet.total(), 2);
    EXPECT_EQ(sheet.title(), QStringLiteral("Реплики: Говорящий 1"));
    EXPECT_EQ(sheet.subtitle(), QStringLiteral("2 реплики · говорит 1 мин"));
    EXPECT_EQ(sheet.selectionText(), QStringLiteral("Отметь реплики, которые сказал другой человек"));
    EXPECT_EQ(sheet.targetsTooltip(), QStringLiteral("Сначала отметь реплики"));
    EXPECT_EQ(sheet.targetList(), (QList<int>{1, 3}));
    EXPECT_EQ(sheet.badge().value(QStringLiteral("badge")).toString(), QStringLiteral("1"));

    sheet.toggle(QStringLiteral("u0"));
    EXPECT_EQ(sheet.selectionText(), QStringLiteral("Выбрано: 1 из 2"));
    EXPECT_EQ(sheet.selectAllTitle(), QStringLiteral("Выбрать все"));
    EXPECT_TRUE(sheet.canMove());
    // A playing turn pauses before it moves.
    player.load(QStringLiteral("/tmp/audio.wav"));
    player.play(current(1).turns.at(0));
    EXPECT_TRUE(sheet.moveTo(1));
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(model->pendingUndo()->label, QStringLiteral("Реплика перенесена"));
    EXPECT_TRUE(sheet.selected().isEmpty());

    // What is left of voice 0 after the regrouping: every turn, moved at once.
    sheet.toggleAll();
    EXPECT_EQ(sheet.selectAllTitle(), QStringLiteral("Снять выбор"));
    EXPECT_TRUE(sheet.moveToNewVoice());
    EXPECT_EQ(model->pendingUndo()->label, QStringLiteral("Реплика перенесена"));
    EXPECT_EQ(sheet.total(), 0);
    EXPECT_EQ(sheet.subtitle(), QStringLiteral("Нет реплик"));
    EXPECT_TRUE(sheet.available());

    // Changed elsewhere meanwhile: refused with the engine's notice; the marks stay.
    sheet.setSpeaker(1);
    const QString key = sheet.data(sheet.index(0), ConversationSpeakerTurnsModel::KeyRole).toString();
    sheet.toggle(key);
    const ConversationTurn marked = sheet.markedTurns().first();
    changeElsewhere([&](ConversationRecord &r) { r.deleteTurn(*r.turnIndex(marked, false)); });
    // The deleted turn's key no longer marks anything that is listed.
    EXPECT_EQ(sheet.markedCount(), 0);
    EXPECT_TRUE(sheet.selected().contains(key));
}

TEST_F(Editing, EachChangeOfTheTurnsSheetAnnouncesOnlyTheValuesItChanged)
{
    ConversationSpeakerTurnsModel sheet;
    showTurnsOfFirstVoice(sheet);
    expectAnnouncements(sheet, {
        {"a mark", [&] { sheet.toggle(QStringLiteral("u0")); },
         {"canMoveChanged", "markedCountChanged", "selectionTextChanged", "targetsTooltipChanged"}},
        {"all marked", [&] { sheet.toggleAll(); }, {"markedCountChanged", "selectAllTitleChanged", "selectionTextChanged"}},
        {"none marked", [&] { sheet.toggleAll(); },
         {"canMoveChanged", "markedCountChanged", "selectAllTitleChanged", "selectionTextChanged", "targetsTooltipChanged"}},
        {"another voice with as many turns", [&] { sheet.setSpeaker(1); },
         {"badgeChanged", "speakerChanged", "targetsChanged", "titleChanged"}},
        {"the same voice", [&] { sheet.setSpeaker(1); }, {}},
        {"another voice named elsewhere", [&] { changeElsewhere([](ConversationRecord &r) { r.speakerNames[3] = QStringLiteral("Олег"); }); },
         {"targetsChanged"}},
        {"the audio loaded", [&] { player.load(QStringLiteral("/tmp/audio.wav")); }, {"audioReadyChanged"}},
        {"no player", [&] { sheet.setPlayer(nullptr); }, {"audioReadyChanged", "playerChanged"}},
    });

    // A request for another voice closes the sheet before it opens it again.
    SpeakerTurnsRequest request;
    expectAnnouncements(request, {
        {"a voice's sheet", [&] { request.show(1); }, {"activeChanged", "speakerChanged"}},
        {"the same voice", [&] { request.show(1); }, {}},
        {"another voice", [&] { request.show(2); }, {"activeChanged×2", "speakerChanged×2"}},
        {"cleared", [&] { request.clear(); }, {"activeChanged", "speakerChanged"}},
        {"cleared again", [&] { request.clear(); }, {}},
    });
}

TEST(EditingTexts, TwoTurnsWithoutUidShareAKeyByTheirStart)
{
    // The library gives every stored turn a uid; a turn that still has none is keyed by its start.
    const ConversationTurn first = turn(10.0001, 11, {0}, QStringLiteral("а"));
    const ConversationTurn second = turn(10.0004, 12, {0}, QStringLiteral("б"));
    EXPECT_EQ(editing::turnKey(first), editing::turnKey(second));
    EXPECT_NE(editing::turnKey(first), editing::turnKey(turn(10.0006, 12, {0}, QString())));
}

TEST_F(Editing, TheToastLivesSixSecondsAfterTheLastEditAndGoesWithTheDetail)
{
    open(editingRecord(1));
    auto toast = std::make_unique<ConversationUndoToastModel>();
    toast->setClock(&clock);
    toast->setEngine(model.get());
    toast->setActive(true);
    dialogue.deleteTurn(4);
    EXPECT_TRUE(toast->shown());
    clock.advance(seconds(2));
    dialogue.deleteTurn(3);
    EXPECT_EQ(toast->label(), QStringLiteral("Реплика удалена"));
    clock.advance(seconds(5));
    EXPECT_TRUE(toast->shown()); // 7 s after the first, 5 s after the second
    clock.advance(seconds(1.01));
    EXPECT_FALSE(toast->shown());
    EXPECT_FALSE(model->pendingUndo());

    // An entry made while no toast was on screen gets its full 6 s once one is.
    toast->setActive(false);
    dialogue.deleteTurn(2);
    clock.advance(seconds(10));
    EXPECT_TRUE(model->pendingUndo());
    toast->setActive(true);
    clock.advance(seconds(5.9));
    EXPECT_TRUE(toast->shown());
    // The detail closes 1 s later: the entry goes at once.
    toast.reset();
    EXPECT_FALSE(model->pendingUndo());
}

TEST_F(Editing, PlayerBarFiguresFollowThePlayer)
{
    ConversationPlayerBarModel bar;
    bar.setPlayer(&player);
    bar.setDuration(30);
    EXPECT_EQ(bar.length(), 30);
    EXPECT_EQ(bar.lengthText(), QStringLiteral("00:30"));
    player.load(QStringLiteral("/tmp/audio.wav")); // 60 s of audio
    EXPECT_EQ(bar.length(), 60);
    bar.chooseRate(1.25);
    EXPECT_EQ(bar.rateText(), QStringLiteral("1.25×"));
    EXPECT_TRUE(bar.isCurrentRate(1.25));
    bar.chooseRate(1);
    bar.togglePlayback();
    EXPECT_TRUE(player.playing());
    bar.togglePlayback();
    EXPECT_FALSE(player.playing());
}

TEST_F(Editing, HoverActionsWaitForTheRestAndHideWhileScrolling)
{
    HoverDwell dwell;
    dwell.setClock(&clock);
    dwell.setPointerInside(true);
    clock.advance(seconds(0.17));
    dwell.setPointerInside(false); // passed over in less than 0.18 s
    clock.advance(seconds(1));
    EXPECT_FALSE(dwell.shown());
    dwell.setPointerInside(true);
    clock.advance(seconds(0.181));
    EXPECT_TRUE(dwell.shown());
    dwell.setScrolling(true);
    EXPECT_FALSE(dwell.shown());
    dwell.setScrolling(false);
    EXPECT_FALSE(dwell.shown());
    clock.advance(seconds(0.181));
    EXPECT_TRUE(dwell.shown());
}

TEST_F(Editing, ARequestForTheTurnsSheetComesAFifthOfASecondLater)
{
    SpeakerTurnsRequest request;
    request.setClock(&clock);
    request.present(2);
    EXPECT_FALSE(request.active());
    clock.advance(seconds(0.19));
    EXPECT_FALSE(request.active());
    clock.advance(seconds(0.02));
    EXPECT_TRUE(request.active());
    EXPECT_EQ(request.speaker(), 2);
    request.clear();
    EXPECT_FALSE(request.active());
}

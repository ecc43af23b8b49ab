// The two prompt cards above the notes: the acquisition survey's tiles, answers and delayed
// close, and the name card's cut, save, error and greeting, on a virtual clock.
#include <onboarding/acquisitioncard.h>
#include "virtualclock.h"
#include <onboarding/namepromptcard.h>
#include <support/async.h>
#include <support/clock.h>

#include <coroutinetest.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesko::onboarding {
namespace {

using namespace std::chrono_literals;

// One call of the card's send callback; the defaulted comparison checks both strings at once.
struct Sent {
    QString kind, name;
    bool operator==(const Sent &) const = default;
};

class AcquisitionCardTest : public ::testing::Test {
protected:
    VirtualClock clock;
    std::vector<Sent> sent;
    // The callback writes into sent, so sent is declared before the card; the spy comes last
    // because it connects to the finished card.
    AcquisitionCardModel card{clock, [this](const QString &kind, const QString &name) { sent.push_back({kind, name}); }};
    QSignalSpy closes{&card, &AcquisitionCardModel::closeRequested};
};

TEST_F(AcquisitionCardTest, TilesInTheirOrderWithTheirTextsAndSymbols)
{
    ASSERT_EQ(card.rowCount(), 6);
    const QStringList titles = {"Поиск", "Статья", "YouTube", "Telegram", "Друзья", "Другое"};
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(card.data(card.index(row), AcquisitionCardModel::TitleRole).toString(), titles[row]);
    EXPECT_EQ(card.data(card.index(0), AcquisitionCardModel::AccessibleNameRole).toString(), QStringLiteral("Поиск, Яндекс, Google"));
    EXPECT_EQ(AcquisitionCardModel::symbols(),
              (QStringList{"magnifyingglass", "newspaper", "play.rectangle", "paperplane", "person.2", "ellipsis.bubble"}));
    EXPECT_EQ(card.selected(), -1);
    EXPECT_FALSE(card.canSend());
}

TEST_F(AcquisitionCardTest, AnswersSentForEachChoice)
{
    const QString hundred(100, QChar(u'ж'));
    struct Case {
        int row;
        QString detail;
        bool opensField;
        std::optional<Sent> expected; // after choosing (and, with a field, pressing Return)
    };
    // Rows 0 and 4 send on the choice alone; the others open the field and wait for send(). The
    // detail is trimmed, and the name holds at most 80 characters: for row 1 the detail replaces
    // the title, for row 2 the title and separator take 10 of the 80 and leave 70 for the detail.
    // An empty detail falls back to the title, or for row 3 to an empty name, while row 5 refuses
    // to send until something other than blanks is typed.
    const Case cases[] = {
        {0, {}, false, Sent{"search", ""}},
        {4, {}, false, Sent{"referral", ""}},
        {2, {}, true, Sent{"website", "YouTube"}},
        {3, {}, true, Sent{"telegram", ""}},
        {1, {}, true, Sent{"website", "Статья"}},
        {1, QStringLiteral("  Хабр \n"), true, Sent{"website", "Хабр"}},
        {1, hundred, true, Sent{"website", QString(80, QChar(u'ж'))}},
        {2, hundred, true, Sent{"website", QStringLiteral("YouTube · ") + QString(70, QChar(u'ж'))}},
        {5, QStringLiteral("   "), true, std::nullopt},
        {5, QStringLiteral("к"), true, Sent{"website", "Другое · к"}},
    };
    // Each case needs a card of its own, since a card that has thanked accepts no further choice;
    // the local clock and card hide the fixture's.
    for (const Case &c : cases) {
        VirtualClock clock;
        std::vector<Sent> got;
        AcquisitionCardModel card(clock, [&](const QString &kind, const QString &name) { got.push_back({kind, name}); });
        card.choose(c.row);
        EXPECT_EQ(card.selected(), c.row);
        EXPECT_EQ(card.asksForDetail(), c.opensField) << c.row;
        EXPECT_EQ(card.detailFocused(), c.opensField) << c.row;
        if (c.opensField) {
            EXPECT_TRUE(got.empty());
            card.setDetail(c.detail);
            EXPECT_EQ(card.canSend(), c.expected.has_value()) << c.row << " " << c.detail.toStdString();
            // send() is called even when canSend() is false, so the blank answer must be refused
            // by send() itself, not only by a disabled button.
            card.send();
        }
        if (c.expected) {
            ASSERT_EQ(got.size(), 1u) << c.row;
            EXPECT_EQ(got[0], *c.expected) << c.row << " " << got[0].name.toStdString();
            EXPECT_TRUE(card.thanked());
            EXPECT_FALSE(card.detailFocused());
        } else {
            EXPECT_TRUE(got.empty());
            EXPECT_FALSE(card.thanked());
        }
    }
}

TEST_F(AcquisitionCardTest, ChoosingAnotherTileEmptiesTheFieldAndShowsItsPrompt)
{
    card.choose(1);
    EXPECT_EQ(card.detailPrompt(), QStringLiteral("Где именно? Например, Хабр"));
    card.setDetail(QStringLiteral("vc"));
    QSignalSpy chosen(&card, &QAbstractItemModel::dataChanged);
    card.choose(2);
    EXPECT_EQ(card.detail(), QString());
    EXPECT_EQ(card.detailPrompt(), QStringLiteral("Какой канал? Необязательно"));
    EXPECT_FALSE(card.data(card.index(1), AcquisitionCardModel::ChosenRole).toBool());
    EXPECT_TRUE(card.data(card.index(2), AcquisitionCardModel::ChosenRole).toBool());
    EXPECT_EQ(chosen.count(), 2); // the tile left and the tile chosen
    // The same tile again starts over too.
    card.setDetail(QStringLiteral("канал"));
    card.choose(2);
    EXPECT_EQ(card.detail(), QString());
    EXPECT_TRUE(sent.empty());
}

TEST_F(AcquisitionCardTest, TheThanksCloseTheCardOnce2point2SecondsLater)
{
    card.choose(0);
    ASSERT_TRUE(card.thanked());
    // 2199 ms and 1 ms meet the delay of 2.2 s exactly; the ten seconds after that show that the
    // close is not repeated.
    clock.advance(2199ms);
    EXPECT_EQ(closes.count(), 0);
    clock.advance(1ms);
    EXPECT_EQ(closes.count(), 1);
    clock.advance(10s);
    EXPECT_EQ(closes.count(), 1);
    // Thanked is final: nothing more is chosen or sent.
    card.choose(4);
    card.close();
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(closes.count(), 1);
}

TEST_F(AcquisitionCardTest, WithoutSendingTheCardStillThanksAndCloses)
{
    card.setSendsAnswer(false);
    // Tile 4 normally sends at once; with sending off the card thanks and closes in the same way
    // but does not call the callback.
    card.choose(4);
    EXPECT_TRUE(card.thanked());
    clock.advance(AcquisitionCardModel::kCloseDelay);
    EXPECT_EQ(closes.count(), 1);
    EXPECT_TRUE(sent.empty());
}

TEST_F(AcquisitionCardTest, TheCloseButtonClosesAtOnceAndSendsNothing)
{
    card.choose(5);
    card.setDetail(QStringLiteral("подкаст"));
    // No thanks and no delay: the request comes without the clock moving, and the typed detail
    // goes nowhere.
    card.close();
    EXPECT_EQ(closes.count(), 1);
    EXPECT_TRUE(sent.empty());
    card.reset();
    EXPECT_EQ(card.selected(), -1);
    EXPECT_EQ(card.detail(), QString());
    EXPECT_FALSE(card.asksForDetail());
}

class NamePromptCardTest : public ::testing::Test {
protected:
    VirtualClock clock;
    std::vector<QString> saved;
    // What a save answers: no value means success, a text is the error to show.
    std::optional<QString> reply;
    // A save that answers once `release` is set.
    AsyncEvent *gate = nullptr;
    NamePromptCardModel card{clock, [this](QString name) { return fakeSave(std::move(name)); }};
    QSignalSpy closes{&card, &NamePromptCardModel::closeRequested};

    QCoro::Task<std::optional<QString>> fakeSave(QString name)
    {
        // Recorded before any wait, so the list counts saves that were started, not those that
        // finished. The reply is read after the wait.
        saved.push_back(name);
        if (gate)
            co_await gate->wait();
        co_return std::optional<QString>(reply);
    }
};

TEST_F(NamePromptCardTest, TheNameKeepsSixtyCharactersAndCountsItsChanges)
{
    const QString sixtyOne = QString(60, QChar(u'а')) + QStringLiteral("б");
    card.setName(sixtyOne);
    EXPECT_EQ(card.name(), QString(60, QChar(u'а')));
    const int afterCut = card.tick();
    EXPECT_GE(afterCut, 1);
    // Characters, not code units: 60 emoji flags stay whole.
    QString flags;
    for (int i = 0; i < 61; ++i)
        flags += QStringLiteral("🇷🇺");
    card.setName(flags);
    // One flag emoji is two code points of two UTF-16 units each, so 60 whole flags are 240 units.
    // A cut at 60 units would have left only 15.
    EXPECT_EQ(card.name().size(), 60 * 4);
    EXPECT_GT(card.tick(), afterCut);
    card.setName(QStringLiteral("   "));
    EXPECT_FALSE(card.canSave());
    card.save();
    EXPECT_TRUE(saved.empty());
}

TEST_F(NamePromptCardTest, ASaveTrimsGreetsAndClosesOnce2point6SecondsLater)
{
    card.setFocused(true);
    card.setName(QStringLiteral("  Анна \n"));
    ASSERT_TRUE(card.canSave());
    // With no gate the fake save finishes without suspending, so the greeting and the lost focus
    // can be checked right after the call.
    card.save();
    ASSERT_EQ(saved, std::vector<QString>{QStringLiteral("Анна")});
    EXPECT_TRUE(card.saved());
    EXPECT_FALSE(card.focused());
    EXPECT_FALSE(card.canSave());
    EXPECT_EQ(card.greeting(), QStringLiteral("Приятно познакомиться, Анна!"));
    EXPECT_EQ(card.artworkText(), QStringLiteral("Анна"));
    clock.advance(2599ms);
    EXPECT_EQ(closes.count(), 0);
    clock.advance(1ms);
    EXPECT_EQ(closes.count(), 1);
    clock.advance(10s);
    EXPECT_EQ(closes.count(), 1);
}

TEST_F(NamePromptCardTest, AFailedSaveShowsItsTextKeepsTheNameAndTheNextLetterClearsIt)
{
    reply = QStringLiteral("Не получилось сохранить. Проверь интернет и попробуй ещё раз.");
    card.setName(QStringLiteral("Анн"));
    card.save();
    EXPECT_EQ(card.errorText(), *reply);
    EXPECT_FALSE(card.saving());
    EXPECT_FALSE(card.saved());
    EXPECT_EQ(card.name(), QStringLiteral("Анн"));
    // The failed save leaves the card open for another try; without a success no close is
    // scheduled, which the ten seconds below confirm.
    EXPECT_TRUE(card.canSave());
    card.setName(QStringLiteral("Анна"));
    EXPECT_EQ(card.errorText(), QString());
    clock.advance(10s);
    EXPECT_EQ(closes.count(), 0);
}

TEST_F(NamePromptCardTest, ASecondSaveWhileOneRunsIsIgnored)
{
    AsyncEvent release;
    // The event belongs to the test body and is destroyed before the card, so the waiting save
    // must be finished by the end; the spin below sees to it.
    gate = &release;
    card.setName(QStringLiteral("Анна"));
    card.save();
    EXPECT_TRUE(card.saving());
    EXPECT_FALSE(card.canSave());
    card.save();
    EXPECT_EQ(saved.size(), 1u);
    release.set();
    // The waiting save may resume only through the event loop, so the test waits until the card
    // reports success.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return card.saved(); }));
    EXPECT_FALSE(card.saving());
    EXPECT_EQ(saved.size(), 1u);
}

} // namespace
} // namespace vesko::onboarding

// The audio-storage settings block's model over a scripted conversations model.
#include "changesignals.h"
#include "coroutinetest.h"

#include <conversations/records/conversationerror.h>
#include <conversations/views/conversationaudiostorage.h>

#include <gtest/gtest.h>

using namespace vesko;
using vesko::test::runTask;
using vesko::test::spinUntil;

namespace {

// The tests drive a ConversationAudioStorage against an in-memory service whose plain fields
// decide what it returns and whose counters record what was asked of it. The fixture builds the
// storage with a fixed clock and a 7-day period, then waits until the first sweep and inventory
// have reached it. From there a test alters the service, calls the storage, waits with runTask or
// spinUntil, and compares texts, flags, signals and recorded calls. Several waits also require
// busy() to be false, because the service counts a call before the storage has finished handling
// it.
const QDateTime kNow(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);

// Assigning a field directly is silent: the storage hears of it only when the test emits changed()
// itself or makes a call that reads the service again. Turning retention on or off through the
// methods emits the signal.
class ScriptedConversations : public ConversationAudioService {
public:
    // An empty owner means signed out: the inventory then fails with an ordinary error, while
    // deleting and enabling end in CancelledError.
    std::optional<QString> owner = QStringLiteral("0b8e3f0a-1111-4222-8333-444455556666");
    bool owns = false;
    bool preparing = false;
    bool retention = false;
    ConversationAudioInventory inventory;
    bool failInventory = false;
    // Affects deletion and enabling only, and in both the effect is recorded before the throw.
    bool failAction = false;
    // One set of ids per deletion that got past the owner check, failed ones included, so a test
    // can wait on its size even when it expects an error.
    QList<QSet<QString>> deleted;
    int enabled = 0;
    int swept = 0;
    int disabled = 0;
    int inventoried = 0; ///< inventories asked for
    /// Runs inside an action, before it finishes (an account change, say).
    std::function<void()> during;

    std::optional<QString> ownerID() const override { return owner; }
    bool ownsAudio() const override { return owns; }
    bool isPreparingAssets() const override { return preparing; }
    std::optional<QString> audioRetentionKey() const override
    {
        if (!owner)
            return std::nullopt;
        return QStringLiteral("vesko.conversations.audioRetentionEnabled.") + owner->toLower();
    }
    bool isAudioRetentionEnabled() const override { return retention; }
    QCoro::Task<ConversationAudioInventory> audioInventory() override
    {
        ++inventoried;
        if (!owner || failInventory)
            throw conversationError(QStringLiteral("Войди в аккаунт"));
        ConversationAudioInventory copy = inventory; // a `co_return` of the member would move it away
        co_return copy;
    }
    QCoro::Task<> applyAudioRetention() override
    {
        // Only counts the call. Expired items stay in the inventory, so a test can still see them
        // after the sweep.
        ++swept;
        co_return;
    }
    QCoro::Task<> deleteAllAudio(QSet<QString> ids) override
    {
        // Runs before the owner check, so a callback that clears the owner makes this same
        // deletion end as cancelled.
        if (during)
            during();
        if (!owner)
            throw CancelledError();
        deleted.append(ids);
        if (failAction)
            throw conversationError(QStringLiteral("Аудио используется записью или экспортом"));
        co_return;
    }
    QCoro::Task<> enableAudioRetention() override
    {
        if (!owner)
            throw CancelledError();
        // The new state is set and announced before a scripted failure is thrown, so a failed call
        // still leaves retention on.
        retention = true;
        ++enabled;
        Q_EMIT changed();
        if (failAction)
            throw conversationError(QStringLiteral("сбой"));
        co_return;
    }
    void disableAudioRetention() override
    {
        ++disabled;
        // Signed out, the call is still counted and announced, but the flag keeps its value.
        if (owner)
            retention = false;
        Q_EMIT changed();
    }
};

// Ages are counted back from the fixed clock: with daysAgo 8 the item dates from 2 March 2026,
// 12:00, which is past a 7-day period, while daysAgo 1 is well inside it.
ConversationAudioInventory::Item item(const char *id, qint64 bytes, int daysAgo)
{
    return {QString::fromLatin1(id), {}, bytes, kNow.addDays(-daysAgo)};
}

class AudioStorage : public ::testing::Test {
protected:
    ScriptedConversations conversations;
    // Declared after the service so that it is destroyed first, while the pointer it was given is
    // still valid.
    std::unique_ptr<ConversationAudioStorage> storage;

    // The inventory has to be scripted before this call, since the wait compares the loaded row
    // count with it.
    void make()
    {
        // Restarting the count makes a repeated make() in one test wait for the new storage's own
        // load. Without it, an empty inventory would match the new storage's empty rows at once.
        conversations.inventoried = 0;
        storage = std::make_unique<ConversationAudioStorage>(&conversations, [] { return kNow; });
        storage->setRetentionDays(7);
        ASSERT_TRUE(spinUntil([&] { return conversations.swept > 0; }));
        // The refresh reloads the inventory after the sweep.
        ASSERT_TRUE(spinUntil([&] {
            // A reported error also ends the wait, because a failing load never brings the row
            // counts together.
            return conversations.inventoried > 0
                && (storage->inventory().items.size() == conversations.inventory.items.size() || !storage->error().isEmpty());
        })) << "the storage never loaded the inventory after its sweep";
    }
};

} // namespace

// Units are binary: three items of 524288 bytes make 1572864, which is 1.5 × 1024 × 1024. Items
// without bytes show a dash for the size yet can still be deleted, so deletability follows the
// number of items and not their size.
TEST_F(AudioStorage, TheSummaryLine)
{
    struct Case {
        const char *what;
        QList<ConversationAudioInventory::Item> items;
        const char *summary;
        bool deletable;
    };
    const Case cases[] = {
        {"nothing stored", {}, "Нет записей", false},
        {"1.5 MB in three", {item("a", 524288, 1), item("b", 524288, 1), item("c", 524288, 1)}, "Записей: 3 · 1.5 МБ", true},
        {"three without bytes", {item("a", 0, 1), item("b", 0, 1), item("c", 0, 1)}, "Записей: 3 · —", true},
        {"kilobytes", {item("a", 2048, 1)}, "Записей: 1 · 2 КБ", true},
    };
    for (const Case &c : cases) {
        conversations.inventory.items = c.items;
        make();
        EXPECT_EQ(storage->summary(), QString::fromUtf8(c.summary)) << c.what;
        EXPECT_EQ(storage->deleteEnabled(), c.deletable) << c.what;
    }
}

TEST_F(AudioStorage, TextsFollowTheChosenPeriod)
{
    make();
    EXPECT_EQ(storage->followDetail(), QStringLiteral("Сейчас аудио разговоров хранится, пока не удалишь его сам."));
    // Set without a signal; the detail text read after the period change below has to reflect it.
    conversations.retention = true;
    storage->setRetentionDays(14);
    EXPECT_EQ(storage->followDetail(), QStringLiteral("Аудио разговоров удаляется через 14 дней после записи."));
    EXPECT_EQ(storage->retentionTitle(), QStringLiteral("14 дней"));
    // The first sweep came from make(), the second from the change from 7 to 14 days.
    ASSERT_TRUE(spinUntil([&] { return conversations.swept == 2; })) << "a new period applies retention again";
    storage->setRetentionDays(14);
    // The condition can never hold, so this simply waits out the 30 ms, and its result is ignored.
    spinUntil([] { return false; }, std::chrono::milliseconds(30)); // proves no second sweep comes
    EXPECT_EQ(conversations.swept, 2) << "choosing the same period again does nothing";
    // 5 is not among the offered periods of 1, 3, 7, 14 and 30 days, so the title falls back to
    // "not chosen".
    storage->setRetentionDays(5);
    EXPECT_EQ(storage->retentionTitle(), QStringLiteral("Не выбрано"));
    QStringList texts;
    for (const QVariant &option : storage->retentionOptions())
        texts.append(option.toMap().value(QStringLiteral("title")).toString());
    EXPECT_EQ(texts, (QStringList{QStringLiteral("1 день"), QStringLiteral("3 дня"), QStringLiteral("7 дней"), QStringLiteral("14 дней"),
                                  QStringLiteral("30 дней")}));
}

// The steps share one storage and build on each other, so their order matters: dismissing needs
// the sheet opened just before, and the longer period changes the detail text only because
// retention was switched on earlier.
TEST_F(AudioStorage, EachChangeAnnouncesOnlyTheValuesItChanged)
{
    conversations.inventory.items = {item("a", 10, 8), item("b", 10, 1)};
    make();
    vesko::test::expectAnnouncements(*storage, {
        {"the same period", [&] { storage->setRetentionDays(7); }, {}},
        {"the sheet for deleting all", [&] { storage->prepareClearAll(); },
         {"clearingChanged", "pendingChanged", "sheetActionTitleChanged", "sheetMessageChanged", "sheetTitleChanged"}},
        {"the sheet dismissed", [&] { storage->dismiss(); }, {"pendingChanged"}},
        {"a recording takes the audio",
         [&] {
             conversations.owns = true;
             Q_EMIT conversations.changed();
         },
         {"deleteEnabledChanged", "followEnabledChanged"}},
        {"the account's audio follows the period",
         [&] {
             conversations.retention = true;
             Q_EMIT conversations.changed();
         },
         {"conversationsFollowChanged", "followDetailChanged"}},
        {"an unreadable inventory",
         [&] {
             conversations.failInventory = true;
             runTask(storage->load());
         },
         {"errorChanged"}},
        {"another inventory",
         [&] {
             // The successful load is expected to announce the summary alone: the error from the
             // step before stays, and deletion remains disabled because the recording still owns
             // the audio.
             conversations.failInventory = false;
             conversations.inventory.items = {item("c", 2048, 1)};
             runTask(storage->load());
         },
         {"summaryChanged"}},
        {"a longer period",
         [&] {
             storage->setRetentionDays(14);
             // Waiting inside the step lets the sweep triggered by the new period start before the
             // step ends.
             ASSERT_TRUE(spinUntil([&] { return conversations.swept == 2; }));
         },
         {"followDetailChanged", "retentionDaysChanged"}},
    });
}

TEST_F(AudioStorage, TurningRetentionOnAsksOnlyWhenAudioWouldGoAtOnce)
{
    conversations.inventory.items = {item("fresh", 10, 1)};
    make();
    storage->setRetentionEnabled(true);
    ASSERT_TRUE(spinUntil([&] { return conversations.enabled == 1 && !storage->busy(); }));
    EXPECT_FALSE(storage->pending()) << "nothing expired: no sheet";
    EXPECT_TRUE(storage->conversationsFollow());

    conversations.retention = false;
    // With a 7-day period the items of 8 and 9 days have expired and the one of 1 day has not,
    // hence the 2 in the sheet's message.
    conversations.inventory.items = {item("a", 10, 8), item("b", 10, 9), item("c", 10, 1)};
    // The storage counts expired items from its loaded inventory, so the new items must be read
    // before the switch is pressed.
    runTask(storage->load());
    storage->setRetentionEnabled(true);
    EXPECT_TRUE(storage->pending());
    EXPECT_FALSE(storage->clearing());
    EXPECT_EQ(storage->sheetTitle(), QStringLiteral("Включить удаление аудио?"));
    EXPECT_EQ(storage->sheetActionTitle(), QStringLiteral("Включить"));
    EXPECT_EQ(storage->sheetMessage(),
              QStringLiteral("Срок: 7 дней. Разговоров, у которых он уже истёк: 2 — их аудио удалится сейчас, остальное будет удаляться "
                             "по этому сроку. Диалоги и итоги сохранятся. Если звук нужен, сначала скачай архив в разделе экспорта."));
    EXPECT_EQ(conversations.enabled, 1) << "nothing changes until the user confirms";
    // Dismissing hides the sheet but keeps the request, so a confirm that arrives afterwards still
    // carries it out.
    storage->dismiss();
    storage->confirm();
    ASSERT_TRUE(spinUntil([&] { return conversations.enabled == 2 && !storage->busy(); }));

    storage->setRetentionEnabled(false);
    EXPECT_EQ(conversations.disabled, 1);
    EXPECT_FALSE(storage->pending()) << "turning it off never asks";
    EXPECT_TRUE(conversations.deleted.isEmpty()) << "and never deletes";
}

TEST_F(AudioStorage, DeletingAllAudioTakesTheConversationsOfThePress)
{
    conversations.inventory.items = {item("a", 1, 1), item("b", 1, 1), item("c", 1, 1), item("d", 1, 1), item("e", 1, 1)};
    make();
    // The ids to delete are fixed here. The item added below reaches the storage through load()
    // but must not join the five already chosen.
    storage->prepareClearAll();
    EXPECT_TRUE(storage->pending());
    EXPECT_TRUE(storage->clearing());
    EXPECT_EQ(storage->sheetTitle(), QStringLiteral("Удалить аудио разговоров?"));
    EXPECT_EQ(storage->sheetActionTitle(), QStringLiteral("Удалить аудио"));
    EXPECT_TRUE(storage->sheetMessage().startsWith(QStringLiteral("Аудио записей: 5. Диалоги, итоги и отметки сохранятся.")));
    conversations.inventory.items.append(item("recorded-later", 1, 0));
    runTask(storage->load());
    storage->dismiss();
    storage->confirm();
    ASSERT_TRUE(spinUntil([&] { return !conversations.deleted.isEmpty() && !storage->busy(); }));
    EXPECT_EQ(conversations.deleted[0], (QSet<QString>{"a", "b", "c", "d", "e"})) << "audio recorded after the press stays";

    conversations.failAction = true;
    storage->prepareClearAll();
    storage->confirm();
    ASSERT_TRUE(spinUntil([&] { return conversations.deleted.size() == 2 && !storage->busy(); }));
    // The user sees the storage's own wording, not the text of the error the service threw.
    EXPECT_EQ(storage->error(), QStringLiteral("Не удалось удалить всё аудио. Запись, обработка или экспорт могут ещё использовать файлы. "
                                               "Попробуй позже."));
}

TEST_F(AudioStorage, AnAccountChangeBeforeConfirmingCancelsQuietly)
{
    struct Case {
        const char *what;
        std::optional<QString> at;
        std::optional<QString> now;
    };
    const Case cases[] = {
        {"another account", QStringLiteral("a"), QStringLiteral("b")},
        {"signed out meanwhile", QStringLiteral("a"), std::nullopt},
        {"signed in meanwhile", std::nullopt, QStringLiteral("b")},
    };
    for (const Case &c : cases) {
        // The storage lives entirely under the current owner; the earlier one exists only as the
        // argument to commit(), which compares the two and must not reach the deletion when they
        // differ.
        conversations.owner = c.now;
        conversations.deleted.clear();
        make();
        runTask(storage->commit(c.at, true, {QStringLiteral("x")}));
        EXPECT_TRUE(conversations.deleted.isEmpty()) << c.what;
        EXPECT_EQ(storage->error(), QString()) << c.what;
        EXPECT_FALSE(storage->busy()) << c.what;
    }
    // Signed out at both ends: the model's own cancellation, dropped as quietly.
    conversations.owner.reset();
    make();
    runTask(storage->commit(std::nullopt, false, {}));
    EXPECT_EQ(storage->error(), QString());
}

TEST_F(AudioStorage, AFailedInventoryKeepsThePreviousRows)
{
    conversations.inventory.items = {item("a", 1, 1)};
    make();
    conversations.failInventory = true;
    // Emptying the scripted items shows that the summary comes from the rows loaded earlier: it
    // still counts one. Its single byte rounds to 0 KB, where zero bytes would give a dash.
    conversations.inventory.items.clear();
    runTask(storage->load());
    EXPECT_EQ(storage->summary(), QStringLiteral("Записей: 1 · 0 КБ"));
    EXPECT_EQ(storage->error(), QStringLiteral("Не удалось проверить сохранённое аудио. Повтори попытку позже."));
    // An inventory that left an unreadable folder out is not shown as the whole count.
    conversations.failInventory = false;
    conversations.inventory.items = {item("b", 1, 1), item("c", 1, 1)};
    // The call itself succeeds here, but a non-empty skipped list is handled like a failure: the
    // error is set and the count stays at 1 instead of becoming 2.
    conversations.inventory.skipped = {{QStringLiteral("/unreadable"), QStringLiteral("Permission denied")}};
    runTask(storage->load());
    EXPECT_EQ(storage->summary(), QStringLiteral("Записей: 1 · 0 КБ"));
    EXPECT_EQ(storage->error(), QStringLiteral("Не удалось проверить сохранённое аудио. Повтори попытку позже."));
    conversations.inventory.skipped.clear();
    conversations.failInventory = false;
    runTask(storage->commit(conversations.owner, false, {}));
    EXPECT_EQ(storage->error(), QString()) << "cleared by the next confirmed action";
}

TEST_F(AudioStorage, ControlsAreDisabledWhileAudioIsInUse)
{
    conversations.inventory.items = {item("a", 1, 1)};
    make();
    EXPECT_TRUE(storage->followEnabled());
    // Each flag is raised alone and lowered again, proving that either one is enough. No changed()
    // is emitted, so both getters must ask the service at the moment they are called.
    for (bool *flag : {&conversations.owns, &conversations.preparing}) {
        *flag = true;
        EXPECT_FALSE(storage->followEnabled());
        EXPECT_FALSE(storage->deleteEnabled());
        *flag = false;
    }
}

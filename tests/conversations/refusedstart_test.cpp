// Why a start of a conversation recording is refused where it is asked without a page of its
// own: the order of the reasons, and the pack looked at only when nothing else refuses.
#include <conversations/engine/conversationsservice.h>

#include <gtest/gtest.h>

namespace refused_start_test {

using namespace vesko;

class ScriptedConversations final : public ConversationsService {
public:
    bool isRecording() const override { return recording; }
    bool ownsAudio() const override { return audio; }
    bool isPreparingAssets() const override { return preparing; }
    // Counts its calls, since the test checks how often the pack is looked at as well as the
    // answer.
    bool hasAssets() override
    {
        ++assetLooks;
        return assets;
    }
    std::optional<QString> runID() const override { return std::nullopt; }
    // Completes at once, within the call. An empty function has to be skipped, as calling it would
    // throw std::bad_function_call.
    void stopRecording(const QString &, std::function<void()> completion) override
    {
        if (completion)
            completion();
    }
    void setPendingSummaryDestination(const QString &, const QString &) override {}
    void setAccount(std::optional<QString>) override {}
    void requestSync() override {}
    std::optional<QString> ownerID() const override { return owner; }
    bool hasRecord(const QString &) const override { return false; }
    void openConversation(const QString &) override {}
    void startRecording(std::function<QCoro::Task<>()>) override {}
    bool isPrivateMode() const override { return false; }

    std::optional<QString> owner;
    bool recording = false;
    bool audio = false;
    bool preparing = false;
    bool assets = true;
    int assetLooks = 0;
};

TEST(RefusedConversationStart, TheFirstReasonThatHoldsIsTold)
{
    const QString ending = QStringLiteral("Предыдущая запись разговора ещё завершается. Попробуй ещё раз через несколько секунд.");
    const QString preparing = QStringLiteral("Пакет разговоров ещё готовится. Ход подготовки — в разделе «Разговоры» окна Vesko.");
    const QString missing = QStringLiteral("Пакет разговоров не подготовлен. Подробности — в разделе «Разговоры» окна Vesko.");
    const QString anna = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
    // Rows set later conditions too, which proves the order: "still ending" also has the pack
    // preparing and missing, yet only the ending is told. An empty told does not always mean a
    // start is possible: it is also the answer without an account or during a recording. The look
    // count separates them, being 1 for a real start and 0 for the other two.
    const struct {
        const char *name;
        std::optional<QString> owner;
        bool recording, audio, preparing, assets;
        std::optional<QString> told;
        int assetLooks;
    } cases[] = {
        {"starts", anna, false, false, false, true, std::nullopt, 1},
        {"no account loaded", std::nullopt, false, true, true, false, std::nullopt, 0},
        {"already recording", anna, true, true, true, false, std::nullopt, 0},
        {"still ending", anna, false, true, true, false, ending, 0},
        {"pack preparing", anna, false, false, true, false, preparing, 0},
        {"pack missing", anna, false, false, false, false, missing, 1},
    };
    for (const auto &c : cases) {
        // A new object per row brings the look counter back to zero.
        ScriptedConversations conversations;
        conversations.owner = c.owner;
        conversations.recording = c.recording;
        conversations.audio = c.audio;
        conversations.preparing = c.preparing;
        conversations.assets = c.assets;
        EXPECT_EQ(refusedConversationStart(conversations), c.told) << c.name;
        // Exact, not a minimum: the pack may be looked at once, and not at all when an earlier
        // condition has decided.
        EXPECT_EQ(conversations.assetLooks, c.assetLooks) << c.name << ": the pack is looked at on disk";
    }
    EXPECT_EQ(refusedConversationStartTitle(), QStringLiteral("Запись разговора не началась"));
}

} // namespace refused_start_test

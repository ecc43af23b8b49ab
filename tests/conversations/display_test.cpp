// The shared conversation texts and values: counts with their nouns, where the audio is, the
// device-only notice, marks in the dialogue, dictionary suggestions, device spans, card actions.
#include "conversationdisplay.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vesko;

namespace vesko::displaytest {

TEST(ConversationDisplay, RussianCounts)
{
    const std::pair<qint64, const char *> cases[] = {
        {1, "1 разговор"},    {21, "21 разговор"},    {101, "101 разговор"},  {2, "2 разговора"},
        {3, "3 разговора"},   {4, "4 разговора"},     {22, "22 разговора"},   {0, "0 разговоров"},
        {5, "5 разговоров"},  {11, "11 разговоров"},  {12, "12 разговоров"},  {14, "14 разговоров"},
        {111, "111 разговоров"}, {112, "112 разговоров"}, {-1, "-1 разговоров"}, {-2, "-2 разговоров"},
    };
    for (const auto &[count, text] : cases)
        EXPECT_EQ(russianCount(count, QStringLiteral("разговор"), QStringLiteral("разговора"), QStringLiteral("разговоров")),
                  QString::fromUtf8(text));
}

TEST(ConversationDisplay, WhereTheAudioIs)
{
    struct Case {
        std::optional<QString> device;
        ConversationRecord::State state;
        const char *device_text;
        const char *availability;
    };
    using S = ConversationRecord::State;
    const Case cases[] = {
        {QStringLiteral("ios_app"), S::ready, "на iPhone", "Хранится только на iPhone"},
        {QStringLiteral("macos_app"), S::ready, "на другом компьютере", "Удалена по сроку хранения или осталась на другом компьютере"},
        {std::nullopt, S::ready, "на устройстве, где шла запись", "Удалена по сроку хранения или осталась на другом компьютере"},
        {QStringLiteral("web"), S::failed, "на устройстве, где шла запись", "Хранится только на устройстве, где шла запись"},
        {QStringLiteral("ios_app"), S::processing, "на iPhone", "Будет доступна после обработки"},
    };
    for (const auto &c : cases) {
        ConversationRecord record;
        record.device = c.device;
        record.state = c.state;
        EXPECT_EQ(conversationRecordingDeviceText(record), QString::fromUtf8(c.device_text));
        EXPECT_EQ(conversationAudioAvailabilityText(record), QString::fromUtf8(c.availability));
    }
    EXPECT_EQ(conversationPrivateModeNotice(false, true),
              QStringLiteral("Включён режим «Только на этом компьютере». Чтобы собрать итоги, текст этого разговора уйдёт на "
                             "сервер Vesko и к AI-провайдеру. Там он не сохранится, аудио не отправляется."));
    EXPECT_TRUE(conversationPrivateModeNotice(true, false).startsWith(
        QStringLiteral("Разговор записан в режиме «Только на этом компьютере». Чтобы ответить на вопрос, ")));
}

TEST(ConversationDisplay, MarksGoInFrontOfTheirTurn)
{
    ConversationRecord record;
    for (const double start : {0.0, 10.0, 20.0}) {
        ConversationTurn turn;
        turn.id = int(record.turns.size());
        turn.start = start;
        record.turns.append(turn);
    }
    record.marks = {25, 5, 10};
    const ConversationMarks marks = conversationMarksByTurn(record);
    EXPECT_EQ(marks.byTurn, (std::map<int, QList<double>>{{1, {5, 10}}}));
    EXPECT_EQ(marks.trailing, QList<double>({25}));
    record.turns.clear();
    record.marks = {3, -1, 0};
    EXPECT_EQ(conversationMarksByTurn(record).trailing, QList<double>({0, 3})) << "above -1 only";
}

TEST(ConversationDisplay, DictionarySuggestions)
{
    struct Case {
        const char *before;
        const char *after;
        std::optional<std::pair<QString, QString>> expected;
    };
    const Case cases[] = {
        {"Позвони завтра утром", "Позвони послезавтра утром", std::pair{QStringLiteral("завтра"), QStringLiteral("послезавтра")}},
        {"Привет, мир!", "привет мир", std::nullopt},
        {"раз два три четыре", "раз пять шесть семь", std::nullopt},
        {"раз два", "раз новое слово два", std::nullopt},
        {"встреча в гугл мит", "встреча в Google Meet", std::pair{QStringLiteral("гугл мит"), QStringLiteral("Google Meet")}},
        {"ну , да", "ну да", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.before);
        EXPECT_EQ(dictionarySuggestion(QString::fromUtf8(c.before), QString::fromUtf8(c.after)), c.expected);
    }
    EXPECT_EQ(dictionaryWords(QStringLiteral("«Да», — сказал он.")), QStringList({QStringLiteral("Да"), QString(), QStringLiteral("сказал"), QStringLiteral("он")}));
}

TEST(ConversationDisplay, DeviceSpansAndCardActions)
{
    ConversationDeviceSpan span{12.5, QStringLiteral("Встроенный микрофон"), QStringLiteral("builtin"), 48000,
                                QStringLiteral("Наушники"), QStringLiteral("bluetooth"), true, QStringLiteral("start")};
    EXPECT_EQ(ConversationDeviceSpan::decode(span.encode()), span);
    json::Json missing = span.encode();
    missing.erase("reason");
    EXPECT_THROW(ConversationDeviceSpan::decode(missing), json::DecodeError);
    EXPECT_EQ((ConversationCardAction{ConversationCardAction::Kind::rename, QStringLiteral("ABC")}.id()), QStringLiteral("rename-ABC"));

    // The recorder's rule for another span: only the input's name and rate, the output's name
    // and the processing count.
    const struct {
        const char *change;
        std::function<void(ConversationDeviceSpan &)> apply;
        bool same;
    } changes[] = {
        {"nothing", [](ConversationDeviceSpan &) {}, true},
        {"a later moment", [](ConversationDeviceSpan &s) { s.t = 60; }, true},
        {"another reason", [](ConversationDeviceSpan &s) { s.reason = QStringLiteral("output_changed"); }, true},
        {"another input kind", [](ConversationDeviceSpan &s) { s.inputKind = QStringLiteral("usb"); }, true},
        {"another output kind", [](ConversationDeviceSpan &s) { s.outputKind = QStringLiteral("builtin"); }, true},
        {"another input", [](ConversationDeviceSpan &s) { s.input = QStringLiteral("Гарнитура"); }, false},
        {"another input rate", [](ConversationDeviceSpan &s) { s.inputRate = 44100; }, false},
        {"another output", [](ConversationDeviceSpan &s) { s.output = QStringLiteral("нет"); }, false},
        {"processing off", [](ConversationDeviceSpan &s) { s.processing = false; }, false},
    };
    for (const auto &c : changes) {
        ConversationDeviceSpan next = span;
        c.apply(next);
        EXPECT_EQ(span.sameDevices(next), c.same) << c.change;
        EXPECT_EQ(next.sameDevices(span), c.same) << c.change;
    }
    EXPECT_EQ((ConversationCardAction{ConversationCardAction::Kind::move, QStringLiteral("x")}.id()), QStringLiteral("move-x"));
    EXPECT_EQ((ConversationCardAction{ConversationCardAction::Kind::remove, QStringLiteral("x")}.id()), QStringLiteral("delete-x"));
}

} // namespace vesko::displaytest

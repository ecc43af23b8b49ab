// The shared conversation texts and values: counts with their nouns, where the audio is, the
// device-only notice, marks in the dialogue, dictionary suggestions, device spans, card actions.
#include "conversationdisplay.h"

#include <gtest/gtest.h>

using namespace vesko;

namespace vesko::displaytest {

// Checks the functions that turn counts, recording devices, marks and corrected text into what the
// conversation screens show. Each test passes plain values or a small record built in memory and
// compares the result, mostly as exact Russian text, so a change of wording in the code must be
// made here too. The counts follow the last digit, except that 11 to 14 take the third form: 21
// takes the first, 111 the third. Negative numbers take the third form too.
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
    // Processing comes before the device: an iPhone recording still in processing says only that
    // the audio will come later. A missing device gets the general device text, but its
    // availability line is the same as for another computer.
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
    // The marks are out of order on purpose. Each goes to the first turn that starts at or after
    // it: 5 and 10 both to turn 1, which starts at exactly 10. Nothing starts after 25, so it is
    // trailing.
    record.marks = {25, 5, 10};
    const ConversationMarks marks = conversationMarksByTurn(record);
    EXPECT_EQ(marks.byTurn, (std::map<int, QList<double>>{{1, {5, 10}}}));
    EXPECT_EQ(marks.trailing, QList<double>({25}));
    record.turns.clear();
    // Without turns the marks all become trailing, sorted, and the one at -1 is dropped.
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
    // A pair is offered only when one short run of words was replaced by another. Changes of case
    // or punctuation alone, a pure insertion and a run of three replaced words give nothing, while
    // two words for two are still accepted.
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
    // The lone dash gives an empty entry and is not skipped, so the words after it keep their
    // positions.
    EXPECT_EQ(dictionaryWords(QStringLiteral("«Да», — сказал он.")), QStringList({QStringLiteral("Да"), QString(), QStringLiteral("сказал"), QStringLiteral("он")}));
}

} // namespace vesko::displaytest

// Joining recognised pieces and the punctuation spacing.
#include "recognizersegments.h"

#include <gtest/gtest.h>

using namespace vesko::localrecognition;

namespace {

struct JoinCase {
    QStringList pieces;
    QString joined;
};

} // namespace

// Pieces are trimmed, blank ones are dropped and the rest are joined by one space: "  ", "Привет
// ", "", "\n", " Мир" gives "Привет мир". The case changes only where the text so far does not end
// a sentence.
TEST(RecognizerSegments, JoinLowerCasesAfterATextThatDoesNotEndASentence)
{
    // Closing quotes are looked through to find the sentence end: «Да!» ends one because of the
    // mark inside, «да» does not. An ellipsis counts as an end.
    const std::vector<JoinCase> cases = {
        {{"Привет.", "Как дела"}, "Привет. Как дела"},
        {{"Привет", "Как дела"}, "Привет как дела"},
        {{"Он сказал «да»", "Потом ушёл"}, "Он сказал «да» потом ушёл"},
        {{"Сказал: «Да!»", "Потом"}, "Сказал: «Да!» Потом"},
        {{"Так (вот)", "Дальше"}, "Так (вот) дальше"},
        {{"Ну…", "Дальше"}, "Ну… Дальше"},
        {{"Что?\"", "Дальше"}, "Что?\" Дальше"},
        {{"  ", "Привет ", "", "\n", " Мир"}, "Привет мир"},
        {{"", " "}, ""},
        {{}, ""},
        {{"Едем", "Москва"}, "Едем москва"},
        {{"Летит", "NASA запускает"}, "Летит NASA запускает"},
        {{"Звонит", "МегаФон"}, "Звонит МегаФон"},
        {{"Тариф", "A1 лучше"}, "Тариф A1 лучше"},
        {{"Then", "I'm here"}, "Then I'm here"},
        {{"Then", "I am"}, "Then I am"},
        {{"Пиши", "Ivan@mail.ru"}, "Пиши Ivan@mail.ru"},
        {{"Один", "…и всё"}, "Один …и всё"},
        {{"Один", "Два, три"}, "Один два, три"},
        {{"Один", "Я"}, "Один я"},
        {{"Text »", "»"}, "Text » »"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RecognizerSegments::join(c.pieces), c.joined) << c.pieces.join(QLatin1Char('|')).toStdString();
}

// Only the first letter is ever lowered. A further capital or a digit in the word protects it, as
// in "МегаФон" and "A1", and so does the English "I", while "Я" is lowered. An ordinary name such
// as "Москва" cannot be told from a sentence start and loses its capital.
TEST(RecognizerSegments, FirstWordKeepsItsCaseWhereItLooksLikeAName)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {"Москва стоит", "москва стоит"},
        {"NASA", "NASA"},
        {"ТАСС сообщает", "ТАСС сообщает"},
        {"Я", "я"},
        {"МегаФон", "МегаФон"},
        {"A1", "A1"},
        {"I", "I"},
        {"I’ll go", "I’ll go"},
        {"Ivan@mail", "Ivan@mail"},
        {"уже", "уже"},
        {"", ""},
        {"…Привет", "…Привет"},
        {"Да.Нет", "да.Нет"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(RecognizerSegments::lowercasingFirstWord(in), out) << in.toStdString();
}

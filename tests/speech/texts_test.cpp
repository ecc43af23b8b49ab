// The texts of recognised pieces: joining window texts, the first-word rule and the fillers.
#include <speech/texts.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace speech;

namespace {

// Shows where the pieces were split when a case fails. Empty pieces at the front leave no bar,
// because one is added only once there is text.
std::string joinedForTrace(const std::vector<std::string> &pieces)
{
    std::string out;
    for (const auto &p : pieces)
        out += (out.empty() ? "" : "|") + p;
    return out;
}

} // namespace

// The end of the text so far decides the case of the next piece's first word. Closing quotes and
// brackets are looked through: «Да!» ends a sentence, «да» does not.
TEST(JoinTexts, LowerCasesAfterATextThatDoesNotEndASentence)
{
    // Blank pieces add neither text nor a space, and they do not hide the text before them:
    // "Привет " and " Мир" still join as "Привет мир" across an empty piece and a newline.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"Привет.", "Как дела"}, "Привет. Как дела"},
        {{"Привет", "Как дела"}, "Привет как дела"},
        {{"Он сказал «да»", "Потом ушёл"}, "Он сказал «да» потом ушёл"},
        {{"Сказал: «Да!»", "Потом"}, "Сказал: «Да!» Потом"},
        {{"Так (вот)", "Дальше"}, "Так (вот) дальше"},
        {{"Ну…", "Дальше"}, "Ну… Дальше"},
        {{"Что?\"", "Дальше"}, "Что?\" Дальше"},
        {{"  ", "Привет ", "", "\n", " Мир"}, "Привет мир"},
        {{"\xC2\xA0Да\xE2\x80\x83", "\tНет\r\n"}, "Да нет"}, // no-break and em spaces, tabs and line ends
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
        {{"Счёт", "Ω равно"}, "Счёт ω равно"},              // Greek
        {{"Номер", "Ⅻ"}, "Номер Ⅻ"},                       // a letter number is no capital letter
        {{"a\xFF", "Bb"}, "a\xEF\xBF\xBD bb"},               // a bad byte becomes U+FFFD
    };
    for (const auto &[pieces, joined] : cases)
        EXPECT_EQ(joinTexts(pieces), joined) << joinedForTrace(pieces);
}

// A second capital or a digit in the word keeps its case, as in МегаФон and A1. A lone "Я" is
// lowered, while the English "I" stays.
TEST(JoinTexts, FirstWordKeepsItsCaseWhereItLooksLikeAName)
{
    // A full stop inside ends the word looked at, so "Да.Нет" loses its first capital, whereas
    // "Ivan@mail" keeps it. The dotted İ grows to two code points, so lowering can lengthen the
    // text.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Москва стоит", "москва стоит"},
        {"NASA", "NASA"},
        {"ТАСС сообщает", "ТАСС сообщает"},
        {"Я", "я"},
        {"МегаФон", "МегаФон"},
        {"A1", "A1"},
        {"Ab٣", "Ab٣"}, // an Arabic-Indic digit is a number too
        {"I", "I"},
        {"I’ll go", "I’ll go"},
        {"Ivan@mail", "Ivan@mail"},
        {"уже", "уже"},
        {"", ""},
        {"…Привет", "…Привет"},
        {"Да.Нет", "да.Нет"},
        {"İstanbul", "i̇stanbul"}, // the full lower case of the dotted capital
    };
    // After a text without sentence-final punctuation.
    for (const auto &[in, out] : cases)
        EXPECT_EQ(joinTexts({"Так", in}), in.empty() ? "Так" : "Так " + out) << in;
}

TEST(Fillers, WhichWordsAreFillers)
{
    // Each word follows "да ", so the expected result also shows that the space before the filler
    // goes.
    for (const char *w : {"э", "ээ", "Э", "мм", "ммм", "хм", "Хмм", "эм", "эммм", "э-э", "ээ-э", "м-м", "Э-э-э"})
        EXPECT_EQ(removingFillers(std::string("да ") + w), "да") << w;
    // The whole word must fit the pattern: a single "м", a loose hyphen or mixed parts such as
    // "э-м" leave the text unchanged.
    for (const char *w : {"м", "мама", "эх", "хмх", "эмэ", "э-", "-э", "э-м", "м-", "да", "хо"})
        EXPECT_EQ(removingFillers(std::string("да ") + w), std::string("да ") + w) << w;
}

TEST(Fillers, RemovalCarriesPunctuationAndCapitals)
{
    // A filler's sentence mark moves to the word before it, replacing a comma ("так, э?" gives
    // "так?") but not an earlier full stop ("вот. э?" gives "вот."). Its capital passes on only at
    // the start of a sentence, so "ну Э-э-э, да" gives "ну да". A comma at the very end goes even
    // without a filler, and runs of spaces shrink to one.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Привет. Э, как дела", "Привет. Как дела"},
        {"так вот э.", "так вот."},
        {"так, э?", "так?"},
        {"привет, э", "привет"},
        {"Ээ, да", "Да"},
        {"м да", "м да"},
        {"мама мыла", "мама мыла"},
        {"Эх, хорошо", "Эх, хорошо"},
        {"ну Э-э-э, да", "ну да"},
        {"Да. Хмм... Нет", "Да. Нет"},
        {"Да. хм нет", "Да. нет"},
        {"да, мм, нет, эм, ну", "да, нет, ну"},
        {"вот э!", "вот!"},
        {"вот. э?", "вот."},
        {"э", ""},
        {"  два   пробела  ", "два пробела"},
        {"конец,", "конец"},
        {"Э, ёлка", "Ёлка"},
        {"Э, straße", "Straße"},
        {"Э, ßo", "SSo"}, // the full upper case
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(removingFillers(in), out) << in;
}

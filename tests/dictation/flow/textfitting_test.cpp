// Fitting a dictated text to the text before the insertion point.
#include <dictation/flow/dictationflow.h>

#include <gtest/gtest.h>

using namespace vesko::flow;

namespace {

// One row per example. The rules checked are when the first letter is lowered, when a space goes
// in front and when one goes behind.
struct FitCase {
    // Printed with a mismatch, since every row runs through the same expectation.
    const char *name;
    // nullopt and an empty string are separate inputs with the same result: no leading space, and
    // the capital stays.
    std::optional<QString> preceding;
    QString dictated;
    // Words whose capital is kept. The comparison ignores case but takes the whole word: "москва"
    // protects "Москва", while "Москве" is still lowered.
    QStringList keep;
    // Compared exactly, outer spaces included, because they decide whether the pasted text touches
    // its neighbours.
    QString expected;
};

// Traced for "Привет," and "Как дела": the comma ends no sentence, so the capital is lowered; no
// whitespace follows the comma, so a space goes in front; the dictation ends in a letter, so one
// goes behind, giving " как дела ".
TEST(TextFitting, Examples)
{
    const QStringList none;
    // Some rows pin two rules at once. "Итог:\n" shows that the line break already separates the
    // texts, and that the colon before it does not start a sentence. An empty dictation after "и"
    // gives one space, not two, because the leading space already ends the result in whitespace.
    const std::vector<FitCase> cases = {
        {"continues after a comma and a space", QStringLiteral("Привет, "), QStringLiteral("Как дела"), none, QStringLiteral("как дела ")},
        {"touching text gets a space", QStringLiteral("Привет,"), QStringLiteral("Как дела"), none, QStringLiteral(" как дела ")},
        {"period starts a sentence", QStringLiteral("Готово."), QStringLiteral("Дальше"), none, QStringLiteral(" Дальше ")},
        {"exclamation", QStringLiteral("Готово!"), QStringLiteral("Дальше"), none, QStringLiteral(" Дальше ")},
        {"question", QStringLiteral("Готово?"), QStringLiteral("Дальше"), none, QStringLiteral(" Дальше ")},
        {"line break skipped, colon no terminator", QStringLiteral("Итог:\n"), QStringLiteral("Первое"), none, QStringLiteral("первое ")},
        {"ellipsis character continues", QStringLiteral("Ну…"), QStringLiteral("Ладно"), none, QStringLiteral(" ладно ")},
        {"acronym stays", QStringLiteral("про"), QStringLiteral("NASA запускает"), none, QStringLiteral(" NASA запускает ")},
        {"Cyrillic acronym stays", QStringLiteral("в"), QStringLiteral("МГУ учится"), none, QStringLiteral(" МГУ учится ")},
        {"single capital is lowered", QStringLiteral("и"), QStringLiteral("Я думаю"), none, QStringLiteral(" я думаю ")},
        {"keep-case word, any case", QStringLiteral("в"), QStringLiteral("Москва"), {QStringLiteral("москва")}, QStringLiteral(" Москва ")},
        {"keep-case word must match whole", QStringLiteral("в"), QStringLiteral("Москве"), {QStringLiteral("москва")}, QStringLiteral(" москве ")},
        {"mixed-case name", QStringLiteral("у"), QStringLiteral("McDonald's рядом"), none, QStringLiteral(" McDonald's рядом ")},
        {"lower first letter untouched", QStringLiteral("купил"), QStringLiteral("iPhone"), none, QStringLiteral(" iPhone ")},
        {"no preceding text", std::nullopt, QStringLiteral("Привет"), none, QStringLiteral("Привет ")},
        {"empty preceding text", QString(), QStringLiteral("Привет"), none, QStringLiteral("Привет ")},
        {"spaces only", QStringLiteral("   "), QStringLiteral("Привет"), none, QStringLiteral("Привет ")},
        {"already ends in whitespace", QStringLiteral("а"), QStringLiteral("Вот\n"), none, QStringLiteral(" вот\n")},
        {"no-break space counts as whitespace", QStringLiteral("и\u00a0"), QStringLiteral("Тут"), none, QStringLiteral("тут ")},
        {"only the first letter changes", QStringLiteral("и"), QStringLiteral("Вася Пупкин"), none, QStringLiteral(" вася Пупкин ")},
        {"empty dictation", QStringLiteral("и"), QString(), none, QStringLiteral(" ")},
        {"empty dictation, nothing before", std::nullopt, QString(), none, QString()},
        {"quote first is not upper case", QStringLiteral("сказал"), QStringLiteral("«Да»"), none, QStringLiteral(" «Да» ")},
        {"decomposed capital is one character", QStringLiteral("и"), QStringLiteral("E\u0301ще"), none, QStringLiteral(" e\u0301ще ")},
        {"emoji before keeps the space rule", QStringLiteral("ок 👍"), QStringLiteral("Да"), none, QStringLiteral(" да ")},
    };
    // The function takes the dictated text first and the preceding text second, the reverse of the
    // row's field order.
    for (const auto &c : cases)
        EXPECT_EQ(adjustCaseForPrecedingText(c.dictated, c.preceding, c.keep), c.expected) << c.name;
}

} // namespace

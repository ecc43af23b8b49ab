// What a selection handed over from another program gives the dictionary page: its simplified
// text when it can be a key, else the hint of what to select.
#include <dictionary/dictionarypagerequests.h>

#include <gtest/gtest.h>

namespace selected_word_test {

using namespace vesko;

TEST(SelectedWord, OnlyASelectionThatCanBeAKeyBecomesAWord)
{
    const QString none = QStringLiteral("Выдели слово или название.");
    const QString tooLong = QStringLiteral("Выдели слово или название длиной до 64 символов.");
    const QString sixtyFour(64, QChar(u'ж'));
    const struct {
        const char *name;
        std::optional<QString> selection;
        std::optional<QString> word;
        QString hint;
    } cases[] = {
        {"no selection", std::nullopt, std::nullopt, none},
        {"empty", QString(), std::nullopt, tooLong},
        {"white space only", QStringLiteral("   \n\t "), std::nullopt, tooLong},
        {"a word", QStringLiteral("Vesko"), QStringLiteral("Vesko"), QString()},
        {"simplified", QStringLiteral("  Новый   Год \n"), QStringLiteral("Новый Год"), QString()},
        {"64 units", sixtyFour, sixtyFour, QString()},
        {"65 units", sixtyFour + QStringLiteral("ы"), std::nullopt, tooLong},
        {"64 once simplified", QStringLiteral("  ") + sixtyFour + QStringLiteral("  "), sixtyFour, QString()},
        // A flag is four UTF-16 units: sixteen of them fill a key.
        {"16 flags", QString(QStringLiteral("🇷🇺")).repeated(16), QString(QStringLiteral("🇷🇺")).repeated(16), QString()},
        {"17 flags", QString(QStringLiteral("🇷🇺")).repeated(17), std::nullopt, tooLong},
    };
    for (const auto &c : cases) {
        const SelectedWord selected = wordOfSelection(c.selection);
        EXPECT_EQ(selected.word, c.word) << c.name;
        EXPECT_EQ(selected.hint, c.hint) << c.name;
    }
}

} // namespace selected_word_test

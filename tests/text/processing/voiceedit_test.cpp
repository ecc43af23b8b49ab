/*
 * Runs spoken editing commands, in Russian and English, against sample texts and compares the
 * edited text or the kind of failure. A table drives the main entry point, which either returns
 * the new text or throws; separate tests cover growth past the size limit, the parsing helpers and
 * the messages shown to the user.
 */
#include "voiceeditcommands.h"

#include <gtest/gtest.h>

using namespace vesko;
using namespace Qt::StringLiterals;
namespace V = vesko::VoiceEditCommands;
using Case = V::Failure::Case;

namespace {

// One table row: expected holds either the resulting text or the failure case, and the alternative
// in use says which way the call must end.
struct Command {
    QString instruction;
    QString text;
    std::variant<QString, Case> expected;
};

std::string show(const QString &s) { return s.toStdString(); }

TEST(VoiceEditCommands, Table)
{
    // Phrases match whole words in any case, so "завтра" is replaced in "Завтра" but not inside
    // "послезавтра". They are taken literally: "$1" and parentheses have no pattern meaning.
    // "замени а на б на в" splits at the first "на", giving "б на в" as the replacement. Limits
    // count UTF-16 units: 20,000 of text pass, while 20,001, an empty text or a 4,001-unit
    // instruction fail as tooLarge.
    const std::vector<Command> table{
        {u"Всё строчными."_s, u"Привет МИР"_s, u"привет мир"_s},
        {u"  remove extra spaces!!"_s, u"a   b"_s, u"a b"_s},
        {u"заглавными"_s, u"привет"_s, u"ПРИВЕТ"_s},
        {u"с заглавной"_s, u"привет мир"_s, u"Привет мир"_s},
        {u"с заглавной"_s, u"iPhone купил"_s, u"iPhone купил"_s},
        {u"начни с заглавной"_s, u"www.site.ru открыт"_s, u"www.site.ru открыт"_s},
        {u"убери точку"_s, u"Готово."_s, u"Готово"_s},
        {u"remove final period"_s, u"Wait.."_s, u"Wait.."_s},
        {u"без точки"_s, u"и т.д."_s, u"и т.д."_s},
        {u"без точки"_s, u"А. С."_s, u"А. С."_s},
        {u"добавь точку"_s, u"Готово"_s, u"Готово."_s},
        {u"добавь точку"_s, u"Готово?"_s, u"Готово?"_s},
        {u"добавь точку"_s, u"Готово)"_s, u"Готово)"_s},
        {u"поставь точку"_s, u"Шаг 2"_s, u"Шаг 2."_s},
        {u"Замени завтра на сегодня"_s, u"Завтра и послезавтра, завтра."_s, u"сегодня и послезавтра, сегодня."_s},
        {u"замени а на б на в"_s, u"а и а"_s, u"б на в и б на в"_s},
        {u"замени «кот» на «пёс»"_s, u"Кот и котёнок"_s, u"пёс и котёнок"_s},
        {u"замени \"\" на пёс"_s, u"кот"_s, Case::notFound},
        {u"replace cost with $1"_s, u"cost and \\ cost"_s, u"$1 and \\ $1"_s},
        {u"удали (черновик)"_s, u"Текст (черновик) готов"_s, u"Текст  готов"_s},
        {u"удали очень"_s, u"очень очень хорошо"_s, u"  хорошо"_s},
        {u"удали лишние пробелы"_s, u"a  b"_s, u"a b"_s},
        {u"удали нечто"_s, u"текст"_s, Case::notFound},
        {u"добавь в начало Итак,"_s, u" текст"_s, u"Итак, текст"_s},
        {u"добавь в начало Итак"_s, u"текст"_s, u"Итак текст"_s},
        {u"добавь в конец спасибо"_s, u"Привет"_s, u"Привет спасибо"_s},
        {u"добавь в конец спасибо"_s, u"Привет "_s, u"Привет спасибо"_s},
        {u"append 'thanks'"_s, u"Hi"_s, u"Hi thanks"_s},
        {u"сделай что-нибудь"_s, u"текст"_s, Case::unsupported},
        {u""_s, u"текст"_s, Case::unsupported},
        {u"всё строчными"_s, u""_s, Case::tooLarge},
        {u"всё строчными"_s, QString(20001, u'а'), Case::tooLarge},
        {u"всё строчными"_s, QString(20000, u'А'), QString(20000, u'а')},
        {QString(4001, u'я'), u"текст"_s, Case::tooLarge},
        {u"убери лишние пробелы"_s, u"a \t b\r\n  c  "_s, u"a b\r\nc"_s},
        // ß upper-cases to SS: 12,001 of them grow past 24,000 units.
        {u"uppercase"_s, QString(12001, u'ß'), Case::tooLarge},
    };
    for (const Command &c : table) {
        try {
            const QString out = V::apply(c.instruction, c.text);
            // The check comes before std::get, which would throw on the wrong alternative. ASSERT
            // ends the whole table, whereas a wrong value below only fails its row. left(80) keeps
            // 20,000-character results out of the message.
            ASSERT_TRUE(std::holds_alternative<QString>(c.expected)) << show(c.instruction) << " gave " << show(out.left(80));
            EXPECT_EQ(out, std::get<QString>(c.expected)) << show(c.instruction);
        } catch (const V::Failure &f) {
            ASSERT_TRUE(std::holds_alternative<Case>(c.expected)) << show(c.instruction) << " failed " << f.what();
            EXPECT_EQ(f.errorCase(), std::get<Case>(c.expected)) << show(c.instruction);
        }
    }
}

TEST(VoiceEditCommands, ReplacementGrowingPastTheLimit)
{
    QString text;
    // Each round adds 4 + 15 + 1 = 20 units, so 1,000 rounds give exactly the 20,000 allowed as
    // input. "котярище" is five units longer than "кот", so the result would be 25,000 units,
    // above the 24,000 allowed for output.
    for (int i = 0; i < 1000; ++i)
        text += u"кот "_s + QString(15, u'x') + u" "_s;
    ASSERT_EQ(text.size(), 20000);
    EXPECT_THROW(V::apply(u"замени кот на котярище"_s, text), V::Failure);
    // The try block alone would pass if nothing were thrown; the check above rules that out, and
    // this one looks at the case.
    try {
        V::apply(u"замени кот на котярище"_s, text);
    } catch (const V::Failure &f) {
        EXPECT_EQ(f.errorCase(), Case::tooLarge);
    }
    // Within the limit the same replacement goes through.
    EXPECT_EQ(V::apply(u"замени кот на кошка"_s, text.left(4000)).count(u"кошка"_s), 200);
}

TEST(VoiceEditCommands, HelpersAndMessages)
{
    // Outer blanks go first, then one matching pair of quotes. Blanks inside the quotes are kept,
    // and a lone or unpaired quote stays as it is.
    EXPECT_EQ(V::cleanedArgument(u"  «кот»  "_s), u"кот"_s);
    EXPECT_EQ(V::cleanedArgument(u"“ кот ”"_s), u" кот "_s);
    EXPECT_EQ(V::cleanedArgument(u"\""_s), u"\""_s);
    EXPECT_EQ(V::cleanedArgument(u"«кот"_s), u"«кот"_s);
    // A group that took no part gives an empty string. An empty list means a match without groups,
    // whereas nullopt means no match or an invalid pattern.
    EXPECT_EQ(V::captures(u"^(a)(b)?$"_s, u"A"_s), (std::vector<QString>{u"A"_s, u""_s}));
    EXPECT_EQ(V::captures(u"^x$"_s, u"y"_s), std::nullopt);
    EXPECT_EQ(V::captures(u"^x$"_s, u"X"_s), std::vector<QString>{});
    EXPECT_EQ(V::captures(u"(unclosed"_s, u"x"_s), std::nullopt);
    // Runs of blanks, including no-break and em spaces, shrink to one space and vanish at line
    // edges, but line breaks stay.
    EXPECT_EQ(V::tidySpaces(u"\n\n  a\u00a0\u2003b \n"_s), u"\n\na b\n"_s);
    EXPECT_EQ(V::Failure(Case::tooLarge).errorDescription(), u"Для голосовой правки выдели текст до 20 000 символов."_s);
    EXPECT_TRUE(V::Failure(Case::unsupported).errorDescription().startsWith(u"Команда пока не поддерживается."_s));
    EXPECT_EQ(V::Failure(Case::notFound).errorDescription(),
              u"Указанная фраза не найдена в выделенном тексте. Исходный текст сохранён."_s);
}

} // namespace

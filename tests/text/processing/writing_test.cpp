/*
 * Exercises writing preferences from the choice of a style down to the stored bytes, and the rich
 * text that a snippet may carry. Style lookup runs on a bare configuration, while the preference
 * tests work through a settings store and an owner, which must be loaded before a setter has an
 * effect. From then on an accepted change goes to the store under a key made from the owner, and a
 * refused one leaves an error text and the old configuration. The RTF tests write and read runs
 * directly and then through a snippet, whose plain text decides whether its rich text still
 * counts.
 */
#include "snippetrtf.h"
#include "writingconfiguration.h"

#include <support/typedsettings.h>

#include <recordtext.h>
#include <gtest/gtest.h>

using namespace vesko;
using namespace Qt::StringLiterals;
using Style = WritingStyle;
using Category = WritingCategory;

namespace {

// The lower case matters: one test loads the upper-case form and expects this spelling back, and
// the storage keys are built from it.
const QString owner = u"7c9e6679-7425-40de-944b-e07fc1f90ae7"_s;
// Expected for four different limits: the number of snippets, the number of application rules, the
// length of a rule's key and the encoded size.
const QString limitMessage = u"Слишком много данных в шаблонах. Сократи или удали часть записей."_s;
const QString snippetMessage = u"Добавь фразу до 60 символов и текст до 4000 символов."_s;
const QString loadMessage = u"Не удалось прочитать сохранённые шаблоны. Исходные данные не изменены."_s;

// Draws a new id on each call, so two snippets made here with the same phrase clash by phrase and
// not by id. Rich text is left absent.
Snippet snippet(const QString &trigger, const QString &text = u"Текст"_s)
{
    return {QUuid::createUuid(), trigger, text, std::nullopt};
}

TEST(WritingConfiguration, StyleLookup)
{
    WritingConfiguration c;
    EXPECT_EQ(c.style(u"org.telegram.desktop"_s, std::nullopt), Style::unchanged);
    c.categoryStyles[u"personal"_s] = Style::casual;
    c.applicationStyles[u"firefox"_s] = Style::formal;
    c.applicationStyles[u"firefox:mail.google.com"_s] = Style::lowercase;
    // No application rule exists for this bundle, so the lookup falls back to its category,
    // personal.
    EXPECT_EQ(c.style(u"org.telegram.desktop"_s, std::nullopt), Style::casual);
    // The key with the host wins over the plain application key, which would have given formal.
    EXPECT_EQ(c.style(u"firefox"_s, u"mail.google.com"_s), Style::lowercase);
    EXPECT_EQ(c.style(u"firefox"_s, std::nullopt), Style::formal);
    // The capital M misses the host rule, and the lookup then falls to the plain firefox rule
    // instead of ending at unchanged.
    EXPECT_EQ(c.style(u"firefox"_s, u"Mail.google.com"_s), Style::formal); // exact host only
    EXPECT_EQ(c.style(u"org.gnome.Evolution"_s, std::nullopt), Style::unchanged); // email has no entry
}

TEST(WritingConfiguration, Classification)
{
    struct Case {
        QString bundle;
        std::optional<QString> site;
        Category expected;
    };
    // The rows fix precedence as well as matches: a bundle with both xcode and mail in it is
    // coding, not email. A browser is judged by its site, so firefox alone is other and with a
    // mail host it is email. The bare word code is not enough for coding.
    const std::vector<Case> cases{
        {u"com.apple.mail"_s, {}, Category::email},
        {u"com.apple.dt.xcode.mail"_s, {}, Category::coding},
        {u"firefox"_s, u"mail.google.com"_s, Category::email},
        {u"firefox"_s, {}, Category::other},
        {u"org.gnome.Terminal"_s, {}, Category::coding},
        {u"org.mozilla.Thunderbird"_s, {}, Category::email},
        {u"com.slack.Slack"_s, {}, Category::work},
        {u"org.telegram.desktop"_s, {}, Category::personal},
        {u"code"_s, {}, Category::other},
    };
    for (const auto &c : cases)
        EXPECT_EQ(classifyWritingCategory(c.bundle, c.site), c.expected) << c.bundle.toStdString();
}

TEST(WritingPreferences, SettersStoreAndPublish)
{
    TypedSettings defaults;
    WritingPreferences prefs(defaults);
    prefs.setStyle(Style::formal, Category::email); // no owner yet: nothing happens
    EXPECT_TRUE(prefs.configuration().categoryStyles.empty());

    prefs.load(owner.toUpper());
    EXPECT_EQ(prefs.owner(), owner);
    // Unchanged is stored as a value of its own. It stays in the map and in the JSON, unlike
    // nullopt, which removes an entry.
    prefs.setStyle(Style::unchanged, Category::email);
    EXPECT_EQ(prefs.configuration().categoryStyles.at(u"email"_s), Style::unchanged);
    // An empty site is not the same as no site: the key becomes the bundle with a trailing colon.
    prefs.setStyle(Style::casual, u"org.telegram.desktop"_s, u""_s);
    EXPECT_TRUE(prefs.configuration().applicationStyles.count(u"org.telegram.desktop:"_s));
    // Removal has to pass the same empty site, or it would address the key without the colon and
    // leave the entry in place.
    prefs.setStyle(std::nullopt, u"org.telegram.desktop"_s, u""_s);
    EXPECT_TRUE(prefs.configuration().applicationStyles.empty());

    const QByteArray stored = defaults.dataValue(WritingPreferences::keyFor(owner));
    // Compared as exact text, so the order of the members and the presence of empty containers are
    // part of the stored format.
    EXPECT_EQ(stored, R"({"categoryStyles":{"email":"unchanged"},"applicationStyles":{},"snippets":[]})");

    WritingPreferences other(defaults);
    other.load(owner);
    EXPECT_EQ(other.configuration(), prefs.configuration());
    // A malformed id also drops the owner loaded before, so the save below has nowhere to write
    // and returns false.
    other.load(u"not-a-uuid"_s);
    EXPECT_FALSE(other.owner());
    EXPECT_FALSE(other.save(prefs.configuration()));
}

TEST(WritingPreferences, SnippetRules)
{
    TypedSettings defaults;
    WritingPreferences prefs(defaults);
    prefs.load(owner);
    Snippet first = snippet(u"  Подпись \n"_s);
    ASSERT_TRUE(prefs.saveSnippet(first));
    EXPECT_EQ(prefs.configuration().snippets[0].trigger, u"Подпись"_s);
    // The id is new and the phrase differs from the stored one only in case, which is enough to
    // count as a duplicate.
    EXPECT_FALSE(prefs.saveSnippet(snippet(u"подпись"_s)));
    EXPECT_EQ(prefs.errorText(), u"Такая голосовая фраза уже есть. Выбери другую."_s);
    first.text = u"Новый"_s;
    // The local copy still has its blanks, so the phrase is trimmed again before it is compared.
    // The entry with this id is replaced in place, which is why the count stays at one.
    EXPECT_TRUE(prefs.saveSnippet(first)); // same id, same trigger
    EXPECT_FALSE(prefs.error());
    EXPECT_EQ(prefs.configuration().snippets.size(), 1u);
    EXPECT_EQ(prefs.configuration().snippets[0].text, u"Новый"_s);

    struct Case {
        Snippet s;
        bool accepted;
    };
    // One byte above 64 KiB (65,536), with a valid phrase and text, so the rich text alone causes
    // the refusal.
    Snippet bigRtf = snippet(u"rtf"_s);
    bigRtf.rtf = QByteArray(65537, 'x');
    // Pairs around each boundary: 60 and 61 for the phrase, 4,000 and 4,001 for the text. A phrase
    // of punctuation alone counts as empty. In the row with the combining mark the text has 8,000
    // UTF-16 units, so a check on QString::size() would refuse it.
    const std::vector<Case> limits{
        {snippet(u"…!"_s), false},
        {snippet(QString(61, u'я')), false},
        {snippet(QString(60, u'я')), true},
        {snippet(u"пусто"_s, u""_s), false},
        {snippet(u"длинно"_s, QString(4001, u'т')), false},
        {snippet(u"ровно"_s, QString(4000, u'т')), true},
        {snippet(u"ёж"_s, QString(4000, u'е') .replace(u"е"_s, u"е\u0308"_s)), true}, // 4,000 characters
        {bigRtf, false},
    };
    for (const auto &c : limits) {
        EXPECT_EQ(prefs.saveSnippet(c.s), c.accepted) << c.s.trigger.toStdString();
        if (!c.accepted) {
            EXPECT_EQ(prefs.errorText(), snippetMessage);
        }
    }
    const auto before = prefs.configuration();
    // An unknown id is ignored and leaves the configuration equal to the one before.
    prefs.deleteSnippet(QUuid::createUuid());
    EXPECT_EQ(prefs.configuration(), before);
    prefs.deleteSnippet(first.id);
    EXPECT_EQ(prefs.configuration().snippets.size(), before.snippets.size() - 1);
}

TEST(WritingPreferences, LimitsOfTheWholeConfiguration)
{
    TypedSettings defaults;
    WritingPreferences prefs(defaults);
    prefs.load(owner);
    WritingConfiguration c;
    for (int i = 0; i < 1000; ++i)
        c.snippets.push_back(snippet(u"фраза "_s + QString::number(i)));
    // A thousand snippets is the last accepted count, and the next one is refused with the limit
    // text, not the snippet text, since the snippet itself is valid.
    ASSERT_TRUE(prefs.save(c));
    EXPECT_FALSE(prefs.saveSnippet(snippet(u"ещё одна"_s)));
    EXPECT_EQ(prefs.errorText(), limitMessage);

    WritingConfiguration rules;
    for (int i = 0; i < 256; ++i)
        rules.applicationStyles[u"app"_s + QString::number(i)] = Style::formal;
    ASSERT_TRUE(prefs.save(rules));
    // The loop made app0 to app255, so this is rule 257. The setter returns nothing here, and the
    // refusal shows in the error text and the unchanged count.
    prefs.setStyle(Style::formal, u"app256"_s, std::nullopt);
    EXPECT_EQ(prefs.errorText(), limitMessage);
    EXPECT_EQ(prefs.configuration().applicationStyles.size(), 256u);

    WritingConfiguration longKey;
    // The key length is checked apart from the number of rules: 513 characters fail even for a
    // single rule, 512 pass.
    longKey.applicationStyles[QString(513, u'a')] = Style::formal;
    EXPECT_FALSE(prefs.save(longKey));
    EXPECT_EQ(prefs.errorText(), limitMessage);
    longKey.applicationStyles = {{QString(512, u'a'), Style::formal}};
    EXPECT_TRUE(prefs.save(longKey));

    // Over a megabyte encoded.
    WritingConfiguration huge;
    // Each snippet is within its own limits and 300 is below the count limit. The letter takes two
    // bytes in UTF-8, so the texts alone come to 300 × 4,000 × 2 = 2,400,000 bytes.
    for (int i = 0; i < 300; ++i)
        huge.snippets.push_back(snippet(u"ф"_s + QString::number(i), QString(4000, u'ж')));
    EXPECT_FALSE(prefs.save(huge));
    EXPECT_EQ(prefs.errorText(), limitMessage);
}

TEST(WritingPreferences, UnreadableValueIsKeptUntilConfirmed)
{
    // An unknown category, an unknown style, a missing member and text that is no JSON. One bad
    // entry makes the whole value unreadable; nothing is loaded in part.
    const std::vector<QByteArray> unreadable{
        R"({"categoryStyles":{"mail":"formal"},"applicationStyles":{},"snippets":[]})",
        R"({"categoryStyles":{"email":"bold"},"applicationStyles":{},"snippets":[]})",
        R"({"categoryStyles":{},"applicationStyles":{}})",
        "not json",
    };
    for (const QByteArray &bytes : unreadable) {
        TypedSettings defaults;
        defaults.setValue(WritingPreferences::keyFor(owner), bytes);
        WritingPreferences prefs(defaults);
        prefs.load(owner);
        EXPECT_EQ(prefs.errorText(), loadMessage) << bytes.toStdString();
        EXPECT_EQ(prefs.configuration(), WritingConfiguration{});
        EXPECT_TRUE(prefs.hasUnreadableStoredValue());
        // Loading already puts a copy under the second key, before anything is changed.
        EXPECT_EQ(defaults.dataValue(WritingPreferences::unreadableKeyFor(owner)), bytes);

        // Without the confirmation this setter must not reach the store, or it would overwrite
        // bytes the user may still want.
        prefs.setStyle(Style::formal, Category::email);
        EXPECT_EQ(defaults.dataValue(WritingPreferences::keyFor(owner)), bytes);
        prefs.confirmReplacingUnreadable();
        prefs.setStyle(Style::formal, Category::email);
        EXPECT_NE(defaults.dataValue(WritingPreferences::keyFor(owner)), bytes);
        // The copy outlives the replacement, so the old bytes can still be found after the new
        // value is written.
        EXPECT_EQ(defaults.dataValue(WritingPreferences::unreadableKeyFor(owner)), bytes);
    }
    // Over the size limit: no message, kept as well.
    TypedSettings defaults;
    // One byte over 1 MiB (1,048,576).
    defaults.setValue(WritingPreferences::keyFor(owner), QByteArray(1048577, ' '));
    WritingPreferences prefs(defaults);
    prefs.load(owner);
    EXPECT_FALSE(prefs.error());
    EXPECT_TRUE(prefs.hasUnreadableStoredValue());
}

TEST(WritingRecords, SnippetAndCaptureJson)
{
    Snippet s{QUuid(u"3f2504e0-4f89-41d3-9a0c-0305e82c3301"_s), u"адрес"_s, u"Москва"_s, QByteArray("{\\rtf1 x}")};
    WritingCapture capture{Style::casual, {s}, {u"Vesko"_s}};
    const std::string text = coding::encodeText(capture, coding::KeyStyle::plain);
    // The id is written in upper case without braces although it was given in lower case, and the
    // rich text bytes go out as Base64.
    EXPECT_EQ(text, R"({"style":"casual","snippets":[{"id":"3F2504E0-4F89-41D3-9A0C-0305E82C3301","trigger":"адрес",)"
                    R"("text":"Москва","rtf":"e1xydGYxIHh9"}],"protectedWords":["Vesko"]})");
    EXPECT_EQ(coding::decodeText<WritingCapture>(text, coding::KeyStyle::plain), capture);
}

TEST(SnippetRtf, BoldAndItalicSurviveARoundTrip)
{
    // Braces and the backslash are RTF syntax and must be escaped, the line break needs a control
    // word, and the emoji takes two UTF-16 units. Each would come back changed if written as it
    // stands.
    const std::vector<snippetrtf::Run> runs{{u"Обычный, "_s},
                                            {u"жирный"_s, true},
                                            {u" и "_s},
                                            {u"курсив {\\}"_s, false, true},
                                            {u"\nоба 👍"_s, true, true, true}};
    const QByteArray rtf = snippetrtf::write(runs);
    const auto back = snippetrtf::read(rtf);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, runs);
    // Bytes that are not RTF give no value, which a caller can tell from a document with no runs.
    EXPECT_FALSE(snippetrtf::read("plain text"));
}

TEST(SnippetRtf, ReadsForeignDocumentsAndDropsAttachments)
{
    // The hex escapes are bytes of code page 1251, named in the header, and spell the first word
    // in two halves with bold switched on between them. Font table, colours, picture and generator
    // must leave no text, and the paragraph mark becomes a line break.
    const QByteArray doc = "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fnil Arial;}}"
                           "{\\colortbl;\\red0\\green0\\blue0;}"
                           "\\f0\\fs24 \\'cf\\'f0\\'e8\\b \\'e2\\'e5\\'f2\\b0{\\pict\\pngblip 89504e47}"
                           "{\\*\\generator Word;}\\par\\i x\\i0}";
    const auto runs = snippetrtf::read(doc);
    ASSERT_TRUE(runs);
    EXPECT_EQ(snippetrtf::plainText(*runs), u"Привет\nx"_s);
    ASSERT_GE(runs->size(), 2u);
    // The change to bold splits the word, so the second run holds only its last three letters.
    EXPECT_EQ(runs->at(1), (snippetrtf::Run{u"вет"_s, true}));

    // The rich text is used while its plain form equals the text. Once the text is changed below,
    // the stale document is passed over and one unformatted run is made from the text.
    Snippet s{QUuid::createUuid(), u"t"_s, u"Привет\nx"_s, doc};
    EXPECT_EQ(s.attributedText(), *runs);
    s.text = u"Другое"_s;
    EXPECT_EQ(s.attributedText(), (std::vector<snippetrtf::Run>{{u"Другое"_s}}));
}

} // namespace

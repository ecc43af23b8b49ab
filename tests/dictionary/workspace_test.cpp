// The dictionary page's model over a real manager on a virtual clock: the list, the editor,
// the notices with their undo, and the handover of words from outside.
#include "dictionarytestsupport.h"

#include "clock.h"

#include <dictionary/workspace/dictionaryworkspacemodel.h>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::dictionary;
using namespace vesko::test;
using namespace Qt::StringLiterals;

namespace {

// Takes UTF-8, so Cyrillic literals work as well as Latin ones. With only a spelling given, the
// entry has no variants and is not vocabulary.
VeskoDictionaryEntry entry(const char *word, std::vector<QString> alternatives = {}, bool vocabulary = false)
{
    return VeskoDictionaryEntry{QString::fromUtf8(word), std::move(alternatives), vocabulary};
}

// Reduces entries to their spellings in the order given, so a comparison checks order and
// selection but says nothing of variants or the vocabulary flag.
QStringList words(const std::vector<VeskoDictionaryEntry> &entries)
{
    QStringList result;
    for (const auto &e : entries)
        result << e.word;
    return result;
}

// The first argument lists vocabulary words, the second pairs a misheard variant with its right
// spelling. A spelling counts as vocabulary only when the first list names it.
TEST(DictionaryGrouping, OneEntryPerSpellingWithSortedVariants)
{
    // "Kiwi" comes in four times, twice as a word and twice as the target of a pair, and must give
    // one entry. The pairs arrive as kiwy, kivi, so the expected kivi, kiwy shows the sorting.
    const auto kiwi = DictionaryRuleGraph::entries({u"Kiwi"_s, u"Kiwi"_s}, {{u"kiwy"_s, u"Kiwi"_s}, {u"kivi"_s, u"Kiwi"_s}});
    ASSERT_EQ(kiwi.size(), 1u);
    EXPECT_EQ(kiwi[0], entry("Kiwi", {u"kivi"_s, u"kiwy"_s}, true));

    // Zeta is known only through its pairs: it still gets an entry, with the flag off.
    const auto zeta = DictionaryRuleGraph::entries({}, {{u"b"_s, u"Zeta"_s}, {u"a"_s, u"Zeta"_s}});
    ASSERT_EQ(zeta.size(), 1u);
    EXPECT_EQ(zeta[0], entry("Zeta", {u"a"_s, u"b"_s}, false));
}

TEST(DictionaryVisibleEntries, SortsLikeFileNamesAndFiltersExactly)
{
    const std::vector<VeskoDictionaryEntry> all{entry("item10"), entry("Kiwi", {u"kivi"_s}), entry("Item2"),
                                                entry("ёж"), entry("Ель"), entry("New York"), entry("apple")};
    EXPECT_EQ(words(visibleEntries(all, {})),
              QStringList({u"ёж"_s, u"Ель"_s, u"apple"_s, u"Item2"_s, u"item10"_s, u"Kiwi"_s, u"New York"_s}))
        << "Russian order: Cyrillic first, ё beside е, case ignored, digits by value";

    struct Case {
        const char *query;
        QStringList kept;
    } cases[] = {
        {"WI", {u"Kiwi"_s}},            // case-insensitive containment in the spelling
        {"kiv", {u"Kiwi"_s}},           // through a variant
        {" ", {u"New York"_s}},         // one space is a search, not nothing
        {"item", {u"Item2"_s, u"item10"_s}},
        {"zz", {}},
    };
    // The kept words come out in display order too: "item" gives Item2 before item10, although the
    // input holds them the other way round.
    for (const Case &c : cases)
        EXPECT_EQ(words(visibleEntries(all, QString::fromUtf8(c.query))), c.kept) << c.query;

    // Equal spellings keep their order.
    const auto stable = visibleEntries({entry("b", {u"1"_s}), entry("a"), entry("B", {u"2"_s})}, {});
    // "a" sorts to the front, which leaves the two equal spellings at 1 and 2. Their variants tell
    // which of them came first.
    EXPECT_EQ(stable[1].alternatives, std::vector<QString>{u"1"_s});
    EXPECT_EQ(stable[2].alternatives, std::vector<QString>{u"2"_s});
}

// The example is a Cyrillic reading of a spelling with at least one Latin letter, blanks around it
// trimmed. Without a Latin letter there is no example, which is nullopt and not an empty string.
TEST(DictionarySoundAlike, LatinSpellingsGetAnExample)
{
    struct Case {
        const char *spelling;
        std::optional<QString> example;
    } cases[] = {
        {"Weekend", u"викенд"_s},
        {"graph 2", u"граф 2"_s}, // "ph" before "p" and "h"; the space and digit stay
        {"  Night ", u"найт"_s},
        {"Ёлка", std::nullopt},
        {"   ", std::nullopt},
        {"Яxa", u"якса"_s}, // one Latin letter is enough; Cyrillic is copied
    };
    for (const Case &c : cases)
        EXPECT_EQ(latinSoundAlike(QString::fromUtf8(c.spelling)), c.example) << c.spelling;
}

TEST(DictionaryHandover, ThreePassesEachOverTheWholeList)
{
    // A single walk that took the first loose match would stop at "KIWI", or at the variant of
    // "Other". The exact spelling stands last to rule that out.
    const std::vector<VeskoDictionaryEntry> list{entry("KIWI"), entry("Other", {u"kiwi"_s}), entry("kiwi")};
    EXPECT_EQ(findHandedOver(list, u"kiwi"_s)->word, u"kiwi"_s) << "exact spelling first, wherever it stands";
    // No entry is spelled exactly "Kiwi", and both KIWI and kiwi match without case, so the
    // earlier one wins.
    EXPECT_EQ(findHandedOver(list, u"Kiwi"_s)->word, u"KIWI"_s) << "then the spelling ignoring case";
    // "Kivi2" merely contains the word. A handover compares whole spellings, unlike the search, so
    // the variant of "Other" is what matches.
    const std::vector<VeskoDictionaryEntry> variants{entry("Other", {u"Kivi"_s}), entry("Kivi2")};
    EXPECT_EQ(findHandedOver(variants, u"kivi"_s)->word, u"Other"_s) << "then a variant ignoring case";
    EXPECT_FALSE(findHandedOver(variants, u"Banana"_s));
}

// The page works on the same requests object the tests change. It is declared after it and so
// destroyed before it, and the base class with the manager outlives both.
class DictionaryWorkspace : public DictionaryRig {
protected:
    DictionaryPageRequests requests;
    std::unique_ptr<DictionaryWorkspaceModel> page;

    // Both entries are in the manager before the page is built, so each test starts from a shown
    // page with Kiwi and Zeta and no search.
    void SetUp() override
    {
        open();
        ASSERT_TRUE(manager->addEntry(entry("Kiwi", {u"kivi"_s, u"kiwy"_s}, true)));
        ASSERT_TRUE(manager->addEntry(entry("Zeta", {u"a"_s}, false)));
        page = std::make_unique<DictionaryWorkspaceModel>(*manager, requests, clock);
        page->pageShown();
    }
    // Looks among the rows the page shows now, so a word hidden by the search gives -1. Rows shift
    // with each save, delete or search: look one up right before using it.
    int row(const QString &word) const
    {
        for (int i = 0; i < page->count(); ++i)
            if (page->entries()[std::size_t(i)].word == word)
                return i;
        return -1;
    }
};

TEST_F(DictionaryWorkspace, ListCountAndEmptyTexts)
{
    EXPECT_EQ(page->count(), 2);
    EXPECT_EQ(page->data(page->index(0), DictionaryWorkspaceModel::AlternativesTextRole).toString(), u"kivi, kiwy"_s);
    requests.setQuery(u"zz"_s);
    EXPECT_EQ(page->count(), 0);
    EXPECT_EQ(page->emptyText(), u"Ничего не найдено"_s);
    // Cleared before the account changes, so that the empty list below comes from an empty
    // dictionary and not from the search.
    requests.setQuery({});
    open(kOther);
    EXPECT_EQ(page->count(), 0);
    EXPECT_EQ(page->emptyText(), u"Добавь первое слово"_s);
}

TEST_F(DictionaryWorkspace, SaveTrimsDropsBlankVariantsAndShowsTheNoticeFor2Seconds)
{
    page->openNewWord();
    EXPECT_EQ(page->focusedField(), u"word"_s);
    EXPECT_TRUE(page->newWord());
    page->setWord(u"   "_s);
    EXPECT_FALSE(page->canSave());
    page->saveEntry();
    EXPECT_TRUE(page->editing()) << "a spelling of spaces saves nothing";

    page->setWord(u"  Weekend "_s);
    EXPECT_EQ(page->firstAlternativePlaceholder(), u"Например, викенд"_s);
    page->addAlternative();
    EXPECT_EQ(page->focusedField(), u"alternative:0"_s);
    page->setAlternativeText(0, u" уикенд "_s);
    page->addAlternative();
    page->setAlternativeText(1, u"  "_s);
    // Only rows 0 and 1 exist; a text for row 7 is dropped without adding rows.
    page->setAlternativeText(7, u"ignored"_s);
    page->saveEntry();
    EXPECT_FALSE(page->editing());
    EXPECT_EQ(page->focusedField(), u"list"_s);
    // Read from the manager, not the page, to show that the save reached the dictionary. The exact
    // match also proves the spelling was trimmed.
    const auto stored = findHandedOver(manager->entries(), u"Weekend"_s);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->alternatives.size(), 1u) << "the blank row is dropped";
    EXPECT_EQ(page->noticeMessage(), u"Слово «Weekend» сохранено"_s);
    EXPECT_FALSE(page->noticeUndoable());
    EXPECT_EQ(page->highlightedWord(), u"Weekend"_s);
    EXPECT_EQ(page->highlightedRow(), row(u"Weekend"_s));

    // The clock adds up from the save: at 1.39 s the highlight is still on, at 1.41 s it is gone,
    // at 1.99 s the notice still shows, at 2.01 s it is gone. The two run out separately, at 1.4
    // and 2 seconds.
    clock.advance(seconds(1.39));
    EXPECT_TRUE(page->highlightedWord());
    clock.advance(seconds(0.02));
    EXPECT_FALSE(page->highlightedWord());
    clock.advance(seconds(0.58));
    EXPECT_TRUE(page->noticeShown());
    clock.advance(seconds(0.02));
    EXPECT_FALSE(page->noticeShown());
}

// A new word spelled like an existing entry is neither merged into it nor written over it.
TEST_F(DictionaryWorkspace, ARefusedSaveKeepsTheEditorAsTyped)
{
    page->openNewWord();
    page->setWord(u"Kiwi"_s);
    page->saveEntry();
    EXPECT_TRUE(page->editing());
    EXPECT_EQ(page->word(), u"Kiwi"_s);
    EXPECT_EQ(page->syncError(), u"Такое написание уже есть в словаре. Открой его карточку."_s);
    EXPECT_FALSE(page->noticeShown());
}

TEST_F(DictionaryWorkspace, DeleteOffersTheUndoFor5SecondsAndANewNoticeReplacesIt)
{
    page->deleteOpenEntry(); // nothing open
    EXPECT_EQ(page->count(), 2);
    page->openNewWord();
    page->deleteOpenEntry(); // a new word has nothing to delete
    EXPECT_EQ(page->count(), 2);

    page->openEntry(row(u"Kiwi"_s));
    EXPECT_EQ(page->focusedField(), u"list"_s);
    EXPECT_TRUE(page->data(page->index(row(u"Kiwi"_s)), DictionaryWorkspaceModel::SelectedRole).toBool());
    page->deleteOpenEntry();
    EXPECT_EQ(page->count(), 1);
    EXPECT_FALSE(page->editing());
    EXPECT_EQ(page->noticeMessage(), u"Слово «Kiwi» удалено"_s);
    EXPECT_EQ(page->noticeSymbol(), u"trash"_s);
    ASSERT_TRUE(page->noticeUndoable());
    clock.advance(seconds(4.9));
    EXPECT_TRUE(page->noticeShown());
    const QUuid first = page->noticeID();
    // An undo names the notice it belongs to, and an id other than the shown one changes nothing.
    page->undoDelete(QUuid::createUuid()); // not the shown notice
    EXPECT_EQ(page->count(), 1);
    page->undoDelete(first);
    EXPECT_EQ(page->count(), 2);
    EXPECT_FALSE(page->noticeShown());
    EXPECT_EQ(page->highlightedWord(), u"Kiwi"_s);
    // The undo restores the whole entry, with its variants and vocabulary flag, not just the
    // spelling.
    EXPECT_EQ(manager->entries().front(), entry("Kiwi", {u"kivi"_s, u"kiwy"_s}, true));

    // A replaced deletion notice can no longer be undone.
    page->openEntry(row(u"Zeta"_s));
    page->deleteOpenEntry();
    // Kept before the second deletion, whose notice brings an id of its own. The old id then
    // restores neither word, and the count stays 0.
    const QUuid zeta = page->noticeID();
    page->openEntry(row(u"Kiwi"_s));
    page->deleteOpenEntry();
    page->undoDelete(zeta);
    EXPECT_EQ(page->count(), 0);
    clock.advance(seconds(5.01));
    EXPECT_FALSE(page->noticeShown());
}

TEST_F(DictionaryWorkspace, DeleteAndUndoBelongToTheAccountTheyWereMadeUnder)
{
    page->openEntry(row(u"Kiwi"_s));
    page->deleteOpenEntry();
    const QUuid notice = page->noticeID();
    open(kOther);
    EXPECT_FALSE(page->noticeShown()) << "an account change closes the editor and the notice";
    page->undoDelete(notice);
    EXPECT_TRUE(manager->entries().empty());

    // An editor opened under one account saves and deletes nothing under another.
    open(kAccount);
    page->openEntry(row(u"Zeta"_s));
    // A second model over the same manager, with its own open editor, lives through the account
    // change.
    DictionaryWorkspaceModel stale(*manager, requests, clock);
    stale.pageShown();
    // Kiwi is still deleted at this point, so row 0 is Zeta.
    stale.openEntry(0);
    open(kOther);
    stale.setWord(u"Zeta2"_s);
    stale.saveEntry();
    stale.deleteOpenEntry();
    // Back under the first account, Zeta is neither renamed nor deleted, and Kiwi has not returned
    // through the undo tried under the other account.
    open(kAccount);
    EXPECT_EQ(words(manager->entries()), QStringList{u"Zeta"_s});
}

// A word matching a spelling or a variant without case opens that entry. Any other fills a new
// word as handed over, trailing space included, since trimming waits for the save.
TEST_F(DictionaryWorkspace, HandedOverWordsOpenTheirEntryOrANewWord)
{
    struct Case {
        const char *handed;
        bool opensEntry;
        const char *word;
    } cases[] = {
        {"kiwi", true, "Kiwi"}, {"KIWY", true, "Kiwi"}, {"Banana ", false, "Banana "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.handed);
        requests.setQuery(u"zeta"_s); // the search text does not hide the target
        requests.requestWord(QString::fromUtf8(c.handed));
        // The page takes the request as it opens the editor, so the same word is not opened again
        // later.
        EXPECT_FALSE(requests.pendingWord);
        EXPECT_TRUE(page->editing());
        EXPECT_EQ(page->newWord(), !c.opensEntry);
        EXPECT_EQ(page->word(), QString::fromUtf8(c.word));
        EXPECT_EQ(page->highlightedWord().has_value(), c.opensEntry);
        page->cancelEditing();
        EXPECT_FALSE(page->editing());
        EXPECT_EQ(page->focusedField(), QString());
        // Longer than the 1.4 seconds of the highlight. Otherwise Kiwi's would still be on when
        // "Banana " expects none.
        clock.advance(seconds(1.5)); // the highlight fades
    }
    // A request without a word opens a blank new word.
    requests.requestWord(std::nullopt);
    EXPECT_TRUE(page->newWord());
    EXPECT_EQ(page->word(), QString());

    // While the page is hidden the word waits; shown, the page takes it instead of a draft.
    page->pageHidden();
    requests.requestWord(u"kivi"_s);
    EXPECT_TRUE(requests.pendingWord);
    page->pageShown();
    EXPECT_EQ(page->word(), u"Kiwi"_s);
    EXPECT_FALSE(requests.draft);
}

TEST_F(DictionaryWorkspace, TheDraftSurvivesATabChangeButNotAnAccountChange)
{
    page->openEntry(row(u"Zeta"_s));
    page->setWord(u"Zeta прим"_s);
    page->addAlternative();
    // Row 0 holds the stored variant "a", so the added row is 1.
    page->setAlternativeText(1, u"зета"_s);
    page->pageHidden();
    ASSERT_TRUE(requests.draft);
    // The draft carries the entry as stored, apart from the typed text. That is how the page,
    // shown again, knows it edits Zeta and not a new word.
    EXPECT_EQ(requests.draft->original, entry("Zeta", {u"a"_s}, false));
    EXPECT_FALSE(page->editing());

    page->pageShown();
    EXPECT_TRUE(page->editing());
    EXPECT_EQ(page->word(), u"Zeta прим"_s);
    EXPECT_EQ(page->alternatives(), QStringList({u"a"_s, u"зета"_s}));
    EXPECT_FALSE(page->newWord());
    EXPECT_FALSE(requests.draft);
    page->saveEntry();
    EXPECT_EQ(manager->correctionPairs().at(u"зета"_s), u"Zeta прим"_s) << "the restored original lets the save replace it";

    page->openEntry(row(u"Kiwi"_s));
    page->setWord(u"Kiwi!"_s);
    // The draft is left under one account and the page is shown again under another, where it must
    // be discarded and not restored.
    page->pageHidden();
    open(kOther);
    page->pageShown();
    EXPECT_FALSE(page->editing());
    EXPECT_FALSE(requests.draft);

    // A closed editor leaves no draft.
    page->pageHidden();
    EXPECT_FALSE(requests.draft);
}

TEST_F(DictionaryWorkspace, RemovingTheFocusedRowClearsTheFocusFirst)
{
    page->openEntry(row(u"Kiwi"_s));
    page->addAlternative();
    EXPECT_EQ(page->focusedField(), u"alternative:2"_s);
    // Kiwi has rows 0 and 1, so the added one is 2. Once it is removed, a focus still on
    // "alternative:2" would name a row that does not exist.
    page->removeAlternative(2);
    EXPECT_EQ(page->focusedField(), QString());
    EXPECT_EQ(page->alternatives(), QStringList({u"kivi"_s, u"kiwy"_s}));
    // A row out of range is ignored on removal and reads as an empty string.
    page->removeAlternative(9);
    EXPECT_EQ(page->alternativeText(9), QString());
    EXPECT_EQ(page->alternativesHint(),
              u"Как Vesko может ошибиться, услышав это слово: например, «киви». Такие варианты он заменит на правильное написание."_s);
}

} // namespace

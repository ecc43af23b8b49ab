/*
 * Drives the dictionary page: it filters and sorts the manager's entries into list rows and holds
 * the open editor, the notice and the highlight. Changes in the manager or the search text lead to
 * rebuild(), which resets the rows only when they differ. A save or deletion goes through the
 * manager first and closes the editor only once accepted. The account noted when the editor opened
 * must still be active for that. Shown pages are counted, so page state is reset on the first show
 * and the last hide, with unsaved text parked in the shared requests between them.
 */
#include "dictionaryworkspacemodel.h"

#include "clock.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace vesko::dictionary {

namespace {

// Keys are lower-case because the text is lower-cased before the lookup. A longer key must stand
// above its own first letter: with "s" ahead of "sh", the pair would come out as "сх" instead of
// "ш".
struct SoundAlike {
    const char *key;
    const char16_t *replacement;
};

// Tried in this order at every position; the first key that the rest starts with wins.
constexpr SoundAlike kSoundAlike[] = {
    {"igh", u"ай"}, {"sh", u"ш"}, {"ch", u"ч"}, {"th", u"т"}, {"ph", u"ф"}, {"oo", u"у"}, {"ee", u"и"},
    {"ea", u"и"}, {"a", u"а"}, {"b", u"б"}, {"c", u"к"}, {"d", u"д"}, {"e", u"е"}, {"f", u"ф"},
    {"g", u"г"}, {"h", u"х"}, {"i", u"и"}, {"j", u"дж"}, {"k", u"к"}, {"l", u"л"}, {"m", u"м"},
    {"n", u"н"}, {"o", u"о"}, {"p", u"п"}, {"q", u"к"}, {"r", u"р"}, {"s", u"с"}, {"t", u"т"},
    {"u", u"у"}, {"v", u"в"}, {"w", u"в"}, {"x", u"кс"}, {"y", u"и"}, {"z", u"з"},
};

/// Compares spellings as the file manager orders names: case-insensitive, digits by value.
class SpellingOrder {
public:
    SpellingOrder()
    {
        // ICU calls do nothing when handed a status that already holds a failure, so it has to
        // start as U_ZERO_ERROR.
        UErrorCode status = U_ZERO_ERROR;
        m_collator.reset(icu::Collator::createInstance(icu::Locale("ru"), status));
        if (U_FAILURE(status) || !m_collator) {
            // Without a collator, before() falls back to Qt's case-insensitive comparison, where
            // digits are no longer ordered by value.
            m_collator.reset();
            return;
        }
        // Secondary strength ignores case but still tells accents apart; numeric collation puts
        // "Модуль 2" before "Модуль 10".
        m_collator->setStrength(icu::Collator::SECONDARY);
        m_collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    }
    bool before(const QString &a, const QString &b) const
    {
        if (!m_collator)
            return QString::compare(a, b, Qt::CaseInsensitive) < 0;
        UErrorCode status = U_ZERO_ERROR;
        const auto result = m_collator->compare(reinterpret_cast<const UChar *>(a.utf16()), int32_t(a.size()),
                                                reinterpret_cast<const UChar *>(b.utf16()), int32_t(b.size()), status);
        // A failed comparison counts as "not before", so the stable sort treats the two words as
        // equal.
        return U_SUCCESS(status) && result == UCOL_LESS;
    }

private:
    std::unique_ptr<icu::Collator> m_collator;
};

// Two empty owners are equal, so with no account open this check passes; canSave() therefore asks
// separately for an owner.
bool sameOwner(const std::optional<QString> &a, const std::optional<QString> &b) { return a == b; }

QString trimmed(const QString &text) { return text.trimmed(); }

} // namespace

// Spells a Latin word roughly as it sounds in Russian, for the editor's hints: "Vesko" gives
// "веско" and "Sheep 2" gives "шип 2". Text without any letter a to z gives nothing.
std::optional<QString> latinSoundAlike(const QString &spelling)
{
    const QString text = trimmed(spelling).toLower();
    if (text.isEmpty())
        return std::nullopt;
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return c >= u'a' && c <= u'z'; }))
        return std::nullopt;
    QString example;
    qsizetype at = 0;
    while (at < text.size()) {
        bool matched = false;
        for (const SoundAlike &row : kSoundAlike) {
            const QLatin1StringView key(row.key);
            if (QStringView(text).sliced(at).startsWith(key)) {
                example += QString::fromUtf16(row.replacement);
                // Skips the whole key, so in "light" the three letters "igh" are consumed at once
                // and the result is "лайт".
                at += key.size();
                matched = true;
                break;
            }
        }
        // Digits, spaces and letters outside the table are copied as they are; this also moves the
        // position on, so the loop ends.
        if (!matched)
            example += text[at++];
    }
    return example;
}

// Keeps an entry when its word or one of its alternatives contains the query in any case. The
// query is matched as typed, including its spaces; an empty one keeps everything.
std::vector<VeskoDictionaryEntry> visibleEntries(std::vector<VeskoDictionaryEntry> entries, const QString &query)
{
    if (!query.isEmpty()) {
        std::erase_if(entries, [&](const VeskoDictionaryEntry &entry) {
            if (entry.word.contains(query, Qt::CaseInsensitive))
                return false;
            return std::none_of(entry.alternatives.begin(), entry.alternatives.end(),
                                [&](const QString &alternative) { return alternative.contains(query, Qt::CaseInsensitive); });
        });
    }
    // Built on the first call and reused, since creating a collator is costly compared with a
    // single sort.
    static const SpellingOrder order;
    // Words that differ only in case compare as equal, and the stable sort leaves them in the
    // order they came in.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const VeskoDictionaryEntry &a, const VeskoDictionaryEntry &b) { return order.before(a.word, b.word); });
    return entries;
}

// Goes from the strictest match to the loosest over the whole list each time. With both "vesko"
// and "Vesko" present, "Vesko" finds its exact entry even if the other stands first; "веско" can
// still find the entry that lists it as an alternative.
std::optional<VeskoDictionaryEntry> findHandedOver(const std::vector<VeskoDictionaryEntry> &entries, const QString &word)
{
    for (const VeskoDictionaryEntry &entry : entries)
        if (entry.word == word)
            return entry;
    for (const VeskoDictionaryEntry &entry : entries)
        if (entry.word.compare(word, Qt::CaseInsensitive) == 0)
            return entry;
    for (const VeskoDictionaryEntry &entry : entries)
        for (const QString &alternative : entry.alternatives)
            if (alternative.compare(word, Qt::CaseInsensitive) == 0)
                return entry;
    return std::nullopt;
}

DictionaryWorkspaceModel::DictionaryWorkspaceModel(DictionaryManager &dictionary, DictionaryPageRequests &requests,
                                                   Clock &clock, QObject *parent)
    : ListModel(parent)
    , m_dictionary(dictionary)
    , m_requests(requests)
    , m_clock(clock)
    , m_seenAccount(dictionary.activeAccountID())
{
    connect(&m_dictionary, &DictionaryManager::dictionaryChanged, this, [this] {
        // Every account switch publishes the new account's dictionary.
        if (m_dictionary.activeAccountID() != m_seenAccount) {
            // The old account's editor and notice are dropped before rebuild(), so the new rows
            // are not marked as selected because of an entry from the old account.
            m_seenAccount = m_dictionary.activeAccountID();
            resetEditor();
        }
        rebuild();
    });
    connect(&m_dictionary, &DictionaryManager::isPendingSyncChanged, this, &DictionaryWorkspaceModel::pendingSyncChanged);
    connect(&m_dictionary, &DictionaryManager::syncErrorChanged, this, &DictionaryWorkspaceModel::syncErrorChanged);
    connect(&m_requests, &DictionaryPageRequests::queryChanged, this, &DictionaryWorkspaceModel::rebuild);
    // A word handed over while the page is hidden waits in the requests until pageShown() takes
    // it.
    connect(&m_requests, &DictionaryPageRequests::createRequested, this, [this] {
        if (m_shown)
            handleCreateRequest();
    });
    rebuild();
}

// The timers are scheduled with this model as their context, so they drop with it; the clock
// itself may already be gone.
DictionaryWorkspaceModel::~DictionaryWorkspaceModel() = default;

// The row must be within m_visible; there is no range check here.
QVariant DictionaryWorkspaceModel::rowData(int row, int role) const
{
    const VeskoDictionaryEntry &entry = m_visible[std::size_t(row)];
    switch (role) {
    case WordRole:
        return entry.word;
    case AlternativesTextRole:
        return QStringList(entry.alternatives.begin(), entry.alternatives.end()).join(QStringLiteral(", "));
    case SelectedRole:
        // A new word has no original, so no row is selected while one is being written.
        return m_editing && m_original && m_original->word == entry.word;
    case HighlightedRole:
        return m_highlightedWord == entry.word;
    default:
        return {};
    }
}

QHash<int, QByteArray> DictionaryWorkspaceModel::roleNames() const
{
    return {{WordRole, "word"}, {AlternativesTextRole, "alternativesText"}, {SelectedRole, "selected"},
            {HighlightedRole, "highlighted"}};
}

void DictionaryWorkspaceModel::rebuild()
{
    std::vector<VeskoDictionaryEntry> visible = visibleEntries(m_dictionary.entries(), m_requests.query());
    // With an unchanged list the rows stay in place, but the flags are still announced, because
    // callers also use rebuild() after changing only the selection or highlight.
    if (visible == m_visible) {
        refreshFlags();
        return;
    }
    resetRows(m_visible, std::move(visible));
    Q_EMIT listChanged();
    // The highlighted word may now sit in another row, or in none, even though the word itself has
    // not changed.
    Q_EMIT highlightChanged();
}

void DictionaryWorkspaceModel::refreshFlags()
{
    // Selection and highlight change without moving the list.
    announceAllRows({SelectedRole, HighlightedRole});
    Q_EMIT highlightChanged();
}

QString DictionaryWorkspaceModel::emptyText() const
{
    if (!m_visible.empty())
        return {};
    return m_requests.query().isEmpty() ? QStringLiteral("Добавь первое слово") : QStringLiteral("Ничего не найдено");
}

void DictionaryWorkspaceModel::setWord(const QString &word)
{
    // Unchanged text sends no signal, so a field that writes back the value it was just given does
    // not start another round.
    if (m_word == word)
        return;
    m_word = word;
    Q_EMIT editorChanged();
}

bool DictionaryWorkspaceModel::canSave() const
{
    return !trimmed(m_word).isEmpty() && m_editorOwner.has_value();
}

QString DictionaryWorkspaceModel::alternativesHint() const
{
    QString hint = QStringLiteral("Как Vesko может ошибиться, услышав это слово");
    // Only a word with Latin letters gets an example; otherwise the two sentences join without it.
    if (const auto example = latinSoundAlike(m_word))
        hint += QStringLiteral(": например, «") + *example + QStringLiteral("»");
    return hint + QStringLiteral(". Такие варианты он заменит на правильное написание.");
}

QString DictionaryWorkspaceModel::firstAlternativePlaceholder() const
{
    if (const auto example = latinSoundAlike(m_word))
        return QStringLiteral("Например, ") + *example;
    return QStringLiteral("Как слышится на слух");
}

// Looks the word up in the visible rows at each call, so the row is right after a new sort. Gives
// -1 with no highlight, and also when the search hides the word.
int DictionaryWorkspaceModel::highlightedRow() const
{
    if (!m_highlightedWord)
        return -1;
    for (std::size_t row = 0; row < m_visible.size(); ++row)
        if (m_visible[row].word == *m_highlightedWord)
            return int(row);
    return -1;
}

void DictionaryWorkspaceModel::setFocusedField(const QString &field)
{
    if (m_focusedField == field)
        return;
    m_focusedField = field;
    Q_EMIT focusedFieldChanged();
}

bool DictionaryWorkspaceModel::ownerIsActive(const std::optional<QString> &owner) const
{
    return sameOwner(owner, m_dictionary.activeAccountID());
}

void DictionaryWorkspaceModel::openEditor(const std::optional<VeskoDictionaryEntry> &entry)
{
    // Ties the editor to the account open now; later saves, deletions and drafts are checked
    // against it.
    m_editorOwner = m_dictionary.activeAccountID();
    m_original = entry;
    m_word = entry ? entry->word : QString();
    m_alternatives = entry ? QStringList(entry->alternatives.begin(), entry->alternatives.end()) : QStringList();
    m_editing = true;
    Q_EMIT editorChanged();
    // Comes after m_editing and m_original are set, because the rows derive their selected flag
    // from both.
    rebuild();
    if (!entry)
        setFocusedField(QStringLiteral("word"));
}

void DictionaryWorkspaceModel::openNewWord()
{
    openEditor(std::nullopt);
}

void DictionaryWorkspaceModel::openEntry(int row)
{
    if (row < 0 || row >= int(m_visible.size()))
        return;
    // Passing the row as an optional copies it, so the rebuild inside openEditor() can replace
    // m_visible without touching the entry being opened.
    openEditor(m_visible[std::size_t(row)]);
    setFocusedField(QStringLiteral("list"));
}

void DictionaryWorkspaceModel::deleteOpenEntry()
{
    if (m_editing && m_original) {
        const VeskoDictionaryEntry open = *m_original; // the deletion clears m_original
        deleteEntry(open);
    }
}

void DictionaryWorkspaceModel::deleteEntry(const VeskoDictionaryEntry &removed)
{
    const VeskoDictionaryEntry entry = removed; // may refer to the open entry, which is cleared below
    if (!ownerIsActive(m_editorOwner))
        return;
    // On refusal the editor stays open with its content, and the manager's message reaches the
    // page through syncErrorChanged.
    if (!m_dictionary.removeEntry(entry))
        return;
    setFocusedField(QStringLiteral("list"));
    m_editing = false;
    m_original.reset();
    Q_EMIT editorChanged();
    // The notice carries the removed entry and its account, which is what undoDelete() needs to
    // put the word back.
    setNotice(Notice{QUuid::createUuid(), QStringLiteral("Слово «") + entry.word + QStringLiteral("» удалено"),
                     QStringLiteral("trash"), entry, m_editorOwner});
    rebuild();
}

void DictionaryWorkspaceModel::undoDelete(const QUuid &noticeID)
{
    // The id makes a late undo for an already replaced notice do nothing, and the owner check
    // keeps a word from returning into another account's dictionary.
    if (!m_notice || m_notice->id != noticeID || !m_notice->removed || !ownerIsActive(m_notice->owner))
        return;
    // Copied out first, because clearing the notice below destroys the entry it holds. If adding
    // fails, the notice stays and undo can be tried again until it expires.
    const VeskoDictionaryEntry removed = *m_notice->removed;
    if (!m_dictionary.addEntry(removed))
        return;
    setNotice(std::nullopt);
    setHighlightedWord(removed.word);
}

void DictionaryWorkspaceModel::saveEntry()
{
    if (!canSave() || !ownerIsActive(m_editorOwner))
        return;
    const QString spelling = trimmed(m_word);
    std::vector<QString> kept;
    // Drops only blank alternatives; the others are passed on exactly as typed, while the word
    // itself is trimmed.
    for (const QString &alternative : std::as_const(m_alternatives))
        if (!trimmed(alternative).isEmpty())
            kept.push_back(alternative);
    // An empty m_original means a new word, otherwise the edit replaces that entry.
    if (!m_dictionary.updateEntry(m_original, spelling, kept))
        return;
    setFocusedField(QStringLiteral("list"));
    m_editing = false;
    Q_EMIT editorChanged();
    showSaved(spelling);
    rebuild();
}

void DictionaryWorkspaceModel::showSaved(const QString &word)
{
    setHighlightedWord(word);
    setNotice(Notice{QUuid::createUuid(), QStringLiteral("Слово «") + word + QStringLiteral("» сохранено"),
                     QStringLiteral("checkmark.circle.fill"), std::nullopt, std::nullopt});
}

// Leaves the typed text in the fields' storage; the next openEditor() overwrites it.
void DictionaryWorkspaceModel::cancelEditing()
{
    setFocusedField(QString());
    m_editing = false;
    Q_EMIT editorChanged();
    rebuild();
}

void DictionaryWorkspaceModel::addAlternative()
{
    m_alternatives.append(QString());
    Q_EMIT editorChanged();
    // Focus names use the zero-based index: adding a third alternative focuses "alternative:2".
    setFocusedField(QStringLiteral("alternative:%1").arg(m_alternatives.size() - 1));
}

void DictionaryWorkspaceModel::removeAlternative(int row)
{
    // Focus is released before the removal, since the later rows move up and an indexed name would
    // then point to a different alternative.
    setFocusedField(QString());
    if (row < 0 || row >= m_alternatives.size())
        return;
    m_alternatives.removeAt(row);
    Q_EMIT editorChanged();
}

QString DictionaryWorkspaceModel::alternativeText(int row) const
{
    return row >= 0 && row < m_alternatives.size() ? m_alternatives[row] : QString();
}

void DictionaryWorkspaceModel::setAlternativeText(int row, const QString &text)
{
    if (row < 0 || row >= m_alternatives.size() || m_alternatives[row] == text)
        return;
    m_alternatives[row] = text;
    Q_EMIT editorChanged();
}

void DictionaryWorkspaceModel::setNotice(std::optional<Notice> notice)
{
    // The previous notice's timer must go first, or it would keep running beside the new one. Zero
    // in m_noticeTimer means that none is scheduled.
    m_clock.cancel(m_noticeTimer);
    m_noticeTimer = 0;
    m_notice = std::move(notice);
    Q_EMIT noticeChanged();
    if (!m_notice)
        return;
    const QUuid id = m_notice->id;
    m_noticeTimer = m_clock.schedule(m_notice->removed ? removedNoticeTime : savedNoticeTime, this, [this, id] {
        m_noticeTimer = 0;
        // Only the notice this timer was started for may be closed by it.
        if (m_notice && m_notice->id == id)
            setNotice(std::nullopt);
    });
}

void DictionaryWorkspaceModel::setHighlightedWord(std::optional<QString> word)
{
    m_clock.cancel(m_highlightTimer);
    m_highlightTimer = 0;
    m_highlightedWord = std::move(word);
    // Marks or unmarks the rows at once; the timer below calls this method again with nothing,
    // which returns before scheduling another.
    rebuild();
    if (!m_highlightedWord)
        return;
    m_highlightTimer = m_clock.schedule(highlightTime, this, [this] {
        m_highlightTimer = 0;
        setHighlightedWord(std::nullopt);
    });
}

void DictionaryWorkspaceModel::handleCreateRequest()
{
    // Takes the word out of the requests, so that showing the page again does not open it a second
    // time.
    std::optional<QString> handed = std::exchange(m_requests.pendingWord, std::nullopt);
    if (!handed) {
        openEditor(std::nullopt);
        return;
    }
    // Searches all entries rather than the visible rows, so a search text that hides the word does
    // not lead to a duplicate being started.
    if (const auto found = findHandedOver(m_dictionary.entries(), *handed)) {
        openEditor(*found);
        setHighlightedWord(found->word);
        return;
    }
    openEditor(std::nullopt);
    // Must follow openEditor(), which empties the word for a new entry.
    setWord(*handed);
}

// Keeps m_editorOwner and the highlight, which resetPage() clears as well.
void DictionaryWorkspaceModel::resetEditor()
{
    m_editing = false;
    m_original.reset();
    m_word.clear();
    m_alternatives.clear();
    Q_EMIT editorChanged();
    setNotice(std::nullopt);
}

void DictionaryWorkspaceModel::resetPage()
{
    resetEditor();
    m_editorOwner.reset();
    setFocusedField(QString());
    setHighlightedWord(std::nullopt);
}

void DictionaryWorkspaceModel::pageShown()
{
    // During a section transition the new page shows before the old one goes.
    if (m_shownPages++ > 0)
        return;
    // The page's own state is made anew each time it is shown, as a view's would be.
    resetPage();
    m_shown = true;
    // The draft is taken out in every case: a pending word wins over it, and a draft from another
    // account is discarded.
    std::optional<DictionaryDraft> draft = std::exchange(m_requests.draft, std::nullopt);
    if (m_requests.pendingWord) {
        handleCreateRequest();
        return;
    }
    if (draft && ownerIsActive(draft->owner)) {
        m_editorOwner = draft->owner;
        m_original = draft->original;
        m_word = draft->word;
        m_alternatives = draft->alternatives;
        m_editing = true;
        Q_EMIT editorChanged();
        rebuild();
    }
}

void DictionaryWorkspaceModel::pageHidden()
{
    // The zero check keeps an unmatched hide from driving the count below zero.
    if (m_shownPages == 0 || --m_shownPages > 0)
        return;
    m_shown = false;
    // The draft has to be stored before resetPage() empties the fields it is made from.
    if (m_editing && ownerIsActive(m_editorOwner))
        m_requests.draft = DictionaryDraft{m_editorOwner, m_original, m_word, m_alternatives};
    else
        m_requests.draft.reset();
    resetPage();
}

} // namespace vesko::dictionary

#include "moc_dictionaryworkspacemodel.cpp"

#pragma once
// @brief What the dictionary page shares with the rest of the window: the toolbar's search text,
// words handed over for adding or finding, and the unsaved editor content kept while the page
// is not shown, and what a selection handed over from another program gives. The feature state
// owns one; the page reads and consumes it.
//
//   requests.requestWord(u"Vesko"_s);   // the page opens "Vesko" or a new word as soon as shown

#include <shared/dictionaryrulegraph.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace vesko {

/// The editor's unsaved content, kept for the account it was opened for.
struct DictionaryDraft {
    std::optional<QString> owner;
    std::optional<VeskoDictionaryEntry> original;
    QString word;
    QStringList alternatives;
    bool operator==(const DictionaryDraft &) const = default;
};

/// A selection handed over from another program to become a word: the selection with its white
/// space simplified, 1 to 64 UTF-16 units long as a dictionary key may be; otherwise the hint
/// that says what to select.
struct SelectedWord {
    std::optional<QString> word;
    QString hint; // when there is no word
};
SelectedWord wordOfSelection(const std::optional<QString> &selection);

class DictionaryPageRequests : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    QString query() const { return m_query; }
    void setQuery(const QString &query)
    {
        if (m_query == query)
            return;
        m_query = query;
        Q_EMIT queryChanged();
    }

    /// Every new value asks a shown page to open the pending word (or a new one).
    QUuid createRequest() const { return m_createRequest; }
    /// Hands `word` (or nothing: a new, empty word) to the page and asks it to open it.
    void requestWord(std::optional<QString> word)
    {
        pendingWord = std::move(word);
        m_createRequest = QUuid::createUuid();
        Q_EMIT createRequested();
    }

    /// Forgets what belonged to the previous owner.
    void clear()
    {
        setQuery(QString());
        pendingWord.reset();
        draft.reset();
    }

    std::optional<QString> pendingWord;
    std::optional<DictionaryDraft> draft;

Q_SIGNALS:
    void queryChanged();
    void createRequested();

private:
    QString m_query;
    QUuid m_createRequest = QUuid::createUuid();
};

} // namespace vesko

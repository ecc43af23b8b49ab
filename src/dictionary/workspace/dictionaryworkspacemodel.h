#pragma once
// @brief The dictionary page's state and rules: the listed entries (grouped, filtered by the
// toolbar's search text, sorted like file names), the one entry open in the word editor, the
// save and deletion notices with the undo, and the handover of words from outside. The page
// (DictionaryWorkspace.qml) only draws it and forwards keys and clicks.
//
// The list is the model's rows: one entry per correct spelling, roles `word`,
// `alternativesText`, `selected`, `highlighted`. Everything runs on the main thread; the
// notice and highlight timers run on the injected clock.
//
//   DictionaryWorkspaceModel page(manager, features.dictionaryPage, clock);
//   page.pageShown();              // restores a draft or takes a handed-over word
//   page.openEntry(0);
//   page.setWord(u"Vesko"_s);
//   page.saveEntry();              // "Слово «Vesko» сохранено" for 2 s
//   page.pageHidden();             // keeps the unsaved editor as a draft

#include <dictionary/dictionarymanager.h>
#include <dictionary/dictionarypagerequests.h>

#include <support/clockfwd.h>

#include <support/listmodel.h>

#include <QStringList>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace vesko::dictionary {

/// The example of how a spelling with Latin letters may sound to Russian recognition
/// ("Weekend" → "викенд"); nothing without a Latin letter.
std::optional<QString> latinSoundAlike(const QString &spelling);

/// The grouped entries kept by `query` (case-insensitive containment in the spelling or a
/// variant; an empty query keeps all), sorted by spelling like file names (case-insensitive,
/// digit runs by value), stable.
std::vector<VeskoDictionaryEntry> visibleEntries(std::vector<VeskoDictionaryEntry> entries, const QString &query);

/// The entry a handed-over word opens: its exact spelling, else the spelling ignoring case,
/// else a variant ignoring case; each pass over the whole list.
std::optional<VeskoDictionaryEntry> findHandedOver(const std::vector<VeskoDictionaryEntry> &entries, const QString &word);

class DictionaryWorkspaceModel : public ListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the main window makes the dictionary page's model")
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY listChanged)
    Q_PROPERTY(bool pendingSync READ pendingSync NOTIFY pendingSyncChanged)
    Q_PROPERTY(bool editing READ editing NOTIFY editorChanged)
    Q_PROPERTY(bool newWord READ newWord NOTIFY editorChanged)
    Q_PROPERTY(QString word READ word WRITE setWord NOTIFY editorChanged)
    Q_PROPERTY(QStringList alternatives READ alternatives NOTIFY editorChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY editorChanged)
    Q_PROPERTY(QString alternativesHint READ alternativesHint NOTIFY editorChanged)
    Q_PROPERTY(QString firstAlternativePlaceholder READ firstAlternativePlaceholder NOTIFY editorChanged)
    Q_PROPERTY(QString syncError READ syncError NOTIFY syncErrorChanged)
    Q_PROPERTY(QString highlightedWord READ highlightedWordText NOTIFY highlightChanged)
    Q_PROPERTY(int highlightedRow READ highlightedRow NOTIFY highlightChanged)
    Q_PROPERTY(bool noticeShown READ noticeShown NOTIFY noticeChanged)
    Q_PROPERTY(QString noticeMessage READ noticeMessage NOTIFY noticeChanged)
    Q_PROPERTY(QString noticeSymbol READ noticeSymbol NOTIFY noticeChanged)
    Q_PROPERTY(bool noticeUndoable READ noticeUndoable NOTIFY noticeChanged)
    Q_PROPERTY(QUuid noticeID READ noticeID NOTIFY noticeChanged)
    /// Where the keyboard focus belongs: "", "list", "word" or "alternative:<row>". The view
    /// follows it and reports the user's own focus moves through setFocusedField().
    Q_PROPERTY(QString focusedField READ focusedField WRITE setFocusedField NOTIFY focusedFieldChanged)

public:
    enum Role {
        WordRole = Qt::UserRole + 1, ///< the entry's spelling
        AlternativesTextRole,        ///< its variants joined by ", "
        SelectedRole,                ///< open in the editor
        HighlightedRole,             ///< just saved or handed over, for a moment
    };
    Q_ENUM(Role)

    struct Notice {
        QUuid id;
        QString message;
        QString symbol;
        std::optional<VeskoDictionaryEntry> removed;
        std::optional<QString> owner;
        bool operator==(const Notice &) const = default;
    };

    static constexpr Duration savedNoticeTime = std::chrono::seconds(2);
    static constexpr Duration removedNoticeTime = std::chrono::seconds(5);
    static constexpr Duration highlightTime = std::chrono::milliseconds(1400);

    DictionaryWorkspaceModel(DictionaryManager &dictionary, DictionaryPageRequests &requests, Clock &clock,
                             QObject *parent = nullptr);
    ~DictionaryWorkspaceModel() override;

    int count() const override { return int(m_visible.size()); }
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<VeskoDictionaryEntry> &entries() const { return m_visible; }
    QString emptyText() const;
    bool pendingSync() const { return m_dictionary.isPendingSync(); }

    bool editing() const { return m_editing; }
    bool newWord() const { return !m_original; }
    const std::optional<VeskoDictionaryEntry> &original() const { return m_original; }
    const std::optional<QString> &editorOwner() const { return m_editorOwner; }
    QString word() const { return m_word; }
    void setWord(const QString &word);
    QStringList alternatives() const { return m_alternatives; }
    bool canSave() const;
    QString alternativesHint() const;
    QString firstAlternativePlaceholder() const;
    QString syncError() const { return m_dictionary.syncErrorText(); }
    const std::optional<QString> &highlightedWord() const { return m_highlightedWord; }
    QString highlightedWordText() const { return m_highlightedWord.value_or(QString()); }
    int highlightedRow() const;
    const std::optional<Notice> &notice() const { return m_notice; }
    bool noticeShown() const { return m_notice.has_value(); }
    QString noticeMessage() const { return m_notice ? m_notice->message : QString(); }
    QString noticeSymbol() const { return m_notice ? m_notice->symbol : QString(); }
    bool noticeUndoable() const { return m_notice && m_notice->removed; }
    QUuid noticeID() const { return m_notice ? m_notice->id : QUuid(); }
    QString focusedField() const { return m_focusedField; }
    void setFocusedField(const QString &field);

    // --- the page's actions ---------------------------------------------------------------
    /// The page became visible: restores the draft of this account or takes a handed-over word.
    Q_INVOKABLE void pageShown();
    /// The page is no longer visible: keeps the open editor as a draft.
    Q_INVOKABLE void pageHidden();
    /// Opens a new, empty word with the focus in the spelling field (Ctrl+N, "Добавить слово").
    Q_INVOKABLE void openNewWord();
    /// Opens the listed entry at `row`; the focus stays on the list.
    Q_INVOKABLE void openEntry(int row);
    void openEditor(const std::optional<VeskoDictionaryEntry> &entry);
    /// The Delete key on the list: deletes the open entry, if one is open.
    Q_INVOKABLE void deleteOpenEntry();
    void deleteEntry(const VeskoDictionaryEntry &entry);
    /// The undo of the deletion notice `noticeID` (Ctrl+Z); nothing once another notice replaced it.
    Q_INVOKABLE void undoDelete(const QUuid &noticeID);
    Q_INVOKABLE void saveEntry();
    Q_INVOKABLE void cancelEditing();
    Q_INVOKABLE void addAlternative();
    Q_INVOKABLE void removeAlternative(int row);
    Q_INVOKABLE QString alternativeText(int row) const;
    Q_INVOKABLE void setAlternativeText(int row, const QString &text);

Q_SIGNALS:
    void listChanged();
    void pendingSyncChanged();
    void editorChanged();
    void syncErrorChanged();
    void highlightChanged();
    void noticeChanged();
    void focusedFieldChanged();

protected:
    QVariant rowData(int row, int role) const override;

private:
    void rebuild();
    void refreshFlags();
    void handleCreateRequest();
    void resetEditor();
    void resetPage();
    void showSaved(const QString &word);
    void setNotice(std::optional<Notice> notice);
    void setHighlightedWord(std::optional<QString> word);
    bool ownerIsActive(const std::optional<QString> &owner) const;

    DictionaryManager &m_dictionary;
    DictionaryPageRequests &m_requests;
    Clock &m_clock;

    std::vector<VeskoDictionaryEntry> m_visible;
    std::optional<QString> m_seenAccount;
    bool m_shown = false;
    int m_shownPages = 0;

    std::optional<VeskoDictionaryEntry> m_original;
    QString m_word;
    QStringList m_alternatives;
    bool m_editing = false;
    std::optional<QString> m_editorOwner;
    std::optional<QString> m_highlightedWord;
    std::optional<Notice> m_notice;
    QString m_focusedField;
    ClockTimerId m_noticeTimer = 0;
    ClockTimerId m_highlightTimer = 0;
};

} // namespace vesko::dictionary

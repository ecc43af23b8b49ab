#pragma once
// @brief ConversationsWorkspaceModel: the conversations page of the main window.
//
// Holds only navigation state (the open conversation, the filter, the person page, the
// search, the open sheets, popovers and menus) and the list width, a stored setting; every
// conversation, person, folder, trashed entry and error lives in the engine, which this model
// observes and changes only through its operations. Everything the page shows is derived
// here, so tests drive the page without a window:
//
//   ConversationsWorkspaceModel page(engine, settings, clock, hooks);
//   page.setPageWidth(1200);           // listWidth() is 320 with nothing saved
//   page.applyFilter(ConversationFilter::folder(std::nullopt), false);
//   page.filteredRecords();             // the engine's order, never sorted
//
// Main thread only.

#include "conversationpermissions.h"
#include "workspacehelpers.h"

#include <conversations/engine/conversationsmodel.h>
#include <conversations/records/conversationsearch.h>

#include <support/cancellation.h>
#include <support/clockfwd.h>

#include <support/listmodel.h>
#include <support/propertyannouncer.h>

#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vesko {

class TypedSettings;

class Favicons;

namespace controls {
class SoundEffectPlayer;
}

/// The rows of the list: one per filtered record, with its day section's title.
class ConversationRowsModel : public ListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    enum Role {
        IdRole = Qt::UserRole + 1, ///< the record's id ("recordID")
        SectionRole,      ///< the day title; equal neighbours share a section
        TitleMarkupRole,  ///< escaped title with the search matches marked
        SnippetMarkupRole,///< escaped "speakers: text" of the matching turn, empty for none
        MetaRole,         ///< the line under the title: length, state or progress
        RecordingRole,    ///< being recorded
        ReadyRole,        ///< processed
        SourceNameRole,   ///< empty without a source
        SourceHelpRole,   ///< the source badge's tooltip
        SourceSymbolRole, ///< "doc", "globe", "phone"
        SourceIsFileRole, ///< the source is an imported file
        SourceBundleRole, ///< the call application's identity; empty for none
        SourceIconRole,   ///< "image://favicon/<host>" or "image://appicon/<identity>"; empty: the symbol
        DeviceRole,       ///< the device it was recorded on, empty for this one
        SpeakersRole,     ///< list of {label, filled, color}
        MoreSpeakersRole, ///< "+N" past four, else empty
        SpeakersTextRole, ///< the names joined by ", "
        UnnamedTextRole,  ///< "2 голоса без имени" when names are asked for, else empty
        SelectedRole,     ///< the conversation shown in the detail
        HasMenuRole,      ///< a secondary click opens its menu
    };
    Q_ENUM(Role)
    struct Row {
        QString id;
        QString section;
        QString titleMarkup;
        QString snippetMarkup;
        QString meta;
        bool recording = false;
        bool ready = false;
        QString sourceName, sourceHelp, sourceSymbol, sourceBundle, sourceIcon;
        bool sourceIsFile = false;
        QString device;
        QVariantList speakers;
        QString moreSpeakers;
        QString speakersText;
        QString unnamedText;
        bool selected = false;
        bool hasMenu = false;
        bool operator==(const Row &) const = default;
    };

    /// What a row's fields are made of besides the page's state (the search, the appearance):
    /// a row whose key stays keeps its fields.
    struct Key {
        qint64 revision = 0;
        ConversationRecord::State state = ConversationRecord::State::recording;
        QString title;
        double duration = 0;
        qsizetype turns = 0;
        std::optional<QString> progress; ///< the run's status while this is the running conversation
        bool introduced = false;
        bool operator==(const Key &) const = default;
    };
    /// One place of the list: the record listed there, its day and whether it is selected.
    struct Slot {
        QString id;
        QString section;
        Key key;
        bool selected = false;
    };
    /// Makes the fields of the row at an index for the record of that id (its section and
    /// selection are the slot's).
    using Builder = std::function<Row(qsizetype, const QString &)>;

    using ListModel::ListModel;
    int count() const override { return int(m_slots.size()); }
    QHash<int, QByteArray> roleNames() const override;
    /// The row at an index, made when first asked for and kept until its slot changes.
    Row row(qsizetype index) const;
    void setBuilder(Builder builder) { m_builder = std::move(builder); }
    /// Resets when the ids or sections change, else announces the rows whose key or selection
    /// differ, or every row when `allChanged` (the search or the appearance changed).
    void setSlots(QList<Slot> places, bool allChanged);
    Q_INVOKABLE int indexOf(const QString &id) const;

protected:
    QVariant rowData(int row, int role) const override;

private:
    const Row &built(qsizetype index) const;

    QList<Slot> m_slots;
    mutable QList<std::optional<Row>> m_built;
    Builder m_builder;
};

/// Entries of a popover or menu: a kind, a title, a symbol and the few marks the kind uses.
class ConversationEntriesModel : public ListModel {
    Q_OBJECT
    QML_ANONYMOUS
public:
    /// Entry's fields, in its order.
    enum Role { KindRole = Qt::UserRole + 1, TitleRole, SymbolRole, CountRole, HighlightedRole, EnabledRole, PaletteRole, InitialsRole, ValueRole, NoteRole, ColorIndexRole };
    Q_ENUM(Role)
    struct Entry {
        Entry() = default;
        Entry(QString kind, QString title = {}, QString symbol = {}, int count = -1, bool highlighted = false)
            : kind(std::move(kind)), title(std::move(title)), symbol(std::move(symbol)), count(count), highlighted(highlighted)
        {
        }
        QString kind;
        QString title;
        QString symbol;
        int count = -1; ///< -1: no count
        bool highlighted = false;
        bool enabled = true;
        /// The palette index of a person's circle, of a folder's icon (6: the stone); -1: none.
        int palette = -1;
        QString initials;
        QString value;  ///< the person's or folder's id
        QString note;   ///< a folder's description
        int colorIndex = -1; ///< a folder's stored colour index; -1: none
        bool operator==(const Entry &) const = default;
    };
    using ListModel::ListModel;
    int count() const override { return int(m_entries.size()); }
    QHash<int, QByteArray> roleNames() const override;
    const QList<Entry> &entries() const { return m_entries; }
    /// Entries change in place while their kinds and values stand in the same order; any
    /// other change is a new list.
    void setEntries(QList<Entry> entries);
    /// The kinds in order, for tests.
    QStringList kinds() const;
    QStringList titles() const;

protected:
    QVariant rowData(int row, int role) const override;

private:
    QList<Entry> m_entries;
};

class ConversationsWorkspaceModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the main window")
    Q_PROPERTY(vesko::ConversationsModel *engine READ engine CONSTANT)
    Q_PROPERTY(vesko::ConversationRowsModel *rows READ rows CONSTANT)
    Q_PROPERTY(vesko::ConversationEntriesModel *filterEntries READ filterEntries CONSTANT)
    Q_PROPERTY(vesko::ConversationEntriesModel *menuEntries READ menuEntries CONSTANT)
    Q_PROPERTY(vesko::ConversationEntriesModel *folderEntries READ folderEntries CONSTANT)
    // --- view state --------------------------------------------------------------------------
    Q_PROPERTY(QString selectedID READ selectedIDText NOTIFY selectedIDChanged)
    Q_PROPERTY(bool showsPerson READ showsPerson NOTIFY showsPersonChanged)
    Q_PROPERTY(bool importing READ importing WRITE setImporting NOTIFY importingChanged)
    Q_PROPERTY(bool addShown READ addShown WRITE setAddShown NOTIFY addShownChanged)
    Q_PROPERTY(QString filterQuery READ filterQuery WRITE setFilterQuery NOTIFY filterQueryChanged)
    Q_PROPERTY(bool allPeopleShown READ allPeopleShown NOTIFY allPeopleShownChanged)
    Q_PROPERTY(bool foldersShown READ foldersShown WRITE setFoldersShown NOTIFY foldersShownChanged)
    Q_PROPERTY(bool addingToFolder READ addingToFolder WRITE setAddingToFolder NOTIFY addingToFolderChanged)
    Q_PROPERTY(QString menuID READ menuIDText NOTIFY menuIDChanged)
    Q_PROPERTY(bool menuMoving READ menuMoving NOTIFY menuMovingChanged)
    Q_PROPERTY(bool renaming READ renaming NOTIFY renamingChanged)
    Q_PROPERTY(QString renameText READ renameText NOTIFY renameTextChanged)
    Q_PROPERTY(bool filterShown READ filterShown WRITE setFilterShown NOTIFY filterShownChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY searchingChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchQueryChanged)
    Q_PROPERTY(qreal pageWidth READ pageWidth WRITE setPageWidth NOTIFY pageWidthChanged)
    // --- derived -----------------------------------------------------------------------------
    Q_PROPERTY(QString trimmedQuery READ trimmedQuery NOTIFY trimmedQueryChanged)
    Q_PROPERTY(QString selectedRecordID READ selectedRecordIDText NOTIFY selectedRecordIDChanged)
    Q_PROPERTY(QString listContent READ listContent NOTIFY listContentChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY emptyTitleChanged)
    Q_PROPERTY(QString emptyLine READ emptyLine NOTIFY emptyLineChanged)
    Q_PROPERTY(QString detailContent READ detailContent NOTIFY detailContentChanged)
    Q_PROPERTY(QString detailPersonID READ detailPersonID NOTIFY detailPersonIDChanged)
    Q_PROPERTY(QString filterTitle READ filterTitleText NOTIFY filterTitleChanged)
    Q_PROPERTY(bool filterActive READ filterActive NOTIFY filterActiveChanged)
    Q_PROPERTY(qreal listWidth READ listWidth NOTIFY listWidthChanged)
    Q_PROPERTY(qreal maxListWidth READ maxListWidth NOTIFY maxListWidthChanged)
    Q_PROPERTY(QString listWidthValue READ listWidthValue NOTIFY listWidthValueChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(QString recordButtonSymbol READ recordButtonSymbol NOTIFY recordButtonSymbolChanged)
    Q_PROPERTY(QString recordButtonLabel READ recordButtonLabel NOTIFY recordButtonLabelChanged)
    Q_PROPERTY(bool recordButtonEnabled READ recordButtonEnabled NOTIFY recordButtonEnabledChanged)
    Q_PROPERTY(bool toastShown READ toastShown NOTIFY toastShownChanged)
    Q_PROPERTY(bool noticeShown READ noticeShown NOTIFY noticeShownChanged)
    Q_PROPERTY(QString noticeTitle READ noticeTitle NOTIFY noticeTitleChanged)
    Q_PROPERTY(QString noticeMessage READ noticeMessage NOTIFY noticeMessageChanged)
    Q_PROPERTY(bool noticeRetry READ noticeRetry NOTIFY noticeRetryChanged)
    Q_PROPERTY(QString emptyFolderTitle READ emptyFolderTitle NOTIFY emptyFolderTitleChanged)
    Q_PROPERTY(bool emptyFolderHasID READ emptyFolderHasID NOTIFY emptyFolderHasIDChanged)
    Q_PROPERTY(bool emptyFolderCanAdd READ emptyFolderCanAdd NOTIFY emptyFolderCanAddChanged)
    Q_PROPERTY(bool recordIntoFolderEnabled READ recordIntoFolderEnabled NOTIFY recordIntoFolderEnabledChanged)
    Q_PROPERTY(QString filterFolderID READ filterFolderID NOTIFY filterFolderIDChanged)
    Q_PROPERTY(QString packDetail READ packDetail NOTIFY packDetailChanged)
    Q_PROPERTY(QString packButton READ packButton NOTIFY packButtonChanged)
    Q_PROPERTY(QVariantList folderSwatches READ folderSwatches CONSTANT)
    Q_PROPERTY(vesko::ConversationPermissions *permissions READ permissions CONSTANT)
    Q_PROPERTY(bool onboardingActionsEnabled READ onboardingActionsEnabled NOTIFY onboardingActionsEnabledChanged)
    Q_PROPERTY(double packProgress READ packProgress NOTIFY packProgressChanged)
    Q_PROPERTY(QStringList folderSymbols READ folderSymbolNames CONSTANT)
public:
    /// What the page needs of the application.
    struct Hooks {
        /// The dictation guard awaited before a recording starts; absent: none.
        std::function<QCoro::Task<>()> ensureDictationIdle;
        /// Shows the desktop's share picker for a text; absent: sharing does nothing.
        std::function<void(const QString &)> shareText;
        /// Plays the trash and restore sounds; absent: silent.
        controls::SoundEffectPlayer *sounds = nullptr;
        /// The meeting sites' icons; absent: the globe symbol stays.
        Favicons *favicons = nullptr;
        /// The call audio's permission as the onboarding card asks it.
        ConversationPermissions::System callAudio;
    };
    static QString listWidthKey() { return QStringLiteral("VeskoMac.conversationsListWidth"); }
    static constexpr double defaultListWidth = 320;
    static constexpr double minimumListWidth = 260;
    static constexpr double toastSeconds = 5;

    ConversationsWorkspaceModel(ConversationsModel &engine, TypedSettings &settings, Clock &clock, Hooks hooks,
                                QObject *parent = nullptr);
    ~ConversationsWorkspaceModel() override;

    ConversationsModel *engine() const { return &m_engine; }
    ConversationRowsModel *rows() { return &m_rows; }
    ConversationEntriesModel *filterEntries() { return &m_filterEntries; }
    ConversationEntriesModel *menuEntries() { return &m_menuEntries; }
    ConversationEntriesModel *folderEntries() { return &m_folderEntries; }

    // --- state --------------------------------------------------------------------------------
    const std::optional<QString> &selectedID() const { return m_selectedID; }
    QString selectedIDText() const { return m_selectedID.value_or(QString()); }
    const ConversationFilter &filter() const { return m_filter; }
    bool showsPerson() const { return m_showsPerson; }
    bool importing() const { return m_importing; }
    void setImporting(bool value);
    bool addShown() const { return m_addShown; }
    void setAddShown(bool value);
    QString filterQuery() const { return m_filterQuery; }
    void setFilterQuery(const QString &value);
    bool allPeopleShown() const { return m_allPeopleShown; }
    bool foldersShown() const { return m_foldersShown; }
    void setFoldersShown(bool value);
    bool addingToFolder() const { return m_addingToFolder; }
    void setAddingToFolder(bool value);
    QString menuIDText() const { return m_menuID.value_or(QString()); }
    const std::optional<QString> &menuID() const { return m_menuID; }
    bool menuMoving() const { return m_menuMoving; }
    bool renaming() const { return m_renaming.has_value(); }
    QString renameText() const { return m_renaming ? m_renaming->title : QString(); }
    bool filterShown() const { return m_filterShown; }
    void setFilterShown(bool value);
    bool searching() const { return m_searching; }
    QString searchQuery() const { return m_searchQuery; }
    void setSearchQuery(const QString &value);
    qreal pageWidth() const { return m_pageWidth; }
    void setPageWidth(qreal width);
    double savedListWidth() const;
    std::optional<double> draggingWidth() const { return m_draggingWidth; }

    // --- derived ------------------------------------------------------------------------------
    QString trimmedQuery() const;
    const QList<ConversationRecord> &filteredRecords() const;
    std::optional<ConversationRecord> selectedRecord() const;
    QString selectedRecordIDText() const;
    QList<ConversationDaySection> daySections() const;
    /// "loading", "empty", "list", "filterEmpty" or "noMatch".
    QString listContent() const;
    QString emptyTitle() const;
    QString emptyLine() const;
    /// "person", "unnamed", "emptyFolder", "onboarding" or "conversation".
    QString detailContent() const;
    QString detailPersonID() const;
    std::optional<QString> filterTitle() const;
    QString filterTitleText() const { return filterTitle().value_or(QString()); }
    bool filterActive() const { return m_filter.kind != ConversationFilter::Kind::all; }
    std::optional<QString> folderName(const QString &id) const;
    QString filterFolderID() const;
    qreal maxListWidth() const;
    qreal listWidth() const;
    QString listWidthValue() const;
    bool isRecording() const { return m_engine.isRecording(); }
    QString recordButtonSymbol() const;
    QString recordButtonLabel() const;
    bool recordButtonEnabled() const;
    bool toastShown() const { return m_engine.trashed().has_value(); }
    bool noticeShown() const { return m_engine.error().has_value(); }
    QString noticeTitle() const;
    QString noticeMessage() const { return m_engine.error().value_or(QString()); }
    bool noticeRetry() const;
    QString emptyFolderTitle() const;
    bool emptyFolderHasID() const;
    bool emptyFolderCanAdd() const;
    bool recordIntoFolderEnabled() const;
    /// The onboarding card's pack row: its line and its button ("Загрузить", "Повторить", none).
    QString packDetail() const;
    QString packButton() const;
    ConversationPermissions *permissions() const { return m_permissions; }
    /// The card's "Записать разговор" and "Открыть файл…": the pack is ready, the model holds
    /// no audio and prepares nothing.
    bool onboardingActionsEnabled() const;
    /// The pack download's fraction; -1 while it is unknown.
    double packProgress() const { return m_engine.assetProgress().value_or(-1); }
    /// The onboarding card appeared: the pack and the permission are read afresh.
    Q_INVOKABLE void onboardingShown();
    /// The row fields of one record as the list fills them.
    ConversationRowsModel::Row rowFor(const ConversationRecord &record, const QString &section) const;
    /// What the record's row is made of; see ConversationRowsModel::Key.
    ConversationRowsModel::Key rowKey(const ConversationRecord &record) const;

    // --- filter ---------------------------------------------------------------------------------
    /// filter, then selectedID cleared, then showsPerson.
    void applyFilter(const ConversationFilter &filter, bool showsPerson);
    Q_INVOKABLE void chooseFilterEntry(int index);
    Q_INVOKABLE void toggleFilterShown() { setFilterShown(!m_filterShown); }
    Q_INVOKABLE void toggleAllPeople();
    Q_INVOKABLE void manageFolders();
    /// The chip and "Все разговоры": every filter off.
    Q_INVOKABLE void showAllConversations();

    // --- list -----------------------------------------------------------------------------------
    Q_INVOKABLE void selectRecord(const QString &id);
    /// A secondary click: only finished conversations have a menu.
    Q_INVOKABLE bool openMenu(const QString &id);
    Q_INVOKABLE void closeMenu();
    Q_INVOKABLE void chooseMenuEntry(int index);
    Q_INVOKABLE void saveRename(const QString &text);
    Q_INVOKABLE void cancelRename();
    Q_INVOKABLE bool canSaveRename(const QString &text) const { return renameSavable(text); }

    // --- detail ---------------------------------------------------------------------------------
    /// The person page's open: the conversation, at a moment when one is given (seconds; < 0 none).
    Q_INVOKABLE void openFromPerson(const QString &id, double moment);
    /// The person page's removed.
    Q_INVOKABLE void personRemoved() { showAllConversations(); }
    /// The unnamed-voices page's name.
    Q_INVOKABLE void nameVoices(const QString &id);
    /// The detail's share of a text: the desktop's share picker.
    Q_INVOKABLE void shareText(const QString &text)
    {
        if (m_hooks.shareText)
            m_hooks.shareText(text);
    }

    // --- header ---------------------------------------------------------------------------------
    Q_INVOKABLE void pressRecordButton();
    Q_INVOKABLE void toggleRecording();
    Q_INVOKABLE void startRecording();
    Q_INVOKABLE void recordIntoFolder();
    Q_INVOKABLE void openAudioFile();
    Q_INVOKABLE void importFile(const QString &path);
    /// The first dropped file the import takes; empty when none.
    Q_INVOKABLE QString importableDrop(const QList<QUrl> &urls) const;
    Q_INVOKABLE bool dropFiles(const QList<QUrl> &urls);
    /// Where the import's file picker opens: Downloads, else Music.
    Q_INVOKABLE static QUrl importFolder();

    // --- search ---------------------------------------------------------------------------------
    Q_INVOKABLE void pressMagnifier();
    Q_INVOKABLE void searchCommand();
    Q_INVOKABLE void closeSearch();
    Q_INVOKABLE void clearSearch();
    Q_INVOKABLE void searchFocusChanged(bool focused);

    // --- divider --------------------------------------------------------------------------------
    Q_INVOKABLE void dragDivider(qreal translation);
    Q_INVOKABLE void endDividerDrag();
    Q_INVOKABLE void incrementListWidth();
    Q_INVOKABLE void decrementListWidth();

    // --- folders sheet and onboarding -------------------------------------------------------------
    /// A new folder under the first free "Новая папка" name; its id, empty when none came back.
    Q_INVOKABLE QString createFolder();
    /// Return, focus loss or removal of a folder row: a blank name goes back to the stored one.
    /// Returns the name the row shows now.
    Q_INVOKABLE QString commitFolder(const QString &id, const QString &name, const QString &note);
    Q_INVOKABLE void deleteFolder(const QString &id) { m_engine.deleteFolder(id); }
    /// A swatch (`color` 0…6, `symbol` empty) or a symbol (`color` -1) of the folder's popover.
    Q_INVOKABLE void saveFolderLook(const QString &id, const QString &symbol, int color);
    /// The palette indices of the seven folder colours the popover offers (0…6); the view draws them.
    QVariantList folderSwatches() const;
    QStringList folderSymbolNames() const { return folderSymbols(); }
    Q_INVOKABLE void prepareAssets() { m_engine.prepareAssets(); }

    // --- toast and notice -----------------------------------------------------------------------
    Q_INVOKABLE void undoTrash();
    Q_INVOKABLE void dismissNotice();
    Q_INVOKABLE void retryNotice();
    /// The page appears or goes: a toast shown when it goes loses its undo.
    Q_INVOKABLE void setPageShown(bool shown);

Q_SIGNALS:
    /// After any of the signals below: something the page shows differs; the colours' own signal too.
    void changed();
    // Each value is announced once per change, and only when it differs.
    void selectedIDChanged();
    void showsPersonChanged();
    void importingChanged();
    void addShownChanged();
    void filterQueryChanged();
    void allPeopleShownChanged();
    void foldersShownChanged();
    void addingToFolderChanged();
    void menuIDChanged();
    void menuMovingChanged();
    void renamingChanged();
    void renameTextChanged();
    void filterShownChanged();
    void searchingChanged();
    void searchQueryChanged();
    void pageWidthChanged();
    void trimmedQueryChanged();
    void selectedRecordIDChanged();
    void listContentChanged();
    void emptyTitleChanged();
    void emptyLineChanged();
    void detailContentChanged();
    void detailPersonIDChanged();
    void filterTitleChanged();
    void filterActiveChanged();
    void listWidthChanged();
    void maxListWidthChanged();
    void listWidthValueChanged();
    void isRecordingChanged();
    void recordButtonSymbolChanged();
    void recordButtonLabelChanged();
    void recordButtonEnabledChanged();
    void toastShownChanged();
    void noticeShownChanged();
    void noticeTitleChanged();
    void noticeMessageChanged();
    void noticeRetryChanged();
    void emptyFolderTitleChanged();
    void emptyFolderHasIDChanged();
    void emptyFolderCanAddChanged();
    void recordIntoFolderEnabledChanged();
    void filterFolderIDChanged();
    void packDetailChanged();
    void packButtonChanged();
    void onboardingActionsEnabledChanged();
    void packProgressChanged();
    /// The search field asks for the keyboard focus (on the turn after it opened).
    void searchFocusRequested();

private:
    void engineChanged();
    /// Announces each value that differs from the last announcement, then changed().
    void publish();
    void refresh();
    void invalidate();
    void followTrashed();
    void rebuildFilterEntries();
    /// How many conversations each person speaks in, by person id.
    const QHash<QString, int> &personCounts() const;
    /// Counts the people's conversations and the unnamed voices together.
    void countSpeakers() const;
    void rebuildMenuEntries();
    void rebuildFolderEntries();
    std::function<QCoro::Task<>()> preparation() const;
    /// Asks for the icons of the listed conversations' sites, each once in the page's life.
    void loadSiteIcons(const QList<ConversationRecord> &records);
    void play(int effect);

    struct Renaming {
        QString id;
        QString title;
    };

    ConversationsModel &m_engine;
    TypedSettings &m_settings;
    Clock &m_clock;
    Hooks m_hooks;
    ConversationRowsModel m_rows;
    ConversationEntriesModel m_filterEntries;
    ConversationEntriesModel m_menuEntries;
    ConversationEntriesModel m_folderEntries;
    ConversationPermissions *m_permissions;

    std::optional<QString> m_selectedID;
    ConversationFilter m_filter;
    bool m_showsPerson = false;
    bool m_importing = false;
    bool m_addShown = false;
    QString m_filterQuery;
    bool m_allPeopleShown = false;
    bool m_foldersShown = false;
    bool m_addingToFolder = false;
    std::optional<QString> m_menuID;
    bool m_menuMoving = false;
    std::optional<Renaming> m_renaming;
    std::optional<double> m_draggingWidth;
    std::optional<double> m_dragStartWidth;
    bool m_filterShown = false;
    bool m_searching = false;
    QString m_searchQuery;
    qreal m_pageWidth = 1000;

    std::optional<QString> m_lastRoute;
    std::optional<ConversationTrashed> m_toastEntry;
    std::optional<ClockTimerId> m_toastTimer;
    mutable bool m_filteredDirty = true;
    mutable QList<ConversationRecord> m_filtered;
    bool m_refreshQueued = false;
    mutable std::optional<QHash<QString, int>> m_personCounts;
    struct FolderCounts {
        QHash<QString, int> inFolder;
        int inNone = 0;
    };
    /// How many conversations each folder holds, kept until the model changes.
    const FolderCounts &folderCounts() const;
    mutable std::optional<FolderCounts> m_folderCounts;
    /// The engine's unnamed voices, counted once per change of the model.
    int unnamedVoiceCount() const;
    mutable std::optional<int> m_unnamedVoices;
    mutable ConversationSearchIndex m_search;
    /// Folds the conversations' texts a slice at a time while the search field is open and the
    /// page is idle, so the first keystroke finds them folded.
    void prepareSearch();
    qsizetype m_searchPrepared = 0;
    bool m_searchPreparing = false;
    /// The record's speaking speakers, kept per record until its turns or order change: the
    /// person filter and the popover's counts ask them of every conversation.
    const QList<int> &speakingOf(const ConversationRecord &record) const;
    struct Speaking {
        qint64 revision = 0;
        qsizetype turns = 0;
        QList<int> speakerOrder;
        QList<int> speakers;
    };
    mutable QHash<QString, Speaking> m_speaking;
    /// Made rows by record id with the key they were made under, so a filter change or a
    /// return from a search reuses them; cleared when the search or the appearance changes.
    struct MadeRow {
        ConversationRowsModel::Key key;
        ConversationRowsModel::Row row;
    };
    mutable QHash<QString, MadeRow> m_madeRows;
    /// The page's state the rows were made under.
    struct RowContext {
        QString query;
        int siteIcons = 0;
        bool operator==(const RowContext &) const = default;
    };
    RowContext rowContext() const;
    std::optional<RowContext> m_rowContext;
    int m_siteIconsLoaded = 0;
    ConversationRowsModel::Row makeRow(const ConversationRecord &record) const;
    /// The row of a record without its section and selection, made once per key.
    ConversationRowsModel::Row madeRow(const ConversationRecord &record) const;
    ConversationRowsModel::Row listRow(qsizetype index, const QString &id) const;
    QSet<QString> m_siteIconsAsked;
    CancellationSource m_siteIconLoads;
    std::shared_ptr<int> m_siteIconTasks = std::make_shared<int>(0);
    PropertyAnnouncer m_announcer{*this, staticMetaObject};
};

} // namespace vesko

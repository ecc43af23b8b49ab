#pragma once
// @brief ConversationDetail: the page of one conversation, as a model the page only draws.
//
// The workspace names the conversation by `recordID`; the model looks it up in the
// conversations engine on every change and derives what the page shows: which of the four
// record states, the header's meta text and actions, the summary page's blocks (banner, main
// block, lines, next steps, rating, marks, questions), the processing and failure pages. It
// holds the page's transient state (mode, focus, open menus and sheets, the inline line
// editor) and makes every decision; it changes conversations only through the engine and plays
// audio only through its own ConversationPlayer.
//
//   ConversationDetail detail(&clock);
//   detail.setEngine(&conversations);
//   detail.setRecordID(id);            // the page follows the record from now on
//   detail.setShown(true);             // applies the pending open request, loads the audio
//
// The desktop pieces (clipboard, share picker, trash sound) are services the application sets
// once (setServices); tests set their own.

#include <conversations/engine/enginefollower.h>
#include <conversations/player/conversationplayer.h>

#include <support/clock.h>
#include <support/listmodel.h>
#include <support/propertyannouncer.h>

#include <QPointer>
#include <QTimeZone>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace vesko {

/// What the page needs of the desktop.
struct ConversationDetailServices {
    /// Puts a plain text on the clipboard.
    std::function<void(const QString &)> copyText;
    /// Shows the text share picker at the mouse pointer.
    std::function<void(const QString &)> shareTextFromPointer;
    /// Plays the trash sound at the given volume.
    std::function<void(float)> playTrash;
};

/// One line of a conversation's speaker: a share segment or a chip.
struct ConversationSpeakerShare {
    int speaker = 0;
    double share = 0;
    bool operator==(const ConversationSpeakerShare &) const = default;
};

/// The talk share of each speaking speaker, largest first; empty with fewer than two.
QList<ConversationSpeakerShare> conversationSpeakerShares(const ConversationRecord &record);

/// The summary lines of the page, one row per drawn line or heading, in page order.
class SummaryLineList : public ListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by ConversationDetail")
public:
    enum Role {
        KindRole = Qt::UserRole + 1, ///< see Row::kind
        KeyRole,                     ///< the line's key, which its editor and menu name
        TextRole,                    ///< what the line says
        DoneRole,                    ///< a next step marked done
        RemovableRole,               ///< the line can be deleted (not the overview, not a heading)
        RevealRole,                  ///< the step of the summary's reveal it comes in
        PositionRole,                ///< its place within its part
        NamesRole,                   ///< see Row::names
    };
    struct Row {
        QString kind; ///< "overview", "heading", "point", "decision", "item"
        QString key;
        QString text;
        bool done = false;
        bool removable = true;
        int reveal = 0;
        int position = 0;
        /// Where speakers' names stand in `text`: {location, length, color} in UTF-16 units.
        QVariantList names;
        bool operator==(const Row &) const = default;
    };
    using ListModel::ListModel;
    int count() const override { return int(m_rows.size()); }
    QHash<int, QByteArray> roleNames() const override;
    const QList<Row> &rows() const { return m_rows; }
    /// Changes only the rows that differ while the kinds stand in the same order; resets
    /// otherwise (the summary's reveal starts over).
    void setRows(QList<Row> rows) { refreshRows(m_rows, std::move(rows), &Row::kind); }

protected:
    QVariant rowData(int row, int role) const override;

private:
    QList<Row> m_rows;
};

class ConversationDetail : public QObject, public EngineFollower {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vesko::ConversationsModel *engine READ engine WRITE setEngine NOTIFY engineChanged)
    Q_PROPERTY(QString recordID READ recordID WRITE setRecordID NOTIFY recordIDChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(QObject *player READ playerObject CONSTANT)
    Q_PROPERTY(QObject *lines READ linesObject CONSTANT)
    // What the page shows.
    Q_PROPERTY(bool hasRecord READ hasRecord NOTIFY hasRecordChanged)
    Q_PROPERTY(QString state READ stateText NOTIFY stateChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(QString metaText READ metaTextValue NOTIFY metaTextChanged)
    Q_PROPERTY(QString device READ device NOTIFY deviceChanged)
    Q_PROPERTY(QString sourceName READ sourceName NOTIFY sourceNameChanged)
    Q_PROPERTY(QString sourceHelp READ sourceHelp NOTIFY sourceHelpChanged)
    Q_PROPERTY(QString sourceSymbol READ sourceSymbol NOTIFY sourceSymbolChanged)
    Q_PROPERTY(QString sourceIcon READ sourceIcon NOTIFY sourceIconChanged)
    Q_PROPERTY(bool hasSummary READ hasSummary NOTIFY hasSummaryChanged)
    Q_PROPERTY(bool hasTurns READ hasTurns NOTIFY hasTurnsChanged)
    // View state.
    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY modeChanged)
    /// "summary" or "dialog".
    Q_PROPERTY(QString modeName READ modeName NOTIFY modeNameChanged)
    Q_PROPERTY(QVariant focus READ focusValue NOTIFY focusChanged)
    Q_PROPERTY(QString question READ question WRITE setQuestion NOTIFY questionChanged)
    Q_PROPERTY(bool renaming READ renaming WRITE setRenaming NOTIFY renamingChanged)
    Q_PROPERTY(int naming READ naming WRITE setNaming NOTIFY namingChanged)
    Q_PROPERTY(int turnsOf READ turnsOf WRITE setTurnsOf NOTIFY turnsOfChanged)
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)
    Q_PROPERTY(bool actionsShown READ actionsShown WRITE setActionsShown NOTIFY actionsShownChanged)
    Q_PROPERTY(bool sharingShown READ sharingShown WRITE setSharingShown NOTIFY sharingShownChanged)
    Q_PROPERTY(bool movingShown READ movingShown WRITE setMovingShown NOTIFY movingShownChanged)
    Q_PROPERTY(bool countShown READ countShown WRITE setCountShown NOTIFY countShownChanged)
    Q_PROPERTY(QString audioFile READ audioFile NOTIFY audioFileChanged)
    /// The prepared file as a file URL, the form the share menu takes a file in.
    Q_PROPERTY(QUrl audioFileURL READ audioFileURL NOTIFY audioFileURLChanged)
    Q_PROPERTY(bool audioRequested READ audioRequested WRITE setAudioRequested NOTIFY audioRequestedChanged)
    Q_PROPERTY(QString questionMenu READ questionMenu WRITE setQuestionMenu NOTIFY questionMenuChanged)
    Q_PROPERTY(QString editingLine READ editingLineText NOTIFY editingLineChanged)
    Q_PROPERTY(QString lineMenu READ lineMenuText WRITE setLineMenuText NOTIFY lineMenuChanged)
    Q_PROPERTY(QString lineDraft READ lineDraft WRITE setLineDraft NOTIFY lineDraftChanged)
    Q_PROPERTY(bool summaryScrolling READ summaryScrolling WRITE setSummaryScrolling NOTIFY summaryScrollingChanged)
    // Header and popover.
    Q_PROPERTY(QString copyHelp READ copyHelp NOTIFY copyHelpChanged)
    Q_PROPERTY(bool shareEnabled READ shareEnabled NOTIFY shareEnabledChanged)
    Q_PROPERTY(bool refreshEnabled READ refreshEnabled NOTIFY refreshEnabledChanged)
    Q_PROPERTY(bool reprocessEnabled READ reprocessEnabled NOTIFY reprocessEnabledChanged)
    Q_PROPERTY(bool countEnabled READ countEnabled NOTIFY countEnabledChanged)
    /// The speaker count is offered only where processing can honour it.
    Q_PROPERTY(bool countOffered READ countOffered NOTIFY countOfferedChanged)
    Q_PROPERTY(bool pipelineBusy READ pipelineBusy NOTIFY pipelineBusyChanged)
    Q_PROPERTY(QVariantList folders READ foldersValue NOTIFY foldersChanged)
    Q_PROPERTY(QString audioUnavailableText READ audioUnavailableText NOTIFY audioUnavailableTextChanged)
    // Dialogue page.
    Q_PROPERTY(bool playerBarShown READ playerBarShown NOTIFY playerBarShownChanged)
    Q_PROPERTY(QString audioNotice READ audioNotice NOTIFY audioNoticeChanged)
    // Summary page.
    Q_PROPERTY(QVariantList speakerShares READ speakerShareListValue NOTIFY speakerSharesChanged)
    Q_PROPERTY(QVariantList speakerChips READ speakerChipListValue NOTIFY speakerChipsChanged)
    Q_PROPERTY(bool bannerShown READ bannerShown NOTIFY bannerShownChanged)
    Q_PROPERTY(QString bannerFailure READ bannerFailure NOTIFY bannerFailureChanged)
    /// The banner shows its failed state (an update of an existing summary failed).
    Q_PROPERTY(bool bannerFailed READ bannerFailed NOTIFY bannerFailedChanged)
    Q_PROPERTY(bool bannerFirst READ bannerFirst NOTIFY bannerFirstChanged)
    /// The start of the running summary run, or now when none is recorded.
    Q_PROPERTY(QDateTime summaryStarted READ summaryStarted NOTIFY summaryStartedChanged)
    Q_PROPERTY(QString mainBlock READ mainBlock NOTIFY mainBlockChanged)
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY failureMessageChanged)
    Q_PROPERTY(QString offerNote READ offerNote NOTIFY offerNoteChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    Q_PROPERTY(bool fresh READ fresh NOTIFY freshChanged)
    Q_PROPERTY(bool allDone READ allDone NOTIFY allDoneChanged)
    Q_PROPERTY(int ratingReveal READ ratingReveal NOTIFY ratingRevealChanged)
    Q_PROPERTY(bool refreshBannerShown READ refreshBannerShown NOTIFY refreshBannerShownChanged)
    Q_PROPERTY(QString refreshLabel READ refreshLabel NOTIFY refreshLabelChanged)
    Q_PROPERTY(QString ratingPrompt READ ratingPrompt NOTIFY ratingPromptChanged)
    Q_PROPERTY(QVariant liked READ likedValue NOTIFY likedChanged)
    Q_PROPERTY(QString feedbackReason READ feedbackReasonText NOTIFY feedbackReasonChanged)
    Q_PROPERTY(QVariantList marks READ markListValue NOTIFY marksChanged)
    Q_PROPERTY(bool questionsShown READ questionsShown NOTIFY questionsShownChanged)
    Q_PROPERTY(QString pendingQuestion READ pendingQuestion NOTIFY pendingQuestionChanged)
    Q_PROPERTY(QVariantList questions READ questionListValue NOTIFY questionsChanged)
    Q_PROPERTY(bool suggestionsShown READ suggestionsShown NOTIFY suggestionsShownChanged)
    Q_PROPERTY(QStringList suggestions READ suggestions CONSTANT)
    Q_PROPERTY(bool sendEnabled READ sendEnabled NOTIFY sendEnabledChanged)
    Q_PROPERTY(QString privateNotice READ privateNotice NOTIFY privateNoticeChanged)
    Q_PROPERTY(bool privateShown READ privateShown NOTIFY privateShownChanged)
    // Processing and failure pages.
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(QString marksSavedText READ marksSavedText NOTIFY marksSavedTextChanged)
    Q_PROPERTY(QVariantList draft READ draftValue NOTIFY draftChanged)
    Q_PROPERTY(QString failedMessage READ failedMessage NOTIFY failedMessageChanged)
    Q_PROPERTY(bool retryEnabled READ retryEnabled NOTIFY retryEnabledChanged)
public:
    enum class Mode { summary, dialog };
    Q_ENUM(Mode)

    explicit ConversationDetail(QObject *parent = nullptr);
    /// `clock` drives the freshness and the copy mark; `factory` opens audio (absent: the
    /// system's playback).
    ConversationDetail(Clock &clock, ConversationPlaybackFactory factory, QObject *parent = nullptr);
    ~ConversationDetail() override;

    static void setServices(ConversationDetailServices services);
    static ConversationDetailServices &services();
    /// VeskoMainWindowHidden: every page pauses its audio.
    static void announceMainWindowHidden();

    static QString noAudioTooltip() { return QStringLiteral("Поделиться записью файлом .m4a"); }
    static QStringList askSuggestions()
    {
        return {QStringLiteral("Что я пропустил?"), QStringLiteral("О чём договорились?"), QStringLiteral("Кто что пообещал?")};
    }
    static constexpr double freshSeconds = 12;
    static constexpr double copiedSeconds = 1.5;

    /// "Сегодня, 14:05 · 1234 слова · 7 мин чтения".
    static QString metaText(const ConversationRecord &record, const QDateTime &now, const QTimeZone &zone);
    /// The turn's speaker label as the search reads it.
    static QString speakerLabel(const ConversationRecord &record, const ConversationTurn &turn);
    /// "snippet · 62:05", or the clock text alone.
    static QString markChipText(const ConversationRecord &record, double moment);
    /// "12:34 · Анна", or the clock text alone.
    static QString momentChipText(const ConversationRecord &record, double moment);
    /// The line's ID, else "<part>-<position>".
    static QString lineKey(const ConversationsModel::SummaryPart &part, int position, const std::optional<QString> &lineID);

    void setEngine(ConversationsModel *engine);
    const QString &recordID() const { return m_recordID; }
    void setRecordID(const QString &id);
    const QString &query() const { return m_query; }
    void setQuery(const QString &query);
    bool shown() const { return m_shown; }
    /// The page entered (true) or left (false) the window.
    void setShown(bool shown);
    ConversationPlayer &player() { return *m_player; }
    SummaryLineList &lines() { return m_lines; }

    std::optional<ConversationRecord> record() const;
    bool hasRecord() const { return m_record.has_value(); }
    QString stateText() const;
    QString title() const { return m_record ? m_record->title : QString(); }
    QString metaTextValue() const;
    QString device() const;
    /// The source badge: its text, tooltip and symbol; empty without a source.
    QString sourceName() const;
    QString sourceHelp() const;
    QString sourceSymbol() const;
    /// The site's or the call application's icon once there is one, else empty.
    QString sourceIcon() const;
    bool hasSummary() const { return m_record && m_record->summary.has_value(); }
    bool hasTurns() const { return m_record && !m_record->turns.isEmpty(); }

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    QString modeName() const { return m_mode == Mode::dialog ? QStringLiteral("dialog") : QStringLiteral("summary"); }
    std::optional<double> focus() const { return m_focus; }
    QVariant focusValue() const { return m_focus ? QVariant(*m_focus) : QVariant(); }
    const QString &question() const { return m_question; }
    void setQuestion(const QString &text);
    bool renaming() const { return m_renaming; }
    void setRenaming(bool value);
    int naming() const { return m_naming.value_or(-1); }
    void setNaming(int speaker);
    int turnsOf() const { return m_turnsOf.value_or(-1); }
    void setTurnsOf(int speaker);
    bool copied() const { return m_copied; }
    bool actionsShown() const { return m_actionsShown; }
    void setActionsShown(bool value);
    bool sharingShown() const { return m_sharingShown; }
    void setSharingShown(bool value);
    bool movingShown() const { return m_movingShown; }
    void setMovingShown(bool value);
    bool countShown() const { return m_countShown; }
    void setCountShown(bool value);
    const QString &audioFile() const { return m_audioFile; }
    QUrl audioFileURL() const { return m_audioFile.isEmpty() ? QUrl() : QUrl::fromLocalFile(m_audioFile); }
    bool audioRequested() const { return m_audioRequested; }
    void setAudioRequested(bool value);
    const QString &questionMenu() const { return m_questionMenu; }
    void setQuestionMenu(const QString &id);
    const std::optional<QString> &editingLine() const { return m_editingLine; }
    QString editingLineText() const { return m_editingLine.value_or(QString()); }
    const std::optional<QString> &lineMenu() const { return m_lineMenu; }
    QString lineMenuText() const { return m_lineMenu.value_or(QString()); }
    void setLineMenuText(const QString &key);
    const QString &lineDraft() const { return m_lineDraft; }
    void setLineDraft(const QString &text);
    const QString &lineSource() const { return m_lineSource; }
    const std::optional<QString> &lineID() const { return m_lineID; }
    const QString &lineExpected() const { return m_lineExpected; }
    bool summaryScrolling() const { return m_summaryScrolling; }
    void setSummaryScrolling(bool value);

    QString copyHelp() const;
    bool shareEnabled() const;
    bool pipelineBusy() const;
    bool refreshEnabled() const;
    bool reprocessEnabled() const;
    bool countEnabled() const;
    bool countOffered() const { return m_engine && m_engine->splitsBySpeakerCount(); }
    QVariantList folders() const;
    QString audioUnavailableText() const;
    const QVariantList &foldersValue() const { return m_folders; }
    const QVariantList &speakerShareListValue() const { return m_shares; }
    const QVariantList &speakerChipListValue() const { return m_chips; }
    const QVariantList &markListValue() const { return m_marks; }
    const QVariantList &questionListValue() const { return m_questions; }
    const QVariantList &draftValue() const { return m_draftList; }
    bool playerBarShown() const;
    QString audioNotice() const;

    QVariantList speakerShareList() const;
    QVariantList speakerChipList() const;
    bool bannerShown() const;
    QString bannerFailure() const;
    bool bannerFailed() const;
    /// The banner's run makes the conversation's first summary.
    bool bannerFirst() const;
    QDateTime summaryStarted() const;
    /// "noSpeech", "running", "failed", "offer" or "summary".
    QString mainBlock() const;
    QString failureMessage() const;
    QString offerNote() const;
    bool refreshing() const;
    /// The summary was made less than 12 s ago and no run is going.
    bool fresh() const;
    bool allDone() const;
    int ratingReveal() const { return m_ratingReveal; }
    bool refreshBannerShown() const;
    QString refreshLabel() const;
    QString ratingPrompt() const;
    QVariant likedValue() const;
    QString feedbackReasonText() const;
    QVariantList markList() const;
    bool questionsShown() const;
    QString pendingQuestion() const;
    QVariantList questionList() const;
    bool suggestionsShown() const;
    QStringList suggestions() const { return askSuggestions(); }
    bool sendEnabled() const;
    QString privateNotice() const;
    bool privateShown() const;
    QString statusText() const;
    QString marksSavedText() const;
    QVariantList draft() const;
    QString failedMessage() const;
    bool retryEnabled() const;

    /// The summary request first (the focus then stays pending), then the focus, then the query.
    Q_INVOKABLE void applyOpenRequest();
    Q_INVOKABLE void switchMode(const QString &mode);
    Q_INVOKABLE void copy();
    Q_INVOKABLE void toggleActions();
    Q_INVOKABLE void startRenaming();
    Q_INVOKABLE void rename(const QString &text);
    /// "summary", "summaryMarkdown", "dialogue" or "dialogueMarkdown".
    Q_INVOKABLE void share(const QString &kind);
    /// An empty id: out of any folder.
    Q_INVOKABLE void moveToFolder(const QString &folderID);
    Q_INVOKABLE void refreshSummary();
    Q_INVOKABLE void reprocess();
    Q_INVOKABLE void openSpeakerCount();
    /// Without confirmation: pause, delete, and the trash sound when it was trashed.
    Q_INVOKABLE void deleteConversation();
    /// The audio share row's file: the popover closes and the anchor offers it.
    Q_INVOKABLE void audioPrepared(const QString &file);
    Q_INVOKABLE void startSummaryFromOffer();
    Q_INVOKABLE void retrySummary();
    Q_INVOKABLE void bannerAction();
    Q_INVOKABLE void beginEditing(const QString &key);
    Q_INVOKABLE void beginEditingFromMenu(const QString &key);
    /// True when the editor closed; a refused save keeps it open under the alert.
    Q_INVOKABLE bool saveLine();
    Q_INVOKABLE void cancelLine();
    Q_INVOKABLE void deleteLine(const QString &key);
    Q_INVOKABLE void deleteLineFromMenu(const QString &key);
    Q_INVOKABLE void toggleItem(const QString &key);
    Q_INVOKABLE void rate(bool liked);
    Q_INVOKABLE void rateReason(const QString &reason);
    /// Focus then the dialogue; the player is never touched.
    Q_INVOKABLE void openDialogue(double moment);
    Q_INVOKABLE void submitQuestion();
    Q_INVOKABLE void askSuggestion(const QString &text);
    Q_INVOKABLE void restoreUnanswered();
    Q_INVOKABLE void copyAnswer(const QString &questionID);
    Q_INVOKABLE void deleteQuestion(const QString &questionID);
    Q_INVOKABLE void confirmPrivate();
    Q_INVOKABLE void dismissPrivate();
    Q_INVOKABLE void retryProcessing();
    Q_INVOKABLE void deleteFailed();
    /// The namer asked for the speaker's turns: the popover closes, the sheet follows 0.2 s later.
    Q_INVOKABLE void showTurns(int speaker);

Q_SIGNALS:
    /// After any of the signals below: something the page shows differs.
    void changed();
    // Each value is announced once per change, and only when it differs.
    void engineChanged();
    void recordIDChanged();
    void queryChanged();
    void shownChanged();
    void hasRecordChanged();
    void stateChanged();
    void titleChanged();
    void metaTextChanged();
    void deviceChanged();
    void sourceNameChanged();
    void sourceHelpChanged();
    void sourceSymbolChanged();
    void sourceIconChanged();
    void hasSummaryChanged();
    void hasTurnsChanged();
    void modeChanged();
    void modeNameChanged();
    void focusChanged();
    void questionChanged();
    void renamingChanged();
    void namingChanged();
    void turnsOfChanged();
    void copiedChanged();
    void actionsShownChanged();
    void sharingShownChanged();
    void movingShownChanged();
    void countShownChanged();
    void audioFileChanged();
    void audioFileURLChanged();
    void audioRequestedChanged();
    void questionMenuChanged();
    void editingLineChanged();
    void lineMenuChanged();
    void lineDraftChanged();
    void summaryScrollingChanged();
    void copyHelpChanged();
    void shareEnabledChanged();
    void refreshEnabledChanged();
    void reprocessEnabledChanged();
    void countEnabledChanged();
    void countOfferedChanged();
    void pipelineBusyChanged();
    void foldersChanged();
    void audioUnavailableTextChanged();
    void playerBarShownChanged();
    void audioNoticeChanged();
    void speakerSharesChanged();
    void speakerChipsChanged();
    void bannerShownChanged();
    void bannerFailureChanged();
    void bannerFailedChanged();
    void bannerFirstChanged();
    void summaryStartedChanged();
    void mainBlockChanged();
    void failureMessageChanged();
    void offerNoteChanged();
    void refreshingChanged();
    void freshChanged();
    void allDoneChanged();
    void ratingRevealChanged();
    void refreshBannerShownChanged();
    void refreshLabelChanged();
    void ratingPromptChanged();
    void likedChanged();
    void feedbackReasonChanged();
    void marksChanged();
    void questionsShownChanged();
    void pendingQuestionChanged();
    void questionsChanged();
    void suggestionsShownChanged();
    void sendEnabledChanged();
    void privateNoticeChanged();
    void privateShownChanged();
    void statusTextChanged();
    void marksSavedTextChanged();
    void draftChanged();
    void failedMessageChanged();
    void retryEnabledChanged();
    /// A summary run of this record started: the summary column scrolls to its top.
    void summaryRunStarted();

private:
    QString m_sourceIcon;
    struct Line {
        ConversationsModel::SummaryPart part;
        int position = 0;
        QString text;
        std::optional<QString> id;
        QString expected;
        QString key;
    };
    void refresh();
    void scheduleFreshEnd();
    /// Recomputes the list values that read the engine as well as the record.
    void refreshLists();
    /// Recomputes the list values that read the record alone.
    void refreshRecordLists();
    void rebuildLines();
    std::optional<Line> lineForKey(const QString &key) const;
    void watchLineIDs(const QStringList &ids);
    void updateAudio();
    /// Announces each value that differs from the last announcement; while the page follows
    /// an engine change it waits for the end, so one change is one announcement.
    void publish();
    /// The site's or the call application's icon of the record, once there is one.
    void updateSourceIcon();
    QObject *playerObject() { return m_player.get(); }
    QObject *linesObject() { return &m_lines; }
    QDateTime now() const { return m_clock.wallNow(); }

    Clock &m_clock;
    std::unique_ptr<ConversationPlayer> m_player;
    SummaryLineList m_lines;
    QString m_recordID;
    QString m_query;
    bool m_shown = false;
    std::optional<ConversationRecord> m_record;
    /// Which record, at which revision, the lines and the record's lists were built from.
    struct BuiltRecord {
        QString owner;
        QString id;
        qint64 revision = 0;
        QDateTime updatedAt;
        ConversationRecord::State state{};
        bool operator==(const BuiltRecord &) const = default;
    };
    std::optional<BuiltRecord> m_built;
    QList<Line> m_lineValues;
    QStringList m_lineIDs;
    QString m_audioKey;
    quint64 m_audioRun = 0;
    bool m_lastRunning = false;
    QVariantList m_folders;
    QVariantList m_shares;
    QVariantList m_chips;
    QVariantList m_marks;
    QVariantList m_questions;
    QVariantList m_draftList;
    bool m_appeared = false; ///< the open request was applied since the page was shown
    bool m_refreshing = false;
    bool m_refreshAgain = false;
    PropertyAnnouncer m_announcer{*this, staticMetaObject};
    QString m_metaText;
    int m_ratingReveal = 4;
    ConversationsModel::SummaryPart m_linePart;
    Clock::TimerId m_freshTimer = 0;

    Mode m_mode = Mode::summary;
    std::optional<double> m_focus;
    QString m_question;
    bool m_renaming = false;
    std::optional<int> m_naming;
    std::optional<int> m_turnsOf;
    bool m_copied = false;
    bool m_actionsShown = false;
    bool m_sharingShown = false;
    bool m_movingShown = false;
    bool m_countShown = false;
    QString m_audioFile;
    bool m_audioRequested = false;
    QString m_questionMenu;
    std::optional<QString> m_editingLine;
    std::optional<QString> m_lineMenu;
    QString m_lineDraft;
    QString m_lineSource;
    std::optional<QString> m_lineID;
    QString m_lineExpected;
    bool m_summaryScrolling = false;
    std::shared_ptr<int> m_detached = std::make_shared<int>(0);
};

} // namespace vesko

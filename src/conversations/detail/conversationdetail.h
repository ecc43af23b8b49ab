#pragma once
// @brief ConversationDetail: the page of one conversation, as a model the page only draws.
//
// The workspace names the conversation by `recordID`; the page reads the engine's own record
// of it (never a copy) and derives what it shows through three parts, each announcing only
// the values that changed: the header (title, meta line, source, what the actions offer), the
// summary (banner, main block, lines, next steps, rating, marks, questions) and the turns the
// processing page drafts. The page itself knows the record's state and holds the page's
// transient state (mode, focus, open menus and sheets, the inline line editor) and makes every
// decision; it changes conversations only through the engine and plays audio only through its
// own ConversationPlayer.
//
//   ConversationDetail detail(&clock);
//   detail.setEngine(&conversations);
//   detail.setRecordID(id);            // the page follows the record from now on
//   detail.setShown(true);             // applies the pending open request, loads the audio
//
// The desktop pieces (clipboard, share picker, trash sound) are services the application sets
// once (setServices); tests set their own.

#include "conversationheadermodel.h"
#include "conversationsummarymodel.h"
#include "conversationturnsmodel.h"

#include <conversations/engine/enginefollower.h>
#include <conversations/player/conversationplayer.h>

#include <support/clockfwd.h>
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
/// The colour index of a speaker: its place in the speaking order.
int conversationSpeakerColor(const ConversationRecord &record, int speaker);

class ConversationDetail : public QObject, public EngineFollower {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vesko::ConversationsModel *engine READ engine WRITE setEngine NOTIFY engineChanged)
    Q_PROPERTY(QString recordID READ recordID WRITE setRecordID NOTIFY recordIDChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(QObject *player READ playerObject CONSTANT)
    Q_PROPERTY(vesko::ConversationHeaderModel *header READ headerModel CONSTANT)
    Q_PROPERTY(vesko::ConversationSummaryModel *summary READ summaryModel CONSTANT)
    Q_PROPERTY(vesko::ConversationTurnsModel *turns READ turnsModel CONSTANT)
    // What the page shows.
    Q_PROPERTY(bool hasRecord READ hasRecord NOTIFY hasRecordChanged)
    Q_PROPERTY(QString state READ stateText NOTIFY stateChanged)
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
    // Dialogue page.
    Q_PROPERTY(bool playerBarShown READ playerBarShown NOTIFY playerBarShownChanged)
    Q_PROPERTY(QString audioNotice READ audioNotice NOTIFY audioNoticeChanged)
    // Processing and failure pages.
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(QString marksSavedText READ marksSavedText NOTIFY marksSavedTextChanged)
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
    static QString lineKey(const ConversationSummaryPart &part, int position, const std::optional<QString> &lineID);

    void setEngine(ConversationsModel *engine);
    const QString &recordID() const { return m_recordID; }
    void setRecordID(const QString &id);
    const QString &query() const { return m_query; }
    void setQuery(const QString &query);
    bool shown() const { return m_shown; }
    /// The page entered (true) or left (false) the window.
    void setShown(bool shown);
    ConversationPlayer &player() { return *m_player; }
    ConversationHeaderModel &header() { return m_header; }
    ConversationSummaryModel &summary() { return m_summary; }
    ConversationTurnsModel &turns() { return m_turns; }
    const ConversationSummaryModel &summary() const { return m_summary; }

    /// A copy of the record the page shows.
    std::optional<ConversationRecord> record() const;
    /// The engine's own record of the page, none without one; valid until the engine's next
    /// change.
    const ConversationRecord *current() const;
    bool hasRecord() const { return current() != nullptr; }
    QString stateText() const;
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

    bool playerBarShown() const;
    QString audioNotice() const;

    QString statusText() const;
    QString marksSavedText() const;
    QString failedMessage() const;
    bool retryEnabled() const;
    QDateTime now() const;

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
    // Each value is announced once per change, and only when it differs.
    void engineChanged();
    void recordIDChanged();
    void queryChanged();
    void shownChanged();
    void hasRecordChanged();
    void stateChanged();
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
    void playerBarShownChanged();
    void audioNoticeChanged();
    void statusTextChanged();
    void marksSavedTextChanged();
    void failedMessageChanged();
    void retryEnabledChanged();
    /// A summary run of this record started: the summary column scrolls to its top.
    void summaryRunStarted();

private:
    struct Line {
        ConversationSummaryPart part;
        int position = 0;
        QString text;
        std::optional<QString> id;
        QString expected;
        QString key;
    };
    void refresh();
    void scheduleFreshEnd();
    void rebuildLines();
    std::optional<Line> lineForKey(const QString &key) const;
    void watchLineIDs(const QStringList &ids);
    void updateAudio();
    /// Announces each value of the page and of its parts that differs from the last
    /// announcement; while the page follows an engine change it waits for the end, so one
    /// change is one announcement.
    void publish();
    QObject *playerObject() { return m_player.get(); }
    ConversationHeaderModel *headerModel() { return &m_header; }
    ConversationSummaryModel *summaryModel() { return &m_summary; }
    ConversationTurnsModel *turnsModel() { return &m_turns; }

    Clock &m_clock;
    std::unique_ptr<ConversationPlayer> m_player;
    ConversationHeaderModel m_header{*this};
    ConversationSummaryModel m_summary{*this};
    ConversationTurnsModel m_turns{*this};
    QString m_recordID;
    /// Where the record stood in the engine's list at the last look: most looks find it there.
    mutable qsizetype m_recordAt = -1;
    QString m_query;
    bool m_shown = false;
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
    bool m_appeared = false; ///< the open request was applied since the page was shown
    bool m_refreshing = false;
    bool m_refreshAgain = false;
    PropertyAnnouncer m_announcer{*this, staticMetaObject};
    ConversationSummaryPart m_linePart;
    ClockTimerId m_freshTimer = 0;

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

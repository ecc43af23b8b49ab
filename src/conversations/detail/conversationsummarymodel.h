#pragma once
// @brief ConversationSummaryModel: what the detail page's summary shows of its conversation:
// the talk shares, the banner of a summary run, the main block, the lines, the rating, the
// marks and the questions.
//
// The page (ConversationDetail) makes it and tells it when to look again; each value has its
// own notify signal, emitted only when that value changed, so a rename or a new turn of
// another part of the page redraws nothing here.

#include <support/listmodel.h>
#include <support/propertyannouncer.h>

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace vesko {

class ConversationDetail;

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

class ConversationSummaryModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by ConversationDetail")
    Q_PROPERTY(QObject *lines READ linesObject CONSTANT)
    Q_PROPERTY(bool hasSummary READ hasSummary NOTIFY hasSummaryChanged)
    Q_PROPERTY(QVariantList speakerShares READ speakerShares NOTIFY speakerSharesChanged)
    Q_PROPERTY(QVariantList speakerChips READ speakerChips NOTIFY speakerChipsChanged)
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
    Q_PROPERTY(QVariantList marks READ marks NOTIFY marksChanged)
    Q_PROPERTY(bool questionsShown READ questionsShown NOTIFY questionsShownChanged)
    Q_PROPERTY(QString pendingQuestion READ pendingQuestion NOTIFY pendingQuestionChanged)
    Q_PROPERTY(QVariantList questions READ questions NOTIFY questionsChanged)
    Q_PROPERTY(bool suggestionsShown READ suggestionsShown NOTIFY suggestionsShownChanged)
    Q_PROPERTY(QStringList suggestions READ suggestions CONSTANT)
    Q_PROPERTY(bool sendEnabled READ sendEnabled NOTIFY sendEnabledChanged)
    Q_PROPERTY(QString privateNotice READ privateNotice NOTIFY privateNoticeChanged)
    Q_PROPERTY(bool privateShown READ privateShown NOTIFY privateShownChanged)
public:
    explicit ConversationSummaryModel(const ConversationDetail &page, QObject *parent = nullptr);

    static QStringList askSuggestions()
    {
        return {QStringLiteral("Что я пропустил?"), QStringLiteral("О чём договорились?"), QStringLiteral("Кто что пообещал?")};
    }

    SummaryLineList &lines() { return m_lines; }
    const SummaryLineList &lines() const { return m_lines; }
    bool hasSummary() const;
    /// Each talk share, largest first: {speaker, pop, percent, share, name, named, color}.
    const QVariantList &speakerShares() const { return m_shares; }
    /// The speaking speakers without a share: {speaker, named, text, help, color}.
    const QVariantList &speakerChips() const { return m_chips; }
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
    const QVariantList &marks() const { return m_marks; }
    bool questionsShown() const;
    QString pendingQuestion() const;
    const QVariantList &questions() const { return m_questions; }
    bool suggestionsShown() const;
    QStringList suggestions() const { return askSuggestions(); }
    bool sendEnabled() const;
    QString privateNotice() const;
    bool privateShown() const;

    /// Reads the talk shares again (a voice was just named: its segment pops).
    void refresh();
    /// Reads again what follows the record alone: the chips, the marks, the questions.
    void refreshRecord();
    /// The lines as the page built them, and the reveal step of the rating after them.
    void setLines(QList<SummaryLineList::Row> rows, int ratingReveal);
    /// Emits the notify signal of each value that changed; true when one did.
    bool announce() { return m_announcer.announce(); }

Q_SIGNALS:
    void hasSummaryChanged();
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

private:
    QVariantList speakerShareList() const;
    QVariantList speakerChipList() const;
    QVariantList markList() const;
    QVariantList questionList() const;
    QObject *linesObject() { return &m_lines; }

    const ConversationDetail &m_page;
    SummaryLineList m_lines;
    int m_ratingReveal = 4;
    QVariantList m_shares;
    QVariantList m_chips;
    QVariantList m_marks;
    QVariantList m_questions;
    PropertyAnnouncer m_announcer{*this, staticMetaObject};
};

} // namespace vesko

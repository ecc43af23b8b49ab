#pragma once
// @brief ConversationsModelState: what ConversationsModel publishes (the record lists, the
// directory, the notices, the preparation's progress, the errors) and the reads of it that
// the views and the model's neighbours make. Only the model changes it (the state is
// protected, open to the model and its friends); each change is announced by the model.

#include "conversationrecordlist.h"
#include "conversationsmodeltypes.h"
#include "summaryjobs.h"

#include <conversations/records/conversationdirectory.h>

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace vesko {

class ConversationsModelState {
public:
    bool isLoadingLibrary() const { return m_isLoadingLibrary; }
    const QList<ConversationRecord> &allRecords() const { return m_allRecords; }
    const QList<ConversationRecord> &records() const { return m_records.records(); }
    const QList<ConversationRecord> &archivedRecords() const { return m_archived.records(); }
    QAbstractListModel *recordList() { return &m_records; }
    QAbstractListModel *archivedRecordList() { return &m_archived; }
    const std::optional<ConversationTrashed> &trashed() const { return m_trashed; }
    const ConversationDirectory &directory() const { return m_directory; }
    const std::optional<ConversationUndo> &pendingUndo() const { return m_undo; }
    const std::optional<QString> &introduce() const { return m_introduce; }
    const std::optional<double> &detailFocus() const { return m_detailFocus; }
    const std::optional<ConversationNamedWave> &namedWave() const { return m_namedWave; }
    const QSet<QString> &declinedLookalikes() const { return m_declinedLookalikes; }
    /// Each conversation's summary run and last failure.
    const ConversationSummaryJobs &summaryJobs() const { return m_summaryJobs; }
    const QHash<QString, QString> &asking() const { return m_asking; }
    const QHash<QString, QString> &unanswered() const { return m_unanswered; }
    const std::optional<QString> &detailSummaryID() const { return m_detailSummaryID; }
    const std::optional<QDateTime> &recordingPreparationStartedAt() const { return m_recordingPreparationStartedAt; }
    bool assetsReady() const { return m_assetsReady; }
    const std::optional<double> &assetProgress() const { return m_assetProgress; }
    const std::optional<QString> &assetFailure() const { return m_assetFailure; }
    /// The last preparation failed in a way no retry of this build can mend (it cannot
    /// download the model): the views offer no retry.
    bool assetFailureIsFinal() const { return m_assetFailure && m_assetFailureFinal; }
    const QString &status() const { return m_status; }
    double elapsed() const { return m_elapsed; }
    bool livePreviewPaused() const { return m_livePreviewPaused; }
    bool hearsCall() const { return m_hearsCall; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QString> &errorTitle() const { return m_errorTitle; }
    const std::optional<ConversationRoute> &route() const { return m_route; }
    const QSet<QString> &withoutAudio() const { return m_withoutAudio; }
    const std::optional<ConversationPrivateRequest> &privateRequest() const { return m_privateRequest; }
    const QString &detailQuery() const { return m_detailQuery; }
    bool detailSearchVisible() const { return m_detailSearchVisible; }
    const std::optional<QString> &discarded() const { return m_discarded; }

protected:
    ConversationsModelState() = default;
    ~ConversationsModelState() = default;
    ConversationsModelState(const ConversationsModelState &) = delete;
    ConversationsModelState &operator=(const ConversationsModelState &) = delete;

    // Declaration order follows the model's published state.
    bool m_isLoadingLibrary = false;
    QList<ConversationRecord> m_allRecords;
    ConversationRecordList m_records;
    ConversationRecordList m_archived;
    std::optional<ConversationTrashed> m_trashed;
    ConversationDirectory m_directory;
    std::optional<ConversationUndo> m_undo;
    std::optional<QString> m_introduce;
    std::optional<double> m_detailFocus;
    std::optional<ConversationNamedWave> m_namedWave;
    QSet<QString> m_declinedLookalikes;
    ConversationSummaryJobs m_summaryJobs;
    QHash<QString, QString> m_asking;
    QHash<QString, QString> m_unanswered;
    std::optional<QString> m_detailSummaryID;
    std::optional<QDateTime> m_recordingPreparationStartedAt;
    bool m_assetsReady = false;
    std::optional<double> m_assetProgress;
    std::optional<QString> m_assetFailure;
    bool m_assetFailureFinal = false;
    QString m_status;
    double m_elapsed = 0;
    bool m_livePreviewPaused = false;
    bool m_hearsCall = false;
    std::optional<QString> m_error;
    std::optional<QString> m_errorTitle;
    std::optional<ConversationRoute> m_route;
    QSet<QString> m_withoutAudio;
    std::optional<ConversationPrivateRequest> m_privateRequest;
    QString m_detailQuery;
    bool m_detailSearchVisible = false;
    std::optional<QString> m_discarded;
};

} // namespace vesko

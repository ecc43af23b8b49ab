#pragma once
// @brief ConversationsModel: the one service behind every conversation view.
//
// Lives on the main thread, once per process. It follows the signed-in account (setAccount),
// loads that account's people, folders and conversations from the library, and is the one way
// in which a record (save), the directory (saveDirectory) or a whole conversation (purge)
// changes on disk. Library work runs on the library's executor; every task that comes back
// checks `generation` (replaced at each account change) or the owner before it writes
// anything, so work of a previous account never touches the current one.
//
// `allRecords` is the master list (newest `created` first); `records` (not in the trash) and
// `archivedRecords` (the trash, latest archived first) follow it after every change and reach
// QML as list models that change by row. What the model publishes, and the reads of it, are
// ConversationsModelState's (conversationsmodelstate.h); this header holds what changes it.
//
//   ConversationsModel model(library, defaults);
//   model.hooks.accountIdentity = [] { return vesko::AccountIdentity{id, name}; };
//   model.setAccount(id);                    // loads in the background
//   model.save(changed);                     // the list at once, the disk in call order
//
// Failures are published (`error`, `errorTitle`), never thrown to the views. The application
// core reaches the model through its own interface (app/live/liveconversations.h), whose
// hooks the model then reads (shareHooks).

#include "conversationaudioretention.h"
#include "conversationqueries.h"
#include "conversationremote.h"
#include "conversationsmodelstate.h"

#include <conversations/records/conversationhooks.h>
#include <conversations/records/conversationlibrary.h>
#include <conversations/records/voiceprints.h>

#include <support/cancellation.h>
#include <support/propertyannouncer.h>

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>

namespace vesko {
class AsyncEvent;
class Clock;

class TypedSettings;

class ConversationsModel final : public QObject, public ConversationsModelTexts, public ConversationsModelState {
    Q_OBJECT
    QML_NAMED_ELEMENT(ConversationsEngine)
    QML_UNCREATABLE("Made once by the application")
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isLoadingLibrary READ isLoadingLibrary NOTIFY isLoadingLibraryChanged)
    Q_PROPERTY(QAbstractListModel *records READ recordList CONSTANT)
    Q_PROPERTY(QAbstractListModel *archivedRecords READ archivedRecordList CONSTANT)
    Q_PROPERTY(QString ownerID READ ownerText NOTIFY ownerIDChanged)
    Q_PROPERTY(bool ownsAudio READ ownsAudio NOTIFY ownsAudioChanged)
    Q_PROPERTY(bool isPreparingAssets READ isPreparingAssets NOTIFY isPreparingAssetsChanged)
    Q_PROPERTY(bool assetsReady READ assetsReady NOTIFY assetsReadyChanged)
    Q_PROPERTY(double assetProgress READ assetProgressValue NOTIFY assetProgressChanged)
    Q_PROPERTY(QString assetFailure READ assetFailureText NOTIFY assetFailureChanged)
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(double elapsed READ elapsed NOTIFY elapsedChanged)
    Q_PROPERTY(bool livePreviewPaused READ livePreviewPaused NOTIFY livePreviewPausedChanged)
    Q_PROPERTY(bool hearsCall READ hearsCall NOTIFY hearsCallChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(QString errorTitle READ errorTitleText NOTIFY errorTitleChanged)
    Q_PROPERTY(QString routeID READ routeID NOTIFY routeIDChanged)
    Q_PROPERTY(QString detailSummaryID READ detailSummaryIDText NOTIFY detailSummaryIDChanged)
    Q_PROPERTY(QString detailQuery READ detailQuery NOTIFY detailQueryChanged)
    Q_PROPERTY(bool detailSearchVisible READ detailSearchVisible NOTIFY detailSearchVisibleChanged)
    Q_PROPERTY(QString introduce READ introduceText NOTIFY introduceChanged)
    Q_PROPERTY(QString discarded READ discardedText NOTIFY discardedChanged)
public:
    ConversationsModel(std::shared_ptr<ConversationLibrary> library, TypedSettings &defaults, ConversationsModelOptions options,
                       QObject *parent = nullptr);
    ConversationsModel(std::shared_ptr<ConversationLibrary> library, TypedSettings &defaults, QObject *parent = nullptr);
    ~ConversationsModel() override;

    /// Installed by the application core (or read from the application's view of the model).
    vesko::ConversationHooks hooks;
    /// Reads the hooks from `owner` from now on (the application's view installs them there).
    void shareHooks(const vesko::ConversationHooks *owner) { m_hooks = owner ? owner : &hooks; }

    // --- what the application asks ------------------------------------------------------------
    bool isRecording() const { return m_isRecording; }
    bool ownsAudio() const { return m_ownsAudio; }
    bool isPreparingAssets() const { return m_isPreparingAssets; }
    std::optional<QString> runID() const { return m_runID; }
    void stopRecording(const QString &message, std::function<void()> completion);
    void setPendingSummaryDestination(const QString &owner, const QString &conversation);
    void setAccount(std::optional<QString> accountID);
    void requestSync();
    std::optional<QString> ownerID() const { return m_ownerID; }
    bool hasRecord(const QString &conversationID) const { return record(conversationID).has_value(); }
    void openConversation(const QString &conversationID) { openConversation(conversationID, {}, std::nullopt, false); }
    void startRecording(std::function<QCoro::Task<>()> prepare) { startRecording(std::move(prepare), std::nullopt); }
    bool isPrivateMode() const { return privateMode && privateMode(); }

    /// Recomputes `assetsReady`, announcing `changed` only when it differs.
    void refreshAssetsReady();
    /// Starts a recording filed in `folder` (a folder id) once `prepare` has passed. A start
    /// that has not begun `startBound` seconds after it was accepted is given up and says why.
    void startRecording(std::function<QCoro::Task<>()> prepare, std::optional<QString> folder);
    /// Whether a start was accepted and its recording does not run yet.
    bool isStartingRecording() const { return m_recordingPreparationStartedAt.has_value(); }
    /// The running recorder, if any.
    ConversationCapturing *recorder() const { return m_recorder.get(); }

    // --- injected by the sync connection ----------------------------------------------------
    /// True when the owner has device-only recognition on; absent counts as false.
    std::function<bool()> privateMode;

    // --- stored state read by neighbours ----------------------------------------------------
    ConversationLibrary &library() { return *m_library; }
    ConversationSyncEngine *sync() const { return m_sync.get(); }
    QUuid generation() const { return m_generation; }
    bool directoryLoaded() const { return m_directoryLoaded; }
    const std::optional<ConversationPendingSummary> &pendingSummaryDestination() const { return m_pendingSummary; }
    const std::map<QString, ConversationRecord> &processingBase() const { return m_processingBase; }
    const QSet<QString> &privateAllowed() const { return m_privateAllowed; }

    /// Sets `error`; nothing also clears `errorTitle`.
    void setError(std::optional<QString> message);
    /// Invites the user to name the voices of a conversation (a view's re-split or its "name"
    /// action); none ends the invitation (the who-spoke card's "Пропустить" and "Готово").
    void setIntroduce(std::optional<QString> id);
    /// Sets `errorTitle` and then `error`.
    void setFailure(const QString &title, const QString &message);

    // --- lists and lookup -------------------------------------------------------------------
    /// The first record of `allRecords` with exactly this id.
    std::optional<ConversationRecord> record(const QString &id) const;
    /// Asks the sync engine to run the full snapshot again, or, in device-only mode, to hold.
    void resumeSync();

    // --- saving -----------------------------------------------------------------------------
    /// Stamps and stores a changed record: the list at once, the library in the background.
    void save(ConversationRecord record, std::optional<QDateTime> notBefore = std::nullopt,
              std::function<void(const ConversationRecord &)> completion = {});
    /// Deletes a conversation for good (not the one being recorded or processed).
    QCoro::Task<> purge(QString id);
    /// Writes the directory after the previous directory write.
    void saveDirectory();
    /// Replaces the directory in memory (the people and folder operations), then saves it.
    void setDirectory(ConversationDirectory directory);

    // --- summaries (conversationsummaries.cpp) ------------------------------------------------
    // A run sends the numbered transcript to `summarizer` and saves the summary it answers
    // into the record, then announces it through `summaryDidFinish`. At most one run per
    // conversation; each carries its owner, generation and run identifier and drops its
    // result when any of them changed meanwhile. Transient failures are tried once more
    // after 2 s; a result that would overwrite a summary changed meanwhile is dropped.
    /// Starts a summary run of a ready conversation with turns; `quietly` for the automatic
    /// one after processing (it never asks for consent and shows no conflict).
    void summarize(const QString &id, bool quietly);
    /// Stops the conversation's run; its failure text stays.
    void cancelSummary(const QString &id);
    /// Network, offline, 502 and 504 of the service client, and transport failures.
    static bool isTransientSummaryError(const std::exception_ptr &error);
    /// The error's own description (the service client's and the conversation errors have
    /// one), else `fallback`.
    static QString failureText(const std::exception_ptr &error, const QString &fallback);

    // --- consent (conversationsummaries.cpp) ----------------------------------------------------
    /// The signed-in account's switch for summaries right after recording; false signed out.
    bool summaryConsent() const;
    void setSummaryConsent(bool value);
    /// Whether sending the conversation's text needs the user's permission first: always in
    /// device-only mode, else for a device-only record, until allowed for that conversation.
    bool needsPrivateConsent(const QString &id) const;
    /// Remembers the permission (until the account changes) and runs the parked request.
    void allowPrivateRequest(const ConversationPrivateRequest &request);
    /// The view closed the confirmation without allowing.
    void dismissPrivateRequest(const ConversationPrivateRequest &request);

    // --- questions (conversationquestions.cpp) -------------------------------------------------
    /// Asks `asker` about a ready conversation; one question at a time per conversation.
    void ask(const QString &id, const QString &question);
    void deleteQuestion(const QUuid &questionID, const QString &id);

    // --- summary lines and rating (conversationsummarylines.cpp) ------------------------------
    /// Replaces (`newText`) or deletes (none) the line the editor showed as `expected`; a line
    /// that changed meanwhile is refused with a message. `reference` is an older wording for
    /// the dictionary suggestion. True when applied or nothing changed.
    bool editSummaryLine(const QString &id, const ConversationSummaryPart &part, const std::optional<QString> &lineID, const QString &expected,
                         const std::optional<QString> &newText, const std::optional<QString> &reference = std::nullopt);
    void toggleSummaryItem(const QString &itemID, const QString &id);
    void rateSummary(const QString &id, bool liked);
    /// One of summaryFeedbackReasons(), for a thumbs-down summary.
    void rateSummaryReason(const QString &id, const QString &reason);

    // --- edits with undo (undoableedits.cpp) -------------------------------------------
    /// The one way the user edits a ready record's dialogue: the summary and the answers that
    /// the edit makes stale are marked, the record before it becomes the undo step, and a
    /// changed speaker layout relearns the voice prints 1.5 s after the last such edit.
    void updateRecord(const QString &id, const QString &label, const std::function<void(ConversationRecord &)> &edit);
    /// Gives the turns (as the view showed them) to `speaker`, or to a new speaker. Turns that
    /// changed meanwhile refuse the move with a message.
    bool moveTurns(const QString &id, const QList<ConversationTurn> &turns, int speaker, bool newSpeaker);
    /// Restores the dialogue fields of the record kept in the undo step.
    void undo();
    void dismissUndo(const ConversationUndo &entry);
    /// Relearns the record's voice prints 1.5 s from now, replacing a pending relearning.
    void scheduleVoicePrintRelearn(const QString &id);

    // --- people and voices (conversationpeople.cpp) ---------------------------------------
    /// A known person whose voice matches an unnamed speaker of a ready record: the first
    /// speaker (in speaking order) that has one and whose suggestion was not declined.
    std::optional<std::pair<int, ConversationPerson>> personSuggestions(const ConversationRecord &record);
    std::optional<ConversationPerson> lookalikePerson(int speaker, const ConversationRecord &record);
    void declineLookalike(int speaker, const QString &recordID);
    /// The person with this contact, else the one of this name (case-insensitive), else a new one.
    std::optional<ConversationPerson> assignPerson(const QString &name, const std::optional<QString> &contactID);
    /// Renames a person (never the holder) in the directory and in every record.
    void savePerson(const QString &personID, const QString &name);
    /// Deletes a person (never the holder); speakers keep their names and lose the link.
    void deletePerson(const QString &personID);
    void applyPersonToRecords(const std::optional<ConversationPerson> &person, const QString &personID);

    // --- marks and folders (conversationfolders.cpp) -----------------------------------------
    /// The running recording's time, as a mark of its record.
    void addMark();
    /// A new folder, or the existing one of the same name (case-insensitive); none for a blank name.
    std::optional<ConversationFolder> createFolder(const QString &name);
    void renameFolder(const QString &folderID, const QString &name);
    /// Each given field changes (a blank note removes it); the others stay.
    void saveFolder(const QString &folderID, const std::optional<QString> &note, const std::optional<QString> &symbol,
                    const std::optional<int> &color);
    /// The folder goes; its conversations stay, in no folder.
    void deleteFolder(const QString &folderID);
    void moveToFolder(const QString &id, const std::optional<QString> &folderID);

    // --- trash, renaming and audio export (conversationfolders.cpp) ----------------------------
    /// The user's title (trimmed, at most 120 characters; a blank one changes nothing).
    void rename(const QString &id, const QString &title);
    /// Moves a ready or failed conversation to the trash (the list's and detail's delete).
    void moveToTrash(const QString &id);
    /// Takes a conversation out of the trash.
    void setArchived(const QString &id);
    /// Deletes every trashed conversation for good, one after the other.
    QCoro::Task<> emptyTrash();
    /// The conversation's "audio.wav" when it exists; nothing otherwise.
    QCoro::Task<std::optional<QString>> exportAudio(QString id);

    // --- changes from the sync engine (conversationremote.h) ----------------------------------
    ConversationRemoteChanges &remote() { return m_remote; }
    bool hasProcessingBase(const QString &id) const { return m_processingBase.count(id) > 0; }
    /// Recording or processing.
    static bool isUnfinished(const ConversationRecord &record) { return ConversationRecord::isUnfinished(record.state); }

    // --- account ----------------------------------------------------------------------------
    /// Purges the device-only or unfinished conversations trashed more than 30 days before `now`.
    QCoro::Task<> purgeExpiredTrash(QDateTime now);
    /// Keeps the holder's person named after the account and linked to the speakers named "Я".
    void reconcileAuthorPerson();

    /// Writes a pipeline result into the record of `id`.
    void applyUpdate(const QString &id, const ConversationUpdate &update);

    // --- audio retention (conversationaudioretention.h) ------------------------------------
    ConversationAudioRetention &audioRetention() { return m_audioRetention; }
    const ConversationAudioRetention &audioRetention() const { return m_audioRetention; }

    // --- navigation and notices --------------------------------------------------------------
    void openConversation(const QString &id, const QString &query, std::optional<double> focus, bool summary);
    void openPendingSummary();
    /// A detail page took the pending request to show a summary, or to open the dialogue.
    void clearDetailSummaryID();
    void clearDetailFocus();
    void clearTrashed(const ConversationTrashed &notice);
    /// The trash notice of a move (the trash operations set it).
    void setTrashed(std::optional<ConversationTrashed> notice);

    // --- preparation, import, re-processing, call hooks, relearning ----------------------------

    /// The engine and pack operations, once the application has its recognition service.
    void setAssets(ConversationAssets assets);
    const ConversationAssets &assets() const;
    /// Installs what is missing; progress and the outcome are published.
    void prepareAssets();
    /// Makes a conversation of an audio file at `path`; `done` runs once, when the file is no
    /// longer needed.
    void importFile(const QString &path, std::function<void()> done);
    /// A ready conversation that no run holds.
    bool canReprocess(const QString &id) const;
    /// Recognises a saved conversation again, with the participants' number when given.
    void reprocess(const QString &id, std::optional<int> speakerHint, std::function<QCoro::Task<>()> prepare = {});
    bool splitsBySpeakerCount() const
    {
        return m_options.splitsBySpeakerCount || (m_options.assets.speakersInstalled && m_options.assets.speakersInstalled());
    }
    /// The call detector's findings for the running recording.
    void updateCallSource(const ConversationSource &source);
    void addCallTexts(const QStringList &titles, const QStringList &texts);
    /// The directory's people (not the holder) named by the call titles, and texts unless `titlesOnly`.
    QList<ConversationPerson> peopleMatching(const ConversationRecord &record, bool titlesOnly) const;
    /// Links the other speaker of a two-person call to the one person the call titles name.
    void nameSpeakerFromCall(ConversationRecord &record, int me) const;
    /// Computes the conversation's voice prints again from its audio and corrected turns; false
    /// when no voice printer was there to compute them.
    QCoro::Task<bool> relearnVoicePrints(QString id, QString owner);

Q_SIGNALS:
    void isRecordingChanged();
    void isLoadingLibraryChanged();
    void ownerIDChanged();
    void ownsAudioChanged();
    void isPreparingAssetsChanged();
    void assetsReadyChanged();
    void assetProgressChanged();
    void assetFailureChanged();
    void statusChanged();
    void elapsedChanged();
    void livePreviewPausedChanged();
    void hearsCallChanged();
    void errorChanged();
    void errorTitleChanged();
    void routeIDChanged();
    void detailSummaryIDChanged();
    void detailQueryChanged();
    void detailSearchVisibleChanged();
    void introduceChanged();
    void discardedChanged();
    /// Anything published changed, the records included: the pages, the panel, sync and the
    /// archive follow the engine as a whole.
    void changed();

private:
    /// Tests reach the running start, import or re-processing through it (its cancellation).
    friend class ConversationsModelTestAccess;
    friend class ConversationRemoteChanges;
    friend class ConversationAudioRetention;

    /// The model's coroutines and the pure steps they take (conversationsmodelruns.h).
    struct Runs;
    /// What a summary run took at its start; never refreshed during the run.
    struct SummarySnapshot;
    void finishSummaryRun(const QString &id, const QUuid &generation, const QUuid &run);
    void announceSummary(const ConversationRecord &saved, const SummarySnapshot &snapshot);
    /// Whether a run of `snapshot` may still write: same owner, generation and run.
    bool ownsSummaryRun(const SummarySnapshot &snapshot) const;
    struct QuestionSnapshot;

    /// Publishes `namedWave` for the first speaker the edit named, cleared 3 s later.
    void announceNamedSpeaker(const ConversationRecord &before, const ConversationRecord &after);
    /// Hands a rating to the insight outbox.
    void reportFeedback(const QString &id, const ConversationSummary &summary);
    /// A hash of the listed records' ids and revisions.
    qint64 recordsSignature() const;

    struct ProcessRequest;
    /// Where a start waits: for `prepare`, for the library, for the audio devices.
    enum class StartStep { preparing, saving, capturing };
    /// Cancels the start being prepared; `why` is published and told as its failure.
    void giveUpStart(const QString &why);
    void announceDiscarded(const QString &message);
    std::optional<qint64> readCapacity(const QString &folder) const;
    void cleanUpRun();
    /// Purges the conversations one after the other.
    QCoro::Task<> purgeInOrder(QStringList ids);

    /// Replaces the master list; the derived lists follow.
    void setAllRecords(QList<ConversationRecord> records);
    void refreshLists();
    void setRunID(std::optional<QString> id);
    void releaseHeldRecord(const std::optional<QString> &old);
    void queueRecordSync(const ConversationRecord &record, const std::optional<ConversationRecord> &base);
    /// save() with `failed` called when the write fails while the owner is still current.
    void saveRecord(ConversationRecord record, std::optional<QDateTime> notBefore,
                    std::function<void(const ConversationRecord &)> completion, std::function<void()> failed);
    /// Chains a directory write on the previous one; false when refused (signed out, not loaded).
    /// `reportFailure` shows a failed write; `failed` hears of it.
    bool writeDirectory(bool reportFailure, std::function<void()> failed = {});
    /// The index in `allRecords` of the record with exactly this id.
    qsizetype indexOf(const QString &id) const;
    bool isCurrent(const QUuid &generation) const { return m_generation == generation; }
    void relearnVoicePrintsOnce(const QString &owner);
    void holdDeviceOnlyBacklogOnce(ConversationSyncEngine &engine, const QString &owner);
    /// A change of published state: observers re-read.
    void publish();
    const vesko::ConversationHooks &activeHooks() const { return *m_hooks; }

    QString ownerText() const { return m_ownerID.value_or(QString()); }
    QString errorText() const { return m_error.value_or(QString()); }
    QString errorTitleText() const { return m_errorTitle.value_or(QString()); }
    QString routeID() const { return m_route ? m_route->id : QString(); }
    QString detailSummaryIDText() const { return m_detailSummaryID.value_or(QString()); }
    QString introduceText() const { return m_introduce.value_or(QString()); }
    QString discardedText() const { return m_discarded.value_or(QString()); }

    double assetProgressValue() const { return m_assetProgress.value_or(-1); }
    QString assetFailureText() const { return m_assetFailure.value_or(QString()); }
    /// Puts the dialogue of `previous` back after a failed re-processing and says so.
    void restoreAfterFailure(const ConversationRecord &previous, const QString &reason);

    // The published state is ConversationsModelState's; the rest in the order it is stored.
    std::optional<ConversationPendingSummary> m_pendingSummary;
    std::optional<QString> m_ownerID;
    bool m_isRecording = false;
    QUuid m_startID;                       ///< the start being prepared or last prepared
    StartStep m_startStep = StartStep::preparing;
    bool m_startGivenUp = false;           ///< its failure was told when it was given up
    bool m_ownsAudio = false;
    bool m_isPreparingAssets = false;
    QSet<QString> m_privateAllowed;
    std::unique_ptr<ConversationSyncEngine> m_sync;
    std::shared_ptr<ConversationLibrary> m_library;
    std::optional<CancellationSource> m_job;
    std::optional<CancellationSource> m_clock;
    std::optional<CancellationSource> m_transfer;
    QUuid m_generation;
    std::optional<QString> m_runID;
    std::map<QString, ConversationRecord> m_processingBase;
    std::shared_ptr<AsyncEvent> m_directorySave; ///< set when the latest directory write ends
    bool m_directoryLoaded = false;
    std::shared_ptr<ConversationCapturing> m_recorder;
    std::optional<ConversationVoiceIndex> m_voiceIndex;
    struct Relearning {
        QUuid id;
        CancellationSource source;
    };
    std::map<QString, Relearning> m_relearning;

    const vesko::ConversationHooks *m_hooks = &hooks;
    TypedSettings &m_defaults;
    Clock &m_clockSource;
    ConversationsModelOptions m_options;
    ConversationRemoteChanges m_remote{*this};
    ConversationAudioRetention m_audioRetention{*this};
    PropertyAnnouncer m_announcer{*this, staticMetaObject};
};

} // namespace vesko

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
// QML as list models that change by row.
//
//   ConversationsModel model(library, defaults);
//   model.hooks.accountIdentity = [] { return vesko::AccountIdentity{id, name}; };
//   model.setAccount(id);                    // loads in the background
//   model.save(changed);                     // the list at once, the disk in call order
//
// Failures are published (`error`, `errorTitle`), never thrown to the views. The application
// core reaches the model through its own interface (app/live/liveconversations.h), whose
// hooks the model then reads (shareHooks).

#include "conversationassets.h"
#include "conversationcapture.h"
#include "conversationrecordlist.h"
#include "conversationsyncengine.h"
#include "summaryfeedback.h"
#include "volumecapacity.h"

#include <conversations/records/conversationhooks.h>
#include <conversations/records/conversationlibrary.h>
#include <conversations/records/voiceprints.h>

#include <support/async.h>
#include <support/clock.h>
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

class TypedSettings;

class ConversationsModel final : public QObject {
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
    // --- nested values --------------------------------------------------------------------
    struct PrivateRequest {
        QUuid id;
        QString conversation;
        std::optional<QString> question; ///< absent: the request came from summarising
        bool operator==(const PrivateRequest &) const = default;
    };
    struct Route {
        QString id;
        bool operator==(const Route &) const = default;
    };
    struct NamedWave {
        QString record;
        int speaker = 0;
        QUuid id;
        bool operator==(const NamedWave &) const = default;
    };
    struct Undo {
        QUuid id;
        QString label;
        ConversationRecord record; ///< the whole record as it was before the edit
        /// The record as the edit saved it; an undo that would revert a newer change of the
        /// dialogue (a sync, another device) is refused. Absent: no such check.
        std::optional<ConversationRecord> saved = std::nullopt;
    };
    struct Trashed {
        QUuid id;
        QString record;
        bool operator==(const Trashed &) const = default;
    };
    struct SummaryPart {
        enum class Kind { section, overview, decisions, items };
        Kind kind = Kind::overview;
        int section = 0; ///< for `section` only
        bool operator==(const SummaryPart &) const = default;
    };
    struct PendingSummary {
        QString owner; ///< lower case
        QUuid conversation;
    };

    struct Options {
        Clock *clock = nullptr; ///< absent: the system clock
        /// Makes the owner's sync engine; absent: no sync.
        ConversationSyncFactory makeSync;
        /// The recognition engine and the speaker pack; the application sets them later.
        ConversationAssets assets;
        /// Computes a conversation's voice prints; absent: prints are never learned again.
        ConversationPrintRelearner voicePrints;
        /// Starts the capture of a conversation folder; absent: recordings cannot start.
        ConversationCaptureStarter startCapture;
        /// Processes a conversation folder; absent: processing fails.
        ConversationPipeline pipeline;
        /// Whether processing can split a recording by a given number of speakers (a diarizer is
        /// installed). Without one a count gives the same split again, so none is taken.
        bool splitsBySpeakerCount = false;
        /// The free space of a folder's volume; absent: statvfs.
        VolumeCapacityReader capacity;
        /// The (wrong, right) word pair that an edited wording suggests for the dictionary;
        /// absent: no suggestions.
        std::function<std::optional<std::pair<QString, QString>>(const QString &before, const QString &after)> dictionarySuggestion;
        /// Where summary ratings go as product insights; absent: nowhere.
        std::shared_ptr<SummaryFeedbackRecorder> insights;
    };

    ConversationsModel(std::shared_ptr<ConversationLibrary> library, TypedSettings &defaults, Options options,
                       QObject *parent = nullptr);
    ConversationsModel(std::shared_ptr<ConversationLibrary> library, TypedSettings &defaults, QObject *parent = nullptr)
        : ConversationsModel(std::move(library), defaults, Options{}, parent)
    {
    }
    ~ConversationsModel() override;

    /// Installed by the application core (or read from the application's view of the model).
    vesko::ConversationHooks hooks;
    /// Reads the hooks from `owner` from now on (the application's view installs them there).
    void shareHooks(const vesko::ConversationHooks *owner) { m_hooks = owner ? owner : &hooks; }

    static QString interruptedBySignOutMessage() { return QStringLiteral("Обработка прервана при выходе из аккаунта"); }
    static QString directoryUnreadableMessage()
    {
        return QStringLiteral("Не удалось открыть людей и папки. Изменения в них не сохранятся, пока Vesko не перезапустится");
    }
    static QString recordsUnreadableMessage() { return QStringLiteral("Не удалось открыть сохранённые разговоры"); }
    static QString saveFailedMessage() { return QStringLiteral("Не удалось сохранить разговор. Проверь свободное место"); }
    static QString deleteFailedMessage() { return QStringLiteral("Не удалось удалить разговор"); }
    static QString directorySaveFailedMessage() { return QStringLiteral("Не удалось сохранить людей и папки"); }
    static QString startFailedTitle() { return QStringLiteral("Не получилось начать запись"); }
    static QString assetsMissingMessage() { return QStringLiteral("Сначала подготовь пакет разговоров"); }
    static QString preparingStatus() { return QStringLiteral("Подготавливаем запись"); }
    static QString lowSpaceToStartMessage() { return QStringLiteral("Для записи нужно не менее 300 МБ свободного места"); }
    static QString deviceStoppedNotice()
    {
        return QStringLiteral("Аудиоустройство остановило запись. Сохранена доступная часть разговора");
    }
    static QString capReachedNotice()
    {
        return QStringLiteral("Достигнут предел записи — ") + QStringLiteral("2 часа") + QStringLiteral(". Сохранено всё, что записано");
    }
    static QString diskAlmostFullNotice()
    {
        return QStringLiteral("На ") + QStringLiteral("компьютере") + QStringLiteral(" заканчивается место. Сохранена записанная часть разговора");
    }
    static QString refiningStatus() { return QStringLiteral("Уточняем диалог"); }
    static QString silentDiscardNotice() { return QStringLiteral("Разговор не сохранён: в записи не нашлось речи"); }
    static constexpr qint64 startSpaceMinimum = 300'000'000;
    static constexpr qint64 recordingSpaceMinimum = 150'000'000;
    static constexpr double recordingCap = 7200;
    static QString relearnedKeyPrefix() { return QStringLiteral("Vesko.conversationPrintsRelearned.v1."); }
    static QString backlogKeyPrefix() { return QStringLiteral("vesko.conversations.deviceOnlyBacklog."); }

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
    /// Starts a recording filed in `folder` (a folder id) once `prepare` has passed.
    void startRecording(std::function<QCoro::Task<>()> prepare, std::optional<QString> folder);
    /// The running recorder, if any.
    ConversationCapturing *recorder() const { return m_recorder.get(); }

    // --- injected by the sync connection ----------------------------------------------------
    /// True when the owner has device-only recognition on; absent counts as false.
    std::function<bool()> privateMode;

    // --- published state ------------------------------------------------------------------
    bool isLoadingLibrary() const { return m_isLoadingLibrary; }
    const QList<ConversationRecord> &allRecords() const { return m_allRecords; }
    const QList<ConversationRecord> &records() const { return m_records.records(); }
    const QList<ConversationRecord> &archivedRecords() const { return m_archived.records(); }
    QAbstractListModel *recordList() { return &m_records; }
    QAbstractListModel *archivedRecordList() { return &m_archived; }
    const std::optional<Trashed> &trashed() const { return m_trashed; }
    const ConversationDirectory &directory() const { return m_directory; }
    const std::optional<Undo> &pendingUndo() const { return m_undo; }
    const std::optional<QString> &introduce() const { return m_introduce; }
    const std::optional<double> &detailFocus() const { return m_detailFocus; }
    const std::optional<NamedWave> &namedWave() const { return m_namedWave; }
    const QSet<QString> &declinedLookalikes() const { return m_declinedLookalikes; }
    const QSet<QString> &summarizing() const { return m_summarizing; }
    const QHash<QString, QDateTime> &summaryStartedAt() const { return m_summaryStartedAt; }
    const QHash<QString, QString> &summaryFailures() const { return m_summaryFailures; }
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
    const std::optional<Route> &route() const { return m_route; }
    const QSet<QString> &withoutAudio() const { return m_withoutAudio; }
    const std::optional<PrivateRequest> &privateRequest() const { return m_privateRequest; }
    const QString &detailQuery() const { return m_detailQuery; }
    bool detailSearchVisible() const { return m_detailSearchVisible; }
    const std::optional<QString> &discarded() const { return m_discarded; }

    // --- stored state read by neighbours ----------------------------------------------------
    ConversationLibrary &library() { return *m_library; }
    ConversationSyncEngine *sync() const { return m_sync.get(); }
    QUuid generation() const { return m_generation; }
    bool directoryLoaded() const { return m_directoryLoaded; }
    const std::optional<PendingSummary> &pendingSummaryDestination() const { return m_pendingSummary; }
    const std::map<QString, ConversationRecord> &processingBase() const { return m_processingBase; }
    const QSet<QString> &privateAllowed() const { return m_privateAllowed; }

    /// Sets `error`; nothing also clears `errorTitle`.
    void setError(std::optional<QString> message);
    /// Invites the user to name the voices of a conversation (a view's re-split or its "name"
    /// action); none ends the invitation (the who-spoke card's "Пропустить" and "Готово").
    void setIntroduce(std::optional<QString> id)
    {
        if (m_introduce == id)
            return;
        m_introduce = std::move(id);
        publish();
    }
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
    using SummaryCompletion = vesko::SummaryCompletion;
    static QString summaryRetryMessage() { return QStringLiteral("Попробуй ещё раз чуть позже"); }
    static QString summaryConflictMessage()
    {
        return QStringLiteral("Итоги изменились во время обновления. Твои правки сохранены");
    }
    static constexpr int titleLimit = 120;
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
    static QString summaryConsentKeyPrefix() { return QStringLiteral("vesko.conversations.summaryConsent."); }
    /// The signed-in account's switch for summaries right after recording; false signed out.
    bool summaryConsent() const;
    void setSummaryConsent(bool value);
    /// Whether sending the conversation's text needs the user's permission first: always in
    /// device-only mode, else for a device-only record, until allowed for that conversation.
    bool needsPrivateConsent(const QString &id) const;
    /// Remembers the permission (until the account changes) and runs the parked request.
    void allowPrivateRequest(const PrivateRequest &request);
    /// The view closed the confirmation without allowing.
    void dismissPrivateRequest(const PrivateRequest &request);

    // --- questions (conversationquestions.cpp) -------------------------------------------------
    static QString questionFailedMessage() { return QStringLiteral("Не удалось ответить на вопрос. Попробуй позже"); }
    static constexpr int questionLimit = 500;
    /// Asks `asker` about a ready conversation; one question at a time per conversation.
    void ask(const QString &id, const QString &question);
    void deleteQuestion(const QUuid &questionID, const QString &id);

    // --- summary lines and rating (conversationsummarylines.cpp) ------------------------------
    static QString staleEditTitle() { return QStringLiteral("Правка не сохранена"); }
    static QString staleSummaryLineMessage()
    {
        return QStringLiteral("Пока шла правка, этот пункт итогов изменился: например, итоги обновились на другом "
                              "устройстве. Проверь пункт и измени его ещё раз.");
    }
    static QStringList summaryFeedbackReasons()
    {
        return {QStringLiteral("inaccurate"), QStringLiteral("general"), QStringLiteral("missing")};
    }
    /// Replaces (`newText`) or deletes (none) the line the editor showed as `expected`; a line
    /// that changed meanwhile is refused with a message. `reference` is an older wording for
    /// the dictionary suggestion. True when applied or nothing changed.
    bool editSummaryLine(const QString &id, const SummaryPart &part, const std::optional<QString> &lineID, const QString &expected,
                         const std::optional<QString> &newText, const std::optional<QString> &reference = std::nullopt);
    void toggleSummaryItem(const QString &itemID, const QString &id);
    void rateSummary(const QString &id, bool liked);
    /// One of summaryFeedbackReasons(), for a thumbs-down summary.
    void rateSummaryReason(const QString &id, const QString &reason);

    // --- edits with undo (undoableedits.cpp) -------------------------------------------
    static QString staleUndoMessage()
    {
        return QStringLiteral("Пока шла правка, диалог изменился: например, его исправили на другом устройстве. "
                              "Проверь реплику и измени её ещё раз.");
    }
    static QString staleTurnsMessage()
    {
        return QStringLiteral("Пока шла правка, реплики изменились: например, диалог исправили на другом устройстве. "
                              "Проверь реплики и перенеси их ещё раз.");
    }
    /// The one way the user edits a ready record's dialogue: the summary and the answers that
    /// the edit makes stale are marked, the record before it becomes the undo step, and a
    /// changed speaker layout relearns the voice prints 1.5 s after the last such edit.
    void updateRecord(const QString &id, const QString &label, const std::function<void(ConversationRecord &)> &edit);
    /// Gives the turns (as the view showed them) to `speaker`, or to a new speaker. Turns that
    /// changed meanwhile refuse the move with a message.
    bool moveTurns(const QString &id, const QList<ConversationTurn> &turns, int speaker, bool newSpeaker);
    /// Restores the dialogue fields of the record kept in the undo step.
    void undo();
    void dismissUndo(const Undo &entry);
    /// Relearns the record's voice prints 1.5 s from now, replacing a pending relearning.
    void scheduleVoicePrintRelearn(const QString &id);

    // --- people and voices (conversationpeople.cpp) ---------------------------------------
    static constexpr int personNameLimit = 80;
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

    // --- person and voice queries (conversationpeople.cpp) ----------------------------------
    struct Quote {
        ConversationRecord record;
        ConversationSummary::Highlight highlight;
        QString id;
    };
    struct UnnamedVoice {
        ConversationRecord record;
        int speaker = 0;
    };
    /// The listed records in which one of the speaking speakers is linked to the person.
    QList<ConversationRecord> records(const QString &personID) const;
    int recordCount(const QString &personID) const;
    /// The listed records of a folder; none: those in no folder.
    QList<ConversationRecord> recordsInFolder(const std::optional<QString> &folderID) const;
    /// Highlights of summaries the person said; `limit` above 0 caps the list.
    QList<Quote> personQuotes(const QString &personID, int limit) const;
    /// The speaking speakers without a name of every ready listed record.
    QList<UnnamedVoice> unnamedVoices() const;

    // --- marks and folders (conversationfolders.cpp) -----------------------------------------
    static constexpr int folderNameLimit = 60;
    static constexpr int folderNoteLimit = 160;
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

    // --- changes from the sync engine -------------------------------------------------------
    // The owner's sync engine calls these on the main thread; it never edits the lists itself.
    //
    // A remote record matches the local one whose id is equal ignoring letter case; the local
    // form of the id survives. A local record is protected from remote changes while it is
    // device-only, is the record of the running recording or processing (`runID`), or is
    // unfinished. The three record operations answer true when the remote version was taken
    // into account (merged, inserted, replaced, or found no newer than the local copy) and
    // false when the local copy was left alone (signed out, no local copy where one is needed,
    // protected, or in a state that forbids the change, such as a remote copy still processing);
    // the engine makes the remote version the record's merge base only on true. The library
    // writes that follow run in the background; when the write of an accepted remote change
    // fails, the engine hears of it through remoteChangeNotStored() (remoteDirectoryNotStored()
    // for the directory) and keeps that change instead of moving its cursor past it. Every merge
    // keeps the local voice prints and call texts, which never travel.

    /// A remote version of a record that exists here. While its processing base is kept (a
    /// re-processing started before it arrived) and the record is ready again, it is merged
    /// against that base with the local dialogue and every conflict kept local; otherwise it
    /// goes through insertRemoteRecord().
    bool applyRemoteRecord(const ConversationRecord &remote);
    /// The three-way merge of a ready local record with a ready remote one over `base` (the
    /// last version both sides agreed on). Conflicts go to the later side; with
    /// `protectLocalDialogue` a locally edited dialogue stays whatever the remote says.
    bool mergeRemoteRecord(const ConversationRecord &remote, const ConversationRecord &base, bool protectLocalDialogue);
    /// A record new here (revision 0, its audio elsewhere) or a later copy that replaces the
    /// local ready or failed one in place (revision + 1). A copy no later than the local one
    /// changes nothing and answers true. A remote id that is no UUID is refused.
    bool insertRemoteRecord(const ConversationRecord &remote);
    /// After an upload: the local record (exact id) becomes later than `instant`, unless it is
    /// already; the revision rises by one.
    void bumpUpdatedAt(const QString &id, const QDateTime &instant);
    /// After an upload: the service's stamp replaces the uploaded one, unless the record changed
    /// again since (its stamp is no longer `uploaded`).
    void adoptServerStamp(const QString &id, const QDateTime &uploaded, const QDateTime &answered);
    /// The record (exact id) was deleted on the service: gone from the lists, the detail and the
    /// disk. The record of the running run stays.
    void dropRecord(const QString &id);
    /// The records (exact ids) become device-only; the flag is never cleared here.
    void markDeviceOnly(const QSet<QString> &ids);
    bool hasProcessingBase(const QString &id) const { return m_processingBase.count(id) > 0; }
    /// Merges the remote directory into the loaded local one (the later entry wins, removals
    /// stick, one author survives and the records that linked a folded author follow the
    /// survivor). Answers true when the local directory still differs from the remote one, so
    /// the engine uploads it; false before the local directory was read or when signed out.
    bool applyRemoteDirectory(const QList<ConversationPerson> &people, const QList<ConversationFolder> &folders,
                              const std::map<QString, QDateTime> &removed);
    /// Recording or processing.
    static bool isUnfinished(const ConversationRecord &record) { return ConversationRecord::isUnfinished(record.state); }

    // --- account ----------------------------------------------------------------------------
    /// Purges the device-only or unfinished conversations trashed more than 30 days before `now`.
    QCoro::Task<> purgeExpiredTrash(QDateTime now);
    /// Keeps the holder's person named after the account and linked to the speakers named "Я".
    void reconcileAuthorPerson();

    /// Writes a pipeline result into the record of `id`.
    void applyUpdate(const QString &id, const ConversationUpdate &update);

    // --- audio retention ----------------------------------------------------------------------
    /// The key of the owner's retention switch; absent when signed out.
    std::optional<QString> audioRetentionEnabled() const;
    bool isAudioRetentionEnabled() const;
    /// Switches retention on and sweeps at once.
    QCoro::Task<> enableAudioRetention();
    /// Switches retention off (nothing when signed out).
    void disableAudioRetention();
    /// Sweeps when the switch is on; a failure only defers the sweep.
    QCoro::Task<> applyAudioRetention();
    /// Deletes the expired audio of ready conversations not being recorded or processed.
    QCoro::Task<> sweepExpiredAudio();
    /// Deletes the audio of the given conversations, except those being recorded or processed.
    QCoro::Task<> deleteAllAudio(QSet<QString> ids);
    QCoro::Task<ConversationAudioInventory> audioInventory();
    /// A lease on the owner's audio for an export; the exporter releases it.
    QCoro::Task<QUuid> audioFilesForExport();

    // --- navigation and notices --------------------------------------------------------------
    void openConversation(const QString &id, const QString &query, std::optional<double> focus, bool summary);
    void openPendingSummary();
    /// A detail page took the pending request to show a summary, or to open the dialogue.
    void clearDetailSummaryID();
    void clearDetailFocus();
    void clearTrashed(const Trashed &notice);
    /// The trash notice of a move (the trash operations set it).
    void setTrashed(std::optional<Trashed> notice);

    // --- shared operations ------------------------------------------------------------------
    /// "speaker@start-end" of each turn with one speaker and words ("0@1.5-3.0").
    static QStringList turnSignatures(const ConversationRecord &record);
    /// Whether both records have the same turn signatures, without writing them out.
    static bool sameTurnSignatures(const ConversationRecord &a, const ConversationRecord &b);
    /// The first summary mention naming `speaker` (not "я"), unless the speaker has a person.
    static std::optional<ConversationSummary::Mention> mentions(int speaker, const ConversationRecord &record);

    // --- preparation, import, re-processing, call hooks, relearning ----------------------------
    static QString preparingAssetsStatus() { return QStringLiteral("Подготавливаем пакет разговоров"); }
    static QString assetsPreparedStatus() { return QStringLiteral("Разговоры готовы к записи"); }
    static QString assetsFailedTitle() { return QStringLiteral("Пакет разговоров не загрузился"); }
    static QString wiFiNeededMessage()
    {
        // A metered connection, not the lack of Wi-Fi, holds the download back on a computer.
        return QStringLiteral("Подключись к сети без лимита трафика и нажми «Повторить»: загрузка продолжится с того же места.");
    }
    static QString readingFileStatus() { return QStringLiteral("Читаем файл"); }
    static QString importFailedTitle() { return QStringLiteral("Не получилось открыть файл"); }
    static QString reprocessAssetsMissingMessage() { return QStringLiteral("Подготовь пакет разговоров для повторной обработки"); }
    static QString reprocessingStatus() { return QStringLiteral("Подготавливаем сохранённую запись"); }
    static constexpr int callTextLimit = 300;

    /// The engine and pack operations, once the application has its recognition service.
    void setAssets(ConversationAssets assets);
    /// Installs what is missing; progress and the outcome are published.
    void prepareAssets();
    /// Makes a conversation of an audio file at `path`; `done` runs once, when the file is no
    /// longer needed.
    void importFile(const QString &path, std::function<void()> done);
    /// A ready conversation that no run holds.
    bool canReprocess(const QString &id) const;
    /// Recognises a saved conversation again, with the participants' number when given.
    void reprocess(const QString &id, std::optional<int> speakerHint, std::function<QCoro::Task<>()> prepare = {});
    bool splitsBySpeakerCount() const { return m_options.splitsBySpeakerCount; }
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

    /// What a summary run took at its start; never refreshed during the run.
    struct SummarySnapshot {
        QString owner;
        QUuid generation;
        QUuid run;
        QString id;
        bool quietly = false;
        std::function<QCoro::Task<ConversationSummary>(QString)> summarizer;
        QString transcript;
        std::map<QString, int> labels;
        std::optional<ConversationSummary> previous;
        QList<ConversationTurn> turns;
        std::map<int, QString> speakerNames;
        std::map<int, QString> speakerPeople;
        QList<int> speakerOrder;
    };
    static QCoro::Task<> runSummary(QPointer<ConversationsModel> model, SummarySnapshot snapshot, CancellationToken token);
    /// The run's result merged into `current` (done marks, outdated flag, title).
    static ConversationRecord withSummary(ConversationRecord current, ConversationSummary result, const SummarySnapshot &snapshot);
    void finishSummaryRun(const QString &id, const QUuid &generation, const QUuid &run);
    void announceSummary(const ConversationRecord &saved, const SummarySnapshot &snapshot);
    /// Whether a run of `snapshot` may still write: same owner, generation and run.
    bool ownsSummaryRun(const SummarySnapshot &snapshot) const;
    /// The label of each speaking speaker, as the transcript names them; the first keeps a
    /// label two share.
    static std::map<QString, int> speakerLabels(const ConversationRecord &record);
    struct QuestionSnapshot {
        QString owner;
        QUuid generation;
        QString id;
        QString question;
        QString transcript;
        QList<ConversationTurn> turns;
        std::map<int, QString> speakerNames;
        std::map<int, QString> speakerPeople;
        QList<int> speakerOrder;
        std::function<QCoro::Task<vesko::ConversationAnswer>(QString, QString)> asker;
    };
    static QCoro::Task<> runQuestion(QPointer<ConversationsModel> model, QuestionSnapshot snapshot);
    /// The speaker layout and names of a record differ from those the snapshot took.
    static bool dialogueChanged(const ConversationRecord &record, const QList<ConversationTurn> &turns,
                                const std::map<int, QString> &names, const std::map<int, QString> &people, const QList<int> &order);

    /// Publishes `namedWave` for the first speaker the edit named, cleared 3 s later.
    void announceNamedSpeaker(const ConversationRecord &before, const ConversationRecord &after);
    /// Hands a rating to the insight outbox.
    void reportFeedback(const QString &id, const ConversationSummary &summary);
    /// A hash of the listed records' ids and revisions.
    qint64 recordsSignature() const;

    struct ProcessRequest {
        ConversationRecord record;
        QString folder;
        QUuid scope;
        bool discardIfSilent = false;
        std::optional<ConversationRecord> restoreOnFailure;
        std::function<ConversationFeed()> feed;
    };
    static QCoro::Task<> runStart(QPointer<ConversationsModel> model, QUuid generation, std::function<QCoro::Task<>()> prepare,
                                  QString owner, std::optional<QString> folder, CancellationToken token);
    static QCoro::Task<> runClock(QPointer<ConversationsModel> model, QUuid generation, Duration startUptime, QString folder,
                                  CancellationToken token);
    static QCoro::Task<> process(QPointer<ConversationsModel> model, ProcessRequest request, CancellationToken token);
    void announceDiscarded(const QString &message);
    std::optional<qint64> readCapacity(const QString &folder) const;
    void cleanUpRun();
    /// Purges the conversations one after the other.
    QCoro::Task<> purgeInOrder(QStringList ids);
    QCoro::Task<> startAudioRetention();
    /// Lower-case ids of the conversations being recorded or processed.
    QSet<QString> busyIDs() const;
    void noteAudioCleared(const QSet<QString> &cleared);

    /// Replaces the master list; the derived lists follow.
    void setAllRecords(QList<ConversationRecord> records);
    void refreshLists();
    void setRunID(std::optional<QString> id);
    void releaseHeldRecord(const std::optional<QString> &old);
    void queueRecordSync(const ConversationRecord &record, const std::optional<ConversationRecord> &base);
    /// save() with `failed` called when the write fails while the owner is still current.
    void saveRecord(ConversationRecord record, std::optional<QDateTime> notBefore,
                    std::function<void(const ConversationRecord &)> completion, std::function<void()> failed);
    static QCoro::Task<> writeRecord(QPointer<ConversationsModel> model, std::shared_ptr<ConversationLibrary> library,
                                     ConversationRecord record, std::function<void(const ConversationRecord &)> completion,
                                     std::function<void()> failed);
    /// Chains a directory write on the previous one; false when refused (signed out, not loaded).
    /// `reportFailure` shows a failed write; `failed` hears of it.
    bool writeDirectory(bool reportFailure, std::function<void()> failed = {});
    // --- remote changes (conversationremote.cpp)
    /// The index in `allRecords` of the record whose id equals `id` ignoring letter case.
    qsizetype indexIgnoringCase(const QString &id) const;
    qsizetype indexOf(const QString &id) const;
    /// The local record a remote one stands for; none when signed out or new here.
    std::optional<ConversationRecord> localCopyOf(const ConversationRecord &remote) const;
    bool isProtectedFromRemote(const ConversationRecord &local) const;
    /// The merged record saved; a failed write is reported to the sync engine.
    void saveRemoteMerge(ConversationRecord merged, const ConversationRecord &local, const QDateTime &remoteStamp);
    /// Writes a record straight to the library; with `reportFailure` the sync engine hears of a
    /// failed write.
    void storeRecord(const ConversationRecord &record, bool reportFailure);
    static QCoro::Task<> loadLibrary(QPointer<ConversationsModel> model, std::shared_ptr<ConversationLibrary> library,
                                     QUuid generation, QString owner);
    bool isCurrent(const QUuid &generation) const { return m_generation == generation; }
    void relearnVoicePrintsOnce(const QString &owner);
    void holdDeviceOnlyBacklogOnce(ConversationSyncEngine &engine, const QString &owner);
    static ConversationDirectory madeUpDirectory();
    /// A change of published state: observers re-read.
    void publish()
    {
        m_announcer.announce();
        Q_EMIT changed();
    }
    const vesko::ConversationHooks &activeHooks() const { return *m_hooks; }

    QString ownerText() const { return m_ownerID.value_or(QString()); }
    QString errorText() const { return m_error.value_or(QString()); }
    QString errorTitleText() const { return m_errorTitle.value_or(QString()); }
    QString routeID() const { return m_route ? m_route->id : QString(); }
    QString detailSummaryIDText() const { return m_detailSummaryID.value_or(QString()); }
    QString introduceText() const { return m_introduce.value_or(QString()); }
    QString discardedText() const { return m_discarded.value_or(QString()); }

    // Preparation, import and re-processing tasks.
    double assetProgressValue() const { return m_assetProgress.value_or(-1); }
    QString assetFailureText() const { return m_assetFailure.value_or(QString()); }
    static QCoro::Task<> runPreparation(QPointer<ConversationsModel> model, QUuid startGeneration, CancellationToken token);
    static void reportAssetProgress(QPointer<ConversationsModel> model, QUuid startGeneration, std::optional<double> fraction,
                                    QString text);
    static QCoro::Task<> runImport(QPointer<ConversationsModel> model, QUuid scope, QString owner, QString path,
                                   std::function<void()> done, CancellationToken token);
    static QCoro::Task<> runReprocess(QPointer<ConversationsModel> model, QUuid scope, ConversationRecord prepared,
                                      std::optional<ConversationRecord> restore, std::function<QCoro::Task<>()> prepare,
                                      CancellationToken token);
    /// Puts the dialogue of `previous` back after a failed re-processing and says so.
    void restoreAfterFailure(const ConversationRecord &previous, const QString &reason);

    // Declaration order follows the model's published and stored state.
    bool m_isLoadingLibrary = false;
    QList<ConversationRecord> m_allRecords;
    ConversationRecordList m_records;
    ConversationRecordList m_archived;
    std::optional<Trashed> m_trashed;
    ConversationDirectory m_directory;
    std::optional<Undo> m_undo;
    std::optional<QString> m_introduce;
    std::optional<double> m_detailFocus;
    std::optional<NamedWave> m_namedWave;
    QSet<QString> m_declinedLookalikes;
    QSet<QString> m_summarizing;
    QHash<QString, QDateTime> m_summaryStartedAt;
    std::map<QString, CancellationSource> m_summaryJobs;
    QHash<QString, QUuid> m_summaryRuns;
    QHash<QString, QString> m_summaryFailures;
    QHash<QString, QString> m_asking;
    QHash<QString, QString> m_unanswered;
    std::optional<PendingSummary> m_pendingSummary;
    std::optional<QString> m_ownerID;
    std::optional<QString> m_detailSummaryID;
    bool m_isRecording = false;
    std::optional<QDateTime> m_recordingPreparationStartedAt;
    bool m_ownsAudio = false;
    bool m_isPreparingAssets = false;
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
    std::optional<Route> m_route;
    QSet<QString> m_withoutAudio;
    std::optional<PrivateRequest> m_privateRequest;
    QSet<QString> m_privateAllowed;
    std::unique_ptr<ConversationSyncEngine> m_sync;
    QString m_detailQuery;
    bool m_detailSearchVisible = false;
    std::shared_ptr<ConversationLibrary> m_library;
    std::optional<CancellationSource> m_job;
    std::optional<CancellationSource> m_clock;
    std::optional<CancellationSource> m_transfer;
    QUuid m_generation;
    std::optional<QString> m_runID;
    std::map<QString, ConversationRecord> m_processingBase;
    std::shared_ptr<AsyncEvent> m_directorySave; ///< set when the latest directory write ends
    bool m_directoryLoaded = false;
    std::optional<QString> m_discarded;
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
    Options m_options;
    PropertyAnnouncer m_announcer{*this, staticMetaObject};
};

} // namespace vesko

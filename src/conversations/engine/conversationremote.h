#pragma once
// @brief ConversationRemoteChanges: how the conversations model takes the changes its sync
// engine brings from the service, the only way those changes reach its lists.
//
//   model.remote().applyRemoteRecord(remote); // true: taken into account
//

#include <conversations/records/conversationdirectory.h>
#include <conversations/records/conversationrecord.h>

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <map>
#include <optional>

namespace vesko {

class ConversationsModel;

class ConversationRemoteChanges {
public:
    explicit ConversationRemoteChanges(ConversationsModel &model)
        : m_model(model)
    {
    }
    ConversationRemoteChanges(const ConversationRemoteChanges &) = delete;
    ConversationRemoteChanges &operator=(const ConversationRemoteChanges &) = delete;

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
    /// Merges the remote directory into the loaded local one (the later entry wins, removals
    /// stick, one author survives and the records that linked a folded author follow the
    /// survivor). Answers true when the local directory still differs from the remote one, so
    /// the engine uploads it; false before the local directory was read or when signed out.
    bool applyRemoteDirectory(const QList<ConversationPerson> &people, const QList<ConversationFolder> &folders,
                              const std::map<QString, QDateTime> &removed);

private:
    /// The index in `allRecords` of the record whose id equals `id` ignoring letter case.
    qsizetype indexIgnoringCase(const QString &id) const;
    /// The local record a remote one stands for; none when signed out or new here.
    std::optional<ConversationRecord> localCopyOf(const ConversationRecord &remote) const;
    bool isProtectedFromRemote(const ConversationRecord &local) const;
    /// The merged record saved; a failed write is reported to the sync engine.
    void saveRemoteMerge(ConversationRecord merged, const ConversationRecord &local, const QDateTime &remoteStamp);
    /// Writes a record straight to the library; with `reportFailure` the sync engine hears of a
    /// failed write.
    void storeRecord(const ConversationRecord &record, bool reportFailure);

    ConversationsModel &m_model;
};

} // namespace vesko

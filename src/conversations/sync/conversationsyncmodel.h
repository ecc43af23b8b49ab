#pragma once
// @brief What the conversation sync engine reads and asks of the conversations model.
//
// The engine never edits the model's lists itself: it reads the records, the directory and the
// owner, and hands remote versions to the model, which decides whether they may touch the local
// copy. `alive()` is false once the model is gone; every pass then does nothing.

#include "conversationsyncwire.h"

#include <conversations/records/conversationdirectory.h>
#include <conversations/records/conversationrecord.h>

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace vesko {

class ConversationSyncModel {
public:
    virtual ~ConversationSyncModel() = default;

    virtual bool alive() const = 0;
    virtual std::optional<QString> ownerID() const = 0;
    virtual QList<ConversationRecord> allRecords() const = 0;
    /// The first record with exactly this id.
    virtual std::optional<ConversationRecord> record(const QString &id) const = 0;
    virtual std::optional<QString> runID() const = 0;
    virtual bool directoryLoaded() const = 0;
    virtual ConversationDirectory directory() const = 0;
    /// True when the account is in device-only mode (a missing test counts as false).
    virtual bool isPrivateMode() const = 0;
    /// The service operations, absent until the connection installs them.
    virtual std::optional<ConversationSyncTransport> transport() const = 0;

    virtual bool applyRemoteRecord(const ConversationRecord &remote) = 0;
    virtual bool mergeRemoteRecord(const ConversationRecord &remote, const ConversationRecord &base, bool keptAside) = 0;
    virtual bool insertRemoteRecord(const ConversationRecord &remote) = 0;
    /// Makes the local version later than `instant`.
    virtual void bumpUpdatedAt(const QString &id, const QDateTime &instant) = 0;
    virtual void adoptServerStamp(const QString &id, const QDateTime &uploaded, const QDateTime &server) = 0;
    virtual void dropRecord(const QString &id) = 0;
    virtual void markDeviceOnly(const QSet<QString> &ids) = 0;
    virtual bool hasProcessingBase(const QString &id) const = 0;
    /// True when the local directory still differs from the remote one afterwards.
    virtual bool applyRemoteDirectory(const ConversationDirectory &remote) = 0;
};

} // namespace vesko

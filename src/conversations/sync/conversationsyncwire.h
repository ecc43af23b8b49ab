#pragma once
// @brief The service as the conversation sync engine sees it: pages, items, refusals, and the
// six operations of the transport.
//
// The engine never builds a request: the connection installs a ConversationSyncTransport whose
// operations take the engine's owner first. Pages come from the snapshot feed (cursor `next`,
// the change token valid once the snapshot is read) or the change feed (`token` to continue
// from, `hasMore`). Four answers are refusals the engine handles itself (ConversationSyncError);
// every other failure passes through as the service client's own error.
//
//   const ConversationSyncPage page = co_await transport.snapshot(owner, std::nullopt);

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace vesko {

struct ConversationRemoteItem {
    bool isDirectory = false;
    std::optional<QString> id;
    std::optional<QDateTime> created;
    std::optional<QDateTime> updated;
    std::optional<QString> payload;
    bool deleted = false;
    bool operator==(const ConversationRemoteItem &) const = default;
};

struct ConversationSyncPage {
    QList<ConversationRemoteItem> items;
    std::optional<QString> next;
    std::optional<QString> token;
    bool hasMore = false;
};

class ConversationSyncError : public std::exception {
public:
    enum class Kind { invalidCursor, deleted, rejected, held };
    explicit ConversationSyncError(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }
    const char *what() const noexcept override;
    /// The refusal a conversation upload's status stands for; none for a status passed on.
    static std::optional<Kind> forUploadStatus(int status);

private:
    Kind m_kind;
};

struct ConversationSyncTransport {
    std::function<QCoro::Task<ConversationSyncPage>(QString owner, std::optional<QString> cursor)> snapshot;
    std::function<QCoro::Task<ConversationSyncPage>(QString owner, QString token)> changes;
    /// (accepted, the service's updated time)
    std::function<QCoro::Task<std::pair<bool, std::optional<QDateTime>>>(QString owner, QString id, QDateTime created,
                                                                        QDateTime updated, QString payload, bool archived)>
        upload;
    std::function<QCoro::Task<>(QString owner, QString id)> remove;
    /// (updated, payload), or none when the service has no directory.
    std::function<QCoro::Task<std::optional<std::pair<QDateTime, QString>>>(QString owner)> directory;
    std::function<QCoro::Task<bool>(QString owner, QDateTime updated, QString payload)> uploadDirectory;
};

/// Where the connection leaves the transport for the engines the model makes.
struct ConversationSyncTransportSlot {
    std::optional<ConversationSyncTransport> transport;
};

} // namespace vesko

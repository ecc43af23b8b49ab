/*
 * Turns the engine's sync requests into calls on the service and decides when passes, the realtime
 * subscription and audio sweeps start. The coroutines in the unnamed namespace each ask
 * clientFor() for a checked client, make one request and translate the answer into the engine's
 * own types; makeTransport() binds them to the credentials. The constructor puts that transport
 * into the shared slot before it schedules a pass, and sets the model's private-mode test before
 * the first ownerDidChange(), because restartRealtime() asks the model for that mode. Later owner
 * and privacy changes both end in restartRealtime().
 */
#include "conversationsyncconnection.h"

#include "conversationsyncstate.h"

#include <conversations/engine/conversationsmodel.h>
#include <conversations/records/conversationerror.h>
#include <service/wirecoding.h>
#include <shared/deviceonlypolicy.h>

#include <support/async.h>
#include <support/clock.h>
#include <support/diagnosticlogger.h>
#include <support/typedsettings.h>

#include <QUuid>

namespace vesko {

namespace {

// Each operation keeps this in its coroutine frame, so the client, address and token stay alive
// and unchanged until the awaited request ends, even if the account changes meanwhile.
struct ClientFor {
    VeskoAPIClient client;
    QString baseURL;
    QString token;
};

// Called as the first step inside each coroutine, so a refusal reaches the caller when it awaits
// the task. A missing credentials function counts as being signed out.
ClientFor clientFor(const ConversationSyncConnection::Credentials &credentials, const ConversationSyncConnection::ClientMaker &make,
                    const QString &owner)
{
    const vesko::ConversationSyncCredentials current = credentials ? credentials() : vesko::ConversationSyncCredentials{};
    if (!current.accessToken || current.accessToken->isEmpty())
        throw conversationError(ConversationSyncConnection::signInMessage());
    // Compared without regard to case: "AB-1" and "ab-1" are the same account. A mismatch raises a
    // cancellation, not the sign-in error, and no client is made.
    if (!current.accountID || current.accountID->toLower() != owner.toLower())
        throw CancelledError();
    return ClientFor{make(), current.baseURL, *current.accessToken};
}

// Fills only the items, in the service's order; cursor, token and hasMore are left to the caller.
// Any kind other than "directory" counts as a conversation. A date that does not parse does not
// drop the item here.
ConversationSyncPage pageOf(const std::vector<ConversationSyncItem> &items)
{
    ConversationSyncPage page;
    for (const ConversationSyncItem &item : items) {
        ConversationRemoteItem remote;
        remote.isDirectory = item.kind == QStringLiteral("directory");
        remote.id = item.id;
        remote.created = parseConversationSyncDate(item.createdAt);
        remote.updated = parseConversationSyncDate(item.updatedAt);
        remote.payload = item.payload;
        remote.deleted = item.deleted;
        page.items.append(std::move(remote));
    }
    return page;
}

using Credentials = ConversationSyncConnection::Credentials;
using ClientMaker = ConversationSyncConnection::ClientMaker;

QCoro::Task<ConversationSyncPage> snapshotOp(Credentials credentials, ClientMaker make, QString owner, std::optional<QString> cursor)
{
    const ClientFor c = clientFor(credentials, make, owner);
    const ConversationSnapshotPage answer = co_await c.client.fetchConversationSnapshot(c.baseURL, c.token, cursor);
    ConversationSyncPage page = pageOf(answer.items);
    // A snapshot is continued through the cursor, whereas a changes page is continued through
    // hasMore and its new token.
    page.next = answer.nextCursor;
    page.token = answer.syncCheckpoint;
    co_return page;
}

QCoro::Task<ConversationSyncPage> changesOp(Credentials credentials, ClientMaker make, QString owner, QString token)
{
    const ClientFor c = clientFor(credentials, make, owner);
    std::optional<ConversationChangesPage> answer;
    bool invalid = false;
    try {
        answer = co_await c.client.fetchConversationChanges(c.baseURL, c.token, token);
    } catch (const VeskoAPIError &error) {
        // Only an API answer with status 400 is read as a refused token and becomes invalidCursor,
        // which the engine can tell from an ordinary failure. A 500 or a network error passes
        // through unchanged.
        if (error.kind() != VeskoAPIError::Kind::api || error.statusCode() != 400)
            throw;
        invalid = true;
    }
    if (invalid)
        throw ConversationSyncError(ConversationSyncError::Kind::invalidCursor);
    ConversationSyncPage page = pageOf(answer->items);
    page.token = answer->syncToken;
    page.hasMore = answer->hasMore;
    co_return page;
}

// The returned pair is whether the service accepted the version, and its own time stamp, empty
// when that does not parse. A version that was not accepted is a normal result, not an exception.
QCoro::Task<std::pair<bool, std::optional<QDateTime>>> uploadOp(Credentials credentials, ClientMaker make, QString owner, QString id,
                                                                QDateTime created, QDateTime updated, QString payload,
                                                                bool archived)
{
    const ClientFor c = clientFor(credentials, make, owner);
    // The id becomes part of the request path, so text that does not parse as a UUID is refused
    // before a request is built. The all-zero UUID counts as null and is refused too.
    if (QUuid::fromString(id).isNull())
        throw conversationError(QStringLiteral("Некорректный идентификатор разговора"));
    ServiceRequest request = VeskoAPIClient::makeRequest(c.baseURL, QStringLiteral("/v1/conversations/") + id, "PUT", c.token);
    request.setHeader("Content-Type", "application/json");
    request.body = ConversationSyncConnection::uploadBody(created, updated, payload, archived);
    request.timeout = 60;
    std::optional<ConversationWriteResult> result;
    std::optional<ConversationSyncError::Kind> refusal;
    try {
        const ServiceReply reply = co_await c.client.send(std::move(request));
        c.client.validate(reply);
        result = wire::decode<ConversationWriteResult>(reply.body);
    } catch (const VeskoAPIError &error) {
        if (error.kind() != VeskoAPIError::Kind::api)
            throw;
        // Statuses that forUploadStatus() knows become a ConversationSyncError; for the rest it
        // gives nothing and the API error goes on as it was.
        refusal = ConversationSyncError::forUploadStatus(error.statusCode());
        if (!refusal)
            throw;
    }
    if (refusal)
        throw ConversationSyncError(*refusal);
    // The result is set here: every path that leaves it empty has already thrown.
    co_return std::make_pair(result->accepted, parseConversationSyncDate(result->updatedAt));
}

QCoro::Task<> removeOp(Credentials credentials, ClientMaker make, QString owner, QString id)
{
    const ClientFor c = clientFor(credentials, make, owner);
    const QString lower = id.toLower();
    co_await c.client.deleteConversation(c.baseURL, c.token, lower);
}

// Gives nothing both when there is no document and when its date cannot be read, so the caller
// cannot tell these apart. Without a date the payload could not be compared by age.
QCoro::Task<std::optional<std::pair<QDateTime, QString>>> directoryOp(Credentials credentials, ClientMaker make, QString owner)
{
    const ClientFor c = clientFor(credentials, make, owner);
    const std::optional<ConversationDirectoryDocument> document = co_await c.client.fetchConversationDirectory(c.baseURL, c.token);
    if (!document)
        co_return std::nullopt;
    const std::optional<QDateTime> updated = parseConversationSyncDate(document->updatedAt);
    if (!updated)
        co_return std::nullopt;
    co_return std::make_pair(*updated, document->payload);
}

QCoro::Task<bool> uploadDirectoryOp(Credentials credentials, ClientMaker make, QString owner, QDateTime updated, QString payload)
{
    const ClientFor c = clientFor(credentials, make, owner);
    const QString stamp = formatConversationSyncDate(updated);
    const ConversationWriteResult result = co_await c.client.saveConversationDirectory(c.baseURL, c.token, stamp, payload);
    co_return result.accepted;
}

} // namespace

QByteArray ConversationSyncConnection::uploadBody(const QDateTime &created, const QDateTime &updated, const QString &payload,
                                                  bool archived)
{
    json::Json body = json::Json::object();
    body["created_at"] = formatConversationSyncDate(created).toStdString();
    body["updated_at"] = formatConversationSyncDate(updated).toStdString();
    // The payload goes in as one JSON string, escaped by dump(), not as a nested object.
    body["payload"] = payload.toStdString();
    if (archived)
        body["archived"] = true;
    return QByteArray::fromStdString(body.dump());
}

// Each lambda passes copies of both functions into the coroutine, so a running operation does not
// depend on the transport or the lambda staying alive.
ConversationSyncTransport ConversationSyncConnection::makeTransport(Credentials credentials, ClientMaker make)
{
    ConversationSyncTransport t;
    t.snapshot = [credentials, make](QString owner, std::optional<QString> cursor) {
        return snapshotOp(credentials, make, std::move(owner), std::move(cursor));
    };
    t.changes = [credentials, make](QString owner, QString token) {
        return changesOp(credentials, make, std::move(owner), std::move(token));
    };
    t.upload = [credentials, make](QString owner, QString id, QDateTime created, QDateTime updated, QString payload,
                                   bool archived) {
        return uploadOp(credentials, make, std::move(owner), std::move(id), created, updated, std::move(payload), archived);
    };
    t.remove = [credentials, make](QString owner, QString id) { return removeOp(credentials, make, std::move(owner), std::move(id)); };
    t.directory = [credentials, make](QString owner) { return directoryOp(credentials, make, std::move(owner)); };
    t.uploadDirectory = [credentials, make](QString owner, QDateTime updated, QString payload) {
        return uploadDirectoryOp(credentials, make, std::move(owner), updated, std::move(payload));
    };
    return t;
}

ConversationSyncConnection::ConversationSyncConnection(ConversationsModel &model, std::shared_ptr<ConversationSyncTransportSlot> slot,
                                                       Credentials credentials, ClientMaker makeClient,
                                                       std::unique_ptr<RealtimeSync> realtime, TypedSettings &defaults,
                                                       Clock *clock, QObject *parent)
    : QObject(parent)
    , m_model(&model)
    , m_realtime(std::move(realtime))
    , m_defaults(defaults)
    , m_clock(clock ? *clock : Clock::system())
{
    slot->transport = makeTransport(std::move(credentials), std::move(makeClient));
    if (ConversationSyncEngine *engine = model.sync())
        engine->schedule(0.5);
    QPointer<ConversationsModel> weak(&model);
    // The function stored in the model outlives this connection, as the destructor does not remove
    // it. The settings must therefore exist for as long as the model may call it.
    TypedSettings *settings = &m_defaults;
    model.privateMode = [weak, settings] {
        const std::optional<QString> owner = weak ? weak->ownerID() : std::nullopt;
        return isDeviceOnlyRecognitionEnabled(owner, *settings);
    };
    connect(DictationPrivacyNotifier::shared(), &DictationPrivacyNotifier::dictationPrivacyChanged, this,
            &ConversationSyncConnection::privacyDidChange, Qt::QueuedConnection);
    // The loop is static and holds no pointer to this object. The clock must outlive it.
    retentionLoop(weak, &m_clock, m_retention.token());
    connect(&model, &ConversationsModel::ownerIDChanged, this, &ConversationSyncConnection::ownerDidChange);
    // The signal reports only later changes, so the owner already present is handled by this
    // direct call.
    ownerDidChange();
}

ConversationSyncConnection::~ConversationSyncConnection() { m_retention.cancel(); }

void ConversationSyncConnection::ownerDidChange()
{
    const std::optional<QString> owner = m_model ? m_model->ownerID() : std::nullopt;
    // The outer optional tells "not looked yet" from "signed out". With no account, the first call
    // finds it empty, stores the absent owner and stops realtime; a second such call returns here.
    if (m_lastOwner && *m_lastOwner == owner)
        return;
    m_lastOwner = owner;
    restartRealtime(owner);
}

void ConversationSyncConnection::restartRealtime(const std::optional<QString> &owner)
{
    if (!m_realtime)
        return;
    if (!owner || !m_model || m_model->isPrivateMode()) {
        m_realtime->stop();
        return;
    }
    QPointer<ConversationsModel> weak = m_model;
    // The callback holds the model weakly and not this object, so an event arriving after the
    // model is gone does nothing.
    m_realtime->start(*owner, [weak]() -> QCoro::Task<> {
        if (weak)
            weak->requestSync();
        co_return;
    });
}

void ConversationSyncConnection::privacyDidChange()
{
    if (m_model)
        m_model->resumeSync();
    // Goes past ownerDidChange(), which would return early because the owner is the same and only
    // the mode has changed.
    restartRealtime(m_model ? m_model->ownerID() : std::nullopt);
}

void ConversationSyncConnection::appDidBecomeActive()
{
    activated(m_model);
}

QCoro::Task<> ConversationSyncConnection::activated(QPointer<ConversationsModel> model)
{
    if (!model)
        co_return;
    model->requestSync();
    // Tested again because requestSync() runs other code in between.
    if (model)
        co_await model->audioRetention().applyAudioRetention();
}

// Sleeps before it sweeps, so the first sweep comes 3600 s after the start, not at once. A cancel
// ends the loop during the sleep; one that comes during a sweep takes effect when the sweep
// returns.
QCoro::Task<> ConversationSyncConnection::retentionLoop(QPointer<ConversationsModel> model, Clock *clock, CancellationToken token)
{
    while (!token.isCancelled()) {
        const bool elapsed = co_await sleepFor(*clock, seconds(retentionInterval), token);
        if (!elapsed || !model)
            co_return;
        // applyAudioRetention logs "retention deferred" itself when the sweep fails.
        co_await model->audioRetention().applyAudioRetention();
    }
}

} // namespace vesko

#include "moc_conversationsyncconnection.cpp"

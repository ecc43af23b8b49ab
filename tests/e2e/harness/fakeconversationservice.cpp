/*
 * Answers the summary, conversation sync and directory requests of a FakeVeskoService from memory,
 * through one route registered in the constructor. Uploads and deletions change m_store, keyed by
 * lower-case id, while m_feed lists only the changes a test files as coming from another device.
 * The snapshot hands out the whole store with a cursor; the changes page turns that cursor back
 * into a sequence number and sends the feed entries after it. Summary replies come from settings
 * that a test may change between requests.
 */
#include "fakeconversationservice.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

namespace vesko::e2e {

using test::FakeResponse;
using test::RecordedRequest;

namespace {
FakeResponse answer(const nlohmann::json &j) { return FakeResponse::json(200, QByteArray::fromStdString(j.dump())); }
std::string text8(const QString &s) { return s.toStdString(); }
QString stamp(const QDateTime &date) { return date.toUTC().toString(Qt::ISODateWithMs); }

// Starts from an explicit array, so an empty list is sent as [] and not as null.
nlohmann::json strings(const QStringList &list)
{
    nlohmann::json array = nlohmann::json::array();
    for (const QString &s : list)
        array.push_back(text8(s));
    return array;
}

// A deleted conversation goes out as a marker without its payload, even though the store still
// holds the payload.
nlohmann::json item(const FakeConversationService::Stored &s)
{
    nlohmann::json j{{"kind", "conversation"}, {"id", text8(s.id)}, {"created_at", text8(s.createdAt)},
                     {"updated_at", text8(s.updatedAt)}, {"deleted", s.deleted}};
    if (!s.deleted)
        j["payload"] = text8(s.payload);
    return j;
}

/// The sequence a cursor of this fake stands for; 0 for anything else.
qint64 sequenceOf(const QString &cursor)
{
    // "seq-12" gives 12. A missing cursor, another prefix or a number that does not parse gives 0,
    // and since the feed counts from 1, such a client is sent the whole feed.
    bool number = false;
    const qint64 at = cursor.startsWith(u"seq-") ? cursor.mid(4).toLongLong(&number) : 0;
    return number ? at : 0;
}
} // namespace

FakeConversationService::FakeConversationService(FakeVeskoService &service)
    : m_service(service)
{
    // The route captures this object, so it has to stay alive as long as the service passes
    // requests on. The service tries its built-in endpoints before this route.
    m_service.addRoute([this](const RecordedRequest &r) { return route(r); });
}

void FakeConversationService::setSummary(const QString &title, const QString &overview, const QStringList &decisions,
                                         const QStringList &tasks)
{
    m_title = title;
    m_overview = overview;
    m_decisions = decisions;
    m_tasks = tasks;
}

std::vector<RecordedRequest> FakeConversationService::summaryRequests() const
{
    return m_service.http().requests("POST", QStringLiteral("/v1/summaries/conversation"));
}

std::vector<RecordedRequest> FakeConversationService::uploads() const
{
    std::vector<RecordedRequest> puts;
    // The directory is also written with PUT under the same prefix and would otherwise count as a
    // conversation.
    for (const RecordedRequest &r : m_service.http().requests())
        if (r.method == "PUT" && r.path.startsWith(u"/v1/conversations/") && r.path != u"/v1/conversations/directory")
            puts.push_back(r);
    return puts;
}

std::optional<FakeConversationService::Stored> FakeConversationService::stored(const QString &id) const
{
    // A deleted conversation is still found, with `deleted` set; nothing is returned only for an
    // id that was never uploaded, filed or deleted.
    const auto it = m_store.find(id.toLower());
    if (it == m_store.end())
        return std::nullopt;
    return it->second;
}

void FakeConversationService::changeFromAnotherDevice(const QString &id, const QDateTime &created, const QDateTime &updated,
                                                      const QString &payload)
{
    Stored &s = m_store[id.toLower()];
    s.id = id.toLower();
    s.createdAt = stamp(created);
    s.updatedAt = stamp(updated);
    s.payload = payload;
    s.deleted = false;
    // Counts up before use, so the first change is number 1 and a client holding "seq-0" still
    // receives it.
    m_feed.emplace_back(++m_sequence, s.id);
}

// Deleted conversations are included as markers. The checkpoint is the latest change number, so a
// changes request made with it returns only what is filed afterwards.
FakeResponse FakeConversationService::snapshot() const
{
    nlohmann::json items = nlohmann::json::array();
    for (const auto &[id, s] : m_store)
        items.push_back(item(s));
    return answer({{"items", items}, {"sync_checkpoint", text8(QStringLiteral("seq-%1").arg(m_sequence))}});
}

FakeResponse FakeConversationService::changes(const RecordedRequest &r) const
{
    const qint64 after = sequenceOf(r.query.queryItemValue(QStringLiteral("cursor"), QUrl::FullyDecoded));
    nlohmann::json items = nlohmann::json::array();
    // With changes 1 to 3 filed, the cursor "seq-1" returns entries 2 and 3 and the token "seq-3".
    // An item shows the conversation as it is now, so one filed twice after the cursor appears
    // twice with the same content. at() finds the id because deletions only mark an entry in the
    // store and never erase it.
    for (const auto &[sequence, id] : m_feed)
        if (sequence > after)
            items.push_back(item(m_store.at(id)));
    return answer({{"items", items}, {"sync_token", text8(QStringLiteral("seq-%1").arg(m_sequence))}, {"has_more", false}});
}

FakeResponse FakeConversationService::upload(const QString &id, const RecordedRequest &r)
{
    // Parsing without exceptions turns broken JSON into a value that is not an object, so it ends
    // in the same 422 as a missing field.
    const auto body = nlohmann::json::parse(r.body.toStdString(), nullptr, false);
    if (!body.is_object() || !body.contains("payload") || !body["payload"].is_string() || !body.contains("updated_at")
        || !body["updated_at"].is_string())
        return FakeResponse::json(422, R"({"error":{"code":"validation_error","message":"payload missing"}})");
    // An upload adds nothing to m_feed, so the application's own writes do not come back to it on
    // the changes page.
    Stored &s = m_store[id.toLower()];
    s.id = id.toLower();
    // Without created_at, a conversation that is already stored keeps its earlier one.
    if (body.contains("created_at") && body["created_at"].is_string())
        s.createdAt = QString::fromStdString(body["created_at"].get<std::string>());
    s.updatedAt = QString::fromStdString(body["updated_at"].get<std::string>());
    s.payload = QString::fromStdString(body["payload"].get<std::string>());
    s.archived = body.contains("archived") && body["archived"].is_boolean() && body["archived"].get<bool>();
    // Uploading to a deleted id brings the conversation back.
    s.deleted = false;
    return answer({{"accepted", true}, {"updated_at", text8(s.updatedAt)}});
}

std::optional<FakeResponse> FakeConversationService::route(const RecordedRequest &r)
{
    const QString &path = r.path;
    // The order decides when several settings are active: holding wins over failing, and failing
    // over the normal reply.
    if (path == u"/v1/summaries/conversation" && r.method == "POST" && m_holdSummaries)
        return FakeResponse::hanging();
    if (path == u"/v1/summaries/conversation" && r.method == "POST" && m_failStatus != 0)
        return FakeResponse::json(m_failStatus, QByteArray::fromStdString(
                                                    nlohmann::json{{"error", {{"code", "summary_failed"}, {"message", text8(m_failMessage)}}}}.dump()));
    if (path == u"/v1/summaries/conversation" && r.method == "POST")
        return answer({{"title", text8(m_title)},
                   {"overview", text8(m_overview)},
                   {"decisions", strings(m_decisions)},
                   {"tasks", strings(m_tasks)}});
    if (path == u"/v1/conversations/sync/snapshot" && r.method == "GET")
        return snapshot();
    if (path == u"/v1/conversations/sync/changes" && r.method == "GET")
        return changes(r);
    if (path == u"/v1/conversations/directory") {
        if (r.method == "GET") {
            if (!m_directory)
                return FakeResponse::json(404, R"({"error":{"code":"not_found","message":"no directory"}})");
            return answer({{"updated_at", text8(stamp(m_directory->first))}, {"payload", text8(m_directory->second)}});
        }
        if (r.method == "PUT") {
            const auto body = nlohmann::json::parse(r.body.toStdString(), nullptr, false);
            if (!body.is_object() || !body.contains("payload") || !body["payload"].is_string())
                return FakeResponse::json(422, R"({"error":{"code":"validation_error","message":"payload missing"}})");
            // The reply repeats the client's own timestamp text; the current time is used when the
            // client sent none.
            const QString updated = body.contains("updated_at") && body["updated_at"].is_string()
                                        ? QString::fromStdString(body["updated_at"].get<std::string>())
                                        : stamp(QDateTime::currentDateTimeUtc());
            m_directory = std::make_pair(QDateTime::fromString(updated, Qt::ISODateWithMs),
                                         QString::fromStdString(body["payload"].get<std::string>()));
            return answer({{"accepted", true}, {"updated_at", text8(updated)}});
        }
    }
    static const QRegularExpression one(QStringLiteral("^/v1/conversations/([0-9a-fA-F-]{36})$"));
    if (const auto m = one.match(path); m.hasMatch()) {
        if (r.method == "PUT")
            return upload(m.captured(1), r);
        if (r.method == "DELETE") {
            // An id not seen before gets a marker too, so the deletion succeeds either way and
            // shows in the next snapshot.
            Stored &s = m_store[m.captured(1).toLower()];
            s.id = m.captured(1).toLower();
            s.deleted = true;
            return FakeResponse::json(204, QByteArray());
        }
    }
    // Also reached for a known path with another method; the service then goes on to its other
    // routes and finally to its own 404.
    return std::nullopt;
}

} // namespace vesko::e2e

/*
 * Compares a request's path and method with a fixed list of account endpoints and builds the JSON
 * answer of the one that matches. No state is kept: answers come from the profile, the request's
 * body or constants, so requests may arrive in any order. A known path with another method counts
 * as unmatched and gives nullopt, which leaves the request to the caller. The invitations answer
 * stands apart, and its caller chooses when to send it.
 */
#include "accountanswers.h"

#include <nlohmann/json.hpp>

namespace vesko::test {

namespace {
FakeResponse okAnswer(const nlohmann::json &j) { return FakeResponse::json(200, QByteArray::fromStdString(j.dump())); }
} // namespace

std::optional<FakeResponse> accountAnswer(const RecordedRequest &r, const AccountProfile &profile)
{
    const QString &path = r.path;
    // Paths are compared whole, so /v1/devices/register and /v1/devices cannot be taken for each
    // other.
    if (path == u"/v1/auth/me" && r.method == "GET")
        return okAnswer({{"user",
                    {{"id", profile.id.toStdString()},
                     {"email", profile.email.toStdString()},
                     {"locale", "ru"},
                     {"first_name", profile.firstName.toStdString()},
                     {"last_name", profile.lastName.toStdString()}}}});
    if (path == u"/v1/devices/register" && r.method == "POST")
        return okAnswer({{"registered", true}});
    if (path == u"/v1/analytics/attempts" && r.method == "POST") {
        // Acknowledge every event so the outbox empties.
        const auto body = nlohmann::json::parse(r.body.toStdString(), nullptr, false);
        // A body that does not parse is no object, so the list stays empty and the answer is still
        // 200. Ids are copied with their JSON type, and events without one are passed over: "a",
        // none, "b" gives ["a", "b"].
        nlohmann::json ids = nlohmann::json::array();
        if (body.is_object() && body.contains("events") && body["events"].is_array())
            for (const auto &e : body["events"])
                if (e.is_object() && e.contains("client_id"))
                    ids.push_back(e["client_id"]);
        return okAnswer({{"acknowledged", ids}});
    }
    if (path == u"/v1/analytics/events" && r.method == "POST")
        return okAnswer(nlohmann::json::object());
    if (path == u"/v1/diagnostics/crash-reports" && r.method == "POST")
        return okAnswer({{"status", "accepted"}});
    if (path == u"/v1/support-tickets" && r.method == "POST")
        return FakeResponse::json(201, R"({"status":"received"})");
    // The account's devices: none but this one, which the list leaves out.
    if (path == u"/v1/devices" && r.method == "GET")
        return okAnswer({{"devices", nlohmann::json::array()}});
    if (path == u"/v1/notification-preferences" && r.method == "GET")
        return okAnswer({{"preferences",
                    {{"daily_summary_enabled", true}, {"daily_summary_hour", 22}, {"push_enabled", true}, {"summary_language", "ru"}}}});
    return std::nullopt;
}

FakeResponse noInvitations()
{
    // The two literals join into one JSON text, which is sent without being parsed here.
    return FakeResponse::json(200, R"({"enabled":false,"code":"","used_invites":0,"invite_limit":10,)"
                                   R"("can_invite":false,"threshold_words":1000,"friends":[]})");
}

} // namespace vesko::test

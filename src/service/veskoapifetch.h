/*
 * Turns service replies into the type the caller names. fetch() sends, validates and decodes with
 * the service key rules; the speech-speed and referral calls build on it and then check the
 * decoded value, while the export snapshot takes the raw reply and decodes it with plain keys.
 */
#pragma once
// The template members of VeskoAPIClient that decode replies: they need the record coding, which
// the many readers of veskoapiclient.h do not. A file that calls them includes this header.

#include "veskoapiclient.h"
#include "wirecoding.h"

#include <shared/recordcoding.h>

namespace vesko {

template<typename T>
QCoro::Task<T> VeskoAPIClient::fetch(ServiceRequest request, CancellationToken token) const
{
    const ServiceReply reply = co_await send(std::move(request), token);
    // Validation precedes decoding so that a refusal surfaces as a VeskoAPIError with its status,
    // not as a decoding error about an unexpected body.
    validate(reply);
    co_return wire::decode<T>(reply.body);
}

template<typename Snapshot>
QCoro::Task<Snapshot> VeskoAPIClient::fetchExportSnapshot(QString baseURL, QString token) const
{
    const ServiceReply reply = co_await fetchRaw(makeRequest(baseURL, QStringLiteral("/v1/export/snapshot"), "GET", token));
    co_return coding::decodeBytes<Snapshot>(reply.body, coding::KeyStyle::plain);
}

template<typename History>
QCoro::Task<History> VeskoAPIClient::fetchSpeechSpeedHistory(QString baseURL, QString token, std::optional<QString> before) const
{
    std::vector<QueryItem> query{{QStringLiteral("timezone"), currentTimeZoneId()}};
    // Without `before` the parameter is left out entirely, not sent empty.
    if (before)
        query.push_back({QStringLiteral("before"), *before});
    auto request = makeRequest(baseURL, QStringLiteral("/v1/transcripts/speech-speed"), "GET", token, query);
    // Replaces the 60 s set by makeRequest(), and must happen before the request is moved into
    // fetch().
    request.timeout = 15;
    History history = co_await fetch<History>(std::move(request));
    if (!history.isConsistent())
        throw VeskoAPIError::invalidResponse();
    co_return history;
}

template<typename Snapshot>
QCoro::Task<Snapshot> VeskoAPIClient::fetchReferrals(QString baseURL, QString token) const
{
    Snapshot snapshot = co_await fetch<Snapshot>(makeRequest(baseURL, QStringLiteral("/v1/referrals/me"), "GET", token));
    // A reply can decode well and still contradict itself; it is then reported like any other
    // unexpected response.
    if (!snapshot.isConsistent())
        throw VeskoAPIError::invalidResponse();
    co_return snapshot;
}

} // namespace vesko

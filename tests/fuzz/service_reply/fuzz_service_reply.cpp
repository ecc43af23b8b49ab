// One body, decoded as every reply and sync page the service client reads, and judged as the
// error envelope of every status outside 2xx; also read as the wait a refusal announces.
#include "fuzzentry.h"

#include <service/retryafter.h>
#include <service/servicerecords.h>
#include <service/veskoapiclient.h>
#include <service/veskoapierror.h>
#include <service/wirecoding.h>
#include <shared/servicereplies.h>

#include <QTimeZone>

#include <cstdlib>

namespace vesko::fuzz {

namespace {

template<typename... Replies>
void decodeEach(const QByteArray &body)
{
    // A DecodeError is the client's own refusal (it becomes an invalid response); anything
    // else escaping here would end the application.
    auto one = [&body]<typename Reply>() {
        try {
            (void)wire::decode<Reply>(body);
        } catch (const json::DecodeError &) {
        }
    };
    (one.template operator()<Replies>(), ...);
}

} // namespace

int serviceReply(const QByteArray &input)
{
    decodeEach<DevicesResponse, ExportResponse, CrashReportUploadResponse, DailySummaryResponse,
               ConversationSummaryResponse, ConversationAnswerResponse, ArchiveAcknowledgement,
               DeleteAcknowledgement, UserDictionaryResponse,
               DictionaryOperationsResponse, ConversationSnapshotPage, ConversationChangesPage,
               ConversationDirectoryDocument, ConversationWriteResult, Config, NotificationPreferencesResponse,
               CloudUploadStatus, SessionResponse, CurrentUserResponse, UserStatsResponse, WordAnalyticsResponse,
               TranscriptListResponse, DeltaSyncResponse, TranscriptEnvelope, OfflineTranscriptResponse,
               ServerSTTConfiguration>(input);
    // The envelope of a refusal becomes the client's typed error, whatever the body holds.
    static const VeskoAPIClient client(nullptr, ServiceEnvironment{});
    for (const int status : {400, 401, 402, 403, 404, 409, 413, 422, 429, 500, 502, 503}) {
        try {
            client.validate(ServiceReply{true, status, input, {}});
            std::abort(); // a refusal that passed
        } catch (const VeskoAPIError &) {
        }
    }
    static const QDateTime now(QDate(2026, 3, 1), QTime(8, 0), QTimeZone::utc());
    if (const auto wait = parseRetryAfter(input, now); wait && (wait->count() < 0 || wait->count() > 24 * 3600))
        std::abort(); // a wait no caller can keep
    return 0;
}

} // namespace vesko::fuzz

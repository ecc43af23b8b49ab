// One body, decoded as every reply and sync page the service client reads.
#include "fuzzentry.h"

#include <service/servicerecords.h>
#include <service/wirecoding.h>
#include <shared/servicereplies.h>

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
    return 0;
}

} // namespace vesko::fuzz

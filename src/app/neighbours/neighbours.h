#pragma once
// @brief What the application core needs of the other areas, gathered for app/.
//
// Each area's interface lives beside its area; this header includes them for the central model
// and the application delegate and keeps what is the core's own: the account aliases, the
// refresh work and the parts of the service client the core calls itself. The running
// application answers the interfaces with the real services (app/live); tests answer them with
// fakes that count what they are asked.
//
// Each interface keeps its area's namespace and a name of its own beside the area's class
// (AnalyticsService over the service client's AnalyticsClient, hotkey::HotkeyService over
// hotkey::HotkeyManager, ...).

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <account/accountprofile.h>
#include <account/authmanagerinterface.h>
#include <account/hostedauthentication.h>
#include <audio/appaudiocapture.h>
#include <conversations/engine/conversationsservice.h>
#include <conversations/records/conversationhooks.h>
#include <diagnostics/appcrashreports.h>
#include <diagnostics/appupdater.h>
#include <dictation/flow/appvolume.h>
#include <dictation/flow/recordingflow.h>
#include <dictation/hotkey/apphotkeys.h>
#include <dictation/pipeline/apprecordings.h>
#include <notes/notereprocessing.h>
#include <engagement/accountachievements.h>
#include <engagement/referralsstore.h>
#include <notes/textjobstore.h>
#include <overlay/learningnotices.h>
#include <overlay/processinghint.h>
#include <recognition/applocalrecognition.h>
#include <service/appanalytics.h>
#include <service/hostedbackend.h>
#include <service/servicerecords.h>
#include <shared/textoutputlanguages.h>
#include <shared/transcriptsnapshot.h>
#include <statistics/notificationpreferences.h>
#include <text/insertion/apptextinserter.h>
#include <text/processing/textstylizer.h>
#include <text/processing/texttranslator.h>
#include <transcripts/history/apptranscripts.h>

#include "cancellation.h"

#include <speechspeedhistory.h>

#include <optional>

namespace vesko::app {
using engagement::ReferralSnapshot;
using engagement::ReferralsStore;
}

namespace vesko::app {

/// The account record and the sign-in manager (account and sign-in area).
using SessionUser = account::SessionUser;
using account::AuthManagerInterface;
using AuthEvent = account::AuthEvent;

/// The line under the processing capsule and the dictation it belongs to (overlay area).
using overlay::ProcessingHint;
using overlay::ProcessingTicket;

/// Keeping the account's data current (the model's refresh work).
class AccountRefresh {
public:
    virtual ~AccountRefresh() = default;
    virtual QCoro::Task<> refreshOnActivation() = 0;
    virtual QCoro::Task<> syncAfterWake() = 0;
    virtual QCoro::Task<> resyncAfterReconnect() = 0;
};

/// The parts of the service client the core calls itself (service client area).
class AppServiceClient : public statistics::SpeechSpeedHistoryService, public statistics::NotificationPreferencesService {
public:
    virtual ~AppServiceClient() = default;
    /// GET "/v1/config": the community group link, if the configuration has one. Throws on failure.
    virtual QCoro::Task<std::optional<QString>> fetchCommunityLink(const QString &baseURL) = 0;
    /// GET "/v1/auth/me". Throws on any failure.
    virtual QCoro::Task<SessionUser> fetchCurrentUser(QString baseURL, QString token) = 0;
    /// GET "/v1/referrals/me". Throws on any failure.
    virtual QCoro::Task<ReferralSnapshot> fetchReferrals(QString baseURL, QString token) = 0;
    /// GET "/v1/devices": the platform of each of the account's devices. Throws on any failure.
    virtual QCoro::Task<QStringList> listDevicePlatforms(QString baseURL, QString token) = 0;
};

} // namespace vesko::app

/*
 * Fills the application model's service table for tests, mostly with scripted fakes. The fakes
 * that receive `log` write to one shared record, so a test can check the order of calls across
 * services. The auth fake, the service context and the dictionary work on the caller's `defaults`;
 * the auth fake keeps a reference to it, so the settings must outlive the returned services.
 */
#include "fakeservices.h"

#include "typedsettings.h"

#include "neighbours/calllog.h"
#include "neighbours/usernoticefakes.h"
#include <service/servicecontext.h>

#include <dictionary/dictionarymanager.h>
#include <text/insertion/fakeinsertion.h>

namespace vesko::app {

AppModel::Services fakeServices(TypedSettings &defaults, std::shared_ptr<CallLog> log)
{
    AppModel::Services s;
    s.auth = std::make_unique<FakeAuthManager>(defaults, log);
    s.transcripts = std::make_unique<FakeTranscriptManager>(log);
    s.recognition = std::make_unique<FakeLocalRecognitionService>();
    s.audioCapture = std::make_shared<FakeAudioCapture>(log);
    s.textInserter = std::make_shared<FakeTextInserter>(log);
    s.music = std::make_shared<FakeMusicController>(log);
    s.analytics = std::make_shared<FakeAnalyticsClient>(log);
    s.hotkeys = std::make_shared<FakeHotkeyManager>();
    s.recordings = std::make_shared<FakeRecordingStore>(log);
    s.flow = std::make_unique<FakeRecordingFlow>(log);
    s.refresh = std::make_unique<FakeAccountRefresh>();
    s.api = std::make_unique<FakeAPIClient>();
    s.crashReports = std::make_shared<FakeCrashReportUploader>();
    s.hostedAuth = std::make_unique<FakeHostedAuthentication>();
    s.notices = std::make_shared<FakeLearningNotices>();
    s.textJobs = std::make_unique<FakeTextJobStore>();
    s.stylizer = std::make_unique<FakeTextStylizer>();
    s.noteReprocessor = std::make_unique<FakeNoteReprocessor>();
    s.serviceContext = std::make_shared<ServiceContext>(defaults);
    // The context has to be created first, because the dictionary is given its client.
    s.dictionary = std::make_unique<DictionaryManager>(s.serviceContext->client(), defaults);
    s.configuredBaseURL = [] { return qEnvironmentVariable("VESKO_API_BASE_URL"); };
    // Conversation notices, push taps and note actions.
    s.userNotifications = std::make_shared<FakeUserNotifications>();
    s.sharePicker = std::make_shared<FakeSharePicker>();
    s.clipboard = std::make_shared<FakeClipboard>();
    s.isApplicationActive = [] { return false; };
    s.conversations = std::make_unique<FakeConversationsService>(log);
    s.profile = std::make_unique<FakeProfileManager>(log);
    // Achievements and in-app notifications.
    s.achievements = std::make_unique<FakeAchievementsService>(log);
    auto inApp = std::make_shared<FakeNotificationListService>();
    // This fake takes no log when built, so a hook forwards its calls. The lambda's shared_ptr
    // keeps the log alive as long as the hook; without a log the hook stays unset.
    if (log)
        inApp->onCall = [log](const QString &call) { log->add(call); };
    s.notificationManager = inApp;
    s.updater = std::make_unique<FakeUpdater>();
    // Each call makes a probe with its own new state, so permissions granted through one probe do
    // not show in the next.
    s.permissionProbe = [] { return std::make_unique<FakePermissionProbe>(std::make_shared<FakePermissionState>()); };
    s.inputDevices = [] { return AudioInputInventory{}; }; // no sound server is asked
    return s;
}

} // namespace vesko::app

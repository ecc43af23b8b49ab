#pragma once
// A central model over fakes of every neighbour, with handles on each fake.

#include "appdelegate.h"
#include "appmodel.h"
#include "fakeservices.h"

#include "diagnosticlogger.h"
#include "typedsettings.h"

#include <QQuickItem>

#include <memory>

namespace vesko::app::test {

/// A delegate that opens the windows only: no tray, and quitting ends nothing.
inline AppDelegate::Options windowsOnly()
{
    AppDelegate::Options options;
    options.createTray = false;
    options.exitApplication = [] {};
    return options;
}

/// The first visible item named `name` under `root` in the visual tree (depth first).
inline QQuickItem *findVisibleItem(QQuickItem *root, const QString &name)
{
    // A page that a stack view is replacing still fades out for a moment: what it holds is not
    // what the window shows.
    QQuickItem *const current = root->inherits("QQuickStackView") ? root->property("currentItem").value<QQuickItem *>() : nullptr;
    for (QQuickItem *child : root->childItems()) {
        if (current && child != current)
            continue;
        if (child->objectName() == name && child->isVisible())
            return child;
        if (QQuickItem *found = findVisibleItem(child, name))
            return found;
    }
    return nullptr;
}

/// The fake flow a model over fakeServices() reads its dictation status from: tests publish
/// the status through it.
inline FakeRecordingFlow &fakeFlow(AppModel &model)
{
    auto *flow = dynamic_cast<FakeRecordingFlow *>(model.services().flow.get());
    if (!flow)
        throw std::logic_error("the model's flow is not the fake one");
    return *flow;
}

struct ModelRig {
    explicit ModelRig(QString diagnosticsFolder = {})
    {
        DiagnosticLogger::Options options;
        if (!diagnosticsFolder.isEmpty())
            options.directory = diagnosticsFolder;
        logger = std::make_unique<DiagnosticLogger>(options);
    }

    /// Builds the model; the fakes stay reachable through the raw pointers.
    AppModel &build()
    {
        auto s = fakeServices(settings, log);
        auth = static_cast<FakeAuthManager *>(s.auth.get());
        transcripts = static_cast<FakeTranscriptManager *>(s.transcripts.get());
        conversations = static_cast<FakeConversationsService *>(s.conversations.get());
        recognition = static_cast<FakeLocalRecognitionService *>(s.recognition.get());
        capture = static_cast<FakeAudioCapture *>(s.audioCapture.get());
        inserter = static_cast<FakeTextInserter *>(s.textInserter.get());
        music = static_cast<FakeMusicController *>(s.music.get());
        analytics = static_cast<FakeAnalyticsClient *>(s.analytics.get());
        hotkeys = static_cast<FakeHotkeyManager *>(s.hotkeys.get());
        recordings = static_cast<FakeRecordingStore *>(s.recordings.get());
        flow = static_cast<FakeRecordingFlow *>(s.flow.get());
        refresh = static_cast<FakeAccountRefresh *>(s.refresh.get());
        api = static_cast<FakeAPIClient *>(s.api.get());
        updater = static_cast<FakeUpdater *>(s.updater.get());
        crashReports = static_cast<FakeCrashReportUploader *>(s.crashReports.get());
        hostedAuth = static_cast<FakeHostedAuthentication *>(s.hostedAuth.get());
        s.configuredBaseURL = [this] { return baseURL; };
        s.clock = clock;
        s.logger = logger.get();
        s.permissionProbe = [state = permissions] { return std::make_unique<FakePermissionProbe>(state); };
        if (configure)
            configure(s);
        model = std::make_unique<AppModel>(settings, std::move(s));
        // The launch prune runs on a pool thread and writes to the call log: it ends here, so
        // no test finds it in the middle of the calls it checks.
        model->waitForBackgroundWork();
        return *model;
    }

    /// Builds the model for the stored account, past onboarding (the main window's state).
    AppModel &buildSignedIn()
    {
        storeSignedInUser(user());
        settings.setValue(QStringLiteral("VeskoMac.hasCompletedOnboarding"), true);
        return build();
    }

    static SessionUser user(const QString &id = QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301"))
    {
        return SessionUser{id, QStringLiteral("anna@example.com"), QStringLiteral("Анна"), QString()};
    }

    /// Stores a signed-in account as the sign-in manager leaves it.
    void storeSignedInUser(const SessionUser &u, const QString &token = QStringLiteral("token-1"))
    {
        settings.setValue(QStringLiteral("Vesko.sessionAccountID"), u.id.toLower());
        settings.setValue(QStringLiteral("Vesko.sessionGeneration"), QStringLiteral("6B1F0C8E-2D4A-4E0B-9C3F-1A2B3C4D5E6F"));
        settings.setJsonValue(QStringLiteral("Vesko.currentUser"),
                              nlohmann::json{{"id", u.id.toStdString()}, {"email", u.email.toStdString()}});
        hostedToken = token;
    }

    TypedSettings settings;
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    std::unique_ptr<DiagnosticLogger> logger;
    Clock *clock = &systemClock();
    QString baseURL;
    QString hostedToken;
    std::function<void(AppModel::Services &)> configure = [this](AppModel::Services &s) { holdHostedSession(s); };

    /// The hosted backend holds the stored account's session with `hostedToken`.
    void holdHostedSession(AppModel::Services &s)
    {
        if (hostedToken.isEmpty())
            return;
        const QString account = settings.stringValue(QStringLiteral("Vesko.sessionAccountID"));
        static_cast<FakeAuthManager *>(s.auth.get())->hostedSession = std::make_pair(account, hostedToken);
        static_cast<FakeHostedAuthentication *>(s.hostedAuth.get())->session = makeHostedSession(hostedToken, account);
    }

    FakeAuthManager *auth = nullptr;
    FakeTranscriptManager *transcripts = nullptr;
    FakeConversationsService *conversations = nullptr;
    FakeLocalRecognitionService *recognition = nullptr;
    FakeAudioCapture *capture = nullptr;
    FakeTextInserter *inserter = nullptr;
    FakeMusicController *music = nullptr;
    FakeAnalyticsClient *analytics = nullptr;
    FakeHotkeyManager *hotkeys = nullptr;
    FakeRecordingStore *recordings = nullptr;
    FakeRecordingFlow *flow = nullptr;
    FakeAccountRefresh *refresh = nullptr;
    FakeAPIClient *api = nullptr;
    FakeUpdater *updater = nullptr;
    FakeCrashReportUploader *crashReports = nullptr;
    FakeHostedAuthentication *hostedAuth = nullptr;
    std::shared_ptr<FakePermissionState> permissions = std::make_shared<FakePermissionState>();
    std::unique_ptr<AppModel> model;
};

} // namespace vesko::app::test

#pragma once
// The running application's services pointed at fakes on 127.0.0.1: the dictation service on a
// FakeHttpServer and an account signed in on a FakeHostedBackend, as the login window leaves it.

#include "appdelegate.h"
#include "appmodel.h"
#include <account/recognitionmode.h>
#include "live/standardservices.h"

#include <dictation/hotkey/hotkeymanager.h>
#include <service/hostedbackend.h>
#include <service/sessionstorage.h>
#include <support/clockfwd.h>

#include "coroutinetest.h"
#include "fakehostedbackend.h"
#include "fakehttpserver.h"

#include <memory>

namespace vesko::test {

/// The hosted session of `userID`, added to `backend` and signed in there with its password.
inline std::shared_ptr<MemorySessionStorage> signedInSession(FakeHostedBackend &backend, const QString &email,
                                                             const QString &password, const QString &userID)
{
    backend.addUser(email, password, userID);
    auto storage = std::make_shared<MemorySessionStorage>();
    HostedBackendConfig config;
    config.projectURL = backend.projectUrl();
    config.anonKey = backend.anonKey();
    HostedBackendClient client(config, *storage, systemClock());
    runTask(client.signInWithPassword(email, password));
    // The application's own sign-in keeps the default recognition mode beside the session.
    storage->store(account::recognitionModeItem(userID), QByteArrayLiteral("automatic"));
    return storage;
}

/// The standard services over the fake dictation service `server` and the hosted backend
/// `backend` (none: the build has no hosted backend), with the session kept in `storage`.
inline app::live::StandardOptions fakeServiceOptions(hotkey::HotkeyManager &hotkeys, const FakeHttpServer &server,
                                                     const FakeHostedBackend *backend, std::shared_ptr<SessionStorage> storage)
{
    app::live::StandardOptions options;
    options.dictation.hotkeys = &hotkeys;
    options.dictation.apiBaseURL = server.baseUrl().toString();
    options.hostedBackendURL = backend ? backend->projectUrl().toString() : QString();
    options.hostedBackendKey = backend ? backend->anonKey() : QString();
    options.sessionStorage = std::move(storage);
    return options;
}

/// The application over the standard services of `options`, its overlay kept off screen, with
/// a delegate that opens its windows only (not started).
struct LiveApplication {
    std::unique_ptr<app::AppModel> model;
    std::unique_ptr<app::AppDelegate> delegate;

    void build(TypedSettings &settings, app::live::StandardOptions options)
    {
        options.dictation.overlayWindows = false;
        model = std::make_unique<app::AppModel>(settings, app::live::standardServices(settings, options));
        app::AppDelegate::Options windows; // no tray, and quitting ends nothing
        windows.createTray = false;
        windows.exitApplication = [] {};
        delegate = std::make_unique<app::AppDelegate>(*model, windows);
    }
    /// The delegate goes before the model it shows.
    void reset()
    {
        delegate.reset();
        model.reset();
    }
};

} // namespace vesko::test

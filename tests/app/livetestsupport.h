#pragma once
// The running application's services pointed at fakes on 127.0.0.1: the dictation service on a
// FakeHttpServer and an account signed in on a FakeHostedBackend, as the login window leaves it.

#include <account/recognitionmode.h>
#include "live/standardservices.h"

#include <dictation/hotkey/hotkeymanager.h>
#include <service/hostedbackend.h>
#include <service/sessionstorage.h>
#include <support/clock.h>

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
    HostedBackendClient client(config, *storage, Clock::system());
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

} // namespace vesko::test

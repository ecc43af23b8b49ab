#pragma once
// A sign-in manager over the fake hosted backend, a fake service for referral checks and a
// settings file in the test's own folder.

#include "../service/servicetestsupport.h"
#include "virtualclock.h"

#include <account/authmanager.h>
#include <account/hostedauthevents.h>

#include <coroutinetest.h>
#include <fakehostedbackend.h>
#include <hostedbackendconfig.h>
#include <testenvironment.h>

#include <service/hostedbackend.h>
#include <service/sessionstorage.h>

#include <support/identifiers.h>
#include <support/typedsettings.h>

#include <QThread>

#include <memory>

namespace vesko::account::test {

using namespace vesko::test;

inline const QString kAnna = QStringLiteral("0b8c6c4e-8f43-4f7b-9a62-3f0c2a1d9e10");
inline const QString kBoris = QStringLiteral("7d1f0a52-3c4b-4e8f-9a10-b2c3d4e5f607");

struct StubProvider : SessionProvider {
    QString baseURL;
    std::optional<SessionUser> sessionUser() const override { return std::nullopt; }
    QString serviceBaseURL() const override { return baseURL; }
    std::optional<QString> sessionToken() const override { return std::nullopt; }
};

class AuthRig : public IsolatedTest {
public:
    AuthRig()
    {
        backend.setNow(clock.wallNow().toSecsSinceEpoch());
        backend.addUser(QStringLiteral("anna@example.com"), QStringLiteral("secret-1"), kAnna, {{"first_name", "Анна"}});
        backend.addUser(QStringLiteral("boris@example.com"), QStringLiteral("secret-2"), kBoris);
        provider.baseURL = service.baseUrl().toString();
        auth.session = &provider;
        auth.onSessionReady = [this](HostedSession s) -> QCoro::Task<> {
            readySessions.push_back(s);
            co_return;
        };
        auth.onAccountChanged = [this](std::optional<QString> id) { accountChanges.push_back(id.value_or(QStringLiteral("none"))); };
    }

    HostedBackendConfig config() const
    {
        return vesko::test::hostedConfigOf(backend);
    }

    /// Runs the event loop until `pred` holds (real time, under a watchdog).
    void spinUntil(const std::function<bool()> &pred, int ms = 5000)
    {
        QElapsedTimer t;
        t.start();
        while (!pred() && t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_TRUE(pred());
    }
    /// Runs the event loop for `ms` of real time: only to show that something does not happen
    /// meanwhile; a state to come is waited for with spinUntil().
    void spinFor(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    int hostedRequests() { return int(backend.http().requests().size()); }

    /// The pending flow's state, as the letter's redirect carries it.
    QString lastState() const { return QUrl(backend.lastRedirect()).query().section(u'=', 1); }

    VirtualClock clock;
    FakeHostedBackend backend;
    MemorySessionStorage storage;
    HostedBackendClient client{config(), storage, clock};
    FakeHttpServer service;
    ClientRig rig;
    VeskoAPIClient api = rig.client();
    StubProvider provider;
    QString settingsPath = env.configHome() + QStringLiteral("/Vesko/settings.json");
    TypedSettings settings{settingsPath};
    AuthManager auth{{client, storage}, settings, clock, &api};
    std::vector<HostedSession> readySessions;
    QStringList accountChanges;
};

} // namespace vesko::account::test

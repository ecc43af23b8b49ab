// Device identity, the device header value, the client context and the device-only guard.

#include "servicetestsupport.h"

#include <coroutinetest.h>
#include <fakehttpserver.h>
#include <testenvironment.h>

#include <service/deviceonlyguard.h>

#include <shared/deviceonlypolicy.h>
#include <support/identifiers.h>
#include <support/jsoncoding.h>
#include <support/typedsettings.h>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::test;

namespace {

// Runs device identity, client context and the device-only guard on a made-up machine whose facts
// come from files under the test's own root. An identity reads those files, derives an
// installation id and keeps it in settings; an account can later move to an id of its own, but
// only once it has been marked. The steps inside a test depend on each other, since every resolve
// or mark changes the settings that the next expectation reads. The last test sends requests
// through a real client to a local fake server and counts what arrives.
const QString kUpperCaseAccount = QStringLiteral("0B8C6C4E-8F43-4F7B-9A62-3F0C2A1D9E10");

class IdentityTest : public IsolatedTest {
protected:
    // Points each fact at a path below the test's root, so nothing from the machine running the
    // tests leaks in. Tests copy the result and redirect one path to a missing file to get the
    // fallback for that fact.
    DeviceFactSources sources()
    {
        DeviceFactSources s;
        s.machineIdPath = env.root() + "/machine-id";
        s.productNamePath = env.root() + "/product_name";
        s.osReleasePath = env.root() + "/os-release";
        s.machineInfoPath = env.root() + "/machine-info";
        s.hostName = QStringLiteral("host-1");
        return s;
    }
    // The machine id is written in upper case with a trailing newline, so the tests also cover
    // trimming and lower-casing. No machine-info file is written, which is why the device name
    // falls back to host-1 until a test adds one.
    void SetUp() override
    {
        TestEnvironment::writeFile(env.root() + "/machine-id", "4C4C4544004E4A10805AB7C04F4E5A32\n");
        TestEnvironment::writeFile(env.root() + "/product_name", "ThinkPad X1 Carbon\n");
        TestEnvironment::writeFile(env.root() + "/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    }
    // Two stores with different contents: this one holds the installation id and the last resolved
    // owner and id, while group holds the signed-in account and the per-account flags.
    TypedSettings defaults;
    TypedSettings group;
};

TEST_F(IdentityTest, NameBasedUuidAndStableInstallationId)
{
    // The UUID is the first 16 bytes of SHA-256 with version and variant bits forced. For "abc"
    // the digest begins ba7816bf 8f01cfea 414140de: cfea becomes 5FEA (version 5) and 4141 becomes
    // 8141.
    EXPECT_EQ(upperUuid(DeviceIdentity::nameBasedUUID(QStringLiteral("abc"))), QStringLiteral("BA7816BF-8F01-5FEA-8141-40DE5DAE2223"));
    DeviceIdentity identity(defaults, &group, sources());
    const QUuid expected = DeviceIdentity::nameBasedUUID(QStringLiteral("vesko-mac-installation:v1|4c4c4544004e4a10805ab7c04f4e5a32"));
    EXPECT_EQ(identity.installationID(), expected);
    EXPECT_EQ(defaults.stringValue("Vesko.fallbackDeviceID"), upperUuid(expected));
    // With the stored copy gone the same id must come back, because it is derived from the machine
    // id and not drawn at random.
    defaults.remove("Vesko.fallbackDeviceID");
    EXPECT_EQ(identity.installationID(), expected);

    // A stored lower-case id is used as it stands.
    defaults.setValue("Vesko.fallbackDeviceID", QStringLiteral("5b0e9e43-6e86-4f59-8af2-0f9b1a7d2c11"));
    EXPECT_EQ(lowerUuid(identity.installationID()), QStringLiteral("5b0e9e43-6e86-4f59-8af2-0f9b1a7d2c11"));
    EXPECT_EQ(defaults.stringValue("Vesko.fallbackDeviceID"), QStringLiteral("5b0e9e43-6e86-4f59-8af2-0f9b1a7d2c11"));

    // Without a machine id the installation id is random but kept.
    TypedSettings other;
    DeviceFactSources none = sources();
    none.machineIdPath = env.root() + "/missing";
    // A null group is allowed here; the id is kept through the first store alone.
    DeviceIdentity random(other, nullptr, none);
    const QUuid first = random.installationID();
    EXPECT_EQ(random.installationID(), first);
}

TEST_F(IdentityTest, AccountScopedIdOnlyAfterMarking)
{
    DeviceIdentity identity(defaults, &group, sources());
    const QUuid installation = identity.installationID();
    EXPECT_EQ(identity.accountScopedID(installation, kUpperCaseAccount), identity.accountScopedID(installation, kUpperCaseAccount.toLower()));
    // An account that is no UUID has no id of its own, so the installation id comes back
    // unchanged.
    EXPECT_EQ(identity.accountScopedID(installation, QStringLiteral("not-a-uuid")), installation);
    const QUuid scoped = identity.accountScopedID(installation, kUpperCaseAccount);
    // Pins the exact hashed text, with both ids in lower case. Changing the prefix, the separator
    // or the case would give every marked account a new device id.
    EXPECT_EQ(scoped, DeviceIdentity::nameBasedUUID("vesko-account-device:v1|" + lowerUuid(installation) + "|" + kUpperCaseAccount.toLower()));

    group.setValue("Vesko.currentUserId", kUpperCaseAccount);
    EXPECT_EQ(identity.cachedResolvedDeviceID(), std::nullopt); // not resolved for this account yet
    auto snap = identity.resolve();
    // Resolving takes the account from group. It has no flag yet, so it still gets the
    // installation id, and the result is stored together with its owner for the cached lookup
    // below.
    EXPECT_EQ(snap.id, installation);
    EXPECT_EQ(snap.model, QStringLiteral("ThinkPad X1 Carbon"));
    EXPECT_EQ(snap.osVersion, QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
    EXPECT_EQ(snap.name, QStringLiteral("host-1"));
    EXPECT_EQ(identity.cachedResolvedDeviceID(), upperUuid(installation));

    identity.markScopedIdentity(kUpperCaseAccount);
    EXPECT_TRUE(group.boolValue("Vesko.scopedDeviceIdentity." + kUpperCaseAccount.toLower()));
    // Marking the resolved account switches the cached id at once, with no second resolve.
    EXPECT_EQ(identity.cachedResolvedDeviceID(), upperUuid(scoped));

    // Marking another account stores its flag only.
    const QString other = QStringLiteral("11111111-2222-4333-8444-555555555555");
    identity.markScopedIdentity(other);
    EXPECT_EQ(identity.cachedResolvedDeviceID(), upperUuid(scoped));

    // Signed out with the owner still stored: no header until a resolve without an account.
    group.remove("Vesko.currentUserId");
    EXPECT_EQ(identity.cachedResolvedDeviceID(), std::nullopt);
    // With no account the resolve clears the stored owner, and that is what makes the cached
    // lookup answer again.
    EXPECT_EQ(identity.resolve().id, installation);
    EXPECT_FALSE(defaults.contains("Vesko.resolvedDeviceOwner"));
    EXPECT_EQ(identity.cachedResolvedDeviceID(), upperUuid(installation));
}

TEST_F(IdentityTest, MigrationAdoptsAScopedIdHandedOutEarlier)
{
    DeviceIdentity identity(defaults, &group, sources());
    const QUuid scoped = identity.accountScopedID(identity.installationID(), kUpperCaseAccount);
    // Sets up an account whose stored id is already the scoped one but whose flag is absent.
    // Resolving must keep that id and add the flag; falling back to the installation id would
    // change the device the account is known by.
    defaults.setValue("Vesko.resolvedDeviceOwner", kUpperCaseAccount.toLower());
    defaults.setValue("Vesko.resolvedDeviceID", upperUuid(scoped));
    EXPECT_EQ(identity.resolve(kUpperCaseAccount).id, scoped);
    EXPECT_TRUE(group.boolValue("Vesko.scopedDeviceIdentity." + kUpperCaseAccount.toLower()));
}

TEST_F(IdentityTest, ClientContextCarriesTheLinuxFacts)
{
    auto c = VeskoClientContext::make(sources());
    EXPECT_EQ(c.platform, QStringLiteral("macos"));
    EXPECT_EQ(c.deviceModel, QStringLiteral("ThinkPad X1 Carbon"));
    EXPECT_EQ(c.osVersion, QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
    EXPECT_EQ(c.appBuild, QStringLiteral("unknown"));
    EXPECT_EQ(VeskoClientContext::fromJson(c.toJson()), c);
    EXPECT_THROW(VeskoClientContext::fromJson(R"({"platform":"macos"})"), json::DecodeError);
    DeviceFactSources none = sources();
    none.productNamePath = env.root() + "/missing";
    EXPECT_EQ(VeskoClientContext::make(none).deviceModel, QStringLiteral("unknown"));
    TestEnvironment::writeFile(env.root() + "/machine-info", "PRETTY_HOSTNAME=\"Рабочий ноутбук\"\n");
    // The pretty host name from machine-info wins over the host-1 given in the sources.
    EXPECT_EQ(DeviceIdentity(defaults, &group, sources()).computerName(), QStringLiteral("Рабочий ноутбук"));
}

TEST_F(IdentityTest, DeviceOnlyAccountsRequestsNeverReachTheServer)
{
    FakeHttpServer server;
    ClientRig rig;
    DeviceOnlyRequestGuard guard(rig.defaults);
    ServiceEnvironment e = rig.environment();
    // The environment keeps only a pointer, so the guard is declared before the client and
    // outlives it.
    e.guard = &guard;
    VeskoAPIClient client(rig.pool.session(150, 180), e);
    rig.defaults.setValue(QString::fromLatin1(sessionAccountIDKey), kUpperCaseAccount.toLower());
    // The session account is stored in lower case while this key is built from the upper-case
    // form. The refusals below hold only if both spellings lead to the same preference.
    rig.defaults.setValue(recognitionPreferenceKey(kUpperCaseAccount), QStringLiteral("onDevice"));
    const QString base = server.baseUrl().toString();
    const QString token = tokenFor(kUpperCaseAccount.toLower(), 4102444800);
    for (const char *path : {"/v1/transcripts/stats", "/v1/dictionary", "/v1/conversations/directory", "/v1/transcriptions/requests/x",
                             "/v1/export/snapshot", "/v1/summaries/daily", "/v1/analytics/words"}) {
        EXPECT_THROW(runTask(client.send(VeskoAPIClient::makeRequest(base, QString::fromLatin1(path), "GET", token))), DictationPrivacyError)
            << path;
    }
    EXPECT_TRUE(server.requests().empty());
    // Refusal is decided on more than the first path segment: /v1/analytics/events passes although
    // /v1/analytics/words is refused, and one summaries path passes while the daily one does not.
    for (const char *path : {"/v1/config", "/v1/devices", "/v1/analytics/events", "/v1/summaries/conversation/ask"})
        runTask(client.send(VeskoAPIClient::makeRequest(base, QString::fromLatin1(path), "GET", token)));
    EXPECT_EQ(server.requests().size(), 4u);
    // The same account in cloud mode passes.
    rig.defaults.setValue(recognitionPreferenceKey(kUpperCaseAccount), QStringLiteral("cloud"));
    // Same guard and client as before, so the preference must be read again for each request and
    // not remembered from the first.
    runTask(client.send(VeskoAPIClient::makeRequest(base, QStringLiteral("/v1/dictionary"), "GET", token)));
    EXPECT_EQ(server.requests().size(), 5u);
}

} // namespace

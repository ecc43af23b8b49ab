/*
 * Gives dictionary tests a common fixture whose parts are joined by address, so the order of its
 * members matters. The manager is declared last and therefore destroyed first, while the clock,
 * settings and server it works with still exist. Tests call open() for a default manager, or
 * make() first when they need other options.
 */
#pragma once
// Helpers of the dictionary tests: a manager wired to a fake service on a virtual clock, in a
// temporary home, and small readers of the files it writes.

#include <dictionary/dictionarymanager.h>
#include "virtualclock.h"

#include <service/apisessionpool.h>
#include <service/fakereachability.h>
#include <service/deviceidentity.h>
#include <service/requestguard.h>
#include <shared/deviceonlypolicy.h>

#include <support/identifiers.h>
#include <support/typedsettings.h>

#include <fakehttpserver.h>
#include <testenvironment.h>

#include <QByteArray>
#include <QString>

#include <memory>
#include <ostream>

// GoogleTest finds PrintTo() through the namespace of its argument, so it has to stand in the one
// QString lives in, which these macros open if Qt was built with one.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace vesko {
class Clock;
}

namespace vesko::test {

inline const QString kAccount = QStringLiteral("7e1d2c3b-4a59-4f68-8e7d-6c5b4a392817");
inline const QString kOther = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");

// Lets each request through, since a check that returns without throwing raises no objection.
struct PassGuard : RequestGuard {
    void check(const ServiceRequest &) const override {}
};

/// A temporary home, a fake service, a virtual clock and one manager.
class DictionaryRig : public ::testing::Test {
protected:
    // Declared first, so the temporary home is in place before the settings below are built.
    TestEnvironment env;
    VirtualClock clock;
    FakeReachability reachability;
    APISessionPool pool{clock, reachability};
    TypedSettings defaults;
    TypedSettings appGroup;
    DeviceIdentity identity{defaults, &appGroup};
    PassGuard guard;
    FakeHttpServer server;
    std::unique_ptr<DictionaryManager> manager;

    QString root() const { return env.dataHome() + QStringLiteral("/Vesko/DictionaryAccounts"); }
    QString base() const { return server.baseUrl().toString(); }
    QString file(const QString &account = kAccount, bool deviceOnly = false) const
    {
        return DictionaryManager::fileFor(root(), account, deviceOnly);
    }

    VeskoAPIClient client() { return VeskoAPIClient(pool.session(150, 180), ServiceEnvironment{&defaults, &identity, &guard, &clock}); }

    // Replaces an earlier manager, so references to that one become invalid. The clock in the
    // options is always overwritten with the virtual one.
    DictionaryManager &make(DictionaryManager::Options options = {}, bool monitor = false)
    {
        options.clock = &clock;
        manager = std::make_unique<DictionaryManager>(client(), defaults, options, monitor ? &reachability : nullptr);
        return *manager;
    }

    // Keeps an existing manager, so options given to make() still hold; calling it again with
    // another account switches the storage.
    DictionaryManager &open(const QString &account = kAccount)
    {
        if (!manager)
            make();
        manager->openAccountStorage(account);
        return *manager;
    }

    // Writes the recognition preference, with "cloud" stored explicitly when off.
    void setDeviceOnly(const QString &account, bool on)
    {
        defaults.setValue(recognitionPreferenceKey(account), on ? QStringLiteral("onDevice") : QStringLiteral("cloud"));
    }

    // Takes a fresh id unless one is given.
    static DictionaryOperation op(const char *kind, const QString &key, std::optional<QString> value = std::nullopt,
                                  QString id = {})
    {
        return DictionaryOperation{id.isEmpty() ? newLowerUuid() : id, QString::fromLatin1(kind), key, std::move(value)};
    }

    DictionaryEnvelope readEnvelope(const QString &path)
    {
        return DictionaryEnvelope::decode(TestEnvironment::readFile(path));
    }
};

} // namespace vesko::test

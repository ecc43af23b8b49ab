#pragma once
// @brief A local stand-in of the Vesko service, for trying Vesko where no service is set up.
// It is not the Vesko service: it recognises nothing and keeps no recordings.
//
// On 127.0.0.1 only, it answers sign-in (the hosted backend's auth, realtime and tables) for one
// local account, and the Vesko service's account requests (who the account is, this computer's
// registration, its devices); every other request of the service (styles, translation,
// summaries, sync, cloud recognition) gets 503, the answer of a service that is unavailable.
// The account is device-only («Только на этом компьютере»), so dictation is recognised on this
// computer. The account and its sessions stay in "<data folder>/account.json" across runs; the
// first password the account signs in with becomes its password, kept as a salted digest.
//
//   StandinService standin(StandinService::defaultFolder());
//   if (!standin.open(&error)) ...;
//   TypedSettings settings(TypedSettings::applicationSettingsPath());
//   standin.chooseDeviceOnly(settings);
//   env.insert(...standin.settings()...);

#include "accountanswers.h"
#include "fakehostedbackend.h"
#include "fakehttpserver.h"

#include <QObject>
#include <QString>

#include <utility>
#include <vector>

namespace vesko {
class TypedSettings;
}

namespace vesko::standin {

class StandinService : public QObject {
    Q_OBJECT
public:
    /// The account's e-mail, the one the sign-in form takes.
    static inline const QString email = QStringLiteral("local@vesko.localhost");
    /// Ports tried first, so that addresses stay the same between runs; any free one otherwise.
    static constexpr quint16 kServicePort = 47810;
    static constexpr quint16 kBackendPort = 47811;

    /// "$XDG_DATA_HOME/vesko-standin".
    static QString defaultFolder();
    /// Whether the person has set up a service of their own: any of the three settings the
    /// application reads the service from has a value (environment, settings file or build default).
    static bool serviceConfigured();

    explicit StandinService(QString folder, quint16 servicePort = kServicePort, quint16 backendPort = kBackendPort,
                            QObject *parent = nullptr);

    /// Reads the account kept in the folder, or makes it on the first run; false with a reason
    /// when the folder cannot hold it. A file it cannot read is kept aside as
    /// "account.json.unreadable" and a new account begins.
    bool open(QString *error = nullptr);
    QString accountId() const { return m_account.id; }
    /// Whether the account has signed in before (its password is chosen).
    bool hasPassword() const { return m_backend.hasPassword(m_account.id); }
    QString folder() const { return m_folder; }

    /// The application's settings that point it at this stand-in, name and value.
    std::vector<std::pair<QString, QString>> settings() const;
    /// Chooses device-only recognition for the account in the application's settings, unless
    /// the account's mode is chosen already. True when it wrote.
    bool chooseDeviceOnly(TypedSettings &applicationSettings) const;

    /// One request to the service's address / the sign-in address, as the ports answer it.
    test::FakeResponse answerService(const test::RecordedRequest &request);
    test::FakeResponse answerBackend(const test::RecordedRequest &request);

    /// The last error writing the account's file; empty when the last write succeeded.
    QString saveError() const { return m_saveError; }

private:
    void save();

    QString m_folder;
    test::AccountProfile m_account;
    test::FakeHostedBackend m_backend;
    test::FakeHttpServer m_service;
    QString m_saveError;
};

} // namespace vesko::standin

// vesko-standin: the local stand-in of the Vesko service that scripts/run starts beside Vesko
// when no service is set up. It says on its console that it is not the Vesko service.
//
//   vesko-standin [--address-file <file>] [--any-port]
//
// Exits at once with status 3 when a service is set up (the person's own settings win), and
// ends with the process that started it.
#include "standinservice.h"

#include "paths.h"
#include "typedsettings.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <sys/prctl.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

using namespace vesko;

namespace {
// Differs from the 1 that failures return, so whoever starts the program can tell "not needed"
// from "failed".
constexpr int kServiceConfigured = 3;

void say(const QString &text) { std::fputs(qPrintable(text + u'\n'), stdout); }
} // namespace

int main(int argc, char **argv)
{
    // Nothing is left listening once the program that started it is gone.
    const pid_t starter = getppid();
    // The signal comes only for a parent that ends after this call. One that ended just before it
    // would go unnoticed, so the parent is compared again below: an orphaned process has a
    // different one.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != starter)
        return 1;

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vesko-standin"));
    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("A local stand-in of the Vesko service on 127.0.0.1; it is not the Vesko service."));
    options.addHelpOption();
    const QCommandLineOption addressFile(QStringLiteral("address-file"),
                                         QStringLiteral("Writes the application's settings for the stand-in, NAME=value a line, once it listens."),
                                         QStringLiteral("file"));
    const QCommandLineOption anyPort(QStringLiteral("any-port"), QStringLiteral("Listens on free ports rather than the usual ones."));
    options.addOption(addressFile);
    options.addOption(anyPort);
    options.process(app);

    // Asked before the service object exists, so that no port is taken and no account is created
    // when a real service is in use.
    if (standin::StandinService::serviceConfigured()) {
        say(QStringLiteral("vesko-standin: a Vesko service is set up (VeskoAPIBaseURL, VeskoHostedBackendURL or VeskoHostedBackendKey); no stand-in is started."));
        return kServiceConfigured;
    }
    const bool any = options.isSet(anyPort);
    // Port 0 asks for whichever port is free. The usual numbers are only a preference too, so the
    // addresses are read back from settings() below.
    standin::StandinService service(standin::StandinService::defaultFolder(), any ? 0 : standin::StandinService::kServicePort,
                                    any ? 0 : standin::StandinService::kBackendPort);
    QString error;
    if (!service.open(&error)) {
        std::fprintf(stderr, "vesko-standin: cannot keep the local account in %s: %s\n", qPrintable(service.folder()), qPrintable(error));
        return 1;
    }
    // Comes after open(), because the preference is stored under the account's id, which open()
    // loads or creates. The result is ignored: false only means that a mode was chosen earlier.
    TypedSettings applicationSettings(TypedSettings::applicationSettingsPath());
    service.chooseDeviceOnly(applicationSettings);

    QByteArray lines;
    QString service_, backend;
    // One pass builds the file's NAME=value lines and picks out the two addresses for the console;
    // the backend key goes into the lines only.
    for (const auto &[name, value] : service.settings()) {
        lines += name.toUtf8() + '=' + value.toUtf8() + '\n';
        if (name == u"VeskoAPIBaseURL")
            service_ = value;
        else if (name == u"VeskoHostedBackendURL")
            backend = value;
    }
    // Written once the account is open and the addresses are known, so a starter that waits for
    // the file can use what it reads.
    if (options.isSet(addressFile) && !paths::writeFileAtomically(options.value(addressFile), lines, &error)) {
        std::fprintf(stderr, "vesko-standin: cannot write %s: %s\n", qPrintable(options.value(addressFile)), qPrintable(error));
        return 1;
    }

    say(QStringLiteral("=== Vesko stand-in: this is NOT the Vesko service ==="));
    say(QStringLiteral("A local stand-in on 127.0.0.1, so that Vesko can be tried without a service. Its one account is set to"));
    say(QStringLiteral("«Только на этом компьютере»: speech is recognised on this computer, and signing in starts the model download."));
    say(QStringLiteral("Styles, translation, summaries and sync need the Vesko service: Vesko says they are unavailable."));
    if (service.hasPassword())
        say(QStringLiteral("  Sign in with:  %1 and the password of your first sign-in").arg(standin::StandinService::email));
    else
        say(QStringLiteral("  Sign in with:  %1 and a password of your choice (kept for the next sign-ins)").arg(standin::StandinService::email));
    say(QStringLiteral("  Account kept in: %1").arg(service.folder()));
    say(QStringLiteral("  Service %1, sign-in %2").arg(service_, backend));
    say(QStringLiteral("A real service: set VeskoAPIBaseURL, VeskoHostedBackendURL and VeskoHostedBackendKey (see README.md)."));
    // Output to a pipe or file is buffered and exec() blocks until the program ends; without the
    // flush the addresses would stay unseen, and a SIGTERM would discard them.
    std::fflush(stdout);
    return app.exec();
}

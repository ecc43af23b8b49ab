// One settings file, opened as the application opens it at start-up and read with every
// typed read; then one value changed, so the document is written back; the same bytes as an
// earlier version's caches file, moved beside a caches file; and the same bytes as the
// application's settings file, read for the service and sign-in configuration keys.
#include "fuzzentry.h"

#include <support/applicationconfiguration.h>
#include <support/typedsettings.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

namespace vesko::fuzz {

int settings(const QByteArray &input)
{
    const QString path = writeScratch(QStringLiteral("settings.json"), input);
    QFile::remove(path + QStringLiteral(".corrupt"));
    TypedSettings settings(path);
    for (const QString &key : settings.keys()) {
        (void)settings.value(key);
        (void)settings.boolValue(key, false);
        (void)settings.integerValue(key, 0);
        (void)settings.doubleValue(key, 0);
        (void)settings.stringValue(key, {});
        (void)settings.dataValue(key);
        (void)settings.stringListValue(key);
        (void)settings.dateValue(key);
        (void)settings.jsonValue(key);
    }
    settings.setValue(QStringLiteral("VeskoMac.fuzzed"), 1);
    // The same bytes as an earlier version's caches file, moved into a caches file of its own.
    const QString former = writeScratch(QStringLiteral("former-caches.json"), input);
    const QString current = QFileInfo(path).path() + QStringLiteral("/caches.json");
    QFile::remove(current + QStringLiteral(".corrupt"));
    {
        TypedSettings existing(current);
        existing.setValue(QStringLiteral("Vesko.kept"), 1);
    }
    if (!TypedSettings::moveFormerCaches(former, current) || QFile::exists(former))
        std::abort();
    // The same bytes as the application's settings file, read for its configuration keys.
    const QString application = TypedSettings::applicationSettingsPath();
    QDir().mkpath(QFileInfo(application).path());
    QFile file(application);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(input);
    file.close();
    for (const QString &key : {ApplicationConfiguration::apiBaseURLKey, ApplicationConfiguration::insightsEnabledKey,
                               ApplicationConfiguration::hostedBackendURLKey, ApplicationConfiguration::hostedBackendKeyKey,
                               ApplicationConfiguration::modelHubURLKey})
        (void)ApplicationConfiguration::boolean(key);
    return 0;
}

} // namespace vesko::fuzz

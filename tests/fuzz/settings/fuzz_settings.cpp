// One settings file, opened as the application opens it at start-up and read with every
// typed read; then one value changed, so the document is written back.
#include "fuzzentry.h"

#include <support/typedsettings.h>

#include <QFile>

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
    return 0;
}

} // namespace vesko::fuzz

/*
 * Finds the title of a picker's selected option by scanning the list, and turns page paths into
 * site addresses; the QML singleton in the header just forwards to these two functions.
 */
#include "settingskit.h"

#include <support/applicationconfiguration.h>

namespace vesko::settings {

QString currentPickerTitle(const QVariantList &options, const QVariant &selection, const QString &missing)
{
    for (const QVariant &option : options) {
        const QVariantMap fields = option.toMap();
        if (fields.value(QStringLiteral("value")) == selection)
            return fields.value(QStringLiteral("title")).toString();
    }
    return missing;
}

QUrl siteURL(const QString &path)
{
    return ApplicationConfiguration::sitePage(path);
}

} // namespace vesko::settings

#include "moc_settingskit.cpp"

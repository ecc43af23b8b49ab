#pragma once
// @brief SettingsKit, the QML singleton with the kit's rules that views must not compute
// themselves: the picker's shown title and the documents group's addresses.
//
//   Text { text: SettingsKit.currentTitle(options, selection, "Не выбрано") }

#include <QObject>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace vesko::settings {

/// The title of the first option (a list of {value, title} maps, in order) whose value equals
/// `selection`; `missing` when none does.
QString currentPickerTitle(const QVariantList &options, const QVariant &selection, const QString &missing);

/// A page of the product site: `path` under the configured site ("VeskoSiteURL").
QUrl siteURL(const QString &path);

class SettingsKit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QUrl privacyURL READ privacyURL CONSTANT)
    Q_PROPERTY(QUrl termsURL READ termsURL CONSTANT)
public:
    using QObject::QObject;
    Q_INVOKABLE QString currentTitle(const QVariantList &options, const QVariant &selection, const QString &missing) const
    {
        return currentPickerTitle(options, selection, missing);
    }
    QUrl privacyURL() const { return siteURL(QStringLiteral("/privacy")); }
    QUrl termsURL() const { return siteURL(QStringLiteral("/terms")); }
};

} // namespace vesko::settings

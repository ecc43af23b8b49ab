#pragma once
// @brief The "Обновления" section: the running version with the update driver's state in one
// line, the action that fits it, and the list of changes on the product site. The driver owns
// every value; the section only words them.
//
//   UpdateSettingsModel section(updater, openURL);
//   section.statusText();   // "Vesko обновляется через менеджер пакетов системы, ..."

#include <QDateTime>
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace vesko {
class Updater;
}

namespace vesko::app {

/// "5 минут назад", "вчера", "2 недели назад": the Russian named wording of how long ago `then`
/// was, in the largest whole unit.
QString relativeDateText(const QDateTime &then, const QDateTime &now);

class UpdateSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the settings page owns its update section")
    Q_PROPERTY(QString versionTitle READ versionTitle NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool updateFound READ updateFound NOTIFY changed)
    Q_PROPERTY(QString actionTitle READ actionTitle NOTIFY changed)
    Q_PROPERTY(bool actionEnabled READ actionEnabled NOTIFY changed)
public:
    /// `updater` may be null (no driver: nothing can be checked).
    UpdateSettingsModel(Updater *updater, std::function<void(const QUrl &)> openURL, QObject *parent = nullptr);

    /// What the section says when the application cannot update itself: on Linux the
    /// system's package manager brings new versions.
    static inline const QString kPackageManagerText =
        QStringLiteral("Vesko обновляется через менеджер пакетов системы, вместе с остальными программами.");
    /// The first rule that holds: no check possible and none done names the package manager;
    /// a found version says whether it waits, is downloaded or is only offered; never
    /// checked; else the last check's relative date.
    static QString statusText(const Updater &updater, const QDateTime &now);
    /// "/blog/?view=updates" on the product site.
    static QUrl changelogURL();

    /// "Vesko " and the running version.
    QString versionTitle() const;
    QString statusText() const;
    bool updateFound() const;
    /// "Обновиться" for a downloaded version, "Обновить" for a found one, else "Проверить сейчас".
    QString actionTitle() const;
    bool actionEnabled() const;
    Q_INVOKABLE void act();
    Q_INVOKABLE void openChangelog();

    /// The clock of the relative date (tests); the system's when empty.
    std::function<QDateTime()> now;

Q_SIGNALS:
    void changed();

private:
    Updater *m_updater;
    std::function<void(const QUrl &)> m_openURL;
};

} // namespace vesko::app

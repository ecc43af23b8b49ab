#pragma once
// @brief The settings page of the main window: the ten sections in three groups, the chosen
// section (kept by the feature state; four aliases land on the dictation section), the lock
// while a dictation is busy, and the page's work each time it is shown.
//
//   SettingsWorkspaceModel page(model, permissions);
//   page.pageShown();                   // aliases resolved, permissions re-read
//   page.select(u"Обновления"_s);       // the header, the entry and the content follow

#include <account/profilemanager.h>
#include "audiosettingsmodel.h"
#include "dictationsettingsmodel.h"
#include "helpcontentmodel.h"
#include "notificationsettingsmodel.h"
#include "updatesettingsmodel.h"

#include <account/accountsettings.h>
#include <account/devicelist.h>
#include <account/archive/accountarchivemodel.h>
#include <support/cancellation.h>
#include <conversations/views/conversationsettings.h>
#include <engagement/views/referralspanemodel.h>
#include <text/processing/writingpages.h>

#include <support/listmodel.h>

#include <QtQml/qqmlregistration.h>

namespace vesko::onboarding {
class PermissionManager;
}

namespace vesko::shell {
class LaunchAtLogin;
}

namespace vesko::app {

class AppModel;
using onboarding::PermissionManager;

/// The sidebar's entries, in order, with their group heading and the selected flag.
class SettingsSectionsModel : public ListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the settings page owns its sections")
public:
    enum Role {
        TitleRole = Qt::UserRole + 1, ///< the section's title
        GroupRole,                    ///< its group's heading
        SelectedRole,                 ///< the section shown ("current")
        IdentifierRole,               ///< the row's accessibility identifier
    };
    struct Entry {
        QString group;
        QString title;
    };
    /// "Приложение" (six), "Аккаунт" (three), "Помощь" (one).
    static const std::vector<Entry> &entries();

    using ListModel::ListModel;
    void setSelected(const QString &title);

    int count() const override { return int(entries().size()); }
    QHash<int, QByteArray> roleNames() const override;

protected:
    QVariant rowData(int row, int role) const override;

private:
    QString m_selected;
};

class SettingsWorkspaceModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the main window model owns the settings page")
    Q_PROPERTY(vesko::app::SettingsSectionsModel *sections READ sections CONSTANT)
    Q_PROPERTY(vesko::app::DictationSettingsModel *dictation READ dictation CONSTANT)
    Q_PROPERTY(vesko::ConversationSettings *conversations READ conversations CONSTANT)
    Q_PROPERTY(vesko::app::AudioSettingsModel *audio READ audio CONSTANT)
    Q_PROPERTY(vesko::app::NotificationSettingsModel *notifications READ notifications CONSTANT)
    Q_PROPERTY(vesko::app::UpdateSettingsModel *updates READ updates CONSTANT)
    Q_PROPERTY(vesko::app::HelpContentModel *help READ help CONSTANT)
    Q_PROPERTY(vesko::account::AccountSettings *account READ account CONSTANT)
    Q_PROPERTY(vesko::account::ProfileManager *profile READ profile CONSTANT)
    Q_PROPERTY(vesko::archive::AccountArchiveModel *archive READ archive NOTIFY archiveChanged)
    Q_PROPERTY(vesko::engagement::ReferralsPaneModel *referrals READ referrals CONSTANT)
    Q_PROPERTY(vesko::account::DeviceList *devices READ devices NOTIFY devicesChanged)
    // The writing page's model is registered by no QML module: the page takes a QObject.
    Q_PROPERTY(QObject *writing READ writing CONSTANT)
    Q_PROPERTY(bool revealsWriting READ revealsWriting NOTIFY revealsWritingChanged)
    Q_PROPERTY(QString accountEmail READ accountEmail NOTIFY accountChanged)
    Q_PROPERTY(QString selectedSection READ selectedSection NOTIFY sectionChanged)
    Q_PROPERTY(QString content READ content NOTIFY sectionChanged)
    Q_PROPERTY(bool locked READ locked NOTIFY lockedChanged)
    Q_PROPERTY(bool busyRecording READ busyRecording NOTIFY lockedChanged)
    Q_PROPERTY(QString busyText READ busyText NOTIFY lockedChanged)
    Q_PROPERTY(QVariantList themeOptions READ themeOptions CONSTANT)
    Q_PROPERTY(QString appearance READ appearance WRITE setAppearance NOTIFY appearanceChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY appearanceChanged)
    Q_PROPERTY(bool showInTaskbar READ showInTaskbar WRITE setShowInTaskbar NOTIFY appearanceChanged)
public:
    SettingsWorkspaceModel(AppModel &model, PermissionManager &permissions, shell::LaunchAtLogin &launchAtLogin,
                           QObject *parent = nullptr);
    ~SettingsWorkspaceModel() override;

    /// What the stored section shows under: "Стиль и шаблоны" and "Vesko на iPhone" read as
    /// "Диктовка"; anything else unchanged.
    static QString displayedSection(const QString &stored);
    /// The content kind for a shown section: "dictation", "conversations", "audio",
    /// "appearance", "notifications", "updates", "archive", "referrals", "help", else
    /// "account" (a title that names no section included).
    static QString contentFor(const QString &section);

    SettingsSectionsModel *sections() const { return m_sections; }
    DictationSettingsModel *dictation() const { return m_dictation; }
    ConversationSettings *conversations() const { return m_conversations; }
    AudioSettingsModel *audio() const { return m_audio; }
    NotificationSettingsModel *notifications() const { return m_notifications; }
    UpdateSettingsModel *updates() const { return m_updates; }
    HelpContentModel *help() const { return m_help; }
    /// "Стиль и шаблоны", the dictation section's last block, over the feature state's writing
    /// preferences.
    WritingWorkspaceModel *writing() const { return m_writing; }
    /// "Стиль и шаблоны" was asked for: the dictation section scrolls its writing block into
    /// view, then calls writingRevealed().
    bool revealsWriting() const { return m_revealsWriting; }
    Q_INVOKABLE void writingRevealed();
    /// Opens a link in the person's browser or mail program and tells `done` whether one
    /// took it (replaced in tests).
    std::function<void(const QUrl &, std::function<void(bool)> done)> openURL;
    /// A link no program takes is said in the main window's notice, which shows whatever part
    /// of the page is scrolled into view; the next link opened clears it.
    Q_INVOKABLE void openLink(const QUrl &url);
    /// The sentence for a link no program opened: the page's or the mail address to use.
    static QString linkFailureText(const QUrl &url);
    account::AccountSettings *account() const { return m_account; }
    account::ProfileManager *profile() const;
    /// The model of "Экспорт и данные" for the signed-in account: a new one for another
    /// account, none while signed out.
    archive::AccountArchiveModel *archive() const { return m_archive; }
    /// "Друзья и бонусы": starts over for every session of the account (the user's id, ":"
    /// and the stored session generation).
    engagement::ReferralsPaneModel *referrals() const { return m_referrals; }
    QString referralsIdentity() const;
    /// The device sheet's list for the signed-in session, built afresh by openDevices(); none
    /// while no session with a token and a user exists (the sheet is then empty).
    account::DeviceList *devices() const { return m_devices; }
    /// "Устройства": a new list for the current session; false (and none) without one.
    Q_INVOKABLE bool openDevices();
    /// The sheet closed: its list and its load go.
    Q_INVOKABLE void closeDevices();
    /// The signed-in user's e-mail, or "—".
    QString accountEmail() const;
    /// Opens the login window (the application delegate installs it).
    std::function<void()> showLoginWindow;
    QString selectedSection() const;
    QString content() const { return contentFor(selectedSection()); }
    /// No control responds while a dictation records, or processes outside the automatic retry.
    bool locked() const;
    bool busyRecording() const;
    /// The busy notice's text for "Настройки"; empty while nothing is locked.
    QString busyText() const;
    /// "Завершить запись": ends the recording, whose processing then starts.
    Q_INVOKABLE void finishRecording();

    /// "Системная", "Светлая", "Тёмная" over "system", "light", "dark".
    QVariantList themeOptions() const;
    QString appearance() const;
    void setAppearance(const QString &appearance);
    bool launchAtLogin() const;
    void setLaunchAtLogin(bool on);
    /// "VeskoMac.showInDock": the delegate reads it whenever a window opens or closes.
    bool showInTaskbar() const;
    void setShowInTaskbar(bool on);

    /// A sidebar entry: stores the title, the same one again included.
    Q_INVOKABLE void select(const QString &title);
    /// The page came on screen: recognition requests open the advanced block, the aliases
    /// become "Диктовка", the permissions are read again, the notification choices loaded and
    /// the input devices watched (the dictation section lists them) until the page leaves.
    Q_INVOKABLE void pageShown();
    /// The page left the screen: the device watch stops and its view state starts again next time.
    Q_INVOKABLE void pageHidden();
    /// The application became active again.
    void applicationActivated();

Q_SIGNALS:
    void sectionChanged();
    void lockedChanged();
    void appearanceChanged();
    void accountChanged();
    void revealsWritingChanged();
    void archiveChanged();
    void devicesChanged();

private:
    void followSection();
    void followArchiveOwner();

    AppModel &m_model;
    PermissionManager &m_permissions;
    shell::LaunchAtLogin &m_launchAtLogin;
    SettingsSectionsModel *m_sections;
    DictationSettingsModel *m_dictation;
    ConversationSettings *m_conversations;
    AudioSettingsModel *m_audio;
    NotificationSettingsModel *m_notifications;
    UpdateSettingsModel *m_updates;
    HelpContentModel *m_help;
    account::AccountSettings *m_account;
    WritingWorkspaceModel *m_writing;
    archive::AccountArchiveModel *m_archive = nullptr;
    engagement::ReferralsPaneModel *m_referrals;
    account::DeviceList *m_devices = nullptr;
    std::optional<QString> m_archiveOwner;
    QString m_storedSection;
    bool m_revealsWriting = false;
    QString m_linkFailure; ///< the notice this page set for a link, while it shows
    void stopWatchingDevices();

    QString m_shownSection;
    std::optional<CancellationSource> m_deviceWatch;
    std::pair<bool, bool> m_busy; // locked, recording
};

} // namespace vesko::app

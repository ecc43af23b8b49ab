#pragma once
// @brief What the main window shows and does, for its QML view: the sidebar (tabs in their
// order, width, toggle texts, the logo's floor depth, which entries show), the bottom notice,
// the conversation summary notice, the hidden search command, and the window's background
// work (the account's catch-up refresh and the local model preparation) while it is shown.
//
//   MainWindowModel window(model);
//   window.setShown(true);          // starts the background work for the signed-in user
//   window.searchCommand();         // Ctrl+F: the notes tab unless a collection is shown

#include <account/profilemanager.h>
#include "collectionsearch.h"
#include "appmodel.h"
#include "notesarea.h"
#include "notesprompts.h"
#include "statisticsarea.h"
#include "microphonepickersheet.h"
#include "sidebarretries.h"
#include "settings/settingsworkspacemodel.h"

#include <conversations/views/conversationsworkspacemodel.h>
#include <dictionary/workspace/dictionaryworkspacemodel.h>
#include <engagement/views/iphoneoffermodel.h>

#include <support/listmodel.h>

#include <QtQml/qqmlregistration.h>

#include <array>
#include <optional>

namespace vesko::app {

/// The six tabs in the sidebar's order: notes, conversations, dictionary, statistics,
/// settings, trash.
class SidebarTabsModel : public ListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the main window model owns the tabs")
public:
    enum Role {
        TabRole = Qt::UserRole + 1, ///< the AppModel::SidebarTab, as an int
        TitleRole,                  ///< the tab's title (also the display role)
        SymbolRole,                 ///< the tab's symbol name
        IdentifierRole,             ///< the row's accessibility identifier
    };
    using ListModel::ListModel;

    static const std::array<AppModel::SidebarTab, 6> &order();
    static QString title(AppModel::SidebarTab tab);
    static QString symbol(AppModel::SidebarTab tab);

    int count() const override { return int(order().size()); }
    QHash<int, QByteArray> roleNames() const override;

protected:
    QVariant rowData(int row, int role) const override;
};

class MainWindowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application delegate makes the main window model")
    Q_PROPERTY(vesko::app::AppModel *appModel READ appModel CONSTANT)
    Q_PROPERTY(vesko::app::FeatureState *features READ features CONSTANT)
    Q_PROPERTY(vesko::account::ProfileManager *profile READ profile CONSTANT)
    Q_PROPERTY(vesko::app::SidebarTabsModel *tabs READ tabs CONSTANT)
    Q_PROPERTY(vesko::app::CollectionSearchModel *search READ search CONSTANT)
    Q_PROPERTY(vesko::app::SidebarRetriesModel *retries READ retries CONSTANT)
    Q_PROPERTY(vesko::notes::NotesWorkspaceModel *notesWorkspace READ notesWorkspace CONSTANT)
    Q_PROPERTY(vesko::notes::TrashModel *trash READ trash CONSTANT)
    Q_PROPERTY(vesko::notes::NotesPromptStrip *promptStrip READ promptStrip CONSTANT)
    Q_PROPERTY(vesko::notes::TrashCountModel *trashCount READ trashCount CONSTANT)
    Q_PROPERTY(vesko::statistics::StatisticsWorkspaceModel *statisticsWorkspace READ statisticsWorkspace CONSTANT)
    Q_PROPERTY(vesko::statistics::TempoWorkspaceModel *tempoWorkspace READ tempoWorkspace CONSTANT)
    Q_PROPERTY(vesko::app::MicrophonePickerSheetModel *microphonePicker READ microphonePicker CONSTANT)
    Q_PROPERTY(vesko::dictionary::DictionaryWorkspaceModel *dictionary READ dictionary CONSTANT)
    /// The signed-in user's dictionary manager, which a conversation's dialogue remembers corrections in.
    Q_PROPERTY(QObject *dictionaryManager READ dictionaryManager CONSTANT)
    Q_PROPERTY(vesko::app::SettingsWorkspaceModel *settings READ settings CONSTANT)
    Q_PROPERTY(vesko::ConversationsWorkspaceModel *conversationsWorkspace READ conversationsWorkspace CONSTANT)
    Q_PROPERTY(bool sidebarExpanded READ sidebarExpanded NOTIFY sidebarChanged)
    Q_PROPERTY(int sidebarWidth READ sidebarWidth NOTIFY sidebarChanged)
    Q_PROPERTY(QString toggleLabel READ toggleLabel NOTIFY sidebarChanged)
    Q_PROPERTY(QString toggleHelp READ toggleHelp NOTIFY sidebarChanged)
    Q_PROPERTY(qreal sidebarHeight READ sidebarHeight WRITE setSidebarHeight NOTIFY sidebarHeightChanged)
    Q_PROPERTY(qreal floorDepth READ floorDepth NOTIFY sidebarHeightChanged)
    Q_PROPERTY(bool iPhoneEntryShown READ iPhoneEntryShown NOTIFY iPhoneEntryChanged)
    Q_PROPERTY(vesko::engagement::IPhoneOfferModel *iPhoneOffer READ iPhoneOffer CONSTANT)
    Q_PROPERTY(bool iPhoneOfferPresented READ iPhoneOfferPresented WRITE setIPhoneOfferPresented NOTIFY iPhoneOfferPresentedChanged)
    Q_PROPERTY(bool feedbackShown READ feedbackShown NOTIFY stateChanged)
    Q_PROPERTY(bool retriesShown READ retriesShown NOTIFY stateChanged)
    Q_PROPERTY(QString noticeMessage READ noticeMessage NOTIFY stateChanged)
    Q_PROPERTY(bool noticeOffersMicrophone READ noticeOffersMicrophone NOTIFY stateChanged)
    Q_PROPERTY(bool summaryNoticeShown READ summaryNoticeShown NOTIFY stateChanged)
    Q_PROPERTY(QString summaryNoticeTitle READ summaryNoticeTitle NOTIFY stateChanged)
    /// The conversation had a summary before this run: "Итоги обновлены".
    Q_PROPERTY(bool summaryNoticeUpdated READ summaryNoticeUpdated NOTIFY stateChanged)
    Q_PROPERTY(QString notesActionTitle READ notesActionTitle NOTIFY stateChanged)
    Q_PROPERTY(QString notesActionSymbol READ notesActionSymbol NOTIFY stateChanged)
    Q_PROPERTY(bool notesActionDisabled READ notesActionDisabled NOTIFY stateChanged)
public:
    static constexpr int kExpandedWidth = 216;
    static constexpr int kCollapsedWidth = 68;
    static constexpr const char *kToggleShortcut = "Ctrl+Meta+S";

    explicit MainWindowModel(AppModel &model, QObject *parent = nullptr);
    ~MainWindowModel() override;

    AppModel *appModel() const { return &m_model; }
    FeatureState *features() const { return &m_model.features(); }
    account::ProfileManager *profile() const { return m_model.profileManager(); }
    SidebarTabsModel *tabs() const { return m_tabs; }
    CollectionSearchModel *search() const { return m_search; }
    dictionary::DictionaryWorkspaceModel *dictionary() const { return m_dictionary; }
    SettingsWorkspaceModel *settings() const { return m_settings; }
    PermissionManager &permissions() const { return *m_permissions; }
    SidebarRetriesModel *retries() const { return m_retries; }
    /// The notes, the trash and its counter; none when the history is not a transcript manager.
    notes::NotesWorkspaceModel *notesWorkspace() const { return m_notes ? m_notes->workspace() : nullptr; }
    /// The prompt card above the notes list.
    notes::NotesPromptStrip *promptStrip() const { return &m_prompts->strip(); }
    AppNotesPrompts &prompts() const { return *m_prompts; }
    notes::TrashModel *trash() const { return m_notes ? m_notes->trash() : nullptr; }
    notes::TrashCountModel *trashCount() const { return m_notes ? m_notes->trashCount() : nullptr; }
    /// The statistics page and its tempo sheet.
    statistics::StatisticsWorkspaceModel *statisticsWorkspace() const { return m_statistics->workspace(); }
    statistics::TempoWorkspaceModel *tempoWorkspace() const { return m_statistics->tempo(); }
    MicrophonePickerSheetModel *microphonePicker() const { return m_microphonePicker; }
    /// The conversations page; none when the application has no conversations engine.
    ConversationsWorkspaceModel *conversationsWorkspace() const { return m_conversations; }
    QObject *dictionaryManager() const { return &m_model.dictionary(); }

    bool sidebarExpanded() const { return m_model.features().sidebarVisible(); }
    int sidebarWidth() const { return sidebarExpanded() ? kExpandedWidth : kCollapsedWidth; }
    QString toggleLabel() const;
    QString toggleHelp() const;
    qreal sidebarHeight() const { return m_sidebarHeight; }
    void setSidebarHeight(qreal height);
    /// The logo's floor: at least 120, else the column's height less the rows below it.
    static qreal floorDepthFor(qreal sidebarHeight, bool iPhoneEntryShown);
    qreal floorDepth() const { return floorDepthFor(m_sidebarHeight, iPhoneEntryShown()); }
    /// Only for an account that has definitely never used the iPhone application.
    bool iPhoneEntryShown() const;
    engagement::IPhoneOfferModel *iPhoneOffer() const { return m_iPhoneOffer; }
    bool iPhoneOfferPresented() const { return m_iPhoneOfferPresented; }
    void setIPhoneOfferPresented(bool presented);
    /// The iPhone entry's action: one "opened" event, then the sheet.
    Q_INVOKABLE void openIPhoneOffer();
    /// The application became active: the companion platforms are asked for again.
    void applicationActivated();
    /// The identity of the companion refresh task: account, whether a token is missing, online.
    QString companionIdentity() const;
    bool feedbackShown() const { return m_model.isAuthenticated(); }
    bool retriesShown() const { return m_model.pendingCloudRetryCount() >= 1; }

    /// The bottom notice: the model's error, else the feature state's; empty when there is
    /// none or the dictation overlay already shows it.
    QString noticeMessage() const;
    bool noticeOffersMicrophone() const;
    bool summaryNoticeShown() const;
    QString summaryNoticeTitle() const;
    bool summaryNoticeUpdated() const;

    Q_INVOKABLE void toggleSidebar();
    Q_INVOKABLE void selectTab(int tab);
    /// Ctrl+F: the notes tab unless notes or the dictionary is shown; opens the search and
    /// asks it for the focus. The conversations page opens its own search.
    Q_INVOKABLE void searchCommand();
    /// "Закрыть" of the notice: every source of the message is cleared.
    Q_INVOKABLE void closeNotice();
    Q_INVOKABLE void chooseMicrophone();
    Q_INVOKABLE void openSummary();
    Q_INVOKABLE void dismissSummary();
    /// The invitation entries: the settings on "Друзья и бонусы".
    Q_INVOKABLE void openReferrals();
    /// Ctrl+Q: the application's one quit path, which asks first while work would be lost.
    Q_INVOKABLE void quit() { Q_EMIT quitRequested(); }

    /// The notes header's dictation button, from the dictation's state: a new dictation, or
    /// the one starting or recording finished.
    QString notesActionTitle() const;
    QString notesActionSymbol() const;
    bool notesActionDisabled() const;
    Q_INVOKABLE void triggerNotesAction();

    /// The window's background work runs while it is shown.
    Q_INVOKABLE void setShown(bool shown);
    /// The identities of the catch-up task and the preparation task; a change restarts it.
    QString refreshIdentity() const;
    QString preparationIdentity() const;
    int refreshRuns() const { return m_refreshRuns; }
    int preparationRuns() const { return m_preparationRuns; }

Q_SIGNALS:
    void sidebarChanged();
    void sidebarHeightChanged();
    void stateChanged();
    void iPhoneEntryChanged();
    void iPhoneOfferPresentedChanged();
    void quitRequested();

private:
    void restartTasks();
    void refreshCompanion();

    AppModel &m_model;
    SidebarTabsModel *m_tabs;
    CollectionSearchModel *m_search;
    SidebarRetriesModel *m_retries;
    NotesArea *m_notes = nullptr;
    AppNotesPrompts *m_prompts = nullptr;
    StatisticsArea *m_statistics = nullptr;
    ConversationsWorkspaceModel *m_conversations = nullptr;
    MicrophonePickerSheetModel *m_microphonePicker;
    dictionary::DictionaryWorkspaceModel *m_dictionary;
    PermissionManager *m_permissions;
    SettingsWorkspaceModel *m_settings;
    qreal m_sidebarHeight = 600;
    bool m_shown = false;
    std::optional<QString> m_refreshIdentity;
    std::optional<QString> m_preparationIdentity;
    std::optional<QString> m_companionIdentity;
    engagement::IPhoneOfferModel *m_iPhoneOffer;
    bool m_iPhoneOfferPresented = false;
    std::optional<CancellationSource> m_preparation;
    int m_refreshRuns = 0;
    int m_preparationRuns = 0;
    QString m_spokenNotice; ///< the banner's text a screen reader was last told
    bool m_noticeTellingPending = false;
};

} // namespace vesko::app

/*
 * Gathers what the main window shows from the application model and turns the window's commands
 * back into calls on it. The constructor builds the page models and merges signals of the model
 * and the feature state into a few coarse ones; the getters compute their answers from the current
 * state. Background work hangs on three identity strings: restartTasks compares each with the last
 * one seen and starts what has changed. setShown gates that work and forgets the identities when
 * the window hides.
 */
#include "mainwindowmodel.h"

#include "apponboardinghost.h"

#include <controls/screenreadernotice.h>
#include <conversations/engine/summarynotices.h>
#include <notes/notetexts.h>
#include <shell/launchatlogin.h>
#include "neighbours/permissions.h"

#include <QPointer>

#include <algorithm>
#include <array>
#include <utility>

namespace vesko::app {

using Tab = AppModel::SidebarTab;

const std::array<Tab, 6> &SidebarTabsModel::order()
{
    static const std::array<Tab, 6> tabs{Tab::History, Tab::Conversations, Tab::Dictionary,
                                         Tab::Dashboard, Tab::Settings,      Tab::Trash};
    return tabs;
}

QString SidebarTabsModel::title(Tab tab) { return AppModel::rawValue(tab); }

QString SidebarTabsModel::symbol(Tab tab)
{
    // There is no default branch, so a compiler can warn when a new tab has no symbol here.
    switch (tab) {
    case Tab::Dashboard:
        return QStringLiteral("chart.bar");
    case Tab::History:
        return QStringLiteral("doc.text");
    case Tab::Conversations:
        return QStringLiteral("bubble.left.and.bubble.right");
    case Tab::Dictionary:
        return QStringLiteral("book");
    case Tab::Trash:
        return QStringLiteral("trash");
    case Tab::Settings:
        return QStringLiteral("gearshape");
    }
    return {};
}

QVariant SidebarTabsModel::rowData(int row, int role) const
{
    // The row indexes the array unchecked and must lie between 0 and 5, which count() states to
    // the views.
    const Tab tab = order()[size_t(row)];
    switch (role) {
    case TabRole:
        return int(tab);
    case Qt::DisplayRole:
    case TitleRole:
        return title(tab);
    case SymbolRole:
        return symbol(tab);
    case IdentifierRole:
        return QStringLiteral("mac-nav-") + title(tab);
    }
    return {};
}

QHash<int, QByteArray> SidebarTabsModel::roleNames() const
{
    return {{TabRole, "tab"}, {TitleRole, "title"}, {SymbolRole, "symbol"}, {IdentifierRole, "identifier"}};
}

// Members are initialised in the order the header declares them. The settings dereference
// m_permissions, so it must stay declared before m_settings.
MainWindowModel::MainWindowModel(AppModel &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_tabs(new SidebarTabsModel(this))
    , m_search(new CollectionSearchModel(model, this))
    , m_retries(new SidebarRetriesModel(model, this))
    , m_microphonePicker(new MicrophonePickerSheetModel(model, {}, {}, this))
    , m_dictionary(new dictionary::DictionaryWorkspaceModel(model.dictionary(), model.features().dictionaryPage, model.clock(), this))
    , m_permissions(new PermissionManager(makePermissionProbe(model), this))
    , m_settings(new SettingsWorkspaceModel(model, *m_permissions, shell::LaunchAtLogin::shared(), this))
    , m_iPhoneOffer(new engagement::IPhoneOfferModel(
          [app = QPointer<AppModel>(&model)](const QString &text) {
              if (app)
                  app->copyToClipboard(text, std::nullopt, false);
          },
          [app = QPointer<AppModel>(&model)](const QString &event, const QVariantMap &properties) {
              if (app && app->services().analytics)
                  app->services().analytics->track(event, properties);
          },
          this))
{
    // Without a transcript manager m_notes stays null, and the notes, trash and trash count
    // getters return null.
    if (TranscriptManager *history = model.transcripts().historyManager())
        m_notes = new NotesArea(model, *history, model.conversations().trash(), this);
    m_statistics = new StatisticsArea(model, this);
    if (::vesko::ConversationsModel *engine = model.conversations().conversationsEngine()) {
        ConversationsWorkspaceModel::Hooks hooks;
        QPointer<AppModel> app(&model);
        // The hook is a plain function that returns a task, not a coroutine, so the task does not
        // depend on the hook's captures. With the model gone it returns a task that finishes at
        // once.
        hooks.ensureDictationIdle = [app]() -> QCoro::Task<> {
            if (app)
                return app->ensureDictationIdle();
            return []() -> QCoro::Task<> { co_return; }();
        };
        hooks.shareText = [app](const QString &text) {
            if (app)
                app->shareText(text);
        };
        hooks.sounds = model.services().sounds.get();
        hooks.favicons = model.services().favicons;
        m_conversations = new ConversationsWorkspaceModel(*engine, model.defaults(), model.clock(), std::move(hooks), this);
    }
    m_prompts = new AppNotesPrompts(model, this);
    FeatureState &features = model.features();
    connect(&features, &FeatureState::changed, this, &MainWindowModel::sidebarChanged);
    connect(&features, &FeatureState::errorTextChanged, this, &MainWindowModel::stateChanged);
    connect(&model, &AppModel::changed, this, &MainWindowModel::stateChanged);
    connect(&model, &AppModel::isAuthenticatedChanged, this, &MainWindowModel::stateChanged);
    connect(&model.summaryNotices(), &conversations::SummaryNotices::noticeChanged, this, &MainWindowModel::stateChanged);
    // The banner of a refusal shows over the page, away from the focus: it is told as it comes,
    // once the change is whole. A dictation's error is set a moment before the overlay takes
    // it, and a screen reader reads a notice's words only when it comes to it: told at once,
    // the banner that never shows would repeat the overlay's refusal.
    connect(this, &MainWindowModel::stateChanged, this, [this] {
        // The first change of a burst queues one telling and the rest return here, so several
        // signals in a row lead to a single look at the notice.
        if (std::exchange(m_noticeTellingPending, true))
            return;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the notice is read, so a change from here on queues a new
                // telling.
                m_noticeTellingPending = false;
                const QString notice = noticeMessage();
                // The new text is stored even when it is empty. The same error twice in a row is
                // said once, but an error that was cleared and came back is said again.
                if (std::exchange(m_spokenNotice, notice) != notice && !notice.isEmpty())
                    controls::ScreenReaderNotice::say(notice);
            },
            Qt::QueuedConnection);
    });
    // The background work follows the account, the session and the asset revision.
    connect(&model, &AppModel::changed, this, &MainWindowModel::restartTasks);
    connect(&model, &AppModel::isAuthenticatedChanged, this, &MainWindowModel::restartTasks);
    connect(&features, &FeatureState::ownerIDChanged, this, &MainWindowModel::restartTasks);
    connect(&features, &FeatureState::changed, this, &MainWindowModel::restartTasks);
    connect(&model.companionDevices(), &engagement::CompanionDevices::platformsChanged, this, [this] {
        Q_EMIT iPhoneEntryChanged();
        Q_EMIT sidebarHeightChanged(); // the logo's floor makes room for the entry
    });
}

MainWindowModel::~MainWindowModel()
{
    // The monitor runs detached and is not owned by this object, so it has to be told to stop.
    if (m_preparation)
        m_preparation->cancel();
}

// The button's title, symbol, disabled state and action all come from this one answer, so they
// follow the same rules.
static notes::HeaderAction notesActionOf(const AppModel &model)
{
    return notes::notesHeaderAction(model.isPreparingMicrophone(), model.isRecording(), model.isTranscribing(),
                                    model.automaticRetryRunning());
}

QString MainWindowModel::notesActionTitle() const { return notesActionOf(m_model).title; }
QString MainWindowModel::notesActionSymbol() const { return notesActionOf(m_model).symbol; }
bool MainWindowModel::notesActionDisabled() const { return notesActionOf(m_model).disabled; }

void MainWindowModel::triggerNotesAction()
{
    // Asked again at the press, because the dictation may have moved on since the button was
    // drawn.
    const notes::HeaderAction action = notesActionOf(m_model);
    if (action.disabled)
        return;
    flow::RecordingFlow *flow = m_model.services().flow.get();
    if (!flow)
        return;
    if (action.finishes)
        flow->finishCurrentDictation();
    else
        flow->startRecording();
}

QString MainWindowModel::toggleLabel() const
{
    return sidebarExpanded() ? QStringLiteral("Свернуть боковое меню") : QStringLiteral("Развернуть боковое меню");
}

QString MainWindowModel::toggleHelp() const { return toggleLabel() + QStringLiteral(" · Ctrl+Super+S"); }

void MainWindowModel::setSidebarHeight(qreal height)
{
    // The comparison is relative, so rounding noise sends no signal; against a height of 0 only an
    // exact 0 counts as equal.
    if (qFuzzyCompare(m_sidebarHeight, height))
        return;
    m_sidebarHeight = height;
    Q_EMIT sidebarHeightChanged();
}

qreal MainWindowModel::floorDepthFor(qreal sidebarHeight, bool iPhoneEntryShown)
{
    // A height of 600 gives 600 - 32 - 182 = 386, or 332 with the iPhone entry. A height of 300
    // with the entry would leave 32, so the floor of 120 applies.
    const qreal extra = iPhoneEntryShown ? 54 : 0;
    return std::max<qreal>(120, sidebarHeight - 32 - 182 - extra);
}

QString MainWindowModel::noticeMessage() const
{
    // The model's error wins. While the overlay shows that error the result is empty, even if the
    // feature state holds another one.
    const std::optional<QString> message = m_model.lastError() ? m_model.lastError() : m_model.features().errorText;
    if (!message || m_model.errorShownInOverlay() == message)
        return {};
    return *message;
}

bool MainWindowModel::noticeOffersMicrophone() const
{
    const auto issue = m_model.lastMicrophoneIssue();
    const QString message = noticeMessage();
    // Matched by text, so an earlier microphone issue does not put its button on an unrelated
    // message.
    return issue && !message.isEmpty() && issue->description == message;
}

bool MainWindowModel::summaryNoticeShown() const
{
    const auto &notice = m_model.summaryNotices().notice();
    const auto owner = m_model.currentOwnerID();
    // A notice belongs to the account it was made for and stays hidden while another account, or
    // none, is signed in.
    return notice && owner && notice->ownerID == *owner;
}

QString MainWindowModel::summaryNoticeTitle() const
{
    return summaryNoticeShown() ? m_model.summaryNotices().notice()->title : QString();
}

bool MainWindowModel::summaryNoticeUpdated() const
{
    return summaryNoticeShown() && m_model.summaryNotices().notice()->updated;
}

void MainWindowModel::toggleSidebar() { m_model.features().setSidebarVisible(!sidebarExpanded()); }

void MainWindowModel::selectTab(int tab) { m_model.setSelectedTabIndex(tab); }

void MainWindowModel::searchCommand()
{
    const Tab tab = m_model.selectedTab();
    // Without a conversations engine this page has no search of its own, and the command falls
    // through to the notes.
    if (tab == Tab::Conversations && m_conversations) {
        m_conversations->searchCommand();
        return;
    }
    if (tab != Tab::History && tab != Tab::Dictionary)
        m_model.setSelectedTab(Tab::History);
    // Opened before the focus request, since CollectionSearchModel ignores requests while the
    // search is closed. The tab switch comes earlier still, because tabDidChange may close the
    // search.
    m_model.features().setSearchExpanded(true);
    m_model.features().requestSearchFocus();
}

void MainWindowModel::closeNotice()
{
    // noticeMessage() falls back from the first source to the second, so clearing just one could
    // bring up the other's text.
    m_model.dismissError();
    m_model.features().setErrorText(std::nullopt);
    Q_EMIT stateChanged();
}

void MainWindowModel::chooseMicrophone() { m_model.showMicrophonePicker(); }

void MainWindowModel::openSummary()
{
    // This is a copy, so the notice passed to open() stays valid even if the stored one is
    // replaced meanwhile.
    if (const auto notice = m_model.summaryNotices().notice())
        m_model.summaryNotices().open(*notice);
}

void MainWindowModel::dismissSummary() { m_model.summaryNotices().setNotice(std::nullopt); }

void MainWindowModel::openReferrals()
{
    // The section is set before the tab, so the settings are already on it when they come up.
    m_model.features().setSettingsSection(QStringLiteral("Друзья и бонусы"));
    m_model.setSelectedTab(Tab::Settings);
}

void MainWindowModel::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    if (!shown) {
        // Hiding stops the preparation, while a refresh already under way is left to end by
        // itself. Dropping the identities makes the next showing start all three tasks again, even
        // for the same account.
        if (m_preparation)
            m_preparation->cancel();
        m_preparation.reset();
        m_refreshIdentity.reset();
        m_preparationIdentity.reset();
        m_companionIdentity.reset();
        return;
    }
    restartTasks();
}

bool MainWindowModel::iPhoneEntryShown() const
{
    return engagement::IPhoneOfferModel::entryShown(m_model.companionDevices().hasUsed(QStringLiteral("ios")));
}

void MainWindowModel::setIPhoneOfferPresented(bool presented)
{
    if (presented == m_iPhoneOfferPresented)
        return;
    m_iPhoneOfferPresented = presented;
    Q_EMIT iPhoneOfferPresentedChanged();
}

void MainWindowModel::openIPhoneOffer()
{
    if (auto &analytics = m_model.services().analytics)
        analytics->track(QStringLiteral("cross_device_offer"),
                         engagement::IPhoneOfferModel::offerEvent(QStringLiteral("sidebar"), QStringLiteral("opened")));
    setIPhoneOfferPresented(true);
}

void MainWindowModel::refreshCompanion()
{
    m_model.companionDevices().refresh(m_model.currentOwnerID(), m_model.apiBaseURL(), m_model.auth().memoryToken(), false);
}

void MainWindowModel::applicationActivated()
{
    // A hidden window can skip this: setShown(true) refreshes the companion anyway, its identity
    // having been dropped.
    if (m_shown)
        refreshCompanion();
}

QString MainWindowModel::companionIdentity() const
{
    // Only the token's presence counts, so replacing one token with another does not refresh. For
    // account u1 with a token and a connection the result is u1:false:true.
    const auto token = m_model.auth().memoryToken();
    return QStringList{refreshIdentity(), token ? QStringLiteral("false") : QStringLiteral("true"),
                       m_model.hasInternet() ? QStringLiteral("true") : QStringLiteral("false")}
        .join(QLatin1Char(':'));
}

// Signed out gives an empty string, which still differs from an unset identity, so the first
// showing starts a refresh without an account too.
QString MainWindowModel::refreshIdentity() const { return m_model.currentOwnerID().value_or(QString()); }

QString MainWindowModel::preparationIdentity() const
{
    return QStringList{refreshIdentity(), m_model.sessionGeneration().value_or(QString()),
                       m_model.features().assetPreparationRevision.toString(QUuid::WithoutBraces)}
        .join(QLatin1Char(':'));
}

// Connected to broad signals that fire for many unrelated changes; comparing identities keeps
// those from restarting anything.
void MainWindowModel::restartTasks()
{
    if (!m_shown)
        return;
    QPointer<AppModel> model(&m_model);
    // The identity is stored before the task starts. A QCoro task runs at once up to its first
    // suspension, and a signal it causes there could re-enter this method and start a second run.
    if (const QString identity = refreshIdentity(); identity != m_refreshIdentity) {
        // The refresh ends by itself once the account it began with is no longer current.
        m_refreshIdentity = identity;
        ++m_refreshRuns;
        // The lambda captures nothing and takes the model as a parameter: the lambda object is
        // gone after this statement, but parameters live on in the coroutine's frame.
        [](QPointer<AppModel> model) -> QCoro::Task<> {
            if (model)
                co_await model->refreshOnMainWindow();
        }(model);
    }
    if (const QString identity = companionIdentity(); identity != m_companionIdentity) {
        m_companionIdentity = identity;
        refreshCompanion();
    }
    if (const QString identity = preparationIdentity(); identity != m_preparationIdentity) {
        m_preparationIdentity = identity;
        // The old monitor is cancelled before emplace replaces its source; otherwise it could go
        // on beside the new one for a past account or session.
        if (m_preparation)
            m_preparation->cancel();
        m_preparation.emplace();
        ++m_preparationRuns;
        [](QPointer<AppModel> model, CancellationToken cancel) -> QCoro::Task<> {
            if (model)
                co_await model->monitorRecognitionAssets(cancel);
        }(model, m_preparation->token());
    }
}

} // namespace vesko::app

#include "moc_mainwindowmodel.cpp"

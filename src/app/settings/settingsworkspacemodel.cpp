/*
 * Ties the settings page to AppModel: the constructor builds one model per section and subscribes
 * to account, feature and recording changes. The section title stored in FeatureState drives
 * navigation; it is mapped to the title shown and then to a kind of content, and pageShown
 * replaces alias titles with the real one. The archive model lives as long as one account owner
 * and is rebuilt when the owner changes. Input devices are watched from pageShown until pageHidden
 * or destruction, and links report back through a callback that sets or clears the error text.
 */
#include "settingsworkspacemodel.h"

#include <controls/screenreadernotice.h>

#include <shell/launchatlogin.h>
#include "appmodel.h"
#include "neighbours/permissions.h"

#include <audio/audiocapture.h>

#include <service/servicecontext.h>

#include <service/veskoapifetch.h>
#include <support/typedsettings.h>

#include <support/diagnosticlogger.h>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QQmlEngine>
#include <QPointer>


namespace vesko::app {

using namespace Qt::StringLiterals;

namespace {

const QString kDictation = u"Диктовка"_s;
const QString kRecognition = u"Распознавание"_s;
const QString kDeviceOnly = u"Диктовка только на устройстве"_s;
const QString kWriting = u"Стиль и шаблоны"_s;

// Both titles show the dictation content but ask for its advanced block, which pageShown expands
// before storing the plain dictation title.
bool opensAdvanced(const QString &stored) { return stored == kRecognition || stored == kDeviceOnly; }

// Runs inside the constructor's initializer list, so the hooks just capture references and read
// nothing yet. showLoginWindow is tested at the moment of the call, which lets the owner assign it
// after construction.
account::AccountSettingsHooks accountHooks(AppModel &model, SettingsWorkspaceModel &page)
{
    account::AccountSettingsHooks hooks;
    hooks.isAuthenticated = [&model] { return model.isAuthenticated(); };
    hooks.selectSettingsSection = [&model](const QString &title) { model.features().setSettingsSection(title); };
    // The one sign-out that counts: session events queued before it are dropped.
    hooks.signOut = [&model] { return model.accountActivation().signOut(); };
    hooks.showLoginWindow = [&page] {
        if (page.showLoginWindow)
            page.showLoginWindow();
    };
    return hooks;
}

} // namespace

// The row number indexes this list, so its order is the order shown. A title is also the stored
// selection and part of the row's identifier; renaming one means changing contentFor as well, or
// the section falls back to the account content.
const std::vector<SettingsSectionsModel::Entry> &SettingsSectionsModel::entries()
{
    static const std::vector<Entry> list{
        {u"Приложение"_s, kDictation},           {u"Приложение"_s, u"Разговоры"_s},
        {u"Приложение"_s, u"Аудио и приватность"_s}, {u"Приложение"_s, u"Оформление"_s},
        {u"Приложение"_s, u"Уведомления"_s},     {u"Приложение"_s, u"Обновления"_s},
        {u"Аккаунт"_s, u"Аккаунт"_s},            {u"Аккаунт"_s, u"Экспорт и данные"_s},
        {u"Аккаунт"_s, u"Друзья и бонусы"_s},    {u"Помощь"_s, u"Справка"_s},
    };
    return list;
}

void SettingsSectionsModel::setSelected(const QString &title)
{
    if (title == m_selected)
        return;
    m_selected = title;
    // The old and the new row both change, so the role is announced for all of them. A title
    // outside entries(), such as kRecognition before pageShown replaces it, leaves no row current.
    announceAllRows({SelectedRole});
}

QVariant SettingsSectionsModel::rowData(int row, int role) const
{
    const Entry &entry = entries()[std::size_t(row)];
    switch (role) {
    case TitleRole:
        return entry.title;
    case GroupRole:
        return entry.group;
    case SelectedRole:
        return entry.title == m_selected;
    case IdentifierRole:
        return u"mac-setting-"_s + entry.title;
    default:
        return {};
    }
}

QHash<int, QByteArray> SettingsSectionsModel::roleNames() const
{
    return {{TitleRole, "title"}, {GroupRole, "group"}, {SelectedRole, "current"}, {IdentifierRole, "identifier"}};
}

account::ProfileManager *SettingsWorkspaceModel::profile() const { return m_model.profileManager(); }

// Members are initialised in the order the class declares them, and m_help receives m_dictation,
// so m_dictation must be declared before it.
SettingsWorkspaceModel::SettingsWorkspaceModel(AppModel &model, PermissionManager &permissions,
                                               shell::LaunchAtLogin &launchAtLogin, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_permissions(permissions)
    , m_launchAtLogin(launchAtLogin)
    , m_sections(new SettingsSectionsModel(this))
    , m_dictation(new DictationSettingsModel(model, permissions, this))
    , m_conversations(new ConversationSettings(model.defaults(), [&model] { return model.currentOwnerID(); }, this))
    , m_audio(new AudioSettingsModel(model, this))
    , m_notifications(new NotificationSettingsModel(permissions, this))
    , m_updates(new UpdateSettingsModel(model.services().updater.get(), [this](const QUrl &url) { openLink(url); }, this))
    , m_help(new HelpContentModel(model, m_dictation, this))
    , m_account(new account::AccountSettings(model.auth(), accountHooks(model, *this), this))
    , m_writing(new WritingWorkspaceModel(model.features().writing, {}, this))
    , m_referrals(new engagement::ReferralsPaneModel(
          model.features().referralStore, [&model](bool force) { return model.refreshReferrals(force); }, this))
{
    // The referral code goes where the person's other copies go, native Wayland windows included.
    m_referrals->setClipboardText = [&model](const QString &text) { model.copyToClipboard(text, std::nullopt, false); };
    // The identity joins user and session generation, so it is set again on either change: a new
    // session of the same user also counts as a new identity.
    const auto followReferrals = [this] { m_referrals->setIdentity(referralsIdentity()); };
    followReferrals();
    connect(&model.auth(), &account::AuthManagerInterface::changed, this, followReferrals);
    connect(&model.defaults(), &TypedSettings::changed, this, [followReferrals](const QString &key) {
        if (key == u"Vesko.sessionGeneration"_s)
            followReferrals();
    });
    m_conversations->setEngine(model.conversations().conversationsEngine());
    connect(&model, &AppModel::isAuthenticatedChanged, m_account, &account::AccountSettings::refresh);
    connect(&model.auth(), &account::AuthManagerInterface::changed, this, &SettingsWorkspaceModel::accountChanged);
    connect(&model.auth(), &account::AuthManagerInterface::changed, this, &SettingsWorkspaceModel::followArchiveOwner);
    // Signals report only later changes, so the present owner and section are applied once by
    // hand.
    followArchiveOwner();
    followSection();
    connect(&model.features(), &FeatureState::changed, this, &SettingsWorkspaceModel::followSection);
    connect(&model.features(), &FeatureState::changed, this, &SettingsWorkspaceModel::appearanceChanged);
    // Three signals lead here, and lockedChanged goes out only if the pair differs. locked() alone
    // would miss a step: going from recording to transcribing keeps it true, while the pair moves
    // from {true, true} to {true, false} and busyText changes.
    const auto relock = [this] {
        const std::pair now{locked(), busyRecording()};
        if (now == m_busy)
            return;
        m_busy = now;
        Q_EMIT lockedChanged();
    };
    // Seeded with the present state, so the first unrelated signal is not taken for a change.
    m_busy = {locked(), busyRecording()};
    connect(&model, &AppModel::isRecordingChanged, this, relock);
    connect(&model, &AppModel::isTranscribingChanged, this, relock);
    connect(&model, &AppModel::changed, this, relock);
}

SettingsWorkspaceModel::~SettingsWorkspaceModel()
{
    stopWatchingDevices();
    // Created without a parent, so no QObject parent deletes it; with nobody signed in the pointer
    // is null and delete does nothing.
    delete m_archive;
}

namespace {

// Parameters are taken by value because they must live in the coroutine's frame across co_await;
// the shared pointer keeps the service context alive until the answer. A missing token is passed
// as an empty string.
QCoro::Task<archive::AccountArchiveSnapshot> fetchArchiveSnapshot(std::shared_ptr<ServiceContext> context, archive::ArchiveSession session)
{
    const VeskoAPIClient client = context->client(60, 180);
    co_return co_await client.fetchExportSnapshot<archive::AccountArchiveSnapshot>(session.baseURL, session.token.value_or(QString()));
}

QCoro::Task<ExportResponse> requestArchiveEmail(std::shared_ptr<ServiceContext> context, archive::ArchiveSession session, bool confirm)
{
    const VeskoAPIClient client = context->client(150, 180);
    co_return co_await client.requestExportArchive(session.baseURL, session.token.value_or(QString()), confirm);
}

} // namespace

void SettingsWorkspaceModel::followArchiveOwner()
{
    const std::optional<QString> owner = m_model.currentOwnerID();
    // Nothing to do if the owner is the same and already has a model, or if there was and is no
    // owner. The same owner without a model still gets one.
    if (owner == m_archiveOwner && (m_archive || !owner))
        return;
    m_archiveOwner = owner;
    if (m_archive) {
        // The view of the old account goes; its run and its files with it.
        m_archive->cancelExport();
        m_archive->deleteLater();
        // Cleared before archiveChanged is emitted, so a binding that reads it then finds the new
        // model or null, not the one awaiting deletion.
        m_archive = nullptr;
    }
    if (owner) {
        archive::AccountArchiveModel::Options options;
        // The engine behind the application's conversations (none in tests that stand it in).
        options.conversations = m_model.conversations().conversationsEngine();
        AppModel *model = &m_model;
        // Called when a session is needed, so owner, address and token are those of that moment.
        // It captures the AppModel pointer rather than the page, and AppModel must outlive the
        // archive model.
        options.session = [model] {
            archive::ArchiveSession session;
            session.owner = model->currentOwnerID();
            session.baseURL = model->apiBaseURL().trimmed();
            session.token = model->auth().memoryToken();
            return session;
        };
        options.notes = [model] { return model->transcripts().transcriptHistory(); };
        // Both network callbacks stay unset without a service context; otherwise each holds its
        // own shared pointer to it.
        if (auto context = m_model.services().serviceContext) {
            options.fetchSnapshot = [context](archive::ArchiveSession session) { return fetchArchiveSnapshot(context, std::move(session)); };
            options.requestEmail = [context](archive::ArchiveSession session, bool confirm) {
                return requestArchiveEmail(context, std::move(session), confirm);
            };
        }
        options.clock = &m_model.clock();
        m_archive = new archive::AccountArchiveModel(std::move(options));
        // The QML engine may claim a parentless object that reaches it from an invokable call and
        // collect it, while this class deletes it as well.
        QQmlEngine::setObjectOwnership(m_archive, QQmlEngine::CppOwnership);
    }
    Q_EMIT archiveChanged();
}

// Any earlier list is closed first, so a false return leaves none open. It fails without a user, a
// user id, a token or a service context. The list receives the token and user id of this moment;
// opening again takes the current ones.
bool SettingsWorkspaceModel::openDevices()
{
    closeDevices();
    const auto user = m_model.auth().currentUser();
    const auto token = m_model.auth().memoryToken();
    const auto context = m_model.services().serviceContext;
    if (!user || user->id.isEmpty() || !token || token->isEmpty() || !context)
        return false;
    m_devices = new account::DeviceList(context->pool(), context->environment(), m_model.apiBaseURL().trimmed(), *token, user->id, this);
    QQmlEngine::setObjectOwnership(m_devices, QQmlEngine::CppOwnership);
    Q_EMIT devicesChanged();
    return true;
}

void SettingsWorkspaceModel::closeDevices()
{
    if (!m_devices)
        return;
    m_devices->cancelLoad();
    // The sheet may still draw it this frame.
    m_devices->deleteLater();
    m_devices = nullptr;
    Q_EMIT devicesChanged();
}

QString SettingsWorkspaceModel::referralsIdentity() const
{
    const auto user = m_model.auth().currentUser();
    const QString id = user ? user->id : QString();
    // User "42" in generation "7" gives "42:7"; signed out it is ":7".
    return id + u':' + m_model.defaults().stringValue(u"Vesko.sessionGeneration"_s);
}

// Folds two stored titles into the dictation section. kRecognition and kDeviceOnly pass through
// unchanged; contentFor gives them the dictation content.
QString SettingsWorkspaceModel::displayedSection(const QString &stored)
{
    if (stored == kWriting || stored == u"Vesko на iPhone"_s)
        return kDictation;
    return stored;
}

QString SettingsWorkspaceModel::contentFor(const QString &section)
{
    static const QHash<QString, QString> kinds{
        {kDictation, u"dictation"_s},           {kRecognition, u"dictation"_s},
        {kDeviceOnly, u"dictation"_s},          {u"Разговоры"_s, u"conversations"_s},
        {u"Аудио и приватность"_s, u"audio"_s}, {u"Оформление"_s, u"appearance"_s},
        {u"Уведомления"_s, u"notifications"_s}, {u"Обновления"_s, u"updates"_s},
        {u"Экспорт и данные"_s, u"archive"_s},  {u"Друзья и бонусы"_s, u"referrals"_s},
        {u"Справка"_s, u"help"_s},
    };
    // "Аккаунт" is not in the table and relies on this default, as does any unknown title.
    return kinds.value(section, u"account"_s);
}

QString SettingsWorkspaceModel::accountEmail() const
{
    const auto user = m_model.auth().currentUser();
    return user && !user->email.isEmpty() ? user->email : u"—"_s;
}

QString SettingsWorkspaceModel::selectedSection() const { return displayedSection(m_model.features().settingsSection()); }

bool SettingsWorkspaceModel::locked() const
{
    // A recording locks the page in every case. Transcribing locks it unless an automatic retry is
    // what is running, so a retry leaves the settings usable.
    return m_model.isRecording() || (m_model.isTranscribing() && !m_model.automaticRetryRunning());
}

QVariantList SettingsWorkspaceModel::themeOptions() const
{
    const auto option = [](const QString &value, const QString &title) { return QVariantMap{{u"value"_s, value}, {u"title"_s, title}}; };
    return {option(u"system"_s, u"Системная"_s), option(u"light"_s, u"Светлая"_s), option(u"dark"_s, u"Тёмная"_s)};
}

QString SettingsWorkspaceModel::appearance() const { return m_model.features().appearance(); }

void SettingsWorkspaceModel::setAppearance(const QString &appearance) { m_model.features().setAppearance(appearance); }

bool SettingsWorkspaceModel::launchAtLogin() const { return m_launchAtLogin.isOn(); }

void SettingsWorkspaceModel::setLaunchAtLogin(bool on)
{
    m_launchAtLogin.setEnabled(on);
    // Emitted whatever setEnabled achieved, so a bound switch reads isOn() again instead of
    // keeping the requested position.
    Q_EMIT appearanceChanged();
}

bool SettingsWorkspaceModel::showInTaskbar() const { return m_model.showInDock(); }

void SettingsWorkspaceModel::setShowInTaskbar(bool on)
{
    m_model.defaults().setValue(u"VeskoMac.showInDock"_s, on);
    Q_EMIT appearanceChanged();
}

bool SettingsWorkspaceModel::busyRecording() const { return m_model.isRecording(); }

QString SettingsWorkspaceModel::busyText() const
{
    if (!locked())
        return {};
    return m_model.isRecording() ? u"Идёт запись — настройки станут доступны после неё"_s
                                 : u"Обрабатываем запись — настройки станут доступны через пару секунд"_s;
}

void SettingsWorkspaceModel::finishRecording()
{
    // The action is a toggle, so a late click after the recording has ended must not reach it.
    if (m_model.isRecording())
        m_model.setTrayAction(AppModel::TrayAction::ToggleRecording);
}

namespace {

/// Hands `url` to the desktop's opener and reports, once it has answered, whether a program
/// took it. Qt's own call only tells that the opener started, not that a browser was found.
void openOnDesktop(const QUrl &url, QObject *context, std::function<void(bool)> done)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        // Without xdg-open the answer comes before this function returns, so callers must accept
        // done being called synchronously.
        done(QDesktopServices::openUrl(url));
        return;
    }
    auto *process = new QProcess(context);
    process->setProgram(opener);
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Each connection holds its own copy of finish, so the flag is shared between them: the first
    // answer calls done, a later one is ignored.
    auto answered = std::make_shared<bool>(false);
    auto finish = [process, answered, done](bool opened) {
        if (*answered)
            return;
        *answered = true;
        done(opened);
        process->deleteLater();
    };
    // With context as the receiver, destroying it drops the connections and, being the parent,
    // deletes the process; done is then not called.
    QObject::connect(process, &QProcess::finished, context,
                     [finish](int code, QProcess::ExitStatus status) { finish(status == QProcess::NormalExit && code == 0); });
    // A program that fails to start never emits finished, so it is answered here. A crash does
    // emit finished, with CrashExit, and is reported there as not opened.
    QObject::connect(process, &QProcess::errorOccurred, context, [finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(false);
    });
    process->start();
}

} // namespace

QString SettingsWorkspaceModel::linkFailureText(const QUrl &url)
{
    // For mailto the path is the bare address, without a subject or other query.
    if (url.scheme() == u"mailto"_s)
        return u"Не удалось открыть почтовую программу. Напиши на адрес "_s + url.path() + u"."_s;
    return u"Не удалось открыть браузер. Открой страницу вручную: "_s + url.toDisplayString() + u"."_s;
}

void SettingsWorkspaceModel::openLink(const QUrl &url)
{
    // The opener may answer after the page is gone, so the callback holds a guarded pointer and
    // then does nothing.
    QPointer<SettingsWorkspaceModel> self(this);
    auto done = [self, url](bool opened) {
        if (!self)
            return;
        FeatureState &features = self->m_model.features();
        if (opened) {
            // Only the notice this page set goes: another error keeps its place.
            if (!self->m_linkFailure.isEmpty() && features.errorText == self->m_linkFailure)
                features.setErrorText(std::nullopt);
            self->m_linkFailure.clear();
            return;
        }
        DiagnosticLogger::shared().warn(u"Settings"_s, u"no program opened "_s + url.toString(QUrl::RemoveQuery));
        // Remembered so that a later success can tell this notice from an error set elsewhere, by
        // comparing the texts.
        self->m_linkFailure = linkFailureText(url);
        features.setErrorText(self->m_linkFailure);
    };
    if (openURL)
        openURL(url, std::move(done));
    else
        openOnDesktop(url, this, std::move(done));
}

void SettingsWorkspaceModel::select(const QString &title) { m_model.features().setSettingsSection(title); }

// Ends a pending request to bring the writing block into view; with none pending it emits nothing.
void SettingsWorkspaceModel::writingRevealed()
{
    if (!m_revealsWriting)
        return;
    m_revealsWriting = false;
    Q_EMIT revealsWritingChanged();
}

void SettingsWorkspaceModel::followSection()
{
    const QString stored = m_model.features().settingsSection();
    // Compared by stored title and before the early return below: going from kDictation to
    // kWriting leaves the shown section the same, yet the writing block must still be revealed.
    if (stored != m_storedSection) {
        m_storedSection = stored;
        if (stored == kWriting && !m_revealsWriting) {
            m_revealsWriting = true;
            Q_EMIT revealsWritingChanged();
        }
    }
    const QString shown = selectedSection();
    if (shown == m_shownSection)
        return;
    // A null title marks the constructor's call, which must neither clear an output conflict nor
    // speak to the screen reader.
    const bool first = m_shownSection.isNull();
    m_shownSection = shown;
    m_sections->setSelected(shown);
    if (!first)
        m_dictation->clearOutputConflict();
    if (contentFor(shown) != u"dictation"_s)
        writingRevealed(); // another section was chosen before the block came into view
    Q_EMIT sectionChanged();
    if (!first)
        controls::ScreenReaderNotice::say(shown);
}

void SettingsWorkspaceModel::pageShown()
{
    FeatureState &features = m_model.features();
    const QString stored = features.settingsSection();
    if (opensAdvanced(stored))
        m_dictation->setAdvancedExpanded(true);
    // Alias titles have done their work by now: the advanced block is expanded, or followSection
    // has noted the reveal. Storing the plain title makes a later request for the same alias a
    // change again. The pending reveal survives, since the content is still "dictation".
    if (displayedSection(stored) != stored || opensAdvanced(stored))
        features.setSettingsSection(kDictation);
    m_permissions.refresh();
    m_model.notificationPreferences().load(); // runs on its own; its state is the model's

    // Ends the previous watch, so showing the page twice does not leave two running.
    stopWatchingDevices();
    CancellationSource watch;
    m_deviceWatch = watch;
    // The watch calls back later, so it holds a guarded pointer to the dictation section, not the
    // page.
    QPointer<DictationSettingsModel> section(m_dictation);
    AudioCapture::watchInputDevices(
        [section](const std::vector<AudioInputDevice> &devices) {
            if (section)
                section->setInputDevices(devices);
        },
        watch.token(), m_model.clock(), m_model.services().inputDevices);
}

// May be called repeatedly: after the reset there is nothing left to cancel.
void SettingsWorkspaceModel::stopWatchingDevices()
{
    if (m_deviceWatch)
        m_deviceWatch->cancel();
    m_deviceWatch.reset();
}

void SettingsWorkspaceModel::pageHidden()
{
    stopWatchingDevices();
    m_dictation->clearOutputConflict();
    m_dictation->setPreviewAdvanced(false);
}

void SettingsWorkspaceModel::applicationActivated()
{
    // Permissions and the login entry can change outside the application while it is inactive. The
    // login state is marked stale before the signal, so that bindings read it afterwards.
    m_permissions.refresh();
    m_launchAtLogin.markStale();
    Q_EMIT appearanceChanged();
}

} // namespace vesko::app

#include "moc_settingsworkspacemodel.cpp"

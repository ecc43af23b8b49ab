// The model's background preparation of the on-device models: what the monitor installs
// through, what it reads to judge whether it may start (the rule is the recognition area's),
// and the run a request starts while no main window runs one.
#include "appmodel.h"

#include "async.h"
#include "diagnosticlogger.h"

#include <conversations/engine/conversationsmodel.h>
#include <recognition/localrecognitionservice.h>

#include <QPointer>

#include <algorithm>

namespace vesko::app {

namespace {

QCoro::Task<> pauseOn(Clock *clock, int seconds, CancellationToken token)
{
    co_await sleepOrThrow(*clock, std::chrono::seconds(seconds), token);
}

/// A new model counts among the installed engines at once, so that the engine loaded ahead of
/// a dictation follows it.
QCoro::Task<> installThenRefresh(OnDeviceRecognitionService *service, QPointer<FeatureState> features, flow::RecordingFlow *flow,
                                 RecognitionEngineChoice engine, LocalRecognitionAssets::Progress progress, CancellationToken token)
{
    co_await service->install(engine, std::move(progress), std::move(token));
    if (features)
        features->refreshInstalledEngines();
    if (flow)
        flow->localRecognitionReturned();
}

} // namespace

void AppModel::configureRecognitionAssets()
{
    auto &assets = m_features->assets;
    OnDeviceRecognitionService *service = m_services.recognition.get();
    Clock *clock = m_services.clock;
    assets.logger = &logger();
    assets.isInstalled = [service](RecognitionEngineChoice engine) { return service->isInstalled(engine); };
    assets.isBusy = [service] { return service->isBusy(); };
    assets.chosenEngine = [features = QPointer<FeatureState>(m_features.get())]() -> std::optional<RecognitionEngineChoice> {
        return features ? LocalRecognitionAssets::preparedFirst(features->recognition()) : std::nullopt;
    };
    assets.install = [service, features = QPointer<FeatureState>(m_features.get()), flow = m_services.flow.get()](
                         RecognitionEngineChoice engine, LocalRecognitionAssets::Progress progress, CancellationToken token) {
        return installThenRefresh(service, features, flow, engine, std::move(progress), std::move(token));
    };
    assets.pause = [clock](int seconds, CancellationToken token) { return pauseOn(clock, seconds, token); };
    if (::vesko::LocalRecognitionService *local = service ? service->service() : nullptr) {
        // A model a check found damaged is gone from the disk: the rows say so and it is
        // fetched again.
        connect(local, &::vesko::LocalRecognitionService::modelDamaged, this,
                [features = QPointer<FeatureState>(m_features.get())](::vesko::LocalRecognitionEngine engine) {
            if (!features)
                return;
            if (const auto choice = engineFromRaw(localengine::rawValue(engine)))
                features->assets.noteDamaged(*choice);
            features->refreshInstalledEngines();
            features->requestAssetPreparation();
        });
        // The dictations that waited for this computer's recognition (busy with a conversation
        // or an installation) go as soon as it is free again.
        connect(local, &::vesko::LocalRecognitionService::availabilityChanged, this, [this, local, wasFree = std::make_shared<bool>(true)] {
            const bool free = !local->isBusy() && !local->conversationSessionId();
            const bool freed = free && !*wasFree;
            *wasFree = free;
            if (freed && m_services.flow)
                QMetaObject::invokeMethod(
                    this, [this] { if (m_services.flow) m_services.flow->localRecognitionReturned(); }, Qt::QueuedConnection);
        });
    }
    followAssetPreparationRequests();
    letConversationsTakeOverTheTransfer();
}

void AppModel::letConversationsTakeOverTheTransfer()
{
    ::vesko::ConversationsModel *conversations = m_services.conversations ? m_services.conversations->conversationsEngine() : nullptr;
    if (!conversations || !conversations->assets().installEngine)
        return;
    ::vesko::ConversationAssets assets = conversations->assets();
    // The background preparation may be installing that very engine: it gives way (its files
    // stay and the install continues from them) instead of refusing the user's download as busy.
    assets.installEngine = [install = assets.installEngine, features = QPointer<FeatureState>(m_features.get())](
                               ::vesko::ModelProgress progress, CancellationToken token) -> QCoro::Task<> {
        if (features)
            co_await features->assets.interruptTransfer();
        co_await install(std::move(progress), std::move(token));
    };
    conversations->setAssets(std::move(assets));
}

void AppModel::followAssetPreparationRequests()
{
    m_followedPreparationRevision = m_features->assetPreparationRevision;
    connect(m_features.get(), &FeatureState::changed, this, [this] {
        if (m_features->assetPreparationRevision == m_followedPreparationRevision)
            return;
        m_followedPreparationRevision = m_features->assetPreparationRevision;
        // A turn later, so that a shown main window has started its own run by then.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (m_features->assets.isMonitoring())
                    return;
                if (m_requestedPreparation)
                    m_requestedPreparation->cancel();
                m_requestedPreparation.emplace();
                spawnDetached([weak = QPointer<AppModel>(this), token = m_requestedPreparation->token()]() -> QCoro::Task<> {
                    if (weak)
                        co_await weak->monitorRecognitionAssets(token);
                });
            },
            Qt::QueuedConnection);
    });
}

QCoro::Task<> AppModel::prepareModelAgain(RecognitionEngineChoice engine)
{
    QPointer<AppModel> self(this);
    OnDeviceRecognitionService *service = m_services.recognition.get();
    const std::vector<RecognitionEngineChoice> prepared = m_features->assets.currentEngines();
    // A model the preparation would not bring back is never deleted.
    if (!service || m_features->assets.transferEngine() == engine
        || std::find(prepared.begin(), prepared.end(), engine) == prepared.end())
        co_return;
    if (service->isInstalled(engine)) {
        co_await service->removeModel(engine);
        if (!self)
            co_return;
        logger().info(QStringLiteral("MacRecognitionAssets"), QStringLiteral("preparation:again engine=%1").arg(::vesko::rawValue(engine)));
    }
    // A run that waits out a failure, or ended on a refusal, starts over now.
    m_features->assets.reset();
    m_features->refreshInstalledEngines();
    m_features->requestAssetPreparation();
}

bool AppModel::canPrepareRecognitionAssets() const
{
    PreparationConditions conditions;
    conditions.signedIn = isAuthenticated();
    conditions.onboarded = m_hasCompletedOnboarding;
    conditions.online = m_hasInternet;
    conditions.dictating = isRecording() || isTranscribing();
    conditions.machineHot = m_services.isMachineHot && m_services.isMachineHot();
    return LocalRecognitionAssets::mayStart(conditions);
}

QCoro::Task<> AppModel::monitorRecognitionAssets(CancellationToken cancel)
{
    QPointer<AppModel> weak(this);
    std::function<bool()> canStart = [weak] { return weak && weak->canPrepareRecognitionAssets(); };
    const std::optional<QString> owner = currentOwnerID();
    co_await m_features->assets.monitor(owner, std::move(canStart), cancel);
}

} // namespace vesko::app

/*
 * Serves the audio settings by reading values from the application model and sending edits back to
 * it; only the measured size, the followed account and the retention block are kept here. A change
 * of account passes through followAccount, which replaces the block and starts a new measurement.
 * Measuring and erasing are coroutines whose disk work runs on a worker thread, and a guard
 * pointer is checked before they touch this object again.
 */
#include "audiosettingsmodel.h"

#include "appmodel.h"

#include <conversations/views/conversationaudiostorage.h>
#include <dictation/pipeline/recordingstore.h>
#include <support/async.h>
#include <support/typedsettings.h>

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

namespace vesko::app {

using namespace Qt::StringLiterals;

AudioSettingsModel::AudioSettingsModel(AppModel &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_owner(model.currentOwnerID())
{
    connect(&model, &AppModel::pendingRetriesChanged, this, &AudioSettingsModel::changed);
    connect(&model, &AppModel::isAuthenticatedChanged, this, &AudioSettingsModel::followAccount);
    connect(&model.auth(), &AuthManagerInterface::changed, this, &AudioSettingsModel::followAccount);
    // The signals report later changes only, so the account already signed in gets its block here.
    // Its owner equals m_owner, so nothing is measured yet.
    followAccount();
}

AudioSettingsModel::~AudioSettingsModel() = default;

QString AudioSettingsModel::savedAudioText(std::optional<qint64> bytes)
{
    if (!bytes)
        return u"Считаем…"_s;
    return RecordingStore::formattedByteCount(*bytes) + u" на диске"_s;
}

bool AudioSettingsModel::keepAudio() const { return m_model.saveAudioLocally(); }

void AudioSettingsModel::setKeepAudio(bool keep)
{
    m_model.defaults().setValue(u"VeskoMac.saveAudioLocally"_s, keep);
    Q_EMIT changed();
}

QString AudioSettingsModel::pendingDetail() const
{
    return u"Записей: "_s + QString::number(m_model.pendingCloudRetryCount());
}

int AudioSettingsModel::retentionDays() const { return int(m_model.audioRetentionDays()); }

void AudioSettingsModel::setRetentionDays(int days)
{
    // A number that is not one of the known periods leaves the model untouched and sends no
    // signal.
    const auto retention = retentionDaysFromRaw(days);
    if (!retention)
        return;
    m_model.setAudioRetentionDays(*retention);
    Q_EMIT changed();
}

QVariantList AudioSettingsModel::retentionOptions() const
{
    return ConversationAudioStorage::retentionOptions();
}

void AudioSettingsModel::followAccount()
{
    const auto owner = m_model.currentOwnerID();
    // A signed-in account without a block is tried again on each signal, as the service may have
    // been null before.
    const bool rebuild = owner != m_owner || (!m_storage && owner);
    if (!rebuild)
        return;
    const bool changedOwner = owner != m_owner;
    m_owner = owner;
    if (m_storage)
        m_storage->deleteLater();
    ConversationAudioService *service = owner ? m_model.conversations().audioStorageService() : nullptr;
    m_storage = service ? new ConversationAudioStorage(service, {}, this) : nullptr;
    Q_EMIT storageChanged();
    if (changedOwner)
        measure();
}

void AudioSettingsModel::measure()
{
    spawnTask(m_running, [self = QPointer(this)]() -> QCoro::Task<> {
        if (self)
            co_await self->refreshAudioBytes();
    });
}

QCoro::Task<> AudioSettingsModel::refreshAudioBytes()
{
    QPointer self(this);
    // Numbers this run: if runs 4 and 5 overlap, run 4 resumes to find 5 here and drops its bytes.
    const quint64 measurement = ++m_measurement;
    const auto owner = m_model.currentOwnerID();
    std::shared_ptr<RecordingsService> recordings = m_model.services().recordings;
    auto future = QtConcurrent::run([recordings] { return recordings->totalRecordingBytes(); });
    const qint64 bytes = co_await future;
    // A late size of an earlier measurement, or of another account, never replaces this one.
    if (!self || measurement != m_measurement || owner != m_model.currentOwnerID())
        co_return;
    m_audioBytes = bytes;
    Q_EMIT changed();
}

void AudioSettingsModel::confirmEraseAudio()
{
    spawnTask(m_running, [self = QPointer(this)]() -> QCoro::Task<> {
        if (self)
            co_await self->eraseAudio();
    });
}

QCoro::Task<> AudioSettingsModel::eraseAudio()
{
    QPointer self(this);
    std::shared_ptr<RecordingsService> recordings = m_model.services().recordings;
    auto future = QtConcurrent::run([recordings] { return recordings->removeAllRecordings(); });
    // Measuring has to wait for the removal, or it would count files about to go.
    co_await future;
    if (self)
        co_await refreshAudioBytes();
}

void AudioSettingsModel::confirmErasePending()
{
    spawnTask(m_running, [model = QPointer(&m_model)]() -> QCoro::Task<> {
        if (model)
            co_await model->deletePendingRecordings();
    });
}

} // namespace vesko::app

#include "moc_audiosettingsmodel.cpp"

#include "betapreviewmodel.h"

#include <dictation/pipeline/recordingstore.h>
#include <service/sessionstorage.h>
#include <support/applicationconfiguration.h>
#include <support/clock.h>
#include <support/iso8601.h>
#include <support/paths.h>

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QtConcurrent>

namespace vesko {

using preview::PreviewError;
using preview::Protocol;
using preview::Snapshot;

namespace {
QString modelText(const char *literal) { return QString::fromUtf8(literal); }
QString newLowerUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); }

std::optional<QDateTime> parseInternetDate(const QString &value)
{
    if (auto date = iso8601::parseFractional(value))
        return date;
    return iso8601::parsePlain(value);
}

double epochSeconds(const QDateTime &date) { return double(date.toMSecsSinceEpoch()) / 1000.0; }
} // namespace

BetaPreviewModel::BetaPreviewModel(BetaPreviewEnvironment env, QObject *parent)
    : QObject(parent)
    , m_clock(env.clock ? *env.clock : Clock::system())
    , m_persistsPreview(env.persistsPreview)
    , m_makeRecorder(env.makeRecorder ? std::move(env.makeRecorder) : preview::PreviewRecorderFactory(&preview::makeSystemPreviewRecorder))
    , m_audioFolder(env.audioFolder.isEmpty() ? defaultAudioFolder() : env.audioFolder)
    , m_protocol(std::make_unique<Protocol>(env.baseURL, m_clock, std::move(env.deviceID)))
    , m_expiryTimer(new ClockTimer(m_clock, this))
    , m_meterTimer(new ClockTimer(m_clock, this))
    , m_revision(QUuid::createUuid())
{
    m_expiryTimer->setSingleShot(true);
    connect(m_expiryTimer, &ClockTimer::timeout, this, &BetaPreviewModel::reset);
    connect(m_meterTimer, &ClockTimer::timeout, this, &BetaPreviewModel::sampleMeter);
    if (m_persistsPreview) {
        SessionStorage *storage = env.storage;
        if (!storage) {
            m_ownStorage = std::make_unique<SecretSessionStorage>(QString::fromLatin1(preview::snapshotService));
            storage = m_ownStorage.get();
        }
        m_store = std::make_unique<preview::SnapshotStore>(*storage);
    }
    const QString base = m_protocol->baseURL();

    // Restore, then drop a preview that no longer applies.
    std::optional<Snapshot> stored = m_store ? m_store->restore() : std::nullopt;
    m_snapshot = stored ? std::move(*stored) : Snapshot::fresh(m_clock.wallNow());
    // Only "<pendingID>.wav" names a kept recording; a name that is anything else, or a file
    // that is gone, counts as none.
    if (m_snapshot.audioName && (!keptAudioName() || !QFile::exists(audioPath(*m_snapshot.audioName)))) {
        m_snapshot.audioName.reset();
        m_snapshot.pendingOutput.reset();
    }
    const QDateTime now = m_clock.wallNow();
    if (!m_snapshot.createdAt.isValid() || m_snapshot.createdAt.secsTo(now) > previewLifetimeSeconds
        || (!m_snapshot.baseURL.isEmpty() && m_snapshot.baseURL != base) || (!env.owner && m_snapshot.owner))
        reset();
    m_snapshot.baseURL = base;

    m_result = m_snapshot.result;
    m_brief = m_snapshot.brief;
    m_stage = m_snapshot.stage;
    // Publishing usesBrief clears the selection; the stored one is put back.
    const auto selection = m_snapshot.styledSelection;
    setUsesBrief(m_snapshot.usesBrief.value_or(false));
    m_snapshot.styledSelection = selection;
    persistSnapshot();
    if (m_snapshot.audioName && !m_result)
        m_stage = Stage::record;

    if (env.owner) {
        const QString owner = env.owner->toLower();
        if (m_snapshot.owner && *m_snapshot.owner != owner)
            reset();
        m_snapshot.owner = owner;
        persistSnapshot();
    }
    scheduleExpiry();
}

BetaPreviewModel::~BetaPreviewModel()
{
    if (m_availabilityTask)
        m_availabilityTask->cancel();
    if (m_operationTask)
        m_operationTask->cancel();
    if (m_recorder)
        m_recorder->stop();
}

QString BetaPreviewModel::defaultAudioFolder() { return paths::applicationSupport() + QStringLiteral("/Vesko/BetaPreview"); }

// --- published state ---------------------------------------------------------------------

void BetaPreviewModel::setBusy(bool busy)
{
    if (m_isBusy == busy)
        return;
    m_isBusy = busy;
    Q_EMIT isBusyChanged();
}

void BetaPreviewModel::setRecording(bool recording)
{
    if (m_isRecording == recording)
        return;
    m_isRecording = recording;
    Q_EMIT isRecordingChanged();
}

void BetaPreviewModel::setErrorText(std::optional<QString> value)
{
    if (m_errorText == value)
        return;
    m_errorText = std::move(value);
    Q_EMIT errorTextChanged();
}

void BetaPreviewModel::setAvailability(Availability availability)
{
    if (m_availability == availability)
        return;
    m_availability = std::move(availability);
    Q_EMIT availabilityChanged();
}

void BetaPreviewModel::setMeter(double elapsed, double level)
{
    if (m_elapsed == elapsed && m_level == level)
        return;
    m_elapsed = elapsed;
    m_level = level;
    Q_EMIT meterChanged();
}

void BetaPreviewModel::publishStage(Stage stage)
{
    if (m_stage == stage)
        return;
    m_stage = stage;
    Q_EMIT stageChanged();
}

QString BetaPreviewModel::availabilityName() const
{
    switch (m_availability.kind) {
    case Availability::Kind::unavailable:
        return QStringLiteral("unavailable");
    case Availability::Kind::checking:
        return QStringLiteral("checking");
    case Availability::Kind::available:
        return QStringLiteral("available");
    }
    return QStringLiteral("checking");
}

void BetaPreviewModel::setUsesBrief(bool value)
{
    const bool changed = m_usesBrief != value;
    m_usesBrief = value;
    // Every write, also one that changes nothing, drops the styled selection.
    m_snapshot.usesBrief = value;
    m_snapshot.styledSelection.reset();
    persistSnapshot();
    if (changed)
        Q_EMIT usesBriefChanged();
    Q_EMIT snapshotChanged();
}

QString BetaPreviewModel::textToSave() const
{
    if (m_snapshot.styledSelection)
        return m_snapshot.styledSelection->text;
    if (m_usesBrief && m_brief)
        return m_brief->text;
    return m_result ? m_result->text : QString();
}

double BetaPreviewModel::levelForPower(double decibels) { return std::clamp((decibels + 50.0) / 50.0, 0.0, 1.0); }

std::optional<QString> BetaPreviewModel::keptAudioName() const
{
    if (m_snapshot.audioName && preview::isKeptRecordingName(*m_snapshot.audioName, m_snapshot.pendingID))
        return m_snapshot.audioName;
    return std::nullopt;
}

QString BetaPreviewModel::audioPath(const QString &name) const { return m_audioFolder + u'/' + name; }

// --- store and expiry --------------------------------------------------------------------

bool BetaPreviewModel::persistSnapshot()
{
    if (!m_persistsPreview)
        return true;
    return m_store->persist(m_snapshot);
}

std::optional<QDateTime> BetaPreviewModel::deadline() const
{
    if (!m_snapshot.session && !m_result && !m_snapshot.audioName)
        return std::nullopt;
    if (m_snapshot.session) {
        if (auto expiry = parseInternetDate(m_snapshot.session->expiresAt))
            return expiry;
    }
    return m_snapshot.createdAt.addSecs(qint64(previewLifetimeSeconds));
}

void BetaPreviewModel::scheduleExpiry()
{
    m_expiryTimer->stop();
    const auto due = deadline();
    if (!due)
        return;
    const qint64 ms = std::max<qint64>(0, m_clock.wallNow().msecsTo(*due));
    m_expiryTimer->start(std::chrono::milliseconds(ms));
}

void BetaPreviewModel::expireStoredPreview(SessionStorage &storage, Clock &clock, const QString &audioFolder)
{
    preview::SnapshotStore store(storage);
    const auto stored = store.restore();
    if (!stored)
        return;
    const QDateTime now = clock.wallNow();
    bool over = !stored->createdAt.isValid() || stored->createdAt.secsTo(now) > previewLifetimeSeconds;
    if (stored->session) {
        const auto expiry = parseInternetDate(stored->session->expiresAt);
        over = over || !expiry || *expiry <= now;
    }
    if (!over)
        return;
    Snapshot fresh = Snapshot::fresh(now);
    fresh.baseURL = stored->baseURL;
    store.persist(fresh);
    QDir(audioFolder.isEmpty() ? defaultAudioFolder() : audioFolder).removeRecursively();
}

// --- activity ----------------------------------------------------------------------------

BetaPreviewModel::Operation BetaPreviewModel::beginOperation()
{
    if (m_operationTask)
        m_operationTask->cancel();
    m_operationTask.emplace();
    return Operation{m_operationTask->token(), m_revision};
}

void BetaPreviewModel::cancelActivity()
{
    m_revision = QUuid::createUuid();
    if (m_operationTask)
        m_operationTask->cancel();
    m_operationTask.reset();
    m_meterTimer->stop();
    if (m_recorder) {
        m_recorder->stop();
        m_recorder.reset();
    }
    setRecording(false);
    setBusy(false);
    setMeter(m_elapsed, 0);
}

void BetaPreviewModel::reset()
{
    m_expiryTimer->stop();
    cancelActivity();
    // The phrase goes with the preview even when the folder is left in place.
    discardPreviewAudio();
    m_snapshot = Snapshot::fresh(m_clock.wallNow());
    m_snapshot.baseURL = m_protocol->baseURL();
    const bool hadResult = m_result || m_brief;
    m_result.reset();
    m_brief.reset();
    publishStage(Stage::welcome);
    if (m_usesBrief) {
        m_usesBrief = false;
        Q_EMIT usesBriefChanged();
    }
    if (hadResult)
        Q_EMIT resultChanged();
    if (m_persistsPreview)
        QDir(m_audioFolder).removeRecursively();
    persistSnapshot();
    Q_EMIT snapshotChanged();
}

void BetaPreviewModel::setStage(const QString &name)
{
    if (const auto stage = preview::stageFromText(name))
        setStage(*stage);
}

void BetaPreviewModel::setStage(Stage stage)
{
    publishStage(stage);
    m_snapshot.stage = stage;
    persistSnapshot();
}

void BetaPreviewModel::checkAvailability()
{
    if (m_availabilityTask)
        return;
    setAvailability(Availability{});
    m_availabilityTask.emplace();
    availabilityTask(m_availabilityTask->token());
}

QCoro::Task<> BetaPreviewModel::availabilityTask(CancellationToken token)
{
    const QPointer<BetaPreviewModel> self(this);
    std::exception_ptr failure;
    try {
        co_await m_protocol->fetchConfiguration(token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (!token.isCancelled())
        setAvailability(failure ? Availability::unavailable(Protocol::message(failure)) : Availability{Availability::Kind::available, {}});
    m_availabilityTask.reset();
}

// --- session -----------------------------------------------------------------------------

QCoro::Task<QString> BetaPreviewModel::sessionToken(CancellationToken token)
{
    const QPointer<BetaPreviewModel> self(this);
    const QUuid revision = m_revision;
    const std::optional<preview::Session> stored = m_snapshot.session;
    bool created = false;
    preview::Session issued;
    if (!stored) {
        created = true;
        issued = co_await m_protocol->createSession(token);
    } else {
        const QDateTime now = m_clock.wallNow();
        const auto expiry = parseInternetDate(stored->expiresAt);
        if (!expiry || *expiry <= now)
            throw PreviewError::message(modelText("Пробная сессия истекла. Продолжи с аккаунтом Vesko."));
        if (stored->tokenExpiresAt.value_or(0) > epochSeconds(now) + 60)
            co_return stored->accessToken;
        const QString refreshToken = stored->refreshToken;
        issued = co_await m_protocol->refreshSession(refreshToken, token);
    }
    if (!self || token.isCancelled() || m_revision != revision)
        throw CancelledError();
    m_snapshot.session = issued;
    if (created)
        scheduleExpiry();
    if (!persistSnapshot())
        throw PreviewError::message(modelText("Не удалось сохранить пробную сессию."));
    co_return issued.accessToken;
}

QCoro::Task<> BetaPreviewModel::ensureSession(bool consent, CancellationToken token)
{
    if (!consent) {
        if (m_snapshot.consentVersion != QLatin1String(preview::currentConsentVersion))
            throw PreviewError::message(modelText("Подтверди новые условия пробы в Vesko."));
        co_return;
    }
    const QPointer<BetaPreviewModel> self(this);
    const QUuid revision = m_revision;
    const QString access = co_await sessionToken(token);
    if (!self)
        throw CancelledError();
    const QString version = co_await m_protocol->sendConsent(access, token);
    if (!self || token.isCancelled() || m_revision != revision)
        throw CancelledError();
    m_snapshot.consentVersion = version;
    Q_EMIT snapshotChanged();
    if (!persistSnapshot())
        throw PreviewError::message(modelText("Не удалось сохранить согласие на устройстве."));
}

// --- recording ---------------------------------------------------------------------------

void BetaPreviewModel::startRecording(bool consent)
{
    if (m_isBusy || m_isRecording)
        return;
    if (m_availability.kind != Availability::Kind::available) {
        checkAvailability();
        return;
    }
    setErrorText(std::nullopt);
    setBusy(true);
    startRecordingTask(consent, beginOperation());
}

QCoro::Task<> BetaPreviewModel::startRecordingTask(bool consent, Operation operation)
{
    const QPointer<BetaPreviewModel> self(this);
    std::exception_ptr failure;
    try {
        co_await ensureSession(consent, operation.token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        if (isCurrent(operation.revision)) {
            setBusy(false);
            setErrorText(Protocol::message(failure));
        }
        co_return;
    }
    if (operation.token.isCancelled() || !isCurrent(operation.revision))
        co_return;
    setBusy(false);
    // Microphone access is not asked on Linux: the sound server grants it.
    startRecorder();
}

void BetaPreviewModel::startRecorder()
{
    discardPreviewAudio();
    const QString id = newLowerUuid();
    const QString name = id + QStringLiteral(".wav");
    std::unique_ptr<preview::PreviewRecorder> recorder;
    if (paths::ensurePrivateDir(m_audioFolder)) {
        paths::excludeFromBackup(m_audioFolder);
        recorder = m_makeRecorder();
        if (recorder && !recorder->record(audioPath(name)))
            recorder.reset();
    }
    if (!recorder) {
        cancelActivity();
        discardPreviewAudio();
        m_snapshot.pendingID.reset();
        persistSnapshot();
        setErrorText(modelText("Не удалось начать запись. Проверь микрофон."));
        Q_EMIT snapshotChanged();
        return;
    }
    if (!m_snapshot.session && !m_result)
        m_snapshot.createdAt = m_clock.wallNow();
    m_recorder = std::move(recorder);
    m_snapshot.audioPrepared = false;
    m_snapshot.pendingOutput = preview::PreviewOutput::raw;
    m_snapshot.audioName = name;
    m_snapshot.pendingID = id;
    setMeter(0, m_level);
    setRecording(true);
    persistSnapshot();
    scheduleExpiry();
    Q_EMIT snapshotChanged();
    m_meterTimer->start(100ms);
}

void BetaPreviewModel::sampleMeter()
{
    if (!m_isRecording || !m_recorder) {
        m_meterTimer->stop();
        return;
    }
    m_recorder->updateMeters();
    setMeter(m_recorder->currentTime(), levelForPower(m_recorder->averagePower()));
    if (m_elapsed >= recordingLimitSeconds)
        stopRecording();
}

void BetaPreviewModel::stopRecording()
{
    if (!m_isRecording || !m_recorder)
        return;
    m_recorder->stop();
    m_recorder.reset();
    m_meterTimer->stop();
    setRecording(false);
    setMeter(m_elapsed, 0);
    processRecording(false);
}

void BetaPreviewModel::discardPreviewAudio()
{
    if (const auto name = keptAudioName())
        QFile::remove(audioPath(*name));
    m_snapshot.audioName.reset();
    m_snapshot.pendingOutput.reset();
}

void BetaPreviewModel::discardRecording()
{
    cancelActivity();
    discardPreviewAudio();
    m_snapshot.pendingID.reset();
    setErrorText(std::nullopt);
    persistSnapshot();
    Q_EMIT snapshotChanged();
}

std::optional<QByteArray> BetaPreviewModel::preparedUploadAudio(const QString &path)
{
    if (const auto bytes = paths::readFileNoFollow(path)) {
        if (RecordingStore::isCanonicalWAV(*bytes))
            return bytes;
    }
    auto converted = RecordingStore::convertToWAV(path);
    if (!converted || converted->isEmpty())
        return std::nullopt;
    return converted;
}

// --- processing --------------------------------------------------------------------------

void BetaPreviewModel::processRecording(bool consent)
{
    if (!keptAudioName())
        return;
    setBusy(true);
    processRecordingTask(consent, beginOperation());
}

QCoro::Task<> BetaPreviewModel::processRecordingTask(bool consent, Operation operation)
{
    const QPointer<BetaPreviewModel> self(this);
    const auto name = keptAudioName();
    if (!name)
        co_return;
    const QString path = audioPath(*name);
    bool failed = false;
    std::optional<QByteArray> prepared;
    try {
        co_await ensureSession(consent, operation.token);
        auto work = [path] { return preparedUploadAudio(path); };
        prepared = co_await QtConcurrent::run(std::move(work));
    } catch (...) {
        failed = true;
    }
    if (!self)
        co_return;
    if (!failed && (operation.token.isCancelled() || !isCurrent(operation.revision)))
        co_return;
    if (!failed)
        failed = !prepared || !paths::writeFileAtomically(path, *prepared);
    if (failed) {
        if (isCurrent(operation.revision)) {
            setBusy(false);
            setErrorText(modelText("Не удалось подготовить запись. Попробуй записать ещё раз."));
        }
        co_return;
    }
    m_snapshot.audioPrepared = true;
    persistSnapshot();
    Q_EMIT snapshotChanged();
    setBusy(false);
    continueProcessing(false);
}

void BetaPreviewModel::continueProcessing(bool consent)
{
    if (m_isBusy || !keptAudioName() || !m_snapshot.pendingID)
        return;
    if (m_snapshot.audioPrepared)
        runOperation(Step::transcribe, *m_snapshot.pendingID, consent);
    else
        processRecording(consent);
}

void BetaPreviewModel::shorten(bool consent)
{
    if (m_isBusy || !m_result || m_result->text.isEmpty() || m_brief)
        return;
    if (!m_snapshot.briefID) {
        m_snapshot.briefID = newLowerUuid();
        persistSnapshot();
    }
    runOperation(Step::brief, m_result->requestID, consent);
}

void BetaPreviewModel::runOperation(Step step, QString requestID, bool consent)
{
    setErrorText(std::nullopt);
    setBusy(true);
    operationTask(step, std::move(requestID), consent, beginOperation());
}

QCoro::Task<> BetaPreviewModel::operationTask(Step step, QString requestID, bool consent, Operation operation)
{
    const QPointer<BetaPreviewModel> self(this);
    std::exception_ptr failure;
    try {
        if (step == Step::transcribe)
            co_await transcribe(requestID, consent, operation);
        else
            co_await requestBrief(requestID, consent, operation);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure && !operation.token.isCancelled() && isCurrent(operation.revision))
        setErrorText(Protocol::message(failure));
    if (isCurrent(operation.revision))
        setBusy(false);
}

QCoro::Task<> BetaPreviewModel::transcribe(QString requestID, bool consent, Operation operation)
{
    const QPointer<BetaPreviewModel> self(this);
    co_await ensureSession(consent, operation.token);
    if (!self)
        throw CancelledError();
    const auto name = keptAudioName();
    if (!name)
        throw PreviewError::message(modelText("Пробная запись недоступна."));
    const auto audio = paths::readFileNoFollow(audioPath(*name));
    if (!audio)
        throw std::runtime_error("the kept recording cannot be read");
    const QString boundary = Protocol::newBoundary();
    QByteArray body = Protocol::multipartBody(requestID, QStringLiteral("ru"), boundary,
                                              m_snapshot.pendingOutput.value_or(preview::PreviewOutput::raw), *audio);
    if (!persistSnapshot())
        throw PreviewError::message(modelText("Не удалось сохранить состояние пробы на устройстве. Повтори попытку."));
    const QString access = co_await sessionToken(operation.token);
    if (!self)
        throw CancelledError();
    const BetaPreviewResult result = co_await m_protocol->sendTranscription(std::move(body), boundary, access, operation.token);
    if (!self || operation.token.isCancelled() || !isCurrent(operation.revision))
        co_return;
    applyResult(result);
}

void BetaPreviewModel::applyResult(const BetaPreviewResult &result)
{
    m_snapshot.brief.reset();
    m_snapshot.briefID.reset();
    m_brief.reset();
    if (m_usesBrief) {
        m_usesBrief = false;
        Q_EMIT usesBriefChanged();
    }
    m_snapshot.usesBrief = false;
    m_snapshot.styleResults.reset();
    m_snapshot.styleIDs.reset();
    m_snapshot.styledSelection.reset();
    m_snapshot.saveText.reset();
    m_snapshot.saveID = newLowerUuid();
    m_snapshot.saveUsesBrief.reset();
    m_result = result;
    m_snapshot.result = result;
    discardPreviewAudio();
    m_snapshot.stage = Stage::result;
    publishStage(Stage::result);
    persistSnapshot();
    Q_EMIT resultChanged();
    Q_EMIT snapshotChanged();
    if (result.text.trimmed().isEmpty())
        setErrorText(modelText("Не удалось разобрать речь. Попробуй ещё раз."));
}

QCoro::Task<> BetaPreviewModel::requestBrief(QString transcriptionRequestID, bool consent, Operation operation)
{
    const QPointer<BetaPreviewModel> self(this);
    co_await ensureSession(consent, operation.token);
    if (!self)
        throw CancelledError();
    const QString briefID = m_snapshot.briefID.value_or(QString());
    if (!persistSnapshot())
        throw PreviewError::message(modelText("Не удалось сохранить состояние пробы на устройстве. Повтори попытку."));
    const QString access = co_await sessionToken(operation.token);
    if (!self)
        throw CancelledError();
    const BetaPreviewResult brief = co_await m_protocol->sendStylization(briefID, transcriptionRequestID, access, operation.token);
    if (!self || operation.token.isCancelled() || !isCurrent(operation.revision))
        co_return;
    m_brief = brief;
    m_snapshot.brief = brief;
    Q_EMIT resultChanged();
    m_usesBrief = true;
    Q_EMIT usesBriefChanged();
    m_snapshot.usesBrief = true;
    m_snapshot.styledSelection.reset();
    persistSnapshot();
    Q_EMIT snapshotChanged();
}

QUrl BetaPreviewModel::consentURL() { return ApplicationConfiguration::sitePage(QStringLiteral("/preview-consent")); }

} // namespace vesko

#include "moc_betapreviewmodel.cpp"

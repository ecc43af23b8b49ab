/*
 * Computes the microphone picker's rows and notes from the last inventory and the host's stored
 * choice, and runs a live check that opens the chosen microphone and shows its level. A check is a
 * coroutine tagged with a session ID; stopping clears the ID, and the coroutine compares it after
 * each wait, so a superseded run changes nothing. Levels enter through ingestLevel, which feeds
 * the smoothed meter and moves the check between its states. Starting goes through stopProbe
 * first, so one check at most is current.
 */
#include "microphonepicker.h"

#include "async.h"
#include "audiocapture.h"
#include "audiocaptureerror.h"
#include "clock.h"

#include <QVariantMap>

#include <algorithm>

namespace vesko {

namespace {
// Shares the stored-choice string with real device uids, so it has to be tested before a device
// lookup. An absent choice means automatic instead.
const QString kSystemChoice = QString::fromLatin1(kSystemDefaultInputUID);
} // namespace

// ---- level meter -------------------------------------------------------------------------

MicrophoneLevelMeter::MicrophoneLevelMeter(Clock &clock, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
{
}

void MicrophoneLevelMeter::start()
{
    // Cleared even when the loop already runs, since the silence verdict of runCheck reads the
    // peak of the current check.
    m_peak = 0;
    if (m_loop)
        return;
    m_loop = new ClockTimer(m_clock, this);
    connect(m_loop, &ClockTimer::timeout, this, &MicrophoneLevelMeter::step);
    // About 30 steps a second. The factors in step() apply per tick, so another interval would
    // also change how fast the bar moves.
    m_loop->start(std::chrono::milliseconds(33));
}

void MicrophoneLevelMeter::reset()
{
    if (m_loop) {
        m_loop->stop();
        // Deferred deletion, because a handler of levelChanged may end up here while the timer's
        // own timeout is still being delivered.
        m_loop->deleteLater();
        m_loop = nullptr;
    }
    m_target = 0;
    m_peak = 0;
    if (m_level != 0) {
        m_level = 0;
        Q_EMIT levelChanged();
    }
}

bool MicrophoneLevelMeter::isRunning() const { return m_loop != nullptr; }

void MicrophoneLevelMeter::step()
{
    // Rises fast and falls slowly: towards 1 the level goes 0, 0.5, 0.75; towards 0 it goes 1,
    // 0.86, 0.74.
    const float k = m_level < m_target ? 0.5f : 0.14f;
    const float next = m_level + k * (m_target - m_level);
    // Tiny moves are dropped to spare the views. A falling level therefore rests near 0.007 when
    // the target is 0; reset() is what brings it to exactly 0.
    if (std::abs(next - m_level) > 0.001f) {
        m_level = next;
        Q_EMIT levelChanged();
    }
}

// ---- probe capture over AudioCapture ------------------------------------------------------

namespace {
// Holds the capture without owning it. Once the capture is gone, stop and device changes do
// nothing and a start counts as cancelled.
class AudioCaptureProbe final : public MicrophoneProbeCapture {
public:
    AudioCaptureProbe(AudioCapture &capture, std::function<void(float)> ingest)
        : m_capture(&capture)
    {
        // The capture is also the context object, so the connection ends with the capture and not
        // with this probe. Whatever ingest refers to must stay valid that long.
        QObject::connect(&capture, &AudioCapture::currentLevelChanged, &capture,
                         [c = &capture, ingest] { ingest(c->currentLevel()); });
    }
    QCoro::Task<> start(QUuid sessionID) override
    {
        QPointer<AudioCapture> capture = m_capture;
        if (!capture)
            throw CancelledError();
        co_await capture->start(nullptr, sessionID);
    }
    void stop(QUuid sessionID) override
    {
        if (m_capture)
            m_capture->stop(sessionID);
    }
    void setPreferredInputDevice(std::optional<QString> uid) override
    {
        if (m_capture)
            m_capture->setPreferredInputDevice(std::move(uid));
    }

private:
    QPointer<AudioCapture> m_capture;
};
} // namespace

std::unique_ptr<MicrophoneProbeCapture> makeProbeCapture(AudioCapture &capture, std::function<void(float)> ingest)
{
    return std::make_unique<AudioCaptureProbe>(capture, std::move(ingest));
}

// ---- picker ------------------------------------------------------------------------------------

MicrophonePickerModel::MicrophonePickerModel(Host host, std::unique_ptr<MicrophoneProbeCapture> probe,
                                                   Clock &clock, QObject *parent)
    : QObject(parent)
    , m_host(std::move(host))
    , m_probe(std::move(probe))
    , m_clock(clock)
    , m_meter(clock)
{
    // The properties share one notify signal, so a moving level makes the views read the rows
    // again as well, up to about 30 times a second.
    connect(&m_meter, &MicrophoneLevelMeter::levelChanged, this, &MicrophonePickerModel::changed);
}

// Closes the microphone while the probe, the meter and the other members that stopProbe uses still
// exist.
MicrophonePickerModel::~MicrophonePickerModel() { stopProbe(); }

QString MicrophonePickerModel::buttonTitle(const std::optional<QString> &stored,
                                              const std::vector<AudioInputDevice> &devices)
{
    if (!stored)
        return QStringLiteral("Автоматически");
    if (*stored == kSystemChoice)
        return QStringLiteral("Как в системе");
    for (const auto &d : devices) {
        if (d.uid == *stored)
            return d.name;
    }
    return QStringLiteral("Микрофон недоступен");
}

void MicrophonePickerModel::inventoryChanged(const AudioInputInventory &inventory)
{
    m_inventory = inventory;
    m_loaded = true;
    const auto stored = m_host.storedChoice();
    // A selected wired device is listed among the other microphones, so that section opens to keep
    // the selection visible. It isn't folded again here when the choice changes.
    if (stored) {
        for (const auto &d : AudioInputInventory::externalWiredDevices(m_inventory.devices)) {
            if (d.uid == *stored)
                m_showOther = true;
        }
    }
    Q_EMIT changed();
    autoStartProbe();
}

void MicrophonePickerModel::setShowOther(bool show)
{
    if (m_showOther == show)
        return;
    m_showOther = show;
    Q_EMIT changed();
}

bool MicrophonePickerModel::isBusy() const
{
    // An automatic retry in the background does not make the picker busy, though canProbe() still
    // refuses a check during it.
    return m_host.isRecording() || (m_host.isTranscribing() && !m_host.automaticRetryRunning());
}

bool MicrophonePickerModel::selectedDeviceMissing() const
{
    const auto stored = m_host.storedChoice();
    // Before the first inventory an empty list proves nothing, so no device is reported missing
    // yet.
    if (!m_loaded || !stored || *stored == kSystemChoice)
        return false;
    return std::none_of(m_inventory.devices.begin(), m_inventory.devices.end(),
                        [&](const AudioInputDevice &d) { return d.uid == *stored; });
}

std::optional<AudioInputDevice> MicrophonePickerModel::activeDevice() const
{
    const auto stored = m_host.storedChoice();
    const auto &devices = m_inventory.devices;
    if (stored && *stored != kSystemChoice) {
        for (const auto &d : devices) {
            if (d.uid == *stored)
                return d;
        }
        // A stored device that is absent is not replaced by another one here, in line with
        // selectedDeviceMissing().
        return std::nullopt;
    }
    if (stored) {
        if (const auto *d = AudioInputInventory::device(devices, m_inventory.systemDefaultID))
            return *d;
        return std::nullopt;
    }
    // Automatic choice: the fallback device, which depends on the lid, comes first; the system
    // default is taken when there is none.
    if (auto fb = AudioInputInventory::fallbackDevice(devices, m_host.lidClosed()))
        return fb;
    if (const auto *d = AudioInputInventory::device(devices, m_inventory.systemDefaultID))
        return *d;
    return std::nullopt;
}

std::optional<AudioInputDevice> MicrophonePickerModel::hiddenSelection() const
{
    const auto stored = m_host.storedChoice();
    if (!stored)
        return std::nullopt;
    for (const auto &d : m_inventory.devices) {
        // rows() gives built-in and virtual devices no row of their own, so a choice of this kind
        // would leave the list without a selected row; hiddenSelectionNote() explains it.
        if (d.uid == *stored && (d.isBuiltIn || d.isVirtual))
            return d;
    }
    return std::nullopt;
}

QString MicrophonePickerModel::automaticDescription() const
{
    const bool avoid = m_host.lidClosed();
    // Has to pick in the same order as the automatic branch of activeDevice(), or the text would
    // name a different device from the one checked.
    std::optional<AudioInputDevice> d = AudioInputInventory::fallbackDevice(m_inventory.devices, avoid);
    if (!d) {
        if (const auto *s = AudioInputInventory::device(m_inventory.devices, m_inventory.systemDefaultID))
            d = *s;
    }
    if (!d)
        return m_loaded ? QStringLiteral("Подключи микрофон, чтобы начать диктовку.") : QStringLiteral("Ищем доступный микрофон…");
    if (d->isBuiltIn)
        return d->name + QStringLiteral(". Наушники остаются для прослушивания.");
    // A Bluetooth device skips this text even with the lid closed and gets the system-input text
    // below.
    if (!d->isBluetooth && m_host.lidClosed())
        return d->name
            + QStringLiteral(". Крышка ноутбука закрыта, поэтому микрофон рядом с экраном. Наушники остаются для прослушивания.");
    return d->name + QStringLiteral(". Используется системный вход, потому что встроенного микрофона нет.");
}

QString MicrophonePickerModel::systemDescription() const
{
    const auto *s = AudioInputInventory::device(m_inventory.devices, m_inventory.systemDefaultID);
    QString text = s ? QStringLiteral("Микрофон из системных настроек. Сейчас: ") + s->name + QStringLiteral(".")
                     : QStringLiteral("Микрофон из системных настроек.");
    if (s && s->isBluetooth)
        text += QStringLiteral(" Bluetooth-вход может подключаться с задержкой.");
    return text;
}

std::vector<MicrophoneRow> MicrophonePickerModel::rows() const
{
    const auto stored = m_host.storedChoice();
    // The bar stays visible through silence too; idle and failed are the two states that hide it.
    const bool levelState = m_probeState == ProbeState::starting || m_probeState == ProbeState::listening
        || m_probeState == ProbeState::heard || m_probeState == ProbeState::noSignal;
    std::vector<MicrophoneRow> out;
    auto add = [&](MicrophoneRow row) {
        row.showsLevel = row.selected && levelState;
        out.push_back(std::move(row));
    };
    // The values follow the field order of MicrophoneRow. The false before the last one is
    // showsLevel, which add() overwrites from the selection and the check's state.
    add({QStringLiteral("Автоматически"), false, true, automaticDescription(), !stored, false, std::nullopt});
    for (const auto &d : m_inventory.devices) {
        if (!d.isBluetooth)
            continue;
        // An empty stored choice compares unequal to any uid, so under the automatic choice no
        // device row is selected.
        add({d.name, true, false,
             QStringLiteral("Bluetooth-микрофон может подключаться с задержкой и пропускать начало фразы. Для быстрой "
                            "диктовки рекомендуем встроенный микрофон компьютера."),
             stored == d.uid, false, d.uid});
    }
    const auto *s = AudioInputInventory::device(m_inventory.devices, m_inventory.systemDefaultID);
    add({QStringLiteral("Как в системе"), s && s->isBluetooth, false, systemDescription(), stored == kSystemChoice, false,
         kSystemChoice});
    return out;
}

std::vector<MicrophoneRow> MicrophonePickerModel::otherRows() const
{
    const auto stored = m_host.storedChoice();
    const bool levelState = m_probeState == ProbeState::starting || m_probeState == ProbeState::listening
        || m_probeState == ProbeState::heard || m_probeState == ProbeState::noSignal;
    std::vector<MicrophoneRow> out;
    for (const auto &d : AudioInputInventory::externalWiredDevices(m_inventory.devices)) {
        MicrophoneRow row{d.name, false, false, QStringLiteral("Отдельный источник звука"), stored == d.uid, false, d.uid};
        row.showsLevel = row.selected && levelState;
        out.push_back(row);
    }
    return out;
}

std::optional<QString> MicrophonePickerModel::otherDevicesLabel() const
{
    const auto n = AudioInputInventory::externalWiredDevices(m_inventory.devices).size();
    if (n == 0)
        return std::nullopt;
    return QStringLiteral("Другие микрофоны (%1)").arg(n);
}

std::optional<QString> MicrophonePickerModel::hiddenSelectionNote() const
{
    const auto d = hiddenSelection();
    if (!d)
        return std::nullopt;
    return QStringLiteral("Сейчас выбран ") + d->name
        + QStringLiteral(". Выбери «Автоматически», чтобы перейти на рекомендуемый микрофон.");
}

std::optional<QString> MicrophonePickerModel::emptyLabel() const
{
    if (m_loaded && m_inventory.devices.empty())
        return QStringLiteral("Доступные микрофоны не найдены");
    return std::nullopt;
}

void MicrophonePickerModel::choose(const QVariant &uid)
{
    // The automatic row carries an empty QVariant as its value; it comes back here as null and
    // clears the stored choice.
    m_host.selectInputDevice(uid.isNull() || !uid.isValid() ? std::nullopt : std::optional<QString>(uid.toString()));
}

QVariantList MicrophonePickerModel::rowsValue() const
{
    QVariantList list;
    for (const auto &r : rows()) {
        QVariantMap m;
        m.insert(QStringLiteral("title"), r.title);
        m.insert(QStringLiteral("warning"), r.warning);
        m.insert(QStringLiteral("recommended"), r.recommended);
        m.insert(QStringLiteral("subtitle"), r.subtitle);
        m.insert(QStringLiteral("selected"), r.selected);
        m.insert(QStringLiteral("showsLevel"), r.showsLevel);
        m.insert(QStringLiteral("value"), r.value ? QVariant(*r.value) : QVariant());
        list.push_back(m);
    }
    return list;
}

// ---- live check ------------------------------------------------------------------------------

bool MicrophonePickerModel::isActiveState(ProbeState s) const
{
    return s == ProbeState::starting || s == ProbeState::listening || s == ProbeState::heard || s == ProbeState::noSignal;
}

bool MicrophonePickerModel::probeActive() const { return isActiveState(m_probeState); }

bool MicrophonePickerModel::canProbe() const
{
    // Stricter than isBusy(): any transcription blocks a check, an automatic retry included.
    return m_loaded && !m_inventory.devices.empty() && !selectedDeviceMissing() && !m_host.isRecording()
        && !m_host.isTranscribing();
}

void MicrophonePickerModel::setProbeState(ProbeState state)
{
    // ingestLevel can report the same state for level after level; this keeps the views from being
    // notified each time.
    if (m_probeState == state)
        return;
    m_probeState = state;
    Q_EMIT changed();
}

void MicrophonePickerModel::stopProbe()
{
    // The ID goes first: if cancelling resumes runCheck at once, it finds a different ID and
    // leaves without touching the state set here.
    const auto id = std::exchange(m_probeID, std::nullopt);
    if (m_probeCancel)
        m_probeCancel->cancel();
    m_probeCancel.reset();
    m_probeTask.reset();
    if (id && m_probe)
        m_probe->stop(*id);
    m_meter.reset();
    setProbeState(ProbeState::idle);
}

void MicrophonePickerModel::startProbe()
{
    stopProbe();
    const QUuid id = QUuid::createUuid();
    m_probeID = id;
    setProbeState(ProbeState::starting);
    m_meter.start();
    // Queued on the probe's own driver before the start, so the start sees it.
    m_probe->setPreferredInputDevice(m_host.storedChoice());
    m_probeCancel.emplace();
    // QCoro tasks begin running when called, so runCheck may get as far as its first wait inside
    // this line. The ID, the state, the meter and the device have to be set before it.
    m_probeTask.emplace(runCheck(id, m_probeCancel->token()));
}

void MicrophonePickerModel::toggleProbe()
{
    if (probeActive())
        stopProbe();
    else
        startProbe();
}

QCoro::Task<> MicrophonePickerModel::runCheck(QUuid id, CancellationToken cancel)
{
    // The model may be destroyed while the coroutine waits, so after each co_await self is tested
    // before any member is used.
    QPointer<MicrophonePickerModel> self(this);
    std::exception_ptr failure;
    try {
        co_await m_probe->start(id);
        if (!self || self->m_probeID != id)
            co_return;
        self->setProbeState(ProbeState::listening);
        co_await sleepOrThrow(self->m_clock, std::chrono::seconds(4), cancel);
        if (!self || self->m_probeID != id)
            co_return;
        // Looks at the raw peak since the start, not the smoothed level. A state of heard is left
        // alone, as it already proves a signal.
        if (self->m_probeState == ProbeState::listening && self->m_meter.peak() <= 0.02f)
            self->setProbeState(ProbeState::noSignal);
        // A normal end keeps the ID and the capture, so the microphone goes on feeding the meter
        // until stopProbe().
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || self->m_probeID != id)
        co_return;
    // Reached after a failure or cancellation of the current run: it undoes what startProbe() set
    // up, since no stopProbe() did.
    self->m_probe->stop(id);
    self->m_probeID.reset();
    self->m_probeCancel.reset();
    self->m_meter.reset();
    self->setProbeState(isCancellation(failure) ? ProbeState::idle : ProbeState::failed);
    // Dropping the task last: this coroutine is its body.
    auto keep = std::move(self->m_probeTask);
    self->m_probeTask.reset();
    (void)keep;
}

void MicrophonePickerModel::autoStartProbe()
{
    // canProbe() comes before the flag is set, so an attempt blocked by a recording or an empty
    // list does not use up the one automatic start. A Bluetooth device does use it up.
    if (m_autoStarted || !canProbe())
        return;
    m_autoStarted = true;
    // Linux has no microphone permission to ask for; a Bluetooth device is never started
    // by itself.
    const auto device = activeDevice();
    if (device && device->isBluetooth)
        return;
    startProbe();
}

void MicrophonePickerModel::restartProbeIfRunning()
{
    // Read before stopProbe(), which resets the state to idle. A failed check does not count as
    // active and is not restarted.
    const bool wasActive = probeActive();
    stopProbe();
    const auto device = activeDevice();
    if (wasActive && canProbe() && !(device && device->isBluetooth))
        startProbe();
}

void MicrophonePickerModel::screensChanged()
{
    ++m_screens;
    Q_EMIT changed();
    // Screens affect the device only under the automatic choice, through lidClosed(); with a
    // stored choice a running check goes on undisturbed.
    if (!m_host.storedChoice())
        restartProbeIfRunning();
}

void MicrophonePickerModel::ingestLevel(float x)
{
    // Stretches the useful range over the bar: 0.25 and below gives 0, 0.575 gives 0.5, and 0.9
    // and above gives 1.
    m_meter.setTarget(std::clamp((x - 0.25f) / 0.65f, 0.0f, 1.0f));
    m_meter.notePeak(x);
    // Levels that arrive while the microphone is starting count towards the meter and the peak but
    // don't move the state.
    if (!m_probeID || m_probeState == ProbeState::starting)
        return;
    // Once heard, later silence does not take it back. A faint 0.03 after the silence verdict
    // returns to listening, while from listening it changes nothing.
    if (x > 0.5f)
        setProbeState(ProbeState::heard);
    else if (x > 0.02f && m_probeState == ProbeState::noSignal)
        setProbeState(ProbeState::listening);
}

QString MicrophonePickerModel::statusText() const
{
    switch (m_probeState) {
    case ProbeState::idle:
        return QStringLiteral(
            "Нажми «Слушать», чтобы увидеть уровень звука. Проверка остаётся на компьютере, аудио не сохраняется.");
    case ProbeState::starting:
        return QStringLiteral("Подключаем микрофон…");
    case ProbeState::listening:
        return QStringLiteral("Скажи несколько слов: полоска у выбранного микрофона покажет громкость.");
    case ProbeState::heard:
        return QStringLiteral("Микрофон тебя слышит. Аудио не сохраняется.");
    case ProbeState::noSignal:
        return QStringLiteral("Звук не поступает. Проверь микрофон или выбери другой.");
    case ProbeState::failed:
        return QStringLiteral("Не удалось подключить микрофон. Выбери другой и попробуй ещё раз.");
    }
    return {};
}

QString MicrophonePickerModel::levelAccessibilityValue() const
{
    return QStringLiteral("Уровень звука %1 процентов").arg(static_cast<int>(m_meter.level() * 100.0f));
}

} // namespace vesko

#include "moc_microphonepicker.cpp"

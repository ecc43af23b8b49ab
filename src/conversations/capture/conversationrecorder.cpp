// The recorder: microphone, call samples, devices, restarts and the stop.
#include "conversationrecorder.h"

#include "clock.h"

#include <conversations/records/conversationerror.h>

#include <cmath>
#include <unistd.h>


namespace vesko {

namespace {

std::string text(const QString &s) { return s.toStdString(); }

json::Json textList(const QStringList &list)
{
    json::Json array = json::Json::array();
    for (const QString &s : list)
        array.push_back(s.toStdString());
    return array;
}

QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

} // namespace

// The control queue is held by reference and must outlive the recorder. The writer queue is the
// recorder's own and runs on the same clock.
ConversationRecorder::ConversationRecorder(QString folder, std::shared_ptr<ConversationCaptureLog> log,
                                                 CaptureQueue &control, double chunkSeconds,
                                                 ConversationCaptureDevices devices)
    : m_folder(std::move(folder))
    , m_log(std::move(log))
    , m_control(control)
    , m_devices(std::move(devices))
    , m_clock(m_devices.clock ? *m_devices.clock : Clock::system())
    , m_writer(std::make_unique<CaptureQueue>(m_clock, QStringLiteral("vesko.conversation.writer")))
    , m_chunkFrames(static_cast<qint64>(chunkSeconds * 16000.0))
{
    // The time marks begin at the present, so silence() counts from creation and not from the
    // clock's zero.
    const double t = now();
    m_lastMicSound = t;
    m_lastCallSound = t;
    m_micStartedAt = t;
    m_sharingCheckedAt = t;
}

ConversationRecorder::~ConversationRecorder()
{
    // No callback holds the recorder, so this runs on the owner's thread or the control
    // queue, never inside a callback. Sources are closed first; the writer then finishes
    // what is queued (a recorder never stopped loses only its open chunk).
    bool hadTap = false;
    {
        std::lock_guard guard(m_lock);
        m_active = false;
        // Whoever swaps m_hasTap to false stops the microphone; stop(), a restart and this
        // destructor therefore do not stop the same stream twice.
        hadTap = std::exchange(m_hasTap, false);
    }
    // The sources are stopped outside the lock, because their callbacks take it too.
    if (auto *call = m_devices.callAudio.get())
        call->stop();
    if (hadTap)
        m_devices.microphone->stop();
    // Ended by hand while the other members still exist: queued tasks hold a bare this and use the
    // chunk files, the canceller and the lock.
    m_writer.reset();
}

double ConversationRecorder::now() const { return toSeconds(m_clock.uptimeNow()); }

void ConversationRecorder::log(const std::string &kind, json::Json fields)
{
    if (m_log)
        m_log->append(kind, std::move(fields));
}

QString ConversationRecorder::chunkFileName(const QString &track, int index)
{
    // Track "mic" with index 7 gives "mic-0007.caf". Four digits are a minimum width, so index
    // 10000 is written in full.
    return track + QString::asprintf("-%04d.caf", index);
}

// --- start and the microphone -----------------------------------------------------------------

void ConversationRecorder::start()
{
    // A microphone failure throws out of start() before m_active is set. Call audio that is
    // missing or fails to start is just logged, and the recording goes on with the microphone.
    log("microphone_preparing");
    startMicrophone();
    {
        std::lock_guard guard(m_lock);
        // From here receiveCall accepts samples and configurationChanged may ask for a restart;
        // until now both return early.
        m_active = true;
    }
    std::weak_ptr<ConversationRecorder> weak = weak_from_this();
    if (auto *call = m_devices.callAudio.get()) {
        // The call audio is stopped before the recorder goes away, so its callbacks may
        // hold it by pointer; taking a reference there could end the recorder on their thread.
        call->setEvent([this](const std::string &kind, json::Json fields) { log(kind, std::move(fields)); });
        // The callback just posts, because outputChanged may restart the microphone, which is the
        // control queue's work. The posted task holds a weak reference and does nothing once the
        // recorder is gone.
        call->setOutputChanged([this, weak] {
            m_control.post([weak] {
                if (auto recorder = weak.lock())
                    recorder->outputChanged();
            });
        });
    }
    {
        std::lock_guard guard(m_lock);
        // Both marks are set again so that the time spent preparing the microphone does not count
        // as silence.
        m_lastMicSound = now();
        m_lastCallSound = m_lastMicSound;
    }
    logDevices(QStringLiteral("start"));
    if (auto *call = m_devices.callAudio.get()) {
        try {
            call->start([this](std::vector<float> samples) { receiveCall(std::move(samples)); });
        } catch (const std::exception &e) {
            log("call_audio_unavailable", {{"message", text(errorText(e))}});
        }
    } else {
        log("call_audio_unavailable", {{"message", "Звук звонка недоступен"}});
    }
    json::Json started = {{"call_audio", m_devices.callAudio && m_devices.callAudio->running()},
                          {"tracks", true}};
    {
        std::lock_guard guard(m_lock);
        if (m_micFormatRate)
            started["mic_rate"] = *m_micFormatRate;
        else
            started["mic_rate"] = 0;
        started["echo_cancellation"] = m_echoCancellation;
    }
    log("capture_started", std::move(started));
}

// Cancellation is wanted when the preference is on, the output is speakers and no app is listed as
// using the microphone. The list is fetched after the first two hold, so a non-empty list means
// that sharing alone ruled it out.
std::pair<bool, QStringList> ConversationRecorder::echoCancellationWanted()
{
    const bool preference = m_devices.echoPreference;
    QStringList users;
    const bool speakers = preference && m_devices.system->outputIsSpeakers();
    if (speakers)
        users = m_devices.system->microphoneUsers();
    return {preference && speakers && users.isEmpty(), users};
}

// Resolves the saved choice to a device in the current list, and a saved device that is not there
// falls back to the automatic choice. An empty result makes startMicrophone keep the device the
// microphone already has.
std::optional<AudioInputDevice> ConversationRecorder::chooseInputDevice()
{
    auto &system = *m_devices.system;
    const std::optional<AudioDeviceID> defaultID = system.defaultInput();
    const std::vector<AudioInputDevice> devices = system.inputDevices();
    const auto automatic = [&]() -> std::optional<AudioInputDevice> {
        // The inventory's pick comes before the system default, which serves here as the second
        // resort.
        if (auto device = AudioInputInventory::fallbackDevice(devices, system.avoidBuiltIn()))
            return device;
        if (const auto *byID = AudioInputInventory::device(devices, defaultID))
            return *byID;
        return std::nullopt;
    };
    const auto &saved = m_devices.savedInputUID;
    if (!saved)
        return automatic();
    if (*saved == QLatin1String(kSystemDefaultInputUID)) {
        if (const auto *byID = AudioInputInventory::device(devices, defaultID))
            return *byID;
        return automatic();
    }
    for (const auto &device : devices) {
        if (device.uid == *saved)
            return device;
    }
    return automatic();
}

// Runs at the start and again for each restart, so the device, the canceller and the format are
// decided afresh. It throws when there is no usable format or the stream fails to start;
// restartMicrophone turns that into another try.
void ConversationRecorder::startMicrophone()
{
    const auto [wanted, apps] = echoCancellationWanted();
    if (!apps.isEmpty())
        log("echo_cancellation_skipped", {{"reason", "microphone_shared"}, {"apps", textList(apps)}});
    std::unique_ptr<ConversationEchoCanceller> canceller;
    if (wanted) {
        canceller = m_devices.makeEchoCanceller ? m_devices.makeEchoCanceller() : nullptr;
        if (!canceller)
            log("echo_cancellation_unavailable", {{"message", "Подавление эха на этом компьютере недоступно"}});
    }
    {
        std::lock_guard guard(m_lock);
        // Records what is really in use, not what was wanted: it stays false when the factory
        // yields no canceller.
        m_echoCancellation = canceller != nullptr;
        m_firstChannelOnly = m_echoCancellation;
    }
    // The canceller runs over the stream of any input, so the chosen device is used either way.
    auto &microphone = *m_devices.microphone;
    if (const auto device = chooseInputDevice()) {
        // A failed selection is logged and not fatal; recording goes on with whatever device the
        // microphone has.
        if (device->id != microphone.currentDevice()) {
            try {
                microphone.selectDevice(*device);
            } catch (const std::exception &e) {
                log("microphone_select_failed", {{"device", text(device->name)}, {"message", text(errorText(e))}});
            }
        }
    }
    // Read after the selection, since another device may bring another format. The negated
    // comparison below also rejects a rate that is not a number.
    const ConversationMicrophone::Format format = microphone.format();
    if (!(format.rate > 0) || format.channels == 0)
        throw conversationError(QStringLiteral("Не найден микрофон"));
    // The task is stored in a std::function, which needs a copyable callable, and a captured
    // unique_ptr would not be one. The pointer travels raw, and the task takes ownership.
    auto *cancellerRaw = canceller.release();
    // The converter and the canceller are used on the writer, so they are replaced there. The wait
    // ends before the new stream starts, so its first block meets the new rate and a fresh
    // converter.
    runOnWriter([this, rate = format.rate, cancellerRaw] {
        m_micRate = rate;
        m_micConverter.reset();
        m_canceller.reset(cancellerRaw);
    });
    {
        std::lock_guard guard(m_lock);
        m_micFormatRate = format.rate;
    }
    // The stream is closed before the recorder goes away (see the destructor).
    microphone.start([this](const MicrophoneBlock &block) { processMicrophone(block); },
                     [this] { configurationChanged(); });
    {
        std::lock_guard guard(m_lock);
        m_hasTap = true;
        m_micStartedAt = now();
    }
    log("microphone_started", {{"rate", format.rate}, {"channels", format.channels}});
}

// Runs in the microphone's callback: measures the block, applies the gain and hands it to the
// writer. Levels are taken before the gain, so the silence mark, the speech time and the reports
// describe the input as it came.
void ConversationRecorder::processMicrophone(const MicrophoneBlock &block)
{
    bool firstChannelOnly = false;
    {
        std::lock_guard guard(m_lock);
        firstChannelOnly = m_firstChannelOnly;
    }
    std::optional<MonoBuffer> mono = conversationMonoBuffer(block, firstChannelOnly);
    if (!mono)
        return;
    for (float &x : mono->samples) {
        if (!std::isfinite(x))
            x = 0.0f; // a broken device's values are no sound; they would spoil the levels too
    }
    const auto [peak, rms] = peakAndRms(mono->samples.data(), mono->samples.size());
    const double t = now();
    bool adapt = false;
    std::optional<json::Json> levels;
    bool checkSharing = false;
    {
        std::lock_guard guard(m_lock);
        m_micPeak = std::max(m_micPeak, peak);
        // A peak of 0.003 is about -50 dBFS; quieter blocks let the silence time grow.
        if (peak > 0.003f)
            m_lastMicSound = t;
        // Speech time adds up block lengths: 480 samples at 48000 Hz add 0.01 seconds.
        if (rms >= speechLevel && mono->rate > 0)
            m_speechSeconds += static_cast<double>(mono->samples.size()) / mono->rate;
        noteLevel(m_micLevels, rms);
        // The gain may adapt once the stream is 1.5 seconds old and, on speakers, after half a
        // second without loud call sound. Otherwise the other side's voice, picked up from the
        // speakers, would steer the microphone's gain.
        adapt = t - m_micStartedAt > 1.5 && (!m_onSpeakers || t - m_lastCallSpeech >= 0.5);
        m_levelSum += rms;
        m_levelCount += 1;
        // 80000 frames are 5 seconds of written audio. The sums restart with each report, so
        // mic_rms is the mean and call_peak the maximum since the previous one.
        if (m_written - m_levelsLoggedAt >= 80000) {
            levels = json::Json{{"t", static_cast<double>(m_written) / 16000.0},
                                {"mic_rms", static_cast<double>(m_levelSum / static_cast<float>(m_levelCount == 0 ? 1 : m_levelCount))},
                                {"call_peak", static_cast<double>(m_callWindowPeak)},
                                {"mic_gain", static_cast<double>(m_micGain)}};
            m_levelsLoggedAt = m_written;
            m_levelSum = 0;
            m_levelCount = 0;
            m_callWindowPeak = 0;
        }
        if (t - m_sharingCheckedAt > 2.0) {
            // Marked at once, so the blocks of the next two seconds do not post the check again.
            m_sharingCheckedAt = t;
            checkSharing = true;
        }
    }
    if (levels)
        log("levels", std::move(*levels));
    // The gain is computed outside the lock, and its result is then published under it for
    // micGain() and the reports.
    const float gain = m_gainControl.step(adapt, rms);
    {
        std::lock_guard guard(m_lock);
        m_micGain = gain;
    }
    applyGainAndSoftClip(mono->samples, gain);
    // The regular microphone blocks serve as the timer for the call audio's watchdog.
    if (auto *call = m_devices.callAudio.get())
        call->checkWatchdog();
    if (checkSharing) {
        std::weak_ptr<ConversationRecorder> weak = weak_from_this();
        // Asking the system who uses the microphone is left to the control queue, so this callback
        // does not wait for the answer.
        m_control.post([weak] {
            if (auto self = weak.lock())
                self->checkMicrophoneSharing();
        });
    }
    postToWriter([this, block = std::move(*mono)]() mutable { writeBlock(std::move(block)); });
}

// Runs in the call audio's callback. Samples are counted as 16000 per second and wait in
// m_pendingCall until writeBlock pairs them with microphone samples.
void ConversationRecorder::receiveCall(std::vector<float> samples)
{
    const auto [peak, rms] = peakAndRms(samples.data(), samples.size());
    for (float &x : samples) {
        if (!std::isfinite(x))
            x = 0.0f;
    }
    const double t = now();
    std::lock_guard guard(m_lock);
    // Samples that arrive before the recorder is active, or after the stop has begun, are dropped.
    if (!m_active)
        return;
    m_pendingCall.insert(m_pendingCall.end(), samples.begin(), samples.end());
    m_callFrames += static_cast<qint64>(samples.size());
    m_callPeak = std::max(m_callPeak, peak);
    m_callWindowPeak = std::max(m_callWindowPeak, peak);
    if (peak > 0.002f)
        m_lastCallSound = t;
    // Ten times the threshold for mere sound: this mark means the other side is talking and holds
    // back the microphone's gain on speakers.
    if (peak > 0.02f)
        m_lastCallSpeech = t;
    if (rms >= speechLevel)
        m_speechSeconds += static_cast<double>(samples.size()) / 16000.0;
    noteLevel(m_callLevels, rms);
    const auto size = static_cast<qint64>(m_pendingCall.size());
    // If the microphone stalls, the oldest call samples go first, which bounds both the memory and
    // the lag between the tracks. At 300 samples over the limit, the first 300 are erased and
    // added to the dropped count.
    if (size > pendingCallLimit) {
        const qint64 excess = size - pendingCallLimit;
        m_pendingCall.erase(m_pendingCall.begin(), m_pendingCall.begin() + excess);
        m_droppedCall += excess;
    }
}

void ConversationRecorder::logDevices(const QString &reason)
{
    // The system is asked before the lock is taken, so the audio callbacks do not wait for it.
    auto &system = *m_devices.system;
    const bool speakers = system.outputIsSpeakers();
    const CaptureDeviceFacts input = system.input(m_devices.microphone->currentDevice());
    const std::optional<CaptureDeviceFacts> outputFacts = system.output();
    const QString outputName = outputFacts ? outputFacts->name : QStringLiteral("нет");
    const QString outputKind = outputFacts ? outputFacts->kind : QStringLiteral("—");
    json::Json event;
    {
        std::lock_guard guard(m_lock);
        const auto output = speakers ? ConversationAudio::Output::speakers : ConversationAudio::Output::headphones;
        // Updated before the test for a repeat, because writeOutputLocked needs every output class
        // seen and the gain needs the present one, even when no new span is added.
        m_outputs.insert(output);
        m_onSpeakers = speakers;
        DeviceSpan span{static_cast<double>(m_written) / 16000.0, input.name, input.kind, input.rate, outputName,
                        outputKind, m_echoCancellation, reason};
        // Compared with the latest span alone, leaving out time and reason: a repeated notice adds
        // nothing, while going back to an earlier device adds a new span.
        if (!m_spans.empty()) {
            const DeviceSpan &last = m_spans.back();
            if (last.input == span.input && last.inputRate == span.inputRate && last.output == span.output
                && last.processing == span.processing)
                return;
        }
        m_spans.push_back(span);
        event = {{"t", span.t},
                 {"reason", text(reason)},
                 {"input", text(span.input)},
                 {"input_kind", text(span.inputKind)},
                 {"input_rate", span.inputRate},
                 {"output", text(span.output)},
                 {"output_kind", text(span.outputKind)},
                 {"output_class", text(ConversationAudio::rawValue(output))},
                 {"voice_processing", span.processing}};
    }
    log("devices", std::move(event));
}

void ConversationRecorder::configurationChanged()
{
    {
        std::lock_guard guard(m_lock);
        if (!m_active || m_stopped)
            return;
        // Set before the task is posted, so state() already shows the restart while the task waits
        // in the queue.
        m_restarting = true;
    }
    std::weak_ptr<ConversationRecorder> weak = weak_from_this();
    m_control.post([weak] {
        if (auto self = weak.lock())
            self->restartMicrophone(0);
    });
}

// Closes the old stream and opens a new one, in up to four tries. Failures of attempts 0, 1 and 2
// wait 0.5, 1 and 2 seconds; a failure of attempt 3 gives up and clears m_restarting.
void ConversationRecorder::restartMicrophone(int attempt)
{
    bool hadTap = false;
    {
        std::lock_guard guard(m_lock);
        // The stop may have come while this task was queued or delayed, and the microphone must
        // not be opened again after it.
        if (!m_active || m_stopped) {
            m_restarting = false;
            return;
        }
        m_restarting = true;
        hadTap = std::exchange(m_hasTap, false);
    }
    if (hadTap)
        m_devices.microphone->stop();
    try {
        startMicrophone();
    } catch (const std::exception &e) {
        log("microphone_restart_failed", {{"message", text(errorText(e))}, {"attempt", attempt}});
        if (attempt <= 2) {
            static constexpr double delays[] = {0.5, 1.0, 2.0};
            std::weak_ptr<ConversationRecorder> weak = weak_from_this();
            m_control.schedule(seconds(delays[attempt]), [weak, attempt] {
                if (auto self = weak.lock())
                    self->restartMicrophone(attempt + 1);
            });
            // m_restarting stays true during the wait, so the state shows a restart still under
            // way.
            return;
        }
        std::lock_guard guard(m_lock);
        m_restarting = false;
        return;
    }
    double t = 0;
    double rate = 0;
    {
        std::lock_guard guard(m_lock);
        t = static_cast<double>(m_written) / 16000.0;
        rate = m_micFormatRate.value_or(0);
    }
    log("microphone_restarted", {{"mic_rate", rate}, {"t", t}, {"attempt", attempt}});
    logDevices(QStringLiteral("microphone_changed"));
    // Cleared after the new devices are logged, so the end of the restart is visible only once the
    // span list is up to date.
    std::lock_guard guard(m_lock);
    m_restarting = false;
}

// A new output concerns the microphone only if it changes whether echo should be cancelled, for
// example on going from speakers to headphones. Then a restart adds or drops the canceller;
// otherwise the devices are just logged.
void ConversationRecorder::outputChanged()
{
    {
        std::lock_guard guard(m_lock);
        if (!m_active || m_stopped)
            return;
    }
    // The factory is part of the test: without one, cancellation could be wanted but never on, and
    // each output change on speakers would restart the microphone.
    const bool wanted = echoCancellationWanted().first && m_devices.makeEchoCanceller;
    if (wanted == echoCancellation()) {
        logDevices(QStringLiteral("output_changed"));
        return;
    }
    {
        std::lock_guard guard(m_lock);
        m_restarting = true;
    }
    restartMicrophone(0);
}

// Gives up the canceller when another app takes the microphone: the restart asks
// echoCancellationWanted again, finds the users and goes on without it. A later restart or output
// change can turn it on again.
void ConversationRecorder::checkMicrophoneSharing()
{
    if (!echoCancellation())
        return;
    const QStringList users = m_devices.system->microphoneUsers();
    if (users.isEmpty())
        return;
    log("echo_cancellation_off", {{"reason", "microphone_shared"}, {"apps", textList(users)}});
    configurationChanged();
}

// --- stop --------------------------------------------------------------------------------------

void ConversationRecorder::stop()
{
    // The order matters. The flags go first, so callbacks and waiting restarts turn back; then the
    // sources stop, so no more blocks are queued; then the last chunk is flushed behind the blocks
    // already queued. A second call returns at once.
    bool hadTap = false;
    {
        std::lock_guard guard(m_lock);
        if (m_stopped)
            return;
        m_stopped = true;
        m_active = false;
        hadTap = std::exchange(m_hasTap, false);
    }
    if (auto *call = m_devices.callAudio.get())
        call->stop();
    if (hadTap)
        m_devices.microphone->stop();
    runOnWriter([this] { flushChunk(); });
    json::Json complete;
    {
        std::lock_guard guard(m_lock);
        // Set after the flush, so a reader that sees sealed also sees the last clip in the same
        // state.
        m_sealed = true;
        writeOutputLocked();
        complete = {{"written_frames", static_cast<std::int64_t>(m_written)},
                    {"call_frames", static_cast<std::int64_t>(m_callFrames)},
                    {"dropped_call_frames", static_cast<std::int64_t>(m_droppedCall)},
                    {"chunks", m_closed.size()},
                    {"mic_peak", static_cast<double>(m_micPeak)},
                    {"call_peak", static_cast<double>(m_callPeak)},
                    {"mic_gain", static_cast<double>(m_micGain)},
                    {"echo_cancellation", m_echoCancellation}};
    }
    log("capture_complete", std::move(complete));
}

// Holds a shared reference, unlike the other posted tasks, so the recorder lives until the stop
// and the completion have run. The completion is called even if the recorder was already stopped,
// as stop() then simply returns.
void ConversationRecorder::schedule(std::function<void()> completion)
{
    m_control.post([self = shared_from_this(), completion = std::move(completion)] {
        self->stop();
        if (completion)
            completion();
    });
}

// --- state ---------------------------------------------------------------------------------------

ConversationCaptureState ConversationRecorder::state() const
{
    ConversationCaptureState state;
    // The call audio is asked before the lock is taken; the fields below are read under one lock
    // and so belong to the same moment.
    state.callAudioRunning = m_devices.callAudio && m_devices.callAudio->running();
    std::lock_guard guard(m_lock);
    state.engineRunning = m_hasTap;
    state.restarting = m_restarting;
    state.closed = m_closed;
    state.sealed = m_sealed;
    state.error = m_error;
    // Either enough seconds above the fixed speech level or a clear rise over a track's own floor
    // counts, so a quiet voice can still be noticed.
    state.heardSpeech = m_speechSeconds >= speechSeconds || risesAboveFloor(m_micLevels) || risesAboveFloor(m_callLevels);
    return state;
}

void ConversationRecorder::noteLevel(LevelSpread &spread, float rms)
{
    // Zero and values that are not numbers count as -120 dB, since their logarithm could not be
    // rounded to a bin. An rms of 0.1 gives -20 dB and bin 100; 1.0 and louder land in bin 120.
    const double decibels = rms > 0 && std::isfinite(rms) ? 20.0 * std::log10(double(rms)) : -120.0;
    const auto bin = static_cast<std::size_t>(std::clamp(std::lround(decibels), -120L, 0L) + 120);
    ++spread[bin];
}

// Tells a varying sound from a steady one: the loudest block must stand well above the level that
// the quietest fifth of the blocks reaches. Steady noise fills neighbouring bins and does not
// pass.
bool ConversationRecorder::risesAboveFloor(const LevelSpread &spread)
{
    std::uint64_t total = 0;
    for (const auto count : spread)
        total += count;
    if (total == 0)
        return false;
    std::size_t floor = 0;
    for (std::uint64_t seen = 0; floor < spread.size(); ++floor) {
        seen += spread[floor];
        // With 100 blocks, the floor is the bin that holds the 20th quietest. Multiplying by 5
        // avoids the rounding of an integer division.
        if (seen * 5 >= total)
            break;
    }
    std::size_t loudest = spread.size() - 1;
    // Finds the highest bin in use. Bins start at -120 dB, so the 30 tested below stands for -90.
    while (loudest > 0 && spread[loudest] == 0)
        --loudest;
    // Below -90 dBFS nothing is heard, whatever the floor.
    return loudest >= 30 && loudest >= floor + riseAboveFloorDecibels;
}

// Seconds since the last audible microphone and call sound, in that order.
std::pair<double, double> ConversationRecorder::silence() const
{
    const double t = now();
    std::lock_guard guard(m_lock);
    return {t - m_lastMicSound, t - m_lastCallSound};
}

// Returns a copy taken under the lock, so the caller can go through it while the writer adds
// clips.
QList<ConversationClip> ConversationRecorder::closed() const
{
    std::lock_guard guard(m_lock);
    return m_closed;
}

bool ConversationRecorder::sealed() const
{
    std::lock_guard guard(m_lock);
    return m_sealed;
}

std::optional<QString> ConversationRecorder::error() const
{
    std::lock_guard guard(m_lock);
    return m_error;
}

bool ConversationRecorder::restarting() const
{
    std::lock_guard guard(m_lock);
    return m_restarting;
}

std::vector<ConversationRecorder::DeviceSpan> ConversationRecorder::spans() const
{
    std::lock_guard guard(m_lock);
    return m_spans;
}

std::set<ConversationAudio::Output> ConversationRecorder::outputs() const
{
    std::lock_guard guard(m_lock);
    return m_outputs;
}

bool ConversationRecorder::echoCancellation() const
{
    std::lock_guard guard(m_lock);
    return m_echoCancellation;
}

float ConversationRecorder::micGain() const
{
    std::lock_guard guard(m_lock);
    return m_micGain;
}

qint64 ConversationRecorder::droppedCall() const
{
    std::lock_guard guard(m_lock);
    return m_droppedCall;
}

qint64 ConversationRecorder::pendingCall() const
{
    std::lock_guard guard(m_lock);
    return static_cast<qint64>(m_pendingCall.size());
}

void ConversationRecorder::postToWriter(std::function<void()> work) { m_writer->post(std::move(work)); }

// Posts the work and then drains the queue, so callers can rely on its effects, and on those of
// the tasks queued before it, once this returns.
void ConversationRecorder::runOnWriter(std::function<void()> work)
{
    m_writer->post(std::move(work));
    m_writer->drain();
}

void ConversationRecorder::drainWriter() { m_writer->drain(); }

} // namespace vesko

#pragma once
// @brief The recorder of one conversation: the microphone and the call's audio, brought to
// 16 kHz mono, kept aligned sample for sample, mixed, and written as three tracks of chunk
// files ("chunk-0000.caf", "mic-0000.caf", "call-0000.caf", …) into the conversation folder,
// with "output.json" at the end and every noteworthy step in the capture log.
//
// Threads: microphone blocks arrive on the audio thread and are only measured, gained and
// posted; conversion, pairing with call samples, mixing and file writing run on the writer
// thread "vesko.conversation.writer"; start, stop, restarts, output changes and sharing
// checks run on the control queue handed in. `m_lock` guards what crosses them.
//
//   auto recorder = std::make_shared<ConversationRecorder>(folder, log, control, 3.0, devices);
//   recorder->start();           // on `control`; throws the microphone's error
//   ...
//   recorder->schedule([] {});   // stops on `control`: last chunk, "output.json"

#include "capturedevices.h"
#include "echocanceller.h"
#include "micconverter.h"

#include <array>
#include <audio/capturequeue.h>
#include <conversations/engine/conversationcapture.h>
#include <conversations/records/conversationaudio.h>
#include <conversations/records/conversationcapturelog.h>

#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace vesko {

/// The devices and services one recorder works with.
struct ConversationCaptureDevices {
    std::unique_ptr<ConversationMicrophone> microphone;
    std::unique_ptr<ConversationCallAudio> callAudio; ///< absent: no call audio
    std::shared_ptr<ConversationAudioSystem> system;
    /// Makes the echo canceller when it is wanted; absent, or answering nothing: unavailable.
    std::function<std::unique_ptr<ConversationEchoCanceller>()> makeEchoCanceller;
    /// "VeskoMac.conversationEchoCancellation" (missing = true).
    bool echoPreference = true;
    /// "VeskoMac.inputDeviceUID"; absent: no saved choice.
    std::optional<QString> savedInputUID;
    Clock *clock = nullptr; ///< absent: the system clock
};

class ConversationRecorder final : public ConversationCapturing,
                                      public std::enable_shared_from_this<ConversationRecorder> {
public:
    /// A combination of devices from a moment of the recording on.
    struct DeviceSpan {
        double t = 0;
        QString input;
        QString inputKind;
        double inputRate = 0;
        QString output;
        QString outputKind;
        bool processing = false;
        QString reason;
        bool operator==(const DeviceSpan &) const = default;
    };

    ConversationRecorder(QString folder, std::shared_ptr<ConversationCaptureLog> log, CaptureQueue &control,
                            double chunkSeconds, ConversationCaptureDevices devices);
    ~ConversationRecorder() override;

    /// On the control queue. Throws the microphone's error; call audio failing does not.
    void start() override;
    /// On the control queue; once. Seals the last chunk and writes "output.json".
    void stop() override;

    // ConversationCapturing
    ConversationCaptureState state() const override;
    void schedule(std::function<void()> completion) override;

    /// Seconds since the last microphone and the last call sound, on the uptime clock.
    std::pair<double, double> silence() const;
    ConversationCallAudio *callAudio() const { return m_devices.callAudio.get(); }

    QList<ConversationClip> closed() const;
    bool sealed() const;
    std::optional<QString> error() const;
    bool restarting() const;
    std::vector<DeviceSpan> spans() const;
    std::set<ConversationAudio::Output> outputs() const;
    bool echoCancellation() const;
    float micGain() const;
    qint64 droppedCall() const;
    qint64 pendingCall() const;

    /// The audio thread's work for one block (public for the benchmark and tests).
    void processMicrophone(const MicrophoneBlock &block);
    /// The call audio's delivery of 16 kHz samples.
    void receiveCall(std::vector<float> samples);
    /// The stream was moved, suspended or failed: restart the microphone.
    void configurationChanged();
    /// The default output changed.
    void outputChanged();
    /// Lets every queued block be written (writer thread); for tests and the benchmark.
    void drainWriter();

    static QString chunkFileName(const QString &track, int index);
    static QString outputFileName() { return QStringLiteral("output.json"); }
    static constexpr qint64 pendingCallLimit = 8000;
    /// A block whose RMS reaches this level (about -40 dBFS, before the gain) counts as
    /// speech; a recording with this many seconds of it on either track holds speech.
    static constexpr float speechLevel = 0.01f;
    static constexpr double speechSeconds = 0.5;
    /// Quiet speech (a quiet room, a low microphone gain) stays below that level but still
    /// rises this far above the track's own noise floor (its quietest fifth of blocks); only
    /// a track that does neither, or holds digital silence, counts as silent.
    static constexpr int riseAboveFloorDecibels = 12;
    /// Block levels of one track in whole decibels, 0 for -120 dBFS and below to 120 for 0 dBFS.
    using LevelSpread = std::array<std::uint32_t, 121>;
    static void noteLevel(LevelSpread &spread, float rms);
    static bool risesAboveFloor(const LevelSpread &spread);

private:
    /// One open track file of the current chunk (conversationchunks.cpp).
    struct ChunkFile {
        int fd = -1;
        SNDFILE *file = nullptr;
        QString path;
        static std::unique_ptr<ChunkFile> create(const QString &path);
        void write(const float *samples, qint64 frames);
        ~ChunkFile();
    };
    double now() const;
    void log(const std::string &kind, json::Json fields = json::Json::object());
    void startMicrophone();
    std::pair<bool, QStringList> echoCancellationWanted();
    std::optional<AudioInputDevice> chooseInputDevice();
    void logDevices(const QString &reason);
    void restartMicrophone(int attempt);
    void checkMicrophoneSharing();
    void postToWriter(std::function<void()> work);
    void runOnWriter(std::function<void()> work);
    // writer thread
    void writeBlock(MonoBuffer block);
    void appendTracks(const std::vector<float> &mix, const std::vector<float> &mic, const std::vector<float> &call);
    std::optional<ConversationClip> closeChunk();
    void flushChunk();
    void recordWriteError(const QString &message);
    void writeOutputLocked();

    const QString m_folder;
    std::shared_ptr<ConversationCaptureLog> m_log;
    CaptureQueue &m_control;
    ConversationCaptureDevices m_devices;
    Clock &m_clock;
    std::unique_ptr<CaptureQueue> m_writer;
    const qint64 m_chunkFrames;

    // writer thread alone
    ConversationMicConverter m_micConverter;
    std::unique_ptr<ConversationEchoCanceller> m_canceller;
    std::map<QString, std::unique_ptr<ChunkFile>> m_files;
    qint64 m_chunkStart = 0;
    qint64 m_chunkWritten = 0;
    int m_chunkIndex = 0;
    std::optional<double> m_micRate;
    // audio thread alone
    ConversationMicGain m_gainControl;

    mutable std::mutex m_lock;
    bool m_firstChannelOnly = false;
    bool m_echoCancellation = false;
    float m_micPeak = 0;
    float m_micGain = 1;
    float m_callPeak = 0;
    double m_speechSeconds = 0;
    LevelSpread m_micLevels{};
    LevelSpread m_callLevels{};
    double m_lastMicSound = 0;
    double m_lastCallSound = 0;
    double m_lastCallSpeech = -1e18;
    bool m_onSpeakers = false;
    double m_micStartedAt = 0;
    double m_sharingCheckedAt = 0;
    std::set<ConversationAudio::Output> m_outputs;
    std::vector<DeviceSpan> m_spans;
    float m_levelSum = 0;
    qint64 m_levelCount = 0;
    float m_callWindowPeak = 0;
    qint64 m_levelsLoggedAt = 0;
    QList<ConversationClip> m_closed;
    std::vector<float> m_pendingCall;
    qint64 m_written = 0;
    qint64 m_callFrames = 0;
    qint64 m_droppedCall = 0;
    bool m_active = false;
    bool m_stopped = false;
    bool m_sealed = false;
    bool m_hasTap = false;
    bool m_restarting = false;
    std::optional<QString> m_error;
    std::optional<double> m_micFormatRate;
};

} // namespace vesko

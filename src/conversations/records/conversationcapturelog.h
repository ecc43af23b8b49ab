#pragma once
// @brief The diagnostic journal of one conversation recording.
//
// "capture-events.jsonl" in the conversation folder: one compact JSON object per line, keys
// sorted, each line ended by a line feed, only ever appended (a log made again for the same
// folder continues the file). Every object has "kind" (what happened) and "uptime" (seconds
// of the monotonic clock when the line was made); the other members depend on the kind:
//
//   capture_preparing, microphone_preparing, echo_cancellation_skipped {reason, apps},
//   echo_cancellation_unavailable {message}, microphone_select_failed {device, message},
//   microphone_started {rate, channels}, devices {t, reason, input, input_kind, input_rate,
//   output, output_kind, output_class, voice_processing}, call_audio_unavailable {message},
//   capture_started {mic_rate, call_audio, echo_cancellation, tracks}, call_audio_started
//   {clock, rate, channels}, call_audio_rebuilt {reason}, call_audio_rebuild_failed {reason,
//   message}, levels {t, mic_rms, call_peak, mic_gain}, microphone_restart_failed {message,
//   attempt}, microphone_restarted {mic_rate, t, attempt}, echo_cancellation_off {reason,
//   apps}, capture_write_error {message}, capture_complete {written_frames, call_frames,
//   dropped_call_frames, chunks, mic_peak, call_peak, mic_gain, echo_cancellation}
//
// append() is called from audio callbacks and any other thread: it only stamps the line and
// queues it; one writer thread serialises and appends the lines in the order they were
// queued, so lines never interleave and "uptime" never decreases. A line that cannot be
// written is lost; one holding a non-finite number is dropped rather than written with null.
// The file is 0600 and is never opened through a link.
//
//   auto log = std::make_shared<ConversationCaptureLog>(folder);   // throws FileSystemError
//   log->append("microphone_started", {{"rate", 48000.0}, {"channels", 1}});

#include <QString>

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace vesko {
class Clock;

class ConversationCaptureLog {
public:
    /// Continues or creates the log of `folder`, which must exist. `clock` absent: the system's.
    explicit ConversationCaptureLog(const QString &folder, Clock *clock = nullptr);
    /// Writes what is still queued, then closes the file.
    ~ConversationCaptureLog();
    ConversationCaptureLog(const ConversationCaptureLog &) = delete;
    ConversationCaptureLog &operator=(const ConversationCaptureLog &) = delete;

    static QString fileName() { return QStringLiteral("capture-events.jsonl"); }
    /// Lines queued beyond this are dropped, so a stuck disk never grows memory without end.
    static constexpr std::size_t queueLimit = 65536;

    /// Queues one line: `fields` (a JSON object) with "kind" and "uptime" set over any of its own.
    void append(const std::string &kind, nlohmann::json fields = nlohmann::json::object());
    /// Blocks until every line queued so far has been written. For shutdown and tests.
    void flush();
    /// Lines dropped because the queue was full or they could not be encoded.
    std::size_t droppedLines() const;

private:
    struct Line {
        std::string kind;
        nlohmann::json fields;
        double uptime = 0;
    };
    void run();

    Clock &m_clock;
    int m_fd = -1;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Line> m_queue;
    std::size_t m_dropped = 0;
    bool m_writing = false;
    bool m_stopping = false;
    std::thread m_writer;
};

} // namespace vesko

#pragma once
// What the test desktop's speaker plays: the monitor of its null sink recorded with parec
// (48 kHz mono), and the means to find a known sound in it.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

namespace vesko::test {

class SinkRecorder {
public:
    /// Records `source` (by default the speaker's monitor) through the server in the
    /// environment (PULSE_SERVER), from now on.
    explicit SinkRecorder(QString source = QStringLiteral("vesko_speaker.monitor"),
                          QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());
    ~SinkRecorder();
    /// Whether parec runs and its stream delivers.
    bool started();
    /// Everything recorded since the last call, -1 ... 1.
    std::vector<float> take();
    /// Keeps appending what is recorded to `heard` until `done(heard)` holds; false when
    /// `limit` passes first. Waits on what was heard, never on a guess of how long it takes.
    bool recordUntil(std::vector<float> &heard, const std::function<bool(const std::vector<float> &)> &done,
                     std::chrono::milliseconds limit = std::chrono::seconds(20));

private:
    QProcess m_parec;
};

/// How alike `heard` from `at` and `sound` from `from` are over `count` samples: the
/// normalised correlation, 1 for the same shape at any loudness.
double likeness(const std::vector<float> &heard, long at, const std::vector<float> &sound, size_t from, size_t count);
/// The position in heard[from, to) where the first `count` samples of `sound` match best,
/// with their likeness.
std::pair<long, double> findSound(const std::vector<float> &heard, long from, long to, const std::vector<float> &sound,
                                  size_t count);
/// The first sample louder than `threshold` from `from` on, or -1.
long onset(const std::vector<float> &samples, float threshold = 0.01f, size_t from = 0);
/// One past the last sample louder than `threshold`, or -1.
long offset(const std::vector<float> &samples, float threshold = 0.01f);
/// Whether `heard` holds a sound louder than `threshold` followed by `quiet` of silence.
bool endsInQuiet(const std::vector<float> &heard, std::chrono::milliseconds quiet, float threshold = 0.01f);
/// Writes `samples` (48 kHz mono) to `path` as a WAV, for a person to listen to what a
/// failed test heard.
bool saveWav(const std::vector<float> &samples, const QString &path);
/// The amplitude of the tone at `frequency` in samples [from, from + count) at 48 kHz.
double toneAmplitude(const std::vector<float> &samples, size_t from, size_t count, double frequency);

} // namespace vesko::test

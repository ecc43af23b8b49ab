// A microphone that hands over a second of old audio when its stream opens, on the test
// desktop: a pipe source set as the default source, fed in real time by the test. A phrase is
// spoken after the key goes down, ended by a marker tone, and the key goes up as the marker
// ends. The dictation becomes text, and its upload holds the marker in its last second and
// none of the old audio: the backlog costs nothing at the end of what was said.
#include "e2esupport.h"

#include "flacencoder.h"

#include <QProcess>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <mutex>
#include <numbers>
#include <thread>
#include <unistd.h>

using namespace vesko;
using namespace vesko::e2e;

namespace {

constexpr int kPipeRate = 16000;
constexpr int kBlock = 160; // 10 ms
constexpr double kBacklogHz = 2500;
constexpr double kMarkerHz = 1000;
constexpr int kMarkerMs = 400;

QString pactl(const QStringList &arguments, bool *ok = nullptr)
{
    QProcess p;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), pulseServer());
    p.setProcessEnvironment(environment);
    p.start(QStringLiteral("pactl"), arguments);
    const bool done = p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (ok)
        *ok = done;
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

/// A pipe source as the desktop's default source while it lives; the former default after.
class PipeMicrophone {
public:
    static constexpr const char *name = "vesko_backlog_mic";

    explicit PipeMicrophone(const QString &fifo) : m_fifo(fifo)
    {
        m_formerDefault = pactl({QStringLiteral("get-default-source")});
        bool ok = false;
        m_module = pactl({QStringLiteral("load-module"), QStringLiteral("module-pipe-source"), QStringLiteral("source_name=") + QLatin1String(name),
                          QStringLiteral("file=") + fifo, QStringLiteral("format=s16le"), QStringLiteral("rate=%1").arg(kPipeRate),
                          QStringLiteral("channels=1")},
                         &ok);
        if (!ok)
            m_module.clear();
    }
    ~PipeMicrophone()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_formerDefault.isEmpty())
            pactl({QStringLiteral("set-default-source"), m_formerDefault});
        if (!m_module.isEmpty())
            pactl({QStringLiteral("unload-module"), m_module});
    }

    /// Loaded, made the default source, and open for writing.
    bool ready()
    {
        if (m_module.isEmpty())
            return false;
        bool ok = false;
        pactl({QStringLiteral("set-default-source"), QLatin1String(name)}, &ok);
        if (!ok || !waitUntil([] { return pactl({QStringLiteral("get-default-source")}) == QLatin1String(name); }, 10s))
            return false;
        m_fd = ::open(QFile::encodeName(m_fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return m_fd >= 0;
    }

    /// Hands the samples to the source; what its full buffer has no room for is lost, as a
    /// microphone's overrun is while nobody records. The number of samples taken.
    std::size_t write(const std::vector<std::int16_t> &samples) const
    {
        const ssize_t n = ::write(m_fd, samples.data(), samples.size() * 2);
        return n > 0 ? std::size_t(n) / 2 : 0;
    }

private:
    QString m_fifo;
    QString m_module;
    QString m_formerDefault;
    int m_fd = -1;
};

std::vector<std::int16_t> sine(double hz, int ms, double amplitude)
{
    std::vector<std::int16_t> out(std::size_t(kPipeRate) * ms / 1000);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = std::int16_t(std::lround(amplitude * 32767 * std::sin(2 * std::numbers::pi * hz * double(i) / kPipeRate)));
    return out;
}

/// The phrase at the pipe's rate: espeak-ng's mono 16-bit WAV, resampled linearly.
std::vector<std::int16_t> phraseSamples(const QString &wavPath)
{
    const QByteArray wav = test::TestEnvironment::readFile(wavPath);
    if (wav.size() < 44)
        return {};
    const auto u32 = [&](int at) { return quint32(quint8(wav[at])) | quint32(quint8(wav[at + 1])) << 8 | quint32(quint8(wav[at + 2])) << 16 | quint32(quint8(wav[at + 3])) << 24; };
    const double rate = u32(24);
    int at = 12;
    while (at + 8 <= wav.size() && wav.mid(at, 4) != "data")
        at += 8 + int(u32(at + 4));
    if (at + 8 > wav.size() || rate <= 0)
        return {};
    const auto *in = reinterpret_cast<const qint16 *>(wav.constData() + at + 8);
    const qint64 count = (wav.size() - at - 8) / 2;
    std::vector<std::int16_t> out;
    for (double t = 0; t < double(count - 1); t += rate / kPipeRate) {
        const auto i = qint64(t);
        const double f = t - double(i);
        out.push_back(std::int16_t(std::lround(in[i] * (1 - f) + in[i + 1] * f)));
    }
    return out;
}

/// How much of each 50 ms of 16 kHz audio is a pure tone of `hz` (0 to 1: the tone's share of
/// the frame's energy).
std::vector<double> toneShare(const std::vector<std::int16_t> &samples, double hz)
{
    constexpr std::size_t frame = 800;
    std::vector<double> out;
    for (std::size_t from = 0; from + frame <= samples.size(); from += frame) {
        double re = 0, im = 0, energy = 0;
        for (std::size_t i = 0; i < frame; ++i) {
            const double x = samples[from + i];
            const double phase = 2 * std::numbers::pi * hz * double(i) / 16000.0;
            re += x * std::cos(phase);
            im += x * std::sin(phase);
            energy += x * x;
        }
        // A pure sine's projection carries half its energy in each of two quadratures.
        out.push_back(energy > 1e3 ? std::min(1.0, 2.0 * (re * re + im * im) / (double(frame) * energy)) : 0.0);
    }
    return out;
}

/// The longest run of frames where the tone is nearly all there is.
int longestToneRun(const std::vector<double> &shares, std::size_t from = 0)
{
    int best = 0, run = 0;
    for (std::size_t i = from; i < shares.size(); ++i) {
        run = shares[i] > 0.8 ? run + 1 : 0;
        best = std::max(best, run);
    }
    return best;
}

std::vector<std::int16_t> uploadedSamples(const test::RecordedRequest &request)
{
    const QByteArray type = request.header("content-type");
    const qsizetype at = type.indexOf("boundary=");
    const qsizetype part = request.body.indexOf("name=\"file\"");
    const qsizetype from = part < 0 ? -1 : request.body.indexOf("\r\n\r\n", part);
    if (at < 0 || from < 0)
        return {};
    const qsizetype to = request.body.indexOf("\r\n--" + type.mid(at + 9), from + 4);
    const auto wav = FLACUploadEncoder::decodeToWAV(request.body.mid(from + 4, to < 0 ? -1 : to - from - 4));
    if (!wav || wav->size() < 44)
        return {};
    const auto *samples = reinterpret_cast<const std::int16_t *>(wav->constData() + 44);
    return {samples, samples + (wav->size() - 44) / 2};
}

} // namespace

TEST(Backlog, AMicrophoneThatHandsOverOldAudioLosesNoneOfThePhrasesEnd)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    PipeMicrophone microphone(dir.filePath(QStringLiteral("microphone.fifo")));
    ASSERT_TRUE(microphone.ready()) << "the pipe source could not be set up as the default source";
    ReadyDesktop ready;
    QString error;
    ASSERT_TRUE(ready.open(error)) << error.toStdString();
    DictationDesktop &desktop = *ready.desktop;
    AppProcess &app = *desktop.app();
    const QString text = QStringLiteral("Проверка связи. Как слышно меня?");
    desktop.service().setTranscript(text);
    const std::vector<std::int16_t> phrase = phraseSamples(speechWav());
    ASSERT_GT(phrase.size(), std::size_t(kPipeRate));

    // The old second waits in the source as nobody records: loud, and a tone of its own.
    ASSERT_EQ(microphone.write(sine(kBacklogHz, 1000, 0.6)), std::size_t(kPipeRate));

    // The mouth: after the key went down, the phrase, the marker as its last word, then the
    // quiet of a room, block by block in real time as a microphone delivers.
    std::atomic<bool> speak{false}, markerSaid{false}, stop{false};
    std::thread mouth([&] {
        while (!speak && !stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::vector<std::int16_t> said = phrase;
        const auto marker = sine(kMarkerHz, kMarkerMs, 0.5);
        said.insert(said.end(), marker.begin(), marker.end());
        const std::size_t markerEnd = said.size();
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t block = 0; !stop; ++block) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * block));
            const std::size_t from = block * kBlock;
            std::vector<std::int16_t> samples(kBlock, 0);
            for (std::size_t i = 0; i < samples.size() && from + i < said.size(); ++i)
                samples[i] = said[from + i];
            microphone.write(samples);
            if (from + kBlock >= markerEnd)
                markerSaid = true;
        }
    });
    struct Join {
        std::thread &t;
        std::atomic<bool> &stop;
        ~Join()
        {
            stop = true;
            t.join();
        }
    } join{mouth, stop};

    Keyboard keys;
    ASSERT_TRUE(keys.isAvailable());
    ASSERT_TRUE(ready.field->bringToFront());
    const qsizetype from = app.lineCount();
    keys.press(Keyboard::rightControl);
    const bool recording = app.waitForLine(QRegularExpression(QStringLiteral("Audio capture started")), 10s, from).has_value();
    speak = true;
    const bool said = waitUntil([&] { return markerSaid.load(); }, 30s);
    // The key goes up as the last word ends.
    keys.release(Keyboard::rightControl);
    ASSERT_TRUE(recording) << app.transcript(60).toStdString();
    ASSERT_TRUE(said);
    ASSERT_TRUE(ready.field->waitForValue(text, 30s)) << ready.field->value().toStdString() << "\n" << app.transcript(60).toStdString();

    const auto uploads = desktop.service().uploads();
    ASSERT_EQ(uploads.size(), 1u);
    const std::vector<std::int16_t> audio = uploadedSamples(uploads.front());
    ASSERT_GT(audio.size(), std::size_t(16000)) << "the upload could not be decoded";
    const std::vector<double> marker = toneShare(audio, kMarkerHz);
    const std::vector<double> backlog = toneShare(audio, kBacklogHz);
    const std::size_t lastSecond = marker.size() > 20 ? marker.size() - 20 : 0;
    std::cout << "uploaded " << audio.size() / 16 << " ms; marker run in the last second " << longestToneRun(marker, lastSecond) * 50
              << " ms, anywhere " << longestToneRun(marker) * 50 << " ms; backlog run " << longestToneRun(backlog) * 50 << " ms" << std::endl;
    // The marker, whole but for a frame at either edge, in the upload's last second.
    EXPECT_GE(longestToneRun(marker, lastSecond) * 50, kMarkerMs - 100) << "the end of the phrase was cut";
    // And none of the old second.
    EXPECT_LT(longestToneRun(backlog) * 50, 150) << "the old audio is in the dictation";
}

/*
 * Runs parec as a child process, turns its raw output into float samples, and searches and
 * measures them. Audio collects in the process's output until take() drains it; recordUntil()
 * polls take() and grows a buffer that the caller owns. The free functions keep no state and work
 * on such buffers, so one recording can be examined many times. Positions are sample indices at 48
 * kHz, and -1 stands for "not found" throughout.
 */
#include "sinkrecorder.h"

#include "coroutinetest.h"

#include "wavformat.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace vesko::test {

SinkRecorder::SinkRecorder(QString source, QProcessEnvironment environment)
{
    // Must come before start(): the child gets its environment at launch, and this is how a
    // PULSE_SERVER given by the caller reaches parec.
    m_parec.setProcessEnvironment(environment);
    // The rest of the code relies on this format: take() decodes two little-endian bytes per
    // sample, and endsInQuiet(), saveWav() and toneAmplitude() have 48 kHz mono built in.
    m_parec.start(QStringLiteral("parec"), {QStringLiteral("--latency-msec=10"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                                            QStringLiteral("--rate=48000"), QStringLiteral("--channels=1"), QStringLiteral("-d"), source});
}

SinkRecorder::~SinkRecorder()
{
    // parec records without end, so it is killed; the wait of at most 2 seconds lets it finish
    // before m_parec is destroyed.
    m_parec.kill();
    m_parec.waitForFinished(2000);
}

bool SinkRecorder::started()
{
    // A running process is not enough, as its stream may not be connected yet; the first bytes
    // prove it. They are only counted here, so the next take() still returns them.
    return m_parec.waitForStarted(5000) && spinUntil([&] { return m_parec.bytesAvailable() > 0; }, std::chrono::seconds(10));
}

std::vector<float> SinkRecorder::take()
{
    const QByteArray bytes = m_parec.readAll();
    std::vector<float> samples(size_t(bytes.size() / 2));
    // Dividing by 32768 maps the whole 16-bit range into -1 ... 1: -32768 becomes -1.0 and 16384
    // becomes 0.5.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = qFromLittleEndian<qint16>(bytes.constData() + 2 * i) / 32768.0f;
    return samples;
}

bool SinkRecorder::recordUntil(std::vector<float> &heard, const std::function<bool(const std::vector<float> &)> &done,
                               std::chrono::milliseconds limit)
{
    // The condition does the recording itself: each poll drains parec and appends. `done` sees the
    // whole buffer, including what it held before the call, and on a timeout the buffer keeps all
    // that was heard.
    return spinUntil(
        [&] {
            const std::vector<float> more = take();
            heard.insert(heard.end(), more.begin(), more.end());
            return done(heard);
        },
        limit);
}

bool endsInQuiet(const std::vector<float> &heard, std::chrono::milliseconds quiet, float threshold)
{
    // offset() is one past the last loud sample, and a millisecond is 48 samples. With the last
    // loud sample at index 999 and 100 ms of quiet wanted, `heard` needs at least 1000 + 4800
    // samples. Silence alone gives -1 and does not count as an ended sound.
    const long last = offset(heard, threshold);
    return last >= 0 && long(heard.size()) - last >= long(quiet.count()) * 48;
}

double likeness(const std::vector<float> &heard, long at, const std::vector<float> &sound, size_t from, size_t count)
{
    // Lets a -1 from onset() or findSound() be passed straight in as "no match".
    if (at < 0)
        return 0;
    double dot = 0, a = 0, b = 0;
    // Stops at the end of either buffer, so the result covers only the samples both have.
    for (size_t i = 0; i < count && size_t(at) + i < heard.size() && from + i < sound.size(); ++i) {
        const double x = heard[size_t(at) + i], y = sound[from + i];
        dot += x * y;
        a += x * x;
        b += y * y;
    }
    // Dividing by both energies cancels loudness: 0.2, -0.4 against 0.1, -0.2 gives 0.1 / sqrt(0.2
    // * 0.05) = 1. An inverted copy gives -1, and a silent stretch gives 0 instead of a division
    // by zero.
    return a > 0 && b > 0 ? dot / std::sqrt(a * b) : 0;
}

std::pair<long, double> findSound(const std::vector<float> &heard, long from, long to, const std::vector<float> &sound,
                                  size_t count)
{
    // Starting at 0 means only a positive likeness can win; without one the result stays {-1, 0}.
    // The strict comparison keeps the earliest of equal matches. Each position costs up to `count`
    // steps, so a narrow range keeps the search fast.
    std::pair<long, double> best{-1, 0};
    for (long p = std::max(0L, from); p < to && size_t(p) < heard.size(); ++p)
        if (const double l = likeness(heard, p, sound, 0, count); l > best.second)
            best = {p, l};
    return best;
}

long onset(const std::vector<float> &samples, float threshold, size_t from)
{
    for (size_t i = from; i < samples.size(); ++i)
        if (std::fabs(samples[i]) > threshold)
            return long(i);
    return -1;
}

long offset(const std::vector<float> &samples, float threshold)
{
    // `i` is one past the sample tested, which gives the result directly and lets the unsigned
    // index stop at 0 without wrapping. For 0, 0.5, 0 the answer is 2.
    for (size_t i = samples.size(); i > 0; --i)
        if (std::fabs(samples[i - 1]) > threshold)
            return long(i);
    return -1;
}

bool saveWav(const std::vector<float> &samples, const QString &path)
{
    QByteArray pcm(qsizetype(samples.size() * 2), Qt::Uninitialized);
    // Clamping first keeps louder samples from overflowing 16 bits: 1.5 is written as 32767.
    for (size_t i = 0; i < samples.size(); ++i)
        qToLittleEndian<qint16>(qint16(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767)), pcm.data() + 2 * i);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(wav::canonicalHeader(quint32(pcm.size()), 48000) + pcm) > 0;
}

double toneAmplitude(const std::vector<float> &samples, size_t from, size_t count, double frequency)
{
    // Correlates with a cosine and a sine at once, so the tone's phase does not affect the result.
    double re = 0, im = 0;
    for (size_t i = 0; i < count && from + i < samples.size(); ++i) {
        const double v = samples[from + i];
        const double phase = 2 * M_PI * frequency * double(i) / 48000.0;
        re += v * std::cos(phase);
        im += v * std::sin(phase);
    }
    // Over whole periods a tone of amplitude A sums to A * count / 2, hence the factor 2: 0.5 at
    // 1000 Hz over 4800 samples (100 periods) sums to 1200 and gives 0.5 again.
    return 2 * std::hypot(re, im) / double(count);
}

} // namespace vesko::test

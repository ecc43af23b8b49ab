// Conversation audio files: chunk assembly, reading, conversion to 16 kHz and the import.
#include "conversationaudio.h"

#include "conversationerror.h"

#include <audio/audiofiledecoder.h>
#include <audio/audiotapconverter.h>
#include <support/filestoreerror.h>

#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent>

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace vesko::ConversationAudio {

namespace {

// A stack buffer of this many floats takes 32 KiB in readMonoSamples.
constexpr sf_count_t kReadFrames = 8192;
constexpr qint64 kWriteFrames = 65536;

[[noreturn]] void fail(const char *message) { throw conversationError(QString::fromUtf8(message)); }

/// The most frames a file at `rate` may hold.
qint64 frameLimit(double rate) { return rate > 0 ? qint64(longestAudioSeconds * std::min(rate, 1.0e6)) : 0; }

/// libsndfile's length of a stream it cannot measure (an Ogg file cut short).
constexpr sf_count_t kUnknownLength = SF_COUNT_MAX;

/// Refuses a length past the limit; an unknown length is checked while it is read.
void checkLength(sf_count_t frames, double rate)
{
    // At 16 kHz the limit is 7,206 × 16,000 = 115,296,000 frames, and exactly that many still
    // pass. A rate of zero or less has a limit of 0.
    if (frames != kUnknownLength && frames > frameLimit(rate))
        throw conversationError(overLimitText());
}

/// Appends each frame's mean over its channels.
void appendMixed(Samples &mono, const float *interleaved, qint64 frames, int channels)
{
    for (qint64 i = 0; i < frames; ++i) {
        float sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += interleaved[i * channels + c];
        // A stereo frame of 0.5 and -0.1 becomes 0.2. The mean cannot leave the range of its
        // inputs, while a plain sum could. The channel count must be at least 1.
        mono.push_back(sum / float(channels));
    }
}

/// Room for `frames` samples as far as the file's bytes could hold them.
std::size_t believableFrames(const QString &path, sf_count_t frames)
{
    // A header claiming 100,000,000 frames in a file of 50,000 bytes reserves room for 50,000
    // samples. This is only a reservation: a compressed file with more frames than bytes still
    // loads, as the vector grows.
    return std::size_t(std::clamp<qint64>(std::min<qint64>(frames, QFileInfo(path).size()), 0, importFrameCeiling));
}

/// An open sound file; never opened through a link.
class SoundFile {
public:
    static SoundFile openForReading(const QString &path)
    {
        // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, and
        // O_CLOEXEC keeps the descriptor out of programs started later.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            throw FileSystemError(QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        SF_INFO info{};
        // SF_TRUE hands the descriptor to libsndfile, so sf_close closes it as well and this class
        // need not keep it.
        SNDFILE *file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
        if (!file)
            throw FileSystemError(QStringLiteral("cannot read the audio of %1: %2").arg(path, QString::fromUtf8(sf_strerror(nullptr))));
        return SoundFile(file, info);
    }

    /// Replaces any file of that name (not a link in its place).
    static SoundFile create(const QString &path, int format, int rate, int channels)
    {
        const QByteArray native = QFile::encodeName(path);
        // Unlinking removes a link itself, not the file it points to. A name that does not exist
        // yet is fine, hence the exception for ENOENT.
        if (::unlink(native.constData()) != 0 && errno != ENOENT)
            throw FileSystemError(QStringLiteral("cannot replace %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        // O_EXCL fails if something took the name again after the unlink. Mode 0600 leaves the
        // audio readable and writable by its owner alone.
        const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            throw FileSystemError(QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = format;
        SNDFILE *file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
        if (!file)
            throw FileSystemError(QStringLiteral("cannot write the audio of %1: %2").arg(path, QString::fromUtf8(sf_strerror(nullptr))));
        // Samples beyond full scale are clipped, never wrapped around.
        sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
        return SoundFile(file, info);
    }

    // Moving empties the source's handle, so just one object closes the file. Declaring this
    // constructor also rules out copies, which would close it twice.
    SoundFile(SoundFile &&other) noexcept
        : m_file(std::exchange(other.m_file, nullptr))
        , m_info(other.m_info)
        , m_position(other.m_position)
    {
    }
    ~SoundFile()
    {
        // An error from sf_close is lost here. Code that writes a file must call close() to learn
        // whether it was completed; this path serves readers and unwinding after an exception.
        if (m_file)
            sf_close(m_file);
    }

    sf_count_t frames() const { return m_info.frames; }
    sf_count_t position() const { return m_position; }
    Format format() const { return {double(m_info.samplerate), m_info.channels}; }

    sf_count_t read(float *into, sf_count_t frames)
    {
        const sf_count_t got = sf_readf_float(m_file, into, frames);
        // The error state is checked besides the count, because a short read caused by an error
        // would otherwise look like the end of the file.
        if (got < 0 || sf_error(m_file) != SF_ERR_NO_ERROR)
            throw FileSystemError(QStringLiteral("audio read failed: %1").arg(QString::fromUtf8(sf_strerror(m_file))));
        // Counts frames, not samples, so that callers can compare it with frames() to see how much
        // is left.
        m_position += got;
        return got;
    }

    void write(const float *from, sf_count_t frames)
    {
        if (sf_writef_float(m_file, from, frames) != frames)
            throw FileSystemError(QStringLiteral("audio write failed: %1").arg(QString::fromUtf8(sf_strerror(m_file))));
    }

    /// Finishes the file; a failure to complete it is thrown.
    void close()
    {
        // The handle is cleared before closing, so the destructor does not close it again when
        // this throws, and a second call does nothing.
        SNDFILE *file = std::exchange(m_file, nullptr);
        if (file && sf_close(file) != 0)
            throw FileSystemError(QStringLiteral("cannot finish the audio file"));
    }

private:
    SoundFile(SNDFILE *file, SF_INFO info)
        : m_file(file)
        , m_info(info)
    {
    }
    SNDFILE *m_file = nullptr;
    SF_INFO m_info{};
    sf_count_t m_position = 0;
};

constexpr int kChunkFormat = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
constexpr int kTrackFormat = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

QStringList audioFolderNames(const QString &folder)
{
    QDir dir(folder);
    // For a missing folder entryList would just return an empty list. Throwing keeps that apart
    // from a folder without audio, and assembleTracks relies on it to answer with nothing.
    if (!dir.exists())
        throw FileSystemError(QStringLiteral("cannot list %1").arg(folder));
    return dir.entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
}

bool isChunkOf(const QString &name, const QString &prefix)
{
    if (!name.endsWith(QStringLiteral(".caf")))
        return false;
    const QString stem = name.chopped(4);
    // With the prefix "mic", "mic-0003.caf" is a chunk, while "mic-.caf" has no index and
    // "mic-capture.caf" has letters in its place.
    const QString head = prefix + QLatin1Char('-');
    if (!stem.startsWith(head) || stem.size() == head.size())
        return false;
    for (qsizetype i = head.size(); i < stem.size(); ++i) {
        if (!stem.at(i).isNumber())
            return false;
    }
    return true;
}

/// A file of at least one frame that opens.
bool hasFrames(const QString &path)
{
    // Turns every failure to open into false, so assembleTrack rebuilds an unreadable target
    // instead of stopping at it.
    try {
        return SoundFile::openForReading(path).frames() > 0;
    } catch (const std::exception &) {
        return false;
    }
}

// The result is ignored on purpose: the file may not exist, and a failed cleanup must not hide the
// error that led to it.
void removeQuietly(const QString &path) { ::unlink(QFile::encodeName(path).constData()); }

/// A track's chunks read in order as one stream of frames; each must have the first one's format.
/// A file that opens but that the sound library does not recognise as sound.
bool isUnwrittenSound(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // A chunk that cannot be opened at all answers false. It then stays in the list, and reading
    // it reports the real error instead of silently dropping its audio.
    if (fd < 0)
        return false;
    SF_INFO info{};
    // SF_FALSE leaves the descriptor with this function, so the close below is the one that
    // releases it, whether or not libsndfile accepted the file.
    SNDFILE *file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    if (file)
        sf_close(file);
    ::close(fd);
    return file == nullptr;
}

// Reading keeps one chunk open at a time and moves to the next when it is used up. The constructor
// opens chunk 0, so the list must not be empty, and an unreadable first chunk throws right there.
class ChunkStream {
public:
    ChunkStream(const QString &folder, const QStringList &chunks)
        : m_folder(folder)
        , m_chunks(chunks)
        , m_current(open(0))
        , m_format(m_current->format())
    {
    }

    Format format() const { return m_format; }

    /// All frames of all chunks; opens each chunk once to learn its length and format.
    sf_count_t totalFrames() const
    {
        // Opens its own handles, so the position of read() does not move and the total can be
        // taken before reading starts.
        sf_count_t total = 0;
        for (qsizetype i = 0; i < m_chunks.size(); ++i) {
            const SoundFile chunk = open(i);
            if (!(chunk.format() == m_format))
                fail("Изменился формат записи");
            // A chunk of unknown length counts as past the limit: the sum stays in range.
            const sf_count_t frames = chunk.frames() == kUnknownLength ? frameLimit(m_format.sampleRate) + 1 : chunk.frames();
            checkLength(frames, m_format.sampleRate);
            total += frames;
            checkLength(total, m_format.sampleRate);
        }
        return total;
    }

    /// Up to `frames` frames, fewer only at the end of the last chunk.
    sf_count_t read(float *into, sf_count_t frames)
    {
        // With chunks of 100 and 50 frames, a request for 120 takes 100 from the first and 20 from
        // the second; the next call returns 30, and the one after that 0.
        sf_count_t filled = 0;
        while (filled < frames && m_current) {
            // This test also skips a chunk with no frames. Once the last chunk is done, m_current
            // stays empty and ends the loop.
            if (m_current->position() >= m_current->frames()) {
                m_current.reset();
                if (++m_index < m_chunks.size()) {
                    m_current.emplace(open(m_index));
                    if (!(m_current->format() == m_format))
                        fail("Изменился формат записи");
                }
                continue;
            }
            const sf_count_t got = m_current->read(into + filled * m_format.channels,
                                                   std::min(frames - filled, m_current->frames() - m_current->position()));
            // No frames before the declared end means the chunk is shorter than its header says.
            // Failing here also keeps the loop from running forever.
            if (got == 0)
                fail("Не удалось дочитать аудио");
            filled += got;
        }
        return filled;
    }

private:
    SoundFile open(qsizetype index) const
    {
        return SoundFile::openForReading(m_folder + QLatin1Char('/') + m_chunks.at(index));
    }

    // The folder and the list must stay declared before m_current: members are initialised in this
    // order, and open(0) reads both.
    QString m_folder;
    QStringList m_chunks;
    qsizetype m_index = 0;
    std::optional<SoundFile> m_current;
    Format m_format;
};

void writeTrack(const QString &path, const Samples &samples)
{
    SoundFile out = SoundFile::create(path, kTrackFormat, 16000, 1);
    // 150,000 samples go out as 65,536, 65,536 and 18,928.
    for (qint64 at = 0; at < qint64(samples.size()); at += kWriteFrames) {
        const qint64 count = std::min<qint64>(kWriteFrames, qint64(samples.size()) - at);
        out.write(samples.data() + at, count);
    }
    // Closed explicitly, since the destructor would swallow a failure to complete the file.
    out.close();
}

} // namespace

QString overLimitText()
{
    return QStringLiteral("Запись длиннее, чем ") + QStringLiteral("2 часа") + QStringLiteral(", пока не обрабатывается");
}

QString rawValue(Output output) { return output == Output::headphones ? QStringLiteral("headphones") : QStringLiteral("speakers"); }

std::optional<Output> outputFromRaw(const QString &raw)
{
    if (raw == u"headphones")
        return Output::headphones;
    if (raw == u"speakers")
        return Output::speakers;
    return std::nullopt;
}

std::optional<Output> recordedOutput(const QString &folder)
{
    QFile file(folder + QStringLiteral("/output.json"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The recorder writes a few bytes; more is no file of ours.
    const QJsonDocument document = QJsonDocument::fromJson(file.read(4096));
    if (!document.isObject())
        return std::nullopt;
    // A missing or non-text value becomes an empty string, which outputFromRaw answers with
    // nothing, like an unknown name.
    return outputFromRaw(document.object().value(QStringLiteral("output")).toString());
}

std::pair<Samples, double> readMonoSamples(const QString &path)
{
    SoundFile file = SoundFile::openForReading(path);
    if (file.frames() <= 0 || file.format().channels != 1)
        fail("Нужна непустая моно запись");
    // Must come before the reservation and the reading, so that an overlong file is refused by its
    // header alone.
    checkLength(file.frames(), file.format().sampleRate);
    Samples samples;
    samples.reserve(believableFrames(path, file.frames()));
    float buffer[kReadFrames];
    while (file.position() < file.frames()) {
        const sf_count_t got = file.read(buffer, std::min(file.frames() - file.position(), kReadFrames));
        // A file that ends before its declared length fails instead of giving a shorter track. An
        // unknown length never counts as reached, so such a file fails here or at the limit below;
        // loadMono16k therefore reads those itself.
        if (got == 0)
            fail("Не удалось дочитать хвост аудиофайла");
        samples.insert(samples.end(), buffer, buffer + got);
        if (qint64(samples.size()) > frameLimit(file.format().sampleRate))
            throw conversationError(overLimitText());
    }
    if (sf_count_t(samples.size()) != file.frames())
        fail("Не совпало число прочитанных аудиокадров");
    return {std::move(samples), file.format().sampleRate};
}

Samples loadMono16k(const QString &path)
{
    // There are three routes: a file of unknown length is mixed down first and then resampled, a
    // 16 kHz mono file is read as it is, and the rest is converted while being read, without
    // holding the source samples in full.
    SoundFile file = SoundFile::openForReading(path);
    if (file.frames() <= 0)
        fail("Пустая запись");
    const Format format = file.format();
    if (file.frames() == kUnknownLength) {
        // A length the library cannot tell is read to the end in pieces, then converted.
        Samples mono;
        Samples block(std::size_t(kReadFrames * format.channels));
        while (const sf_count_t got = file.read(block.data(), kReadFrames)) {
            appendMixed(mono, block.data(), got, format.channels);
            // The header gave no length to check beforehand, so the limit is applied after each
            // block, which keeps the excess held to one block.
            if (qint64(mono.size()) > frameLimit(format.sampleRate))
                throw conversationError(overLimitText());
        }
        if (mono.empty())
            fail("Пустая запись");
        return resampleTo16k(mono, format.sampleRate);
    }
    if (format.sampleRate == 16000 && format.channels == 1)
        return readMonoSamples(path).first;
    // The start position is ignored: convertTo16k asks for consecutive ranges, and the file's own
    // position advances in step with them. The file is captured by reference and must outlive the
    // conversion.
    InputProvider provider = [&file, channels = format.channels](qint64, qint64 count) {
        Samples block(std::size_t(count * channels));
        const sf_count_t got = file.read(block.data(), count);
        // convertTo16k works out the frames delivered from the block's size, so the unfilled part
        // has to be cut off.
        block.resize(std::size_t(got * channels));
        return block;
    };
    return convertTo16k(format, file.frames(), provider);
}

Samples resampleTo16k(const Samples &samples, double rate)
{
    // Written as a negation so that a rate that is not a number is refused too.
    if (samples.empty() || !(rate > 0))
        fail("Пустое аудио");
    if (rate == 16000)
        return samples;
    // Slices by the given start without a bounds check. That holds because convertTo16k is told
    // the exact sample count and never asks beyond it.
    InputProvider provider = [&samples](qint64 start, qint64 count) {
        return Samples(samples.begin() + start, samples.begin() + start + count);
    };
    return convertTo16k(Format{rate, 1}, qint64(samples.size()), provider);
}

Samples convertTo16k(const Format &format, qint64 frames, const InputProvider &provider)
{
    if (!(format.sampleRate > 0) || !std::isfinite(format.sampleRate) || format.channels <= 0 || frames < 0)
        fail("Не удалось подготовить преобразование аудио");
    checkLength(frames, format.sampleRate);
    // checkLength lets the unknown length through, but the expected output size below needs a real
    // frame count.
    if (frames == kUnknownLength)
        throw conversationError(overLimitText());
    // For example, 441,000 frames at 44,100 Hz should give 160,000 samples.
    const qint64 expected = std::llround(double(frames) * 16000.0 / format.sampleRate);
    Samples output;
    output.reserve(std::size_t(expected + 512));
    AudioTapConverter converter(16000.0);
    // Each pass asks for about 8,192 output frames' worth of input.
    const qint64 passFrames = std::max<qint64>(1, qint64(std::ceil(8192.0 * format.sampleRate / 16000.0)));
    qint64 consumed = 0;
    int empty = 0;
    std::vector<float> mono;
    std::vector<float> converted;
    auto take = [&](const std::vector<float> &produced) {
        output.insert(output.end(), produced.begin(), produced.end());
        // Uses the same margin of 512 as the reservation, so a converter that produces too much is
        // stopped before the output grows far beyond it.
        if (qint64(output.size()) > expected + 512)
            fail("Не завершилось преобразование аудио");
    };
    while (consumed < frames) {
        const Samples block = provider(consumed, std::min(passFrames, frames - consumed));
        // Whole frames only: leftover samples that do not fill every channel are dropped by the
        // division.
        const qint64 got = qint64(block.size()) / format.channels;
        if (got == 0)
            break; // the source ran dry: the length check below tells
        consumed += got;
        mono.clear();
        appendMixed(mono, block.data(), got, format.channels);
        if (converter.convert(mono.data(), mono.size(), format.sampleRate, converted)) {
            take(converted);
            // Only passes without output in a row count. The converter may hold samples back
            // twice; a third empty pass fails.
            empty = 0;
        } else if (++empty >= 3) {
            fail("Не завершилось преобразование аудио");
        }
    }
    // Fetches the samples the converter still holds back; without them the output could end short
    // of the expected length.
    if (converter.flush(converted))
        take(converted);
    // Both tests are needed: the first catches a source that ended early, the second a faulty
    // conversion. An expected 160,000 accepts 159,999 to 160,001.
    if (consumed == frames && std::llabs(qint64(output.size()) - expected) < 2)
        return output;
    throw conversationError(QStringLiteral("Не совпала длина преобразованной записи: ") + QString::number(output.size())
                            + QStringLiteral(" вместо ") + QString::number(expected));
}

double duration(const QString &path)
{
    SoundFile file = SoundFile::openForReading(path);
    const Format format = file.format();
    if (file.frames() < 1 || !(format.sampleRate > 0))
        fail("Пустая запись");
    // Uses the header's figures without reading samples: 48,000 frames at 16 kHz are 3 seconds.
    return double(file.frames()) / format.sampleRate;
}

QString assembleTrack(const QString &folder, const QString &prefix, const QString &name)
{
    const QString target = folder + QLatin1Char('/') + name + QStringLiteral(".wav");
    // A finished target wins even if chunks are still present, as after a run stopped between the
    // rename and the deletions. An empty or unreadable target does not count and is rebuilt.
    if (QFileInfo::exists(target) && hasFrames(target))
        return target;

    QStringList chunks;
    for (const QString &entry : audioFolderNames(folder)) {
        if (isChunkOf(entry, prefix))
            chunks.append(entry);
    }
    // The folder listing is unsorted, and the chunks must be joined in recording order. Sorting by
    // name gives that order for indices of equal width, such as 0002 before 0010.
    std::sort(chunks.begin(), chunks.end());
    // A recording cut off (a crash, a power cut) may leave its last chunk without a sound
    // header yet: it holds nothing to keep, and the chunks before it are the whole track.
    if (!chunks.isEmpty() && isUnwrittenSound(folder + QLatin1Char('/') + chunks.last()))
        chunks.removeLast();
    if (chunks.isEmpty())
        fail("В записи нет сохранённого аудио");

    const QString writing = folder + QLatin1Char('/') + name + QStringLiteral("-writing.wav");
    // Counts the 16 kHz frames put into the new file on either route; the check after writing
    // compares the file with it.
    qint64 written = 0;
    try {
        ChunkStream in(folder, chunks);
        const Format format = in.format();
        if (format.sampleRate == 16000 && format.channels == 1) {
            // Already the track's rate: the chunks stream straight into it.
            SoundFile out = SoundFile::create(writing, kTrackFormat, 16000, 1);
            std::vector<float> buffer(static_cast<std::size_t>(kWriteFrames));
            while (const sf_count_t got = in.read(buffer.data(), kWriteFrames)) {
                out.write(buffer.data(), got);
                written += got;
            }
            if (written == 0)
                fail("Пустая запись");
            out.close();
        } else {
            // As in loadMono16k, the start is ignored because the stream advances by itself. One
            // conversion runs across all chunks, so no seams arise where one chunk ends and the
            // next begins.
            InputProvider provider = [&in, channels = format.channels](qint64, qint64 count) {
                Samples block(std::size_t(count * channels));
                block.resize(std::size_t(in.read(block.data(), count) * channels));
                return block;
            };
            // convertTo16k needs the whole length in advance. Counting opens every chunk first, so
            // a change of format or an overlong recording is found before any conversion.
            const sf_count_t frames = in.totalFrames();
            if (frames <= 0)
                fail("Пустая запись");
            const Samples samples = convertTo16k(format, frames, provider);
            writeTrack(writing, samples);
            written = qint64(samples.size());
        }
    } catch (...) {
        // The output object is already destroyed by unwinding, so the file is closed when it is
        // removed. The chunks are untouched, and the original exception passes on.
        removeQuietly(writing);
        throw;
    }
    // The new track replaces the target only once it reads back whole.
    bool whole = false;
    try {
        // Reopens the file from disk and compares its frame count, not its samples, so a file cut
        // short is not accepted.
        whole = SoundFile::openForReading(writing).frames() == sf_count_t(written);
    } catch (const std::exception &) {
    }
    if (!whole) {
        removeQuietly(writing);
        fail("Не удалось дочитать аудио");
    }
    // Both names lie in one folder, so the rename replaces the target in a single step. If it
    // fails, the written file stays, and the next run's create() removes it.
    if (::rename(QFile::encodeName(writing).constData(), QFile::encodeName(target).constData()) != 0)
        throw FileSystemError(QStringLiteral("cannot move %1 into place: %2").arg(writing, QString::fromLocal8Bit(std::strerror(errno))));
    ::chmod(QFile::encodeName(target).constData(), 0600);
    // The chunks are the only other copy of the audio, so they go only after the rename has
    // succeeded. A last chunk dropped from the list above is not deleted.
    for (const QString &chunk : std::as_const(chunks))
        removeQuietly(folder + QLatin1Char('/') + chunk);
    // An older assembly went through a joined capture file; one left by an interrupted run goes too.
    removeQuietly(folder + QLatin1Char('/')
                  + (prefix == u"chunk" ? QStringLiteral("capture.caf") : name + QStringLiteral("-capture.caf")));
    return target;
}

std::optional<std::pair<Samples, Samples>> assembleTracks(const QString &folder)
{
    QStringList names;
    try {
        names = audioFolderNames(folder);
    } catch (const FileSystemError &) {
        return std::nullopt;
    }
    // Either chunks or a finished file will do, so the tracks are still found after an earlier
    // assembly deleted the chunks.
    auto has = [&names](const QString &prefix, const QString &file) {
        return std::any_of(names.begin(), names.end(), [&](const QString &n) { return n.startsWith(prefix) || n == file; });
    };
    if (!has(QStringLiteral("mic-"), QStringLiteral("mic.wav")) || !has(QStringLiteral("call-"), QStringLiteral("call.wav")))
        return std::nullopt;
    // The two tracks share nothing on disk: the microphone's is assembled beside the call's.
    auto micTrack = std::async(std::launch::async, [folder] {
        return loadMono16k(assembleTrack(folder, QStringLiteral("mic"), QStringLiteral("mic")));
    });
    std::exception_ptr callFailure;
    Samples call;
    try {
        // The failure is kept instead of thrown at once, so that the microphone's task is waited
        // for and its own failure can take precedence.
        call = loadMono16k(assembleTrack(folder, QStringLiteral("call"), QStringLiteral("call")));
    } catch (...) {
        callFailure = std::current_exception();
    }
    Samples mic = micTrack.get(); // the microphone's failure first, as when they ran in turn
    if (callFailure)
        std::rethrow_exception(callFailure);
    // The shorter track decides: 160,000 and 158,400 samples both become 158,400, dropping the
    // last 0.1 s of the longer one. Afterwards an index means the same position in both.
    const std::size_t n = std::min(mic.size(), call.size());
    mic.resize(n);
    call.resize(n);
    return std::make_pair(std::move(mic), std::move(call));
}

namespace {

void importNow(const QString &source, const QString &folder, const CancellationToken &token)
{
    // This name does not match isChunkOf for "chunk", so an import broken off midway is never
    // assembled as audio.
    const QString partial = folder + QStringLiteral("/import-writing.caf");
    const QString chunk = folder + QStringLiteral("/chunk-0000.caf");
    try {
        SoundFile out = SoundFile::create(partial, kChunkFormat, 16000, 1);
        qint64 total = 0;
        auto sink = [&](const float *data, std::size_t count) {
            out.write(data, sf_count_t(count));
            total += qint64(count);
            // Checked after each block, so the partial file may briefly exceed the ceiling; the
            // throw leads to its removal below.
            if (total > importFrameCeiling)
                fail("Файлы длиннее часа пока не обрабатываются");
        };
        switch (decodeAudioFileMono16k(source, AudioStreamChoice::first, token, sink)) {
        case AudioDecodeOutcome::decoded:
            break;
        // The failing cases need no break, because fail() never returns.
        case AudioDecodeOutcome::noAudioStream:
            fail("В файле нет звука");
        case AudioDecodeOutcome::unreadable:
            fail("Не удалось прочитать файл");
        }
        if (total == 0)
            fail("В файле нет звука");
        // Must come before the rename: closing completes the header, and a failure here keeps a
        // broken file from becoming the chunk.
        out.close();
        if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(chunk).constData()) != 0)
            throw FileSystemError(QStringLiteral("cannot move the import into place: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    } catch (...) {
        removeQuietly(partial);
        throw;
    }
}

} // namespace

QCoro::Task<> importAudio(QString source, QString folder, CancellationToken token)
{
    // Captures copies because it runs on a pool thread. The exception is returned as a value,
    // since QtConcurrent would replace one not derived from QException with a QUnhandledException,
    // and callers would lose its type.
    auto work = [source, folder, token]() -> std::exception_ptr {
        try {
            importNow(source, folder, token);
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    };
    const std::exception_ptr failure = co_await QtConcurrent::run(std::move(work));
    // Rethrown in the awaiting coroutine, so the caller sees the original exception as if the
    // import had run in place.
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace vesko::ConversationAudio

// The recorder's writer: pairing with call samples, mixing, chunk files, sealing and
// "output.json". Runs on the writer thread, except writeOutputLocked (the stop, under the lock).
#include "conversationrecorder.h"

#include <conversations/records/conversationerror.h>
#include <support/filestoreerror.h>
#include <support/paths.h>

#include <QFile>

#include <sndfile.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vesko {

namespace {

// Reads errno, so it has to be called straight after the failing system call, before another call
// can change it.
QString systemError(const char *what, const QString &path)
{
    return QStringLiteral("%1 %2: %3").arg(QString::fromLatin1(what), path, QString::fromLocal8Bit(std::strerror(errno)));
}

constexpr int kChunkFormat = SF_FORMAT_CAF | SF_FORMAT_FLOAT | SF_ENDIAN_LITTLE;

} // namespace

// The header is brought up to date after every write, and closing syncs the file to the disk,
// so a crash loses at most the open chunk.
std::unique_ptr<ConversationRecorder::ChunkFile> ConversationRecorder::ChunkFile::create(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // A leftover file of the same name goes first, because O_EXCL below refuses an existing path.
    // A missing file (ENOENT) is the normal case.
    if (::unlink(native.constData()) != 0 && errno != ENOENT)
        throw FileSystemError(systemError("cannot replace", path));
    auto chunk = std::make_unique<ChunkFile>();
    chunk->path = path;
    // The descriptor is stored in the chunk at once, so a throw further down closes it through the
    // destructor.
    chunk->fd = ::open(native.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (chunk->fd < 0)
        throw FileSystemError(systemError("cannot create", path));
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = kChunkFormat;
    // SF_FALSE leaves the descriptor with ChunkFile: the destructor still has to sync it after
    // sf_close.
    chunk->file = sf_open_fd(chunk->fd, SFM_WRITE, &info, SF_FALSE);
    if (!chunk->file)
        throw FileSystemError(QStringLiteral("cannot write the audio of %1: %2").arg(path, QString::fromUtf8(sf_strerror(nullptr))));
    sf_command(chunk->file, SFC_SET_UPDATE_HEADER_AUTO, nullptr, SF_TRUE);
    return chunk;
}

void ConversationRecorder::ChunkFile::write(const float *samples, qint64 frames)
{
    if (sf_writef_float(file, samples, frames) != frames)
        throw FileSystemError(QStringLiteral("audio write failed in %1: %2").arg(path, QString::fromUtf8(sf_strerror(file))));
}

ConversationRecorder::ChunkFile::~ChunkFile()
{
    // The order matters: sf_close finishes the file's contents, and then fsync can push the whole
    // of it to the disk. Both members are tested because create may throw before they are set.
    if (file)
        sf_close(file);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

/// The length in frames of a sealed chunk file.
static qint64 sealedFrames(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        throw FileSystemError(systemError("cannot open", path));
    SF_INFO info{};
    // SF_TRUE hands the descriptor to libsndfile, so sf_close releases it too.
    SNDFILE *file = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);
    if (!file)
        throw FileSystemError(QStringLiteral("cannot read the audio of %1").arg(path));
    sf_close(file);
    return info.frames;
}

// Keeps the latest failure, replacing an earlier one, for state() and error(). The log is written
// after the lock is released.
void ConversationRecorder::recordWriteError(const QString &message)
{
    {
        std::lock_guard guard(m_lock);
        m_error = message;
    }
    log("capture_write_error", {{"message", message.toStdString()}});
}

// The microphone sets the pace: a block takes as many call samples as it has converted microphone
// samples and leaves the rest pending. The canceller runs before mixing, so its result reaches
// both the microphone track and the mix. An exception ends this block; the next one is tried
// again.
void ConversationRecorder::writeBlock(MonoBuffer block)
{
    try {
        std::vector<float> mic = m_micConverter.convert(block);
        const std::size_t n = mic.size();
        if (n == 0)
            return;
        std::vector<float> call;
        call.reserve(n);
        {
            std::lock_guard guard(m_lock);
            const std::size_t k = std::min(n, m_pendingCall.size());
            call.assign(m_pendingCall.begin(), m_pendingCall.begin() + static_cast<std::ptrdiff_t>(k));
            m_pendingCall.erase(m_pendingCall.begin(), m_pendingCall.begin() + static_cast<std::ptrdiff_t>(k));
        }
        // Missing call sound becomes silence: with 160 microphone samples and 100 pending, the
        // last 60 call samples are zeros and the tracks stay aligned.
        call.resize(n, 0.0f);
        if (m_canceller)
            m_canceller->process(mic, call);
        // A device or a canceller that answers with values that are not numbers leaves silence
        // there, never a file whose samples cannot be read as sound.
        for (float &x : mic) {
            if (!std::isfinite(x))
                x = 0.0f;
        }
        const std::vector<float> mix = mixTracks(call, mic);
        appendTracks(mix, mic, call);
    } catch (const std::exception &e) {
        recordWriteError(QString::fromUtf8(e.what()));
    }
}

void ConversationRecorder::appendTracks(const std::vector<float> &mix, const std::vector<float> &mic,
                                           const std::vector<float> &call)
{
    const auto n = static_cast<qint64>(mix.size());
    const std::pair<QString, const std::vector<float> *> tracks[] = {
        {QStringLiteral("chunk"), &mix}, {QStringLiteral("mic"), &mic}, {QStringLiteral("call"), &call}};
    qint64 offset = 0;
    while (offset < n) {
        // A block that crosses a border is split: with 480000-frame chunks, 479900 frames written
        // and 160 to go, 100 finish this chunk and 60 open the next. This needs m_chunkFrames of
        // at least 1, or offset would not move.
        const qint64 s = std::min(m_chunkFrames - m_chunkWritten, n - offset);
        for (const auto &[name, samples] : tracks) {
            auto &file = m_files[name];
            if (!file)
                file = ChunkFile::create(m_folder + QLatin1Char('/') + chunkFileName(name, m_chunkIndex));
            file->write(samples->data() + offset, s);
        }
        offset += s;
        m_chunkWritten += s;
        {
            // m_written is also read on other threads; the chunk counters stay on the writer and
            // need no lock.
            std::lock_guard guard(m_lock);
            m_written += s;
        }
        if (m_chunkWritten >= m_chunkFrames)
            closeChunk();
    }
}

std::optional<ConversationClip> ConversationRecorder::closeChunk()
{
    if (m_files.empty() || m_chunkWritten < 1) {
        m_files.clear();
        return std::nullopt;
    }
    // Destroying the ChunkFile objects closes them, which has to happen before sealedFrames
    // reopens the mix.
    m_files.clear();
    const qint64 start = m_chunkStart;
    const qint64 frames = m_chunkWritten;
    const int index = m_chunkIndex;
    // The counters move on before the length check, so if that throws, later audio still gets a
    // new index and the right start time, and the doubtful clip is not listed.
    m_chunkStart = start + frames;
    m_chunkWritten = 0;
    m_chunkIndex = index + 1;
    const QString url = m_folder + QLatin1Char('/') + chunkFileName(QStringLiteral("chunk"), index);
    if (sealedFrames(url) != frames)
        throw conversationError(QStringLiteral("Не совпала длина закрытого аудиофрагмента"));
    // Clip times are seconds from the start of the recording: a start of 480000 with 480000 frames
    // gives 30.0 to 60.0.
    ConversationClip clip{url, index, static_cast<double>(start) / 16000.0, static_cast<double>(start + frames) / 16000.0,
                          frames};
    std::lock_guard guard(m_lock);
    m_closed.append(clip);
    return clip;
}

// Seals the open chunk at the stop. A failure is kept as the recorder's error, so stop() can go on
// to its remaining steps.
void ConversationRecorder::flushChunk()
{
    try {
        closeChunk();
    } catch (const std::exception &e) {
        recordWriteError(QString::fromUtf8(e.what()));
    }
}

void ConversationRecorder::writeOutputLocked()
{
    // One spell on speakers is enough for "speakers": a set holding both classes has size 2 and
    // fails the test, as does an empty set.
    const bool headphones = m_outputs.size() == 1 && *m_outputs.begin() == ConversationAudio::Output::headphones;
    const QByteArray body = QByteArrayLiteral("{\"output\":\"") + (headphones ? "headphones" : "speakers") + "\"}";
    paths::writeFileAtomically(m_folder + QLatin1Char('/') + outputFileName(), body);
}

} // namespace vesko

#pragma once
// A recorded conversation's folder for the processing benchmarks: three-second CAF chunks of
// the mix and both sides, hard links to one written chunk each, and the peak memory they cost.

#include "../benchmemory.h"

#include <conversations/engine/conversationcapture.h>

#include <QCoroTask>
#include <QFile>
#include <QList>
#include <QString>

#include <sndfile.h>
#include <unistd.h>

#include <exception>
#include <optional>
#include <vector>

namespace vesko::bench {

constexpr int kChunkFrames = 3 * 16000;

/// Writes 16 kHz mono float samples as a CAF file.
inline bool writeCaf(const QString &path, const std::vector<float> &samples)
{
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    const bool written = sf_writef_float(file, samples.data(), sf_count_t(samples.size())) == sf_count_t(samples.size());
    sf_close(file);
    return written;
}

/// `count` chunks of each track in `folder`, linked to its "chunk.source", "mic.source" and
/// "call.source"; the mix's clips, or nothing when a link failed.
inline std::optional<QList<ConversationClip>> linkChunks(const QString &folder, int count)
{
    QList<ConversationClip> clips;
    for (int i = 0; i < count; ++i) {
        for (const char *track : {"chunk", "mic", "call"}) {
            const QString name = QString::asprintf("%s/%s-%04d.caf", qPrintable(folder), track, i);
            // Hard links: the audio reader refuses symbolic ones.
            const QByteArray source = QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(track) + QStringLiteral(".source"));
            if (::link(source.constData(), QFile::encodeName(name).constData()) != 0)
                return std::nullopt;
        }
        clips.append({QString::asprintf("%s/chunk-%04d.caf", qPrintable(folder), i), i, 3.0 * i, 3.0 * (i + 1), kChunkFrames});
    }
    return clips;
}

/// Runs `work` to its end, keeping what it threw in `error`; `finished` turns true after it.
inline QCoro::Task<> runToEnd(QCoro::Task<> work, std::exception_ptr &error, bool &finished)
{
    try {
        co_await work;
    } catch (...) {
        error = std::current_exception();
    }
    finished = true;
}

} // namespace vesko::bench

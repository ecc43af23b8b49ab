// A capture journal as recovery finds it after a crash: the manifest's JSON, then (after a NUL
// byte) the journal's audio, kept as "<id>.wav" or, when it starts with "P", as "<id>.pcm".
#include "fuzzentry.h"

#include <audio/capturejournal.h>

#include <QDir>
#include <QFile>

#include <cstdlib>

namespace vesko::fuzz {

int journal(const QByteArray &input)
{
    const auto [manifestBytes, audio] = splitAtNul(input);
    std::int64_t limit = 1;
    if (const auto manifest = CaptureJournal::Manifest::decode(manifestBytes)) {
        // What decodes, encodes and decodes again to the same manifest.
        const auto again = CaptureJournal::Manifest::decode(manifest->encode());
        if (!again || again->requestID != manifest->requestID || again->limitSeconds != manifest->limitSeconds
            || again->interrupted != manifest->interrupted || again->writingSnapshot != manifest->writingSnapshot)
            std::abort();
        // Recovery reads the audio only for a limit it accepts.
        if (manifest->limitSeconds >= 1 && manifest->limitSeconds <= 1200)
            limit = manifest->limitSeconds;
    }
    const QString folder = scratchPath(QStringLiteral("journal"));
    QDir().mkpath(folder);
    const QString id = QStringLiteral("A1B2C3D4-0000-4000-8000-000000000001");
    QFile::remove(folder + QLatin1Char('/') + id + QStringLiteral(".wav"));
    QFile::remove(folder + QLatin1Char('/') + id + QStringLiteral(".pcm"));
    const bool pcm = audio.startsWith('P');
    writeScratch(QStringLiteral("journal/") + id + (pcm ? QStringLiteral(".pcm") : QStringLiteral(".wav")), audio);
    if (const auto wav = CaptureJournal::readJournalAudio(folder, id, limit)) {
        if (wav->size() < 44 || wav->size() > 44 + limit * 32000)
            std::abort();
    }
    return 0;
}

} // namespace vesko::fuzz

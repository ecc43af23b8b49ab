// What a finished conversation's folder gives its processing, its player and its share row. The
// first byte picks what the rest is: 0 "output.json", 1 the "audio.wav" the player opens, 2 the
// same file converted to AAC for sharing.
#include "fuzzentry.h"

#include <audio/audiocaptureerror.h>
#include <audio/audiosharejob.h>
#include <conversations/player/conversationplayer.h>
#include <conversations/records/conversationaudio.h>

#include <QDir>
#include <QFile>

#include <atomic>
#include <cmath>
#include <cstdlib>

namespace vesko::fuzz {

int conversationOutput(const QByteArray &input)
{
    requireMediaModule();
    if (input.isEmpty())
        return 0;
    const QString folder = scratchPath(QStringLiteral("conversation-output"));
    QDir().mkpath(folder);
    const QByteArray file = input.mid(1);
    switch (quint8(input[0]) % 3) {
    case 0:
        writeScratch(QStringLiteral("conversation-output/output.json"), file);
        (void)ConversationAudio::recordedOutput(folder);
        break;
    case 1: {
        const QString wav = writeScratch(QStringLiteral("conversation-output/audio.wav"), file);
        // A length to show and to seek in: finite and above zero.
        if (const auto seconds = ConversationPlayer::fileDuration(wav); seconds && !(std::isfinite(*seconds) && *seconds > 0))
            std::abort();
        break;
    }
    case 2: {
        const QString wav = writeScratch(QStringLiteral("conversation-output/audio.wav"), file);
        const QString shared = scratchPath(QStringLiteral("conversation-output/shared.m4a"));
        QFile::remove(shared);
        const std::atomic<bool> cancelled{false};
        try {
            AudioShareJob::convertToM4A(wav, shared, [](double) {}, cancelled);
        } catch (const AudioNativeError &) {
            // The share row's refusal of a file it cannot convert.
        }
        break;
    }
    }
    return 0;
}

} // namespace vesko::fuzz

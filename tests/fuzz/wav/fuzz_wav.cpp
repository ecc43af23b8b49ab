// WAV bytes: a recording on its way to the upload as FLAC, and an interface sound read into
// the mixer's voices.
#include "fuzzentry.h"

#include <dictation/pipeline/flacencoder.h>
#include <support/filestoreerror.h>
#include <controls/wavclip.h>
#include <support/wavformat.h>

#include <cstdlib>

namespace vesko::fuzz {

int wav(const QByteArray &input)
{
    if (const auto pcm = vesko::wav::findPcm(input); pcm && (pcm->offset < 12 || pcm->offset + 2 * pcm->frames > input.size()))
        std::abort();
    if (vesko::wav::isCanonical(input) && !vesko::wav::hasCanonicalFormat(input))
        std::abort();
    try {
        if (const auto flac = FLACUploadEncoder::encode(input)) {
            // What the encoder keeps decodes again.
            if (!flac->startsWith("fLaC") || !FLACUploadEncoder::decodeToWAV(*flac))
                std::abort();
        }
    } catch (const FileStoreError &) {
    } catch (const FileSystemError &) {
    }
    (void)FLACUploadEncoder::decodeToWAV(input);
    if (const auto clip = controls::WavClip::parse(input)) {
        for (float v : clip->resampled(48000))
            if (!(v >= -1.0f && v <= 1.0f))
                std::abort();
    }
    return 0;
}

} // namespace vesko::fuzz

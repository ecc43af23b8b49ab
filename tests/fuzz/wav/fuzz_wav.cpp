// A recording's WAV bytes on their way to the upload as FLAC.
#include "fuzzentry.h"

#include <dictation/pipeline/flacencoder.h>
#include <dictation/pipeline/filestoreerror.h>

#include <cstdlib>

namespace vesko::fuzz {

int wav(const QByteArray &input)
{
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
    return 0;
}

} // namespace vesko::fuzz

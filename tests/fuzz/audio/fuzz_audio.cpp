// Any audio file a person hands to local recognition, loaded at 16 kHz.
#include "fuzzentry.h"

#include <gigaam/audio.h>
#include <gigaam/errors.h>

#include <stdexcept>

namespace vesko::fuzz {

int audio(const QByteArray &input)
{
    const std::filesystem::path path = writeScratch(QStringLiteral("audio.bin"), input).toStdString();
    try {
        const auto buffer = gigaam::AudioLoader::load(path, 16000);
        (void)buffer.samples.size();
    } catch (const gigaam::GigaAMError &) {
    } catch (const std::runtime_error &) {
        // The loader's documented refusal of a file no decoder reads.
    }
    return 0;
}

} // namespace vesko::fuzz

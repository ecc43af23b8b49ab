// Any audio file a person hands to local recognition, loaded at 16 kHz, and the same file
// streamed from its first audio stream as an import reads it.
#include "fuzzentry.h"

#include <media/mediamodule.h>
#include <speech/audio.h>
#include <tensor/errors.h>

#include <cstdlib>
#include <stdexcept>

namespace vesko::fuzz {

int audio(const QByteArray &input)
{
    requireMediaModule();
    const std::filesystem::path path = writeScratch(QStringLiteral("audio.bin"), input).toStdString();
    try {
        const auto buffer = speech::AudioLoader::load(path, 16000);
        (void)buffer.samples.size();
    } catch (const tensor::EngineError &) {
    } catch (const std::runtime_error &) {
        // The loader's documented refusal of a file no decoder reads.
    }
    try {
        double first = 0;
        (void)media::module().decodeStream(path, true, [&first](double rate, const float *, size_t count) {
            // One decode keeps one rate, and never hands over an empty block.
            if (count == 0 || (first != 0 && rate != first))
                std::abort();
            first = rate;
        }, {});
    } catch (const tensor::EngineError &) {
    } catch (const std::runtime_error &) {
    }
    return 0;
}

} // namespace vesko::fuzz

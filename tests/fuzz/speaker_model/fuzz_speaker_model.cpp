// The speaker engine's and the speaker pack's readers. The first byte picks what the rest is:
// 0 the published PyTorch file the installation converts (read, then installed and loaded when
// it reads); 1 the converted "speaker-encoder.safetensors" of the model folder; 2 the published
// package, a zip archive the encoder file is taken out of; 3 the pack's manifest.
#include "fuzzentry.h"

#include "speaker/torchpickle.h"

#include <conversations/processing/conversationmodelpack.h>
#include <conversations/records/conversationerror.h>
#include <speaker/speaker.h>
#include <tensor/errors.h>

#include <QDir>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace vesko::fuzz {

int speakerModel(const QByteArray &input)
{
    if (input.isEmpty())
        return 0;
    const QString folder = scratchPath(QStringLiteral("speaker"));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const std::filesystem::path path = folder.toStdString();
    const QByteArray rest = input.mid(1);
    const int kind = quint8(input[0]) % 4;
    if (kind >= 2) {
        try {
            if (kind == 2) {
                const QByteArray member = ConversationModelPack::zipMember(rest, QStringLiteral("resemblyzer/pretrained.pt"), 1 << 20);
                if (member.size() > (1 << 20))
                    std::abort();
            } else {
                const auto manifest = ConversationModelPack::parseManifest(rest);
                if (manifest.files.isEmpty() || manifest.revision != QLatin1String(ConversationModelPack::pinnedRevision))
                    std::abort();
            }
        } catch (const ConversationError &) {
        }
        return 0;
    }
    try {
        if (kind == 0) {
            const std::string bytes = rest.toStdString();
            const auto tensors = speaker::readTorchTensors(bytes);
            // What it read is whole: every tensor's values as many as its shape says.
            for (const auto &[name, t] : tensors) {
                int64_t count = 1;
                for (const int64_t d : t.shape)
                    count *= d;
                if (count != static_cast<int64_t>(t.values.size()))
                    std::abort();
            }
            speaker::installSpeakerEncoder(bytes, path);
        } else {
            writeScratch(QStringLiteral("speaker/") + QLatin1String(speaker::speakerEncoderFile), rest);
        }
        const speaker::SpeakerEncoder encoder(path);
        // A loaded encoder embeds a short noise into unit length or nothing.
        std::vector<float> noise(4000);
        for (size_t i = 0; i < noise.size(); ++i)
            noise[i] = 0.1f * std::sin(static_cast<float>(i) * 0.3f);
        const auto e = encoder.embedUtterance(noise.data(), static_cast<int64_t>(noise.size()));
        float norm = 0;
        for (const float x : e)
            norm += x * x;
        if (!e.empty() && std::isfinite(norm) && std::abs(norm - 1.0f) > 1e-3f)
            std::abort();
    } catch (const tensor::EngineError &) {
    } catch (const nlohmann::json::exception &) { // a converted file's header that is no JSON
    } catch (const std::filesystem::filesystem_error &) {
    }
    return 0;
}

} // namespace vesko::fuzz

// The Whisper engine's readers. The first byte picks what the rest is, its parts split at NUL
// bytes: 0 the folder's "whisper-model.json"; 1 that and "whisper-tokens.json"; 2 the published
// configurations and vocabulary the installation reads (config.json, generation_config.json,
// preprocessor_config.json, added_tokens.json, vocab.json, merges.txt).
#include "fuzzentry.h"

#include <whisper/install.h>
#include <whisper/model.h>
#include <whisper/tokenizer.h>
#include <whisper/whisper.h>

#include <QDir>

#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>

namespace vesko::fuzz {

namespace {

// The readers refuse what they cannot use as EngineError, or as the JSON library's exception.
template <typename Read>
void readWhisperFile(Read &&read)
{
    try {
        read();
    } catch (const tensor::EngineError &) {
    } catch (const nlohmann::json::exception &) {
    }
}

std::vector<QByteArray> whisperParts(QByteArray rest, int count)
{
    std::vector<QByteArray> parts;
    for (int i = 0; i + 1 < count; ++i) {
        const auto [part, after] = splitAtNul(rest);
        parts.push_back(part);
        rest = after;
    }
    parts.push_back(rest);
    return parts;
}

// What a tokenizer accepted decodes to valid UTF-8 whatever the tokens.
void checkDecoding(const whisper::Tokenizer &tokenizer)
{
    std::vector<int64_t> ids;
    for (int64_t id = -1; id <= tokenizer.size(); ++id)
        ids.push_back(id);
    const std::string text = tokenizer.decode(ids);
    if (whisper::validUtf8(text) != text)
        std::abort();
}

} // namespace

int whisperModel(const QByteArray &input)
{
    if (input.isEmpty())
        return 0;
    const QString folder = scratchPath(QStringLiteral("whisper"));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const std::filesystem::path path = folder.toStdString();
    switch (quint8(input[0]) % 3) {
    case 0:
        writeScratch(QStringLiteral("whisper/whisper-model.json"), input.mid(1));
        readWhisperFile([&] {
            const whisper::ModelDescription d = whisper::readDescription(path);
            // What it read writes and reads back the same.
            if (whisper::toJson(whisper::descriptionFromJson(whisper::toJson(d))) != whisper::toJson(d))
                std::abort();
        });
        (void)whisper::isComplete(path);
        break;
    case 1: {
        const std::vector<QByteArray> parts = whisperParts(input.mid(1), 2);
        writeScratch(QStringLiteral("whisper/whisper-model.json"), parts[0]);
        writeScratch(QStringLiteral("whisper/whisper-tokens.json"), parts[1]);
        readWhisperFile([&] {
            const whisper::ModelDescription d = whisper::readDescription(path);
            checkDecoding(whisper::Tokenizer::read(path / whisper::kTokensFile, d));
        });
        break;
    }
    default: {
        const std::vector<QByteArray> parts = whisperParts(input.mid(1), 6);
        const char *names[] = {"config.json", "generation_config.json", "preprocessor_config.json",
                               "added_tokens.json", "vocab.json", "merges.txt"};
        for (int i = 0; i < 6; ++i)
            writeScratch(QStringLiteral("whisper/") + QLatin1String(names[i]), parts[static_cast<size_t>(i)]);
        readWhisperFile([&] {
            const whisper::ModelDescription d = whisper::describePublished(path);
            const whisper::Tokenizer tokenizer = whisper::publishedTokenizer(path, d);
            checkDecoding(tokenizer);
            // The folder's file of it reads back as the same tokens.
            writeScratch(QStringLiteral("whisper/whisper-tokens.json"), QByteArray::fromStdString(tokenizer.toJson()));
            whisper::ModelDescription withFiles = d;
            withFiles.files = {{whisper::kWeightsFile, 0, std::string(64, '0')},
                               {whisper::kTokensFile, 0, std::string(64, '0')},
                               {whisper::kFrontEndFile, 0, std::string(64, '0')}};
            const whisper::Tokenizer back = whisper::Tokenizer::read(path / whisper::kTokensFile, whisper::descriptionFromJson(whisper::toJson(withFiles)));
            for (int64_t id = 0; id < tokenizer.size(); ++id)
                if (back.bytes(id) != tokenizer.bytes(id) || back.specialName(id) != tokenizer.specialName(id))
                    std::abort();
            (void)whisper::publishedMelFilters(path, d);
        });
        break;
    }
    }
    return 0;
}

} // namespace vesko::fuzz

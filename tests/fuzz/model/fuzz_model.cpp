// The files of a model folder. The first byte picks which file the rest is: 0 a safetensors
// weights file, 1 the bundle's "manifest.json", 2 the tokenizer's vocabulary, 3 the
// application's installation manifest.
#include "fuzzentry.h"

#include <gigaam/bundle.h>
#include <gigaam/errors.h>
#include <gigaam/safetensors.h>
#include <gigaam/tokenizer.h>
#include <recognition/installationmanifest.h>
#include <support/jsoncoding.h>

#include <QDir>

#include <nlohmann/json.hpp>

namespace vesko::fuzz {

namespace {

// The engine's readers report a file they cannot use as GigaAMError, or as the JSON library's
// exception where the file is no JSON of the expected shape; the model then counts as broken.
template<typename Read>
void readModelFile(Read &&read)
{
    try {
        read();
    } catch (const gigaam::GigaAMError &) {
    } catch (const nlohmann::json::exception &) {
    }
}

} // namespace

int model(const QByteArray &input)
{
    if (input.isEmpty())
        return 0;
    const QByteArray file = input.mid(1);
    const QString folder = scratchPath(QStringLiteral("model"));
    QDir().mkpath(folder);
    switch (quint8(input[0]) % 4) {
    case 0:
        readModelFile([&] {
            const std::filesystem::path path = writeScratch(QStringLiteral("model/weights.safetensors"), file).toStdString();
            const auto index = gigaam::SafetensorsReader::readIndex(path);
            (void)index.totalElementCount();
            for (const auto &tensor : index.tensors) {
                (void)tensor.elementCount();
                readModelFile([&] { (void)gigaam::SafetensorsReader::preview(path, tensor.name, 4); });
            }
        });
        break;
    case 1:
        readModelFile([&] {
            writeScratch(QStringLiteral("model/manifest.json"), file);
            const gigaam::ModelBundle bundle(std::filesystem::path(folder.toStdString()));
            (void)bundle.manifest().toJson().dump();
        });
        break;
    case 2:
        readModelFile([&] {
            writeScratch(QStringLiteral("model/tokenizer_vocab.json"), file);
            const gigaam::SentencePieceTokenizer tokenizer(std::filesystem::path((folder + QStringLiteral("/tokenizer.model")).toStdString()));
            std::vector<int64_t> ids;
            for (int64_t id = 0; id < std::min<int64_t>(tokenizer.vocabSize(), 16); ++id)
                ids.push_back(id);
            (void)tokenizer.decode(ids);
        });
        break;
    default:
        try {
            (void)InstallationManifest::decode(file);
        } catch (const json::DecodeError &) {
        }
        break;
    }
    return 0;
}

} // namespace vesko::fuzz

// The files of a model folder and of its download. The first byte picks what the rest is: 0 a
// safetensors weights file (its index, previews and values seen in place), 1 the bundle's
// "manifest.json", 2 the tokenizer's vocabulary, 3 the application's installation manifest, 4 a
// download's resume record (as the download and the sweep of leftovers read it), 5 the size headers of a download's answer (the status byte, then
// Content-Range and Content-Length split at a newline).
#include "fuzzentry.h"

#include <gigaam/bundle.h>
#include <gigaam/tensorlayer.h>
#include <gigaam/tensorlayer.h>
#include <gigaam/tokenizer.h>
#include <recognition/installationmanifest.h>
#include <recognition/leftovers.h>
#include <recognition/resumabledownload.h>
#include <support/jsoncoding.h>

#include <QDir>
#include <QFileInfo>

#include <cstdlib>
#include <filesystem>
#include <optional>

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

// What a reader accepted is what the file says: an integer it took is the file's number, and a
// file the manifest names lies inside the model folder.
void checkInteger(const nlohmann::json &file, const char *key, std::optional<int64_t> read)
{
    const auto it = file.find(key);
    if (it != file.end() && !it->is_null() && (!read || *it != nlohmann::json(*read)))
        std::abort();
}

void checkInsideFolder(const std::filesystem::path &folder, const std::optional<std::filesystem::path> &url)
{
    if (!url)
        return;
    const auto relative = url->lexically_normal().lexically_relative(folder.lexically_normal());
    if (relative.empty() || *relative.begin() == "..")
        std::abort();
}

} // namespace

int model(const QByteArray &input)
{
    if (input.isEmpty())
        return 0;
    const QByteArray file = input.mid(1);
    const QString folder = scratchPath(QStringLiteral("model"));
    QDir().mkpath(folder);
    switch (quint8(input[0]) % 6) {
    case 0:
        readModelFile([&] {
            const std::filesystem::path path = writeScratch(QStringLiteral("model/weights.safetensors"), file).toStdString();
            const auto index = tensor::SafetensorsReader::readIndex(path);
            (void)index.totalElementCount();
            gigaam::GigaAMTensorStore store(path);
            for (const auto &tensor : index.tensors) {
                (void)tensor.elementCount();
                readModelFile([&] { (void)tensor::SafetensorsReader::preview(path, tensor.name, 4); });
                // Values seen in place are the values loaded.
                readModelFile([&] {
                    const auto view = store.halfValues(tensor.name);
                    if (!view)
                        return;
                    const gigaam::Tensor loaded = store.array(tensor.name, false);
                    if (loaded.size() != view->size())
                        std::abort();
                    for (int64_t i = 0; i < view->size(); ++i) {
                        const float a = tensor::halfToFloat(view->data()[i]), b = loaded.data()[i];
                        if (a != b && !(a != a && b != b))
                            std::abort();
                    }
                });
            }
        });
        break;
    case 1:
        readModelFile([&] {
            writeScratch(QStringLiteral("model/manifest.json"), file);
            const std::filesystem::path folderPath(folder.toStdString());
            const gigaam::ModelBundle bundle(folderPath);
            (void)bundle.manifest().toJson().dump();
            const auto written = nlohmann::json::parse(file.begin(), file.end());
            checkInteger(written, "sample_rate", bundle.manifest().sampleRate);
            checkInteger(written, "channels", bundle.manifest().channels);
            checkInsideFolder(folderPath, bundle.weightsURL());
            checkInsideFolder(folderPath, bundle.tokenizerURL());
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
            const auto written = nlohmann::json::parse(file.begin(), file.end());
            checkInteger(written, "unk_id", tokenizer.unkId());
            checkInteger(written, "bos_id", tokenizer.bosId());
            checkInteger(written, "eos_id", tokenizer.eosId());
            checkInteger(written, "pad_id", tokenizer.padId());
        });
        break;
    case 3:
        try {
            (void)InstallationManifest::decode(file);
        } catch (const json::DecodeError &) {
        }
        break;
    case 4: {
        // A partial file the record may name, so that a record can pass every check.
        const QString partial = QStringLiteral("01234567-89ab-cdef-0123-456789abcdef.part");
        writeScratch(QStringLiteral("model/") + partial, QByteArray(64, 'x'));
        const QUrl url(QStringLiteral("https://models.example/model.bin"));
        if (const auto record = ResumableDownload::usableResumeRecord(file, url, folder)) {
            // What it takes is a resumable part inside the folder, never past the file it has.
            if (record->url != url || record->partial != partial || record->bytes <= 0 || record->bytes > 64
                || record->validator.isEmpty() || record->validator.contains(QLatin1Char('\n')))
                std::abort();
        }
        // The sweep of leftovers reads the same record for the partial file it keeps: whatever it
        // names, nothing outside the partial folder goes.
        const QString records = QStringLiteral("model/Downloads/parakeet/x/.partial/");
        QDir().mkpath(scratchPath(records));
        writeScratch(records + QString(64, QLatin1Char('a')) + QStringLiteral(".resume"), file);
        writeScratch(records + partial, QByteArray(4, 'x'));
        writeScratch(QStringLiteral("model/Downloads/parakeet/x/config.json"), "{}");
        (void)leftovers::sweep(folder, {QString(64, QLatin1Char('a'))});
        if (!QFileInfo::exists(folder + QStringLiteral("/Downloads/parakeet/x/config.json")))
            std::abort();
        break;
    }
    default: {
        if (file.isEmpty())
            break;
        const int status = quint8(file[0]) % 2 ? 206 : 200;
        const QList<QByteArray> headers = file.mid(1).split('\n');
        const std::optional<QByteArray> length = headers.size() > 1 ? std::optional<QByteArray>(headers[1]) : std::nullopt;
        const qint64 size = ResumableDownload::announcedSize(status, headers[0], length);
        if (size < -1 || (status == 200 && !length && size != -1))
            std::abort();
        break;
    }
    }
    return 0;
}

} // namespace vesko::fuzz

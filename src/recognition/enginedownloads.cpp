#include "enginedownloads.h"

#include "async.h"
#include "cancelledfailure.h"
#include "downloaderrors.h"
#include "installationmanifest.h"
#include "paths.h"
#include "verifieddownload.h"

namespace vesko::enginedownload {

QCoro::Task<QString> downloadParakeet(ModelDownloadContext &context, QString folder, ModelProgress progress, CancellationToken token)
{
    const PinnedModel model = context.parakeet();
    const QString published = folder + QLatin1Char('/') + model.folderName();
    // Arguments are named: GCC 12 may destroy temporaries passed to a coroutine inside co_await twice.
    modeldownload::Plan plan{model.files, published, parakeetText(), {}, false};
    const QString label = QStringLiteral("parakeet");
    co_await modeldownload::downloadAll(context, std::move(plan), label, progress, token);
    co_return published;
}

QCoro::Task<QString> downloadWhisper(ModelDownloadContext &context, LocalRecognitionEngine engine, QString base, ModelProgress progress,
                                     CancellationToken token)
{
    if (engine != LocalRecognitionEngine::whisperKit)
        throw LocalRecognitionError(LocalRecognitionError::Code::unknownEngine);
    const PinnedModel model = context.whisper();
    const QString published = base + QLatin1Char('/') + model.folderName();
    modeldownload::Plan plan{model.files, published, whisperText(), {}, false};
    const QString label = QStringLiteral("whisper");
    co_await modeldownload::downloadAll(context, std::move(plan), label, progress, token);
    co_return published;
}

namespace {

std::vector<ModelAsset> tokenizerRows(const PinnedModel &model)
{
    std::vector<ModelAsset> rows;
    for (const char *name : {"tokenizer.json", "tokenizer_config.json"}) {
        const ModelAsset *asset = model.file(QLatin1String(name));
        // A table without the tokenizer's rows cannot verify what it would fetch.
        if (!asset)
            throw ModelAssetTableError(QStringLiteral("asset table: no row for ") + QLatin1String(name));
        rows.push_back(*asset);
    }
    return rows;
}

QCoro::Task<> fetchTokenizer(ModelDownloadContext &context, std::vector<ModelAsset> rows, QString folder, CancellationToken token)
{
    if (!paths::ensurePrivateDir(folder))
        throw NetworkTransferError(NetworkTransferError::cannotWriteToFile, QStringLiteral("cannot create ") + folder);
    // Nothing watches this transfer: the activity only takes its counts.
    auto activity = std::make_shared<TransferActivity>(*context.clock, watchdog::minimumAdvance);
    for (const ModelAsset &asset : rows) {
        if (modeldownload::checkFile(folder + QLatin1Char('/') + asset.name, asset, token, false))
            continue;
        VerifiedFile file{context.hub.url(asset), folder + QLatin1Char('/') + asset.name,
                          folder + QStringLiteral("/.partial/") + asset.sha256 + QStringLiteral(".resume"), asset.bytes, asset.name};
        FileCheck check = [asset](const QString &path, const CancellationToken &t) { return modeldownload::checkFile(path, asset, t, false); };
        FileBytes none;
        co_await fetchVerifiedFile(*context.network, std::move(file), std::move(check), std::move(none), activity, token);
    }
}

} // namespace

QCoro::Task<> loadWhisperTokenizer(ModelDownloadContext &context, QString tokenizerFolder, QString searchFolder, CancellationToken token)
{
    const std::vector<ModelAsset> rows = tokenizerRows(context.whisper());
    for (int attempt = 1;; ++attempt) {
        if (token.isCancelled())
            throw CancelledError();
        if (InstallationChecks::hasTokenizerFiles(tokenizerFolder) || InstallationChecks::hasTokenizerFiles(searchFolder))
            co_return;
        std::exception_ptr failure;
        try {
            co_await fetchTokenizer(context, rows, tokenizerFolder, token);
            co_return;
        } catch (...) {
            failure = std::current_exception();
        }
        if (isCancellation(failure) || token.isCancelled())
            throw CancelledError();
        if (!mayRetry(failure))
            std::rethrow_exception(failure);
        if (attempt == watchdog::maximumAttempts)
            throw ModelDownloadFailed(attempt, failure);
        co_await sleepOrThrow(*context.clock, watchdog::retryDelay(attempt), token);
    }
}

} // namespace vesko::enginedownload

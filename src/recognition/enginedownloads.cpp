/*
 * Fetches the published Parakeet and Whisper files and, apart from them, the two tokenizer files
 * of Whisper. Both model downloads take their pinned model from the context and go through one
 * helper, which has downloadAll fill a folder named after the repository and then returns that
 * folder. The tokenizer is fetched file by file inside a retried attempt, and only when neither of
 * two folders already has it. Failures leave as exceptions, so a returned path means the download
 * step completed.
 */
#include "enginedownloads.h"

#include "async.h"
#include "cancelledfailure.h"
#include "downloaderrors.h"
#include "installationmanifest.h"
#include "paths.h"
#include "verifieddownload.h"

namespace vesko::enginedownload {

namespace {

/// The files of `model` into "<folder>/<its repository folder name>", under one retry wrapper.
QCoro::Task<QString> downloadPublished(ModelDownloadContext &context, PinnedModel model, QString folder, QString text, QString label,
                                       ModelProgress progress, CancellationToken token)
{
    const QString published = folder + QLatin1Char('/') + model.folderName();
    modeldownload::Plan plan{model.files, published, text, {}, false};
    co_await modeldownload::downloadAll(context, std::move(plan), label, progress, token);
    co_return published;
}

} // namespace

QCoro::Task<QString> downloadParakeet(ModelDownloadContext &context, QString folder, ModelProgress progress, CancellationToken token)
{
    // Arguments are named: GCC 12 may destroy temporaries passed to a coroutine inside co_await twice.
    PinnedModel model = context.parakeet();
    const QString text = parakeetText();
    const QString label = QStringLiteral("parakeet");
    co_return co_await downloadPublished(context, std::move(model), folder, text, label, progress, token);
}

QCoro::Task<QString> downloadWhisper(ModelDownloadContext &context, LocalRecognitionEngine engine, QString base, ModelProgress progress,
                                     CancellationToken token)
{
    // Tested before the asset table is touched. As this is a coroutine, the throw reaches the
    // caller where the task is awaited, not at the call itself.
    if (engine != LocalRecognitionEngine::whisperKit)
        throw LocalRecognitionError(LocalRecognitionError::Code::unknownEngine);
    PinnedModel model = context.whisper();
    const QString text = whisperText();
    const QString label = QStringLiteral("whisper");
    co_return co_await downloadPublished(context, std::move(model), base, text, label, progress, token);
}

namespace {

// Picks the two tokenizer rows out of the Whisper table, in this order, and throws when either is
// absent.
std::vector<ModelAsset> tokenizerRows(const PinnedModel &model)
{
    std::vector<ModelAsset> rows;
    for (const char *name : {"tokenizer.json", "tokenizer_config.json"}) {
        const ModelAsset *asset = model.file(QLatin1String(name));
        // A table without the tokenizer's rows cannot verify what it would fetch.
        if (!asset)
            throw ModelAssetTableError(QStringLiteral("asset table: no row for ") + QLatin1String(name));
        // Copied, so the list stays usable after the model it was looked up in is gone.
        rows.push_back(*asset);
    }
    return rows;
}

// One attempt at all rows. A file that already passes its check is skipped, so when the first file
// arrived and the second failed, the next attempt fetches the second alone.
QCoro::Task<> fetchTokenizer(ModelDownloadContext &context, std::vector<ModelAsset> rows, QString folder,
                             std::shared_ptr<TransferActivity> activity, CancellationToken token)
{
    if (!paths::ensurePrivateDir(folder))
        throw NetworkTransferError(NetworkTransferError::cannotWriteToFile, QStringLiteral("cannot create ") + folder);
    for (const ModelAsset &asset : rows) {
        // Hashing a file counts no bytes. Without this mark its time would add to idle() and could
        // be taken for a stall.
        activity->markLocal();
        if (modeldownload::checkFile(folder + QLatin1Char('/') + asset.name, asset, token, false))
            continue;
        // The resume file is named by the digest, so bytes kept for one content are never
        // continued as another after the table changes.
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
    // The rows come first, so a table that lacks one throws even when the tokenizer is already in
    // place.
    const std::vector<ModelAsset> rows = tokenizerRows(context.whisper());
    if (InstallationChecks::hasTokenizerFiles(tokenizerFolder) || InstallationChecks::hasTokenizerFiles(searchFolder))
        co_return;
    // The retries of every other model file: a refusal told at once, a file that fails its
    // check fetched again once, a failing server tried with growing pauses.
    watchdog::Attempt attempt = [&context, rows, tokenizerFolder](std::shared_ptr<TransferActivity> activity,
                                                                  CancellationToken t) -> QCoro::Task<Unit> {
        // The rows and the folder are copied from the closure on each call, so a repeated attempt
        // starts from the full list again.
        co_await fetchTokenizer(context, rows, tokenizerFolder, std::move(activity), t);
        co_return Unit{};
    };
    watchdog::Classifier retryIf = mayRetry;
    // Left empty on purpose: an empty callback means the tokenizer's retries report no progress.
    ModelProgress unseen;
    const QString label = QStringLiteral("whisper-tokenizer");
    co_await watchdog::withRetries(*context.clock, label, std::move(unseen), std::move(retryIf), std::move(attempt), token);
}

} // namespace vesko::enginedownload

/*
 * Reads the GigaAM asset table, downloads its two sets of files and stages the second set for the
 * engine. Parsing ties each row to a repository at a pinned revision, and the download functions
 * take the parsed table from the context. The MLX files go straight into the caller's folder. The
 * other set is gathered in "Source", copied and checked in a staging folder, and then exchanged
 * with "Prepared", whose stamp lets later calls return early.
 */
#include "gigaamdownload.h"

#include "downloadconnection.h"
#include "installationmanifest.h"
#include "jsoncoding.h"
#include "paths.h"
#include "resumabledownload.h"
#include "verifieddownload.h"
#include "sha256.h"

#include <speech/stagingfolder.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <filesystem>
#include <system_error>

namespace vesko {

namespace {

std::vector<ModelAsset> gigaamRows(const json::Json &rows, const ModelHub &hub, bool coreml)
{
    return modeldownload::parseRows(rows, [&](const json::Json &row) {
        // The row's own "repository" is read only in the "coreml" section, where a row may name
        // "mlx" and a row without the field means "coreml". Rows of the "mlx" section always use
        // the MLX repository.
        const QString repository = coreml ? json::optional<QString>(row, "repository").value_or(QStringLiteral("coreml")) : QStringLiteral("mlx");
        if (repository == u"mlx")
            return std::pair(hub.mlxRepository, QString::fromLatin1(ModelHub::mlxRevision));
        if (repository == u"coreml")
            return std::pair(hub.coremlRepository, QString::fromLatin1(ModelHub::coremlRevision));
        throw ModelAssetTableError(QStringLiteral("asset table: unknown repository for ") + json::optional<QString>(row, "name").value_or(QString()));
    });
}

} // namespace

GigaAMAssetTable GigaAMAssetTable::parse(const QByteArray &document, const ModelHub &hub)
{
    json::Json doc;
    try {
        doc = json::parse(document);
    } catch (const json::DecodeError &e) {
        // Rethrown as a table error, so a caller handles malformed JSON and bad rows alike.
        throw ModelAssetTableError(QStringLiteral("asset table: ") + QString::fromUtf8(e.what()));
    }
    // All three sections must be present, even when one of them is empty.
    if (!doc.is_object() || !doc.contains("mlx") || !doc.contains("coreml") || !doc.contains("prepared"))
        throw ModelAssetTableError(QStringLiteral("asset table: missing sections"));
    GigaAMAssetTable table;
    table.mlx = gigaamRows(doc["mlx"], hub, false);
    table.coreml = gigaamRows(doc["coreml"], hub, true);
    for (const auto &name : doc["prepared"]) {
        // The type is tested first because get would throw a JSON error instead. The path is
        // tested because prepareCoreML appends these names to its folders.
        if (!name.is_string() || !modeldownload::isPlainRelativePath(QString::fromStdString(name.get<std::string>())))
            throw ModelAssetTableError(QStringLiteral("asset table: bad prepared entry"));
        table.prepared.append(QString::fromStdString(name.get<std::string>()));
    }
    return table;
}

QByteArray GigaAMAssetTable::builtinDocument()
{
    QFile file(QStringLiteral(":/vesko/recognition/gigaam-assets.json"));
    // A resource that cannot be opened gives an empty document, not an exception.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

namespace gigaamdownload {

bool isValid(const QString &path, const ModelAsset &asset, const CancellationToken &token)
{
    return modeldownload::checkFile(path, asset, token, false);
}

QCoro::Task<> downloadMlx(ModelDownloadContext &context, QString folder, ModelProgress progress, CancellationToken token)
{
    const GigaAMAssetTable table = context.table();
    if (!paths::ensurePrivateDir(folder))
        throw NetworkTransferError(NetworkTransferError::cannotWriteToFile, QStringLiteral("cannot create ") + folder);
    modeldownload::Plan plan{table.mlx, folder, mlxText(), QStringLiteral("gigaam/"), false};
    co_await modeldownload::downloadEach(context, std::move(plan), progress, token);
}

QCoro::Task<QString> prepareCoreML(ModelDownloadContext &context, QString work, ModelProgress progress,
                                   CancellationToken token)
{
    // Downloads collect apart from the folder the engine loads, so a half-finished transfer is
    // never taken for a prepared model.
    const QString source = work + QStringLiteral("/Source");
    const QString prepared = work + QStringLiteral("/Prepared");
    if (!paths::ensurePrivateDir(source))
        throw NetworkTransferError(NetworkTransferError::cannotWriteToFile, QStringLiteral("cannot create ") + source);
    const GigaAMAssetTable table = context.table();

    // The stamp must equal the pinned revision byte for byte, so a newly pinned revision makes the
    // folder stale and has it rebuilt. Each prepared name must also exist as a file; its content
    // is not hashed here.
    auto stampIsCurrent = [&] {
        QFile stamp(prepared + QStringLiteral("/source-revision.txt"));
        if (!stamp.open(QIODevice::ReadOnly) || stamp.readAll() != QByteArray(ModelHub::coremlRevision))
            return false;
        for (const QString &name : table.prepared)
            if (!QFileInfo(prepared + QLatin1Char('/') + name).isFile())
                return false;
        return true;
    };
    if (stampIsCurrent())
        co_return prepared;

    std::function<QCoro::Task<Unit>(CancellationToken)> loop = [&context, table, source, progress](CancellationToken t) -> QCoro::Task<Unit> {
        // Built inside the lambda because downloadEach consumes the plan; every call thus starts
        // with the full list. The download follows the token handed to the lambda, not the outer
        // one.
        modeldownload::Plan plan{table.coreml, source, coremlText(), QStringLiteral("gigaam-coreml/"), true};
        co_await modeldownload::downloadEach(context, std::move(plan), progress, t);
        co_return Unit{};
    };
    co_await downloadconnection::requiringWiFi<Unit>(*context.pathMonitor, loop, token);

    // A cancellation may arrive as the last file ends, so it is looked for once more before
    // staging starts.
    if (token.isCancelled())
        throw CancelledError();
    // Staging has no measured fraction, so only the text is reported.
    if (progress)
        progress(std::nullopt, preparingText());
    // Staging replaces compilation: the engine loads these files as they are. They are put
    // together beside "Prepared", flushed and exchanged with it in one step, so a stop midway
    // leaves the old folder or the new one.
    try {
        speech::StagingFolder staging(prepared.toStdString());
        const QString fresh = QString::fromStdString(staging.path().string());
        for (const QString &name : table.prepared) {
            if (token.isCancelled())
                throw CancelledError();
            const QString to = fresh + QLatin1Char('/') + name;
            // A name may hold a subfolder: for "a/b.bin" the folder "a" has to exist first, since
            // QFile::copy creates none. If it could not be made, the copy below fails and reports
            // it.
            paths::ensurePrivateDir(QFileInfo(to).path());
            // QFile::copy never overwrites, so a name listed twice in "prepared" fails on its
            // second copy.
            if (!QFile::copy(source + QLatin1Char('/') + name, to))
                throw NetworkTransferError(NetworkTransferError::cannotWriteToFile, QStringLiteral("cannot stage ") + name);
            // A copy that differs from the checked download is no model.
            for (const ModelAsset &asset : table.coreml)
                if (asset.name == name && !isValid(to, asset, token))
                    throw LocalRecognitionError(LocalRecognitionError::Code::damagedModel);
        }
        // Written after every file is copied and checked, and without a line end, because
        // stampIsCurrent compares the whole content.
        speech::writeDurably(staging.path() / "source-revision.txt", std::string(ModelHub::coremlRevision));
        // Comes last: whatever throws before it leaves the existing "Prepared" as it was.
        staging.place();
    } catch (const std::system_error &e) {
        // File system errors from staging take the same form as the other write failures of this
        // function.
        throw NetworkTransferError(NetworkTransferError::cannotWriteToFile, QString::fromUtf8(e.what()));
    }
    co_return prepared;
}

} // namespace gigaamdownload
} // namespace vesko

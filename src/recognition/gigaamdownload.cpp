#include "gigaamdownload.h"

#include "downloadconnection.h"
#include "installationmanifest.h"
#include "jsoncoding.h"
#include "paths.h"
#include "resumabledownload.h"
#include "verifieddownload.h"
#include "sha256.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>

namespace vesko {

namespace {

bool isPlainRelativePath(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    for (const QString &part : name.split(QLatin1Char('/')))
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    return true;
}

std::vector<ModelAsset> parseRows(const json::Json &rows, const ModelHub &hub, bool coreml)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    std::vector<ModelAsset> result;
    if (!rows.is_array())
        throw ModelAssetTableError(QStringLiteral("asset table: rows are not a list"));
    for (const auto &row : rows) {
        ModelAsset asset;
        try {
            asset.name = json::required<QString>(row, "name");
            const auto bytes = json::optional<qint64>(row, "bytes");
            const auto sha = json::optional<QString>(row, "sha256");
            if (!bytes || !sha || *bytes < 0 || !hex.match(*sha).hasMatch())
                throw ModelAssetTableError(QStringLiteral("asset table: no integrity data for ") + asset.name);
            asset.bytes = *bytes;
            asset.sha256 = *sha;
            const QString repository = coreml ? json::optional<QString>(row, "repository").value_or(QStringLiteral("coreml"))
                                              : QStringLiteral("mlx");
            if (repository == u"mlx") {
                asset.repository = hub.mlxRepository;
                asset.revision = QString::fromLatin1(ModelHub::mlxRevision);
            } else if (repository == u"coreml") {
                asset.repository = hub.coremlRepository;
                asset.revision = QString::fromLatin1(ModelHub::coremlRevision);
            } else {
                throw ModelAssetTableError(QStringLiteral("asset table: unknown repository for ") + asset.name);
            }
        } catch (const json::DecodeError &e) {
            throw ModelAssetTableError(QStringLiteral("asset table: ") + QString::fromUtf8(e.what()));
        }
        if (!isPlainRelativePath(asset.name))
            throw ModelAssetTableError(QStringLiteral("asset table: unsafe name ") + asset.name);
        result.push_back(std::move(asset));
    }
    return result;
}

qint64 totalBytes(const std::vector<ModelAsset> &assets)
{
    qint64 total = 0;
    for (const auto &a : assets)
        total += a.bytes;
    return total;
}

// Checks a file; read errors and cancellation either count as "not valid" or are thrown.
bool checkFile(const QString &path, const ModelAsset &asset, const CancellationToken &token, bool throwing)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || info.size() != asset.bytes)
        return false;
    DigestFailure failure = DigestFailure::none;
    const auto digest = sha256OfFile(path, token, &failure);
    if (!digest) {
        if (throwing && failure == DigestFailure::cancelled)
            throw CancelledError();
        if (throwing && failure == DigestFailure::unreadable)
            throw NetworkTransferError(NetworkTransferError::cannotWriteToFile, QStringLiteral("cannot read ") + path);
        return false;
    }
    return *digest == asset.sha256;
}

struct DownloadPlan {
    std::vector<ModelAsset> assets;
    QString folder;
    QString labelPrefix;
    QString text;
    bool coreml = false;
};

QCoro::Task<> fetchOne(ModelDownloadContext &context, const DownloadPlan &plan, const ModelAsset &asset,
                       qint64 completed, qint64 total, ModelProgress progress, CancellationToken token)
{
    VerifiedFile file{context.hub.url(asset), plan.folder + QLatin1Char('/') + asset.name,
                      plan.folder + QStringLiteral("/.partial/") + asset.sha256 + QStringLiteral(".resume"), asset.bytes,
                      plan.labelPrefix + asset.name};
    const bool coreml = plan.coreml;
    FileCheck check = [asset, coreml](const QString &path, const CancellationToken &t) { return checkFile(path, asset, t, coreml); };
    const QString text = plan.text;
    FileBytes onBytes = [progress, text, total, completed](qint64 done) {
        if (progress)
            progress(total > 0 ? std::min(1.0, double(completed + done) / double(total)) : 1.0, text);
    };
    watchdog::Classifier retryIf = isTransient;
    co_await downloadVerifiedFile(*context.network, *context.clock, std::move(file), std::move(check), std::move(onBytes), progress,
                                  std::move(retryIf), token);
}

QCoro::Task<> downloadLoop(ModelDownloadContext &context, DownloadPlan plan, ModelProgress progress, CancellationToken token)
{
    const qint64 total = totalBytes(plan.assets);
    qint64 completed = 0;
    for (const ModelAsset &asset : plan.assets) {
        if (token.isCancelled())
            throw CancelledError();
        const QString destination = plan.folder + QLatin1Char('/') + asset.name;
        if (!checkFile(destination, asset, token, plan.coreml))
            co_await fetchOne(context, plan, asset, completed, total, progress, token);
        completed += asset.bytes;
        if (progress)
            progress(total > 0 ? std::min(1.0, double(completed) / double(total)) : 1.0, plan.text);
    }
}

} // namespace

QUrl ModelHub::url(const ModelAsset &asset) const
{
    // Qt keeps the slash of a bare host ("http://host:port/"): a joined path would start "//".
    QString base = baseUrl.toString(QUrl::StripTrailingSlash);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + QLatin1Char('/') + asset.repository + QStringLiteral("/resolve/") + asset.revision
                + QLatin1Char('/') + asset.name);
}

std::optional<QUrl> ModelHub::configuredBase(const QString &text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    if (!ResumableDownload::isAllowedUrl(url))
        return std::nullopt;
    return url;
}

GigaAMAssetTable GigaAMAssetTable::parse(const QByteArray &document, const ModelHub &hub)
{
    json::Json doc;
    try {
        doc = json::parse(document);
    } catch (const json::DecodeError &e) {
        throw ModelAssetTableError(QStringLiteral("asset table: ") + QString::fromUtf8(e.what()));
    }
    if (!doc.is_object() || !doc.contains("mlx") || !doc.contains("coreml") || !doc.contains("prepared"))
        throw ModelAssetTableError(QStringLiteral("asset table: missing sections"));
    GigaAMAssetTable table;
    table.mlx = parseRows(doc["mlx"], hub, false);
    table.coreml = parseRows(doc["coreml"], hub, true);
    for (const auto &name : doc["prepared"]) {
        if (!name.is_string() || !isPlainRelativePath(QString::fromStdString(name.get<std::string>())))
            throw ModelAssetTableError(QStringLiteral("asset table: bad prepared entry"));
        table.prepared.append(QString::fromStdString(name.get<std::string>()));
    }
    return table;
}

QByteArray GigaAMAssetTable::builtinDocument()
{
    QFile file(QStringLiteral(":/vesko/recognition/gigaam-assets.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

namespace gigaamdownload {

bool isValid(const QString &path, const ModelAsset &asset, const CancellationToken &token)
{
    return checkFile(path, asset, token, false);
}

QCoro::Task<> downloadMlx(ModelDownloadContext &context, QString folder, ModelProgress progress, CancellationToken token)
{
    const GigaAMAssetTable table = context.table();
    if (!paths::ensurePrivateDir(folder))
        throw NetworkTransferError(NetworkTransferError::cannotWriteToFile, QStringLiteral("cannot create ") + folder);
    DownloadPlan plan{table.mlx, folder, QStringLiteral("gigaam/"), mlxText(), false};
    co_await downloadLoop(context, std::move(plan), progress, token);
}

QCoro::Task<QString> prepareCoreML(ModelDownloadContext &context, QString work, ModelProgress progress,
                                   CancellationToken token)
{
    const QString source = work + QStringLiteral("/Source");
    const QString prepared = work + QStringLiteral("/Prepared");
    if (!paths::ensurePrivateDir(source))
        throw NetworkTransferError(NetworkTransferError::cannotWriteToFile, QStringLiteral("cannot create ") + source);
    const GigaAMAssetTable table = context.table();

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
        DownloadPlan plan{table.coreml, source, QStringLiteral("gigaam-coreml/"), coremlText(), true};
        co_await downloadLoop(context, std::move(plan), progress, t);
        co_return Unit{};
    };
    co_await downloadconnection::requiringWiFi<Unit>(*context.pathMonitor, loop, token);

    if (token.isCancelled())
        throw CancelledError();
    if (QFileInfo::exists(prepared) && !QDir(prepared).removeRecursively())
        throw NetworkTransferError(NetworkTransferError::cannotWriteToFile, QStringLiteral("cannot clear ") + prepared);
    if (!paths::ensurePrivateDir(prepared))
        throw NetworkTransferError(NetworkTransferError::cannotWriteToFile, QStringLiteral("cannot create ") + prepared);
    if (progress)
        progress(std::nullopt, preparingText());
    // Staging replaces compilation: the engine loads these files as they are.
    for (const QString &name : table.prepared) {
        if (token.isCancelled())
            throw CancelledError();
        const QString to = prepared + QLatin1Char('/') + name;
        paths::ensurePrivateDir(QFileInfo(to).path());
        if (!QFile::copy(source + QLatin1Char('/') + name, to))
            throw NetworkTransferError(NetworkTransferError::cannotWriteToFile, QStringLiteral("cannot stage ") + name);
    }
    if (!paths::writeFileAtomically(prepared + QStringLiteral("/source-revision.txt"), QByteArray(ModelHub::coremlRevision)))
        throw NetworkTransferError(NetworkTransferError::cannotWriteToFile, QStringLiteral("cannot stamp the prepared model"));
    co_return prepared;
}

} // namespace gigaamdownload
} // namespace vesko

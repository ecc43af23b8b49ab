/*
 * Turns an asset table into a list of files with known size and digest, then brings those files
 * into one folder. PinnedModel::parse and parseRows refuse a malformed table before an address or
 * path is built from it. From each accepted asset, ModelHub::url and verifiedFileOf derive the
 * source, the destination and the resume record. Both downloaders go through the assets in table
 * order, skip what checkFile accepts and count bytes toward one total. They differ in what a retry
 * repeats: one file in downloadEach, the walk over the whole list in downloadAll.
 */
#include "modeldownload.h"

#include "downloaderrors.h"
#include "jsoncoding.h"
#include "paths.h"
#include "resumabledownload.h"
#include "sha256.h"
#include "verifieddownload.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace vesko {

namespace {

// A total of zero counts as finished, which also avoids the division. The result stays at or below
// 1: 25 of 100 gives 0.25, 150 of 100 gives 1.0.
double fractionOf(qint64 done, qint64 total) { return total > 0 ? std::min(1.0, double(done) / double(total)) : 1.0; }

qint64 sumOf(const std::vector<ModelAsset> &assets)
{
    qint64 total = 0;
    for (const ModelAsset &a : assets)
        total += a.bytes;
    return total;
}

// The resume record is named after the digest, not the file. A table that gives the same name a
// new digest therefore gets a new record instead of continuing the old content.
VerifiedFile verifiedFileOf(const ModelHub &hub, const modeldownload::Plan &plan, const ModelAsset &asset)
{
    return VerifiedFile{hub.url(asset), plan.folder + QLatin1Char('/') + asset.name,
                        plan.folder + QStringLiteral("/.partial/") + asset.sha256 + QStringLiteral(".resume"), asset.bytes,
                        plan.labelPrefix + asset.name};
}

// The check holds its own copy of the asset, so it stays valid after the caller's loop variable or
// plan is gone.
FileCheck checkOf(const ModelAsset &asset, bool throwing)
{
    return [asset, throwing](const QString &path, const CancellationToken &t) { return modeldownload::checkFile(path, asset, t, throwing); };
}

/// "owner/name" with plain parts; a revision of 40 hexadecimal digits.
bool isRepositoryName(const QString &name)
{
    // Dots are allowed inside a part, so the expression alone would accept "a/b..c"; the separate
    // test for ".." refuses it. Exactly one slash is allowed, and each part starts with a letter
    // or digit.
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]*/[A-Za-z0-9][A-Za-z0-9._-]*$"));
    return form.match(name).hasMatch() && !name.contains(QStringLiteral(".."));
}

bool isRevision(const QString &revision)
{
    // A branch name such as "main" does not match, so a table has to name one fixed revision.
    // Upper-case digits are refused too.
    static const QRegularExpression form(QStringLiteral("^[0-9a-f]{40}$"));
    return form.match(revision).hasMatch();
}

} // namespace

QUrl ModelHub::url(const ModelAsset &asset) const
{
    // Qt keeps the slash of a bare host ("http://host:port/"): a joined path would start "//".
    QString base = baseUrl.toString(QUrl::StripTrailingSlash);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // Slashes in the repository and in the name remain path separators: repository "a/b", revision
    // r and name "x/y.bin" give "<base>/a/b/resolve/r/x/y.bin".
    return QUrl(base + QLatin1Char('/') + asset.repository + QStringLiteral("/resolve/") + asset.revision
                + QLatin1Char('/') + asset.name);
}

std::optional<QUrl> ModelHub::configuredBase(const QString &text)
{
    // Strict mode refuses a malformed address, where Qt's tolerant mode would try to repair it.
    // Surrounding spaces are removed first.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    // url() appends its path as text. After a query or fragment, that text would become part of
    // the query or fragment and not of the path.
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    if (!ResumableDownload::isAllowedUrl(url))
        return std::nullopt;
    return url;
}

qint64 PinnedModel::totalBytes() const { return sumOf(files); }

// The pointer refers into `files`, so it is valid only while the model lives and the vector is not
// changed. If a name occurs twice, the first row wins.
const ModelAsset *PinnedModel::file(const QString &name) const
{
    for (const ModelAsset &asset : files)
        if (asset.name == name)
            return &asset;
    return nullptr;
}

QString PinnedModel::folderName() const { return QString(repository).replace(QLatin1Char('/'), QLatin1Char('_')); }

PinnedModel PinnedModel::parse(const QByteArray &document, const QString &variant)
{
    json::Json doc;
    try {
        doc = json::parse(document);
    } catch (const json::DecodeError &e) {
        throw ModelAssetTableError(QStringLiteral("asset table: ") + QString::fromUtf8(e.what()));
    }
    // The order of these tests matters: indexing a non-const JSON object with a missing key would
    // insert a null, and indexing a value that is no object would throw an error of the JSON
    // library's own.
    if (!variant.isEmpty()) {
        const std::string key = variant.toStdString();
        if (!doc.is_object() || !doc.contains("variants") || !doc["variants"].is_object() || !doc["variants"].contains(key))
            throw ModelAssetTableError(QStringLiteral("asset table: no variant ") + variant);
        // The chosen variant is copied before it replaces the document that contains it. From here
        // on only the variant counts: it needs its own repository, revision and files, and
        // inherits nothing from the outer object.
        doc = json::Json(doc["variants"][key]);
    }
    if (!doc.is_object() || !doc.contains("files"))
        throw ModelAssetTableError(QStringLiteral("asset table: missing sections"));
    PinnedModel model;
    try {
        model.repository = json::required<QString>(doc, "repository");
        model.revision = json::required<QString>(doc, "revision");
        model.licence = json::optional<QString>(doc, "licence").value_or(QString());
    } catch (const json::DecodeError &e) {
        throw ModelAssetTableError(QStringLiteral("asset table: ") + QString::fromUtf8(e.what()));
    }
    // Both values go into download addresses, and the repository also becomes a folder name, so
    // they are checked before a row is read.
    if (!isRepositoryName(model.repository) || !isRevision(model.revision))
        throw ModelAssetTableError(QStringLiteral("asset table: not a pinned repository: ") + model.repository);
    const QString repository = model.repository;
    const QString revision = model.revision;
    // Each row gets the same pair here. The callback lets a table with several sources decide row
    // by row.
    model.files = modeldownload::parseRows(doc["files"], [&](const json::Json &) { return std::pair(repository, revision); });
    // With an empty list the download loops would have nothing to do and would end as a success.
    if (model.files.empty())
        throw ModelAssetTableError(QStringLiteral("asset table: no files"));
    return model;
}

namespace {
QByteArray resource(const QString &path)
{
    // A resource that cannot be opened gives an empty array, not an exception, so the failure
    // shows only when the result is used.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}
} // namespace

QByteArray PinnedModel::builtinParakeet() { return resource(QStringLiteral(":/vesko/recognition/parakeet-assets.json")); }
QByteArray PinnedModel::builtinWhisper() { return resource(QStringLiteral(":/vesko/recognition/whisper-assets.json")); }

namespace modeldownload {

// The name is appended to the target folder, so it must not lead out of it. "a/b.bin" passes;
// "/b", "../b", "a//b" and "a/" do not. Only whole parts are compared, so "a..b" passes.
bool isPlainRelativePath(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    for (const QString &part : name.split(QLatin1Char('/')))
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    return true;
}

// One bad row refuses the whole table; a partial list is not returned.
std::vector<ModelAsset> parseRows(const json::Json &rows, const std::function<std::pair<QString, QString>(const json::Json &row)> &source)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    std::vector<ModelAsset> result;
    if (!rows.is_array())
        throw ModelAssetTableError(QStringLiteral("asset table: rows are not a list"));
    for (const auto &row : rows) {
        ModelAsset asset;
        try {
            asset.name = json::required<QString>(row, "name");
            // Size and digest are read as optional so that a missing one is reported with the name
            // of its file.
            const auto bytes = json::optional<qint64>(row, "bytes");
            const auto sha = json::optional<QString>(row, "sha256");
            if (!bytes || !sha || *bytes < 0 || !hex.match(*sha).hasMatch())
                throw ModelAssetTableError(QStringLiteral("asset table: no integrity data for ") + asset.name);
            asset.bytes = *bytes;
            asset.sha256 = *sha;
            // Called inside the try block, so a decoding error raised by the callback becomes a
            // ModelAssetTableError as well.
            std::tie(asset.repository, asset.revision) = source(row);
        } catch (const json::DecodeError &e) {
            throw ModelAssetTableError(QStringLiteral("asset table: ") + QString::fromUtf8(e.what()));
        }
        if (!isPlainRelativePath(asset.name))
            throw ModelAssetTableError(QStringLiteral("asset table: unsafe name ") + asset.name);
        result.push_back(std::move(asset));
    }
    return result;
}

bool checkFile(const QString &path, const ModelAsset &asset, const CancellationToken &token, bool throwing)
{
    // The size is compared first because it costs almost nothing; a file of the wrong length is
    // refused without hashing it.
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || info.size() != asset.bytes)
        return false;
    DigestFailure failure = DigestFailure::none;
    const auto digest = sha256OfFile(path, token, &failure);
    if (!digest) {
        // Without `throwing`, a cancellation and a read error both end as false, just like a wrong
        // digest, and the caller cannot tell them apart.
        if (throwing && failure == DigestFailure::cancelled)
            throw CancelledError();
        if (throwing && failure == DigestFailure::unreadable)
            throw NetworkTransferError(NetworkTransferError::cannotWriteToFile, QStringLiteral("cannot read ") + path);
        return false;
    }
    return *digest == asset.sha256;
}

// The context is held by reference and must outlive the coroutine. The plan, the callback and the
// token are taken by value, so they survive each suspension.
QCoro::Task<> downloadEach(ModelDownloadContext &context, Plan plan, ModelProgress progress, CancellationToken token)
{
    const qint64 total = sumOf(plan.assets);
    qint64 completed = 0;
    for (const ModelAsset &asset : plan.assets) {
        if (token.isCancelled())
            throw CancelledError();
        const QString destination = plan.folder + QLatin1Char('/') + asset.name;
        if (!checkFile(destination, asset, token, plan.throwingCheck)) {
            const QString text = plan.text;
            // `completed` is captured by value as the bytes before this file. With files of 100
            // and 300 bytes, 150 bytes into the second one report (100 + 150) / 400 = 0.625.
            FileBytes onBytes = [progress, text, total, completed](qint64 done) {
                if (progress)
                    progress(fractionOf(completed + done, total), text);
            };
            // Arguments are named: GCC 12 may destroy temporaries passed to a coroutine inside co_await twice.
            watchdog::Classifier retryIf = isTransient;
            VerifiedFile file = verifiedFileOf(context.hub, plan, asset);
            FileCheck check = checkOf(asset, plan.throwingCheck);
            co_await downloadVerifiedFile(*context.network, *context.clock, std::move(file), std::move(check), std::move(onBytes),
                                          progress, std::move(retryIf), token);
        }
        // Files that were already in place count as well, because the total includes them;
        // otherwise the last report would stay below 1.
        completed += asset.bytes;
        if (progress)
            progress(fractionOf(completed, total), plan.text);
    }
}

QCoro::Task<> downloadAll(ModelDownloadContext &context, Plan plan, QString label, ModelProgress progress, CancellationToken token)
{
    // Done outside the retry wrapper, so a folder that cannot be created fails at once and is not
    // tried again.
    if (!paths::ensurePrivateDir(plan.folder))
        throw NetworkTransferError(NetworkTransferError::cannotWriteToFile, QStringLiteral("cannot create ") + plan.folder);
    const qint64 total = sumOf(plan.assets);
    // The attempt captures the pointer and copies of the hub and plan instead of the context
    // reference. A coroutine lambda keeps its captures in the closure, not in its own frame, so
    // `attempt` has to stay alive while a try is running.
    QNetworkAccessManager *network = context.network;
    const ModelHub hub = context.hub;
    watchdog::Attempt attempt = [network, hub, plan, progress, total](std::shared_ptr<TransferActivity> activity,
                                                                      CancellationToken t) -> QCoro::Task<Unit> {
        auto report = [activity, progress, text = plan.text, total](qint64 done) {
            const double fraction = fractionOf(done, total);
            {
                // The lock covers only the record for the watchdog. The progress callback runs
                // after it is released, so code of the caller does not run under the lock.
                std::lock_guard guard(activity->lock());
                activity->recordFraction(fraction);
            }
            if (progress)
                progress(fraction, text);
        };
        // Starts from zero in each attempt. Files finished in an earlier attempt are hashed again,
        // accepted and added back, so the fraction climbs anew without fetching them.
        qint64 completed = 0;
        for (const ModelAsset &asset : plan.assets) {
            if (t.isCancelled())
                throw CancelledError();
            // Hashing what is already there is local work, however long the file.
            activity->markLocal();
            if (!checkFile(plan.folder + QLatin1Char('/') + asset.name, asset, t, plan.throwingCheck)) {
                FileBytes onBytes = [report, completed](qint64 done) { report(completed + done); };
                VerifiedFile file = verifiedFileOf(hub, plan, asset);
                FileCheck check = checkOf(asset, plan.throwingCheck);
                co_await fetchVerifiedFile(*network, std::move(file), std::move(check), std::move(onBytes), activity, t);
            }
            completed += asset.bytes;
            report(completed);
        }
        co_return Unit{};
    };
    watchdog::Classifier retryIf = mayRetry;
    co_await watchdog::withRetries(*context.clock, label, progress, std::move(retryIf), attempt, token);
}

} // namespace modeldownload
} // namespace vesko

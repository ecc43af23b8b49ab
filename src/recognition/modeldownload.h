#pragma once
// Model files from the model hub at pinned revisions.
//
// An asset table (a data file, because its integrity data comes from the published files)
// names each file with its size and SHA-256; every file is checked by size and a streaming
// SHA-256 before it is used, whatever its size, and a file that differs is refused. A file
// already in place that passes the check is not fetched again; an interrupted transfer
// continues from its resume record in "<folder>/.partial/<digest>.resume".
//
// Two ways to retry: each file under its own retry wrapper (the GigaAM downloads), or one
// wrapper around the whole set, counting its progress as a fraction (Parakeet and Whisper).
//
//   const PinnedModel model = PinnedModel::parse(PinnedModel::builtinParakeet());
//   co_await modeldownload::downloadAll(context, {model.files, folder, "Загружаем Parakeet…"},
//                                       QStringLiteral("parakeet"), progress, token);

#include "downloadwatchdog.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace vesko {

class NetworkPathMonitor;
struct GigaAMAssetTable;

struct ModelAsset {
    QString name;
    qint64 bytes = 0;
    QString sha256;
    QString repository; // the repository's name on the hub
    QString revision;
};

/// Where the model files live. The values are constants of the application; tests point them
/// at a local server.
struct ModelHub {
    QUrl baseUrl = QUrl(QStringLiteral("https://huggingface.co"));
    QString mlxRepository = QStringLiteral("orvantelisoft/gigaam-v3-mlx");
    QString coremlRepository = QStringLiteral("orvantelisoft/gigaam-v3-coreml");
    static constexpr const char *mlxRevision = "2478743c1c449a468ee163bc3030170d1a2e81fb";
    static constexpr const char *coremlRevision = "846833ef075fde2a8e50521d093ddb9ed7b7fd45";

    QUrl url(const ModelAsset &asset) const;
    /// A configured hub address: https, or http on the loopback only (the files are checked
    /// against their digests either way, but nothing goes out in the clear); a base without
    /// credentials, query or fragment. Nothing for anything else, the hub's own address stays.
    static std::optional<QUrl> configuredBase(const QString &text);
};

/// One repository at one revision and the files taken from it.
struct PinnedModel {
    QString repository;
    QString revision;
    QString licence;
    std::vector<ModelAsset> files;

    qint64 totalBytes() const;
    /// The file of that name, or null.
    const ModelAsset *file(const QString &name) const;
    /// The folder name the files are kept under: the repository with "/" as "_".
    QString folderName() const;

    /// A table document {"repository","revision","licence","files":[{"name","bytes","sha256"}]},
    /// or, with `variant`, one of its "variants". Throws ModelAssetTableError for a row without
    /// its size or digest, a name that is not a plain relative path, a repository or revision
    /// that is not one, or a malformed document.
    static PinnedModel parse(const QByteArray &document, const QString &variant = {});
    static QByteArray builtinParakeet();
    static QByteArray builtinWhisper();
};

/// The Whisper variant users get, and those the tests may take instead.
inline QString defaultWhisperVariant() { return QStringLiteral("large-v3-turbo"); }

struct ModelDownloadContext {
    QNetworkAccessManager *network = nullptr;
    Clock *clock = nullptr;
    NetworkPathMonitor *pathMonitor = nullptr;
    ModelHub hub;
    /// Load the asset tables; each throws ModelAssetTableError.
    std::function<GigaAMAssetTable()> table;
    std::function<PinnedModel()> parakeet;
    std::function<PinnedModel()> whisper;
};

namespace modeldownload {

bool isPlainRelativePath(const QString &name);

/// The rows of a table; `source` gives each row's repository and revision. Throws
/// ModelAssetTableError.
std::vector<ModelAsset> parseRows(const nlohmann::json &rows,
                                  const std::function<std::pair<QString, QString>(const nlohmann::json &row)> &source);

/// True when `path` is a regular file of the asset's size and digest. With `throwing`, a read
/// error or cancellation while hashing is thrown instead of counting as "not valid".
bool checkFile(const QString &path, const ModelAsset &asset, const CancellationToken &token, bool throwing);

struct Plan {
    std::vector<ModelAsset> assets;
    QString folder;
    QString text;           ///< the text of every progress report
    QString labelPrefix;    ///< each file's log label is this and its name (downloadEach)
    bool throwingCheck = false;
};

/// Every file under its own retry wrapper (isTransient), with its bytes as the watchdog's progress.
QCoro::Task<> downloadEach(ModelDownloadContext &context, Plan plan, ModelProgress progress, CancellationToken token = {});

/// All files under one retry wrapper (mayRetry) labelled `label`, with the fraction done as the
/// watchdog's progress; hashing counts as local work.
QCoro::Task<> downloadAll(ModelDownloadContext &context, Plan plan, QString label, ModelProgress progress,
                          CancellationToken token = {});

} // namespace modeldownload
} // namespace vesko

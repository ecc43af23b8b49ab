#pragma once
// Downloads of the GigaAM v3 model files from the model hub at pinned revisions.
//
// The asset table (names, sizes, SHA-256 digests) is a data file, because the integrity data
// comes from the published files: a built-in copy ships as a resource and a replacement can
// be loaded from a path. Every file is checked by size and a streaming SHA-256 before it is
// used, whatever its size.
//
// On this platform the "Core ML" engine runs the same network on our own tensor layer, so
// its preparation stages the files that engine loads into "Prepared" (in place of compiling
// model packages) and stamps the folder with the pinned revision.

#include "downloadwatchdog.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <vector>

namespace vesko {

class NetworkPathMonitor;

struct ModelAsset {
    QString name;
    qint64 bytes = 0;
    QString sha256;
    QString repository; // the repository's name on the hub
    QString revision;
};

struct GigaAMAssetTable {
    std::vector<ModelAsset> mlx;
    std::vector<ModelAsset> coreml;
    QStringList prepared;

    /// Parses a table document; throws ModelAssetTableError for a row that lacks its size or
    /// digest, a name that is not a plain relative path, or a malformed document.
    static GigaAMAssetTable parse(const QByteArray &document, const struct ModelHub &hub);
    /// The built-in table.
    static QByteArray builtinDocument();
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

struct ModelDownloadContext {
    QNetworkAccessManager *network = nullptr;
    Clock *clock = nullptr;
    NetworkPathMonitor *pathMonitor = nullptr;
    ModelHub hub;
    /// Loads the asset table; throws ModelAssetTableError.
    std::function<GigaAMAssetTable()> table;
};

namespace gigaamdownload {

/// True when `path` is a regular file of the asset's size and digest.
bool isValid(const QString &path, const ModelAsset &asset, const CancellationToken &token = {});

/// Fills `folder` with the MLX files (the caller runs it inside the network gate).
QCoro::Task<> downloadMlx(ModelDownloadContext &context, QString folder, ModelProgress progress,
                          CancellationToken token = {});

/// Returns "<work>/Prepared" with the files of the engine and "source-revision.txt"; a
/// stamped, complete Prepared folder is returned without any network access.
QCoro::Task<QString> prepareCoreML(ModelDownloadContext &context, QString work, ModelProgress progress,
                                   CancellationToken token = {});

inline const QString mlxText() { return QStringLiteral("Загружаем GigaAM…"); }
inline const QString coremlText() { return QStringLiteral("Загружаем модель для русского языка…"); }
inline const QString preparingText() { return QStringLiteral("Файлы загружены. Подготавливаем модель для компьютера…"); }

} // namespace gigaamdownload
} // namespace vesko

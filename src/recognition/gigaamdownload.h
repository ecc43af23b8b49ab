#pragma once
// Downloads of the GigaAM v3 model files from the model hub at pinned revisions (the
// machinery of modeldownload.h, each file under its own retries).
//
// On this platform the "Core ML" engine runs the same network on our own tensor layer, so
// its preparation stages the files that engine loads into "Prepared" (in place of compiling
// model packages) and stamps the folder with the pinned revision.

#include "modeldownload.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <vector>

namespace vesko {

struct GigaAMAssetTable {
    std::vector<ModelAsset> mlx;
    std::vector<ModelAsset> coreml;
    QStringList prepared;

    /// Parses a table document; throws ModelAssetTableError for a row that lacks its size or
    /// digest, a name that is not a plain relative path, or a malformed document.
    static GigaAMAssetTable parse(const QByteArray &document, const ModelHub &hub);
    /// The built-in table.
    static QByteArray builtinDocument();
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

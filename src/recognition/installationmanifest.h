#pragma once
// The installation manifest "vesko-installation.json" of a local model folder, and the two
// checks built on it.
//
//   {"engine":"gigaam","modelID":"gigaam-v3-mlx-fp16","formatVersion":1,
//    "files":[{"path":"weights.fp16.safetensors","bytes":1234},
//             {"path":"manifest.json","bytes":56,"sha256":"<64 hex>"}]}
//
// Every file carries its digest. The quick check reads no file contents; the check at load
// hashes the files of at most 9,999,999 bytes and takes the larger ones (the weights) by their
// size; the complete check, after an installation and when the engine failed on its files,
// hashes them all. A record of an older version may lack the digest of a large file.

#include "localrecognitionengine.h"

#include <QString>

#include <optional>
#include <vector>

namespace vesko {

struct InstallationManifest {
    struct File {
        QString path;
        qint64 bytes = 0;
        std::optional<QString> sha256;
    };
    LocalRecognitionEngine engine = LocalRecognitionEngine::automatic;
    QString modelID;
    qint64 formatVersion = 1;
    std::vector<File> files;

    static constexpr qint64 digestLimit = 9'999'999;
    static QString fileName() { return QStringLiteral("vesko-installation.json"); }

    QByteArray encode() const;
    /// Throws json::DecodeError for a malformed document.
    static InstallationManifest decode(const QByteArray &bytes);
};

/// Reads and checks manifests of model folders under one root.
class InstallationChecks {
public:
    explicit InstallationChecks(QString root)
        : m_root(std::move(root))
    {
    }

    QString root() const { return m_root; }
    QString modelFolder(LocalRecognitionEngine engine) const;
    QString manifestPath(LocalRecognitionEngine engine) const;

    /// Lists the engine's folder and writes its manifest; throws LocalRecognitionError
    /// (damagedModel for an empty folder) or std::runtime_error for file-system failures.
    void writeInstallationManifest(LocalRecognitionEngine engine) const;
    /// The quick check: manifest, paths and sizes; never throws.
    bool isInstalled(LocalRecognitionEngine engine) const;
    enum class Depth {
        load,     ///< the digests of the small files, the sizes of the others
        complete, ///< every digest the record has
    };
    /// The full check: also compares digests. Throws notInstalled, damagedModel, the
    /// decoding error, or a file-system error.
    void verifyInstallation(LocalRecognitionEngine engine, Depth depth = Depth::load) const;
    /// The record has a digest for each of its files, so a complete check can vouch for them all.
    bool hasEveryDigest(LocalRecognitionEngine engine) const;

    /// The path of `item` relative to `folder`, both with links resolved; damagedModel when
    /// `item` is not inside `folder`.
    static QString relativePath(const QString &item, const QString &folder);

    /// Both "tokenizer.json" and "tokenizer_config.json" are in `folder`.
    static bool hasTokenizerFiles(const QString &folder);
    /// Copies the JSON files beside the first "tokenizer.json" found under `source` into `folder`,
    /// never over a file already there; damagedModel when `folder` still lacks the tokenizer.
    static void placeTokenizerFiles(const QString &source, const QString &folder);

private:
    static bool pathIsSafe(const QString &path);
    QString m_root;
};

} // namespace vesko

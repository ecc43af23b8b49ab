/*
 * Records the files of a model folder with their sizes and SHA-256 digests, and later compares the
 * folder with that record. Writing walks the folder, hashes what it keeps and saves the result as
 * JSON in the same folder. The checks decode that JSON, match engine, folder name and format
 * version, and only then look at the listed files; one answers with a bool, the other throws.
 * Tokenizer files get into the record only when they are placed before it is written.
 */
#include "installationmanifest.h"

#include "jsoncoding.h"
#include "paths.h"
#include "sha256.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <stdexcept>

namespace vesko {

using Code = LocalRecognitionError::Code;

QByteArray InstallationManifest::encode() const
{
    json::OrderedJson doc;
    doc["engine"] = localengine::rawValue(engine).toStdString();
    doc["modelID"] = modelID.toStdString();
    doc["formatVersion"] = formatVersion;
    auto list = json::OrderedJson::array();
    for (const File &f : files) {
        json::OrderedJson item;
        item["path"] = f.path.toStdString();
        item["bytes"] = f.bytes;
        json::putOptional(item, "sha256", f.sha256);
        list.push_back(std::move(item));
    }
    doc["files"] = std::move(list);
    return QByteArray::fromStdString(json::writeJson(doc));
}

InstallationManifest InstallationManifest::decode(const QByteArray &bytes)
{
    const json::Json doc = json::parse(bytes);
    InstallationManifest m;
    const QString engine = json::required<QString>(doc, "engine");
    const auto parsed = localengine::fromRawValue(engine);
    // An unknown engine name counts as a malformed document: isInstalled turns the error into
    // false, verifyInstallation lets it through to its caller.
    if (!parsed)
        throw json::DecodeError("engine", "unknown engine");
    m.engine = *parsed;
    m.modelID = json::required<QString>(doc, "modelID");
    m.formatVersion = json::required<qint64>(doc, "formatVersion");
    const auto files = json::required<std::vector<json::Json>>(doc, "files");
    for (std::size_t i = 0; i < files.size(); ++i) {
        File f;
        f.path = json::required<QString>(files[i], "path");
        f.bytes = json::required<qint64>(files[i], "bytes");
        f.sha256 = json::optional<QString>(files[i], "sha256");
        m.files.push_back(std::move(f));
    }
    return m;
}

QString InstallationChecks::modelFolder(LocalRecognitionEngine engine) const
{
    const QString name = localengine::modelFolderName(engine);
    // With root "/m" and the name "x" this gives "/m/x"; an engine without a folder name gets the
    // root itself.
    return name.isEmpty() ? m_root : m_root + QLatin1Char('/') + name;
}

QString InstallationChecks::manifestPath(LocalRecognitionEngine engine) const
{
    return modelFolder(engine) + QLatin1Char('/') + InstallationManifest::fileName();
}

QString InstallationChecks::relativePath(const QString &item, const QString &folder)
{
    const QString a = QFileInfo(item).canonicalFilePath();
    const QString b = QFileInfo(folder).canonicalFilePath();
    // Comparing whole components keeps "/m/ab/x" from passing as inside "/m/a", which a plain
    // prefix test would accept. An item "/m/a/s/w" in "/m/a" gives "s/w". A path that does not
    // exist has an empty canonical form and is refused, as is the folder itself.
    const QStringList ia = a.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QStringList fb = b.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (a.isEmpty() || b.isEmpty() || fb.size() >= ia.size() || ia.mid(0, fb.size()) != fb)
        throw LocalRecognitionError(Code::damagedModel);
    return ia.mid(fb.size()).join(QLatin1Char('/'));
}

void InstallationChecks::writeInstallationManifest(LocalRecognitionEngine engine) const
{
    // Resolved first, since the paths the iterator builds start with this string and are compared
    // with `manifest` as text below.
    const QString folder = QFileInfo(modelFolder(engine)).canonicalFilePath();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        throw LocalRecognitionError(Code::damagedModel);
    const QString manifest = folder + QLatin1Char('/') + InstallationManifest::fileName();
    InstallationManifest m;
    m.engine = engine;
    m.modelID = localengine::modelFolderName(engine);
    // Hidden entries are skipped, folders included, as a file manager listing would.
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        // isFile() follows links, so links need their own test to stay out of the record. Folders
        // are listed but get no entry.
        if (!info.isFile() || info.isSymLink())
            continue;
        // The record cannot hold its own digest, and an older one is about to be replaced.
        if (info.absoluteFilePath() == manifest)
            continue;
        const QString relative = relativePath(path, folder);
        if (relative.split(QLatin1Char('/')).last().startsWith(QLatin1Char('.')))
            continue;
        InstallationManifest::File f;
        f.bytes = info.size();
        // The weights too: a changed byte in them is otherwise never noticed.
        f.sha256 = sha256OfFile(path);
        // One unreadable file ends the run before anything is written, so an earlier manifest
        // stays as it was.
        if (!f.sha256)
            throw std::runtime_error("cannot read " + path.toStdString());
        f.path = relative;
        m.files.push_back(std::move(f));
    }
    // isInstalled and verifyInstallation refuse a record without files, so none is written.
    if (m.files.empty())
        throw LocalRecognitionError(Code::damagedModel);
    QString error;
    if (!paths::writeFileAtomically(manifestPath(engine), m.encode(), &error))
        throw std::runtime_error(error.toStdString());
}

bool InstallationChecks::hasTokenizerFiles(const QString &folder)
{
    const QDir dir(folder);
    return QFileInfo::exists(dir.filePath(QStringLiteral("tokenizer.json"))) && QFileInfo::exists(dir.filePath(QStringLiteral("tokenizer_config.json")));
}

void InstallationChecks::placeTokenizerFiles(const QString &source, const QString &folder)
{
    if (hasTokenizerFiles(folder))
        return;
    QString found;
    // Hidden folders are searched here, though the manifest's walk skips them. With several copies
    // under `source`, the iterator's order decides which one is used.
    QDirIterator it(source, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).fileName() == u"tokenizer.json") {
            found = path;
            break;
        }
    }
    if (found.isEmpty())
        throw LocalRecognitionError(Code::damagedModel);
    const QDir beside = QFileInfo(found).dir();
    for (const QFileInfo &entry : beside.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
        if (entry.suffix() != u"json")
            continue;
        const QString target = QDir(folder).filePath(entry.fileName());
        // QFile::copy does not overwrite but returns false, so a file already in place has to be
        // skipped or it would end in an exception.
        if (QFileInfo(target).canonicalFilePath() == entry.canonicalFilePath() || QFileInfo::exists(target))
            continue;
        if (!QFile::copy(entry.absoluteFilePath(), target))
            throw std::runtime_error("cannot copy " + entry.absoluteFilePath().toStdString());
    }
    if (!hasTokenizerFiles(folder))
        throw LocalRecognitionError(Code::damagedModel);
}

// Judges the text of a path alone: it must be relative and have no ".." component, so "a..b/c"
// passes and "a/../b" does not. An empty path passes too; the callers then refuse it because it
// leads to the folder, which is not a file.
bool InstallationChecks::pathIsSafe(const QString &path)
{
    if (path.startsWith(QLatin1Char('/')))
        return false;
    for (const QString &part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        if (part == QLatin1String(".."))
            return false;
    return true;
}

bool InstallationChecks::isInstalled(LocalRecognitionEngine engine) const
{
    if (!localengine::hasModel(engine))
        return false;
    QFile file(manifestPath(engine));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    InstallationManifest m;
    try {
        m = InstallationManifest::decode(file.readAll());
    } catch (const std::exception &) {
        return false;
    }
    if (m.engine != engine || m.modelID != localengine::modelFolderName(engine) || m.formatVersion != 1 || m.files.empty())
        return false;
    for (const auto &f : m.files) {
        if (!pathIsSafe(f.path))
            return false;
        const QFileInfo info(modelFolder(engine) + QLatin1Char('/') + f.path);
        if (!info.exists() || !info.isFile() || info.size() != f.bytes)
            return false;
    }
    return true;
}

bool InstallationChecks::hasEveryDigest(LocalRecognitionEngine engine) const
{
    QFile file(manifestPath(engine));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    try {
        const InstallationManifest m = InstallationManifest::decode(file.readAll());
        // all_of is true for an empty list, hence the separate test for one.
        return !m.files.empty() && std::all_of(m.files.begin(), m.files.end(), [](const auto &f) { return f.sha256.has_value(); });
    } catch (const std::exception &) {
        return false;
    }
}

void InstallationChecks::verifyInstallation(LocalRecognitionEngine engine, Depth depth) const
{
    QFile file(manifestPath(engine));
    if (!file.open(QIODevice::ReadOnly))
        throw LocalRecognitionError(Code::notInstalled);
    const InstallationManifest m = InstallationManifest::decode(file.readAll());
    if (m.engine != engine || m.modelID != localengine::modelFolderName(engine) || m.formatVersion != 1 || m.files.empty())
        throw LocalRecognitionError(Code::damagedModel);
    for (const auto &f : m.files) {
        if (!pathIsSafe(f.path))
            throw LocalRecognitionError(Code::damagedModel);
        const QString path = modelFolder(engine) + QLatin1Char('/') + f.path;
        const QFileInfo info(path);
        // A missing file gives a plain runtime_error; one that is there but does not fit the
        // record gives damagedModel.
        if (!info.exists())
            throw std::runtime_error("missing model file " + f.path.toStdString());
        if (!info.isFile() || info.size() != f.bytes)
            throw LocalRecognitionError(Code::damagedModel);
        // The limit itself still counts as small: 9,999,999 bytes are hashed at both depths,
        // 10,000,000 only with Depth::complete. A file without a digest passes on its size.
        if (f.sha256 && (depth == Depth::complete || f.bytes <= InstallationManifest::digestLimit)) {
            const auto digest = sha256OfFile(path);
            if (!digest)
                throw std::runtime_error("cannot read " + path.toStdString());
            if (*digest != *f.sha256)
                throw LocalRecognitionError(Code::damagedModel);
        }
    }
}

} // namespace vesko

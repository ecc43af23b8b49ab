/*
 * Installs one speaker encoder file from a package whose size and SHA-256 are fixed in a JSON
 * resource. Data runs from loadManifest() to download(), which fetches the package and hands its
 * path to installFrom() on another thread; installFrom() can also be called directly with a local
 * file. There the bytes are matched against the manifest, unpacked by zipMember() when they are
 * the package, matched again as the encoder and converted into packFolder(). The marker file is
 * the state shared with isReady(): it is removed before the conversion and written after it, so an
 * interrupted install does not count as ready.
 */
#include "conversationmodelpack.h"

#include <conversations/records/conversationerror.h>
#include <conversations/sync/conversationsyncpayload.h>
#include <recognition/downloaderrors.h>
#include <recognition/modeldownload.h>
#include <recognition/verifieddownload.h>
#include <speaker/speaker.h>
#include <support/paths.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QtConcurrent>

#include <QCoroFuture>

namespace vesko::ConversationModelPack {

QString manifestMissingText() { return QStringLiteral("Не найден список файлов пакета разговоров"); }
QString manifestDamagedText() { return QStringLiteral("Повреждён список файлов пакета разговоров"); }
QString damagedText() { return QStringLiteral("Пакет разговоров повреждён. Подготовь его заново"); }
QString downloadText() { return QStringLiteral("Загружаем пакет для определения говорящих…"); }

namespace {

// Accepts an entry when all three fields hold, else gives nullopt, which parseManifest() turns
// into an error. JSON numbers arrive as doubles, so the upper bound is tested before the cast to
// qint64, keeping that cast in range; the last comparison refuses fractions: 10.5 casts to 10 and
// 10 is not 10.5. The digest must be lower case because sameDigest() compares it as text.
std::optional<File> fileOf(const QJsonValue &value)
{
    const QJsonObject o = value.toObject();
    const QString path = o.value(QLatin1String("path")).toString(), sha = o.value(QLatin1String("sha256")).toString();
    const QJsonValue bytes = o.value(QLatin1String("bytes"));
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    if (!modeldownload::isPlainRelativePath(path) || !hex.match(sha).hasMatch() || !bytes.isDouble() || bytes.toDouble() <= 0 ||
        bytes.toDouble() > 1e12 || bytes.toDouble() != double(qint64(bytes.toDouble())))
        return std::nullopt;
    return File{path, sha, qint64(bytes.toDouble())};
}

// Reads n bytes (at most 4) as a little-endian number: 50 4b 05 06 gives 0x06054b50. It checks no
// bounds, so callers first make sure that at + n lies inside the array. The quint8 cast keeps
// bytes from 0x80 up from being sign-extended into the higher bits.
quint32 le(const QByteArray &b, qint64 at, int n)
{
    quint32 v = 0;
    for (int i = 0; i < n; ++i)
        v |= quint32(quint8(b[qsizetype(at + i)])) << (8 * i);
    return v;
}

} // namespace

// All or nothing: one bad entry refuses the whole document, so callers never hold a half-filled
// manifest.
Manifest parseManifest(const QByteArray &document)
{
    QJsonParseError error{};
    const QJsonDocument json = QJsonDocument::fromJson(document, &error);
    if (error.error != QJsonParseError::NoError || !json.isObject())
        throw conversationError(manifestDamagedText());
    const QJsonObject o = json.object();
    Manifest m;
    m.repository = o.value(QLatin1String("repository")).toString();
    m.revision = o.value(QLatin1String("revision")).toString();
    const QJsonArray files = o.value(QLatin1String("files")).toArray();
    const auto encoder = fileOf(o.value(QLatin1String("encoder")));
    // The revision has to equal the built-in one because that also names the pack folder and fills
    // the marker; a new resource and the constant must change together. Refusing an empty file
    // list here is what lets installFrom() and download() call files.first() without a check.
    if (m.repository.isEmpty() || m.revision != QLatin1String(pinnedRevision) || files.isEmpty() || !encoder)
        throw conversationError(manifestDamagedText());
    for (const QJsonValue &f : files) {
        const auto file = fileOf(f);
        if (!file)
            throw conversationError(manifestDamagedText());
        m.files.append(*file);
    }
    m.encoder = *encoder;
    return m;
}

Manifest loadManifest()
{
    QFile file(QStringLiteral(":/vesko/conversations/conversation-model-pack.json"));
    if (!file.open(QIODevice::ReadOnly))
        throw conversationError(manifestMissingText());
    return parseManifest(file.readAll());
}

QString packFolder()
{
    // The static is set on the first call, so a data path that changes later in the process is not
    // picked up.
    static const QString folder = paths::veskoData() + QStringLiteral("/ConversationModels/") + QLatin1String(pinnedRevision);
    return folder;
}

bool isReady()
{
    QFile marker(packFolder() + QLatin1Char('/') + QLatin1String(completionMarker));
    // The comparison is byte for byte: a marker with a trailing newline, or one of another
    // revision, means not ready. No digest is computed here, which keeps the call cheap.
    if (!marker.open(QIODevice::ReadOnly) || marker.readAll() != pinnedRevision)
        return false;
    const QFileInfo encoder(packFolder() + QLatin1Char('/') + QLatin1String(speaker::speakerEncoderFile));
    return encoder.isFile() && encoder.size() > 0;
}

bool verifyFile(const QString &path, const QString &sha256, qint64 bytes, const CancellationToken &token)
{
    return modeldownload::checkFile(path, ModelAsset{path, bytes, sha256, {}, {}}, token, true);
}

QByteArray zipMember(const QByteArray &archive, const QString &name, qint64 limit)
{
    // The end of the central directory, then the member's entry in it, then its local header.
    const qint64 n = archive.size();
    qint64 end = -1;
    // The end record is 22 bytes plus a comment of up to 65535, so the search starts at the last
    // place it fits and walks back. For a 100-byte archive without a comment the first try, at 78,
    // already matches. An archive under 22 bytes starts negative and skips the loop.
    for (qint64 at = n - 22; at >= 0 && at >= n - 22 - 65535; --at)
        if (le(archive, at, 4) == 0x06054b50) {
            end = at;
            break;
        }
    if (end < 0)
        throw conversationError(damagedText());
    // Both reads stay inside the archive, since the record found above has at least 22 bytes after
    // its start.
    const qint64 entries = le(archive, end + 10, 2), directory = le(archive, end + 16, 4);
    const QByteArray wanted = name.toUtf8();
    qint64 at = directory;
    for (qint64 i = 0; i < entries; ++i) {
        // The fixed 46 bytes of the entry must fit before its fields are read. The signature test
        // also catches an offset that leads somewhere other than an entry.
        if (at < 0 || at + 46 > n || le(archive, at, 4) != 0x02014b50)
            throw conversationError(damagedText());
        const quint32 method = le(archive, at + 10, 2), compressed = le(archive, at + 20, 4), size = le(archive, at + 24, 4);
        const qint64 nameLength = le(archive, at + 28, 2), extra = le(archive, at + 30, 2), comment = le(archive, at + 32, 2);
        const qint64 local = le(archive, at + 42, 4);
        if (at + 46 + nameLength > n)
            throw conversationError(damagedText());
        if (archive.mid(qsizetype(at + 46), qsizetype(nameLength)) == wanted) {
            // The declared size is held against the limit before anything is unpacked, so an
            // oversized member costs no memory.
            if (local + 30 > n || le(archive, local, 4) != 0x04034b50 || qint64(size) > limit)
                throw conversationError(damagedText());
            // The local header carries its own name and extra lengths, and its extra field may
            // differ from the one in the directory, so the data start comes from the local values.
            // With local 0, a name of 10 and an extra of 4, the data begins at 44.
            const qint64 data = local + 30 + le(archive, local + 26, 2) + le(archive, local + 28, 2);
            if (data + qint64(compressed) > n)
                throw conversationError(damagedText());
            const QByteArray raw = archive.mid(qsizetype(data), qsizetype(compressed));
            QByteArray out;
            if (method == 0) {
                out = raw;
            } else if (method == 8) {
                try {
                    // Zip members are bare deflate streams without a zlib header. The limit bounds
                    // the output too, in case the stream yields more than the declared size. Its
                    // payload error is translated so that callers see this pack's text.
                    out = inflateRaw(raw, qsizetype(limit));
                } catch (const ConversationPayloadError &) {
                    throw conversationError(damagedText());
                }
            } else {
                throw conversationError(damagedText());
            }
            // Covers both methods: a stored member whose two sizes disagree fails here as well.
            if (out.size() != qsizetype(size))
                throw conversationError(damagedText());
            return out;
        }
        // Entries follow each other directly: a name of 10 with no extra field or comment puts the
        // next one 56 bytes on.
        at += 46 + nameLength + extra + comment;
    }
    throw conversationError(damagedText());
}

namespace {

// The size goes first, so bytes of another length are refused without hashing them.
bool sameDigest(const QByteArray &bytes, const File &file)
{
    return bytes.size() == file.bytes &&
           QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() == file.sha256.toLatin1();
}

void writeMarker()
{
    // QSaveFile writes to a temporary file and puts it in place on commit(), so isReady() cannot
    // read a half-written marker.
    QSaveFile marker(packFolder() + QLatin1Char('/') + QLatin1String(completionMarker));
    if (!marker.open(QIODevice::WriteOnly) || marker.write(pinnedRevision) != qint64(qstrlen(pinnedRevision)) || !marker.commit())
        throw conversationError(damagedText());
}

} // namespace

void installFrom(const QString &path, const CancellationToken &token)
{
    const Manifest manifest = loadManifest();
    QFile file(path);
    const qint64 size = QFileInfo(path).size();
    // The size alone rules out most wrong files before they are read into memory whole; a missing
    // file has size 0 and ends here too, as manifest sizes are above zero.
    if (size != manifest.files.first().bytes && size != manifest.encoder.bytes)
        throw conversationError(damagedText());
    if (!file.open(QIODevice::ReadOnly))
        throw conversationError(damagedText());
    QByteArray bytes = file.readAll();
    token.throwIfCancelled();
    // A package is replaced by its encoder member, a bare encoder stays as it is, and the digest
    // test below then applies to both routes.
    if (sameDigest(bytes, manifest.files.first()))
        bytes = zipMember(bytes, manifest.encoder.path, manifest.encoder.bytes);
    if (!sameDigest(bytes, manifest.encoder))
        throw conversationError(damagedText());
    // Last point at which cancelling leaves an existing installation untouched.
    token.throwIfCancelled();
    // The marker goes first: if the conversion throws, isReady() stays false even though an older
    // encoder may still be in the folder.
    QFile::remove(packFolder() + QLatin1Char('/') + QLatin1String(completionMarker));
    speaker::installSpeakerEncoder(bytes.toStdString(), packFolder().toStdString());
    writeMarker();
}

QCoro::Task<> download(QNetworkAccessManager &network, Clock &clock, ModelProgress progress, CancellationToken token,
                       QString base)
{
    const Manifest manifest = loadManifest();
    const File package = manifest.files.first();
    const QString partial = packFolder() + QStringLiteral("/.partial");
    // mkpath() creates the missing parents too, so the pack folder itself exists from here on.
    if (!QDir().mkpath(partial))
        throw conversationError(damagedText());
    const QString destination = partial + QLatin1Char('/') + package.path;
    VerifiedFile file;
    file.url = QUrl((base.isEmpty() ? manifest.repository : base) + QLatin1Char('/') + package.path);
    file.destination = destination;
    // Naming the resume data after the digest keeps the leftovers of a different package from
    // being continued.
    file.resumeFile = partial + QLatin1Char('/') + package.sha256 + QStringLiteral(".resume");
    file.bytes = package.bytes;
    file.label = QStringLiteral("speakers/") + package.path;
    auto check = [package](const QString &path, const CancellationToken &t) { return verifyFile(path, package.sha256, package.bytes, t); };
    auto onBytes = [progress, total = package.bytes](qint64 bytes) {
        // Downloading fills the bar to 0.95 and leaves the rest for the conversion: half of the
        // bytes shows 0.475.
        if (progress)
            progress(std::min(0.95, 0.95 * double(bytes) / double(total)), downloadText());
    };
    if (progress)
        progress(0.0, downloadText());
    // A complete package left by an earlier attempt that did not reach its removal is used again
    // without the network.
    if (!QFileInfo(destination).isFile() || !verifyFile(destination, package.sha256, package.bytes, token))
        co_await downloadVerifiedFile(network, clock, file, check, onBytes, progress, isTransient, token);
    // Conversion is local work of a few seconds, off the main thread.
    auto conversion = [destination, token] { installFrom(destination, token); };
    // The closure owns copies of the path and the token, so the worker thread does not reach into
    // this coroutine's frame.
    co_await QtConcurrent::run(std::move(conversion));
    QFile::remove(destination);
    if (progress)
        progress(1.0, downloadText());
}

} // namespace vesko::ConversationModelPack

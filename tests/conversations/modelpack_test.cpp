// The speaker pack: its manifest resource and what it refuses, the package's encoder taken out
// of its zip archive (stored or deflated), and installation from a chosen folder, refusing
// anything but the pinned files and leaving the pack not ready.
#include "conversationmodelpack.h"
#include "testenvironment.h"

#include <conversations/records/conversationerror.h>
#include <speaker/speaker.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>

namespace vesko {
namespace {

namespace Pack = ConversationModelPack;

// Returns the message of a ConversationError, or a null string when the work ends normally.
// Comparing the result with an expected text thus checks both that an error was thrown and which
// one. Exceptions of other types pass through and fail the test.
QString errorOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const ConversationError &error) {
        return error.message();
    }
    return {};
}

// Writes the lowest n bytes of v, least significant first, as zip headers need: le(0x04034b50, 4)
// gives the bytes 50 4b 03 04.
QByteArray le(quint32 v, int n)
{
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(char((v >> (8 * i)) & 0xff));
    return b;
}

QByteArray rawDeflate(const QByteArray &data)
{
    // zlib reads the allocator fields during initialisation; the zeroed struct makes it use its
    // own allocator.
    z_stream s{};
    // The negative window size gives a bare deflate stream without the zlib header and checksum,
    // which is the form a zip member holds.
    deflateInit2(&s, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound() gives room for the worst case, so the single deflate() call with Z_FINISH can
    // complete the stream.
    QByteArray out(int(deflateBound(&s, uLong(data.size()))), '\0');
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    s.avail_in = uInt(data.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = uInt(out.size());
    deflate(&s, Z_FINISH);
    // The buffer had the size of the bound, so it is cut to the bytes really written.
    out.resize(int(s.total_out));
    deflateEnd(&s);
    return out;
}

/// A zip archive of (name, content, deflated) members.
QByteArray zipOf(const QList<std::tuple<QByteArray, QByteArray, bool>> &members)
{
    // Both halves grow in the same loop, the members in one and their directory records in the
    // other, and are joined at the end.
    QByteArray body, directory;
    for (const auto &[name, content, deflated] : members) {
        const QByteArray stored = deflated ? rawDeflate(content) : content;
        // The checksum is taken over the plain content even for a deflated member, as the format
        // requires; a reader can check it only after unpacking.
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef *>(content.constData()), uInt(content.size())));
        // Must be read before the member is appended, so that it points to the member's own
        // header. In the archive test the first member takes 30 header bytes, 23 for the name and
        // 1 of content, so the second starts at 54.
        const quint32 offset = quint32(body.size());
        // The zip method numbers: 8 for deflate, 0 for stored.
        const quint32 method = deflated ? 8 : 0;
        body += le(0x04034b50, 4) + le(20, 2) + le(0, 2) + le(method, 2) + le(0, 4) + le(crc, 4) + le(quint32(stored.size()), 4) +
                le(quint32(content.size()), 4) + le(quint32(name.size()), 2) + le(0, 2) + name + stored;
        // Repeats the member's sizes, method and checksum and adds the offset. These values have
        // to agree with the local header written above.
        directory += le(0x02014b50, 4) + le(20, 2) + le(20, 2) + le(0, 2) + le(method, 2) + le(0, 4) + le(crc, 4) +
                     le(quint32(stored.size()), 4) + le(quint32(content.size()), 4) + le(quint32(name.size()), 2) + le(0, 2) +
                     le(0, 2) + le(0, 2) + le(0, 2) + le(0, 4) + le(offset, 4) + name;
    }
    // The directory follows the members directly, so its offset equals the size of the body. The
    // closing record has no comment and is therefore the last 22 bytes of the archive.
    return body + directory + le(0x06054b50, 4) + le(0, 2) + le(0, 2) + le(quint32(members.size()), 2) +
           le(quint32(members.size()), 2) + le(quint32(directory.size()), 4) + le(quint32(body.size()), 4) + le(0, 2);
}

TEST(ConversationModelPack, TheManifestIsPinnedAndRefusesWhatIsNot)
{
    const Pack::Manifest manifest = Pack::loadManifest();
    EXPECT_EQ(manifest.revision, QLatin1String(Pack::pinnedRevision));
    // Guards the access to files[0] below.
    ASSERT_EQ(manifest.files.size(), 1);
    EXPECT_EQ(manifest.files[0].bytes, 15747704);
    EXPECT_EQ(manifest.encoder.path, QStringLiteral("resemblyzer/pretrained.pt"));
    QFile resource(QStringLiteral(":/vesko/conversations/conversation-model-pack.json"));
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    const QByteArray good = resource.readAll();
    // Edits a copy of the good manifest. Should the searched text no longer occur there, the copy
    // stays valid, nothing is thrown and the row fails instead of passing unnoticed.
    auto with = [&good](const char *from, const char *to) { return QByteArray(good).replace(from, to); };
    // Beside input that is not a manifest, the rows cover another revision, a path leading out of
    // the folder, an absolute path, a negative size, upper-case hex digits and a missing key. All
    // must give the same message.
    const QByteArray cases[] = {
        "", "[]", "{}", with("resemblyzer-0.1.4\"", "resemblyzer-0.1.5\""),
        with("Resemblyzer-0.1.4-py3-none-any.whl", "../Resemblyzer.whl"), with("Resemblyzer-0.1.4-py3-none-any.whl", "/etc/passwd"),
        with("\"bytes\": 15747704", "\"bytes\": -1"), with("8f12eb2f", "8F12EB2F"), with("\"encoder\"", "\"other\""),
    };
    for (const QByteArray &bad : cases)
        EXPECT_EQ(errorOf([&] { Pack::parseManifest(bad); }), Pack::manifestDamagedText()) << bad.left(60).toStdString();
}

TEST(ConversationModelPack, TakesTheEncoderOutOfTheZipArchive)
{
    // A run of equal bytes deflates to far less than 5000, so the packed and unpacked sizes
    // clearly differ in the deflated round.
    const QByteArray encoder(5000, 'e');
    for (const bool deflated : {false, true}) {
        // The encoder comes second, so it is found only if its name and offset are followed;
        // taking the start of the archive would give the wrong member.
        const QByteArray zip = zipOf({{"resemblyzer/__init__.py", "x", false}, {"resemblyzer/pretrained.pt", encoder, deflated}});
        EXPECT_EQ(Pack::zipMember(zip, QStringLiteral("resemblyzer/pretrained.pt"), 5000), encoder);
        const QString damaged = Pack::damagedText();
        EXPECT_EQ(errorOf([&] { Pack::zipMember(zip, QStringLiteral("resemblyzer/other.pt"), 5000); }), damaged);
        // The expected size must match exactly; one byte less than the real 5000 is refused.
        EXPECT_EQ(errorOf([&] { Pack::zipMember(zip, QStringLiteral("resemblyzer/pretrained.pt"), 4999); }), damaged);
        // The cuts leave nothing, a local header without its name, half of the archive, and an
        // archive lacking only the last byte of its closing record.
        for (const qsizetype cut : {qsizetype(0), qsizetype(30), zip.size() / 2, zip.size() - 1})
            EXPECT_EQ(errorOf([&] { Pack::zipMember(zip.left(cut), QStringLiteral("resemblyzer/pretrained.pt"), 5000); }), damaged)
                << cut;
        // A changed byte may hit a field that doesn't matter, so no result is expected here. The
        // call may return or throw ConversationError; any other exception fails the test.
        for (qsizetype i = 0; i < zip.size(); i += 7) {
            QByteArray flipped = zip;
            flipped[i] = char(flipped[i] ^ 0x41);
            try {
                Pack::zipMember(flipped, QStringLiteral("resemblyzer/pretrained.pt"), 5000);
            } catch (const ConversationError &) {
            }
        }
    }
}

class SpeakerPackFolder : public test::IsolatedTest {};

// The package or the encoder file found in a folder, installed as installFrom() installs it.
void installFromFolder(const QString &folder)
{
    const Pack::Manifest manifest = Pack::loadManifest();
    // The package is looked for first and the bare encoder file second, and the first one present
    // decides. A refused package therefore does not lead to a try with the encoder file beside it.
    for (const QString &name : {manifest.files.first().path, QFileInfo(manifest.encoder.path).fileName()}) {
        const QString path = folder + QLatin1Char('/') + name;
        if (QFileInfo(path).isFile()) {
            Pack::installFrom(path);
            return;
        }
    }
    // A folder with neither file gives the same message as a damaged one.
    throw conversationError(Pack::damagedText());
}

TEST_F(SpeakerPackFolder, AChosenFolderGivesThePinnedFilesOnly)
{
    const QString chosen = env.root() + QStringLiteral("/chosen");
    QDir().mkpath(chosen);
    // The folder exists but is empty at this point.
    EXPECT_EQ(errorOf([&] { installFromFolder(chosen); }), Pack::damagedText());
    // The encoder's name, not its content; and a package of the right size, not the right digest.
    QFile fake(chosen + QStringLiteral("/pretrained.pt"));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write(QByteArray(1000, 'x'));
    // Closing writes out the buffered data, so the installation reads the whole file.
    fake.close();
    EXPECT_EQ(errorOf([&] { installFromFolder(chosen); }), Pack::damagedText());
    QFile package(chosen + QStringLiteral("/Resemblyzer-0.1.4-py3-none-any.whl"));
    ASSERT_TRUE(package.open(QIODevice::WriteOnly));
    package.write(QByteArray(15747704, 'p'));
    package.close();
    // Both files are now in the folder and the package is the one tried, so this refusal comes
    // from its content, not from the encoder file.
    EXPECT_EQ(errorOf([&] { installFromFolder(chosen); }), Pack::damagedText());
    // After three refusals nothing may remain that looks installed, neither the ready state nor an
    // encoder file in the pack folder.
    EXPECT_FALSE(Pack::isReady());
    EXPECT_FALSE(QFileInfo::exists(Pack::packFolder() + QLatin1Char('/') + QLatin1String(speaker::speakerEncoderFile)));

    // The makers' package itself, where VESKO_SPEAKER_PACKAGE names its folder.
    const char *published = std::getenv("VESKO_SPEAKER_PACKAGE");
    // The skip leaves the test here, after the refusals above have already been checked.
    if (!published)
        GTEST_SKIP() << "VESKO_SPEAKER_PACKAGE unset";
    installFromFolder(QString::fromLocal8Bit(published));
    EXPECT_TRUE(Pack::isReady());
    // Opening the encoder from the pack folder shows that the installed file can be used, beyond
    // isReady() saying so.
    const speaker::SpeakerEncoder encoder(Pack::packFolder().toStdString());
    EXPECT_EQ(encoder.embeddingSize(), 256);
}

} // namespace
} // namespace vesko

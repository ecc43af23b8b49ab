// The streaming ZIP writer: byte-exact small archives, the name rule, progress, file entries
// that are no plain files or change while read, cancellation, and other readers' verdicts.

#include <account/archive/streamingzip.h>
#include <support/cancellation.h>
#include <testenvironment.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace vesko;
using namespace vesko::archive;
using Entry = StreamingZIP::Entry;

namespace {

// Writes archives with StreamingZIP into the test's own folder and compares them with stored
// files, fixed offsets or the verdict of other programs. The fixture's write() collects the
// progress values, and failure() turns an expected ZipError into its kind. Tests that must act in
// the middle of a write call StreamingZIP::write() themselves, with a callback that appends to the
// source or requests a stop. After the refusals and the cancellation the target must not exist, so
// a broken archive is never left behind.
QByteArray golden(const char *name)
{
    return vesko::test::TestEnvironment::readFile(QStringLiteral(ARCHIVE_GOLDEN_DIR "/") + QString::fromLatin1(name));
}

class ZipTest : public vesko::test::IsolatedTest {
public:
    QString path(const QString &name) const { return env.root() + u'/' + name; }
    QString target() const { return path(QStringLiteral("out.zip")); }
    // Exceptions pass through to the caller, and the values collected so far are lost with them.
    std::vector<double> write(const std::vector<Entry> &entries, std::stop_token stop = {})
    {
        std::vector<double> reports;
        StreamingZIP::write(entries, target(), [&](double f) { reports.push_back(f); }, stop);
        return reports;
    }
    // Catches ZipError alone, so another exception type fails the test instead of being taken for
    // a kind. The value after ADD_FAILURE just completes the function.
    ZipError::Kind failure(const std::vector<Entry> &entries)
    {
        try {
            write(entries);
        } catch (const ZipError &e) {
            return e.kind();
        }
        ADD_FAILURE() << "the write succeeded";
        return ZipError::Kind::io;
    }
};

TEST_F(ZipTest, SmallArchivesAreByteExact)
{
    EXPECT_EQ(write({}), std::vector<double>{1.0});
    EXPECT_EQ(vesko::test::TestEnvironment::readFile(target()), golden("empty.zip"));
    // 98 bytes are the three closing records of a ZIP64 archive without entries: 56 for the end
    // record, 20 for its locator and 22 for the classic end record.
    EXPECT_EQ(golden("empty.zip").size(), 98);

    // All 3 of 3 bytes are written at the first report, but the value is held at 0.99. The 1.0 is
    // kept for the finished archive.
    EXPECT_EQ(write({Entry::withText(QStringLiteral("a"), QStringLiteral("abc"))}), (std::vector<double>{0.99, 1.0}));
    EXPECT_EQ(vesko::test::TestEnvironment::readFile(target()), golden("abc.zip"));
    // 251 is 78 for the local part (30 header, 1 name, 20 extra, 3 data, 24 descriptor), 75 for
    // the directory entry (46, 1 name, 28 extra) and the 98 closing bytes.
    EXPECT_EQ(golden("abc.zip").size(), 251);
    EXPECT_EQ(vesko::test::TestEnvironment::mode(target()), 0600);
    EXPECT_EQ(StreamingZIP::crc32(0, "abc", 3), 0x352441C2u);
    EXPECT_EQ(StreamingZIP::crc32(StreamingZIP::crc32(0, "a", 1), "bc", 2), 0x352441C2u) << "the CRC continues";
}

TEST_F(ZipTest, NamesFollowTheRule)
{
    // Dots inside a longer segment are fine, as in "a..b" or ".hidden", but a segment that is just
    // "." or ".." is refused, and so is an empty one. Spaces, control characters, backslashes and
    // non-ASCII letters are refused too.
    const std::pair<const char *, bool> cases[] = {
        {"notes.csv", true},
        {"audio/0b8c6c4e-8f43.m4a", true},
        {"a..b/.hidden", true},
        {"A_b-9.JSON", true},
        {"", false},
        {"/lead", false},
        {"trail/", false},
        {"double//slash", false},
        {".", false},
        {"a/../b", false},
        {"with space", false},
        {"заметки.csv", false},
        {"tab\tname", false},
        {"back\\slash", false},
    };
    for (const auto &[name, valid] : cases) {
        EXPECT_EQ(StreamingZIP::isValidEntryName(QString::fromUtf8(name)), valid) << name;
        if (valid)
            continue;
        // The bad name comes second, after a valid entry, so a writer that stops halfway would
        // leave a target behind and fail the check below.
        EXPECT_EQ(failure({Entry::withText(QStringLiteral("first.txt"), QStringLiteral("x")), Entry::withText(QString::fromUtf8(name), QStringLiteral("y"))}),
                  ZipError::Kind::fileWriteInvalidFileName)
            << name;
        EXPECT_FALSE(QFileInfo::exists(target())) << name;
    }
    // Every character is allowed here, so the length alone refuses it: 70000 is above 65535.
    EXPECT_FALSE(StreamingZIP::isValidEntryName(QString(70000, u'a'))) << "the name field holds 16 bits";
}

TEST_F(ZipTest, ProgressComesOncePerPercentAndEndsAtOne)
{
    // Empty contents advance by entries.
    const std::vector<Entry> empties(4, Entry{QStringLiteral("e"), std::nullopt, std::nullopt});
    // With no bytes to count, the steps are 1/4, 2/4, 3/4 and 4/4, the last held at 0.99. The four
    // entries share one name, which the writer accepts.
    EXPECT_EQ(write(empties), (std::vector<double>{0.25, 0.5, 0.75, 0.99, 1.0}));

    // 1000 entries of one byte: one report per whole percent, none above 0.99 before the end.
    std::vector<Entry> bytes;
    for (int i = 0; i < 1000; ++i)
        bytes.push_back(Entry{QStringLiteral("b%1").arg(i), QByteArray(1, 'x'), std::nullopt});
    const auto reports = write(bytes);
    // Whole percents 0 to 99 give 100 reports, and the closing 1.0 makes 101. Ten entries share a
    // percent, so most of them report nothing.
    ASSERT_EQ(reports.size(), 101u);
    for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
        EXPECT_LE(reports[i], 0.99);
        if (i > 0) {
            EXPECT_EQ(int(reports[i] * 100), int(reports[i - 1] * 100) + 1);
        }
    }
    EXPECT_EQ(reports.back(), 1.0);
}

TEST_F(ZipTest, EntriesTakeDataOverFilesAndEmptyEntriesAreEmptyFiles)
{
    vesko::test::TestEnvironment::writeFile(path(QStringLiteral("f.bin")), "file bytes");
    // The path of "both" does not exist, so the write succeeds only if the data wins and the file
    // is never opened.
    write({Entry{QStringLiteral("both"), QByteArray("data"), path(QStringLiteral("missing"))},
           Entry{QStringLiteral("none"), std::nullopt, std::nullopt},
           Entry{QStringLiteral("file"), std::nullopt, path(QStringLiteral("f.bin"))}});
    const QByteArray zip = vesko::test::TestEnvironment::readFile(target());
    // The local header of "none" follows the 54 + 4 + 24 bytes of "both"; its descriptor holds zeros.
    const qsizetype none = 54 + 4 + 24;
    // The fixed part of a local header takes 30 bytes, then comes the name. With 4 bytes of name
    // and 20 of extra field the header ends at 54, where the descriptor of an empty entry follows
    // at once.
    EXPECT_EQ(zip.mid(none + 30, 4), QByteArray("none"));
    // After the signature come a 4-byte CRC and two 8-byte sizes, 20 zero bytes for empty content.
    EXPECT_EQ(zip.mid(none + 54, 24), QByteArray::fromHex("504b0708") + QByteArray(20, '\0'));
    EXPECT_TRUE(zip.contains("file bytes"));
}

TEST_F(ZipTest, FileEntriesMustBePlainFilesThatStayAsTheyWere)
{
    QDir().mkpath(path(QStringLiteral("folder")));
    vesko::test::TestEnvironment::writeFile(path(QStringLiteral("real.bin")), "x");
    // The link points to a readable plain file, so a refusal can come only from its being a link.
    QFile::link(path(QStringLiteral("real.bin")), path(QStringLiteral("link.bin")));
    const std::pair<QString, ZipError::Kind> cases[] = {
        {path(QStringLiteral("folder")), ZipError::Kind::fileReadNoPermission},
        {path(QStringLiteral("link.bin")), ZipError::Kind::fileReadNoPermission},
    };
    for (const auto &[file, kind] : cases) {
        EXPECT_EQ(failure({Entry{QStringLiteral("f"), std::nullopt, file}}), kind) << file.toStdString();
        EXPECT_FALSE(QFileInfo::exists(target()));
    }
    EXPECT_THROW(write({Entry{QStringLiteral("f"), std::nullopt, path(QStringLiteral("missing"))}}), ZipError);
    EXPECT_FALSE(QFileInfo::exists(target()));
}

TEST_F(ZipTest, AFileThatGrowsWhileReadRemovesTheArchive)
{
    const QString growing = path(QStringLiteral("growing.bin"));
    // Three MiB, so that a progress report arrives while part of the file is still unread.
    vesko::test::TestEnvironment::writeFile(growing, QByteArray(3 * 1'048'576, 'g'));
    bool appended = false;
    auto progress = [&](double) {
        // Appends once, at the first report, which makes the file 4 bytes longer than it was when
        // the write began.
        if (appended)
            return;
        appended = true;
        QFile file(growing);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("more");
    };
    try {
        StreamingZIP::write({Entry{QStringLiteral("g"), std::nullopt, growing}}, target(), progress);
        ADD_FAILURE() << "a changed file is refused";
    } catch (const ZipError &e) {
        EXPECT_EQ(e.kind(), ZipError::Kind::fileReadCorruptFile);
    }
    // Without this the test could pass with the file never touched during the write.
    EXPECT_TRUE(appended);
    EXPECT_FALSE(QFileInfo::exists(target()));
}

TEST_F(ZipTest, CancellingMidFileStopsWithinAChunkAndRemovesTheArchive)
{
    const QString big = path(QStringLiteral("big.bin"));
    vesko::test::TestEnvironment::writeFile(big, QByteArray(8 * 1'048'576, 'b'));
    std::stop_source stop;
    std::vector<double> reports;
    auto progress = [&](double f) {
        reports.push_back(f);
        // The stop is requested from inside the first report, on the writing thread, so the number
        // of chunks written does not depend on timing.
        stop.request_stop();
    };
    EXPECT_THROW(StreamingZIP::write({Entry{QStringLiteral("big"), std::nullopt, big}}, target(), progress, stop.get_token()),
                 CancelledError);
    EXPECT_EQ(reports.size(), 1u) << "the next chunk is not written";
    EXPECT_FALSE(QFileInfo::exists(target()));
}

TEST_F(ZipTest, OtherReadersAcceptAMixedArchive)
{
    // The extra 17 bytes make the last read a partial one.
    vesko::test::TestEnvironment::writeFile(path(QStringLiteral("audio.m4a")), QByteArray(2 * 1'048'576 + 17, '\x7f'));
    vesko::test::TestEnvironment::writeFile(path(QStringLiteral("empty.bin")), QByteArray());
    write({Entry::withText(QStringLiteral("README.txt"), QStringLiteral("Архив аккаунта Vesko\n")),
           Entry::withText(QStringLiteral("notes.csv"), QStringLiteral("id,text\n1,\"привет\"\n")),
           Entry{QStringLiteral("audio/a.m4a"), std::nullopt, path(QStringLiteral("audio.m4a"))},
           Entry{QStringLiteral("audio/empty.bin"), std::nullopt, path(QStringLiteral("empty.bin"))},
           Entry{QStringLiteral("folder.keep"), std::nullopt, std::nullopt}});
    struct Tool {
        QString program;
        QStringList arguments;
    };
    const Tool tools[] = {
        {QStringLiteral("python3"), {QStringLiteral("-m"), QStringLiteral("zipfile"), QStringLiteral("-t"), target()}},
        {QStringLiteral("unzip"), {QStringLiteral("-t"), target()}},
        {QStringLiteral("bsdtar"), {QStringLiteral("-tf"), target()}},
    };
    for (const Tool &tool : tools) {
        // A missing program fails the test instead of skipping its check.
        ASSERT_FALSE(QStandardPaths::findExecutable(tool.program).isEmpty()) << tool.program.toStdString() << " is installed";
        QProcess process;
        process.start(tool.program, tool.arguments);
        ASSERT_TRUE(process.waitForFinished(30000));
        const QByteArray output = process.readAllStandardOutput() + process.readAllStandardError();
        EXPECT_EQ(process.exitCode(), 0) << tool.program.toStdString() << ": " << output.toStdString();
        if (tool.program == u"bsdtar") {
            // The listing must give the names in the order they were written. Standard error is
            // part of the output, so a mere warning also breaks the match.
            EXPECT_EQ(output, QByteArray("README.txt\nnotes.csv\naudio/a.m4a\naudio/empty.bin\nfolder.keep\n"));
        }
    }
}

} // namespace

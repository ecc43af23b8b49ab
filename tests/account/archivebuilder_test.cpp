// The account archive's layout: the entries and their order, the JSON, CSV and Markdown
// contents, the note recordings and conversation audio it locates, the failures that end a
// build, the progress value of a run, and a mixed archive that other readers accept.

#include <account/archive/accountarchivebuilder.h>
#include <account/archive/archiveexportprogress.h>
#include <conversations/records/conversationerror.h>
#include <support/cancellation.h>
#include <testenvironment.h>

#include <QDir>
#include <QTimeZone>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cmath>
#include <limits>

#include <sys/stat.h>
#include <utime.h>

using namespace vesko;
using namespace vesko::archive;
using Entry = StreamingZIP::Entry;

namespace {

// Builds the account archive's entry list from snapshots made in memory and inspects it, mostly
// without writing a ZIP. The fixture's build() passes a fixed owner and a Recordings folder in the
// test's own directory, where touch() places recordings with chosen times. Text entries carry
// their bytes and audio entries a path, so the helpers look an entry up by its archive path and
// read either side. Separate tests cover decoding a snapshot and the progress value, and the last
// one sends built entries through StreamingZIP to other readers.
const QString kOwner = QStringLiteral("0b8e3f0a-1111-4222-8333-444455556666");
const QString kNoteA = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");
const QString kNoteB = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002");
// Upper case on purpose: the archive's folder names and the manifest are expected to use the
// lower-case spelling.
const QString kTalk = QStringLiteral("CCCCCCCC-0000-4000-8000-000000000003");

QStringList builtPaths(const std::vector<Entry> &entries)
{
    QStringList paths;
    for (const Entry &entry : entries)
        paths.append(entry.path);
    return paths;
}

// Returns a reference into the given vector, so it is valid only while that vector lives. A
// missing path throws, which fails the test with the path in the message.
const Entry &entryNamed(const std::vector<Entry> &entries, const QString &path)
{
    for (const Entry &entry : entries) {
        if (entry.path == path)
            return entry;
    }
    throw std::runtime_error("no entry " + path.toStdString());
}

// For entries that carry data; an audio entry holds a file path instead, and its empty optional
// must not be read.
json::Json entryJson(const std::vector<Entry> &entries, const QString &path)
{
    const QByteArray bytes = *entryNamed(entries, path).data;
    return json::parse(bytes.toStdString());
}

// Clean and raw text are the same and no word count is set, so a test that needs them to differ
// changes the fields afterwards.
SharedTranscriptSnapshot note(const QString &id, const QString &text)
{
    SharedTranscriptSnapshot n;
    n.id = id;
    n.createdAt = QStringLiteral("2026-03-01T08:05:09.250Z");
    n.language = QStringLiteral("ru");
    n.mode = QStringLiteral("dictation");
    n.rawText = text;
    n.cleanText = text;
    n.status = QStringLiteral("done");
    return n;
}

void touch(const QString &path, qint64 mtime)
{
    QDir().mkpath(QFileInfo(path).path());
    vesko::test::TestEnvironment::writeFile(path, "RIFF");
    // Access and modification time in seconds since 1970, set after the write because writing
    // would renew them. Only their order matters to the tests.
    struct utimbuf times {mtime, mtime};
    ::utime(QFile::encodeName(path).constData(), &times);
}

class ArchiveBuilderTest : public vesko::test::IsolatedTest {
public:
    QString recordings() const { return env.root() + QStringLiteral("/Recordings"); }
    std::vector<Entry> build(const AccountArchiveSnapshot &snapshot, const QList<ConversationAudioInventory::Item> &audio = {})
    {
        // The folder is created first, so a test without recordings runs against an empty folder,
        // not a missing one.
        QDir().mkpath(recordings());
        return AccountArchiveBuilder::build(snapshot, audio, kOwner, false, true, recordings());
    }
};

TEST_F(ArchiveBuilderTest, AnEmptySnapshotGivesSixEntries)
{
    AccountArchiveSnapshot snapshot;
    snapshot.createdAt = QStringLiteral("2026-03-01T08:05:09.250Z");
    const auto entries = build(snapshot);
    // The comparison includes the order: the four account lists first, the manifest and the README
    // last.
    EXPECT_EQ(builtPaths(entries), (QStringList{"notes.json", "notes.csv", "people.json", "folders.json", "manifest.json", "README.txt"}));
    // The CSV starts with the UTF-8 byte order mark, and the header line stays even without notes.
    EXPECT_EQ(*entryNamed(entries, "notes.csv").data, QByteArray("\xEF\xBB\xBF") + QStringLiteral("Дата,Время,Текст,Слов,Длительность (сек),Язык,Источник,Конфиденциальность\n").toUtf8());
    EXPECT_EQ(*entryNamed(entries, "notes.json").data, "[]");
    // The size is in bytes of UTF-8, where a Cyrillic letter takes two, so any edit that changes
    // the text's length has to change this number.
    EXPECT_EQ(entryNamed(entries, "README.txt").data->size(), 733);
    EXPECT_TRUE(entryNamed(entries, "README.txt").data->startsWith(QStringLiteral("Архив Vesko\n\n").toUtf8()));
    const QByteArray manifest = *entryNamed(entries, "manifest.json").data;
    // Compared byte for byte: keys in alphabetical order, two spaces of indent, a space on both
    // sides of the colon and no line break at the end.
    EXPECT_EQ(manifest, QByteArray("{\n"
                                   "  \"accountSnapshotIncluded\" : true,\n"
                                   "  \"audioFiles\" : 0,\n"
                                   "  \"conversations\" : [],\n"
                                   "  \"createdAt\" : \"2026-03-01T08:05:09.250Z\",\n"
                                   "  \"formatVersion\" : 1,\n"
                                   "  \"noteAudio\" : [],\n"
                                   "  \"notes\" : 0,\n"
                                   "  \"privateRecordsIncluded\" : false,\n"
                                   "  \"restoreSupported\" : false,\n"
                                   "  \"source\" : \"device\"\n"
                                   "}"));
}

TEST_F(ArchiveBuilderTest, LaysOutNotesConversationsAndTheirAudio)
{
    // The note's recording exists under both spellings in two folders of the owner: the latest wins.
    const QString lowerFolder = recordings() + u'/' + kOwner;
    const QString upperFolder = recordings() + u'/' + kOwner.toUpper();
    touch(lowerFolder + u'/' + kNoteA + QStringLiteral(".wav"), 1'000);
    // Time 2000 beats the 1000 of the lower-case spelling, so this file is expected for the note.
    touch(upperFolder + u'/' + kNoteA.toUpper() + QStringLiteral(".wav"), 2'000);
    touch(lowerFolder + u'/' + kNoteB.toUpper() + QStringLiteral(".wav"), 1'000);
    // The newest file of all, but in another owner's folder: it must not be chosen for the second
    // note.
    touch(recordings() + QStringLiteral("/11111111-0000-4000-8000-000000000009/") + kNoteB + QStringLiteral(".wav"), 9'000);

    AccountArchiveSnapshot snapshot;
    snapshot.createdAt = QStringLiteral("2026-03-01T08:05:09.250Z");
    // The middle note's id is no UUID. It has no audio entry, yet it still counts towards the
    // manifest's three notes.
    snapshot.notes = {note(kNoteA, QStringLiteral("Первая")), note(QStringLiteral("not-a-uuid"), QStringLiteral("Вторая")),
                      note(kNoteB, QStringLiteral("Третья"))};
    snapshot.directory.people = {ConversationPerson{QStringLiteral("p1"), QStringLiteral("Анна"), false, QStringLiteral("contact-7"), {}}};
    snapshot.directory.folders = {ConversationFolder{QStringLiteral("f1"), QStringLiteral("Работа/дом"), {}, {}, {}, {}}};

    // The owner is spelled in upper case and the record is still accepted, so owners are compared
    // without regard to case.
    ConversationRecord parts(kOwner.toUpper(), QStringLiteral("Созвон"), QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC));
    parts.id = kTalk;
    parts.state = ConversationRecord::State::ready;
    // Voice prints, call titles and call texts are filled so that the checks below can show they
    // come out as empty lists.
    parts.voicePrints = {{0, {0.5f, 0.25f}}};
    parts.callTitles = {QStringLiteral("Звонок")};
    parts.callTexts = {QStringLiteral("текст")};
    ConversationSummary summary;
    summary.overview = QStringLiteral("Обсудили план.");
    parts.summary = summary;
    parts.summaryOutdated = true;
    ConversationRecord whole(kOwner, QStringLiteral("Встреча"), QDateTime::fromSecsSinceEpoch(1'700'000'100, Qt::UTC));
    whole.id = QStringLiteral("dddddddd-0000-4000-8000-000000000004");
    ConversationRecord silent(kOwner, QString(), QDateTime::fromSecsSinceEpoch(1'700'000'200, Qt::UTC));
    silent.id = QStringLiteral("eeeeeeee-0000-4000-8000-000000000005");
    snapshot.conversations = {parts, whole, silent};

    // None of the first item's names is exactly "audio.wav", as "Audio.WAV" differs in case, so
    // all four become numbered parts with a lower-case extension; "raw" has none and ends as
    // "part-4.". The second item has "audio.wav", which is taken alone. The third has no files.
    const QList<ConversationAudioInventory::Item> audio{
        {kTalk.toLower(), {"/c/x/mic.caf", "/c/x/system.CAF", "/c/x/Audio.WAV", "/c/x/raw"}, 40, {}},
        {whole.id, {"/c/y/mic.caf", "/c/y/audio.wav", "/c/y/other.wav"}, 30, {}},
        {silent.id, {}, 0, {}},
    };
    const auto entries = build(snapshot, audio);
    const QString talk = QStringLiteral("conversations/") + kTalk.toLower() + u'/';
    const QString meeting = QStringLiteral("conversations/") + whole.id + u'/';
    const QString quiet = QStringLiteral("conversations/") + silent.id + u'/';
    // summary.md appears just for the conversation that has a summary, while conversation.json and
    // dialogue.md are written for all three.
    EXPECT_EQ(builtPaths(entries),
              (QStringList{"notes.json", "notes.csv", "people.json", "folders.json", "audio/notes/" + kNoteA + ".wav",
                           "audio/notes/" + kNoteB + ".wav", talk + "conversation.json", talk + "dialogue.md", talk + "summary.md",
                           talk + "audio/part-1.caf", talk + "audio/part-2.caf", talk + "audio/part-3.wav", talk + "audio/part-4.",
                           meeting + "conversation.json", meeting + "dialogue.md", meeting + "audio.wav", quiet + "conversation.json",
                           quiet + "dialogue.md", "manifest.json", "README.txt"}));
    // The archive name follows the note's id, and the source path keeps the spelling found on
    // disk.
    EXPECT_EQ(*entryNamed(entries, "audio/notes/" + kNoteA + ".wav").file, upperFolder + u'/' + kNoteA.toUpper() + ".wav");
    EXPECT_EQ(*entryNamed(entries, "audio/notes/" + kNoteB + ".wav").file, lowerFolder + u'/' + kNoteB.toUpper() + ".wav");
    EXPECT_EQ(*entryNamed(entries, meeting + "audio.wav").file, QStringLiteral("/c/y/audio.wav"));
    // The entry must hold no data, because the ZIP writer prefers data to a file and would then
    // leave the recording out.
    EXPECT_FALSE(entryNamed(entries, meeting + "audio.wav").data);

    const QByteArray people = *entryNamed(entries, "people.json").data;
    // The contact link set on the person above must not leave the device with the archive.
    EXPECT_FALSE(people.contains("contactID"));
    EXPECT_TRUE(people.contains("\"name\" : \"Анна\"")) << people.constData();
    // Slashes are written escaped, as "\/", which is still the same string to a JSON reader.
    EXPECT_TRUE(entryNamed(entries, "folders.json").data->contains("Работа\\/дом"));

    const json::Json record = entryJson(entries, talk + "conversation.json");
    EXPECT_TRUE(record["voicePrints"].empty());
    EXPECT_EQ(record["callTitles"], json::Json::array());
    EXPECT_EQ(record["callTexts"], json::Json::array());
    // Dates are stored as seconds since the start of 2001 in UTC, which is 978'307'200 in Unix
    // time: 1'700'000'000 becomes 721'692'800.
    EXPECT_DOUBLE_EQ(record["created"].get<double>(), 1'700'000'000.0 - 978'307'200.0);
    const QString summaryText = QString::fromUtf8(*entryNamed(entries, talk + "summary.md").data);
    // The outdated flag puts a notice ahead of the title, and the title comes from the
    // conversation.
    EXPECT_TRUE(summaryText.startsWith(QStringLiteral("Диалог изменился после подготовки итогов.\n\n# Созвон\n"))) << summaryText.toStdString();
    EXPECT_EQ(QString::fromUtf8(*entryNamed(entries, talk + "dialogue.md").data), parts.dialogueMarkdown());

    const json::Json manifest = entryJson(entries, "manifest.json");
    EXPECT_EQ(manifest["notes"], 3);
    // Two note recordings, four parts and one whole file make seven; the silent conversation adds
    // none.
    EXPECT_EQ(manifest["audioFiles"], 7);
    EXPECT_EQ(manifest["noteAudio"], (json::Json{("audio/notes/" + kNoteA + ".wav").toStdString(), ("audio/notes/" + kNoteB + ".wav").toStdString()}));
    ASSERT_EQ(manifest["conversations"].size(), 3u);
    EXPECT_EQ(manifest["conversations"][0]["id"], kTalk.toLower().toStdString());
    EXPECT_EQ(manifest["conversations"][0]["audio"], "included");
    // Paths here are relative to the conversation's folder, unlike noteAudio, which holds full
    // archive paths.
    EXPECT_EQ(manifest["conversations"][0]["files"], (json::Json{"audio/part-1.caf", "audio/part-2.caf", "audio/part-3.wav", "audio/part-4."}));
    EXPECT_EQ(manifest["conversations"][1]["files"], (json::Json{"audio.wav"}));
    EXPECT_EQ(manifest["conversations"][2]["audio"], "unavailable_on_device");
    EXPECT_EQ(manifest["conversations"][2]["files"], json::Json::array());
    // A missing title stays in the manifest as an empty string, so the key is always there.
    EXPECT_EQ(manifest["conversations"][2]["title"], "");
}

TEST_F(ArchiveBuilderTest, FailuresEndTheBuild)
{
    ConversationRecord other(QStringLiteral("99999999-0000-4000-8000-000000000000"), QStringLiteral("Чужой"));
    AccountArchiveSnapshot snapshot;
    snapshot.conversations = {other};
    // A conversation of another owner ends the build as a cancellation, not as an error with a
    // message.
    EXPECT_THROW(build(snapshot), CancelledError);

    ConversationRecord broken(kOwner, QStringLiteral("Битый"));
    broken.id = QStringLiteral("not-a-uuid");
    snapshot.conversations = {broken};
    try {
        build(snapshot);
        ADD_FAILURE() << "a conversation without UUID was archived";
    } catch (const ConversationError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Некорректный идентификатор разговора"));
    }

    // A link where the owner's recordings should be is refused, never followed.
    snapshot.conversations = {};
    QDir().mkpath(recordings());
    QDir().mkpath(env.root() + QStringLiteral("/elsewhere"));
    ASSERT_TRUE(QFile::link(env.root() + QStringLiteral("/elsewhere"), recordings() + u'/' + kOwner.toUpper()));
    // The snapshot has no notes at this point, so the owner's folder is checked even when no
    // recording is looked up. The link uses the upper-case spelling, which has to be checked as
    // well.
    EXPECT_THROW(build(snapshot), ArchiveFileError);

    ConversationRecord infinite(kOwner, QStringLiteral("Бесконечный"));
    infinite.duration = std::numeric_limits<double>::infinity();
    // The link has to go first, or the build would throw because of it and the next check would
    // prove nothing.
    QFile::remove(recordings() + u'/' + kOwner.toUpper());
    snapshot.conversations = {infinite};
    // JSON has no infinity, so the record cannot be encoded. The exception type is left open.
    EXPECT_ANY_THROW(build(snapshot));
}

struct CsvCase {
    const char *name;
    QString clean;
    QString raw;
    // Absent means the words are counted from the exported text.
    std::optional<qint64> words;
    QString createdAt;
    QString line;
};

TEST_F(ArchiveBuilderTest, NotesCsvFields)
{
    // A text that starts like a formula, even after a space, gets a leading apostrophe so that a
    // spreadsheet reads it as text. Quotes are doubled. An empty clean text falls back to the raw
    // one. A time that cannot be read, such as month 13, goes unchanged into the date column and
    // leaves the time empty.
    const std::vector<CsvCase> cases{
        {"formula", "=1+2", "", 3, "2026-03-01T08:05:09Z", R"("2026-03-01","08:05:09","'=1+2","3","","ru","dictation","Обычный учёт")"},
        {"space then minus", " -5", "", std::nullopt, "2026-03-01T08:05:09.5Z", R"("2026-03-01","08:05:09","' -5","1","","ru","dictation","Обычный учёт")"},
        {"quote", "он сказал \"да\"", "", std::nullopt, "x", R"("x","","он сказал ""да""","3","","ru","dictation","Обычный учёт")"},
        {"raw text", "", "сырой текст", std::nullopt, "2026-13-01", R"("2026-13-01","","сырой текст","2","","ru","dictation","Обычный учёт")"},
    };
    for (const CsvCase &c : cases) {
        SharedTranscriptSnapshot n = note(kNoteA, c.clean);
        n.rawText = c.raw;
        n.wordCount = c.words;
        n.createdAt = c.createdAt;
        AccountArchiveSnapshot snapshot;
        snapshot.notes = {n};
        // The built vector is a temporary that lives to the end of this statement, long enough for
        // the bytes to be turned into a QString.
        const QString csv = QString::fromUtf8(*entryNamed(build(snapshot), "notes.csv").data);
        EXPECT_EQ(csv.split(u'\n').value(1), c.line) << c.name;
    }
}

TEST(ArchiveSnapshotCoding, AllFourKeysAreRequired)
{
    const QByteArray whole = R"({"createdAt":"2026-03-01T08:05:09.250Z","notes":[],"conversations":[],"directory":{"people":[],"folders":[],"removed":{}}})";
    EXPECT_EQ(AccountArchiveSnapshot::decodeBytes(whole).createdAt, QStringLiteral("2026-03-01T08:05:09.250Z"));
    for (const char *missing : {"createdAt", "notes", "conversations", "directory"}) {
        // Parsed afresh in each round, so exactly one key is missing at a time.
        json::Json value = json::parse(whole.toStdString());
        value.erase(missing);
        EXPECT_THROW(AccountArchiveSnapshot::decodeJson(value), json::DecodeError) << missing;
    }
    // A number for the creation time is refused, not converted to text.
    EXPECT_THROW(AccountArchiveSnapshot::decodeBytes(R"({"createdAt":1,"notes":[],"conversations":[],"directory":{"people":[],"folders":[],"removed":{}}})"),
                 json::DecodeError);
}

TEST(ArchiveExportProgressTable, ElapsedText)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    // Hours appear from 3600 seconds on and do not roll over into days, so 25 hours stay 25:00:00.
    // Without a start, or with one 30 seconds in the future, the text is 0:00.
    const std::vector<std::pair<std::optional<qint64>, const char *>> cases{
        {std::nullopt, "0:00"}, {5, "0:05"}, {3'599, "59:59"}, {3'600, "1:00:00"}, {25 * 3'600, "25:00:00"}, {-30, "0:00"}};
    for (const auto &[ago, text] : cases) {
        ArchiveExportProgress progress{ArchiveExportProgress::Phase::building, 0, std::nullopt};
        if (ago)
            progress.startedAt = now.addSecs(-*ago);
        EXPECT_EQ(progress.elapsedText(now), QString::fromLatin1(text)) << (ago ? *ago : -1);
    }
}

TEST(ArchiveExportProgressTable, FractionOnlyGrowsWhileBuilding)
{
    ArchiveExportProgress progress = ArchiveExportProgress::started(ArchiveExportProgress::Phase::updating, QDateTime::currentDateTimeUtc());
    // The phase is still updating, so a fraction is turned away.
    EXPECT_FALSE(progress.reportFraction(0.3));
    EXPECT_TRUE(progress.advanceTo(ArchiveExportProgress::Phase::updating, ArchiveExportProgress::Phase::building));
    // The first argument is the phase the value must be in. It has already moved to building, so
    // repeating the same step changes nothing and returns false.
    EXPECT_FALSE(progress.advanceTo(ArchiveExportProgress::Phase::updating, ArchiveExportProgress::Phase::building));
    // Each pair is a report and the fraction after it. A lower value, a negative one and NaN leave
    // the fraction as it was, and 1.5 is cut to 1.0.
    const std::vector<std::pair<double, double>> reports{{0.4, 0.4}, {0.2, 0.4}, {0.7, 0.7}, {std::nan(""), 0.7}, {-0.1, 0.7}, {1.5, 1.0}};
    for (const auto &[report, expected] : reports) {
        progress.reportFraction(report);
        EXPECT_DOUBLE_EQ(progress.fraction, expected) << report;
    }
    progress.phase = ArchiveExportProgress::Phase::openingDestination;
    progress.fraction = 1;
    // Once building is over, a late report can no longer pull the finished fraction back.
    EXPECT_FALSE(progress.reportFraction(0.5));
    EXPECT_DOUBLE_EQ(progress.fraction, 1);

    ArchiveExportProgress a{ArchiveExportProgress::Phase::building, 0.5, std::nullopt};
    ArchiveExportProgress b{ArchiveExportProgress::Phase::building, 0.5, QDateTime::currentDateTimeUtc()};
    // The two differ in the start time alone, so it has to take part in the comparison.
    EXPECT_NE(a, b);
    EXPECT_EQ(ArchiveExportProgress::phaseText(ArchiveExportProgress::Phase::choosingDestination), QStringLiteral("Выбери, куда сохранить архив."));
}

TEST_F(ArchiveBuilderTest, AMixedArchivePassesOtherReaders)
{
    const QString audioFile = env.root() + QStringLiteral("/talk/audio.wav");
    QDir().mkpath(env.root() + QStringLiteral("/talk"));
    // Here the audio path must be a real file, because the ZIP writer reads it; the layout test
    // above gets by with made-up paths.
    vesko::test::TestEnvironment::writeFile(audioFile, QByteArray(300'000, 'a'));
    touch(recordings() + u'/' + kOwner + u'/' + kNoteA + QStringLiteral(".wav"), 1'000);
    AccountArchiveSnapshot snapshot;
    snapshot.createdAt = QStringLiteral("2026-03-01T08:05:09.250Z");
    snapshot.notes = {note(kNoteA, QStringLiteral("Привет"))};
    ConversationRecord record(kOwner, QStringLiteral("Созвон"));
    record.id = kTalk;
    snapshot.conversations = {record};
    const auto entries = build(snapshot, {{kTalk.toLower(), {audioFile}, 300'000, {}}});
    const QString zip = env.root() + QStringLiteral("/archive.zip");
    StreamingZIP::write(entries, zip, [](double) {});
    // The skip comes after building and writing, so both are still exercised on a machine without
    // unzip. Once unzip is found, python3 has to be there too.
    if (QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty())
        GTEST_SKIP() << "unzip is not installed";
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-t"), zip});
    ASSERT_TRUE(unzip.waitForFinished(30'000));
    EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardOutput().constData();
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-m"), QStringLiteral("zipfile"), QStringLiteral("-t"), zip});
    ASSERT_TRUE(python.waitForFinished(30'000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().constData();
}

} // namespace

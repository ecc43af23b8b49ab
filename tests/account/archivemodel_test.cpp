// The archive model over a real conversations engine on a private library: the selection, the
// refresh, a whole device export to a ZIP and its save, the e-mail run, cancellation, failures
// and the private folders it writes.

#include "archivemodelfixture.h"

#include <QDirIterator>

using namespace vesko;
using namespace vesko::archive;
using namespace vesko::archivetest;
using Phase = ArchiveExportProgress::Phase;

namespace {

TEST_F(ArchiveModelTest, ADeviceExportBuildsTheZipAndSavesItWhereChosen)
{
    AccountArchiveModel &m = make();
    runTask(m.refresh());
    EXPECT_FALSE(m.accountIncluded());
    EXPECT_EQ(m.noteCount(), 1);
    EXPECT_EQ(m.conversationCount(), 1);
    EXPECT_EQ(m.audioCount(), 1);
    EXPECT_EQ(m.audioBytes(), 50'000);
    EXPECT_EQ(m.exportTitle(), QStringLiteral("Скачать доступные записи…"));

    // The signal can fire several times within one phase, so a phase is recorded when it differs
    // from the last one. The list gives the order of phases, not the number of signals.
    std::vector<Phase> phases;
    QObject::connect(&m, &AccountArchiveModel::changed, [&] {
        if (phases.empty() || phases.back() != m.activity().phase)
            phases.push_back(m.activity().phase);
    });
    m.exportArchive(false);
    ASSERT_TRUE(spinUntil([&] { return !m.fileURL().isEmpty(); }));
    settle();
    EXPECT_EQ(m.errorText(), QString());
    // settle() has returned, so isRunning() is already false while the phase is not yet idle: a
    // finished archive waits here for the save dialog.
    EXPECT_EQ(m.activity().phase, Phase::openingDestination);
    EXPECT_DOUBLE_EQ(m.fraction(), 1.0);
    // The export refreshes again before it builds, even though refresh() has just run.
    EXPECT_EQ(phases.front(), Phase::updating);
    EXPECT_NE(std::find(phases.begin(), phases.end(), Phase::building), phases.end());
    const QString built = m.fileURL();
    EXPECT_TRUE(built.startsWith(exportsRoot() + u'/'));
    EXPECT_TRUE(QFileInfo(built).fileName().startsWith(QStringLiteral("vesko-export-")));
    EXPECT_EQ(fileMode(built), 0600);
    // The parent of the archive is the folder made for this run; it must be closed to other users
    // as well as the file itself.
    EXPECT_EQ(fileMode(QFileInfo(built).path()), 0700);
    EXPECT_EQ(fileMode(temporary() + QStringLiteral("/VeskoExports")), 0700);
    {
        // The lease table is read under its own lock, and the braces release that lock before the
        // test drives the model again. The lookup uses the standardised path in lower case.
        std::lock_guard lock(AudioFileLeases::shared().lock());
        EXPECT_FALSE(AudioFileLeases::shared().isLeased(AudioFileLeases::standardise(built).toLower()));
    }
    // The listing depends on an external tool. Where unzip is not installed this block is skipped
    // and the rest of the test still counts.
    if (!QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty()) {
        const QStringList listed = zipListing(built);
        EXPECT_TRUE(listed.contains(QStringLiteral("conversations/") + kArchiveTalk + QStringLiteral("/audio.wav"))) << listed.join(u' ').toStdString();
        EXPECT_TRUE(listed.contains(QStringLiteral("manifest.json")));
    }

    // The dialog reports that it is open; this moves the phase from openingDestination to
    // choosingDestination.
    m.destinationShown();
    EXPECT_EQ(m.activity().phase, Phase::choosingDestination);
    const QString target = env.root() + QStringLiteral("/Documents/мой архив.zip");
    QDir().mkpath(QFileInfo(target).path());
    // The target already exists with other content, so the save has to replace a file and not just
    // create one.
    vesko::test::TestEnvironment::writeFile(target, "old");
    runTask(m.saveArchive(target, built));
    EXPECT_EQ(m.messageText(), QStringLiteral("Архив сохранён."));
    EXPECT_EQ(m.activity(), ArchiveExportProgress::idleValue());
    EXPECT_EQ(vesko::test::TestEnvironment::readFile(target), vesko::test::TestEnvironment::readFile(built));
    // Hidden files are listed too, so a dot-named leftover beside the target would fail this
    // check.
    EXPECT_EQ(QDir(QFileInfo(target).path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("мой архив.zip")});
    EXPECT_FALSE(m.isAwaitingDestination(built));
    // The first save ended the wait for a destination, so a second one with the same archive must
    // write nothing.
    runTask(m.saveArchive(env.root() + QStringLiteral("/second.zip"), built));
    EXPECT_FALSE(QFile::exists(env.root() + QStringLiteral("/second.zip")));

    // After a save the run folder is still on disk; cancelExport() is what removes it here, with
    // no run active.
    m.cancelExport();
    EXPECT_FALSE(QFile::exists(QFileInfo(built).path()));
}

TEST_F(ArchiveModelTest, ARefreshThatFailsAfterAccountDataWasThereStopsTheRunOnce)
{
    // An answer without any records still counts as account data: accountIncluded() becomes true
    // because the service replied, not because it sent something.
    remote = AccountArchiveSnapshot{QStringLiteral("2026-03-01T09:00:00.000Z"), {}, {}, {}};
    AccountArchiveModel &m = make();
    runTask(m.refresh());
    EXPECT_TRUE(m.accountIncluded());
    EXPECT_EQ(m.exportTitle(), QStringLiteral("Сохранить архив…"));
    remote.reset();
    m.exportArchive(false);
    settle();
    EXPECT_EQ(m.errorText(), QStringLiteral("Не удалось обновить данные аккаунта. Можно повторить попытку или скачать записи, доступные на этом устройстве."));
    EXPECT_EQ(m.activity(), ArchiveExportProgress::idleValue());
    // This is what lets the second press through: the service still fails, but there is no account
    // data left to lose, so the run carries on with local records.
    EXPECT_FALSE(m.accountIncluded());
    // The next press goes on with the records on this computer.
    m.exportArchive(false);
    ASSERT_TRUE(spinUntil([&] { return !m.fileURL().isEmpty(); }));
    settle();
    EXPECT_EQ(m.errorText(), QString());
}

// Cancelling must look the same whether it lands in the middle of the build or just after it: no
// folder, no file path and no error text.
TEST_F(ArchiveModelTest, CancellingDuringTheBuildRemovesTheRunFolderQuietly)
{
    // A large sparse recording keeps the writer busy for a while.
    const QString folder = runTask(library->folderURL(kArchiveOwner, kArchiveTalk));
    {
        // WriteOnly truncates the fixture's 50,000 bytes, and resize then sets the length to 768
        // << 20 = 805,306,368 bytes. The braces close the file before the model looks at it.
        QFile big(folder + QStringLiteral("/audio.wav"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        ASSERT_TRUE(big.resize(qint64(768) << 20));
    }
    AccountArchiveModel &m = make();
    runTask(m.refresh());
    m.exportArchive(false);
    // The second half of the condition covers a machine that finishes the build between two polls;
    // without it the wait would time out there.
    ASSERT_TRUE(spinUntil([&] { return (m.activity().phase == Phase::building && m.fraction() > 0) || !m.fileURL().isEmpty(); }));
    ASSERT_TRUE(m.outputFolder().has_value());
    // The path is copied now because it is checked after cancelExport() has dropped the run.
    const QString runFolder = *m.outputFolder();
    m.cancelExport();
    // The activity is idle as soon as cancelExport() returns. The folder is checked only after
    // settle(), when the run has ended.
    EXPECT_EQ(m.activity(), ArchiveExportProgress::idleValue());
    settle();
    EXPECT_FALSE(QFile::exists(runFolder));
    EXPECT_EQ(QDir(exportsRoot()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(m.errorText(), QString());
    EXPECT_EQ(m.fileURL(), QString());
}

TEST_F(ArchiveModelTest, StartConditionsAndNothingToExport)
{
    AccountArchiveModel &m = make();
    // Without an owner the press does nothing: the activity stays idle and no run starts.
    session.owner.reset();
    m.exportArchive(false);
    EXPECT_EQ(m.activity(), ArchiveExportProgress::idleValue());
    session.owner = kArchiveOwner;

    notes.clear();
    // The record is deleted through the library, not through the conversations model. Switching
    // the account away and back makes the model load again, and the wait keeps the export from
    // starting on the old list.
    runTask(library->deleteConversation(kArchiveOwner, kArchiveTalk));
    conversations->setAccount(std::nullopt);
    conversations->setAccount(kArchiveOwner);
    ASSERT_TRUE(spinUntil([&] { return !conversations->isLoadingLibrary(); }));
    m.exportArchive(false);
    settle();
    // The notes, the library and the service answer are all empty at this point, so the run ends
    // with a message instead of an empty ZIP.
    EXPECT_EQ(m.errorText(), QStringLiteral("Нет записей для экспорта"));
    EXPECT_EQ(m.activity(), ArchiveExportProgress::idleValue());
    EXPECT_FALSE(QFile::exists(exportsRoot()) && !QDir(exportsRoot()).isEmpty());
}

TEST_F(ArchiveModelTest, AnUnwritableDestinationLeavesNoHiddenFile)
{
    AccountArchiveModel &m = make();
    runTask(m.refresh());
    m.exportArchive(false);
    ASSERT_TRUE(spinUntil([&] { return !m.fileURL().isEmpty(); }));
    settle();
    // A folder without write permission (root ignores it: a file where the folder should be).
    const QString locked = env.root() + QStringLiteral("/locked");
    QDir().mkpath(locked);
    QString folder = locked;
    // Permission bits do not stop root, so the test puts a regular file where the parent folder
    // should be. Opening a path below it fails for any user.
    if (::geteuid() == 0) {
        folder = locked + QStringLiteral("/file");
        vesko::test::TestEnvironment::writeFile(folder, "x");
    } else {
        ::chmod(QFile::encodeName(locked).constData(), 0500);
    }
    const QString built = m.fileURL();
    runTask(m.saveArchive(folder + QStringLiteral("/a.zip"), built));
    ::chmod(QFile::encodeName(locked).constData(), 0700);
    EXPECT_EQ(m.errorText(), QStringLiteral("Не удалось сохранить архив. Проверь свободное место и повтори попытку."));
    EXPECT_EQ(m.messageText(), QString());
    EXPECT_EQ(m.activity(), ArchiveExportProgress::idleValue());
    const QStringList left = QDir(locked).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // When run as root the planted "file" is expected; anything else would be a leftover of the
    // failed save.
    EXPECT_TRUE(left.isEmpty() || left == QStringList{QStringLiteral("file")}) << left.join(u' ').toStdString();
    EXPECT_TRUE(QFile::exists(built)); // the archive stays in its run folder
}

TEST_F(ArchiveModelTest, OnlyALocalFileFromTheSaveDialogIsADestination)
{
    AccountArchiveModel &m = make();
    runTask(m.refresh());
    m.exportArchive(false);
    ASSERT_TRUE(spinUntil([&] { return !m.fileURL().isEmpty(); }));
    settle();
    const QString built = m.fileURL();
    // Relative to the working folder, each of these would land there.
    const QString work = env.root() + QStringLiteral("/work");
    // Read as a relative path, the web address means work/https:/example.com/archive.zip, as
    // repeated slashes collapse. The parent folder must exist, or a wrong write would fail by
    // itself and the test would pass for the wrong reason.
    ASSERT_TRUE(QDir().mkpath(work + QStringLiteral("/https:/example.com")));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work));
    // A URL without a scheme, a web address, a network share and an empty URL: none names a local
    // file.
    const QUrl refused[] = {QUrl(QStringLiteral("archive.zip")), QUrl(QStringLiteral("https://example.com/archive.zip")),
                            QUrl(QStringLiteral("smb://server/share/archive.zip")), QUrl()};
    for (const QUrl &destination : refused) {
        SCOPED_TRACE(destination.toString().toStdString());
        m.destinationShown();
        m.saveTo(destination);
        // Waiting for either text means a wrongly accepted destination ends the wait and fails on
        // the next lines.
        ASSERT_TRUE(spinUntil([&] { return !m.errorText().isEmpty() || !m.messageText().isEmpty(); }));
        EXPECT_EQ(m.errorText(), QStringLiteral("Не удалось сохранить архив. Проверь свободное место и повтори попытку."));
        EXPECT_EQ(m.messageText(), QString());
        EXPECT_EQ(m.activity(), ArchiveExportProgress::idleValue());
        EXPECT_TRUE(QFile::exists(built)) << "the archive stays for another choice";
    }
    // The working folder belongs to the whole process, so it is put back before the later tests
    // run.
    QDir::setCurrent(before);
    QStringList written;
    // The search goes into subfolders because a misread web address would land two levels down.
    QDirIterator it(work, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        written << it.next();
    EXPECT_TRUE(written.isEmpty()) << written.join(u' ').toStdString();
}

TEST_F(ArchiveModelTest, TheEmailRun)
{
    AccountArchiveModel &m = make();
    m.setDestination(AccountArchiveModel::Destination::email);
    EXPECT_EQ(m.exportTitle(), QStringLiteral("Получить ссылку на почту"));
    // An uncertain delivery differs from a plain failure: the letter may have gone out, so the
    // model asks for confirmation before sending again.
    emailFailure = std::make_exception_ptr(VeskoAPIError::api(503, QStringLiteral("email_delivery_uncertain"), QStringLiteral("Письмо могло не дойти")));
    m.exportArchive(false);
    settle();
    EXPECT_TRUE(m.retryUncertain());
    EXPECT_FALSE(m.errorText().isEmpty());
    EXPECT_TRUE(m.needsRetryConfirmation());
    emailFailure = nullptr;
    m.exportArchive(true);
    settle();
    // The flag given to exportArchive() reaches the request unchanged. The extra parentheses keep
    // the comma in the braces from splitting the macro's arguments.
    EXPECT_EQ(emailConfirmations, (std::vector<bool>{false, true}));
    EXPECT_FALSE(m.retryUncertain());
    EXPECT_EQ(m.messageText(), QStringLiteral("Ссылка отправлена на почту."));
    EXPECT_EQ(m.activity(), ArchiveExportProgress::idleValue());

    // A 2xx reply that says no is an error with its message.
    emailReply = ExportResponse{false, QStringLiteral("Экспорт временно недоступен")};
    m.exportArchive(false);
    settle();
    EXPECT_EQ(m.errorText(), QStringLiteral("Экспорт временно недоступен"));
    EXPECT_EQ(m.messageText(), QString());

    // The owner stays set and just the token goes, so the press is answered with a sign-in
    // message, unlike a press without an owner.
    session.token.reset();
    m.exportArchive(false);
    settle();
    EXPECT_EQ(m.errorText(), QStringLiteral("Войди в аккаунт для экспорта"));
}

// makeSelectedSnapshot() is static and works on values alone, so this needs no library, files or
// event loop.
TEST(ArchiveSelection, MergesServiceAndLocalRecords)
{
    const QString id = QStringLiteral("aaaaaaaa-0000-4000-8000-00000000000a");
    AccountArchiveSnapshot remote;
    // The service id is in upper case and the local one in lower case; they must still merge into
    // one note. The id also feeds the text, so "Текст AAAA" shows that the service copy won.
    remote.notes = {archiveNote(id.toUpper(), QStringLiteral("2026-03-01T08:00:00.000Z"), QStringLiteral("2026-03-02T08:00:00.000Z")),
                    archiveNote(QStringLiteral("bbbbbbbb-0000-4000-8000-00000000000b"), QStringLiteral("2026-03-05T08:00:00Z"), QStringLiteral("junk")),
                    archiveNote(QStringLiteral("dddddddd-0000-4000-8000-00000000000d"), QStringLiteral("2026-02-01T08:00:00Z"))};
    remote.notes[2].status = QStringLiteral("deleted");
    SharedTranscriptSnapshot older = archiveNote(id, QStringLiteral("2026-03-01T08:00:00.000Z"), QStringLiteral("2026-03-01T09:00:00.000Z"));
    older.cleanText = QStringLiteral("локальная");
    SharedTranscriptSnapshot newerThanJunk = archiveNote(QStringLiteral("bbbbbbbb-0000-4000-8000-00000000000b"), QStringLiteral("2026-03-05T08:00:00Z"));
    newerThanJunk.cleanText = QStringLiteral("локальная b");
    SharedTranscriptSnapshot privateNote = archiveNote(QStringLiteral("eeeeeeee-0000-4000-8000-00000000000e"), QStringLiteral("2026-01-01T08:00:00Z"));
    privateNote.deviceOnly = true;

    // Three service notes and three local ones give two: the a and b pairs merge, the deleted d is
    // dropped, and the device-only e is left out while the fourth argument is false.
    auto selected = AccountArchiveModel::makeSelectedSnapshot(remote, {older, newerThanJunk, privateNote}, std::nullopt, false, QStringLiteral("now"));
    ASSERT_EQ(selected.notes.size(), 2u);
    EXPECT_EQ(selected.notes[0].cleanText, QStringLiteral("Текст AAAA")); // the service copy is newer
    EXPECT_EQ(selected.notes[1].cleanText, QStringLiteral("локальная b")); // an unreadable date loses
    selected = AccountArchiveModel::makeSelectedSnapshot(remote, {older, newerThanJunk, privateNote}, std::nullopt, true, QStringLiteral("now"));
    ASSERT_EQ(selected.notes.size(), 3u);
    EXPECT_EQ(selected.notes[0].id, privateNote.id); // oldest first

    // A device-only local copy replaces the service's whatever the dates.
    SharedTranscriptSnapshot privateCopy = older;
    privateCopy.deviceOnly = true;
    selected = AccountArchiveModel::makeSelectedSnapshot(remote, {privateCopy}, std::nullopt, false, QStringLiteral("now"));
    // The one left is b. The private copy displaces the service's a, and is then left out itself
    // because device-only notes are not included, so a is absent altogether.
    EXPECT_EQ(selected.notes.size(), 1u);
    EXPECT_TRUE(selected.conversations.isEmpty());
}

} // namespace

namespace {

TEST_F(ArchiveModelTest, ANewRunFolderClearsRunFoldersOlderThanADay)
{
    QDir().mkpath(exportsRoot());
    const QString stale = exportsRoot() + QStringLiteral("/11111111-2222-4333-8444-555555555555");
    const QString fresh = exportsRoot() + QStringLiteral("/66666666-2222-4333-8444-555555555555");
    const QString foreign = exportsRoot() + QStringLiteral("/keep-me");
    for (const QString &folder : {stale, fresh, foreign})
        QDir().mkpath(folder);
    const auto age = [](const QString &path, qint64 seconds) {
        struct utimbuf times {};
        times.actime = times.modtime = time_t(QDateTime::currentSecsSinceEpoch() - seconds);
        ::utime(QFile::encodeName(path).constData(), &times);
    };
    // The limit is 86,400 seconds. At 86,520 and 86,280 the two folders lie two minutes either
    // side of it, which leaves room for a slow test run.
    age(stale, 86'400 + 120);
    age(fresh, 86'400 - 120);
    // Ten days old, yet it must survive: its name is not a UUID like those of run folders.
    age(foreign, 10 * 86'400);
    AccountArchiveModel &m = make();
    runTask(m.refresh());
    m.exportArchive(false);
    ASSERT_TRUE(spinUntil([&] { return !m.fileURL().isEmpty(); }));
    settle();
    EXPECT_FALSE(QFile::exists(stale));
    EXPECT_TRUE(QFile::exists(fresh));
    EXPECT_TRUE(QFile::exists(foreign));
    EXPECT_TRUE(QFileInfo(m.fileURL()).path() != fresh);
}

} // namespace

namespace {

TEST_F(ArchiveModelTest, AnotherAccountDuringARunEndsItSilently)
{
    AccountArchiveModel &m = make();
    runTask(m.refresh());
    // The gate is set after the first refresh, so it holds the second request, the one made by the
    // export itself.
    snapshotGate = std::make_shared<AsyncEvent>();
    m.exportArchive(false);
    ASSERT_TRUE(spinUntil([&] { return snapshotRequests == 2; }));
    // The owner changes while the request is suspended. Once released it fails with a network
    // error, as remote is unset, and even that must not be shown to the new account.
    session.owner = QStringLiteral("99999999-0000-4000-8000-000000000000");
    snapshotGate->set();
    settle();
    EXPECT_EQ(m.errorText(), QString());
    EXPECT_EQ(m.messageText(), QString());
    EXPECT_EQ(m.fileURL(), QString());
    EXPECT_FALSE(m.isAwaitingDestination(m.fileURL()));
    // exportsRoot() is still the first owner's folder, so this looks for remains of the abandoned
    // run.
    EXPECT_TRUE(!QFile::exists(exportsRoot()) || QDir(exportsRoot()).isEmpty());
}

} // namespace

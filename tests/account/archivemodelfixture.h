/*
 * Builds a library with one ready conversation and its recording under the test's own root, loads
 * it into a conversations model, and hands that to the archive model under test. Tests change the
 * public members (session, notes, remote, the gate and the e-mail fields) and call make(). The
 * callbacks read those members when they are called, so a change also affects a model that already
 * exists. Work is asynchronous: runTask() drives a single task, while settle() waits for a run
 * started by exportArchive().
 */
#pragma once
// The archive model over a real conversations engine on a private library, with a stand-in
// service answer for the snapshot and the e-mail request: shared by the model and view tests.

#include <account/archive/accountarchivemodel.h>
#include <audio/audiofileleases.h>
#include <conversations/records/conversationlibrary.h>
#include <coroutinetest.h>
#include <service/veskoapierror.h>
#include <support/async.h>
#include <support/typedsettings.h>
#include <testenvironment.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace vesko::archivetest {

using namespace vesko::archive;
using vesko::test::runTask;
using vesko::test::spinUntil;

inline const QString kArchiveOwner = QStringLiteral("0b8e3f0a-1111-4222-8333-444455556666");
inline const QString kArchiveTalk = QStringLiteral("cccccccc-0000-4000-8000-000000000003");

// The text carries the first four characters of the id, so a test can tell which copy of a note
// survived a merge. Without updatedAt the field stays unset.
inline SharedTranscriptSnapshot archiveNote(const QString &id, const QString &createdAt, std::optional<QString> updatedAt = std::nullopt)
{
    SharedTranscriptSnapshot n;
    n.id = id;
    n.createdAt = createdAt;
    n.updatedAt = std::move(updatedAt);
    n.language = QStringLiteral("ru");
    n.mode = QStringLiteral("dictation");
    n.rawText = QStringLiteral("Текст ") + id.left(4);
    n.cleanText = n.rawText;
    n.status = QStringLiteral("done");
    return n;
}

inline int fileMode(const QString &path)
{
    // Zeroed first, so a path that cannot be read gives mode 0 and fails a comparison with 0600 or
    // 0700.
    struct stat info {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return int(info.st_mode & 0777);
}

inline QStringList zipListing(const QString &zip)
{
    QProcess unzip;
    // -Z1 prints bare entry names, one per line, which is what the split below relies on. If the
    // tool cannot start, the list is empty.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), zip});
    unzip.waitForFinished(30'000);
    return QString::fromUtf8(unzip.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

class ArchiveModelTest : public vesko::test::IsolatedTest {
public:
    void SetUp() override
    {
        // The base goes first because the paths below are built from env.root().
        vesko::test::IsolatedTest::SetUp();
        library = std::make_shared<ConversationLibrary>(env.root() + QStringLiteral("/Conversations/v1"));
        ConversationRecord record(kArchiveOwner, QStringLiteral("Созвон"), QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC));
        // A fixed id replaces the record's own, so tests can name the conversation's folder inside
        // the ZIP.
        record.id = kArchiveTalk;
        record.state = ConversationRecord::State::ready;
        runTask(library->save(record));
        const QString folder = runTask(library->folderURL(kArchiveOwner, kArchiveTalk));
        // The bytes are filler, not real audio; their number is what audioBytes() is checked
        // against.
        vesko::test::TestEnvironment::writeFile(folder + QStringLiteral("/audio.wav"), QByteArray(50'000, 'w'));
        conversations = std::make_unique<ConversationsModel>(library, defaults);
        conversations->setAccount(kArchiveOwner);
        // Loading is asynchronous. A model made before it ends could miss the conversation.
        ASSERT_TRUE(spinUntil([&] { return !conversations->isLoadingLibrary(); }));
        QDir().mkpath(recordings());
        QDir().mkpath(temporary());
    }
    void TearDown() override
    {
        // The archive model holds a plain pointer to the conversations model, so it must be
        // destroyed first.
        model.reset();
        conversations.reset();
        vesko::test::IsolatedTest::TearDown();
    }
    QString recordings() const { return env.root() + QStringLiteral("/Recordings"); }
    QString temporary() const { return env.root() + QStringLiteral("/disk-tmp"); }
    // Exports are kept apart by owner. SetUp() creates temporary() but not this folder, so a test
    // may find it absent.
    QString exportsRoot() const { return temporary() + QStringLiteral("/VeskoExports/") + kArchiveOwner; }

    // Another call replaces the model and leaves earlier references dangling.
    AccountArchiveModel &make()
    {
        AccountArchiveModel::Options options;
        options.conversations = conversations.get();
        options.session = [this] { return session; };
        options.notes = [this] { return notes; };
        options.fetchSnapshot = [this](ArchiveSession) -> QCoro::Task<AccountArchiveSnapshot> {
            // Counted before the wait, so a test can see that a request is under way while the
            // gate holds it.
            ++snapshotRequests;
            if (snapshotGate) {
                // The local copy keeps the event alive through the wait, even if the test replaces
                // snapshotGate meanwhile.
                const std::shared_ptr<AsyncEvent> gate = snapshotGate;
                co_await gate->wait();
            }
            // Checked after the gate, so the value at the time of release decides the answer.
            if (!remote)
                throw VeskoAPIError::network(QStringLiteral("нет сети"));
            co_return *remote;
        };
        options.requestEmail = [this](ArchiveSession, bool confirm) -> QCoro::Task<ExportResponse> {
            // Recorded before the failure is thrown, so failed attempts are in the list too.
            emailConfirmations.push_back(confirm);
            if (emailFailure)
                std::rethrow_exception(emailFailure);
            co_return emailReply;
        };
        options.temporaryRoot = temporary();
        options.recordingsRoot = recordings();
        model = std::make_unique<AccountArchiveModel>(std::move(options));
        return *model;
    }
    // Returns when nothing is running, whether the run succeeded or not; callers check the texts
    // and the phase themselves.
    void settle() { ASSERT_TRUE(spinUntil([&] { return !model->isRefreshing() && !model->isRunning(); })); }

    TypedSettings defaults;
    std::shared_ptr<ConversationLibrary> library;
    std::unique_ptr<ConversationsModel> conversations;
    std::unique_ptr<AccountArchiveModel> model;
    ArchiveSession session{kArchiveOwner, QStringLiteral("http://127.0.0.1:9"), QStringLiteral("token")};
    std::vector<SharedTranscriptSnapshot> notes{archiveNote(QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001"), QStringLiteral("2026-03-01T08:00:00.000Z"))};
    // Unset means the service cannot be reached; a snapshot with empty lists is a successful
    // answer.
    std::optional<AccountArchiveSnapshot> remote;
    int snapshotRequests = 0;
    /// While set and not yet set off, the snapshot request waits.
    std::shared_ptr<AsyncEvent> snapshotGate;
    std::vector<bool> emailConfirmations;
    ExportResponse emailReply{true, QStringLiteral("Ссылка отправлена на почту.")};
    // While set, it is thrown in place of emailReply; a refusal that arrives as a normal reply
    // goes through emailReply instead.
    std::exception_ptr emailFailure;
};

} // namespace vesko::archivetest

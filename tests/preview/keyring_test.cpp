// The guest preview under the test desktop's keyring: the snapshot, tokens and all, is the
// item "service ru.vesko.beta-preview.v1 key preview" and nowhere in the settings.
#include "previewtesthelpers.h"
#include "virtualclock.h"

#include <testenvironment.h>

#include <QDirIterator>
#include <QProcess>

#include <gtest/gtest.h>

namespace vesko {
namespace {

// Checks that a snapshot written through SecretSessionStorage can be read back from another
// process, and that its token appears in no file under the config or data home. A model is built
// first so that an item exists; the test then adds a session to the decoded snapshot and persists
// it, waiting for finishWrites after both steps.
class BetaPreviewKeyringTest : public test::IsolatedTest {};

TEST_F(BetaPreviewKeyringTest, TheSnapshotLivesInTheKeyringOnly)
{
    VirtualClock clock;
    SecretSessionStorage storage(QString::fromLatin1(preview::snapshotService));
    {
        BetaPreviewEnvironment e;
        e.baseURL = QStringLiteral("http://127.0.0.1:9");
        e.clock = &clock;
        e.storage = &storage;
        e.audioFolder = env.dataHome() + QStringLiteral("/Vesko/BetaPreview");
        BetaPreviewModel model(std::move(e));
        ASSERT_TRUE(SecretSessionStorage::finishWrites(std::chrono::seconds(30)));
        ASSERT_TRUE(storage.usesKeyring());
    }
    // Put a guest token in, as the session step does.
    auto snapshot = preview::decodeSnapshot(*storage.retrieve(QStringLiteral("preview")));
    snapshot.session = preview::Session{"guest-token-secret", "guest-refresh-secret", std::nullopt, "2026-03-01T20:00:00Z"};
    ASSERT_TRUE(preview::SnapshotStore(storage).persist(snapshot));
    ASSERT_TRUE(SecretSessionStorage::finishWrites(std::chrono::seconds(30)));

    QProcess lookup;
    lookup.start(QStringLiteral("secret-tool"), {"lookup", "service", "ru.vesko.beta-preview.v1", "key", "preview"});
    // Fails if the tool cannot be started, too, not just if it takes longer than 10 seconds.
    ASSERT_TRUE(lookup.waitForFinished(10000));
    // The item's value is base64 text, and the tool's output may end in a newline, hence the trim
    // before decoding.
    const QByteArray found = QByteArray::fromBase64(lookup.readAllStandardOutput().trimmed());
    EXPECT_EQ(preview::decodeSnapshot(found), snapshot);

    for (const QString &root : {env.configHome(), env.dataHome()}) {
        // Without QDir::Hidden the iterator would pass over dot files, and a token there would go
        // unnoticed.
        QDirIterator files(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            EXPECT_FALSE(test::TestEnvironment::readFile(path).contains("guest-token-secret")) << path.toStdString();
        }
    }
}

} // namespace
} // namespace vesko

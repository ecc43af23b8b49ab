/*
 * Drives a reprocessor that recognises a device-only transcript again from its saved WAV, and
 * checks both the replaced text and the refusals. The fixture seeds one row in a fake transcript
 * store and marks one engine as installed. Tests change the fixture's fields, call run(), then
 * read the row from db and the engine's calls from local.
 */
#include "deviceonlyreprocessor.h"
#include "filestoreerror.h"
#include "identifiers.h"
#include "paths.h"
#include "pipelinefakes.h"
#include "recognitionfakes.h"
#include "recordingstore.h"
#include "wavfixtures.h"

#include <shared/deviceonlypolicy.h>

#include "coroutinetest.h"
#include "testenvironment.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::test;

namespace {

const QString kReprocessOwner = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");

class ReprocessTest : public IsolatedTest {
protected:
    ReprocessTest()
    {
        installGigaAMInDefaultRoot();
        db.owner = kReprocessOwner;
        snapshot.id = newLowerUuid();
        snapshot.language = QStringLiteral("ru");
        snapshot.deviceOnly = true;
        // The stored row is set here once; a test that later edits snapshot changes what run()
        // passes in, not this row.
        db.rows[snapshot.id] = snapshot;
        local.installed.insert(int(LocalRecognitionEngine::gigaamCoreML));
    }
    // Passes the owner in upper case although the store holds it in lower case, so a successful
    // run also shows that the two spellings count as one account.
    void run(bool current = true)
    {
        DeviceOnlyReprocessor reprocessor({&local, &dictionary, &corrections, {}});
        std::function<bool()> isCurrent = [current] { return current; };
        runTask(reprocessor.reprocess(snapshot, kReprocessOwner.toUpper(), &db, isCurrent));
    }
    FakeTranscripts db;
    FakeLocal local;
    FakeDictionary dictionary;
    FakeCorrections corrections;
    SharedTranscriptSnapshot snapshot;
};

} // namespace

TEST_F(ReprocessTest, ReplacesTheTextFromTheUpperCaseRecording)
{
    const QString folder = *RecordingStore::recordingsDirectory(kReprocessOwner);
    // The file name uses the upper-case id while the snapshot holds the lower-case one; Refusals
    // writes the lower-case name, so both must be found.
    TestEnvironment::writeFile(folder + QLatin1Char('/') + upperUuid(*parseUuid(snapshot.id)) + QStringLiteral(".wav"), toneWav(100));
    run();
    EXPECT_EQ(db.rows[snapshot.id].cleanText, QStringLiteral("привет Мир"));
    EXPECT_EQ(db.rows[snapshot.id].provider, QStringLiteral("gigaamCoreML"));
    EXPECT_EQ(db.rows[snapshot.id].model, QStringLiteral("gigaam-v3-coreml-fp16-846833ef"));
    EXPECT_EQ(local.calls.at(0).first, LocalRecognitionEngine::gigaamCoreML);
    EXPECT_TRUE(local.lastPath.contains(QStringLiteral("vesko-private-reprocess-")));
    // The engine was given a temporary file, which must be gone once run() returns.
    EXPECT_FALSE(QFile::exists(local.lastPath));
}

TEST_F(ReprocessTest, Refusals)
{
    // Each refusal undoes the change of the one before it, so a single condition fails at a time.
    EXPECT_THROW(run(false), DictationPrivacyError);
    snapshot.deviceOnly.reset();
    EXPECT_THROW(run(), DictationPrivacyError);
    snapshot.deviceOnly = true;
    db.owner = newLowerUuid();
    EXPECT_THROW(run(), DictationPrivacyError);
    db.owner = kReprocessOwner;
    EXPECT_THROW(run(), FileStoreError); // no saved audio
    EXPECT_TRUE(local.calls.empty());

    const QString folder = *RecordingStore::recordingsDirectory(kReprocessOwner);
    TestEnvironment::writeFile(folder + QLatin1Char('/') + snapshot.id + QStringLiteral(".wav"), toneWav(100));
    local.result = [] { return QStringLiteral("  "); };
    EXPECT_THROW(run(), LocalRecognitionError);
    // The seeded row has no text, so an empty field shows that the blank result was not stored.
    EXPECT_TRUE(db.rows[snapshot.id].cleanText.isEmpty());
    const auto left = QDir(paths::privateTemp()).entryList({QStringLiteral("vesko-private-reprocess-*")});
    EXPECT_TRUE(left.isEmpty());
}

// Stored files damaged between two launches (truncated, zeroed, garbage), one kind at a time:
// the application starts, keeps what it can, says what it could not, and the healthy saved
// dictation beside the damaged one is still processed by «Обработать все».
#include "e2esupport.h"

#include "capturejournal.h"
#include "identifiers.h"
#include "typedsettings.h"

#include <QDir>
#include <QRandomGenerator>

#include <cmath>

using namespace vesko;
using namespace vesko::e2e;

namespace damagedroad {

// The cases below reach a draft here as two files named by its request id, a .json record and a
// .wav recording, so either can be damaged alone.
QString draftFolder() { return RecordingStore::recordingsRoot() + u'/' + DictationDesktop::owner() + QStringLiteral("/PendingCloud"); }
QString journalFolder() { return CaptureJournal::journalDirectory(DictationDesktop::owner(), std::nullopt); }

/// Two seconds of a tone: sound, not silence.
std::vector<std::int16_t> tone()
{
    // 32000 samples for two seconds means 16,000 a second; saveDraft's durationMs of 2000 has to
    // change along with this count.
    std::vector<std::int16_t> samples(32000);
    // The step of 1/8 radian repeats about every 50 samples, near 318 Hz at that rate, and the
    // peak of 4000 stays well inside the 16-bit range.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(4000 * std::sin(double(i) / 8.0));
    return samples;
}

QByteArray toneWav()
{
    const auto samples = tone();
    // The length is in bytes, two per sample: 32000 samples make 64000. QByteArray copies them, so
    // the result doesn't depend on the vector's lifetime.
    const QByteArray pcm(reinterpret_cast<const char *>(samples.data()), qsizetype(samples.size() * 2));
    return CaptureJournal::headerForByteCount(std::uint32_t(pcm.size())) + pcm;
}

/// A saved dictation as a refused upload leaves it; its request id.
QString saveDraft(int ageSeconds)
{
    CloudRetryStore store(DictationDesktop::owner());
    CloudRetryStore::Draft draft;
    // Lower case matters: uploadedIds lowers what the service received, and the two are compared
    // as plain strings.
    draft.requestID = lowerUuid(QUuid::createUuid());
    draft.ownerID = DictationDesktop::owner();
    draft.language = QStringLiteral("ru");
    // A positive age puts the draft in the past; the test's 120 and 60 make the healthy draft the
    // older of the two.
    draft.createdAt = QDateTime::currentDateTimeUtc().addSecs(-ageSeconds);
    draft.durationMs = 2000;
    draft.recognitionEngine = QStringLiteral("automatic");
    draft.recognitionPolicy = QStringLiteral("automatic");
    draft.deviceOnly = false;
    store.writeNewDraft(draft, toneWav());
    return draft.requestID;
}

/// A dictation cut off by the end of its process: its sealed, interrupted journal.
QString leaveJournal()
{
    const QString id = lowerUuid(QUuid::createUuid());
    auto journal = CaptureJournal::begin(DictationDesktop::owner(), id, QStringLiteral("ru"), std::nullopt, std::nullopt,
                                         QStringLiteral("automatic"), 1200);
    journal->append(tone());
    journal->finish(true, false);
    return id;
}

enum class Damage { truncated, zeroed, garbage };

// Rewrites one existing file in place. It returns void because the ASSERT macros need that, and a
// failed one leaves only this function, so the caller has to check for a fatal failure itself.
void damage(const QString &path, Damage how)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QByteArray bytes = file.readAll();
    // QFile refuses to open a file that is already open, so it is closed before the reopening for
    // writing below.
    file.close();
    switch (how) {
    case Damage::truncated:
        // Keeps the first third, rounded down: 300 bytes become 100, and a file under three bytes
        // becomes empty.
        bytes.truncate(bytes.size() / 3);
        break;
    case Damage::zeroed:
        // The size stays the same; only the content is lost.
        bytes.fill('\0');
        break;
    case Damage::garbage:
        // The length is kept and the bytes differ on each run, so a failure with garbage may not
        // repeat with the same content.
        for (char &c : bytes)
            c = char(QRandomGenerator::global()->bounded(256));
        break;
    }
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file is flushed and closed when it goes out of scope, which is before the application is
    // launched.
    file.write(bytes);
}

QString damageName(Damage how)
{
    return how == Damage::truncated ? QStringLiteral("truncated") : how == Damage::zeroed ? QStringLiteral("zeroed") : QStringLiteral("garbage");
}

QStringList uploadedIds(FakeVeskoService &service)
{
    // An upload without the field adds an empty string, which matches no expected id.
    QStringList ids;
    for (const auto &upload : service.uploads())
        ids << FakeVeskoService::formField(upload, QStringLiteral("client_request_id")).value_or(QString()).toLower();
    return ids;
}

} // namespace damagedroad

using namespace damagedroad;

// Runs five kinds of file by three kinds of damage, fifteen passes. Each one leaves two drafts and
// an interrupted journal, damages a single file while the application isn't running, then launches
// it and checks logs, window texts, files on disk and uploads.
TEST(DamagedFiles, EachDamagedFileCostsAtMostItselfAndTheHealthyDraftStillGoes)
{
    enum class File { draftRecord, draftAudio, journalManifest, journalAudio, settings };
    struct Case {
        File file;
        const char *name;
        /// A line the application writes, and a text it shows, about what it did (empty: none).
        QString logged;
        QString told;
    };
    const Case cases[] = {
        {File::draftRecord, "a draft's record", QStringLiteral("had a damaged record; rebuilt from its recording"),
         QStringLiteral("Сведения одной записи были повреждены")},
        {File::draftAudio, "a draft's recording", {}, {}},
        {File::journalManifest, "a journal's manifest", {}, {}},
        {File::journalAudio, "a journal's audio", {}, {}},
        {File::settings, "the settings file", QStringLiteral("Told that the settings started afresh"), {}},
    };
    for (const Case &c : cases) {
        for (const Damage how : {Damage::truncated, Damage::zeroed, Damage::garbage}) {
            SCOPED_TRACE(std::string(c.name) + ", " + damageName(how).toStdString());
            // Made anew for each pass: the waiting count checked below has no room for drafts left
            // by an earlier one.
            DictationDesktop desktop;
            QString error;
            ASSERT_TRUE(desktop.signIn(&error)) << error.toStdString();
            desktop.completeOnboarding();
            const QString healthy = saveDraft(120);
            const QString target = saveDraft(60);
            const QString journal = leaveJournal();
            switch (c.file) {
            case File::draftRecord:
                damage(draftFolder() + u'/' + target + QStringLiteral(".json"), how);
                break;
            case File::draftAudio:
                damage(draftFolder() + u'/' + target + QStringLiteral(".wav"), how);
                break;
            case File::journalManifest:
                damage(damagedroad::journalFolder() + u'/' + journal + QStringLiteral(".json"), how);
                break;
            case File::journalAudio:
                damage(damagedroad::journalFolder() + u'/' + journal + QStringLiteral(".wav"), how);
                break;
            case File::settings:
                damage(TypedSettings::applicationSettingsPath(), how);
                break;
            }
            // Stops the whole test if damage() couldn't open its file; otherwise the pass would go
            // on with an intact one.
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_TRUE(desktop.launch(&error)) << error.toStdString();
            AppProcess *app = desktop.app();
            const qint64 pid = app->processId();
            if (c.file == File::settings) {
                // Without its settings the set-up comes back; the start says why.
                EXPECT_TRUE(app->waitForLine(QRegularExpression(c.logged), 20s)) << app->transcript().toStdString();
                EXPECT_TRUE(QFileInfo::exists(TypedSettings::applicationSettingsPath() + QStringLiteral(".corrupt")));
                EXPECT_TRUE(app->isRunning());
                // The settings case ends here, without opening the waiting list or checking
                // uploads.
                continue;
            }
            ASSERT_TRUE(desktop.waitUntilReady(&error)) << error.toStdString();
            if (!c.logged.isEmpty()) {
                EXPECT_TRUE(app->waitForLine(QRegularExpression(c.logged), 20s)) << app->transcript().toStdString();
            }
            ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
            if (!c.told.isEmpty()) {
                EXPECT_TRUE(waitUntil([&] { return accessibleTexts(pid).join(u' ').contains(c.told); }, 15s)) << shownBy(pid).toStdString();
            }
            // Truncated audio still has its beginning to recover, while zeroed or garbage audio is
            // expected to be unreadable from the first byte.
            const bool journalLost = c.file == File::journalAudio && how != Damage::truncated;
            if (journalLost) {
                // Nothing of it could be read: said, and kept aside for a look.
                EXPECT_TRUE(waitUntil([&] { return accessibleTexts(pid).join(u' ').contains(QStringLiteral("Запись, прерванная в прошлый раз, повреждена")); }, 15s))
                    << shownBy(pid).toStdString();
                EXPECT_TRUE(QFileInfo::exists(damagedroad::journalFolder() + QStringLiteral("/Damaged/") + journal + QStringLiteral(".wav")));
            }
            // «Обработать все»: the healthy draft goes whatever happened to the other, and so do
            // the rebuilt record's and the recovered journal's.
            QStringList expected{healthy};
            if (c.file == File::draftRecord)
                expected << target;
            if ((c.file == File::journalManifest || c.file == File::journalAudio) && !journalLost)
                expected << journal;
            if (c.file != File::draftAudio && c.file != File::draftRecord)
                expected << target;
            // A draft with damaged audio is still listed as waiting, though its upload isn't
            // required, hence the extra one. With zeroed journal audio the two drafts remain, so
            // the entry must read 2.
            const int waiting = int(expected.size()) + (c.file == File::draftAudio ? 1 : 0);
            const QString entry = QStringLiteral("Ожидают обработки: %1").arg(waiting);
            // The count is part of the entry's text, so a wrong number shows up here as an entry
            // that can't be pressed.
            ASSERT_TRUE(waitUntil([&] { return pressAccessible(pid, entry); }, 20s)) << shownBy(pid).toStdString();
            ASSERT_TRUE(waitUntil([&] { return pressAccessible(pid, QStringLiteral("Обработать все")); }, 10s)) << shownBy(pid).toStdString();
            // Uploads are read afresh on each try, and only the presence of the expected ids
            // counts: order, repeats and further uploads don't matter.
            EXPECT_TRUE(waitUntil([&] {
                const QStringList sent = uploadedIds(desktop.service());
                return std::all_of(expected.begin(), expected.end(), [&](const QString &id) { return sent.contains(id); });
            }, 60s)) << "sent: " << uploadedIds(desktop.service()).join(u' ').toStdString() << "\nexpected: "
                     << expected.join(u' ').toStdString() << "\n" << app->transcript(60).toStdString();
            // Checked after the processing has run, so the recording must survive that as well as
            // the launch. Its content isn't compared.
            if (c.file == File::draftAudio) {
                EXPECT_TRUE(QFileInfo::exists(draftFolder() + u'/' + target + QStringLiteral(".wav"))) << "the damaged recording was not kept";
            }
            EXPECT_TRUE(app->isRunning());
        }
    }
}

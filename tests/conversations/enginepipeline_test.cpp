// The conversations model over the real processing pipeline and the real recognition service
// (its recognizer scripted): an imported file processed to the end, a failing recognizer, a
// cancelled run, a failed re-processing and a sign-out mid-run. After each, the recognition
// service holds no conversation session, so dictation can have the engine again.
#include "conversationmodels.h"
#include "recognitionfakes.h"
#include "conversationprocessing.h"
#include "enginefixture.h"
#include "installationmanifest.h"
#include "localrecognitionengine.h"
#include "localrecognitionservice.h"
#include "machineconditions.h"
#include "typedsettings.h"
#include <support/serialexecutor.h>

#include <condition_variable>
#include <mutex>

namespace vesko {

/// The running start, import or re-processing, as the model's own account switch reaches it.
class ConversationsModelTestAccess {
public:
    // The assertion returns from this helper only, so with no run in progress the calling test
    // records a failure and carries on.
    static void cancelJob(ConversationsModel &model)
    {
        ASSERT_TRUE(model.m_job.has_value()) << "no run to cancel";
        model.m_job->cancel();
    }
};

} // namespace vesko

using namespace vesko;
using namespace vesko::test;

namespace enginepipelinetest {

/// Recognizers whose clip recognition answers scripted words, fails, or waits for the test
/// (a cancelled token ends the wait with CancelledError, as the real engine does).
class ScriptedRecognizers final : public LocalRecognizerFactory {
public:
    // Both arguments are ignored. A recognizer keeps only a reference to this factory, so changing
    // the script mid-test also affects recognizers already created, and the factory must outlive
    // them.
    std::unique_ptr<LocalRecognizer> create(LocalRecognitionEngine, const QString &) override
    {
        return std::make_unique<Recognizer>(*this);
    }
    void hold()
    {
        // No wake-up is needed here: waiters wait for the flag to clear, and a recognition already
        // past the wait is not called back.
        std::lock_guard lock(m_mutex);
        m_hold = true;
    }
    void release()
    {
        {
            // The flag changes under the mutex and the notification follows once it is unlocked,
            // so a woken recognizer can take the mutex at once. Releasing when nothing is held is
            // harmless, which TearDown relies on.
            std::lock_guard lock(m_mutex);
            m_hold = false;
        }
        m_wake.notify_all();
    }
    // Counts recognitions inside the waiting block. Without hold() the count rises only for a
    // moment, so tests call hold() first and then poll this until the run is really stuck in the
    // recognizer.
    bool isHolding() const { return m_waiting.load() > 0; }

    // The first word ends at 0.5, exactly where the second begins. With no gap between them the
    // processed case expects a single turn of two words.
    std::vector<GigaAMTimedWord> words{{QStringLiteral("привет"), 0.1, 0.5}, {QStringLiteral("коллеги"), 0.5, 0.9}};
    // Read after the wait, so the value at the time of release decides the outcome, not the one at
    // the start of the recognition.
    std::atomic<bool> fails{false};

private:
    class Recognizer final : public LocalRecognizer {
    public:
        explicit Recognizer(ScriptedRecognizers &script)
            : m_script(script)
        {
        }
        // Only recognition from samples is scripted; a run that came through here would get empty
        // text.
        QString transcribeFile(const QString &, std::optional<double>, const CancellationToken &) override { return {}; }
        std::vector<GigaAMTimedWord> transcribeSamples(const std::vector<float> &, std::optional<double>,
                                                       const CancellationToken &token) override
        {
            {
                // wait_for gives the mutex up while it sleeps, which lets release() in. Cancelling
                // a token does not signal m_wake, so the 5 ms timeout is what makes a cancellation
                // noticed.
                std::unique_lock lock(m_script.m_mutex);
                ++m_script.m_waiting;
                // The token is polled: the engine checks it between its steps in the same way.
                while (m_script.m_hold && !token.isCancelled())
                    m_script.m_wake.wait_for(lock, std::chrono::milliseconds(5));
                // Decremented before anything can throw below; otherwise a cancelled or failing
                // recognition would leave isHolding() true for the next case.
                --m_script.m_waiting;
            }
            // Cancellation is checked before the scripted failure, so a run that is both cancelled
            // and set to fail ends as cancelled.
            token.throwIfCancelled();
            if (m_script.fails)
                throw LocalRecognitionError(LocalRecognitionError::Code::damagedModel);
            std::lock_guard lock(m_script.m_mutex);
            return m_script.words;
        }

    private:
        ScriptedRecognizers &m_script;
    };

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_hold = false;
    std::atomic<int> m_waiting{0};
};

/// Four seconds of 16-bit mono WAV at 16 kHz: a tone between two quiet seconds, which the
/// final pass takes for one piece of speech.
QByteArray spokenWav()
{
    // The first 44 bytes are the WAV header and the rest are samples. The header is reused, since
    // format and rate stay the same and only its two length fields need new values.
    const QByteArray tone = secondOfToneWav();
    const QByteArray header = tone.left(44);
    // 16,000 samples of two bytes each make one second of silence.
    const QByteArray quiet(32000, '\0');
    QByteArray data = quiet + tone.mid(44) + tone.mid(44) + quiet;
    QByteArray wav = header;
    // WAV lengths are little-endian whatever the host's byte order: 128,000 is 0x1F400 and is
    // written as 00 F4 01 00.
    const auto put32 = [&wav](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            wav[at + i] = char((v >> (8 * i)) & 0xff);
    };
    // The RIFF length at offset 4 counts everything after itself up to the end: 36 remaining
    // header bytes plus 128,000 of data gives 128,036. Offset 40 holds the data length alone. Left
    // unpatched, both would still describe the one-second tone.
    put32(4, quint32(36 + data.size()));
    put32(40, quint32(data.size()));
    return wav + data;
}

class PipelineEngine : public Engine {
protected:
    // Declared before the service, which keeps plain pointers to the recognizers and the machine
    // conditions, so both are destroyed after it.
    ScriptedRecognizers recognizers;
    FixedMachineConditions machine;
    std::unique_ptr<LocalRecognitionService> service;
    std::shared_ptr<LocalConversationRecognition> recognition = std::make_shared<LocalConversationRecognition>();

    void configure(ConversationsModelOptions &options) override
    {
        LocalRecognitionService::Dependencies deps;
        deps.root = env.root() + QStringLiteral("/Recognition/v1");
        deps.clock = &clock;
        deps.recognizers = &recognizers;
        deps.machine = &machine;
        service = std::make_unique<LocalRecognitionService>(std::move(deps));
        // Whatever engine conversations take here (Parakeet while GigaAM cannot be had).
        const LocalRecognitionEngine engine = localengine::conversationEngine();
        const QString engineFolder = service->root() + QLatin1Char('/') + localengine::modelFolderName(engine);
        // The content is irrelevant to recognition, because the scripted factory never opens the
        // path it is given.
        TestEnvironment::writeFile(engineFolder + QStringLiteral("/weights.bin"), "weights");
        InstallationChecks(service->root()).writeInstallationManifest(engine);
        // Only a plain pointer is handed over. The fixture remains the owner, while the
        // recognition object itself is shared with the pipeline.
        recognition->attach(service.get());

        auto services = std::make_shared<ConversationProcessingServices>();
        services->recognition = recognition;
        services->clock = &clock;
        services->worker = std::make_shared<SerialExecutor>(QStringLiteral("engine pipeline test worker"));
        options.pipeline = conversationPipeline(std::move(services));
        // Asks the service at each call through the fixture, so it may only be called while the
        // service exists.
        options.assets.engineInstalled = [this] { return service->isInstalled(localengine::conversationEngine()); };
    }
    void TearDown() override
    {
        // The order matters. A test that stopped at a failed assertion may leave a recognition
        // held, so that is released first. The service goes last because the attached recognition
        // and the engineInstalled callback reach it through plain pointers.
        recognizers.release();
        Engine::TearDown();
        service.reset();
    }

    /// Imports a file and waits until the run holds the audio.
    QString import()
    {
        const QString file = env.root() + QStringLiteral("/Планёрка.wav");
        TestEnvironment::writeFile(file, spokenWav());
        model->importFile(file, {});
        // The second condition ends the wait early when the import fails before a run appears. The
        // result is then an empty ID, which callers can check; a fatal assertion cannot be used in
        // a function that returns a value.
        EXPECT_TRUE(spinUntil([&] { return model->runID().has_value() || !model->ownsAudio(); }, std::chrono::seconds(60)));
        return model->runID().value_or(QString());
    }
    bool waitForTheEnd() { return spinUntil([&] { return !model->ownsAudio(); }, std::chrono::seconds(60)); }
};

TEST_F(PipelineEngine, EveryWayOutOfARunEndsTheRecognitionSession)
{
    struct Case {
        const char *name;
        bool fails;
        bool cancel;
        ConversationRecord::State state;
        QString message; ///< of the record; empty: none
    };
    // An asterisk accepts any non-empty message, since the recognizer's error text is not what is
    // tested; other non-empty entries are compared exactly.
    const Case cases[] = {
        {"processed", false, false, ConversationRecord::State::ready, {}},
        {"the recognizer fails", true, false, ConversationRecord::State::failed, QStringLiteral("*")},
        {"the run is cancelled", false, true, ConversationRecord::State::failed, QStringLiteral("Запись отменена")},
    };
    signIn();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set in every round, so the failing case does not carry over into the cancelled one.
        recognizers.fails = c.fails;
        // Held before the import starts; otherwise the run could finish recognising before the
        // test gets to cancel it.
        if (c.cancel)
            recognizers.hold();
        const QUuid generation = model->generation();
        const QString id = import();
        ASSERT_FALSE(id.isEmpty());
        if (c.cancel) {
            ASSERT_TRUE(spinUntil([&] { return recognizers.isHolding(); }, std::chrono::seconds(60)));
            EXPECT_EQ(service->conversationSessionId(), id) << "the run recognises in its own session";
            // The recognizer is still held at this point, so the run can only end through its
            // token; release() comes after the end and merely clears the flag.
            ConversationsModelTestAccess::cancelJob(*model);
        }
        ASSERT_TRUE(waitForTheEnd());
        recognizers.release();
        EXPECT_EQ(model->generation(), generation);
        EXPECT_FALSE(service->conversationSessionId());
        EXPECT_FALSE(model->runID());

        const auto done = model->record(id);
        ASSERT_TRUE(done);
        EXPECT_EQ(done->state, c.state);
        if (c.message == u"*") {
            EXPECT_FALSE(done->message.value_or(QString()).isEmpty());
        } else if (!c.message.isEmpty()) {
            EXPECT_EQ(done->message, c.message);
        }
        if (c.state == ConversationRecord::State::ready) {
            // The two scripted words come back joined by a space in one turn.
            ASSERT_EQ(done->turns.size(), 1);
            EXPECT_EQ(done->turns.at(0).text, QStringLiteral("привет коллеги"));
            EXPECT_EQ(done->turns.at(0).wordCount, 2);
        }
        // The record in memory was checked above; the stored copy is read separately, once pending
        // work has settled.
        settle();
        const auto stored = onDiskByID(id);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->state, c.state);
    }
}

TEST_F(PipelineEngine, AFailedReprocessingGivesTheOldTextBackWithATitleRenamedMeanwhile)
{
    signIn();
    const QString id = import();
    ASSERT_TRUE(waitForTheEnd());
    ASSERT_EQ(model->record(id)->state, ConversationRecord::State::ready);
    // A copy taken before the second run, to compare with what is restored after it fails.
    const QList<ConversationTurn> before = model->record(id)->turns;
    settle();

    recognizers.fails = true;
    // Holding the recognizer opens a window in which the rename is certain to fall inside the run.
    recognizers.hold();
    model->reprocess(id, std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return recognizers.isHolding(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(model->hasProcessingBase(id));
    model->rename(id, QStringLiteral("Планёрка отдела"));
    recognizers.release();
    ASSERT_TRUE(waitForTheEnd());

    EXPECT_FALSE(service->conversationSessionId());
    EXPECT_FALSE(model->hasProcessingBase(id));
    const ConversationRecord restored = *model->record(id);
    EXPECT_EQ(restored.state, ConversationRecord::State::ready);
    // The turns must come from the state before the run but the title from the rename made during
    // it, so restoring the old record wholesale would fail the next check.
    EXPECT_EQ(restored.turns, before);
    EXPECT_EQ(restored.title, QStringLiteral("Планёрка отдела"));
    // Only the fixed beginning and end are compared, as the reason between them depends on the
    // recognizer's error. A missing error becomes an empty string and fails the check.
    EXPECT_TRUE(model->error().value_or(QString()).startsWith(QStringLiteral("Не удалось обработать заново: ")));
    EXPECT_TRUE(model->error().value_or(QString()).endsWith(QStringLiteral(". Прежний текст сохранён")));
}

TEST_F(PipelineEngine, ASignOutDuringTheRunEndsTheSessionAndLeavesTheRecordFailedOnDisk)
{
    signIn();
    recognizers.hold();
    const QString id = import();
    ASSERT_TRUE(spinUntil([&] { return recognizers.isHolding(); }, std::chrono::seconds(60)));
    model->setAccount(std::nullopt);
    // Checked without spinning: the model must give up the audio within setAccount itself, while
    // the old run may still be winding down.
    EXPECT_FALSE(model->ownsAudio());
    recognizers.release();
    // The old run goes on to its end without touching the model; its session still closes.
    ASSERT_TRUE(spinUntil([&] { return !service->conversationSessionId(); }, std::chrono::seconds(60)));
    settle();
    // After the sign-out the record is looked up on disk by the ID kept from the import.
    const auto stored = onDiskByID(id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->state, ConversationRecord::State::failed);
    EXPECT_EQ(stored->message, ConversationsModel::interruptedBySignOutMessage());
}

} // namespace enginepipelinetest

namespace enginepipelinetest {

/// The model with a voice-print relearner whose voice printer is there only once
/// `printerLoads` is set.
class PackRelearningEngine : public Engine {
protected:
    // Both are shared with the callback, which captures them by value and so stays valid even if
    // it is called after the fixture is gone.
    std::shared_ptr<std::atomic<bool>> printerLoads = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> loadAttempts = std::make_shared<std::atomic<int>>(0);

    void configure(ConversationsModelOptions &options) override
    {
        options.voicePrints = [loads = printerLoads, attempts = loadAttempts](
                                  QString, ConversationRecord record, std::optional<int>) -> std::optional<std::map<int, QList<float>>> {
            // Counted before the printer check, so attempts that find no printer count too.
            ++*attempts;
            if (!*loads)
                return std::nullopt;
            std::map<int, QList<float>> prints;
            // Each speaker gets a distinct one-number print: speaker 0 gets 1 and speaker 1 gets
            // 2.
            for (const int speaker : record.speakerOrder)
                prints[speaker] = QList<float>{float(speaker + 1)};
            return prints;
        };
    }
};

TEST_F(PackRelearningEngine, TheOnceOverRelearningWaitsForAVoicePrinter)
{
    // A corrected conversation with two seconds of each speaker in its stored audio.
    ConversationRecord corrected = makeRecord(1);
    corrected.turns = {turn(0, 2, {0}, QStringLiteral("раз"), 1), turn(2, 4, {1}, QStringLiteral("два"), 1)};
    corrected.speakerOrder = {0, 1};
    corrected.corrected = true;
    store(corrected);
    TestEnvironment::writeFile(folder(1) + QStringLiteral("/audio.wav"), secondOfToneWav());
    // The mark is kept per account, so the other account's sign-ins cannot set this one.
    const QString key = ConversationsModel::relearnedKeyPrefix() + kEngineOwner;

    signIn();
    ASSERT_TRUE(spinUntil([&] { return loadAttempts->load() >= 1; }));
    settle();
    EXPECT_FALSE(defaults.boolValue(key)) << "marked relearned with no printer to relearn with";

    // The printer is there at the next load: the conversation is relearned, once.
    *printerLoads = true;
    // Switching to another account and back makes the model load this account's conversations
    // again.
    signIn(kEngineOther);
    signIn();
    ASSERT_TRUE(spinUntil([&] { return defaults.boolValue(key); }));
    // One attempt without a printer and one with it; the other account adds none.
    EXPECT_EQ(loadAttempts->load(), 2);
    signIn(kEngineOther);
    signIn();
    // Settling first gives an unwanted third attempt time to show up before the count is checked.
    settle();
    EXPECT_EQ(loadAttempts->load(), 2);
}

} // namespace enginepipelinetest

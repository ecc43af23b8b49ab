/*
 * Drives the recognition service through loading, idle unloading, transcription, conversation
 * sessions, damaged models and removal, with a scripted recognizer factory and no real engine. A
 * typical test holds the factory's loads or transcriptions, starts requests through a tracking
 * coroutine that turns their ending into a plain record, waits until one has reached the gate,
 * acts, and opens the gate. The idle window is crossed by moving a virtual clock by hand. A hold
 * has to be set before the request it should catch, or that request may run through before the
 * test can act.
 */
#include "coroutinetest.h"
#include "recognitionfakes.h"
#include "diagnosticlogger.h"
#include "fakerecognizer.h"
#include "localrecognitionservice.h"
#include "testenvironment.h"
#include "virtualclock.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace vesko;
using vesko::test::runTask;
using vesko::test::spinUntil;
using vesko::test::TestEnvironment;
using E = LocalRecognitionEngine;
using Code = LocalRecognitionError::Code;

namespace {

// The service gets plain pointers to the clock, the factory and the machine, so it is declared
// after them and destroyed before them. SetUp installs three engines; a test that uses Whisper
// installs it itself.
class Service : public vesko::test::IsolatedTest {
protected:
    VirtualClock clock;
    test::FakeRecognizerFactory factory;
    FixedMachineConditions machine;
    std::unique_ptr<LocalRecognitionService> service;

    void SetUp() override
    {
        LocalRecognitionService::Dependencies deps;
        // An explicit root, apart from the default one, decides which engine conversations get:
        // GigaAM is taken for them when it lies under the default root.
        deps.root = env.root() + QStringLiteral("/Recognition/v1");
        deps.clock = &clock;
        deps.recognizers = &factory;
        deps.machine = &machine;
        service = std::make_unique<LocalRecognitionService>(std::move(deps));
        install(E::gigaam);
        install(E::gigaamCoreML);
        install(E::parakeet);
    }
    // A failed ASSERT leaves a test body early, possibly with a load or transcription still held.
    // Both gates are opened here, before the members are destroyed, so nothing stays waiting on
    // them.
    void TearDown() override { factory.release(); factory.releaseTranscriptions(); }

    // The manifest is written after the weights because it records the folder as it stands. Bytes
    // changed later, without writing the manifest again, make the model count as damaged.
    void install(E engine)
    {
        const QString folder = service->root() + QLatin1Char('/') + localengine::modelFolderName(engine);
        TestEnvironment::writeFile(folder + QStringLiteral("/weights.bin"), "weights");
        InstallationChecks(service->root()).writeInstallationManifest(engine);
    }

    // Starts a coroutine and records how it ended.
    struct Run {
        bool done = false;
        std::optional<Code> error;
        bool cancelled = false;
        // Holds what is neither a recognition error nor a cancellation, such as a recognizer's own
        // exception.
        std::exception_ptr other;
    };
    // The run is taken by reference and written when the task ends, so it must outlive the task.
    // Exceptions stop here and become fields, which lets a test wait on done and then see which of
    // the endings took place.
    QCoro::Task<> track(QCoro::Task<> task, Run &run)
    {
        try {
            co_await std::move(task);
        } catch (const LocalRecognitionError &e) {
            run.error = e.code();
        } catch (const CancelledError &) {
            run.cancelled = true;
        } catch (...) {
            run.other = std::current_exception();
        }
        // Set last, after the catch blocks, so a test that sees done can read the other fields.
        run.done = true;
    }
    // For calls that must be refused. A run that ends without a recognition error already fails
    // the expectation inside; notReady is then returned just to have a value, so a match with it
    // proves nothing by itself.
    Code errorOf(QCoro::Task<> task)
    {
        Run run;
        runTask(track(std::move(task), run));
        EXPECT_TRUE(run.error.has_value());
        return run.error.value_or(Code::notReady);
    }
};

} // namespace

TEST_F(Service, TwoConcurrentPreparationsLoadOnce)
{
    factory.holdLoads();
    Run a, b;
    auto ta = track(service->prepare(E::gigaam), a);
    auto tb = track(service->prepare(E::gigaam), b);
    // With the first load held, the second request is sure to arrive during it. Without the hold
    // it could find the engine already loaded, and a count of one load would not show that the two
    // requests shared it.
    ASSERT_TRUE(spinUntil([&] { return factory.waitingLoads() == 1; }));
    factory.release();
    ASSERT_TRUE(spinUntil([&] { return a.done && b.done; }));
    EXPECT_FALSE(a.error || a.cancelled || a.other);
    EXPECT_FALSE(b.error || b.cancelled || b.other);
    EXPECT_EQ(factory.loads, 1);
    EXPECT_EQ(service->loadedEngine(), E::gigaam);
    EXPECT_FALSE(service->isBusy());
}

// The first caller starts the load and the second joins it. The token belongs to the first alone,
// so its cancellation must not reach the second.
TEST_F(Service, CancellingTheCreatorRestartsThePreparationForTheJoiner)
{
    factory.holdLoads();
    CancellationSource creator;
    Run a, b;
    auto ta = track(service->prepare(E::gigaam, creator.token()), a);
    auto tb = track(service->prepare(E::gigaam), b);
    ASSERT_TRUE(spinUntil([&] { return factory.waitingLoads() == 1; }));
    // Cancelled while the load is still held, so the load ends after its creator has given up.
    creator.cancel();
    factory.release();
    ASSERT_TRUE(spinUntil([&] { return a.done && b.done; }));
    EXPECT_TRUE(a.cancelled);
    EXPECT_FALSE(b.error || b.cancelled || b.other) << "the joiner starts its own preparation";
    // One load for the cancelled preparation and one for the joiner's own.
    EXPECT_EQ(factory.loads, 2);
    EXPECT_EQ(service->loadedEngine(), E::gigaam);
}

TEST_F(Service, PreparingAnotherEngineWaitsAndThenLoadsIt)
{
    factory.holdLoads();
    Run a, b;
    auto ta = track(service->prepare(E::gigaamCoreML), a);
    auto tb = track(service->prepare(E::gigaam), b);
    // Two requests are open but one load waits: the second engine is not loaded beside the first.
    ASSERT_TRUE(spinUntil([&] { return factory.waitingLoads() == 1; }));
    factory.release();
    ASSERT_TRUE(spinUntil([&] { return a.done && b.done; }));
    EXPECT_EQ(service->loadedEngine(), E::gigaam);
    EXPECT_EQ(factory.loads, 2);
    EXPECT_EQ(factory.alive, 1) << "only one recognizer is held";
}

TEST_F(Service, IdleUnloadAfter120SecondsButNotWhileRetained)
{
    runTask(service->prepare(E::gigaam));
    // 119 s is one short of the window and the model stays; the next second makes 120 and it goes.
    clock.advance(std::chrono::seconds(119));
    EXPECT_EQ(service->loadedEngine(), E::gigaam);
    clock.advance(std::chrono::seconds(1));
    ASSERT_TRUE(spinUntil([&] { return !service->loadedEngine(); }));
    // Waited for apart from the engine's name, so that clearing the name while the recognizer
    // lives on does not pass as an unload.
    EXPECT_TRUE(spinUntil([&] { return factory.alive == 0; }));

    // The model was unloaded just above, so retaining the session also has to load it. While the
    // session is held no idle unload is pending, however far the clock moves.
    runTask(service->retainSession(QStringLiteral("ticket"), E::gigaam));
    clock.advance(std::chrono::minutes(10));
    EXPECT_EQ(service->loadedEngine(), E::gigaam);
    EXPECT_FALSE(service->hasPendingIdleUnload());
    service->releaseSession(QStringLiteral("other"));
    EXPECT_FALSE(service->hasPendingIdleUnload()) << "another id releases nothing";
    service->releaseSession(QStringLiteral("ticket"));
    EXPECT_TRUE(service->hasPendingIdleUnload());
    // The window starts at the release: the ten minutes spent retained do not count towards it.
    clock.advance(std::chrono::seconds(120));
    ASSERT_TRUE(spinUntil([&] { return !service->loadedEngine(); }));
}

// A use restarts the window. The transcription comes at 100 s; at 200 s the model is still there,
// though 120 s have passed since it was prepared, and it goes at 220 s, which is 120 s after the
// use.
TEST_F(Service, UseWithinTheIdleWindowCancelsTheUnload)
{
    runTask(service->prepare(E::gigaam));
    clock.advance(std::chrono::seconds(100));
    const QString text = runTask(service->transcribe(env.root() + QStringLiteral("/a.wav"), E::gigaam, QStringLiteral("ru"), std::nullopt));
    EXPECT_EQ(text, u"привет мир") << "the text is trimmed";
    clock.advance(std::chrono::seconds(100));
    EXPECT_EQ(service->loadedEngine(), E::gigaam);
    clock.advance(std::chrono::seconds(20));
    ASSERT_TRUE(spinUntil([&] { return !service->loadedEngine(); }));
    // The transcription used the model that was already loaded.
    EXPECT_EQ(factory.loads, 1);
}

TEST_F(Service, ConversationSessionIsExclusive)
{
    // GigaAM cannot be had here (nothing under the default root): conversations take Parakeet.
    runTask(service->beginConversationSession(QStringLiteral("C")));
    EXPECT_EQ(service->loadedEngine(), E::parakeet);
    // While the session lasts, preparing, retaining, transcribing, removing and installing are
    // refused at once with busy, and so is a second start under the session's own id.
    EXPECT_EQ(errorOf(service->prepare(E::gigaam)), Code::busy);
    EXPECT_EQ(errorOf(service->beginConversationSession(QStringLiteral("C"))), Code::busy);
    EXPECT_EQ(errorOf(service->retainSession(QStringLiteral("D"), E::gigaam)), Code::busy);
    auto transcribe = [&]() -> QCoro::Task<> { co_await service->transcribe(QStringLiteral("a.wav"), E::gigaam, QStringLiteral("ru"), std::nullopt); };
    EXPECT_EQ(errorOf(transcribe()), Code::busy);
    EXPECT_EQ(errorOf(service->removeModel(E::gigaam)), Code::busy);
    EXPECT_EQ(errorOf(service->install(E::gigaam, {})), Code::busy);

    const auto words = runTask(service->transcribeConversationClip({0.f, 0.f}, QStringLiteral("C")));
    EXPECT_EQ(words, factory.words);
    // A clip under a foreign id gets notReady and not busy: the caller has no session, so trying
    // again later would not help it.
    Run other;
    runTask(track([&]() -> QCoro::Task<> { co_await service->transcribeConversationClip({}, QStringLiteral("X")); }(), other));
    EXPECT_EQ(other.error, Code::notReady);

    // Two clips at once: the second finds the service busy.
    factory.holdTranscriptions();
    Run first, second;
    auto clip = [&](Run &run) -> QCoro::Task<> { co_await service->transcribeConversationClip({}, QStringLiteral("C")); };
    auto t1 = track(clip(first), first);
    auto t2 = track(clip(second), second);
    // The first clip is still held here, so the second was refused without waiting for it.
    ASSERT_TRUE(spinUntil([&] { return second.done; }));
    EXPECT_EQ(second.error, Code::busy);
    factory.releaseTranscriptions();
    ASSERT_TRUE(spinUntil([&] { return first.done; }));
    EXPECT_FALSE(first.error);

    // Ending under a foreign id changes nothing; the session goes on under its own.
    service->endConversationSession(QStringLiteral("X"));
    EXPECT_EQ(service->conversationSessionId(), QStringLiteral("C"));
    service->endConversationSession(QStringLiteral("C"));
    // The end of the session leaves the model loaded. The ordinary idle window then takes it away
    // 120 s later.
    EXPECT_EQ(service->loadedEngine(), E::parakeet);
    Run after;
    runTask(track([&]() -> QCoro::Task<> { co_await service->transcribeConversationClip({}, QStringLiteral("C")); }(), after));
    EXPECT_EQ(after.error, Code::notReady);
    clock.advance(std::chrono::seconds(120));
    ASSERT_TRUE(spinUntil([&] { return !service->loadedEngine(); }));
}

// A handful of clips is one use of the service: each clip's words in order; meanwhile a single
// clip finds the service busy; another session's handful is not ready.
TEST_F(Service, AHandfulOfConversationClipsIsOneUse)
{
    runTask(service->beginConversationSession(QStringLiteral("C")));
    auto handful = [&](QString id, std::vector<std::vector<GigaAMTimedWord>> &out) -> QCoro::Task<> {
        // Three clips of two silent samples each; the answer must have three word lists, one for
        // each clip.
        std::vector<std::vector<float>> clips(3, std::vector<float>(2, 0.f));
        out = co_await service->transcribeConversationClips(std::move(clips), id);
    };
    std::vector<std::vector<GigaAMTimedWord>> words, none;
    Run other;
    runTask(track(handful(QStringLiteral("X"), none), other));
    EXPECT_EQ(other.error, Code::notReady);

    factory.holdTranscriptions();
    Run batch, single;
    auto t1 = track(handful(QStringLiteral("C"), words), batch);
    // The single clip must come second. Started before the handful has taken the service, it could
    // be the one that gets through.
    ASSERT_TRUE(spinUntil([&] { return service->isBusy(); }));
    auto t2 = track([&]() -> QCoro::Task<> { co_await service->transcribeConversationClip({}, QStringLiteral("C")); }(), single);
    ASSERT_TRUE(spinUntil([&] { return single.done; }));
    EXPECT_EQ(single.error, Code::busy);
    factory.releaseTranscriptions();
    ASSERT_TRUE(spinUntil([&] { return batch.done; }));
    EXPECT_FALSE(batch.error || batch.cancelled || batch.other);
    EXPECT_EQ(words, std::vector<std::vector<GigaAMTimedWord>>(3, factory.words));
    EXPECT_FALSE(service->isBusy());
    service->endConversationSession(QStringLiteral("C"));
}

// The session is refused with busy and is not queued, so the caller has to begin it again once the
// dictation has ended.
TEST_F(Service, ConversationWaitsForATranscriptionToEnd)
{
    factory.holdTranscriptions();
    Run dictation;
    auto td = track([&]() -> QCoro::Task<> {
        co_await service->transcribe(QStringLiteral("a.wav"), E::gigaam, QStringLiteral("ru"), std::nullopt);
    }(), dictation);
    ASSERT_TRUE(spinUntil([&] { return service->isBusy() && service->loadedEngine() == E::gigaam; }));
    EXPECT_EQ(errorOf(service->beginConversationSession(QStringLiteral("C"))), Code::busy);
    // The refused start leaves no session id behind, which would block the later one.
    EXPECT_FALSE(service->conversationSessionId());
    factory.releaseTranscriptions();
    ASSERT_TRUE(spinUntil([&] { return dictation.done; }));
    runTask(service->beginConversationSession(QStringLiteral("C")));
    // The session replaces the dictation's GigaAM with Parakeet, since the default root has no
    // GigaAM here.
    EXPECT_EQ(service->loadedEngine(), E::parakeet);
}

// Where GigaAM is installed under the default root, conversations are recognised with it.
TEST_F(Service, AnInstalledGigaAMTakesTheConversations)
{
    // The root is left unset, so the service falls back to the default model root.
    LocalRecognitionService::Dependencies deps;
    deps.clock = &clock;
    deps.recognizers = &factory;
    deps.machine = &machine;
    service = std::make_unique<LocalRecognitionService>(std::move(deps));
    // Checked before installing, because install writes under whatever root the service reports.
    // The engines from SetUp lie under the former root and do not count here.
    ASSERT_EQ(service->root(), localengine::defaultModelRoot());
    install(E::gigaamCoreML);
    runTask(service->beginConversationSession(QStringLiteral("C")));
    EXPECT_EQ(service->loadedEngine(), E::gigaamCoreML);
    EXPECT_EQ(runTask(service->transcribeConversationClip({0.f}, QStringLiteral("C"))), factory.words);
    service->endConversationSession(QStringLiteral("C"));
}

TEST_F(Service, TranscriptionChecksComeInOrder)
{
    // The automatic choice is no engine to transcribe with; it has to be settled before this call.
    EXPECT_EQ(errorOf([&]() -> QCoro::Task<> { co_await service->transcribe(QStringLiteral("a.wav"), E::automatic, QStringLiteral("ru"), std::nullopt); }()), Code::unknownEngine);
    EXPECT_EQ(errorOf([&]() -> QCoro::Task<> { co_await service->transcribe(QStringLiteral("a.wav"), E::gigaam, QStringLiteral("en"), std::nullopt); }()), Code::unsupportedLanguage);
    EXPECT_EQ(factory.loads, 0) << "nothing was loaded for a refused language";
    // Loaded in advance, so the refusal that follows comes from the heat and not from a load.
    // Critical heat stops a transcription; serious heat lets it through.
    runTask(service->prepare(E::gigaam));
    machine.thermal = ThermalState::critical;
    EXPECT_EQ(errorOf([&]() -> QCoro::Task<> { co_await service->transcribe(QStringLiteral("a.wav"), E::gigaam, QStringLiteral("ru"), std::nullopt); }()), Code::deviceTooHot);
    machine.thermal = ThermalState::serious;
    EXPECT_NO_THROW(runTask(service->transcribe(QStringLiteral("a.wav"), E::gigaam, QStringLiteral("ru"), std::nullopt)));
    EXPECT_EQ(errorOf([&]() -> QCoro::Task<> { co_await service->transcribe(QStringLiteral("a.wav"), E::parakeet, QStringLiteral("ja"), std::nullopt); }()), Code::unsupportedLanguage);
    EXPECT_NO_THROW(runTask(service->transcribe(QStringLiteral("a.wav"), E::parakeet, QStringLiteral("en"), std::nullopt)));
    EXPECT_EQ(factory.lastEngine, E::parakeet);
    // Whisper is told the language, or none for "auto"; it takes every language.
    install(E::whisperKit);
    for (const char *language : {"auto", "de", "ja"}) {
        EXPECT_NO_THROW(runTask(service->transcribe(QStringLiteral("a.wav"), E::whisperKit, QString::fromLatin1(language), std::nullopt)));
        EXPECT_EQ(factory.lastLanguage, QLatin1String(language));
    }
    EXPECT_EQ(factory.lastEngine, E::whisperKit);
    // No factory for an engine: a failed load leaves nothing loaded.
    LocalRecognitionService::Dependencies deps;
    // The same root keeps Parakeet installed, so the failure can come from the missing factory and
    // not from a missing model. The root is read before the assignment below destroys the old
    // service.
    deps.root = service->root();
    deps.clock = &clock;
    service = std::make_unique<LocalRecognitionService>(std::move(deps));
    EXPECT_EQ(errorOf([&]() -> QCoro::Task<> { co_await service->transcribe(QStringLiteral("a.wav"), E::parakeet, QStringLiteral("en"), std::nullopt); }()), Code::unsupportedDevice);
    EXPECT_FALSE(service->loadedEngine()) << "a failed load leaves nothing loaded";
    EXPECT_FALSE(service->isBusy());
}

TEST_F(Service, LoadLogsAndDamagedModelLeavesNothingLoaded)
{
    QStringList lines;
    const int observer = DiagnosticLogger::shared().addObserver([&](DiagnosticLogger::Level, const QString &category, const QString &message) {
        if (category == u"LocalRecognition")
            lines.append(message);
    });
    runTask(service->prepare(E::gigaamCoreML));
    // Removed before the assertions: a failed ASSERT returns at once, and the observer would be
    // left with a reference to a list that is gone.
    DiagnosticLogger::shared().removeObserver(observer);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], u"load:start engine=gigaamCoreML");
    EXPECT_EQ(lines[1], u"gigaam:speechCuts=false");
    // The elapsed time varies, so just the beginning of the line is compared.
    EXPECT_TRUE(lines[2].startsWith(u"load:done engine=gigaamCoreML elapsedMs="));

    // Seven bytes as before, so the size still agrees with the manifest and the contents alone
    // give the change away.
    TestEnvironment::writeFile(service->root() + QStringLiteral("/gigaam-v3-mlx-fp16/weights.bin"), "WEIGHTS");
    EXPECT_EQ(errorOf(service->prepare(E::gigaam)), Code::damagedModel);
    // The new engine's files are checked before the loaded one is given up.
    EXPECT_EQ(service->loadedEngine(), E::gigaamCoreML) << "a failed check leaves the loaded engine alone";
}

// When a load or decode fails, the files are checked whole to tell a damaged model from an
// engine's own failure. A damaged model is removed and reported; intact files stay, and the caller
// gets the engine's exception.
TEST_F(Service, AnEngineThatFailsOnItsFilesHasThemCheckedWholeAndADamagedModelIsRemoved)
{
    const struct {
        const char *name;
        bool damage;      // one byte of the large weights changed (the load check takes them by size)
        bool atLoad;      // the load fails, else the decode
        bool damagedSeen; // the caller gets damagedModel and the model is gone
    } cases[] = {
        {"damaged weights, the load fails", true, true, true},
        {"damaged weights, the decode fails", true, false, true},
        {"intact files, the load fails", false, true, false},
        {"intact files, the decode fails", false, false, false},
    };
    const QString folder = service->root() + QStringLiteral("/parakeet-ultra-coreml");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case must load afresh; a recognizer kept from the case before would skip the load
        // that is meant to fail. The failure flags are cleared for the same reason.
        runTask(service->unloadAll());
        factory.failLoads = false;
        factory.failTranscriptions = false;
        {
            // The inner scope closes the file before the manifest is made from it. Opening for
            // writing empties the file, and the resize fills it with 12,000,000 zero bytes.
            QFile weights(folder + QStringLiteral("/weights.bin"));
            ASSERT_TRUE(weights.open(QIODevice::WriteOnly) && weights.resize(12'000'000));
        }
        InstallationChecks(service->root()).writeInstallationManifest(E::parakeet);
        // Done after the manifest, which therefore describes the intact file. ReadWrite keeps the
        // rest of the contents: byte 8 turns from 0 to 0x7f and the size stays 12,000,000, so the
        // load check by size passes.
        if (c.damage) {
            QFile weights(folder + QStringLiteral("/weights.bin"));
            ASSERT_TRUE(weights.open(QIODevice::ReadWrite) && weights.seek(8) && weights.write("\x7f", 1) == 1);
        }
        (c.atLoad ? factory.failLoads : factory.failTranscriptions) = true;
        std::vector<E> damaged;
        const auto connection = QObject::connect(service.get(), &LocalRecognitionService::modelDamaged,
                                                 [&](E engine) { damaged.push_back(engine); });
        QStringList lines;
        const int observer = DiagnosticLogger::shared().addObserver([&](DiagnosticLogger::Level, const QString &category, const QString &message) {
            if (category == u"LocalRecognition")
                lines.append(message);
        });
        Run run;
        const QString wav = env.root() + QStringLiteral("/clip.wav");
        TestEnvironment::writeFile(wav, "RIFF");
        auto transcription = [&]() -> QCoro::Task<> { co_await service->transcribe(wav, E::parakeet, QStringLiteral("ru"), std::nullopt); };
        runTask(track(transcription(), run));
        // Both listeners refer to locals of this turn of the loop, so they are taken off before
        // the turn ends.
        DiagnosticLogger::shared().removeObserver(observer);
        QObject::disconnect(connection);
        EXPECT_FALSE(service->isBusy());
        if (c.damagedSeen) {
            EXPECT_EQ(run.error, std::optional(Code::damagedModel));
            EXPECT_FALSE(QFileInfo::exists(folder));
            EXPECT_FALSE(service->isInstalled(E::parakeet));
            EXPECT_EQ(damaged, std::vector<E>{E::parakeet});
            EXPECT_TRUE(lines.filter(QStringLiteral("model:damaged engine=parakeet")).size() == 1) << lines.join(u'\n').toStdString();
            // Puts the removed folder back: the next case opens the weights in it, and opening a
            // file does not create its folder.
            install(E::parakeet);
        } else {
            EXPECT_FALSE(run.error) << "the engine's own failure stays its own";
            EXPECT_TRUE(run.other);
            EXPECT_TRUE(service->isInstalled(E::parakeet));
            EXPECT_TRUE(damaged.empty());
            EXPECT_EQ(lines.filter(QStringLiteral("check:complete engine=parakeet intact=true")).size(), 1) << lines.join(u'\n').toStdString();
        }
    }
}

TEST_F(Service, RemovingTheLoadedModelUnloadsItFirst)
{
    runTask(service->prepare(E::gigaam));
    // A leftover download folder, to show that removal clears it along with the installed model.
    QDir().mkpath(service->root() + QStringLiteral("/Downloads/gigaam"));
    runTask(service->removeModel(E::gigaam));
    // Read without spinning: by the time the removal completes, the model must already be
    // unloaded.
    EXPECT_FALSE(service->loadedEngine());
    EXPECT_FALSE(service->isInstalled(E::gigaam));
    EXPECT_FALSE(QFileInfo::exists(service->root() + QStringLiteral("/Downloads/gigaam")));
    EXPECT_TRUE(spinUntil([&] { return factory.alive == 0; }));
}

// A use is exclusive and does not nest: a second begin throws until the first has ended. A begin
// with a cancelled token throws too and must not leave the service busy, which the last line
// checks.
TEST_F(Service, BeginUseRules)
{
    service->beginUse(false);
    EXPECT_THROW(service->beginUse(false), LocalRecognitionError);
    service->endUse();
    CancellationSource cancelled;
    cancelled.cancel();
    EXPECT_THROW(service->beginUse(false, cancelled.token()), CancelledError);
    runTask(service->retainSession(QStringLiteral("t"), E::cloud));
    EXPECT_FALSE(service->retainedSessionId()) << "an engine without a model is not retained";
    EXPECT_FALSE(service->availability().isBusy());
}

TEST_F(Service, AServiceThatGoesWhileAModelLoadsLetsTheLoadEndWithoutIt)
{
    // At quit the service goes while the inference thread still makes a recognizer: the load
    // resumes afterwards, ends as cancelled and keeps nothing of what it made.
    factory.holdLoads();
    Run run;
    auto task = track(service->prepare(E::gigaam), run);
    ASSERT_TRUE(spinUntil([&] { return factory.waitingLoads() == 1; }));
    // The gate opens and the service goes with no spinning in between. Events handled here could
    // let the load finish while the service still exists, which is a different case.
    factory.release();
    service.reset();
    ASSERT_TRUE(spinUntil([&] { return run.done; }));
    EXPECT_TRUE(run.cancelled);
    EXPECT_FALSE(run.error || run.other);
    EXPECT_EQ(factory.alive, 0) << "the recognizer made after the service went is still held";
}

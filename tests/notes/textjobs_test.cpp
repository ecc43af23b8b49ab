// Note text jobs: the request id, the stored version, the second run without a request, the
// translation route with its trace, and the refusals, over in-memory stores.
#include <notes/notetextjobs.h>
#include <notes/textjobfakes.h>

#include "cancellation.h"
#include "coroutinetest.h"
#include "testenvironment.h"
#include "virtualclock.h"

#include <shared/deviceonlypolicy.h>
#include <shared/recordcoding.h>
#include <support/clock.h>
#include <support/typedsettings.h>
#include <text/processing/cloudstylization.h>
#include <text/processing/ondevicetranslation.h>
#include <text/processing/translationdiagnostics.h>

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

using namespace vesko;
using vesko::app::FakeTextJobStore;
using vesko::app::FakeTextStylizer;
using vesko::notes::StoredNote;
using vesko::notes::TextJobError;
using vesko::notes::TextJobRequest;
using vesko::notes::TextJobStore;
using vesko::notes::NoteTextJobs;

namespace {

// The user id goes into both the preference keys and the choice of trace file, so the fixture's
// job and its trace reader have to use the same one.
const QString kTextJobsUser = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
const QString kJobNote = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");

/// An on-device translation that fails with the scripted codes, one per attempt, then answers.
class ScriptedNoteTranslator final : public OnDeviceTranslation {
public:
    QCoro::Task<RoutedTranslation> translate(QString, QString, QString target, bool, CancellationToken) override
    {
        // Counted before a scripted failure is thrown, so calls holds failed attempts as well as
        // the one that answers.
        ++calls;
        if (!codes.empty()) {
            const QString code = codes.front();
            // Removed before the throw, so the next attempt meets the next code. With two codes
            // the first two calls fail and the third returns the text.
            codes.erase(codes.begin());
            throw LocalTranslationUnavailable(TranslationReason{code, QStringLiteral("device failed")});
        }
        TranslationEvidence evidence;
        evidence.provider = QStringLiteral("apple_translation");
        evidence.target = target;
        co_return RoutedTranslation{QStringLiteral("Hallo, Welt"), evidence};
    }
    QCoro::Task<QString> availability(QString, QString) override { co_return QStringLiteral("installed"); }
    std::vector<QString> codes;
    int calls = 0;
};

class NoteTextJobTest : public vesko::test::IsolatedTest {
protected:
    TypedSettings settings;
    VirtualClock clock;
    FakeTextJobStore store;
    FakeTextStylizer stylizer;
    // Handed over when the job object is built, so a test has to set it before make(). Null stands
    // for a platform without an on-device translator.
    OnDeviceTranslation *onDevice = nullptr;
    // Stands for the signed-in account's current revision: a fresh id means that the account
    // changed, no value means that there is no account.
    std::optional<QUuid> revision = QUuid::createUuid();
    std::optional<QString> token = QStringLiteral("t1");
    std::optional<QString> processing;
    std::optional<QString> selected;
    std::optional<QString> errorText;
    int changes = 0;
    // Declared last and therefore destroyed first, while the settings, clock, store and stylizer
    // it was given still exist.
    std::unique_ptr<NoteTextJobs> jobs;

    // Builds a new job object over the fixture's state and puts the note back to active. The steps
    // read the fixture's members when called, so a test can change the token or the revision
    // afterwards. Inserted versions, stylizer requests and the count of changes are kept from one
    // call to the next.
    NoteTextJobs &make(notes::TextJobStore *withStore = nullptr)
    {
        NoteTextJobs::Steps steps;
        steps.accountRevision = [this] { return revision; };
        steps.memoryToken = [this] { return token; };
        steps.baseURL = [] { return QStringLiteral("http://127.0.0.1:9"); };
        steps.ownerID = [] { return std::optional<QString>(kTextJobsUser); };
        steps.preferenceKey = [](const QString &name) { return preferenceKey(name); };
        steps.processingNoteID = [this] { return processing; };
        steps.setProcessingNoteID = [this](std::optional<QString> id) { processing = std::move(id); };
        steps.selectVersion = [this](QString, QString id) { selected = std::move(id); };
        steps.setErrorText = [this](std::optional<QString> text) { errorText = std::move(text); };
        store.notes[kJobNote] = notes::StoredNote{QStringLiteral("active"), false, {}};
        jobs = std::make_unique<NoteTextJobs>(withStore ? withStore : &store, &stylizer, onDevice, settings, clock, std::move(steps));
        QObject::connect(jobs.get(), &NoteTextJobs::changed, [this] { ++changes; });
        return *jobs;
    }
    // Used by the job through its steps and by the tests for the expected key. The user id inside
    // the key keeps one account's request ids apart from another's.
    static QString preferenceKey(const QString &name) { return QStringLiteral("VeskoMac.") + kTextJobsUser + u'.' + name; }
    static notes::TextJobRequest restyle(std::optional<QString> style) { return app::sampleRestyle(kJobNote, std::move(style)); }
    static notes::TextJobRequest translate(const QString &target) { return app::sampleTranslation(kJobNote, target); }
    template<typename T>
    static T run(QCoro::Task<T> task)
    {
        return vesko::test::runTask(std::move(task));
    }
    /// The stage, provider, status and error code of each traced attempt of `requestID`.
    static QStringList trace(const QString &requestID)
    {
        // Drained before the file is opened, so that the attempts just recorded are in what is
        // read.
        TranslationDiagnostics::drain();
        QFile file(TranslationDiagnostics::traceFile(kTextJobsUser));
        if (!file.open(QIODevice::ReadOnly))
            return {QStringLiteral("(no trace)")};
        const auto read = coding::decodeBytes<TranslationDiagnostics::Trace>(file.readAll(), coding::KeyStyle::plain);
        // The file holds the trace of one request, so the id is checked before its attempts are
        // used. The bracketed texts make a failed comparison say whether the file was absent or
        // belonged to another job.
        if (read.requestID != requestID)
            return {QStringLiteral("(another request)")};
        QStringList out;
        // A missing code or language prints as a dash, which keeps six parts in each line. A
        // completed translation from Russian to English by the service reads
        // "cloud_fallback/cloud/completed/-/ru/en".
        for (const auto &a : read.attempts)
            out << a.stage + u'/' + a.provider + u'/' + a.status + u'/' + a.errorCode.value_or(QStringLiteral("-")) + u'/'
                       + a.source.value_or(QStringLiteral("-")) + u'/' + a.target.value_or(QStringLiteral("-"));
        return out;
    }
};

TEST_F(NoteTextJobTest, RequestIDFollowsTheDigestAndASecondRunMakesNoRequest)
{
    auto &j = make();
    const QString id = run(j.run(restyle(QStringLiteral("clean"))));
    // SHA-256 of "clean\nПривет, мир".
    const QString key = preferenceKey(QStringLiteral("textJob.%1.d22d863a685092d8b4ffedb3ea628d9374d0a914c1b37c982956d089bbde729f").arg(kJobNote));
    // The id is remembered under the note and a digest of the style and the text, joined by a line
    // break. This is how a later run with the same input finds the same id.
    EXPECT_EQ(settings.stringValue(key), id);
    EXPECT_EQ(id, id.toLower());
    ASSERT_EQ(stylizer.requests.size(), 1u);
    EXPECT_EQ(stylizer.requests[0], (QStringList{id, QStringLiteral("Привет, мир"), QStringLiteral("clean"), QString()}));
    ASSERT_EQ(store.inserted.size(), 1u);
    // One id serves as the request id, the id of the stored version and the id selected on the
    // page.
    EXPECT_EQ(store.inserted[0], (QStringList{id, kJobNote, QStringLiteral("clean"), QStringLiteral("Результат")}));
    EXPECT_EQ(selected, id);
    EXPECT_FALSE(processing);
    EXPECT_EQ(changes, 2) << "once as the job starts, once as it ends";

    // Cleared so that the last check can pass only if the second run selects the version itself.
    // That run finds the stored version, so the numbers of requests and inserts stay at one.
    selected.reset();
    EXPECT_EQ(run(j.run(restyle(QStringLiteral("clean")))), id);
    EXPECT_EQ(stylizer.requests.size(), 1u);
    EXPECT_EQ(store.inserted.size(), 1u);
    EXPECT_EQ(selected, id);
}

TEST_F(NoteTextJobTest, JobKeysDifferWithPromptOrSourceLanguage)
{
    auto &j = make();
    const QString a = j.requestID(kJobNote, QStringLiteral("custom"), QStringLiteral("x"));
    // The prompt is appended to the style directly and the source language after a bar. Both are
    // part of the digested text, so either one gives a separate job even for the same note and
    // source.
    const QString b = j.requestID(kJobNote, QStringLiteral("customBe short"), QStringLiteral("x"));
    const QString c = j.requestID(kJobNote, QStringLiteral("custom|source:ru"), QStringLiteral("x"));
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    // Asking again with equal input returns the remembered id, not a new one.
    EXPECT_EQ(j.requestID(kJobNote, QStringLiteral("custom"), QStringLiteral("x")), a);
}

TEST_F(NoteTextJobTest, RestyleWithoutAStyleStoresRawAndAsksForClean)
{
    auto &j = make();
    // The two names differ on purpose here: the service is asked for "clean", while the version is
    // stored under "raw".
    run(j.run(restyle(std::nullopt)));
    EXPECT_EQ(stylizer.requests.at(0).at(2), QStringLiteral("clean"));
    EXPECT_EQ(store.inserted.at(0).at(2), QStringLiteral("raw"));
}

TEST_F(NoteTextJobTest, RestylesAskForTheConfiguredProvider)
{
    // The setting's exact wire value is sent; a missing or unknown one means openai.
    const struct {
        std::optional<QString> setting;
        QString provider;
    } cases[] = {
        {QStringLiteral("groq"), QStringLiteral("groq")},
        {QStringLiteral("anthropic"), QStringLiteral("anthropic")},
        {QStringLiteral("Groq"), QStringLiteral("openai")},
        {std::nullopt, QStringLiteral("openai")},
    };
    auto &j = make();
    int round = 0;
    for (const auto &c : cases) {
        if (c.setting)
            settings.setValue(QStringLiteral("Vesko.stylizationProvider"), *c.setting);
        else
            settings.remove(QStringLiteral("Vesko.stylizationProvider"));
        notes::TextJobRequest request = restyle(QStringLiteral("clean"));
        // Each round needs its own text. With the same style and text the second round would find
        // the version stored by the first, make no request, and leave the first round's provider
        // as the last one seen.
        request.sourceText = QStringLiteral("Текст %1").arg(++round);
        run(j.run(request));
        ASSERT_FALSE(stylizer.providers.empty());
        EXPECT_EQ(stylizer.providers.back(), c.provider) << c.setting.value_or(QStringLiteral("(none)")).toStdString();
    }
}

TEST_F(NoteTextJobTest, TranslationGoesToTheServiceWithTheInstruction)
{
    auto &j = make();
    stylizer.answer = QStringLiteral("Hello, world");
    run(j.run(translate(QStringLiteral("en"))));
    ASSERT_EQ(stylizer.requests.size(), 1u);
    // The service gets a translation as a custom style whose prompt is the instruction. The target
    // language is kept in the stored style, "translation:en", so versions for different targets
    // stay distinct.
    EXPECT_EQ(stylizer.requests[0][2], QStringLiteral("custom"));
    EXPECT_TRUE(stylizer.requests[0][3].startsWith(QStringLiteral("Translate the supplied text into English.")));
    EXPECT_EQ(store.inserted.at(0).at(2), QStringLiteral("translation:en"));
    EXPECT_EQ(store.inserted.at(0).at(3), QStringLiteral("Hello, world"));
}

TEST_F(NoteTextJobTest, EveryAttemptOfATranslationIsTracedForTheSignedInUser)
{
    auto &j = make();
    stylizer.answer = QStringLiteral("Hello, world");
    // Without an on-device translator (Linux) the first attempt fails and the service answers.
    const QString id = run(j.run(translate(QStringLiteral("en"))));
    EXPECT_EQ(trace(id), (QStringList{QStringLiteral("local_initial/apple_translation/failed/apple_background_api_unavailable/ru/en"),
                                      QStringLiteral("cloud_fallback/cloud/completed/-/ru/en")}));

    // "auto" is traced as no source language; an empty reply is the coder's missing value.
    stylizer.answer = QStringLiteral("  \n");
    notes::TextJobRequest automatic = translate(QStringLiteral("en"));
    automatic.sourceLanguage = QStringLiteral("auto");
    // The id is taken beforehand because the run below throws and returns none. The run has the
    // same style, source suffix and text, so it uses this id and its trace can be found.
    const QString second = j.requestID(kJobNote, QStringLiteral("translation:en|source:auto"), QStringLiteral("Привет, мир"));
    // The reply holds only spaces and a line break. It counts as empty, so the job fails although
    // the service answered.
    EXPECT_THROW(run(j.run(automatic)), notes::TextJobError);
    EXPECT_EQ(trace(second), (QStringList{QStringLiteral("local_initial/apple_translation/failed/apple_background_api_unavailable/-/en"),
                                          QStringLiteral("cloud_fallback/cloud/failed/NSCocoaErrorDomain:4865/-/en")}));
}

TEST_F(NoteTextJobTest, RetryableOnDeviceFailuresAreRetriedAndRecoveredAfterTheCloudFails)
{
    ScriptedNoteTranslator translator;
    // The first code fails the initial attempt and the second its retry. The service then fails
    // too, and the recovery attempt finds no code left and answers, which makes three calls and
    // four traced stages.
    translator.codes = {QStringLiteral("apple_translation_failed"), QStringLiteral("apple_empty_result")};
    onDevice = &translator;
    auto &j = make();
    stylizer.fail = true;
    std::optional<QString> result;
    // The lambda stays in a named variable because its coroutine reads the captures from it after
    // the first suspension. The run helper is not used here: the clock has to be moved while the
    // job waits.
    auto job = [&]() -> QCoro::Task<> { result = co_await j.run(translate(QStringLiteral("de"))); };
    auto task = job();
    // Two pauses of 0.45 s: before the retry and before the recovery.
    for (int i = 0; i < 20 && !result; ++i) {
        clock.advance(std::chrono::milliseconds(100));
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(result);
    EXPECT_EQ(translator.calls, 3);
    EXPECT_EQ(store.inserted.at(0).at(3), QStringLiteral("Hallo, Welt"));
    const QStringList stages = trace(*result);
    ASSERT_EQ(stages.size(), 4) << stages.join(u'\n').toStdString();
    EXPECT_EQ(stages[0], QStringLiteral("local_initial/apple_translation/failed/apple_translation_failed/ru/de"));
    EXPECT_EQ(stages[1], QStringLiteral("local_retry/apple_translation/failed/apple_empty_result/ru/de"));
    EXPECT_TRUE(stages[2].startsWith(QStringLiteral("cloud_fallback/cloud/failed/"))) << stages[2].toStdString();
    // A dash in the fourth part would mean that no code was recorded. The test asks only that the
    // service's failure has a code, not which one.
    EXPECT_FALSE(stages[2].startsWith(QStringLiteral("cloud_fallback/cloud/failed/-/")));
    EXPECT_EQ(stages[3], QStringLiteral("local_recovery/apple_translation/completed/-/ru/de"));
}

TEST_F(NoteTextJobTest, OnlyTheRetryableOnDeviceCodesAreTriedAgain)
{
    ScriptedNoteTranslator translator;
    // The second code is there to show that it is not reached: a retry would raise the count to 2.
    // The service answers, so there is no recovery attempt either.
    translator.codes = {QStringLiteral("apple_session_not_ready"), QStringLiteral("apple_translation_preparing")};
    onDevice = &translator;
    auto &j = make();
    stylizer.answer = QStringLiteral("Hallo");
    const QString id = run(j.run(translate(QStringLiteral("de"))));
    EXPECT_EQ(translator.calls, 1);
    EXPECT_EQ(trace(id), (QStringList{QStringLiteral("local_initial/apple_translation/failed/apple_session_not_ready/ru/de"),
                                      QStringLiteral("cloud_fallback/cloud/completed/-/ru/de")}));
}

TEST_F(NoteTextJobTest, FailuresSetThePagesErrorAndStoreNothing)
{
    struct Case {
        const char *name;
        bool serviceFails;
        bool deviceOnly;
        notes::TextJobRequest request;
        QString error;
    };
    const std::vector<Case> cases = {
        {"unsupported target", false, false, translate(QStringLiteral("auto")), QStringLiteral("Перевод на этот язык недоступен.")},
        {"translation service fails", true, false, translate(QStringLiteral("de")), QStringLiteral("Не удалось перевести текст. Повтори попытку.")},
        {"device-only restyle", false, true, restyle(QStringLiteral("formal")), DictationPrivacyError::cloudActionUnavailable().description()},
        {"device-only translation", false, true, translate(QStringLiteral("en")), DictationPrivacyError::cloudActionUnavailable().description()},
    };
    for (const auto &c : cases) {
        auto &j = make();
        // Assigned in place, so the job object built a line earlier still points at this stylizer,
        // now with no requests and no scripted failure.
        stylizer = FakeTextStylizer{};
        stylizer.fail = c.serviceFails;
        // Set after make(), which replaces the stored note and would undo it.
        store.notes[kJobNote].deviceOnly = c.deviceOnly;
        EXPECT_ANY_THROW(run(j.run(c.request))) << c.name;
        EXPECT_EQ(errorText, c.error) << c.name;
        EXPECT_FALSE(processing) << c.name;
        EXPECT_TRUE(store.inserted.empty()) << c.name;
        // Only the failing service may have been asked. An unsupported target and a device-only
        // note are turned down before a request is made, so the text does not reach the service.
        if (c.deviceOnly || !c.serviceFails) {
            EXPECT_TRUE(stylizer.requests.empty()) << c.name;
        }
    }
    // A restyle the service refuses reads as a sentence, never as its code or its status.
    auto &j = make();
    stylizer = FakeTextStylizer{};
    // The failure carries the status 503, and the expected sentence contains neither that number
    // nor an error code.
    stylizer.failWith = std::make_exception_ptr(StylizationError::invalidResponse(503));
    store.notes[kJobNote].deviceOnly = false;
    EXPECT_ANY_THROW(run(j.run(restyle(QStringLiteral("formal")))));
    EXPECT_EQ(errorText, QStringLiteral("Сервис стилизации временно недоступен. Попробуй ещё раз."));
}

TEST_F(NoteTextJobTest, JobsThatCannotRunAreCancelledWithoutChanges)
{
    struct Case {
        const char *name;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases = {
        {"deleted note", [this] { store.notes[kJobNote].status = QStringLiteral("deleted"); }},
        {"another note is processed", [this] { processing = QStringLiteral("other"); }},
        {"signed out", [this] { token.reset(); }},
        {"no account", [this] { revision.reset(); }},
        {"unknown note", [this] { store.notes.clear(); }},
    };
    for (const auto &c : cases) {
        auto &j = make();
        // The cases share one fixture, so what an earlier case cleared is restored before the next
        // one is arranged. The note itself is restored by make(), which therefore has to come
        // before arrange() as well.
        processing.reset();
        token = QStringLiteral("t1");
        revision = QUuid::createUuid();
        errorText.reset();
        c.arrange();
        // Taken after arrange(), because one case marks another note as being processed. The
        // cancelled job has to leave that mark in place, not clear it as it would its own.
        const auto before = processing;
        EXPECT_THROW(run(j.run(restyle(QStringLiteral("clean")))), CancelledError) << c.name;
        EXPECT_EQ(processing, before) << c.name;
        // A cancelled job differs from a failed one here: the caller gets CancelledError, but the
        // page shows no error text.
        EXPECT_FALSE(errorText) << c.name;
        EXPECT_TRUE(stylizer.requests.empty()) << c.name;
        EXPECT_EQ(changes, 0) << c.name;
    }
}

/// The transcript database as an account switch leaves it: the revision moves on during the read.
class SwitchingStore final : public notes::TextJobStore {
public:
    explicit SwitchingStore(std::function<void()> onRead) : m_onRead(std::move(onRead)) {}
    QCoro::Task<std::optional<notes::StoredNote>> transcript(QString) override
    {
        // Runs before the note is returned, so by the time the job continues with the note the
        // account has already changed.
        m_onRead();
        co_return notes::StoredNote{QStringLiteral("active"), false, {}};
    }
    QCoro::Task<> insertStylization(QString, QString, QString, QString) override
    {
        ++inserts;
        co_return;
    }
    int inserts = 0;

private:
    std::function<void()> m_onRead;
};

TEST_F(NoteTextJobTest, AnAccountChangeDuringTheReadCancelsTheJob)
{
    // The token stays the same and the note is active, so the new revision is the only sign of the
    // switch. The job has to compare the revision after the read with the one it started with,
    // before it asks the service or stores anything.
    SwitchingStore switching([this] { revision = QUuid::createUuid(); });
    auto &j = make(&switching);
    EXPECT_THROW(run(j.run(restyle(QStringLiteral("clean")))), CancelledError);
    EXPECT_EQ(switching.inserts, 0);
    EXPECT_TRUE(stylizer.requests.empty());
    EXPECT_FALSE(selected);
}

TEST_F(NoteTextJobTest, ErrorTextsForThePage)
{
    // The error is taken by value with its own type, so each exception pointer holds the concrete
    // error and not a base class.
    const auto text = [](auto error) { return notes::noteErrorDescription(std::make_exception_ptr(error)); };
    EXPECT_EQ(text(CancelledError()), QStringLiteral("Операция отменена."));
    EXPECT_EQ(text(notes::TextJobError(notes::TextJobError::Kind::emptyResult)), QStringLiteral("Сервис вернул пустой текст. Повтори попытку."));
    // An error no area words reads as the page's sentence; its own text goes to the log.
    EXPECT_EQ(text(std::runtime_error("boom")), QStringLiteral("Не удалось обработать текст."));
    // A thrown int is not a std::exception, so this covers the path for failures that have no text
    // to read.
    EXPECT_EQ(notes::noteErrorDescription(std::make_exception_ptr(42)), QStringLiteral("Не удалось обработать текст."));
}

} // namespace

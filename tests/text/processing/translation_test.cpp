/*
 * Checks how a translation moves between an on-device provider and a cloud fallback, and what is
 * recorded on the way. The routing tests queue answers for both sides, run the real routing on a
 * virtual clock, then compare the returned text and evidence with the attempts collected through
 * the record callback. Order matters in the queues, because each call takes the next answer and
 * falls back to a default once they are empty. Further tests cover error codes, the provider used
 * where on-device translation is unavailable, language detection, JSON forms and the trace files
 * kept for each owner.
 */
#include "cloudstylization.h"
#include "languagerecognizer.h"
#include "ondevicetranslation.h"
#include "translationdiagnostics.h"
#include "translationrecords.h"
#include "translationrouting.h"
#include "virtualclock.h"

#include <service/veskoapierror.h>
#include <shared/deviceonlypolicy.h>

#include <support/async.h>
#include <support/clock.h>
#include <support/jsoncoding.h>
#include <support/typedsettings.h>

#include <coroutinetest.h>
#include <testenvironment.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <recordtext.h>
#include <gtest/gtest.h>

#include <deque>
#include <variant>

using namespace vesko;
using namespace vesko::test;
using namespace Qt::StringLiterals;
namespace R = vesko::TranslationRouting;
namespace Codes = vesko::LocalTranslationCodes;

namespace {

// Both identifiers are lower case, which the diagnostics tests rely on: toUpper() has to give a
// different string for the exact comparison of request identifiers to mean anything.
const QString kTranslationRequestID = u"3f2504e0-4f89-41d3-9a0c-0305e82c3301"_s;
const QString ownerID = u"7c9e6679-7425-40de-944b-e07fc1f90ae7"_s;

// Builds the error an on-device attempt throws. The source stays empty unless the test wants the
// failure itself to name the language it had worked out.
LocalTranslationUnavailable unavailable(const char *code, std::optional<QString> source = {})
{
    return LocalTranslationUnavailable(localTranslationReason(code), std::move(source), u"en"_s);
}

// Builds a successful on-device answer whose evidence names the provider, so a test can tell from
// the routed result which side produced the text.
RoutedTranslation onDevice(const QString &text, std::optional<QString> source = u"ru"_s)
{
    TranslationEvidence e;
    e.provider = u"apple_translation"_s;
    e.source = std::move(source);
    e.target = u"en"_s;
    e.strategy = u"default"_s;
    return {text, e};
}

// Answers each translate() with the next scripted outcome; every answer takes 100 ms.
class ScriptedTranslation : public OnDeviceTranslation {
public:
    using Outcome = std::variant<RoutedTranslation, LocalTranslationUnavailable, std::runtime_error>;
    // Keeps a reference to the clock, so the clock has to outlive this object; the fixture ensures
    // that by declaring its clock first.
    ScriptedTranslation(VirtualClock &clock) : m_clock(clock) {}
    std::deque<Outcome> outcomes;
    int calls = 0;

    // Ignores its arguments, including the cancellation token, and answers from the queue alone.
    // The clock moves before the outcome is looked at, so failures cost 100 ms just as successes
    // do.
    QCoro::Task<RoutedTranslation> translate(QString, QString, QString, bool, CancellationToken) override
    {
        ++calls;
        m_clock.advance(std::chrono::milliseconds(100));
        // The outcome is copied out before pop_front() destroys the queued one. An empty queue
        // gives translationFailed, a retryable reason, so a test that scripts too few outcomes
        // sees extra failed attempts rather than a crash.
        Outcome next = outcomes.empty() ? Outcome(unavailable(Codes::translationFailed)) : outcomes.front();
        if (!outcomes.empty())
            outcomes.pop_front();
        if (auto *r = std::get_if<RoutedTranslation>(&next))
            co_return *r;
        // Thrown inside the coroutine, so the error is stored in the task and reaches the routing
        // when it awaits the result.
        if (auto *u = std::get_if<LocalTranslationUnavailable>(&next))
            throw *u;
        throw std::get<std::runtime_error>(next);
    }
    QCoro::Task<QString> availability(QString, QString) override { co_return u"installed"_s; }

private:
    VirtualClock &m_clock;
};

class Routing : public ::testing::Test {
protected:
    VirtualClock clock;
    ScriptedTranslation local{clock};
    TypedSettings defaults;
    std::vector<TranslationAttempt> attempts;
    std::deque<std::variant<QString, std::exception_ptr>> cloudReplies;
    std::vector<QString> instructions;

    // Hands the routing pointers and lambdas that refer to this fixture, so a routing coroutine
    // must finish before the test body ends.
    R::Dependencies deps()
    {
        R::Dependencies d;
        d.local = &local;
        // The lambda is no coroutine itself: it passes on the task made by cloud(), so nothing
        // reads the lambda's own captures after a suspension.
        d.cloud = [this](QString, QString instruction, CancellationToken) -> QCoro::Task<QString> {
            return cloud(std::move(instruction));
        };
        // The identifiers are checked on each record, so every routed test also proves that they
        // reach the recorder unchanged and in the right order.
        d.record = [this](const TranslationAttempt &a, const QString &r, const QString &o) {
            EXPECT_EQ(r, kTranslationRequestID);
            EXPECT_EQ(o, ownerID);
            attempts.push_back(a);
        };
        d.defaults = &defaults;
        d.clock = &clock;
        return d;
    }

    // Notes the instruction before anything can fail, so an empty instructions list proves that
    // the cloud was not asked. With no reply queued it answers "Hello"; a queued exception is
    // rethrown into the task. The 300 ms differ from the 100 ms of a local attempt, which keeps
    // the two latencies apart in the checks.
    QCoro::Task<QString> cloud(QString instruction)
    {
        instructions.push_back(instruction);
        clock.advance(std::chrono::milliseconds(300));
        auto next = cloudReplies.empty() ? std::variant<QString, std::exception_ptr>(u"Hello"_s) : cloudReplies.front();
        if (!cloudReplies.empty())
            cloudReplies.pop_front();
        if (auto *e = std::get_if<std::exception_ptr>(&next))
            std::rethrow_exception(*e);
        co_return std::get<QString>(next);
    }

    // Runs the routing, moving the virtual clock over its pauses.
    RoutedTranslation route(QString source = u"ru"_s, bool deviceOnly = false, CancellationToken token = {})
    {
        // The coroutine reports through these three variables, so they are declared before the
        // wrapper and outlive it.
        std::optional<RoutedTranslation> value;
        std::exception_ptr error;
        bool done = false;
        auto wrapper = vesko::test::detail::capture<RoutedTranslation>(
            R::route(deps(), u"Привет"_s, source, u"en"_s, deviceOnly, kTranslationRequestID, ownerID, token), value, error, done);
        // The pause between attempts waits on a virtual timer that real time does not fire. The
        // loop lets Qt deliver events, then moves the clock whenever a timer is waiting; the
        // one-second allowance covers the 450 ms pause.
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (clock.pendingTimers() > 0)
                clock.runUntilIdle(std::chrono::seconds(1));
        }
        if (error)
            std::rethrow_exception(error);
        return *value;
    }

    // Flattens each attempt to stage/status/code, with "-" for a missing code, so one comparison
    // covers the number, order and outcome of the attempts.
    std::vector<std::string> stages() const
    {
        std::vector<std::string> out;
        for (const auto &a : attempts)
            out.push_back((a.stage + u'/' + a.status + u'/' + a.errorCode.value_or(u"-"_s)).toStdString());
        return out;
    }
};

TEST_F(Routing, OnDeviceSuccessIsReturnedAndRecorded)
{
    local.outcomes = {onDevice(u"Hi"_s)};
    const auto r = route();
    EXPECT_EQ(r.text, u"Hi"_s);
    EXPECT_EQ(r.evidence.provider, u"apple_translation"_s);
    ASSERT_EQ(attempts.size(), 1u);
    EXPECT_EQ(attempts[0].stage, u"local_initial"_s);
    EXPECT_EQ(attempts[0].status, u"completed"_s);
    EXPECT_EQ(attempts[0].latencyMs, 100);
    EXPECT_EQ(attempts[0].source, u"ru"_s);
    EXPECT_EQ(attempts[0].target, u"en"_s);
    // Nothing moves the clock after the answer, so the stamp matches only if it is taken when the
    // attempt ends, not when it starts.
    EXPECT_EQ(attempts[0].recordedAt, clock.wallNow());
}

TEST_F(Routing, NonRetryableFailureGoesStraightToTheCloud)
{
    // A preparation timeout is not retryable, so there is no pause and no local_retry stage: the
    // second attempt is already the cloud's.
    local.outcomes = {unavailable(Codes::preparationTimeout, u"ru"_s)};
    const auto r = route();
    EXPECT_EQ(r.text, u"Hello"_s);
    EXPECT_EQ(stages(), (std::vector<std::string>{"local_initial/failed/apple_preparation_timeout",
                                                  "cloud_fallback/completed/-"}));
    EXPECT_EQ(r.evidence.provider, u"cloud"_s);
    EXPECT_EQ(r.evidence.fallbackReason, localTranslationReason(Codes::preparationTimeout));
    EXPECT_EQ(r.evidence.source, u"ru"_s);
    // Local latency stops where the local work stops: the 300 ms of the cloud call appear in that
    // attempt's own record and not here.
    EXPECT_EQ(r.evidence.localLatencyMs, 100);
    EXPECT_EQ(attempts[1].latencyMs, 300);
    ASSERT_EQ(instructions.size(), 1u);
    EXPECT_TRUE(instructions[0].startsWith(u"Translate the supplied text into English. Preserve all meaning"_s));
    EXPECT_TRUE(instructions[0].endsWith(u"Return only the translation."_s));
}

TEST_F(Routing, RetryThenSecondFailureDecidesTheFallbackReason)
{
    // The first reason is retryable and earns a second try; the second is not. The later reason
    // becomes the fallback reason, and being non-retryable it also rules out a local_recovery
    // attempt after the cloud fails, hence two local calls in all.
    local.outcomes = {unavailable(Codes::translationFailed), unavailable(Codes::languagesNotInstalled)};
    cloudReplies = {std::make_exception_ptr(StylizationError::invalidResponse(500))};
    try {
        route();
        FAIL() << "no failure";
    } catch (const R::Failure &f) {
        EXPECT_EQ(f.evidence().fallbackReason, localTranslationReason(Codes::languagesNotInstalled));
        // 100 ms + 450 ms pause + 100 ms
        EXPECT_EQ(f.evidence().localLatencyMs, 650);
        // The failure carries the evidence gathered so far together with the cloud's own error,
        // which callers can rethrow with its type intact.
        EXPECT_THROW(std::rethrow_exception(f.underlying()), StylizationError);
    }
    EXPECT_EQ(stages(), (std::vector<std::string>{"local_initial/failed/apple_translation_failed",
                                                  "local_retry/failed/apple_languages_not_installed",
                                                  "cloud_fallback/failed/cloud_http_500"}));
    EXPECT_EQ(local.calls, 2);
}

TEST_F(Routing, FailedFallbackAfterRetryableReasonRecoversOnDevice)
{
    // Both local failures are retryable, so when the cloud fails too the device gets one last try,
    // which takes the third scripted outcome. The result then names the on-device provider
    // although the cloud was asked in between.
    local.outcomes = {unavailable(Codes::translationFailed), unavailable(Codes::translationFailed), onDevice(u"Hi"_s)};
    cloudReplies = {std::make_exception_ptr(StylizationError::unavailable())};
    const auto r = route();
    EXPECT_EQ(r.text, u"Hi"_s);
    EXPECT_EQ(r.evidence.provider, u"apple_translation"_s);
    EXPECT_EQ(stages(), (std::vector<std::string>{"local_initial/failed/apple_translation_failed",
                                                  "local_retry/failed/apple_translation_failed",
                                                  "cloud_fallback/failed/cloud_unavailable",
                                                  "local_recovery/completed/-"}));
}

TEST_F(Routing, BlankOnDeviceResultIsAnEmptyResultAndRetried)
{
    // Text made only of white space counts as a failure even though the provider returned
    // normally. The reason is retryable, so the second outcome is used and the cloud is never
    // asked.
    local.outcomes = {onDevice(u"  \n "_s), onDevice(u"Hi"_s)};
    EXPECT_EQ(route().text, u"Hi"_s);
    EXPECT_EQ(stages(), (std::vector<std::string>{"local_initial/failed/apple_empty_result",
                                                  "local_retry/completed/-"}));
}

TEST_F(Routing, OtherErrorsBecomeTranslationFailed)
{
    local.outcomes = {std::runtime_error("framework"), onDevice(u"Hi"_s)};
    EXPECT_EQ(route().text, u"Hi"_s);
    // The record keeps a code for the error as it was thrown, while localFailure() maps the same
    // kind of error to translationFailed. That mapped reason is what makes the attempt retryable.
    EXPECT_EQ(stages()[0], "local_initial/failed/VeskoMac.Error:0");
    EXPECT_EQ(R::localFailure(std::make_exception_ptr(std::runtime_error("x"))),
              localTranslationReason(Codes::translationFailed));
}

TEST_F(Routing, AutoSourceIsAbsentUnlessResolved)
{
    local.outcomes = {unavailable(Codes::sourceUndetermined)};
    auto r = route(u"auto"_s);
    // "auto" is a request and not a language, so it must not appear as a source in the evidence or
    // in the records.
    EXPECT_EQ(r.evidence.source, std::nullopt);
    EXPECT_EQ(attempts[0].source, std::nullopt);
    EXPECT_EQ(attempts[1].source, std::nullopt);

    attempts.clear();
    // Here the failure itself names German. The local attempt records that language, but the
    // evidence of the cloud's answer still has no source.
    local.outcomes = {unavailable(Codes::thermalPressure, u"de"_s)};
    r = route(u"auto"_s);
    EXPECT_EQ(attempts[0].source, u"de"_s);
    EXPECT_EQ(r.evidence.source, std::nullopt);
}

TEST_F(Routing, EmptyCloudTextAndDeviceOnlyFail)
{
    local.outcomes = {unavailable(Codes::backgroundAPIUnavailable)};
    cloudReplies = {u" \n"_s};
    EXPECT_THROW(route(), R::Failure);
    // A blank cloud reply is recorded with the same code as a missing value. It ends the routing,
    // because the local reason does not allow a recovery attempt.
    EXPECT_EQ(stages().back(), "cloud_fallback/failed/NSCocoaErrorDomain:4865");

    attempts.clear();
    instructions.clear();
    local.outcomes = {unavailable(Codes::backgroundAPIUnavailable)};
    try {
        // With deviceOnly set the fallback is refused before any request is made, and the reason
        // travels as the underlying error.
        route(u"ru"_s, true);
        FAIL();
    } catch (const R::Failure &f) {
        EXPECT_THROW(std::rethrow_exception(f.underlying()), DictationPrivacyError);
    }
    EXPECT_TRUE(instructions.empty());

    // The account's policy refuses the fallback as well.
    attempts.clear();
    // deviceOnly is false this time, so the refusal can only come from these two settings: the
    // signed-in account and the recognition choice stored under that account's key. The reply
    // queue is empty, so a request that slipped through would succeed with "Hello".
    defaults.setValue(QString::fromLatin1(sessionAccountIDKey), ownerID);
    defaults.setValue(recognitionPreferenceKey(ownerID), u"gigaam"_s);
    local.outcomes = {unavailable(Codes::backgroundAPIUnavailable)};
    EXPECT_THROW(route(), R::Failure);
    EXPECT_TRUE(instructions.empty());
    EXPECT_EQ(stages().back(), "cloud_fallback/failed/VeskoMac.DictationPrivacyError:0");
}

TEST_F(Routing, CancelledDuringThePauseRecordsNothingMore)
{
    local.outcomes = {unavailable(Codes::translationFailed)};
    CancellationSource source;
    std::optional<RoutedTranslation> value;
    std::exception_ptr error;
    bool done = false;
    auto wrapper = vesko::test::detail::capture<RoutedTranslation>(
        R::route(deps(), u"Привет"_s, u"ru"_s, u"en"_s, false, kTranslationRequestID, ownerID, source.token()), value, error, done);
    // A pending timer shows that the first attempt has failed and the routing is waiting out its
    // pause. The clock is not moved here, so only the cancellation can end that wait.
    ASSERT_TRUE(spinUntil([&] { return clock.pendingTimers() > 0; }));
    source.cancel();
    ASSERT_TRUE(spinUntil([&] { return done; }));
    // Cancellation arrives as itself and not wrapped in R::Failure; neither the retry nor the
    // cloud fallback leaves a record.
    EXPECT_THROW(std::rethrow_exception(error), CancelledError);
    EXPECT_EQ(attempts.size(), 1u);
    EXPECT_EQ(local.calls, 1);
}

TEST(TranslationRoutingCodes, ErrorCodes)
{
    EXPECT_EQ(R::errorCode(std::make_exception_ptr(unavailable(Codes::thermalPressure))), u"apple_thermal_pressure"_s);
    EXPECT_EQ(R::errorCode(std::make_exception_ptr(StylizationError::processing())), u"cloud_processing"_s);
    EXPECT_EQ(R::errorCode(std::make_exception_ptr(TransportError(TransportError::Code::timedOut))),
              u"NSURLErrorDomain:-1001"_s);
    EXPECT_EQ(R::errorCode(std::make_exception_ptr(TranslationMissingValueError())), u"NSCocoaErrorDomain:4865"_s);
    EXPECT_TRUE(R::isRetryable(u"apple_empty_result"_s));
    EXPECT_FALSE(R::isRetryable(u"apple_preparation_timeout"_s));
}

TEST(OnDeviceTranslationLayer, ReportsUnavailableOnThisPlatform)
{
    auto &layer = UnavailableOnDeviceTranslation::shared();
    EXPECT_EQ(runTask(layer.availability(u"ru"_s, u"en"_s)), u"unavailable"_s);
    try {
        runTask(layer.translate(u"Привет"_s, u"ru"_s, u"en"_s, false, {}));
        FAIL();
    } catch (const LocalTranslationUnavailable &e) {
        // The code keeps its apple_ prefix on this platform too, as stored records use it; only
        // the message shown to people avoids naming another system.
        EXPECT_EQ(e.reason().code, u"apple_background_api_unavailable"_s);
        EXPECT_FALSE(e.reason().message.contains(u"macOS"_s));
        EXPECT_EQ(e.source(), std::nullopt);
    }
    // Every message names no other platform.
    for (const char *code : {Codes::backgroundAPIUnavailable, Codes::sourceUndetermined, Codes::languagesNotInstalled,
                             Codes::languagesUnavailable, Codes::thermalPressure, Codes::preparationTimeout,
                             Codes::translationTimeout, Codes::emptyResult, Codes::translationFailed}) {
        const auto reason = localTranslationReason(code);
        EXPECT_EQ(reason.code, QLatin1String(code));
        EXPECT_FALSE(reason.message.contains(u"Mac"_s) || reason.message.contains(u"Apple"_s)) << code;
    }
}

TEST(LanguageRecognition, DominantLanguageThroughCld2)
{
    const auto ru = dominantLanguage(u"Завтра утром я поеду на работу и встречусь с коллегами, чтобы обсудить новый проект."_s);
    ASSERT_TRUE(ru);
    EXPECT_EQ(ru->language, u"ru"_s);
    EXPECT_GE(ru->probability, 0.6);
    const auto en = dominantLanguage(u"Tomorrow morning I will go to work and meet my colleagues to discuss the new project."_s);
    ASSERT_TRUE(en);
    EXPECT_EQ(en->language, u"en"_s);
    // Blank text gives no language at all rather than a guess with low probability.
    EXPECT_FALSE(dominantLanguage(u"   "_s));
    // An explicit source wins without a look at the text; only "auto" leads to detection, and
    // digits alone leave it unresolved.
    EXPECT_EQ(resolvedTranslationSource(u"anything"_s, u"de"_s), u"de"_s);
    EXPECT_EQ(resolvedTranslationSource(u"Tomorrow morning I will go to work and meet my colleagues."_s, u"auto"_s),
              u"en"_s);
    EXPECT_EQ(resolvedTranslationSource(u"12345"_s, u"auto"_s), std::nullopt);
}

TEST(TranslationRecords, JsonForms)
{
    TranslationAttempt a;
    a.stage = u"local_initial"_s;
    a.provider = u"apple_translation"_s;
    a.status = u"completed"_s;
    a.latencyMs = 12;
    a.recordedAt = QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
    const std::string text = coding::encodeText(a, coding::KeyStyle::plain);
    // Optional fields without a value are left out of the JSON instead of being written as null.
    for (const char *key : {"errorCode", "source", "target", "readinessRetries", "readinessErrors"})
        EXPECT_EQ(text.find(key), std::string::npos) << key;
    // rfind() with position 0 can match only at the start, so this is a prefix test that also pins
    // the order of the first two keys.
    EXPECT_EQ(text.rfind(R"({"stage":"local_initial","provider":)", 0), 0u);
    EXPECT_EQ(coding::decodeText<TranslationAttempt>(text, coding::KeyStyle::plain), a);

    const auto e = coding::decodeText<TranslationEvidence>(R"({"provider":"cloud","target":"en"})", coding::KeyStyle::plain);
    EXPECT_EQ(e.provider, u"cloud"_s);
    // The target is required, unlike the source and strategy missing from the text decoded above.
    EXPECT_THROW(coding::decodeText<TranslationEvidence>(R"({"provider":"cloud"})", coding::KeyStyle::plain),
                 json::DecodeError);
    auto other = e;
    other.strategy = u"lowLatency"_s;
    EXPECT_NE(other, e);
    TranslationEvidence full = other;
    full.fallbackReason = TranslationReason{u"apple_empty_result"_s, u"m"_s};
    full.readinessErrors = std::vector<QString>{u"x"_s};
    EXPECT_EQ(coding::decodeText<TranslationEvidence>(coding::encodeText(full, coding::KeyStyle::plain),
                                                      coding::KeyStyle::plain),
              full);
}

class Diagnostics : public IsolatedTest {
protected:
    // The number goes into latencyMs and serves as a serial number, so a test can tell which
    // records survived.
    TranslationAttempt attempt(int n)
    {
        TranslationAttempt a;
        a.stage = u"local_initial"_s;
        a.provider = u"apple_translation"_s;
        a.status = u"failed"_s;
        a.errorCode = u"apple_translation_failed"_s;
        a.latencyMs = n;
        a.recordedAt = QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
        return a;
    }
    TranslationDiagnostics::Trace read(const QString &owner)
    {
        QFile f(TranslationDiagnostics::traceFile(owner, base()));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return coding::decodeBytes<TranslationDiagnostics::Trace>(f.readAll(), coding::KeyStyle::plain);
    }
    QString base() const { return QDir(QDir::tempPath()).filePath(u"diag-"_s + QString::number(qApp->applicationPid())); }
    // Both tests write under the same owner and the same per-process folder, so a trace left
    // behind would leak into the next test.
    void TearDown() override { QDir(base()).removeRecursively(); }
};

TEST_F(Diagnostics, KeepsTheNewestSixteenOfOneRequest)
{
    // Seventeen records numbered 0 to 16 go in and sixteen stay: number 0 is dropped, so the trace
    // runs from 1 to 16, oldest first.
    for (int i = 0; i < 17; ++i)
        TranslationDiagnostics::record(attempt(i), kTranslationRequestID, ownerID, base());
    // Records are written in the background; the file may be read only after drain() has waited
    // for them.
    TranslationDiagnostics::drain();
    const auto trace = read(ownerID);
    EXPECT_EQ(trace.requestID, kTranslationRequestID);
    ASSERT_EQ(trace.attempts.size(), 16u);
    EXPECT_EQ(trace.attempts.front().latencyMs, 1);
    EXPECT_EQ(trace.attempts.back().latencyMs, 16);
    const QString file = TranslationDiagnostics::traceFile(ownerID, base());
    const auto groupOrOther = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Neither the file nor its folder may grant group or others any access.
    EXPECT_EQ(QFileInfo(file).permissions() & groupOrOther, 0);
    EXPECT_TRUE(QFileInfo(file).permissions() & QFileDevice::WriteUser);
    EXPECT_EQ(QFileInfo(QFileInfo(file).path()).permissions() & groupOrOther, 0);
}

TEST_F(Diagnostics, NewRequestCorruptFileAndBadIdentifiers)
{
    TranslationDiagnostics::record(attempt(1), kTranslationRequestID, ownerID, base());
    // Request identifiers are compared exactly: the upper-case form is another request.
    TranslationDiagnostics::record(attempt(2), kTranslationRequestID.toUpper(), ownerID.toUpper(), base());
    TranslationDiagnostics::drain();
    auto trace = read(ownerID);
    EXPECT_EQ(trace.requestID, kTranslationRequestID.toUpper());
    ASSERT_EQ(trace.attempts.size(), 1u);
    EXPECT_EQ(trace.attempts[0].latencyMs, 2);

    QFile f(TranslationDiagnostics::traceFile(ownerID, base()));
    // The drain above has to come first, or a write still under way could overwrite the broken
    // content.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("{not json");
    f.close();
    TranslationDiagnostics::record(attempt(3), kTranslationRequestID, ownerID, base());
    // A valid but different request would have replaced the trace, so finding record 3 afterwards
    // proves that the malformed request identifier was dropped. The bad owner must not even get a
    // folder.
    TranslationDiagnostics::record(attempt(4), u"abc"_s, ownerID, base());
    TranslationDiagnostics::record(attempt(5), kTranslationRequestID, u"not-an-owner"_s, base());
    TranslationDiagnostics::drain();
    trace = read(ownerID);
    EXPECT_EQ(trace.requestID, kTranslationRequestID);
    ASSERT_EQ(trace.attempts.size(), 1u);
    EXPECT_EQ(trace.attempts[0].latencyMs, 3);
    EXPECT_FALSE(QDir(base()).exists(u"Vesko/TranslationDiagnostics/not-an-owner"_s));
}

} // namespace

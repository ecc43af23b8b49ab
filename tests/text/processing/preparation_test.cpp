/*
 * Drives a TranslationPreparationState through requests and phase reports and checks which of them
 * start a new revision. A request that counts as new gets a fresh revision, and reports hand a
 * revision back so that late ones can be told from current ones. The last test polls an install
 * status on a virtual clock, so its two-second steps need no real waiting.
 */
#include "translationpreparation.h"
#include "virtualclock.h"

#include <support/clock.h>

#include <coroutinetest.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::test;
using namespace Qt::StringLiterals;
using Phase = TranslationPreparationState::Phase;
using Pair = TranslationPreparationState::Pair;

namespace {

TEST(TranslationPreparation, RequestsAndTheirRevisions)
{
    TranslationPreparationState state;
    EXPECT_EQ(state.phase(), Phase::idle);
    EXPECT_EQ(state.message(), u"Выбери язык перевода — Vesko подготовит его заранее."_s);

    state.request(u"ru"_s, u"en"_s);
    EXPECT_EQ(state.phase(), Phase::checking);
    const QUuid first = state.revision();
    state.request(u"ru"_s, u"en"_s); // the same pair again: nothing changes
    EXPECT_EQ(state.revision(), first);
    state.request(u"ru"_s, u"en"_s, std::nullopt, true); // forced: a new check
    EXPECT_NE(state.revision(), first);

    state.setPhase(Phase::waitingForInternet, u"x"_s, state.revision());
    const QUuid waiting = state.revision();
    state.request(u"ru"_s, u"en"_s); // waiting for the internet starts again
    EXPECT_NE(state.revision(), waiting);
    EXPECT_EQ(state.phase(), Phase::checking);

    // Reports of an older revision change nothing.
    state.setPhase(Phase::failed, u"old"_s, waiting);
    EXPECT_EQ(state.phase(), Phase::checking);
    EXPECT_TRUE(state.isPreparing(state.revision()));
    EXPECT_FALSE(state.isPreparing(waiting));

    // Equal languages go straight to ready without a checking phase, and the pair is still stored.
    state.request(u"ru"_s, u"ru"_s);
    EXPECT_EQ(state.phase(), Phase::ready);
    EXPECT_EQ(state.message(), u"Языки совпадают — перевод не требуется."_s);
    EXPECT_EQ(state.pair(), (Pair{u"ru"_s, u"ru"_s}));
}

TEST(TranslationPreparation, AutoSourceAndEmptyTarget)
{
    TranslationPreparationState state;
    state.request(u"de"_s, u"en"_s);
    const QUuid revision = state.revision();
    state.request(u"auto"_s, u"en"_s); // same target: nothing changes
    EXPECT_EQ(state.revision(), revision);
    EXPECT_EQ(state.phase(), Phase::checking);

    // Moving the target to fr first makes the next "auto" request differ from the current pair.
    // With no text to detect a source from, that request drops the pair and asks for a source.
    state.request(u"de"_s, u"fr"_s);
    state.request(u"auto"_s, u"en"_s);
    EXPECT_EQ(state.phase(), Phase::needsSource);
    EXPECT_FALSE(state.pair());
    EXPECT_FALSE(state.lastRequest());

    // A text resolves "auto".
    state.request(u"auto"_s, u"de"_s, u"Tomorrow morning I will go to work and meet my colleagues."_s, true);
    EXPECT_EQ(state.pair(), (Pair{u"en"_s, u"de"_s}));

    // An empty target withdraws the request: the pair and the last request are cleared together.
    state.request(u"ru"_s, u""_s);
    EXPECT_EQ(state.phase(), Phase::idle);
    EXPECT_FALSE(state.pair());
    EXPECT_FALSE(state.lastRequest());
}

TEST(TranslationPreparation, DictationRequests)
{
    TranslationPreparationState state;
    state.request(u"ru"_s, u"en"_s);
    state.setPhase(Phase::ready, TranslationPreparationState::readyLine({u"ru"_s, u"en"_s}), state.revision());
    EXPECT_EQ(state.message(), u"Русский → английский: перевод готов и работает без интернета."_s);
    QUuid revision = state.revision();
    // Dictation has even a ready pair checked again, under a new revision.
    state.requestForDictation(u"ru"_s, u"en"_s, u"Привет"_s);
    EXPECT_NE(state.revision(), revision);
    EXPECT_EQ(state.phase(), Phase::checking);

    state.setPhase(Phase::preparing, u"p"_s, state.revision());
    revision = state.revision();
    // While the pair is being prepared, the same dictation request joins the running work; a new
    // revision would make the reports of that work stale.
    state.requestForDictation(u"ru"_s, u"en"_s, u"Привет"_s);
    EXPECT_EQ(state.revision(), revision);
    EXPECT_EQ(state.phase(), Phase::preparing);
    EXPECT_EQ(TranslationPreparationState::russianName(u"xx"_s), u"xx"_s);
}

TEST(TranslationPreparation, WaitUntilInstalled)
{
    VirtualClock clock;
    TranslationPreparationState state;
    state.request(u"ru"_s, u"en"_s);
    int asked = 0;
    // Answers "missing" to the first two questions and "installed" to the third. The count is a
    // parameter of the inner coroutine, not a capture, because parameters are kept in its frame
    // while captures die with the temporary lambda.
    std::function<QCoro::Task<QString>()> status = [&asked]() -> QCoro::Task<QString> {
        ++asked;
        return [](int n) -> QCoro::Task<QString> { co_return n < 3 ? u"missing"_s : u"installed"_s; }(asked);
    };
    std::optional<bool> value;
    std::exception_ptr error;
    bool done = false;
    auto wrapper = vesko::test::detail::capture<bool>(
        state.waitUntilInstalled(state.revision(), std::chrono::seconds(2), status, clock), value, error, done);
    // Both conditions matter: moving the clock before the timer is set would leave the wait
    // pending.
    ASSERT_TRUE(spinUntil([&] { return asked == 1 && clock.pendingTimers() == 1; }));
    EXPECT_EQ(state.phase(), Phase::downloading);
    clock.advance(std::chrono::seconds(2));
    ASSERT_TRUE(spinUntil([&] { return asked == 2 && clock.pendingTimers() == 1; }));
    clock.advance(std::chrono::seconds(2));
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_EQ(value, true);

    // A newer request ends the wait with false.
    asked = 0;
    done = false;
    value.reset();
    auto second = vesko::test::detail::capture<bool>(
        state.waitUntilInstalled(state.revision(), std::chrono::seconds(2), status, clock), value, error, done);
    ASSERT_TRUE(spinUntil([&] { return clock.pendingTimers() == 1; }));
    // The count restarted at 0, so the next question would still get "missing"; the false result
    // comes from the changed revision.
    state.request(u"ru"_s, u"de"_s);
    clock.advance(std::chrono::seconds(2));
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_EQ(value, false);
}

} // namespace

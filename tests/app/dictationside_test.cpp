// The model's dictation-side work: the dictionary learning as the model wires it, the processing
// hint on the virtual clock, the notice of a damaged history, and the notification preferences
// with their latest-wins save.
#include "apptestsupport.h"
#include <overlay/overlaynotices.h>
#include "serviceapiclient.h"
#include "typedsettings.h"

#include "coroutinetest.h"
#include "fakehttpserver.h"
#include "testenvironment.h"
#include "virtualclock.h"

#include <overlay/fakeoverlaywindowing.h>
#include <service/fakereachability.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::app;
using namespace vesko::app::test;
using namespace std::chrono_literals;

namespace {

// PreferencesTest repeats this id as plain text in its answer for /v1/auth/me, so the two have to
// change together.
const QString kDictationSideUser = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");

// Signs a user in on a virtual clock and keeps hold of the fake notices. Timers in the tests built
// on it move only through advance(), so waits of many seconds take no real time.
class SignedInTest : public vesko::test::IsolatedTest {
protected:
    // Declared before the rig, which is given a pointer to it; members are destroyed in reverse
    // order, so the clock outlives the rig.
    VirtualClock clock;
    ModelRig rig{env.root() + QStringLiteral("/diag")};
    // Not owned: the object belongs to the model's services. It stays null until signedIn() has
    // run, because the configure hook fills it in.
    FakeLearningNotices *notices = nullptr;

    // Clock, stored user and configure hook must all be in place before build(), as the model is
    // wired from them there. Call this once, before touching notices.
    AppModel &signedIn()
    {
        rig.clock = &clock;
        rig.storeSignedInUser(ModelRig::user(kDictationSideUser), QStringLiteral("t1"));
        // The existing hook is kept and run first. It carries the rig's own wiring plus whatever a
        // test added before calling signedIn(), and it must have set s.notices before the cast
        // below reads it.
        auto previous = rig.configure;
        rig.configure = [this, previous](AppModel::Services &s) {
            previous(s);
            // The cast is unchecked, so it holds only while the earlier hook installs a
            // FakeLearningNotices.
            notices = static_cast<FakeLearningNotices *>(s.notices.get());
        };
        auto &model = rig.build();
        // Being authenticated is not enough; the initial session must also have finished
        // resolving, or its late result could arrive in the middle of a test. EXPECT is used
        // because ASSERT can't return from a function that has a result.
        EXPECT_TRUE(vesko::test::spinUntil([&] { return model.isAuthenticated() && !rig.auth->isResolvingInitialSession(); }));
        EXPECT_EQ(model.dictionary().activeAccountID(), kDictationSideUser);
        return model;
    }
    // Moves virtual time, then runs the event loop once so that work posted by timers is done
    // before the next expectation.
    void advance(Duration by)
    {
        clock.advance(by);
        QCoreApplication::processEvents();
    }
};

// --- learning ---------------------------------------------------------------------------------

class LearningTest : public SignedInTest {};

TEST_F(LearningTest, NothingIsLearnedWithTheSettingOff)
{
    auto &model = signedIn();
    // Written after the model is built, so the test also shows that a later change of the setting
    // is respected.
    rig.settings.setValue(QStringLiteral("VeskoMac.autoLearnCorrections"), false);
    model.learning().learnFromCorrections({{QStringLiteral("веско"), QStringLiteral("Vesko")}});
    EXPECT_FALSE(model.learning().pendingPlan());
    EXPECT_TRUE(notices->shown.empty());
}

TEST_F(LearningTest, TheQuestionWaitsForTheModelsDictationAndApplies)
{
    auto &model = signedIn();
    // While the flow is transcribing the question is held back: two virtual seconds pass with
    // nothing shown, and it appears within 500 ms after transcribing ends.
    fakeFlow(model).setTranscribing(true);
    model.learning().learnFromCorrections({{QStringLiteral("веско"), QStringLiteral("Vesko")}});
    advance(2s);
    EXPECT_TRUE(notices->shown.empty());
    fakeFlow(model).setTranscribing(false);
    advance(500ms);
    ASSERT_EQ(notices->shown.size(), 1u);
    const auto question = notices->shown.back();
    EXPECT_EQ(question.kind, overlay::LearningNoticeKind::Suggestion);
    // Stands in for pressing the button. Accepting both writes the pair to the dictionary and
    // clears the pending plan.
    question.onAction();
    EXPECT_EQ(model.dictionary().correctionPairs().at(QStringLiteral("веско")), QStringLiteral("Vesko"));
    EXPECT_FALSE(model.learning().pendingPlan());
}

TEST_F(LearningTest, OnTheRealOverlayTheQuestionIsACardAtTheBottomWhoseButtonsApplyAndUndo)
{
    auto &model = signedIn();
    overlay::OverlayManager manager(clock, std::make_shared<overlay::FakeOverlayWindowing>());
    // Top is chosen so that the Bottom expected below can come only from the dictionary card, not
    // from the position already set.
    manager.setPosition(overlay::OverlayPosition::Top);
    // Swapped before learning starts, so the question goes to the real overlay. The fixture's
    // notices no longer records it, and the test reads the overlay state instead.
    model.services().notices = std::make_shared<overlay::OverlayNotices>(manager);
    using Kind = overlay::OverlayState::NotificationKind;
    // A reference, so the same name shows the live state after each button press below.
    const auto &state = manager.state();

    model.learning().learnFromCorrections({{QStringLiteral("веско"), QStringLiteral("Vesko")}});
    ASSERT_TRUE(state.notification());
    EXPECT_EQ(state.mode(), overlay::OverlayState::Mode::Notification);
    EXPECT_EQ(manager.position(), overlay::OverlayPosition::Bottom);
    EXPECT_EQ(state.notification()->kind, Kind::DictionarySuggestion);
    EXPECT_EQ(state.notificationTitle(), QStringLiteral("Запомнить исправление?"));
    EXPECT_EQ(state.notificationActionTitle(), QStringLiteral("Добавить"));
    EXPECT_EQ(state.notificationText(), QStringLiteral("«веско» → «Vesko»"));
    EXPECT_EQ(state.notificationDuration(), 18.0);
    ASSERT_TRUE(state.notification()->dictionary);
    ASSERT_EQ(state.notification()->dictionary->changes.size(), 1);
    EXPECT_EQ(state.notification()->dictionary->changes[0].correct, std::optional<QString>(QStringLiteral("Vesko")));
    // The question also has to carry the switch to automatic learning, beside its main button.
    EXPECT_TRUE(state.notification()->dictionary->onEnableAutomatic);
    EXPECT_TRUE(model.services().notices->showsDictionaryNotice());

    // The capsule's button applies the plan; the applied card follows with its undo.
    const auto accept = state.notification()->onUndo;
    ASSERT_TRUE(accept);
    // The card's one action field is named onUndo but means whatever the button does: on the
    // suggestion it accepts, on the applied card it takes the pair back. It is copied out first
    // because accepting replaces the notification that holds it.
    accept();
    EXPECT_EQ(model.dictionary().correctionPairs().at(QStringLiteral("веско")), QStringLiteral("Vesko"));
    ASSERT_TRUE(state.notification());
    EXPECT_EQ(state.notification()->kind, Kind::DictionaryCorrection);
    EXPECT_EQ(state.notificationTitle(), QStringLiteral("Замена добавлена в словарь"));
    ASSERT_TRUE(state.notification()->dictionary && state.notification()->dictionary->onOpen);
    const auto undo = state.notification()->onUndo;
    ASSERT_TRUE(undo);
    // Undo removes the learned pair and closes the panel without putting another card in its
    // place.
    undo();
    EXPECT_FALSE(model.dictionary().correctionPairs().contains(QStringLiteral("веско")));
    EXPECT_FALSE(manager.hasPanel());
    EXPECT_FALSE(model.services().notices->showsDictionaryNotice());
}

TEST_F(LearningTest, ChoosingAutomaticFromTheQuestionStoresTheMode)
{
    auto &model = signedIn();
    // Clears any stored flag, so the true value checked below can come only from the choice made
    // in the question.
    rig.settings.remove(QStringLiteral("VeskoMac.autoLearnCorrections"));
    model.learning().learnFromCorrections({{QStringLiteral("веско"), QStringLiteral("Vesko")}});
    ASSERT_EQ(notices->shown.size(), 1u);
    notices->shown.back().onEnableAutomatic();
    // The choice lands in two places: a mode stored under a key built from the account id, and the
    // general flag that autoLearnCorrections() agrees with. The waiting plan is applied at once
    // too, as the last notice shows.
    EXPECT_EQ(rig.settings.stringValue(DictionaryManager::learningModeKey(kDictationSideUser)), QStringLiteral("automatic"));
    EXPECT_TRUE(rig.settings.boolValue(QStringLiteral("VeskoMac.autoLearnCorrections")));
    EXPECT_TRUE(model.autoLearnCorrections());
    EXPECT_EQ(notices->shown.back().kind, overlay::LearningNoticeKind::Applied);
}

TEST_F(LearningTest, SignOutDropsThePlanAndTheQuestion)
{
    auto &model = signedIn();
    model.learning().learnFromCorrections({{QStringLiteral("веско"), QStringLiteral("Vesko")}});
    const auto plan = *model.learning().pendingPlan();
    ASSERT_TRUE(notices->visible);
    // No events are processed before the checks, so the plan and the question must be gone by the
    // time this call returns.
    rig.auth->simulateSignOut();
    EXPECT_FALSE(model.learning().pendingPlan());
    EXPECT_FALSE(notices->visible);
    // The fake keeps its list of shown notices after hiding them, which lets the test press a
    // button of a question that is no longer visible.
    notices->shown.back().onAction(); // a late answer changes nothing
    EXPECT_TRUE(model.dictionary().correctionPairs().empty());
    (void)plan;
}

TEST_F(LearningTest, OpeningTheDictionaryAtAWord)
{
    auto &model = signedIn();
    // An empty word is ignored and must not switch to the dictionary tab.
    model.openDictionaryEntry(QString());
    EXPECT_NE(model.selectedTab(), AppModel::SidebarTab::Dictionary);
    model.openDictionaryEntry(QStringLiteral("Vesko"));
    // The word is left as pending for the dictionary page, while the tab and the request to open
    // the main window are set alongside it.
    EXPECT_EQ(model.features().dictionaryPage.pendingWord, QStringLiteral("Vesko"));
    EXPECT_EQ(model.selectedTab(), AppModel::SidebarTab::Dictionary);
    EXPECT_EQ(model.trayAction(), AppModel::TrayAction::OpenMain);
}

// --- processing hint --------------------------------------------------------------------------

class HintTest : public SignedInTest {};

// Checks both sides of each limit: 4999 ms gives no text and 5000 ms gives the first, so a limit
// belongs to the text it starts. A negative time, as when the clock goes back, counts as no hint.
TEST_F(HintTest, Thresholds)
{
    const std::vector<std::pair<qint64, std::optional<QString>>> cases = {
        {-10, std::nullopt},
        {0, std::nullopt},
        {4999, std::nullopt},
        {5000, QStringLiteral("Обработка занимает чуть больше времени…")},
        {14999, QStringLiteral("Обработка занимает чуть больше времени…")},
        {15000, QStringLiteral("Запись ещё обрабатывается…")},
        {29999, QStringLiteral("Запись ещё обрабатывается…")},
        {30000, QStringLiteral("Обработка продолжается. Escape — остановить.")},
    };
    for (const auto &[ms, hint] : cases)
        EXPECT_EQ(ProcessingHint::textFor(ms), hint) << ms;
}

TEST_F(HintTest, TimerShowsTheTextsOnTheVirtualClock)
{
    // Records each publication to the overlay, including an empty one, so its size counts
    // publications rather than ticks.
    std::vector<std::optional<QString>> overlay;
    // Must be set before signedIn(), which wraps this hook in its own and then builds. The old
    // hook is captured by value because this assignment replaces it.
    rig.configure = [&overlay, previous = rig.configure](AppModel::Services &s) {
        previous(s);
        s.overlayProcessingHint = [&overlay](std::optional<QString> h) { overlay.push_back(h); };
    };
    auto &model = signedIn();
    fakeFlow(model).setTranscribing(true);
    model.processingHint().setStartedAt(clock.wallNow());
    // The ticket holds the current account revision of the transcripts; ticks count only while it
    // matches, as the next test shows from the other side.
    model.processingHint().start(ProcessingTicket{QUuid::createUuid(), rig.transcripts->accountRevision()});
    // Elapsed time adds up over the steps: 4500 ms, then 5000, 14500, 15000 and 30000, so each
    // text is checked at its limit and the first also just before the next limit.
    advance(4500ms);
    EXPECT_FALSE(model.processingHint().text());
    EXPECT_TRUE(overlay.empty()); // the same "none" is not republished
    advance(500ms);
    EXPECT_EQ(model.processingHint().text(), QStringLiteral("Обработка занимает чуть больше времени…"));
    advance(9500ms);
    EXPECT_EQ(model.processingHint().text(), QStringLiteral("Обработка занимает чуть больше времени…"));
    advance(500ms);
    EXPECT_EQ(model.processingHint().text(), QStringLiteral("Запись ещё обрабатывается…"));
    advance(15s);
    EXPECT_EQ(model.processingHint().text(), QStringLiteral("Обработка продолжается. Escape — остановить."));
    // Three texts gave three publications, although many ticks passed: an unchanged text is not
    // sent again.
    EXPECT_EQ(overlay.size(), 3u);

    // Delivering: ticks change nothing; a direct update clears.
    fakeFlow(model).setDelivering(true);
    advance(5s);
    EXPECT_TRUE(model.processingHint().text());
    // Unlike a tick, a direct update looks at the delivering state and publishes the empty hint.
    model.processingHint().update();
    EXPECT_FALSE(model.processingHint().text());
    EXPECT_EQ(overlay.back(), std::nullopt);

    // Transcribing is still on and 35 s have elapsed, so a timer left running would bring the last
    // text back. The count is taken after clear(), so only later publications would fail the test.
    model.processingHint().clear();
    fakeFlow(model).setDelivering(false);
    const auto published = overlay.size();
    advance(5s);
    EXPECT_EQ(overlay.size(), published);
}

TEST_F(HintTest, TicksOfAnotherAccountRevisionChangeNothing)
{
    auto &model = signedIn();
    fakeFlow(model).setTranscribing(true);
    model.processingHint().setStartedAt(clock.wallNow());
    // The second id is random instead of the transcripts' revision. Six seconds is past the 5000
    // ms limit, so only the mismatch can keep the text empty.
    model.processingHint().start(ProcessingTicket{QUuid::createUuid(), QUuid::createUuid()});
    advance(6s);
    EXPECT_FALSE(model.processingHint().text());
}

// --- damaged history ---------------------------------------------------------------------------

class DamagedHistoryTest : public SignedInTest {};

TEST_F(DamagedHistoryTest, AHistoryKeptAsideIsToldOnTheOverlayOnceTheEventLoopRuns)
{
    signedIn();
    ASSERT_TRUE(rig.transcripts->onStoreMovedAside);
    // A baseline, so notices shown during sign-in don't affect the result.
    const std::size_t before = notices->shown.size();
    // The test calls the callback directly, as the store would; the path is only an argument and
    // no such file is made.
    rig.transcripts->onStoreMovedAside(env.root() + QStringLiteral("/history.store.damaged-1"));
    EXPECT_EQ(notices->shown.size(), before) << "found while the model may still be built";
    // The notice was queued rather than shown, and this pass of the event loop delivers it.
    QCoreApplication::processEvents();
    ASSERT_EQ(notices->shown.size(), before + 1);
    const auto &notice = notices->shown.back();
    EXPECT_EQ(notice.kind, overlay::LearningNoticeKind::Information);
    EXPECT_EQ(notice.title, QStringLiteral("История повреждена"));
    EXPECT_EQ(notice.duration, 15);
    // Virtual time has not moved since the call, so the stamp must equal the clock exactly.
    EXPECT_EQ(notice.createdAt, clock.wallNow());
}

// --- notification preferences -------------------------------------------------------------------

class PreferencesTest : public vesko::test::IsolatedTest {
protected:
    ModelRig rig{env.root() + QStringLiteral("/diag")};
    vesko::test::FakeHttpServer server;
    FakeReachability reachability;
    // Takes the reachability object, which is therefore declared first. It runs on the system
    // clock because requests really travel to the local server, so these tests wait in real time.
    APISessionPool pool{Clock::system(), reachability};

    // Same sign-in as the other fixture, but with a real API client talking to the fake server.
    // The base URL has to be set before the client is made inside build().
    AppModel &signedIn()
    {
        rig.baseURL = server.baseUrl().toString();
        rig.storeSignedInUser(ModelRig::user(kDictationSideUser), QStringLiteral("t1"));
        auto previous = rig.configure;
        rig.configure = [this, previous](AppModel::Services &s) {
            previous(s);
            s.api = std::make_unique<ServiceAPIClient>(std::make_shared<ServiceContext>(rig.settings, nullptr, pool));
        };
        // Queued before build(), so the answer is ready however early the model asks who is signed
        // in.
        server.enqueue("GET", QStringLiteral("/v1/auth/me"),
                       vesko::test::FakeResponse::json(200, R"({"user":{"id":"3f2504e0-4f89-41d3-9a0c-0305e82c3301","locale":"ru"}})"));
        auto &model = rig.build();
        EXPECT_TRUE(vesko::test::spinUntil([&] { return model.isAuthenticated() && !rig.auth->isResolvingInitialSession(); }));
        return model;
    }
    // Builds a server answer in which only hour and push vary: prefs(7, false) gives
    // "daily_summary_hour":7 and "push_enabled":false. The flag is inserted as a word to stay a
    // JSON boolean.
    static QByteArray prefs(int hour, bool push)
    {
        return QStringLiteral(R"({"preferences":{"daily_summary_enabled":true,"daily_summary_hour":%1,"push_enabled":%2,)"
                              R"("timezone":"Europe/Moscow","summary_language":"ru"}})")
            .arg(hour)
            .arg(push ? QStringLiteral("true") : QStringLiteral("false"))
            .toUtf8();
    }
    // A body that isn't a JSON object yields an empty object, so the key comparisons fail instead
    // of crashing.
    static QJsonObject body(const vesko::test::RecordedRequest &r) { return QJsonDocument::fromJson(r.body).object(); }
};

TEST_F(PreferencesTest, EditBeforeLoadIsRefused)
{
    auto &model = signedIn();
    model.notificationPreferences().setDailySummaryHour(9);
    // With no server values loaded, the save ends in an error message and no PUT is sent.
    model.notificationPreferences().save(QStringLiteral("daily_summary_hour"));
    EXPECT_EQ(model.notificationPreferences().saveError(), QStringLiteral("Сначала загрузи настройки уведомлений."));
    EXPECT_EQ(server.count("PUT", QStringLiteral("/v1/notification-preferences")), 0);
}

TEST_F(PreferencesTest, TwoQuickEditsGiveOneCompletionAndTheSecondPutCarriesTheDirtyKeys)
{
    auto &model = signedIn();
    server.enqueue("GET", QStringLiteral("/v1/notification-preferences"), vesko::test::FakeResponse::json(200, prefs(20, true)));
    vesko::test::runTask(model.notificationPreferences().load());
    ASSERT_TRUE(model.notificationPreferences().isLoaded());
    EXPECT_EQ(int(model.notificationPreferences().values().dailySummaryHour), 20);

    // Each source has its own hour: 20 loaded, 6 edited, 5 in the first answer, 7 in the second.
    // The final value therefore tells which answer was used, and the delay keeps the first save
    // open during the second edit.
    auto slow = vesko::test::FakeResponse::json(200, prefs(5, true));
    slow.delay = 300ms;
    server.enqueue("PUT", QStringLiteral("/v1/notification-preferences"), slow);
    server.enqueue("PUT", QStringLiteral("/v1/notification-preferences"), vesko::test::FakeResponse::json(200, prefs(7, false)));
    std::vector<int> hours;
    // Samples the hour at each change signal, so a 5 that showed only briefly would still be
    // caught.
    QObject::connect(&model, &AppModel::notificationPreferencesChanged, &model, [&] { hours.push_back(int(model.notificationPreferences().values().dailySummaryHour)); });

    model.notificationPreferences().setDailySummaryHour(6);
    model.notificationPreferences().save(QStringLiteral("daily_summary_hour"));
    // Waits until the server has the first PUT; otherwise the second edit might not overlap a
    // request already under way.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return server.count("PUT", QStringLiteral("/v1/notification-preferences")) == 1; }));
    model.notificationPreferences().setPushEnabled(false);
    model.notificationPreferences().save(QStringLiteral("push_enabled"));
    EXPECT_TRUE(model.notificationPreferences().isSaving());
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !model.notificationPreferences().isSaving(); }));

    const auto puts = server.requests("PUT", QStringLiteral("/v1/notification-preferences"));
    ASSERT_EQ(puts.size(), 2u);
    // QJsonObject returns its keys sorted, so the order in which they were sent doesn't matter.
    // The time zone goes along although nobody edited it.
    EXPECT_EQ(body(puts[0]).keys(), (QStringList{QStringLiteral("daily_summary_hour"), QStringLiteral("timezone")}));
    EXPECT_EQ(body(puts[1]).keys(),
              (QStringList{QStringLiteral("daily_summary_hour"), QStringLiteral("push_enabled"), QStringLiteral("timezone")}));
    // The hour is sent again because the first save was not yet confirmed when the second began.
    EXPECT_EQ(body(puts[1]).value(QStringLiteral("daily_summary_hour")).toInt(), 6);
    // Only the newest save reported back: its answer, never the first one's hour 5.
    EXPECT_EQ(int(model.notificationPreferences().values().dailySummaryHour), 7);
    EXPECT_FALSE(model.notificationPreferences().values().pushEnabled);
    EXPECT_EQ(std::count(hours.begin(), hours.end(), 5), 0);
    EXPECT_FALSE(model.notificationPreferences().saveError());
}

TEST_F(PreferencesTest, FailedSaveKeepsTheKeysAndRetrySendsThemAgain)
{
    auto &model = signedIn();
    server.enqueue("GET", QStringLiteral("/v1/notification-preferences"), vesko::test::FakeResponse::json(200, prefs(20, true)));
    vesko::test::runTask(model.notificationPreferences().load());
    server.enqueue("PUT", QStringLiteral("/v1/notification-preferences"), vesko::test::FakeResponse::json(500, R"({"error":{}})"));
    server.enqueue("PUT", QStringLiteral("/v1/notification-preferences"), vesko::test::FakeResponse::json(200, prefs(8, true)));
    model.notificationPreferences().setDailySummaryHour(8);
    model.notificationPreferences().save(QStringLiteral("daily_summary_hour"));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !model.notificationPreferences().isSaving(); }));
    EXPECT_EQ(model.notificationPreferences().saveError(), QStringLiteral("Не удалось подтвердить сохранение настроек. Повтори сохранение."));
    // A failed save does not roll back to the loaded 20; the edited value stays visible and its
    // key stays unsaved.
    EXPECT_EQ(int(model.notificationPreferences().values().dailySummaryHour), 8);

    // A load is skipped while the unsaved edit is shown.
    vesko::test::runTask(model.notificationPreferences().load());
    // Still one GET, the first load: a second would have replaced the unconfirmed 8 with the
    // server's value.
    EXPECT_EQ(server.count("GET", QStringLiteral("/v1/notification-preferences")), 1);

    // Here "retry" is not a preference key; it asks to send whatever is still unsaved, which is
    // why the two bodies match byte for byte.
    model.notificationPreferences().save(QStringLiteral("retry"));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !model.notificationPreferences().isSaving(); }));
    const auto puts = server.requests("PUT", QStringLiteral("/v1/notification-preferences"));
    ASSERT_EQ(puts.size(), 2u);
    EXPECT_EQ(puts[1].body, puts[0].body);
    EXPECT_FALSE(model.notificationPreferences().saveError());

    // "retry" with nothing dirty sends nothing.
    model.notificationPreferences().save(QStringLiteral("retry"));
    // Checked without waiting, since no save may even start.
    EXPECT_FALSE(model.notificationPreferences().isSaving());
    EXPECT_EQ(server.count("PUT", QStringLiteral("/v1/notification-preferences")), 2);
}

TEST_F(PreferencesTest, SignOutDuringASaveDropsItsCompletionAndResets)
{
    auto &model = signedIn();
    server.enqueue("GET", QStringLiteral("/v1/notification-preferences"), vesko::test::FakeResponse::json(200, prefs(20, false)));
    vesko::test::runTask(model.notificationPreferences().load());
    auto slow = vesko::test::FakeResponse::json(200, prefs(3, false));
    slow.delay = 200ms;
    server.enqueue("PUT", QStringLiteral("/v1/notification-preferences"), slow);
    model.notificationPreferences().setDailySummaryHour(3);
    model.notificationPreferences().save(QStringLiteral("daily_summary_hour"));
    // The request must have reached the server before sign-out, so that a save is truly in flight.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return server.count("PUT", QStringLiteral("/v1/notification-preferences")) == 1; }));
    vesko::test::runTask(model.accountActivation().signOut());
    // Waits 400 ms of real time, longer than the 200 ms delay, so the late answer has had its
    // chance to arrive and do damage.
    vesko::test::runTask(sleepFor(Clock::system(), 400ms).then([](bool) {}));
    EXPECT_FALSE(model.notificationPreferences().isLoaded());
    EXPECT_FALSE(model.notificationPreferences().isSaving());
    // 22 is neither the loaded 20 nor the saved 3, and push is true although both answers said
    // false, so these values can come only from the reset.
    EXPECT_EQ(int(model.notificationPreferences().values().dailySummaryHour), 22);
    EXPECT_TRUE(model.notificationPreferences().values().pushEnabled);
    EXPECT_EQ(model.notificationPreferences().values().summaryLanguage, QStringLiteral("ru"));
}

} // namespace

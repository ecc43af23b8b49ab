// The model's conversation hooks, summary requests and notices, push-notification taps with the
// daily summary, and the note actions.
#include "apptestsupport.h"
#include "conversationwiring.h"
#include "neighbours/usernoticefakes.h"

#include "fakesoundeffectplayer.h"
#include <conversations/engine/summarynotices.h>
#include <overlay/overlaynotices.h>
#include <service/servicecontext.h>
#include "window/statisticsarea.h"

#include "coroutinetest.h"
#include "fakehttpserver.h"
#include "testenvironment.h"
#include "iso8601.h"
#include "virtualclock.h"

#include <support/diagnosticlogger.h>

#include <mutex>

#include <overlay/fakeoverlaywindowing.h>
#include <service/fakereachability.h>
#include <service/servicerecords.h>
#include <text/insertion/fakeinsertion.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <mutex>

using namespace vesko;
using namespace vesko::app;
using namespace vesko::app::test;
using namespace std::chrono_literals;

namespace {

const QString kNoticesUser = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
const QString kOtherNoticeUser = QStringLiteral("9b2f4c1e-0d3a-4f5b-8c6d-7e8f9a0b1c2d");
const QString kConversation = QStringLiteral("8a7f3c1e-1111-4222-8333-444455556666");

// Runs the app model against fakes and a local HTTP server. A test calls build() first, then
// drives the model through its hooks and reads the outcome from the fakes. Time comes from the
// virtual clock, though waits with spinUntil() still take real time.
class ConversationCoreTest : public vesko::test::IsolatedTest {
public:
    VirtualClock clock;
    ModelRig rig{env.root() + QStringLiteral("/diag")};
    vesko::test::FakeHttpServer server;
    FakeReachability reachability;
    APISessionPool pool{Clock::system(), reachability};
    // The pointers from here to the clipboard do not own anything. They are null until build()
    // takes them from the model's services, and they dangle once the last owner of the service is
    // gone.
    FakeLearningNotices *notices = nullptr;
    FakeUserNotifications *center = nullptr;
    FakeNotificationListService *inApp = nullptr;
    vesko::test::FakeSoundEffectPlayer *sounds = nullptr;
    FakeSharePicker *picker = nullptr;
    FakeClipboard *clipboard = nullptr;
    std::vector<int> badgeClears;
    bool applicationActive = false;
    AppModel *model = nullptr;

    // The clock, the address and the stored sign-in have to be in place before rig.build(),
    // because the model picks them up while it is being built. Calling it again replaces the
    // pointers of the fixture with those of the new model.
    AppModel &build(bool signedIn, const SessionUser &user = ModelRig::user(kNoticesUser))
    {
        rig.clock = &clock;
        rig.baseURL = server.baseUrl().toString();
        if (signedIn)
            rig.storeSignedInUser(user, QStringLiteral("t1"));
        // Kept by value so that the new closure can call the earlier one without calling itself. A
        // second build() wraps this closure once more; the outer layer runs last, so its sound
        // player is the one that stays.
        auto previous = rig.configure;
        rig.configure = [this, previous](AppModel::Services &s) {
            // Has to run first: it puts in place the fakes that the casts below take.
            previous(s);
            // Requests of the model go to the local server, whatever the machine's network says.
            auto context = std::make_shared<ServiceContext>(rig.settings, nullptr, pool);
            // The dictionary uses the client of the same context as the model, so its requests
            // also go through this fixture's session pool.
            s.dictionary = std::make_unique<DictionaryManager>(context->client(), rig.settings);
            s.serviceContext = context;
            // These casts are unchecked. They rely on the rig having installed exactly these fake
            // types; a different implementation would be undefined behaviour, not a failed test.
            notices = static_cast<FakeLearningNotices *>(s.notices.get());
            center = static_cast<FakeUserNotifications *>(s.userNotifications.get());
            inApp = static_cast<FakeNotificationListService *>(s.notificationManager.get());
            auto player = std::make_shared<vesko::test::FakeSoundEffectPlayer>();
            sounds = player.get();
            s.sounds = player;
            picker = static_cast<FakeSharePicker *>(s.sharePicker.get());
            clipboard = static_cast<FakeClipboard *>(s.clipboard.get());
            // The flag is read at each call, so a test can change it after the model is built.
            s.isApplicationActive = [this] { return applicationActive; };
            s.clearBadge = [this] { badgeClears.push_back(1); };
        };
        model = &rig.build();
        if (signedIn) {
            // The stored session is taken up asynchronously, and tests that need an account would
            // otherwise run before it is there. It is EXPECT because ASSERT needs a function that
            // returns void.
            EXPECT_TRUE(vesko::test::spinUntil([&] { return model->isAuthenticated() && !rig.auth->isResolvingInitialSession(); }));
        }
        return *model;
    }
    ConversationHooks &hooks() { return rig.conversations->hooks; }
    // Moving the clock may only queue work, so the events are processed before the test looks at
    // the result.
    void advance(Duration by)
    {
        clock.advance(by);
        QCoreApplication::processEvents();
    }
    static QJsonObject body(const vesko::test::RecordedRequest &r) { return QJsonDocument::fromJson(r.body).object(); }
    // Each call makes a new random id, so a test that wants the same notice back has to keep the
    // returned value.
    SummaryCompletion completion(bool updated = false, const QString &owner = kNoticesUser) const
    {
        return {QUuid::createUuid(), owner, kConversation, QStringLiteral("Планёрка"), updated};
    }
};

// --- the recording limit warning and the small hooks --------------------------------------------

TEST_F(ConversationCoreTest, RecordingLimitWarningShowsTheLeadTimeForTenSeconds)
{
    build(true);
    const QString rest = QStringLiteral(" запись разговора остановится и сохранится. Чтобы продолжить, начни новую запись.");
    // One minute has wording of its own, without a number, so it is checked apart from the counted
    // form.
    const std::vector<std::pair<int, QString>> cases{{5, QStringLiteral("Через 5 минут") + rest},
                                                     {1, QStringLiteral("Через минуту") + rest}};
    for (const auto &[minutes, text] : cases) {
        hooks().recordingLimitApproaching(minutes);
        ASSERT_FALSE(notices->shown.empty());
        const auto &shown = notices->shown.back();
        EXPECT_EQ(shown.text, text) << minutes;
        EXPECT_EQ(shown.title, QStringLiteral("Предел записи — 2 часа"));
        EXPECT_EQ(shown.kind, overlay::LearningNoticeKind::Information);
        EXPECT_EQ(shown.duration, 10.0);
        EXPECT_EQ(shown.actionTitle, QStringLiteral("Отменить"));
        // The button has a title but no handler is attached to it.
        EXPECT_FALSE(shown.onAction);
        EXPECT_FALSE(shown.id.isNull());
    }
    // Two warnings are two notices, each with its own id, even though they come from the same
    // hook.
    EXPECT_NE(notices->shown[0].id, notices->shown[1].id);

    // A hook that outlives the model does nothing.
    auto warning = hooks().recordingLimitApproaching;
    const std::shared_ptr<overlay::LearningNotices> keptNotices = model->services().notices; // outlives the model
    rig.model.reset();
    warning(5);
    // The two cases above showed one notice each, so 2 means that the late call added nothing. It
    // is read through the kept pointer because the model no longer holds the service.
    EXPECT_EQ(static_cast<FakeLearningNotices &>(*keptNotices).shown.size(), 2u);
}

// Repeats the warning with the real overlay manager on the virtual clock, so that the replacement
// of the recording capsule and the ten seconds are checked by behaviour and not only by the values
// passed.
TEST_F(ConversationCoreTest, OnTheRealOverlayTheWarningReplacesTheCapsuleForTenSeconds)
{
    build(true);
    overlay::OverlayManager manager(clock, std::make_shared<overlay::FakeOverlayWindowing>());
    // From here on the model shows its notices on the manager, and the fixture's own notices
    // pointer must not be used in this test.
    model->services().notices = std::make_shared<overlay::OverlayNotices>(manager);
    // A reference, so the checks below see the state as it is at that moment.
    const auto &state = manager.state();
    manager.showRecording();
    manager.setProcessingHint(QStringLiteral("Ещё немного"));

    hooks().recordingLimitApproaching(5);
    EXPECT_EQ(state.mode(), overlay::OverlayState::Mode::Notification);
    ASSERT_TRUE(state.notification());
    EXPECT_EQ(state.notificationText(),
              QStringLiteral("Через 5 минут запись разговора остановится и сохранится. Чтобы продолжить, начни новую запись."));
    EXPECT_EQ(state.notificationTitle(), QStringLiteral("Предел записи — 2 часа"));
    EXPECT_EQ(state.notification()->kind, overlay::OverlayState::NotificationKind::Information);
    EXPECT_EQ(state.notificationActionTitle(), QStringLiteral("Отменить"));
    EXPECT_FALSE(state.notificationHasUndo());
    EXPECT_FALSE(state.notification()->dictionary);
    // The hint set before the warning must be gone, or it would belong to a capsule that is no
    // longer shown.
    EXPECT_FALSE(state.processingHint());
    EXPECT_TRUE(manager.hasPanel());
    EXPECT_FALSE(model->services().notices->showsDictionaryNotice());

    // The two steps surround the ten seconds: at 9.9 s the panel is still up, at 10.1 s it is
    // gone. The notification in the state is checked a second after that, at 11.1 s, since it may
    // be cleared later than the panel.
    advance(9900ms);
    EXPECT_TRUE(manager.hasPanel());
    advance(200ms);
    EXPECT_FALSE(manager.hasPanel());
    advance(1s);
    EXPECT_FALSE(state.notification());
}

TEST_F(ConversationCoreTest, DeletingAnAccountsLocalDataRemovesItsConversationsFirst)
{
    AppModel &m = build(false);
    const QString owner = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
    const QString support = env.dataHome();
    const QString conversations = m.conversationLibrary().root() + QLatin1Char('/') + owner;
    const QString transcripts = support + QStringLiteral("/Vesko/TranscriptAccounts/") + owner;
    const QString cacheKey = QStringLiteral("Vesko.transcriptCache.") + owner;
    EXPECT_EQ(m.conversationLibrary().root(), support + QStringLiteral("/Vesko/Conversations/v1")) << "the default root";
    // Leaves one trace in each of the three places an account has data: the conversations folder,
    // the transcripts folder and the settings. It is called again later, because the first
    // deletion removes them all.
    auto leaveData = [&] {
        QDir().mkpath(conversations + QStringLiteral("/9f1c2d3e-0000-4000-8000-000000000001"));
        QDir().mkpath(transcripts);
        rig.settings.setValue(cacheKey, 1);
    };
    leaveData();
    // The profile manager reaches the deletion through the hook the model installed.
    const auto deleteLocalData = m.services().profile->onDeleteLocalAccountData;
    ASSERT_TRUE(deleteLocalData);

    // An identifier the library refuses: its error comes back, the purge (which skips it) still ran.
    try {
        // The line after this one is reached only if nothing was thrown, so a swallowed error
        // fails the test.
        vesko::test::runTask(deleteLocalData(QStringLiteral("not-a-uuid")));
        ADD_FAILURE() << "the library's error is rethrown";
    } catch (const ConversationError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Некорректный идентификатор разговора"));
    }
    // The folders and the settings key were written with the lower-case id. Passing it in upper
    // case checks that the deletion brings the id to one form before it looks for them.
    vesko::test::runTask(deleteLocalData(owner.toUpper()));
    EXPECT_FALSE(QFileInfo::exists(conversations));
    EXPECT_FALSE(QFileInfo::exists(transcripts));
    EXPECT_FALSE(rig.settings.contains(cacheKey));

    // Once the model is gone only the purge runs: the conversations stay for the next start.
    leaveData();
    // The callback is a copy taken earlier, so it can still be called. The reference m is dangling
    // from here on, and only the copy, the paths and the settings are used.
    rig.model.reset();
    vesko::test::runTask(deleteLocalData(owner));
    EXPECT_TRUE(QFileInfo::exists(conversations));
    EXPECT_FALSE(QFileInfo::exists(transcripts));
    EXPECT_FALSE(rig.settings.contains(cacheKey));
}

TEST_F(ConversationCoreTest, AccountIdentityJoinsThePresentNameParts)
{
    struct Case {
        QString first, last, name;
    };
    // A space goes between the parts only when both are there. A part is taken as written: " Анна
    // " keeps its outer spaces, and two empty parts give an empty name.
    const std::vector<Case> cases{{QStringLiteral("Анна"), QStringLiteral("Петрова"), QStringLiteral("Анна Петрова")},
                                  {QString(), QStringLiteral("Петрова"), QStringLiteral("Петрова")},
                                  {QStringLiteral("Анна"), QString(), QStringLiteral("Анна")},
                                  {QString(), QString(), QString()},
                                  {QStringLiteral(" Анна "), QString(), QStringLiteral(" Анна ")}};
    auto &m = build(true);
    for (const auto &c : cases) {
        SessionUser user = ModelRig::user(kNoticesUser);
        user.firstName = c.first;
        user.lastName = c.last;
        rig.auth->setCurrentUser(user);
        const auto identity = hooks().accountIdentity();
        EXPECT_EQ(identity.accountID, kNoticesUser);
        EXPECT_EQ(identity.name, c.name) << c.first.toStdString() << "|" << c.last.toStdString();
    }
    // Without a user the id is absent, not an empty string, while the name is simply empty.
    rig.auth->setCurrentUser(std::nullopt);
    const auto none = hooks().accountIdentity();
    EXPECT_FALSE(none.accountID);
    EXPECT_TRUE(none.name.isEmpty());
    Q_UNUSED(m);
}

TEST_F(ConversationCoreTest, TextPolishingUsesTheAccountsDictionaryOnlyWhenSignedIn)
{
    auto &m = build(true);
    ASSERT_EQ(m.dictionary().activeAccountID(), kNoticesUser);
    // The learner stores the pair in the dictionary of the active account, which is why that
    // account is asserted first. The polisher then finds the word inside a sentence.
    hooks().dictionaryLearner(QStringLiteral("веско"), QStringLiteral("Vesko"));
    EXPECT_EQ(m.dictionary().correctionPairs().at(QStringLiteral("веско")), QStringLiteral("Vesko"));
    EXPECT_EQ(hooks().textPolisher(QStringLiteral("скачай веско сегодня")), QStringLiteral("скачай Vesko сегодня"));

    rig.auth->setCurrentUser(std::nullopt);
    // The same sentence as above now comes back unchanged, although the pair was learned a moment
    // ago.
    EXPECT_EQ(hooks().textPolisher(QStringLiteral("скачай веско сегодня")), QStringLiteral("скачай веско сегодня"));
}

TEST_F(ConversationCoreTest, StoppedRecordingOpensTheConversationInTheMainWindow)
{
    auto &m = build(true);
    // The signal is counted as well as the value read, since the value alone would not show a
    // second request to open the window.
    QSignalSpy actions(&m, &AppModel::trayActionChanged);
    hooks().recordingDidStop(kConversation);
    EXPECT_EQ(m.selectedTab(), AppModel::SidebarTab::Conversations);
    EXPECT_EQ(rig.conversations->opened, QStringList{kConversation});
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(m.trayAction(), AppModel::TrayAction::OpenMain);

    // The panel's open action is the same closure.
    m.setSelectedTab(AppModel::SidebarTab::History);
    // The tab was moved to the history just before, so the check after this call shows that the
    // conversation was opened anew and not left over from the first time.
    conversationPanelHooks(m).openConversation(kConversation);
    EXPECT_EQ(m.selectedTab(), AppModel::SidebarTab::Conversations);
    EXPECT_EQ(rig.conversations->opened.size(), 2);
    // The action asked for is OpenMain again, and it still has to be signalled.
    EXPECT_EQ(actions.size(), 2);
}

TEST_F(ConversationCoreTest, SummaryNavigationOnlyForTheSignedInAccount)
{
    auto &m = build(true);
    QSignalSpy actions(&m, &AppModel::trayActionChanged);
    hooks().summaryNavigationReady(kOtherNoticeUser);
    // The history is where a newly built model starts, so another account's id has changed neither
    // the tab nor the tray action.
    EXPECT_EQ(m.selectedTab(), AppModel::SidebarTab::History);
    EXPECT_EQ(actions.size(), 0);
    hooks().summaryNavigationReady(kNoticesUser);
    EXPECT_EQ(m.selectedTab(), AppModel::SidebarTab::Conversations);
    EXPECT_EQ(actions.size(), 1);
}

// Asks for a start three times: while dictating, while the dictation is being transcribed, and
// when idle. The first two are refused with a message.
TEST_F(ConversationCoreTest, PanelStartWaitsForAnIdleDictation)
{
    auto &m = build(true);
    const auto start = conversationPanelHooks(m).requestStart;
    fakeFlow(m).setRecording(true);
    start();
    fakeFlow(m).setRecording(false);
    fakeFlow(m).setTranscribing(true);
    start();
    fakeFlow(m).setTranscribing(false);
    start();
    // The outcomes arrive through the event loop, so all three are awaited before their order is
    // compared. An empty string stands for a start that was not refused.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return rig.conversations->startOutcomes.size() == 3; }));
    EXPECT_EQ(rig.conversations->startOutcomes,
              (QStringList{QStringLiteral("Заверши диктовку перед записью разговора"),
                           QStringLiteral("Заверши диктовку перед записью разговора"), QString()}));
}

// From the idle pill or Ctrl+Alt+R the model's refusal has no page to show on: the capsule
// says why and where to look, and the log has a line of it.
TEST_F(ConversationCoreTest, APanelStartWithoutThePackSaysWhyAndWhereToLook)
{
    auto &m = build(true);
    const auto start = conversationPanelHooks(m).requestStart;
    std::mutex logged;
    QStringList lines;
    DiagnosticLogger &logger = DiagnosticLogger::shared();
    // The observer holds references to the mutex and the list of this test, and the logger is a
    // shared one that outlives them, so it has to be removed before the test ends.
    const int watching = logger.addObserver([&](DiagnosticLogger::Level, const QString &category, const QString &message) {
        std::lock_guard lock(logged);
        lines << category + u' ' + message;
    });
    struct Case {
        const char *name;
        bool preparing;
        bool inPlace;
        QString told; // empty: nothing
    };
    const std::vector<Case> cases{
        {"no pack", false, false,
         QStringLiteral("Запись разговора не началась: Пакет разговоров не подготовлен. Подробности — в разделе «Разговоры» окна Vesko.")},
        {"pack preparing", true, false,
         QStringLiteral("Запись разговора не началась: Пакет разговоров ещё готовится. Ход подготовки — в разделе «Разговоры» окна Vesko.")},
        {"pack in place", false, true, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case compares the whole list, so messages of the case before must not remain in it.
        rig.flow->refusedStarts.clear();
        rig.conversations->preparingAssets = c.preparing;
        rig.conversations->assetsInPlace = c.inPlace;
        start();
        // Compared straight after the call with no wait, so the refusal has to be told
        // synchronously.
        EXPECT_EQ(rig.flow->refusedStarts, c.told.isEmpty() ? QStringList() : QStringList{c.told});
    }
    // Delivers the lines still queued while the observer is attached. The mutex is locked only
    // after this, because the observer takes the same one and would block on it.
    logger.flush();
    logger.removeObserver(watching);
    std::lock_guard lock(logged);
    // Both refusals begin with these words after the category, and the third case adds no line,
    // hence 2.
    EXPECT_EQ(lines.filter(QStringLiteral("Conversations recording not started: Пакет разговоров")).size(), 2) << lines.join(u'\n').toStdString();
}

TEST_F(ConversationCoreTest, SyncCredentialsFollowTheSignIn)
{
    auto &m = build(true);
    // The closure reads the account at each call, so one copy follows the sign-in, the sign-out
    // and the end of the model.
    const auto credentials = conversationSyncCredentials(m);
    auto now = credentials();
    EXPECT_EQ(now.baseURL, server.baseUrl().toString());
    EXPECT_EQ(now.accessToken, QStringLiteral("t1"));
    EXPECT_EQ(now.accountID, ModelRig::user(kNoticesUser).id);
    rig.auth->simulateSignOut();
    now = credentials();
    // After the sign-out the token and the account are absent together, so a caller cannot pair
    // one with a stale other.
    EXPECT_FALSE(now.accessToken);
    EXPECT_FALSE(now.accountID);
    rig.model.reset();
    now = credentials();
    // With the model gone there is nothing to ask, and an empty address is what the caller gets.
    EXPECT_TRUE(now.baseURL.isEmpty());
}

// --- summaries and questions ---------------------------------------------------------------------

QCoro::Task<QString> summaryFailure(ConversationHooks hooks)
{
    // Gives the message of a ConversationError, or an empty string when the summary succeeds.
    // Another kind of exception is not caught and comes out of runTask(). The hooks are taken by
    // value, so they live as long as the coroutine.
    try {
        co_await hooks.summarizer(QStringLiteral("Спикер 1: привет"));
    } catch (const ConversationError &error) {
        co_return error.message();
    }
    co_return QString();
}

TEST_F(ConversationCoreTest, SummaryGateRefusesWithoutTheOwnersSignIn)
{
    struct Case {
        const char *name;
        std::function<void(ConversationCoreTest &)> arrange;
    };
    // Each case takes away one condition of an otherwise permitted request: the sign-in, the
    // matching owner, a loaded owner, or the token. All four end in the same message.
    const std::vector<Case> cases{
        {"signed out", [](ConversationCoreTest &t) { t.rig.auth->simulateSignOut(); }},
        {"another account", [](ConversationCoreTest &t) { t.rig.conversations->owner = kOtherNoticeUser; }},
        {"no conversations loaded", [](ConversationCoreTest &t) { t.rig.conversations->owner.reset(); }},
        {"no token", [](ConversationCoreTest &t) { t.rig.auth->setMemoryToken(QString()); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The change made by a case stays in the model and its fakes, so each case starts from a
        // new one.
        build(true);
        // Shows that the owner matched before the change, so the refusal below comes from the
        // change itself.
        ASSERT_EQ(rig.conversations->owner, kNoticesUser);
        c.arrange(*this);
        EXPECT_EQ(vesko::test::runTask(summaryFailure(hooks())), QStringLiteral("Войди в аккаунт, чтобы сделать итоги"));
        // The server is shared by all the cases and its count adds up, so zero here also covers
        // the cases before.
        EXPECT_EQ(server.count("POST", QStringLiteral("/v1/summaries/conversation")), 0);
        rig.model.reset();
    }
}

TEST_F(ConversationCoreTest, SummaryRequestThroughTheHooks)
{
    build(true);
    // The reply has to be queued before the request is made. It holds an empty section and a name
    // without a reason, so optional parts of the format are present too.
    server.enqueue("POST", QStringLiteral("/v1/summaries/conversation"),
                   vesko::test::FakeResponse::json(200, R"({"title":"Планёрка","overview":"Кратко",
                     "sections":[{"title":"Сроки","points":["до пятницы"]},{"title":"Пусто","points":[]}],
                     "decisions":["выпускаем"],"tasks":["написать письмо"],
                     "names":[{"speaker":"Спикер 1","name":"Анна","why":"представилась"},{"speaker":"Спикер 2","name":"Олег"}],
                     "highlights":[{"turn":3,"quote":"Важно"}]})"));
    auto summarize = hooks().summarizer;
    const ConversationSummary summary = vesko::test::runTask(summarize(QStringLiteral("Спикер 1: привет")));
    const auto requests = server.requests("POST", QStringLiteral("/v1/summaries/conversation"));
    ASSERT_EQ(requests.size(), 1u);
    // The token is the one build() stored for the signed-in user.
    EXPECT_EQ(requests[0].header("authorization"), QByteArray("Bearer t1"));
    // The whole object is compared, so an additional field in the request would fail as well.
    EXPECT_EQ(body(requests[0]), (QJsonObject{{"transcript", "Спикер 1: привет"}, {"language", "ru"}}));

    EXPECT_EQ(summary.title, QStringLiteral("Планёрка"));
    // The reply's mapping is the conversations area's own; here it only has to arrive.
    EXPECT_EQ(summary.items, QStringList{QStringLiteral("написать письмо")});
    // The reply has no creation time; it is taken from the virtual clock, which does not move
    // here, so the two are exactly equal.
    EXPECT_EQ(summary.created, clock.wallNow());
    // What the user adds later starts out empty. The reply names two speakers, yet that alone does
    // not fill the voices.
    EXPECT_TRUE(summary.voices.empty() && summary.done.isEmpty() && summary.itemIDs.isEmpty());
    EXPECT_FALSE(summary.liked);
    EXPECT_FALSE(summary.feedbackReason);
}

TEST_F(ConversationCoreTest, AskRequestAndItsGate)
{
    build(true);
    server.enqueue("POST", QStringLiteral("/v1/summaries/conversation/ask"),
                   vesko::test::FakeResponse::json(200, R"({"found":"partly","answer":"Во вторник","turns":[2]})"));
    auto ask = hooks().asker;
    const ConversationAnswer answer = vesko::test::runTask(ask(QStringLiteral("Когда?"), QStringLiteral("текст")));
    // The word "partly" of the reply becomes a value of the enum, and the turn numbers arrive as
    // they were sent.
    EXPECT_EQ(answer.found, ConversationQuestion::Found::partly);
    EXPECT_EQ(answer.turns, std::vector<qint64>{2});
    const auto requests = server.requests("POST", QStringLiteral("/v1/summaries/conversation/ask"));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(body(requests[0]), (QJsonObject{{"transcript", "текст"}, {"question", "Когда?"}, {"language", "ru"}}));

    rig.auth->simulateSignOut();
    // The hooks are a parameter and not a capture: a coroutine keeps its parameters in its own
    // frame, while captures stay in the lambda object.
    const auto refused = [](ConversationHooks h) -> QCoro::Task<QString> {
        try {
            co_await h.asker(QStringLiteral("Когда?"), QStringLiteral("текст"));
        } catch (const ConversationError &error) {
            co_return error.message();
        }
        co_return QString();
    };
    EXPECT_EQ(vesko::test::runTask(refused(hooks())), QStringLiteral("Войди в аккаунт, чтобы задавать вопросы"));
    // Still the one request from before the sign-out, so the refusal came before anything was
    // sent.
    EXPECT_EQ(server.count("POST", QStringLiteral("/v1/summaries/conversation/ask")), 1);
}

TEST_F(ConversationCoreTest, ServiceFailuresPassUnchanged)
{
    build(true);
    server.enqueue("POST", QStringLiteral("/v1/summaries/conversation"),
                   vesko::test::FakeResponse::json(503, R"({"error":{"code":"busy","message":"Сервис занят"}})"));
    // Catches only the service's own error type. If the hook turned it into a ConversationError,
    // that would escape and fail the test; 0 would mean that no error came at all.
    const auto failure = [](ConversationHooks h) -> QCoro::Task<int> {
        try {
            co_await h.summarizer(QStringLiteral("текст"));
        } catch (const VeskoAPIError &error) {
            co_return error.statusCode();
        }
        co_return 0;
    };
    EXPECT_EQ(vesko::test::runTask(failure(hooks())), 503);
}

TEST_F(ConversationCoreTest, RatingsBecomeAnalyticsEvents)
{
    // Built without an account, so the ratings are shown to need no sign-in.
    build(false);
    hooks().summaryRated(true, 3, 1);
    hooks().summaryRated(false, 1, 42);
    hooks().summaryReasonRated(QStringLiteral("missing"));
    ASSERT_EQ(rig.analytics->events,
              (QStringList{QStringLiteral("conversation_summary_rated"), QStringLiteral("conversation_summary_rated"),
                           QStringLiteral("conversation_summary_feedback")}));
    const auto &props = rig.analytics->eventProperties;
    // The maps are compared whole. The first number passed to the hook is the reading time and the
    // second the recording time, so (true, 3, 1) gives 3 and 1; swapping them would show here.
    EXPECT_EQ(props[0], (QVariantMap{{"rating", "up"}, {"platform", "macos"}, {"reading_minutes", 3}, {"recording_minutes", 1}}));
    EXPECT_EQ(props[1].value("rating").toString(), QStringLiteral("down"));
    EXPECT_EQ(props[1].value("recording_minutes").toInt(), 42);
    EXPECT_EQ(props[2], (QVariantMap{{"reason", "missing"}, {"platform", "macos"}}));

    // Nothing of the model is needed.
    auto rated = hooks().summaryRated;
    rig.model.reset();
    rated(true, 1, 1);
    // Three events came before, and the hook copied from the model adds the fourth after the model
    // is gone.
    EXPECT_EQ(rig.analytics->events.size(), 4);
}

// --- summary notices -----------------------------------------------------------------------------

TEST_F(ConversationCoreTest, AFinishedSummaryReachesTheNoticeTheCentreAndTheConversationsTab)
{
    auto &m = build(true);
    rig.conversations->records = {kConversation};
    // The account's push preference is the phone's: it does not silence the desktop.
    m.notificationPreferences().setPushEnabled(false);
    QSignalSpy changes(&m, &AppModel::changed);
    // Marked as updated, which is what selects the title checked below.
    const auto notice = completion(true);
    hooks().summaryDidFinish(notice);
    EXPECT_EQ(m.summaryNotices().notice(), notice);
    EXPECT_FALSE(changes.isEmpty());
    // In the background the desktop's notification centre posts it.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return center->added.size() == 1; }));
    EXPECT_EQ(center->added[0].title, QStringLiteral("Итоги разговора обновлены"));

    // Another account's summary shows nothing.
    m.summaryNotices().setNotice(std::nullopt);
    // The notice was cleared just before, so an empty value here means that this summary was
    // turned away and not that an old one was replaced.
    hooks().summaryDidFinish(completion(false, kOtherNoticeUser));
    EXPECT_FALSE(m.summaryNotices().notice());

    QSignalSpy actions(&m, &AppModel::trayActionChanged);
    // The notice is handed over directly, so opening works although the model no longer holds one.
    m.summaryNotices().open(notice);
    EXPECT_EQ(m.selectedTab(), AppModel::SidebarTab::Conversations);
    EXPECT_EQ(rig.conversations->opened, QStringList{kConversation});
    ASSERT_EQ(actions.size(), 1);
    EXPECT_EQ(m.trayAction(), AppModel::TrayAction::OpenMain);
}

// --- push-notification taps and the daily summary -----------------------------------------------

const QByteArray kDailyReply = R"({"summary":{"id":"s-1","date":"2026-12-14","text":"Сегодня три заметки","transcript_count":3,
                                  "total_words":120,"created_at":"2026-12-14T20:00:00Z"},"is_new":true})";

TEST_F(ConversationCoreTest, TapsOfOtherTypesOnlyClearTheBadge)
{
    auto &m = build(true);
    m.handlePushNotificationTap(QStringLiteral("weekly_digest"), QStringLiteral("2026-12-14"));
    // The type is compared with its case: a capital D makes it a different type, and neither the
    // tab nor the server is touched.
    m.handlePushNotificationTap(QStringLiteral("Daily_summary"), QStringLiteral("2026-12-14"));
    EXPECT_EQ(badgeClears.size(), 2u);
    EXPECT_EQ(m.selectedTab(), AppModel::SidebarTab::History);
    vesko::test::spinUntil([] { return false; }, 50ms); // proves no fetch goes out meanwhile
    EXPECT_EQ(server.count("POST", QStringLiteral("/v1/summaries/daily")), 0);
}

TEST_F(ConversationCoreTest, DailySummaryTapWhileSignedOutSelectsTheDashboardOnly)
{
    auto &m = build(false);
    m.handlePushNotificationTap(QStringLiteral("daily_summary"), QStringLiteral("2026-12-14"));
    EXPECT_EQ(badgeClears.size(), 1u);
    // The tab changes without an account; only the request needs one.
    EXPECT_EQ(m.selectedTab(), AppModel::SidebarTab::Dashboard);
    vesko::test::spinUntil([] { return false; }, 50ms); // proves no fetch goes out meanwhile
    EXPECT_EQ(server.count("POST", QStringLiteral("/v1/summaries/daily")), 0);
}

TEST_F(ConversationCoreTest, DailySummaryTapFetchesAndOpensTheSummaryOnce)
{
    auto &m = build(true);
    // An entry of the same day is already listed: it is replaced in place, keeping its id.
    VeskoNotificationItem older;
    older.id = QStringLiteral("old");
    older.type = VeskoNotificationType::DailySummary;
    older.title = QStringLiteral("Итоги дня");
    older.metadata = VeskoNotificationMetadata{};
    // The date in the metadata is what ties this entry to the reply, which is for 2026-12-14 too.
    // It has no body or icon, so those checked below must come from the update.
    older.metadata->summaryDate = QStringLiteral("2026-12-14");
    inApp->items = {older};

    server.enqueue("POST", QStringLiteral("/v1/summaries/daily"), vesko::test::FakeResponse::json(200, kDailyReply));
    m.handlePushNotificationTap(QStringLiteral("daily_summary"), QStringLiteral("2026-12-14"));
    // The pending item is set after the reply was handled, so waiting for it also covers the
    // request and the list.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return m.pendingSummaryNotification().has_value(); }));
    const auto requests = server.requests("POST", QStringLiteral("/v1/summaries/daily"));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("authorization"), QByteArray("Bearer t1"));
    EXPECT_EQ(body(requests[0]).value("date").toString(), QStringLiteral("2026-12-14"));
    // The day alone is ambiguous across time zones, so the request carries the zone next to the
    // date.
    EXPECT_EQ(body(requests[0]).value("timezone").toString(), vesko::VeskoAPIClient::currentTimeZoneId());

    ASSERT_EQ(inApp->items.size(), 1u);
    const auto &item = inApp->items[0];
    // The reply's own id is "s-1"; the entry keeps "old", so the list still has one row for the
    // day.
    EXPECT_EQ(item.id, QStringLiteral("old"));
    EXPECT_EQ(item.type, VeskoNotificationType::DailySummary);
    EXPECT_EQ(item.title, QStringLiteral("Итоги дня"));
    EXPECT_EQ(item.body, QStringLiteral("Сегодня три заметки"));
    EXPECT_EQ(item.icon, QStringLiteral("text.document"));
    // The time of arrival on the virtual clock, not the created_at of the reply.
    EXPECT_EQ(item.createdAt, ThreadSafeISO8601Formatter::format(clock.wallNow()));
    EXPECT_FALSE(item.isRead);
    VeskoNotificationMetadata metadata;
    metadata.summaryDate = QStringLiteral("2026-12-14");
    metadata.summaryText = QStringLiteral("Сегодня три заметки");
    // Only the date and the text are filled in. The word count of 120 in the reply is not carried
    // over, and the comparison of the whole metadata would show it.
    EXPECT_EQ(item.metadata, metadata);
    EXPECT_EQ(m.pendingSummaryNotification(), item);
}

TEST_F(ConversationCoreTest, DailySummaryAfterAnAccountSwitchIsDropped)
{
    auto &m = build(true);
    auto slow = vesko::test::FakeResponse::json(200, kDailyReply);
    // Keeps the reply back long enough for the account to change while the request is under way.
    slow.delay = 300ms;
    server.enqueue("POST", QStringLiteral("/v1/summaries/daily"), slow);
    m.handlePushNotificationTap(QStringLiteral("daily_summary"), QStringLiteral("2026-12-14"));
    // The request must have reached the server before the switch, otherwise it would be made for
    // the new account and prove nothing.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return server.count("POST", QStringLiteral("/v1/summaries/daily")) == 1; }));
    // The fake counts how often its revision is looked at. A rise after the switch shows that the
    // late reply has been handled, which an unchanged list alone could not tell.
    const int checks = rig.transcripts->revisionChecks;
    rig.transcripts->setRevision(QUuid::createUuid());
    // The late reply reaches the model, which finds the account changed.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return rig.transcripts->revisionChecks > checks; })) << "the reply never came back";
    // Lets work queued by the reply run, so that an entry added late would still be seen by the
    // checks below.
    QCoreApplication::processEvents();
    EXPECT_TRUE(inApp->items.empty());
    EXPECT_FALSE(m.pendingSummaryNotification());
}

TEST(NotificationDateLabel, TodayYesterdayAndOlderInTheZoneAndNothingForABadDate)
{
    const QTimeZone moscow("Europe/Moscow");
    // Tuesday 15 December 2026, 10:00 in Moscow.
    const QDateTime now(QDate(2026, 12, 15), QTime(7, 0), Qt::UTC);
    // Moscow is three hours ahead of UTC. 2026-12-14T21:30Z is 00:30 on the 15th there, so it is
    // today, while 20:59Z is 23:59 on the 14th, so it is yesterday. From two days back the date is
    // written out, without the year even for 2025. A date without a time, a space in place of the
    // T, and plain words give an empty label.
    const std::pair<const char *, const char *> cases[] = {
        {"2026-12-15T06:05:00Z", "Сегодня, 09:05"},
        {"2026-12-15T06:05:00.250Z", "Сегодня, 09:05"},
        {"2026-12-14T21:30:00Z", "Сегодня, 00:30"}, // the day is Moscow's, not UTC's
        {"2026-12-14T06:05:00+00:00", "Вчера, 09:05"},
        {"2026-12-14T20:59:00Z", "Вчера, 23:59"},
        {"2026-12-13T20:59:00Z", "13 дек., 23:59"},
        {"2026-03-03T06:05:00Z", "3 мар., 09:05"},
        {"2025-12-16T06:05:00Z", "16 дек., 09:05"},
        {"2026-12-15", ""},
        {"2026-12-15 06:05:00", ""},
        {"", ""},
        {"вчера", ""},
    };
    for (const auto &[createdAt, label] : cases)
        EXPECT_EQ(notificationDateLabel(QString::fromUtf8(createdAt), now, moscow), QString::fromUtf8(label)) << createdAt;
}

TEST_F(ConversationCoreTest, TheBellsListShowsTheInAppListAndADailySummaryOpensIntoItsSheet)
{
    auto &m = build(true);
    const auto item = [&](QString id, VeskoNotificationType type, std::optional<QString> text) {
        VeskoNotificationItem entry;
        entry.id = std::move(id);
        entry.type = type;
        entry.title = QStringLiteral("<b>Итоги</b> дня");
        entry.body = QStringLiteral("Сегодня три заметки");
        entry.icon = QStringLiteral("text.document");
        entry.createdAt = ThreadSafeISO8601Formatter::format(clock.wallNow());
        // Without a text the entry gets no metadata at all, which is different from an empty text:
        // that one still has metadata and counts as a summary.
        if (text) {
            entry.metadata = VeskoNotificationMetadata{};
            entry.metadata->summaryDate = QStringLiteral("2026-12-14");
            entry.metadata->summaryText = *text;
            entry.metadata->summaryWords = 1024;
        }
        return entry;
    };
    inApp->addNotification(item(QStringLiteral("s-1"), VeskoNotificationType::DailySummary, QStringLiteral("1. **Работа**: релиз")));
    inApp->addNotification(item(QStringLiteral("a-1"), VeskoNotificationType::Achievement, std::nullopt));
    VeskoNotificationItem empty = item(QStringLiteral("s-2"), VeskoNotificationType::DailySummary, QString());
    empty.metadata->summaryDate = QStringLiteral("2026-12-13");
    inApp->addNotification(empty);
    inApp->addNotification(item(QStringLiteral("u-1"), VeskoNotificationType::SystemUpdate, std::nullopt));

    StatisticsArea area(m);
    statistics::StatisticsWorkspaceModel &page = *area.workspace();
    statistics::NotificationListModel &list = *page.notifications();
    // The rows keep the order in which the entries were added: s-1, a-1, s-2, u-1. The indexes
    // below depend on it.
    ASSERT_EQ(list.rowCount(), 4);
    EXPECT_EQ(list.unreadCount(), 4);
    const auto &rows = list.rows();
    EXPECT_EQ(rows[0].title, QStringLiteral("<b>Итоги</b> дня")) << "titles are passed on as written";
    EXPECT_TRUE(rows[0].dateLabel.startsWith(QStringLiteral("Сегодня, "))) << rows[0].dateLabel.toStdString();
    EXPECT_TRUE(rows[0].hasSummary);
    EXPECT_FALSE(rows[1].hasSummary) << "an achievement";
    EXPECT_TRUE(rows[2].hasSummary) << "an empty summary text counts";
    EXPECT_FALSE(rows[3].hasSummary);

    // Hidden achievements neither show nor count, and "read all" leaves them unread.
    inApp->setShowsAchievementNotifications(false);
    // With the achievement hidden the rows become s-1, s-2, u-1, so index 2 is now the update.
    EXPECT_EQ(list.rowCount(), 3);
    EXPECT_EQ(list.unreadCount(), 3);

    page.setNotificationsShown(true);
    EXPECT_EQ(inApp->readSyncs, 1) << "one synchronisation per opening";
    EXPECT_EQ(list.unreadCount(), 3) << "opening marks nothing read";
    list.activate(0);
    // Activating a row marks that entry alone, and the unread count goes from 3 to 2.
    EXPECT_EQ(inApp->readMarks, QStringList{QStringLiteral("s-1")});
    EXPECT_EQ(list.unreadCount(), 2);
    EXPECT_FALSE(page.notificationsShown()) << "the popover closes at once";
    EXPECT_FALSE(m.pendingSummaryNotification()) << "the sheet comes a quarter second later";
    // Nothing moves the virtual clock here; the quarter second passes in real time while the event
    // loop runs.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return m.pendingSummaryNotification().has_value(); }));
    EXPECT_EQ(m.pendingSummaryNotification()->id, QStringLiteral("s-1"));
    ASSERT_NE(page.summary(), nullptr);
    // The thousands are separated by a no-break space, and 1024 ends in 4, which takes the form
    // "слова".
    EXPECT_EQ(page.summary()->chips(), QStringList{QStringLiteral("1\u00A0024 слова")});

    // Copying puts the raw text, markers included, on the model's clipboard, without a sound.
    sounds->played.clear();
    // The list of sounds was emptied just before, so whatever is in it afterwards was played by
    // the copying.
    page.summary()->copy();
    const auto items = clipboard->items();
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(QString::fromUtf8(items[0].data(QStringLiteral("text/plain;charset=utf-8"))), QStringLiteral("1. **Работа**: релиз"));
    EXPECT_TRUE(sounds->played.empty());

    page.closeSummary();
    EXPECT_FALSE(m.pendingSummaryNotification()) << "closing the sheet clears the pending item";
    // The sheet's object goes away only when the event loop runs, after the pending item has been
    // cleared.
    QCoreApplication::processEvents();
    EXPECT_EQ(page.summary(), nullptr);

    // An update only gets its read mark; "read all" marks the visible rest.
    page.setNotificationsShown(true);
    // Index 2 is the system update, as the achievement is still hidden.
    list.activate(2);
    vesko::test::spinUntil([] { return false; }, 400ms); // proves no sheet comes, a summary's would within 250 ms
    EXPECT_TRUE(page.notificationsShown());
    EXPECT_FALSE(m.pendingSummaryNotification());
    list.markAllRead();
    EXPECT_EQ(list.unreadCount(), 0);
    inApp->setShowsAchievementNotifications(true);
    // "Read all" worked on the visible rows only, so the one unread entry is a-1.
    EXPECT_EQ(list.unreadCount(), 1) << "the hidden achievement comes back unread";
}

TEST_F(ConversationCoreTest, DailySummaryFailureIsLoggedOnly)
{
    auto &m = build(true);
    std::mutex linesMutex;
    QStringList lines;
    rig.logger->addObserver([&](DiagnosticLogger::Level, const QString &category, const QString &message) {
        std::lock_guard lock(linesMutex);
        // The other parts of the app log here as well, and the checks look at the first line, so
        // other categories are left out.
        if (category == QLatin1String("DailySummary"))
            lines << message;
    });
    server.enqueue("POST", QStringLiteral("/v1/summaries/daily"),
                   vesko::test::FakeResponse::json(500, R"({"error":{"code":"internal","message":"Сбой сервиса"}})"));
    m.handlePushNotificationTap(QStringLiteral("daily_summary"), QStringLiteral("2026-12-14"));
    ASSERT_TRUE(vesko::test::spinUntil([&] {
        // The flush comes before the lock, since the observer takes the same mutex while lines are
        // delivered.
        rig.logger->flush();
        std::lock_guard lock(linesMutex);
        return !lines.isEmpty();
    }));
    std::lock_guard lock(linesMutex);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("fetch failed: "))) << lines[0].toStdString();
    // The access token of the signed-in user must not end up in the log.
    EXPECT_FALSE(lines[0].contains(QStringLiteral("t1")));
    EXPECT_TRUE(inApp->items.empty());
    EXPECT_FALSE(m.pendingSummaryNotification());
    // The tab is chosen on the tap, so the failed request does not take the user back.
    EXPECT_EQ(m.selectedTab(), AppModel::SidebarTab::Dashboard);
}

// --- note actions --------------------------------------------------------------------------------

SharedTranscriptSnapshot note(const QString &raw, const QString &clean)
{
    // The id is the same in each call, so two calls describe one note. An empty second argument
    // stands for a note without processed text.
    SharedTranscriptSnapshot n;
    n.id = QStringLiteral("0b7d1c52-5a8e-4c4f-9b61-2f0e3d4c5b6a");
    n.rawText = raw;
    n.cleanText = clean;
    return n;
}

TEST_F(ConversationCoreTest, TrashFailureSetsTheFixedMessageAsNotYetShown)
{
    auto &m = build(true);
    vesko::test::runTask(m.moveNoteToTrash(note(QStringLiteral("a"), QString())));
    // The count shows that the fake was asked; the missing error shows that a successful move
    // leaves the message alone.
    EXPECT_EQ(rig.transcripts->trashed.size(), 1);
    EXPECT_FALSE(m.lastError());

    const QString message = QStringLiteral("Не удалось перенести заметку в корзину. Повтори попытку.");
    // The error has a text of its own, different from the message expected below, so passing it
    // through would be noticed.
    rig.transcripts->trashFailure = std::make_exception_ptr(VeskoAPIError::network(QStringLiteral("Локальная история недоступна.")));
    m.setLastError(message);
    m.setErrorShownInOverlay(message); // shown before: it counts as new again
    vesko::test::runTask(m.moveNoteToTrash(note(QStringLiteral("a"), QString())));
    EXPECT_EQ(m.lastError(), message);
    // The text is the same before and after, so only this flag tells that the failure was reported
    // anew. If it stayed set, a second failure in a row would look as if it had been shown
    // already.
    EXPECT_FALSE(m.errorShownInOverlay());
}

TEST_F(ConversationCoreTest, TrashFailureAfterSignOutSetsNothing)
{
    auto &m = build(true);
    rig.transcripts->trashFailure = std::make_exception_ptr(CancelledError());
    auto opened = std::make_shared<AsyncEvent>();
    // Holds the move open until the test sets the event, so the sign-out can happen in the middle
    // of it. The event is shared, as both the gate and the test need it.
    rig.transcripts->trashGate = [opened]() -> QCoro::Task<> { co_await opened->wait(); };
    auto task = m.moveNoteToTrash(note(QStringLiteral("a"), QString()));
    // The task runs up to the gate as soon as it is called, so the move is already recorded before
    // anything is awaited.
    ASSERT_EQ(rig.transcripts->trashed.size(), 1);
    rig.auth->simulateSignOut();
    rig.transcripts->setRevision(std::nullopt);
    // Only now does the move fail, when the account it was started for is gone.
    opened->set();
    vesko::test::runTask(std::move(task));
    EXPECT_FALSE(m.lastError());

    // Nobody signed in: nothing is asked of the manager.
    vesko::test::runTask(m.moveNoteToTrash(note(QStringLiteral("a"), QString())));
    // Still the one move from before, so the second call returned without reaching the manager.
    EXPECT_EQ(rig.transcripts->trashed.size(), 1);
}

TEST_F(ConversationCoreTest, CopyTakesTheNoteTextAndPlaysAtHalfVolume)
{
    auto &m = build(true);
    // Gives an empty string unless the clipboard holds exactly one item, so an extra item fails
    // the comparison too.
    const auto copied = [&] {
        const auto items = clipboard->items();
        return items.size() == 1 ? QString::fromUtf8(items[0].data(QStringLiteral("text/plain;charset=utf-8"))) : QString();
    };
    rig.settings.setValue(QStringLiteral("VeskoMac.soundVolume"), 0.8);
    m.copyNoteText(note(QStringLiteral("распознано"), QString()));
    EXPECT_EQ(copied(), QStringLiteral("распознано"));
    ASSERT_EQ(sounds->played.size(), 1u);
    EXPECT_EQ(sounds->played[0].first, InterfaceSound::copy);
    // Half of the volume in the settings: 0.8 becomes 0.4.
    EXPECT_EQ(sounds->played[0].second, 0.4f);

    rig.settings.setValue(QStringLiteral("VeskoMac.soundEnabled"), false);
    m.copyNoteText(note(QStringLiteral("распознано"), QStringLiteral("Обработано.")));
    // The processed text wins over the recognised one when it is there; above, it was empty and
    // the recognised one was copied. Turning the sound off does not stop the copying.
    EXPECT_EQ(copied(), QStringLiteral("Обработано."));
    EXPECT_EQ(sounds->played.size(), 1u);
}

TEST_F(ConversationCoreTest, ShareOpensThePickerOnlyOverAWindow)
{
    auto &m = build(false);
    m.shareText(QStringLiteral("текст")); // no window: nothing
    EXPECT_TRUE(picker->shown.empty());
    // The bounds stand for the window the picker opens over; until they are set there is none.
    picker->bounds = QRectF(0, 0, 400, 300);
    m.shareText(QStringLiteral("текст"));
    ASSERT_EQ(picker->shown.size(), 1u);
    EXPECT_EQ(picker->shown[0].first, QStringLiteral("текст"));
    // The anchor is a single point in the window's upper right: 48 in from the right edge, 400 −
    // 48 = 352, and 24 down from the top.
    EXPECT_EQ(picker->shown[0].second, QRectF(352, 24, 1, 1));
}

} // namespace

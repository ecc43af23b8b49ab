// The conversation detail page in a real window on the test desktop, over the conversations
// model on a temporary library: the processing, failed, offer, running and ready pages and the
// actions popover's pages, light and dark (screenshots in <build>/screenshots/detail-*.png),
// the dialogue page with the editing module's rows and player bar over a generated recording,
// and the dialogue's copy reaching the X11 clipboard.
#include "enginefixture.h"
#include "conversationsettle.h"

#include <controls/controlsmodule.h>
#include <controls/theme.h>
#include <conversations/detail/conversationdetailmodule.h>
#include <conversations/detail/conversationdetail.h>
#include <conversations/editing/conversationediting.h>
#include <conversations/motion/conversationmotionitems.h>
#include <conversations/people/peopleviews.h>
#include <conversations/views/conversationviews.h>
#include <notes/notesviews.h>
#include <support/wavformat.h>

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QWheelEvent>

#include <conversations/editing/scrollactivity.h>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cmath>
#include <deque>
#include <functional>

using namespace vesko;
using namespace vesko::test;

namespace {

using vesko::test::turn;


// Makes the folder when it isn't there yet. mkpath also succeeds when the folder exists, so each
// shot can call this without a check of its own.
QString shotDir()
{
    const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

// The two required properties have no default, so creation fails unless both are passed as initial
// properties, as show() does. detailOf() finds the page by the object name "page". The page fills
// the window, which lets a test compare a sheet's position in the page with the window's own size.
const QByteArray kWindow = R"(
import QtQuick
import Vesko.ConversationDetail
import Vesko.Conversations as Conversations
import Vesko.Conversations
Window {
    id: window
    required property Conversations.ConversationsEngine engine
    required property string recordID
    width: 900; height: 760
    ConversationDetailPage { id: page; objectName: "page"; anchors.fill: parent; engine: window.engine; recordID: window.recordID }
}
)";

// A test stores its records, signs in, opens a window with show() and then drives the page through
// the object detailOf() returns or through input events. The windows are locals of the test
// bodies, so they are destroyed before TearDown() runs and before the QML engine and the model
// they use are gone.
class DetailViews : public Engine {
protected:
    QQmlEngine qml;
    // One event per summary run, in the order the runs reached the hook. A run stays parked until
    // its event is set, so a test can look at the running page for as long as it needs and then
    // decide when the run goes on.
    std::deque<std::shared_ptr<AsyncEvent>> gates;
    /// The next runs end with an error whose raw text the page must never show.
    bool failing = false;

    // The base class goes first because the hook below is placed on its model. The QML modules
    // must be registered before show() compiles the window, whose imports would not resolve
    // otherwise.
    void SetUp() override
    {
        Engine::SetUp();
        controls::registerQmlModule(qml);
        notes::registerNotesViews(qml);
        registerConversationViews(qml);
        registerConversationEditingViews(qml);
        registerConversationPeopleViews(qml);
        registerConversationDetailViews(qml);
        // The services are static, shared by every ConversationDetail in the process, so
        // TearDown() has to clear them again. Just the first one, the clipboard writer, is filled
        // in; the other two stay empty.
        ConversationDetail::setServices({[](const QString &text) { QGuiApplication::clipboard()->setText(text); }, {}, {}});
        // The captured pointer lives in the lambda object, not in the coroutine's frame, and the
        // code after the wait still uses it. The hook must therefore stay in place while a run is
        // parked at its gate.
        model->hooks.summarizer = [this](QString) -> QCoro::Task<ConversationSummary> {
            // The event is shared between the deque and the coroutine's own frame. A test may pop
            // it right after setting it, and the run that is still resuming from it keeps it
            // alive.
            auto gate = std::make_shared<AsyncEvent>();
            gates.push_back(gate);
            co_await gate->wait();
            // Read after the gate opens, not when the run starts, so a test chooses the outcome
            // while the run is waiting. The refresh test starts a run with this false, sets it to
            // true and then opens the gate to make that same run fail.
            if (failing)
                throw std::runtime_error("engine: tensor shape mismatch");
            co_return summary();
        };
    }
    // The appearance and the services belong to the whole process. Left as they are, the next test
    // would begin with the last appearance show() chose and with this fixture's clipboard writer.
    void TearDown() override
    {
        controls::Theme::instance().setAppearance(QString());
        ConversationDetail::setServices({});
        Engine::TearDown();
    }

    // The same content serves as the summary stored in a record and as the answer of the summary
    // hook, so a finished run gives the texts a record started with. Each call builds a new value
    // that a test may change freely.
    ConversationSummary summary()
    {
        ConversationSummary s;
        s.overview = QStringLiteral("Анна и Борис договорились выпустить обновление к пятнице и заранее проверить макеты с дизайнером.");
        s.sections = {{QStringLiteral("Сроки"), {QStringLiteral("Сборка для тестирования — в среду"), QStringLiteral("Анна проверит макеты до четверга")}, {}}};
        s.decisions = {QStringLiteral("Выпускаем без тёмной темы, она выйдет следующим обновлением")};
        s.items = {QStringLiteral("Анна — отправить макеты дизайнеру"), QStringLiteral("Борис — собрать сборку для тестирования")};
        s.done = {1};
        s.created = kStart.addSecs(-3600);
        // Runs after the lines are in place. The long-summary test replaces the sections
        // afterwards and has to call it again.
        s.normalizeLineIDs();
        return s;
    }
    // The number n identifies the record later, in current(n) and folder(n), so records within one
    // test need different numbers. The turns follow each other without gaps, 0–40, 40–95 and
    // 95–150, and the marks 42 and 130 fall in the second and third. The duration of 1520 is far
    // longer than the turns, so a test that plays audio must set its own.
    ConversationRecord conversation(int n, ConversationRecord::State state)
    {
        ConversationRecord r = makeRecord(n, kEngineOwner, 0, state);
        r.title = QStringLiteral("Планирование релиза");
        r.duration = 1520;
        r.turns = {turn(0, 40, {0}, QStringLiteral("Давайте решим, что успеваем к пятнице."), 7),
                   turn(40, 95, {1}, QStringLiteral("Сборку для тестирования я соберу в среду."), 7),
                   turn(95, 150, {0}, QStringLiteral("Хорошо, тогда макеты я проверю до четверга."), 7)};
        r.speakerOrder = {0, 1};
        r.speakerNames[0] = QStringLiteral("Анна");
        r.speakerNames[1] = QStringLiteral("Борис");
        r.marks = {42, 130};
        return r;
    }

    /// Seconds of a quiet 440 Hz tone, as the record's audio.
    void writeRecording(int n, int seconds)
    {
        // Builds the samples as one channel of 16-bit values, two bytes each, so the buffer holds
        // seconds × sample rate × 2 bytes. The amplitude of 800 is about 2.4 % of the 16-bit
        // maximum of 32767.
        QByteArray pcm;
        const int samples = seconds * int(wav::kSampleRate);
        pcm.resize(samples * 2);
        auto *data = reinterpret_cast<qint16 *>(pcm.data());
        for (int i = 0; i < samples; ++i)
            data[i] = qint16(800 * std::sin(2 * M_PI * 440 * i / double(wav::kSampleRate)));
        // The header is made from the byte count of the samples alone, so it must be computed
        // before the two are joined. The file goes into the record's own folder under the name
        // audio.wav.
        TestEnvironment::writeFile(folder(n) + QStringLiteral("/audio.wav"), wav::canonicalHeader(quint32(pcm.size())) + pcm);
    }

    // Opens a page for one record and returns once it is at rest. The appearance is set before the
    // page is created, so its first frame is already light or dark. The caller owns the window.
    // When creation fails the result is empty and the failure is already recorded, which is why
    // tests assert the window before using it.
    std::unique_ptr<QQuickWindow> show(const QString &id, bool dark)
    {
        controls::Theme::instance().setAppearance(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        QQmlComponent component(&qml);
        // The source comes from the constant above; the address just names it, for error messages
        // and for resolving relative paths, and nothing is loaded from it.
        component.setData(kWindow, QUrl(QStringLiteral("qrc:/detailtest.qml")));
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        QObject *object = component.createWithInitialProperties({{QStringLiteral("engine"), QVariant::fromValue(model.get())},
                                                                 {QStringLiteral("recordID"), id}});
        EXPECT_NE(object, nullptr) << component.errorString().toStdString();
        if (!object)
            return {};
        auto window = std::unique_ptr<QQuickWindow>(qobject_cast<QQuickWindow *>(object));
        // A QML Window starts hidden, so it has to be shown explicitly. The wait for exposure
        // follows because an unexposed window is not rendered, and the settling below would have
        // no frames to go by.
        window->show();
        EXPECT_TRUE(spinUntil([&] { return window->isExposed(); }));
        parkPointerBeside(*window);
        settle();
        EXPECT_TRUE(settleConversationViews(*window)) << "the page never came to rest";
        return window;
    }
    // Gives null when there is no page or when its property holds another type. The object comes
    // from that window's page, so fetch it again for each window instead of keeping it from the
    // one before.
    ConversationDetail *detailOf(QQuickWindow &window)
    {
        QObject *page = window.findChild<QObject *>(QStringLiteral("page"));
        return page ? page->property("detail").value<ConversationDetail *>() : nullptr;
    }
    // Waits for the page to come to rest before grabbing it, so no shot catches a half-finished
    // transition. The name "offer" in dark gives detail-offer-dark.png. The picture is not
    // compared with anything; a test fails on the settling or on the expectations around the shot.
    void shoot(QQuickWindow &window, const QString &name, bool dark)
    {
        EXPECT_TRUE(settleConversationViews(window)) << "the page never came to rest for " << name.toStdString();
        window.grabWindow().save(shotDir() + QStringLiteral("/detail-") + name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")));
    }
};

TEST_F(DetailViews, EveryRecordStateDrawsItsPageLightAndDark)
{
    ConversationRecord processing = conversation(1, ConversationRecord::State::processing);
    ConversationRecord failed = conversation(2, ConversationRecord::State::failed);
    failed.turns.clear();
    // A ready record without a summary is what makes the main block "offer". The next record
    // differs in having one, which makes it "summary".
    ConversationRecord offer = conversation(3, ConversationRecord::State::ready);
    ConversationRecord ready = conversation(4, ConversationRecord::State::ready);
    ready.summary = summary();
    ready.source = ConversationSource{QStringLiteral("Google Meet"), QStringLiteral("chromium"), QStringLiteral("meet.google.com")};
    ConversationQuestion question;
    question.question = QStringLiteral("О чём договорились?");
    question.answer = QStringLiteral("Выпустить обновление к пятнице, тёмную тему отложить.");
    question.found = ConversationQuestion::Found::yes;
    question.moments = {40};
    ready.questions = {question};
    for (const auto &r : {processing, failed, offer, ready})
        store(r);
    signIn();
    // Processing and failed records read "failed" after a restart; the engine's reprocessing is
    // not what this test draws, so the processing page is shown from a failed record made
    // processing again in memory.
    ConversationRecord again = current(1);
    again.state = ConversationRecord::State::processing;
    model->save(again);
    settle();

    for (bool dark : {false, true}) {
        {
            // Each page has a scope of its own, so its window is destroyed before the next one
            // opens and no pointer into it can be used by mistake.
            auto window = show(processing.id, dark);
            ASSERT_TRUE(window);
            ASSERT_NE(window->findChild<QObject *>(QStringLiteral("ConversationProcessingPage")), nullptr);
            shoot(*window, QStringLiteral("processing"), dark);
        }
        {
            auto window = show(failed.id, dark);
            ASSERT_NE(window->findChild<QObject *>(QStringLiteral("ConversationFailedPage")), nullptr);
            shoot(*window, QStringLiteral("failed"), dark);
        }
        {
            auto window = show(offer.id, dark);
            ConversationDetail *detail = detailOf(*window);
            ASSERT_NE(detail, nullptr);
            EXPECT_EQ(detail->summary().mainBlock(), QStringLiteral("offer"));
            shoot(*window, QStringLiteral("offer"), dark);
        }
        {
            auto window = show(ready.id, dark);
            ConversationDetail *detail = detailOf(*window);
            ASSERT_NE(detail, nullptr);
            EXPECT_EQ(detail->summary().mainBlock(), QStringLiteral("summary"));
            // The header's source badge: the call's symbol and name.
            auto *source = window->findChild<QQuickItem *>(QStringLiteral("detail-source"));
            ASSERT_NE(source, nullptr);
            EXPECT_TRUE(source->isVisible());
            EXPECT_GT(source->width(), 14);
            shoot(*window, QStringLiteral("ready"), dark);

            detail->toggleActions();
            shoot(*window, QStringLiteral("popover"), dark);
            detail->setSharingShown(true);
            shoot(*window, QStringLiteral("popover-share"), dark);
            // Sharing is switched off before moving is switched on, so the next shot shows the
            // move page alone. The popover itself stays open between the shots and is closed
            // before the rename sheet appears.
            detail->setSharingShown(false);
            detail->setMovingShown(true);
            shoot(*window, QStringLiteral("popover-move"), dark);
            detail->setActionsShown(false);

            // The rename sheet is made on its first use, centred over the page.
            EXPECT_EQ(window->findChild<QObject *>(QStringLiteral("detail-rename-sheet")), nullptr);
            detail->startRenaming();
            QObject *rename = window->findChild<QObject *>(QStringLiteral("detail-rename-sheet"));
            ASSERT_NE(rename, nullptr);
            // The sheet exists as soon as renaming starts, but its place is measured once it
            // reports itself opened, after any opening transition. In a window of 900 × 760 its
            // centre must lie within 2 of (450, 380); a sheet 400 wide would have x = 250.
            EXPECT_TRUE(spinUntil([&] { return rename->property("opened").toBool(); }));
            // In the page's coordinates, and the page fills the window.
            EXPECT_NEAR(rename->property("x").toDouble() + rename->property("width").toDouble() / 2, window->width() / 2.0, 2);
            EXPECT_NEAR(rename->property("y").toDouble() + rename->property("height").toDouble() / 2, window->height() / 2.0, 2);
            shoot(*window, QStringLiteral("rename"), dark);
            // The light pass closes the sheet without saving and the dark pass saves. Saving
            // changes the stored title, so it is left to the last pass, after its shots; in the
            // other order the second set of pictures would show a different title.
            if (!dark) {
                detail->setRenaming(false);
                EXPECT_TRUE(spinUntil([&] { return !rename->property("visible").toBool(); }));
                EXPECT_FALSE(detail->renaming());
            } else {
                // Save renames through the engine and closes the sheet.
                auto *field = window->findChild<QQuickItem *>(QStringLiteral("conversation-rename-field"));
                auto *save = window->findChild<QQuickItem *>(QStringLiteral("conversation-rename-save"));
                ASSERT_NE(field, nullptr);
                ASSERT_NE(save, nullptr);
                field->setProperty("text", QStringLiteral("Релиз в пятницу"));
                // Emits the button's signal directly, so the handler runs without any pointer
                // event. This checks what saving does, not whether the button can be hit.
                QMetaObject::invokeMethod(save, "clicked");
                EXPECT_TRUE(spinUntil([&] { return current(4).title == QStringLiteral("Релиз в пятницу"); }));
                EXPECT_TRUE(spinUntil([&] { return !rename->property("visible").toBool() && !detail->renaming(); }));
            }
        }
    }

    // A summary run over the offer: the running skeleton. Its clock counts from the run's start
    // on the engine's virtual time, so it reads that time too.
    motion::MotionClock::setVirtualWall([this] { return clock.wallNow(); });
    // The virtual time source captures the fixture but is held by the whole process. A destructor
    // clears it on every way out, including the early return of a failed ASSERT; otherwise later
    // tests would call into a fixture that no longer exists.
    struct WallReset {
        ~WallReset() { motion::MotionClock::setVirtualWall(nullptr); }
    } wallReset;
    for (bool dark : {false, true}) {
        auto window = show(offer.id, dark);
        ConversationDetail *detail = detailOf(*window);
        ASSERT_NE(detail, nullptr);
        // The run belongs to the model, not to the window. The light pass starts it and its gate
        // stays closed, so the dark pass finds it still running and must not start another.
        // Virtual time is not advanced in between, which is why the clock reads 00:00 both times.
        if (!model->summaryJobs().isRunning(offer.id))
            detail->startSummaryFromOffer();
        settle();
        EXPECT_EQ(detail->summary().mainBlock(), QStringLiteral("running"));
        auto *progress = window->findChild<QQuickItem *>(QStringLiteral("conversation-summary-progress"));
        ASSERT_NE(progress, nullptr);
        EXPECT_EQ(progress->property("clockText").toString(), QStringLiteral("00:00"));
        EXPECT_EQ(progress->property("phrase").toString(), QStringLiteral("Читаем разговор"));
        shoot(*window, QStringLiteral("running"), dark);
    }
    // Lets the parked run finish and settle before the fixture is torn down, while the model and
    // the hook it resumes into still exist.
    for (auto &gate : gates)
        gate->set();
    settle();
}

/// Whether `item` is drawn at full opacity: its own and every ancestor's, since the buttons of a
/// line fade in as a row while each button keeps an opacity of 1.
bool drawnOpaque(const QQuickItem *item)
{
    // Multiplies the opacities from the item up to the root: a button at 1 in a row at 0.5 gives
    // 0.5 and is not yet opaque. Visibility is not looked at, so callers check that separately.
    qreal opacity = 1;
    for (; item; item = item->parentItem())
        opacity *= item->opacity();
    return opacity > 0.99;
}

/// Every text and description of the items under `root`, as assistive technologies could read them.
QStringList detailTextsUnder(QQuickItem *root)
{
    QStringList texts;
    // Follows the visual children, which includes items made by delegates. An invisible item ends
    // the walk for everything beneath it, while one that is merely transparent is still read.
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        if (!item->isVisible())
            return;
        for (const char *name : {"text", "title"}) {
            const QVariant value = item->property(name);
            // Reading a property an item doesn't have gives an invalid value, and some items may
            // use these names for other types. Both are left out by the type check.
            if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
                texts << value.toString();
        }
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    walk(root);
    return texts;
}

// Each pass goes through the whole cycle: a refresh held at its gate, a failure, a retry from the
// banner and a success that removes the banner. Both passes use the same stored record, so the
// dark one starts from the summary the light one ended with.
TEST_F(DetailViews, ARefreshDimsTheOldSummaryUnderItsBannerAndAFailureKeepsItWithoutTheErrorText)
{
    ConversationRecord ready = conversation(4, ConversationRecord::State::ready);
    ready.summary = summary();
    ready.summary->done.clear();
    store(ready);
    signIn();
    // The progress line's clock reads the engine's virtual time.
    motion::MotionClock::setVirtualWall([this] { return clock.wallNow(); });
    struct WallReset {
        ~WallReset() { motion::MotionClock::setVirtualWall(nullptr); }
    } wallReset;
    for (bool dark : {false, true}) {
        failing = false;
        auto window = show(ready.id, dark);
        ASSERT_TRUE(window);
        ConversationDetail *detail = detailOf(*window);
        ASSERT_NE(detail, nullptr);
        detail->refreshSummary();
        settle();
        ASSERT_TRUE(detail->summary().refreshing());
        auto *banner = window->findChild<QQuickItem *>(QStringLiteral("conversation-summary-update-banner"));
        ASSERT_NE(banner, nullptr);
        EXPECT_TRUE(spinUntil([&] { return banner->isVisible(); }));
        auto *progress = window->findChild<QQuickItem *>(QStringLiteral("conversation-summary-progress"));
        ASSERT_NE(progress, nullptr);
        EXPECT_EQ(progress->property("phrase").toString(), QStringLiteral("Читаем разговор"));
        EXPECT_EQ(progress->property("clockText").toString(), QStringLiteral("00:00"));
        QStringList texts = detailTextsUnder(banner);
        EXPECT_TRUE(texts.contains(QStringLiteral("Обновляем итоги"))) << texts.join(u'|').toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("Отменить"))) << texts.join(u'|').toStdString();
        auto *content = window->findChild<QQuickItem *>(QStringLiteral("refreshing-content"));
        ASSERT_NE(content, nullptr);
        EXPECT_FALSE(content->isEnabled());
        // The dimming may still be fading in, so the value is waited for. The target depends on
        // the appearance, 0.6 in dark and 0.52 in light.
        EXPECT_TRUE(spinUntil([&] { return std::abs(content->opacity() - (dark ? 0.6 : 0.52)) < 1e-6; }));
        auto *band = window->findChild<QQuickItem *>(QStringLiteral("refreshing-band"));
        ASSERT_NE(band, nullptr);
        EXPECT_TRUE(band->property("active").toBool());

        // A click on a step's check mark changes nothing while the new summary is made.
        QQuickItem *check = nullptr;
        std::function<void(QQuickItem *)> find = [&](QQuickItem *item) {
            if (check || !item->isVisible())
                return;
            // Recognises the check mark by having both properties, whatever their values:
            // isValid() is also true for a property that holds false. The first visible match in
            // depth-first order is taken and the search stops there.
            if (item->property("done").isValid() && item->property("ring").isValid()) {
                check = item;
                return;
            }
            for (QQuickItem *child : item->childItems())
                find(child);
        };
        find(window->contentItem());
        ASSERT_NE(check, nullptr);
        // Read from the store in each pass, because the retry at the end of the first pass saves a
        // new summary and the list need not be the one this test began with.
        const QList<int> before = current(4).summary->done;
        const QPointF at = check->mapToScene(QPointF(check->width() / 2, check->height() / 2));
        // Sends a real click through the window, at the mark's centre in window coordinates.
        // Emitting the mark's signal would bypass the disabled content, which is the very thing
        // that has to stop the click.
        QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
        settle();
        EXPECT_EQ(current(4).summary->done, before);
        shoot(*window, QStringLiteral("refreshing"), dark);

        // The run fails: the failed banner, the previous summary still there, no raw error.
        failing = true;
        // The run is parked at this gate with its outcome still open. The gate is popped after
        // being set so that the front of the deque is the retry's gate further down.
        ASSERT_FALSE(gates.empty());
        gates.front()->set();
        gates.pop_front();
        settle();
        EXPECT_TRUE(detail->summary().bannerFailed());
        EXPECT_TRUE(spinUntil([&] { return content->isEnabled() && std::abs(content->opacity() - 1) < 1e-6; }));
        texts = detailTextsUnder(banner);
        EXPECT_TRUE(texts.contains(QStringLiteral("Итоги не обновились"))) << texts.join(u'|').toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("Предыдущая версия сохранена. Можно попробовать ещё раз.")));
        EXPECT_TRUE(texts.contains(QStringLiteral("Повторить")));
        // Looks through the whole window, not just the banner, for a word that comes from the
        // error thrown by the hook.
        for (const QString &text : detailTextsUnder(window->contentItem()))
            EXPECT_FALSE(text.contains(QStringLiteral("tensor"))) << text.toStdString();
        EXPECT_EQ(current(4).summary->overview, summary().overview);
        auto *action = window->findChild<QQuickItem *>(QStringLiteral("conversation-summary-update-action"));
        ASSERT_NE(action, nullptr);
        shoot(*window, QStringLiteral("refresh-failed"), dark);
        // Its button starts the run again.
        failing = false;
        const QPointF button = action->mapToScene(QPointF(action->width() / 2, action->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, button.toPoint());
        settle();
        EXPECT_TRUE(detail->summary().refreshing());
        // The retry has pushed a gate of its own. Had the failed run's gate not been removed, it
        // would be set a second time here and the retry would stay parked.
        ASSERT_FALSE(gates.empty());
        gates.front()->set();
        gates.pop_front();
        settle();
        EXPECT_FALSE(detail->summary().bannerShown());
    }
}

TEST_F(DetailViews, DialogueModeShowsTheTurnRowsAndThePlayerBarLightAndDark)
{
    ConversationRecord ready = conversation(6, ConversationRecord::State::ready);
    // Matches the 160 seconds of audio written below. The player's total is then 2 × 60 + 40
    // seconds, the 02:40 expected further down.
    ready.duration = 160;
    store(ready);
    writeRecording(6, 160);
    signIn();
    for (bool dark : {false, true}) {
        auto window = show(ready.id, dark);
        ASSERT_TRUE(window);
        ConversationDetail *detail = detailOf(*window);
        ASSERT_NE(detail, nullptr);
        detail->switchMode(QStringLiteral("dialog"));
        // The player bar gets a limit of 30 seconds of its own here. The rows are looked at after
        // the page has settled again, since switching the mode and showing the bar both change the
        // layout.
        ASSERT_TRUE(spinUntil([&] { return detail->playerBarShown(); }, std::chrono::seconds(30)));
        ASSERT_TRUE(settleConversationViews(*window)) << "the dialogue never came to rest";

        // The editing module's dialogue, not a stand-in: one row per turn with its text.
        EXPECT_EQ(window->findChild<QObject *>(QStringLiteral("ConversationDialogueSlot")), nullptr);
        auto *list = window->findChild<QQuickItem *>(QStringLiteral("dialogueList"));
        ASSERT_NE(list, nullptr);
        EXPECT_TRUE(list->isVisible());
        EXPECT_GE(list->property("count").toInt(), 3);
        // Delegates hang in the visual tree only.
        QStringList texts;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (item->objectName() == QStringLiteral("turnText") && item->isVisible())
                texts << item->property("text").toString();
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        walk(list);
        for (const ConversationTurn &t : ready.turns)
            EXPECT_TRUE(texts.contains(t.text)) << t.text.toStdString();

        // The player bar over the recording: play/pause and the total time.
        auto *play = window->findChild<QQuickItem *>(QStringLiteral("playPause"));
        ASSERT_NE(play, nullptr);
        EXPECT_TRUE(play->isVisible());
        auto *total = window->findChild<QQuickItem *>(QStringLiteral("total"));
        ASSERT_NE(total, nullptr);
        EXPECT_EQ(total->property("text").toString(), QStringLiteral("02:40"));
        shoot(*window, QStringLiteral("dialogue-rows"), dark);

        // The voice's turns and the speaker count open as the people's and editing's sheets.
        detail->setTurnsOf(0);
        auto *turns = window->findChild<QObject *>(QStringLiteral("detail-turns-sheet"));
        ASSERT_NE(turns, nullptr);
        EXPECT_TRUE(spinUntil([&] { return turns->property("opened").toBool(); }));
        shoot(*window, QStringLiteral("turns-sheet"), dark);
        detail->setTurnsOf(-1);
        EXPECT_TRUE(spinUntil([&] { return !turns->property("visible").toBool(); }));
        detail->setCountShown(true);
        auto *count = window->findChild<QObject *>(QStringLiteral("detail-count-sheet"));
        ASSERT_NE(count, nullptr);
        EXPECT_TRUE(spinUntil([&] { return count->property("opened").toBool(); }));
        shoot(*window, QStringLiteral("count-sheet"), dark);
        // This sheet is closed from its own side, unlike the one before, which was closed through
        // the detail object. The flag must follow, or the page would still think the sheet is
        // open.
        QMetaObject::invokeMethod(count, "close");
        EXPECT_TRUE(spinUntil([&] { return !detail->countShown(); }));
    }
}

TEST_F(DetailViews, ASecondaryClickOnASummaryLineOpensItsMenu)
{
    ConversationRecord ready = conversation(7, ConversationRecord::State::ready);
    ready.summary = summary();
    store(ready);
    signIn();
    auto window = show(ready.id, false);
    ASSERT_TRUE(window);
    ConversationDetail *detail = detailOf(*window);
    ASSERT_NE(detail, nullptr);
    QQuickItem *line = nullptr;
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        // The type is tested by class name because QQuickTextEdit is not part of Qt's public C++
        // API. It keeps out other items that carry the same text, such as a wrapper around the
        // editor.
        if (!line && item->isVisible() && item->property("text").toString() == ready.summary->decisions.first()
            && item->inherits("QQuickTextEdit"))
            line = item;
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    walk(window->contentItem());
    ASSERT_NE(line, nullptr);
    // A point 20 from the left edge lies on the words themselves; the middle of a wide line could
    // fall beyond a short text.
    const QPointF at = line->mapToScene(QPointF(20, line->height() / 2));
    // The last button argument is the state after the event: the right button is held after the
    // press, and none is after the release.
    QMouseEvent press(QEvent::MouseButtonPress, at, at, window->mapToGlobal(at.toPoint()), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QGuiApplication::sendEvent(window.get(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, window->mapToGlobal(at.toPoint()), Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QGuiApplication::sendEvent(window.get(), &release);
    EXPECT_TRUE(spinUntil([&] { return !detail->lineMenuText().isEmpty(); }));
    shoot(*window, QStringLiteral("line-menu"), false);
}

TEST_F(DetailViews, TheWheelOverTheSummaryHidesHoverActionsUntilItHasSettled)
{
    ConversationRecord ready = conversation(8, ConversationRecord::State::ready);
    ready.summary = summary();
    store(ready);
    signIn();
    auto window = show(ready.id, false);
    ASSERT_TRUE(window);
    ConversationDetail *detail = detailOf(*window);
    ASSERT_NE(detail, nullptr);
    SummaryScrollActivity *activity = nullptr;
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        if (auto *found = qobject_cast<SummaryScrollActivity *>(item))
            activity = found;
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    // Searches again in each round until the item exists and has a width. With no size yet, its
    // centre would be its corner and the wheel could miss it.
    ASSERT_TRUE(spinUntil([&] {
        walk(window->contentItem());
        return activity && activity->width() > 0;
    }));
    // Has to be set before the first wheel step, so that the quiet time is counted on the virtual
    // clock and passes just when the test advances it.
    activity->setClock(&clock);
    const QPointF at = activity->mapToScene(QPointF(activity->width() / 2, activity->height() / 2));
    const auto wheel = [&] {
        QWheelEvent event(at, window->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QGuiApplication::sendEvent(window.get(), &event);
    };
    wheel();
    EXPECT_TRUE(detail->summaryScrolling());
    // The second step comes at 150 ms. At 300 ms just 150 have passed since it, less than 220, so
    // scrolling still holds although the first step is 300 ms old. At 380 ms it is 230 ms old and
    // scrolling has ended.
    clock.advance(std::chrono::milliseconds(150));
    wheel();
    clock.advance(std::chrono::milliseconds(150));
    EXPECT_TRUE(detail->summaryScrolling()) << "each wheel step starts the 0.22 s again";
    clock.advance(std::chrono::milliseconds(80));
    EXPECT_FALSE(detail->summaryScrolling());
}

TEST_F(DetailViews, ALongSummaryBuildsItsLaterLinesAndQuestionsAndAHoveredLineOffersItsButtons)
{
    ConversationRecord ready = conversation(9, ConversationRecord::State::ready);
    ConversationSummary s = summary();
    s.sections.clear();
    // Eight sections of six points give 48 lines, more than the first screen holds. Each text
    // carries its own numbers, from 1.1 to 8.6, so a missing line can be named.
    for (int i = 0; i < 8; ++i) {
        ConversationSummary::Section section;
        section.title = QStringLiteral("Тема %1").arg(i + 1);
        for (int k = 0; k < 6; ++k)
            section.points << QStringLiteral("Пункт %1.%2 о сроках и макетах").arg(i + 1).arg(k + 1);
        s.sections.append(section);
    }
    s.normalizeLineIDs();
    ready.summary = s;
    for (int q = 0; q < 4; ++q) {
        ConversationQuestion question;
        question.question = QStringLiteral("Вопрос %1?").arg(q + 1);
        question.answer = QStringLiteral("Ответ %1").arg(q + 1);
        question.found = ConversationQuestion::Found::yes;
        question.moments = {40};
        ready.questions.append(question);
    }
    store(ready);
    signIn();
    auto window = show(ready.id, false);
    ASSERT_TRUE(window);
    ConversationDetail *detail = detailOf(*window);
    ASSERT_NE(detail, nullptr);

    const auto textsShown = [&](const char *type) {
        QStringList texts;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (item->isVisible() && item->inherits(type))
                texts << item->property("text").toString();
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        walk(window->contentItem());
        return texts;
    };
    // Every line is made, the ones below the first screen too, and the answers under them.
    EXPECT_TRUE(spinUntil([&] { return textsShown("QQuickTextEdit").contains(QStringLiteral("Пункт 8.6 о сроках и макетах")); }));
    EXPECT_TRUE(spinUntil([&] { return textsShown("QQuickTextEdit").contains(QStringLiteral("Ответ 4")); }));
    // Taken after the last point and the last answer have appeared, so one snapshot is enough to
    // check all 48 points. Items scrolled out of view still count as visible in Qt Quick and are
    // included.
    const QStringList lines = textsShown("QQuickTextEdit");
    for (const auto &section : s.sections)
        for (const QString &point : section.points)
            EXPECT_TRUE(lines.contains(point)) << point.toStdString();

    // A line rested on shows its edit button, which opens the line's editor.
    QQuickItem *line = nullptr;
    std::function<void(QQuickItem *)> find = [&](QQuickItem *item) {
        if (!line && item->isVisible() && item->inherits("QQuickTextEdit") && item->property("text").toString() == s.sections[0].points[1])
            line = item;
        for (QQuickItem *child : item->childItems())
            find(child);
    };
    find(window->contentItem());
    ASSERT_NE(line, nullptr);
    const QPoint at = line->mapToScene(QPointF(20, line->height() / 2)).toPoint();
    // Moves to two different points, so the second is a real movement onto the line even if the
    // pointer was already resting there.
    QTest::mouseMove(window.get(), at - QPoint(0, 2));
    QTest::mouseMove(window.get(), at);
    QQuickItem *edit = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        // Cleared in every round so that the result comes from the current items. The button
        // counts once it is visible, enabled and fully faded in together with its row.
        edit = nullptr;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (!edit && item->objectName() == QStringLiteral("editLine") && item->isVisible() && item->isEnabled() && drawnOpaque(item))
                edit = item;
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        walk(window->contentItem());
        return edit != nullptr;
    }));
    shoot(*window, QStringLiteral("line-hover"), false);
    QMetaObject::invokeMethod(edit, "clicked");
    // The editor must open with the line's present text as its draft, so saving without typing
    // would leave the line as it was.
    EXPECT_TRUE(spinUntil([&] { return detail->lineDraft() == s.sections[0].points[1] && !detail->editingLineText().isEmpty(); }));
}

TEST_F(DetailViews, ARatingDownOffersItsReasonsAsChipsAndAClickStoresOne)
{
    ConversationRecord ready = conversation(8, ConversationRecord::State::ready);
    ready.summary = summary();
    store(ready);
    signIn();
    for (bool dark : {false, true}) {
        auto window = show(ready.id, dark);
        ASSERT_TRUE(window);
        ConversationDetail *detail = detailOf(*window);
        ASSERT_NE(detail, nullptr);
        auto *reasons = window->findChild<QQuickItem *>(QStringLiteral("summary-rating-reasons"));
        ASSERT_NE(reasons, nullptr);
        // The row and the column each hold the chips; the one drawn is the one to click.
        // Delegates hang in the visual tree only.
        const std::function<QQuickItem *(QQuickItem *, const QString &)> visibleNamed = [&](QQuickItem *item, const QString &name) -> QQuickItem * {
            // Skips hidden children with all they contain, so of two chips with the same name the
            // drawn one is found. The result is null while none is drawn, which is why the tests
            // below wait for the chip before reading its properties.
            for (QQuickItem *child : item->childItems()) {
                if (!child->isVisible())
                    continue;
                if (child->objectName() == name)
                    return child;
                if (QQuickItem *found = visibleNamed(child, name))
                    return found;
            }
            return nullptr;
        };
        const auto chip = [&](const QString &raw) { return visibleNamed(reasons, QStringLiteral("reason-") + raw); };
        const auto click = [&](QQuickItem *item) {
            const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
            QTest::mouseClick(window.get(), Qt::LeftButton, Qt::NoModifier, at.toPoint());
        };

        // Also gives both passes the same start: the light one ends rated down, and rating up here
        // hides the chips before the dark one begins.
        detail->rate(true);
        settle();
        EXPECT_FALSE(reasons->isVisible()) << "a useful summary asks for no reason";
        detail->rate(false);
        ASSERT_TRUE(spinUntil([&] { return reasons->isVisible() && chip(QStringLiteral("general")); }));
        for (const QString &raw : {QStringLiteral("inaccurate"), QStringLiteral("general"), QStringLiteral("missing")})
            EXPECT_FALSE(chip(raw)->property("chosen").toBool()) << raw.toStdString();
        click(chip(QStringLiteral("general")));
        ASSERT_TRUE(spinUntil([&] { return current(8).summary->feedbackReason == QStringLiteral("general"); }));
        // Looks the chip up again in every round instead of keeping the pointer, so the check
        // still holds if the chips are rebuilt when the reason is stored.
        EXPECT_TRUE(spinUntil([&] { return chip(QStringLiteral("general"))->property("chosen").toBool(); }));
        EXPECT_FALSE(chip(QStringLiteral("missing"))->property("chosen").toBool());
        shoot(*window, QStringLiteral("rating-reasons"), dark);

        // Useful again drops the reason; down once more offers the chips with none chosen.
        detail->rate(true);
        ASSERT_TRUE(spinUntil([&] { return !reasons->isVisible(); }));
        EXPECT_EQ(current(8).summary->feedbackReason, std::nullopt);
        detail->rate(false);
        ASSERT_TRUE(spinUntil([&] { return reasons->isVisible() && chip(QStringLiteral("general")); }));
        EXPECT_FALSE(chip(QStringLiteral("general"))->property("chosen").toBool());
    }
}

TEST_F(DetailViews, CopyingInDialogueModeFillsTheClipboard)
{
    ConversationRecord ready = conversation(5, ConversationRecord::State::ready);
    store(ready);
    signIn();
    auto window = show(ready.id, false);
    ConversationDetail *detail = detailOf(*window);
    ASSERT_NE(detail, nullptr);
    detail->switchMode(QStringLiteral("dialog"));
    // This record has no recording written for it, so the test waits for the page to rest and not
    // for the player bar.
    ASSERT_TRUE(settleConversationViews(*window)) << "the dialogue never came to rest";
    QQuickItem *copy = window->findChild<QQuickItem *>(QStringLiteral("detail-copy"));
    ASSERT_NE(copy, nullptr);
    QMetaObject::invokeMethod(copy, "clicked");
    // The text arrives through the clipboard service installed in SetUp() and is compared with the
    // dialogue of the stored record.
    EXPECT_TRUE(spinUntil([&] { return QGuiApplication::clipboard()->text() == current(5).dialogueText(); }));
    EXPECT_TRUE(detail->copied());
    shoot(*window, QStringLiteral("dialogue"), false);
}

} // namespace

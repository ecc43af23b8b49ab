// The post-dictation moment on the virtual clock with a fake application model, tips, field
// and panel: presentation, auto-hide, tips, copy, restyle, translation and replacement, and
// the scope guard.
#include "fakesoundeffectplayer.h"
#include "momentfakes.h"
#include "virtualclock.h"

#include <overlay/dictationmoment.h>
#include <overlay/fakeoverlaywindowing.h>
#include <overlay/momentpanels.h>
#include <overlay/windowlessoverlay.h>
#include <overlay/outputexamples.h>
#include <overlay/overlaymanager.h>

#include <controls/screenreadernotice.h>
#include <support/async.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::overlay;

namespace {

const QString kStopped = QStringLiteral("Обработка остановлена. Исходный текст сохранён.");

// Pure text functions, tested without a panel, a clock or a host. Unknown reasons, styles and
// languages are passed on purpose: each function has to answer them with a fallback or an empty
// optional.
TEST(MomentTextsTest, WordFormsHintsExamplesAndTitles)
{
    // The Russian form follows the last digit unless the last two are in the teens: 21 takes the
    // form of 1 and 122 that of 2, but 11, 111 and 112 take the form of 5.
    struct Words {
        int n;
        const char *form;
    } words[] = {{1, "слово"}, {2, "слова"}, {5, "слов"},   {11, "слов"},  {14, "слов"},
                 {21, "слово"}, {22, "слова"}, {111, "слов"}, {112, "слов"}, {122, "слова"}};
    for (const auto &row : words) {
        QStringList pieces;
        for (int i = 0; i < row.n; ++i)
            pieces << QStringLiteral("w");
        // The separator is a run of three whitespace characters and must count as one gap;
        // splitting at each character would add empty words.
        EXPECT_EQ(insertedLabel(pieces.join(QStringLiteral(" \n "))),
                  QStringLiteral("Вставлено · %1 %2").arg(row.n).arg(QString::fromUtf8(row.form)));
    }
    // Whitespace alone, the Unicode line separator included, holds no words, so the label drops
    // the number instead of saying zero.
    EXPECT_EQ(insertedLabel(QStringLiteral(" \n\u2028 ")), QStringLiteral("Текст вставлен"));
    EXPECT_EQ(momentWordCount(QStringLiteral("раз\u2029два\u0085три\tчетыре")), 4);

    // The second argument says whether the paste shortcut is on. A hint may name the chord only
    // then; otherwise it sends the user to copying.
    EXPECT_EQ(fieldHint(QStringLiteral("field-value-changed"), true),
              QStringLiteral("Окно сменилось, пока Vesko распознавал. Вернись в поле и нажми Ctrl+Shift+V"));
    EXPECT_EQ(fieldHint(QStringLiteral("no-target"), false),
              QStringLiteral("Курсор не стоял в текстовом поле. Скопируй текст и вставь его в нужное поле"));
    // This reason gives the same text with the shortcut on or off.
    EXPECT_EQ(fieldHint(QStringLiteral("password-field"), true), fieldHint(QStringLiteral("password-field"), false));
    // A program that shows no field: nothing was pasted, the notes keep the text.
    EXPECT_EQ(fieldHint(QStringLiteral("field-unknown"), true),
              QStringLiteral("Vesko не видит поле в этом окне. Текст сохранён в заметках"));
    EXPECT_EQ(fieldHint(QStringLiteral("unconfirmed-attempted"), true),
              QStringLiteral("Поле не приняло текст. Нажми Ctrl+Shift+V в нужном поле или скопируй его"));
    // The unknown reason "something" is in the list because the fallback hint must respect a
    // disabled shortcut too.
    for (const char *reason : {"no-target", "field-value-changed", "something"})
        EXPECT_FALSE(fieldHint(QString::fromLatin1(reason), false).contains(QStringLiteral("Ctrl")));
    // In a Wayland session the chord reaches the X windows only: elsewhere the text is copied.
    struct WaylandHint {
        const char *reason;
        const char *hint;
    };
    const WaylandHint wayland[] = {
        {"no-target", "Курсор не стоял в текстовом поле. Поставь его и нажми Ctrl+Shift+V (в окнах приложений X11) или "
                      "скопируй текст"},
        {"field-value-changed", "Окно сменилось, пока Vesko распознавал. Вернись в поле и нажми Ctrl+Shift+V (в окнах "
                                "приложений X11) или скопируй текст"},
        {"unconfirmed-attempted", "Поле не приняло текст. Нажми Ctrl+Shift+V в нужном поле (в окнах приложений X11) или "
                                  "скопируй его"},
    };
    for (const WaylandHint &row : wayland) {
        EXPECT_EQ(fieldHint(QString::fromLatin1(row.reason), true, true), QString::fromUtf8(row.hint)) << row.reason;
        // With the shortcut off there is no chord to qualify, so the Wayland flag must change
        // nothing.
        EXPECT_EQ(fieldHint(QString::fromLatin1(row.reason), false, true), fieldHint(QString::fromLatin1(row.reason), false))
            << row.reason;
    }
    // The Wayland flag leaves these reasons alone even with the shortcut on; only the hints in the
    // table above gain the remark about X11 windows.
    for (const char *reason : {"copy-only", "password-field", "field-unknown"})
        EXPECT_EQ(fieldHint(QString::fromLatin1(reason), true, true), fieldHint(QString::fromLatin1(reason), true)) << reason;

    EXPECT_EQ(outputExample(QStringLiteral("none"))->first, QStringLiteral("Оригинал"));
    EXPECT_EQ(outputExample(QStringLiteral("lang:ru"))->second,
              QStringLiteral("Давай завтра созвонимся около десяти и обсудим релиз."));
    EXPECT_EQ(outputExample(QStringLiteral("lang:en"))->first, QStringLiteral("English"));
    EXPECT_EQ(outputExample(QStringLiteral("brief"))->first, QStringLiteral("Коротко"));
    EXPECT_EQ(outputExample(QStringLiteral("brief"))->second, QStringLiteral("Созвон завтра в 10 — обсудим релиз."));
    // An empty or unknown language code and the styles without a sample give an empty optional, so
    // callers must test the result before reading the pair.
    for (const char *none : {"lang:", "lang:xx", "clean", "custom", "warcraft", "papuas", "raw"})
        EXPECT_FALSE(outputExample(QString::fromLatin1(none))) << none;

    EXPECT_EQ(momentStyleTitle(QStringLiteral("whatever")), QStringLiteral("Оригинал"));
    EXPECT_EQ(momentStyleTitle(QStringLiteral("custom")), QStringLiteral("Свой промт"));
    EXPECT_EQ(momentLanguageTitle(QStringLiteral("xx")), QStringLiteral("Без перевода"));
    // A language decides the label when there is one, then a style other than "none"; with neither
    // the wording is neutral.
    EXPECT_EQ(processingLabel(QStringLiteral("brief"), QString()), QStringLiteral("Стилизуем…"));
    EXPECT_EQ(processingLabel(QStringLiteral("none"), QStringLiteral("en")), QStringLiteral("Переводим…"));
    EXPECT_EQ(processingLabel(QStringLiteral("none"), QString()), QStringLiteral("Обрабатываем…"));
}

// What an account's stored style starts as: only the menu's restylings, and none beside a
// translation language.
TEST(MomentTexts, TheStoredStyleKeepsOnlyTheMenusStylesAndGivesWayToALanguage)
{
    // The match is exact and case-sensitive, so "Emoji" falls back to "none". With a language even
    // a valid style is dropped: "brief" beside "en" becomes "none".
    const struct {
        const char *style;
        const char *language;
        const char *kept;
    } cases[] = {
        {"emoji", "", "emoji"},   {"brief", "", "brief"},     {"formal", "", "formal"}, {"yoda", "", "yoda"},
        {"none", "", "none"},     {"clean", "", "none"},      {"raw", "", "none"},      {"custom", "", "none"},
        {"warcraft", "", "none"}, {"Emoji", "", "none"},      {"", "", "none"},         {"brief", "en", "none"},
        {"none", "en", "none"},   {"whatever", "de", "none"},
    };
    for (const auto &c : cases) {
        const QString style = QString::fromLatin1(c.style);
        EXPECT_EQ(keptMomentStyle(style, QString::fromLatin1(c.language)), QString::fromLatin1(c.kept)) << c.style << "/" << c.language;
        // isMomentStyle sees the style alone, so rows with a language are left out: there "brief"
        // is lost to the language though it is a menu style. "none" is kept but is no restyling,
        // hence the second condition.
        if (!*c.language) { // a restyling of the menu is kept as it is
            EXPECT_EQ(isMomentStyle(style), QString::fromLatin1(c.kept) == style && style != QLatin1String("none")) << c.style;
        }
    }
}

// Geometry and visibility go to an ordinary fake overlay panel, registered like the capsule's.
// Calls for the key state, the view and the keyboard are counted, so tests can check who took the
// keyboard; freezing and fading do nothing.
class FakeMomentPanel final : public MomentPanel {
public:
    FakeOverlayPanel inner;
    int keys = 0;
    int resets = 0;
    FakeMomentPanel(const QSizeF &size, std::vector<FakeOverlayPanel *> *registry)
        : inner(FakeOverlayPanel::Role::Capsule, size, registry)
    {
    }
    QRectF frame() const override { return inner.frame(); }
    void setSize(const QSizeF &size) override { inner.setSize(size); }
    void setOrigin(const QPointF &origin) override { inner.setOrigin(origin); }
    void orderFront() override { inner.orderFront(); }
    void orderOut() override { inner.orderOut(); }
    bool isVisible() const override { return inner.isVisible(); }
    void setInputShape(const InputShape &shape) override { inner.setInputShape(shape); }
    void freeze() override {}
    void fadeOut(double) override {}
    void makeKey() override { ++keys; }
    void resetView() override { ++resets; }
    // Sets the focus that hasFocus reports. Nothing in the fake clears it again, so a test sets
    // focused to false itself to play the user going back to the field.
    void takeKeyboard() override
    {
        ++keyboardTakes;
        focused = true;
    }
    bool hasFocus() const override { return focused; }
    int keyboardTakes = 0;
    bool focused = false;
};

// The way back from the overlay manager to the moment: the manager asks here whether the panel is
// on screen and passes new positions on. Visibility copes with a null moment, repositioning does
// not, so the pointer must be set before the manager can call it.
struct MomentApp : OverlayAppHooks {
    DictationMoment *moment = nullptr;
    bool isDictationBusy() const override { return false; }
    bool isMomentPanelVisible() const override { return moment && moment->panelVisible(); }
    void repositionMoment(const ScreenArea &screen, double bottom) override { moment->reposition(screen, bottom); }
};

// Wires a real manager and a real moment to fakes on one virtual clock. Members are built in the
// order of their declaration: the clock comes before those that take it, and the registry before
// the moment, so it outlives the panels the moment owns.
class MomentTest : public ::testing::Test {
protected:
    MomentTest()
        : windowing(std::make_shared<FakeOverlayWindowing>())
        , manager(clock, windowing)
        , host(std::make_shared<FakeHost>(clock))
        , target(std::make_shared<FakeTarget>(clock))
        , moment(clock, windowing, [this](DictationMoment &, const QSizeF &size) {
            // The moment owns the panel; lastPanel is a bare pointer to the newest one. It is
            // valid only while that panel lives, and each panel built later replaces it, with its
            // counters back at zero.
            auto panel = std::make_unique<FakeMomentPanel>(size, &registry);
            lastPanel = panel.get();
            return panel;
        })
    {
        moment.setOverlayManager(&manager);
        moment.setSoundPlayer(sounds);
        // The pointer is set before setup hands the hooks to the manager.
        app->moment = &moment;
        manager.setup(app);
        note.id = QStringLiteral("note-1");
        note.language = QStringLiteral("ru");
        note.rawText = QStringLiteral("ну привет как дела.");
        note.cleanText = QStringLiteral("Привет, как дела.");
    }

    // Presents the fixture's note with the panel allowed, no rich text and a certain outcome.
    // Tests that need an uncertain insertion, rich text, no panel or no target call moment.present
    // themselves.
    void present(const QString &text = QStringLiteral("Привет, как дела."), bool inserted = true,
                 std::optional<QString> reason = std::nullopt)
    {
        moment.present(host, note, text, target, inserted, true, std::nullopt, false, reason);
    }
    void advance(double s)
    {
        // Time moves first, then the event loop runs. It runs several rounds because handling one
        // queued event may queue another. advance(0) therefore only delivers what is already
        // queued.
        clock.advance(vesko::seconds(s));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    VirtualClock clock;
    std::shared_ptr<FakeOverlayWindowing> windowing;
    OverlayManager manager;
    std::shared_ptr<MomentApp> app = std::make_shared<MomentApp>();
    std::shared_ptr<FakeHost> host;
    std::shared_ptr<FakeTarget> target;
    std::vector<FakeOverlayPanel *> registry;
    FakeMomentPanel *lastPanel = nullptr;
    DictationMoment moment;
    std::shared_ptr<vesko::test::FakeSoundEffectPlayer> sounds = std::make_shared<vesko::test::FakeSoundEffectPlayer>();
    MomentNote note;
};

TEST_F(MomentTest, PresentShowsTheCollapsedPanelAndHidesAfterNineSeconds)
{
    ASSERT_TRUE(windowing->idle());
    manager.showProcessing();
    manager.hide(); // a fading capsule under the growing panel
    ASSERT_EQ(manager.fadingPanelCount(), 1u);
    present();
    ASSERT_TRUE(moment.panelVisible());
    // Centred on the 1920 wide screen with its lower edge at 1040: x = 960 - 250 = 710 and y =
    // 1040 - 120 = 920.
    EXPECT_EQ(moment.panel()->frame(), QRectF(960 - 250, 1040 - 120, 500, 120));
    EXPECT_EQ(manager.fadingPanelCount(), 0u);
    EXPECT_FALSE(windowing->idle());
    EXPECT_EQ(moment.insertedLabelText(), QStringLiteral("Вставлено · 3 слова"));
    EXPECT_TRUE(host->tipsObject.log.contains(QStringLiteral("success:note-1")));
    EXPECT_TRUE(host->tipsObject.log.contains(QStringLiteral("history:brief")));
    EXPECT_EQ(moment.dismissAt(), clock.wallNow().addSecs(9));

    // The fade counts towards the nine seconds. The check after the next 8.5 s therefore holds
    // only while kFadeSeconds is under half a second; the last 0.5 s then passes the limit in any
    // case.
    advance(OverlayManager::kFadeSeconds); // the capsule's fade ends: no idle pill beside the panel
    EXPECT_FALSE(windowing->idle());
    advance(8.5);
    EXPECT_TRUE(moment.panelVisible());
    advance(0.5);
    EXPECT_FALSE(moment.hasPanel());
    EXPECT_TRUE(windowing->idle()); // the pill comes back
    EXPECT_EQ(moment.text(), QStringLiteral("Привет, как дела.")); // hide keeps the moment

    // An expanded panel never hides by itself and takes the keyboard.
    moment.show(true);
    EXPECT_EQ(moment.panel()->frame().size(), QSizeF(500, 500));
    EXPECT_EQ(lastPanel->keys, 1);
    advance(60);
    EXPECT_TRUE(moment.panelVisible());
}

TEST_F(MomentTest, AScreenReaderHearsTheResultWithItsWordsAndTheKeyToThePanel)
{
    using controls::ScreenReaderNotice;
    // The sentence about the key needs a finished sentence before it: a text without a final mark
    // gets a period, one ending in a question mark gets none. Without a key name the text is
    // spoken as it is.
    struct Row {
        QString text;
        bool inserted;
        bool uncertain;
        QString reason;
        QString keyName;
        QString said;
    } rows[] = {
        {QStringLiteral("Привет, как дела."), true, false, {}, {}, QStringLiteral("Вставлено, 3 слова: Привет, как дела.")},
        {QStringLiteral("раз"), true, false, {}, QStringLiteral("Ctrl+Alt+P"),
         QStringLiteral("Вставлено, 1 слово: раз. Действия с текстом: Ctrl+Alt+P.")},
        {QStringLiteral("Как слышно?"), true, false, {}, QStringLiteral("Ctrl+Alt+P"),
         QStringLiteral("Вставлено, 2 слова: Как слышно? Действия с текстом: Ctrl+Alt+P.")},
        {QStringLiteral("раз два три четыре пять"), false, true, {}, {},
         QStringLiteral("Текст готов, 5 слов: раз два три четыре пять")},
        // Not inserted: why, and the words, which the user may still copy.
        {QStringLiteral("раз два"), false, false, QStringLiteral("no-target"), {},
         QStringLiteral("Не удалось вставить. ") + fieldHint(QStringLiteral("no-target"), true) + QStringLiteral(". Текст, 2 слова: раз два")},
    };
    for (const Row &row : rows) {
        moment.setPanelKeyName(row.keyName);
        // Each call presents anew over the previous row, and lastText holds only the latest
        // announcement, so the check has to follow directly.
        moment.present(host, note, row.text, target, row.inserted, true, std::nullopt, row.uncertain,
                       row.reason.isEmpty() ? std::nullopt : std::optional<QString>(row.reason));
        EXPECT_EQ(ScreenReaderNotice::lastText(), row.said);
    }
    // Without a panel (nothing grows from the capsule) the key reaches nothing and is not named.
    moment.setPanelKeyName(QStringLiteral("Ctrl+Alt+P"));
    // The sixth argument is false here, so no panel opens; the key name is set all the same and
    // must stay out of the announcement.
    moment.present(host, note, QStringLiteral("раз"), target, true, false, std::nullopt, false, std::nullopt);
    EXPECT_EQ(ScreenReaderNotice::lastText(), QStringLiteral("Вставлено, 1 слово: раз"));
}

TEST_F(MomentTest, APanelThatHasTheKeyboardWaitsForItsUser)
{
    present();
    moment.focusPanel();
    ASSERT_EQ(lastPanel->keyboardTakes, 1);
    // Four full periods pass while the panel has the focus, so the timer must keep putting the
    // hiding off, not just skip it once.
    advance(9 * 4);
    EXPECT_TRUE(moment.panelVisible()); // read, not timed out
    lastPanel->focused = false;         // the user went back to the field
    // Once the focus is gone, one more period is enough to hide the panel. The delivery itself is
    // kept, which holdsDelivery reports.
    advance(9);
    EXPECT_FALSE(moment.hasPanel());
    ASSERT_TRUE(moment.holdsDelivery());

    // Hidden by its timer while its result was still read: the key opens the same delivery
    // again, with the keyboard in it.
    moment.focusPanel();
    ASSERT_TRUE(moment.panelVisible());
    // One, not two: the hidden panel is gone and lastPanel now points to a new one. It opens
    // collapsed, with the delivered text unchanged.
    EXPECT_EQ(lastPanel->keyboardTakes, 1);
    EXPECT_EQ(moment.text(), QStringLiteral("Привет, как дела."));
    EXPECT_FALSE(moment.expanded());

    // A panel kept out meanwhile (a replacement runs) takes no keyboard.
    present();
    // Taken off the screen behind the moment's back, the panel still exists but is not visible;
    // focusPanel must neither show it nor give it the keyboard.
    moment.panel()->orderOut();
    moment.focusPanel();
    EXPECT_EQ(lastPanel->keyboardTakes, 0);

    // A new dictation or another session ends what the key reaches.
    struct Row {
        const char *what;
        std::function<void()> end;
    } rows[] = {
        {"a new dictation", [this] { moment.dismiss(); }},
        {"a sign-out", [this] { host->scope = QStringLiteral(":1:rev"); }},
    };
    for (const Row &row : rows) {
        // Puts back the scope that the sign-out row changes, so every row starts with a delivery
        // that belongs to the current session.
        host->scope = QStringLiteral("user:1:rev");
        present();
        advance(9);
        ASSERT_FALSE(moment.hasPanel()) << row.what;
        // The panel has already timed out here, so what ends is only the kept delivery: focusPanel
        // must then open nothing.
        row.end();
        EXPECT_FALSE(moment.holdsDelivery()) << row.what;
        moment.focusPanel();
        EXPECT_FALSE(moment.hasPanel()) << row.what;
    }
}

TEST_F(MomentTest, TipsWaitTwentySecondsAndPauseWhileHovered)
{
    // The fake tips object hands out this tip when the moment asks. A tip makes the panel narrower
    // and taller, 446 by 260, and extends its time from nine seconds to twenty.
    host->tipsObject.offer = MomentTip::Styles;
    present(QStringLiteral("раз два три"));
    EXPECT_TRUE(host->tipsObject.log.contains(QStringLiteral("choose:3:1:1")));
    ASSERT_EQ(moment.tip(), MomentTip::Styles);
    EXPECT_EQ(moment.panel()->frame().size(), QSizeF(446, 260));
    advance(15);
    moment.setHovering(true);
    // While the pointer is over the panel there is no hiding time at all, so the 30 s that follow
    // cannot use it up.
    EXPECT_FALSE(moment.dismissAt());
    advance(30);
    EXPECT_TRUE(moment.panelVisible());
    // Leaving starts a full twenty seconds again, not the five left from before: the panel is
    // still there after 19.9 s and goes with the last 0.1 s.
    moment.setHovering(false);
    advance(19.9);
    EXPECT_TRUE(moment.panelVisible());
    advance(0.1);
    EXPECT_FALSE(moment.hasPanel());

    // Choosing the tip opens the style menu expanded and widens the panel.
    present(QStringLiteral("раз два три"));
    // Taking the tip uses it up and opens the menu it speaks of; initialMenu 0 is the style menu.
    moment.chooseTip();
    EXPECT_FALSE(moment.tip());
    EXPECT_TRUE(moment.expanded());
    EXPECT_EQ(moment.initialMenu(), 0);
    EXPECT_EQ(moment.panel()->frame().size(), QSizeF(500, 500));
    EXPECT_TRUE(host->tipsObject.log.contains(QStringLiteral("presented:0:0")));
}

TEST_F(MomentTest, NoSuccessAndNoTipForFailedOrEmptyDeliveries)
{
    host->tipsObject.offer = MomentTip::Translation;
    // Success needs an insertion that is certain, is no voice edit and has at least one word. A
    // device-only note or a recording in progress still counts as a success but rules out the tip,
    // so only the last row gets one.
    struct Row {
        QString text;
        bool inserted;
        bool uncertain;
        bool voiceEdit;
        bool deviceOnly;
        bool recording;
        bool success;
        bool tip;
    } rows[] = {
        {QStringLiteral("раз два"), false, false, false, false, false, false, false},
        {QStringLiteral("раз два"), true, true, false, false, false, false, false},
        {QStringLiteral("раз два"), true, false, true, false, false, false, false},
        {QStringLiteral("  \n "), true, false, false, false, false, false, false},
        {QStringLiteral("раз два"), true, false, false, true, false, true, false},
        {QStringLiteral("раз два"), true, false, false, false, true, true, false},
        {QStringLiteral("раз два"), true, false, false, false, false, true, true},
    };
    for (const auto &row : rows) {
        // The log grows with each presentation; without clearing it, a success from an earlier row
        // would satisfy a later one.
        host->tipsObject.log.clear();
        host->voiceEdit = row.voiceEdit;
        host->recording = row.recording;
        note.deviceOnly = row.deviceOnly;
        moment.present(host, note, row.text, target, row.inserted, true, std::nullopt, row.uncertain, std::nullopt);
        EXPECT_EQ(host->tipsObject.log.contains(QStringLiteral("success:note-1")), row.success) << row.text.toStdString();
        EXPECT_EQ(moment.tip().has_value(), row.tip);
        EXPECT_TRUE(moment.panelVisible()); // the panel opens all the same
    }
    // A paste the program took, though nothing read it back.
    moment.present(host, note, QStringLiteral("раз"), target, false, true, std::nullopt, true,
                   QStringLiteral("unconfirmed-consumed"));
    EXPECT_EQ(moment.uncertainLabelText(), QStringLiteral("Текст передан"));
    EXPECT_EQ(moment.fixTitle(), QString());
    // A browser that shows no page: why, and the one fix, taken with one press; the hint then
    // says what to do next, and the panel offers it no more.
    present(QStringLiteral("раз"), false, QStringLiteral("browser-no-tree:chromium"));
    EXPECT_TRUE(moment.fieldHintText().contains(QStringLiteral("только если запущен с доступностью")))
        << moment.fieldHintText().toStdString();
    EXPECT_EQ(moment.fixTitle(), QStringLiteral("Запускать с доступностью"));
    // The offered fix needs room, so the panel is higher than the plain collapsed 120.
    EXPECT_GT(moment.panelSize().height(), 120);
    moment.takeFix();
    EXPECT_EQ(host->launchersMade, QStringList{QStringLiteral("chromium")});
    EXPECT_TRUE(moment.fieldHintText().startsWith(QStringLiteral("Готово. Закрой"))) << moment.fieldHintText().toStdString();
    EXPECT_EQ(moment.fixTitle(), QString());
    // The fix is used up by the first press, so a second one must not make another launcher.
    moment.takeFix();
    EXPECT_EQ(host->launchersMade.size(), 1);
    host->launcherFailure = QStringLiteral("У тебя уже есть свой ярлык этой программы, Vesko его не меняет.");
    present(QStringLiteral("раз"), false, QStringLiteral("browser-no-tree:chromium"));
    moment.takeFix();
    // When the host refuses, its own message takes the place of the hint word for word.
    EXPECT_EQ(moment.fieldHintText(), *host->launcherFailure);
    // A failed insertion shows its hint.
    present(QStringLiteral("раз"), false, QStringLiteral("field-value-changed"));
    EXPECT_EQ(moment.fieldHintText(), fieldHint(QStringLiteral("field-value-changed"), true));
    // The setting works on a presentation already on screen: its hint is worded again without the
    // chord.
    moment.setPasteShortcutEnabled(false);
    EXPECT_FALSE(moment.fieldHintText().contains(QStringLiteral("Ctrl")));
}

// Picking a language sets the style to "none" and picking a real style clears the language.
// Picking "none" is the exception: it takes nothing over, so "de" stays.
TEST_F(MomentTest, StylesAndLanguagesExcludeEachOther)
{
    present();
    moment.selectLanguage(QStringLiteral("en"));
    EXPECT_EQ(moment.style(), QStringLiteral("none"));
    moment.selectStyle(QStringLiteral("brief"));
    EXPECT_EQ(moment.language(), QString());
    moment.selectLanguage(QStringLiteral("de"));
    moment.selectStyle(QStringLiteral("none"));
    EXPECT_EQ(moment.language(), QStringLiteral("de"));
    EXPECT_TRUE(host->tipsObject.log.contains(QStringLiteral("used:0")));
    EXPECT_TRUE(host->tipsObject.log.contains(QStringLiteral("used:1")));
}

TEST_F(MomentTest, CopyConfirmsForOneAndAHalfSecondsAfterTheLastPress)
{
    // Plain and rich text are given together, because copy must put both on the clipboard.
    moment.present(host, note, QStringLiteral("текст"), target, true, true, QByteArray("{\\rtf1 текст}"), false,
                   std::nullopt);
    moment.copy();
    EXPECT_EQ(host->clipboard, QStringLiteral("текст"));
    EXPECT_EQ(host->clipboardRich, QByteArray("{\\rtf1 текст}"));
    ASSERT_EQ(sounds->played.size(), 1u);
    EXPECT_EQ(sounds->played[0].first, vesko::controls::InterfaceSound::copy);
    EXPECT_FLOAT_EQ(sounds->played[0].second, 0.4f) << "the copy sound plays at half the volume";
    EXPECT_TRUE(moment.copied());
    advance(1.0);
    // The second press, at 1.0 s, restarts the 1.5 s. At 2.0 s the first press alone would have
    // run out, but the confirmation stays until 2.5 s.
    moment.copy();
    advance(1.0);
    EXPECT_TRUE(moment.copied());
    advance(0.5);
    EXPECT_FALSE(moment.copied());

    // After a sign-out every button is inert, and copy closes the panel.
    host->scope = QStringLiteral(":1:rev");
    moment.selectStyle(QStringLiteral("brief"));
    moment.apply();
    EXPECT_FALSE(moment.busy());
    moment.copy();
    EXPECT_FALSE(moment.hasPanel());
    EXPECT_EQ(moment.text(), QString());
}

TEST_F(MomentTest, TranslationReplacesTheDeliveredTextInTheField)
{
    host->output = std::nullopt;
    present(QStringLiteral("Привет, как дела."));
    // The result is read from the stored note by its version id, so the stored note must hold
    // "version-1" before apply runs.
    note.stylizations = {{QStringLiteral("version-1"), QStringLiteral("translation:en"), QStringLiteral("Hi, how are you?")}};
    host->stored = note;
    moment.show(true);
    moment.selectLanguage(QStringLiteral("en"));
    moment.apply();
    EXPECT_TRUE(moment.busy());
    EXPECT_EQ(moment.processingLabelText(), QStringLiteral("Переводим…"));
    // The text in the field is translated, from its own language.
    EXPECT_EQ(host->log.filter(QStringLiteral("transform:")).value(0),
              QStringLiteral("transform:-:en:Привет, как дела.:ru"));
    // The operation has two stages, and each gets its own advance: first the transformation, whose
    // result is set while the panel hides, then the replacement in the field, after which the
    // panel returns collapsed.
    advance(1);
    EXPECT_EQ(moment.text(), QStringLiteral("Hi, how are you?"));
    EXPECT_TRUE(moment.transformed());
    EXPECT_TRUE(host->log.contains(QStringLiteral("version:version-1")));
    EXPECT_FALSE(moment.panelVisible()); // hidden while the field is being replaced
    advance(0.5);
    ASSERT_EQ(target->replacements.size(), 1);
    // A stored version goes in as it stands (its final punctuation kept; a period after "Привет.").
    EXPECT_EQ(target->replacements.front(), QStringLiteral("Hi, how are you?."));
    EXPECT_TRUE(moment.inserted());
    // The moment remembers the version's own text, not the form fitted to the field, which has one
    // more period.
    EXPECT_EQ(moment.lastDeliveredText(), QStringLiteral("Hi, how are you?"));
    EXPECT_EQ(moment.lastDeliveredLanguage(), QStringLiteral("en"));
    EXPECT_TRUE(host->log.contains(QStringLiteral("cache:1")));
    EXPECT_TRUE(host->log.contains(QStringLiteral("track:Hi, how are you?")));
    EXPECT_TRUE(moment.panelVisible());
    EXPECT_FALSE(moment.expanded());
    EXPECT_FALSE(moment.busy());

    // Back to the original: the note's clean text, trimmed and without its final period.
    moment.restoreOriginal();
    EXPECT_FALSE(moment.transformed());
    moment.replaceDelivered();
    advance(0.5);
    EXPECT_EQ(target->replacements.back(), QStringLiteral("Привет, как дела."));
}

TEST_F(MomentTest, TheTextBeforeTheCaretIsCutBetweenCharacters)
{
    // 2,001 UTF-16 units, 2,000 characters: a cut by units would begin inside the emoji.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // The limit is 2,000 characters, counted from the caret backwards, and the emoji is one
    // character of two units. In the second row "ab" makes 2,002 characters, so exactly those two
    // fall away and the emoji stays whole.
    const struct {
        const char *name;
        QString field, before;
    } cases[] = {
        {"an emoji at the cut", emoji + QString(1999, u'а'), emoji + QString(1999, u'а')},
        {"longer than the limit", QStringLiteral("ab") + emoji + QString(1999, u'а'), emoji + QString(1999, u'а')},
        {"plain text", QStringLiteral("Начало "), QStringLiteral("Начало ")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        target->value = c.field;
        present();
        moment.replaceDelivered();
        advance(0.5);
        EXPECT_EQ(host->fittedBefore, c.before);
        // An assertion rather than an expectation, since front() must not be called on an empty
        // string.
        ASSERT_FALSE(host->fittedBefore.isEmpty());
        EXPECT_FALSE(host->fittedBefore.front().isLowSurrogate());
    }
}

TEST_F(MomentTest, CustomStyleGoesBackToTheDictatedTextWithoutARequest)
{
    target->value = QStringLiteral("Начало ");
    // The delivered text differs from the note's clean text, so the checks can tell which of the
    // two the custom style goes back to.
    present(QStringLiteral("другой текст"));
    moment.show(true);
    moment.selectStyle(QStringLiteral("custom"));
    moment.apply();
    // No time passes, only queued events run: the text is ready without waiting for the model. The
    // replacement in the field still needs the half second below.
    advance(0);
    EXPECT_TRUE(host->log.filter(QStringLiteral("transform:")).isEmpty());
    EXPECT_EQ(moment.text(), QStringLiteral("Привет, как дела."));
    EXPECT_TRUE(moment.transformed());
    advance(0.5);
    ASSERT_EQ(target->replacements.size(), 1);
    EXPECT_EQ(target->replacements.front(), QStringLiteral("Привет, как дела")); // trimmed, no final period
}

// One fixture runs through the failures in turn, so the steps depend on each other: the style
// chosen for the cancelled run is still set when the next two apply again.
TEST_F(MomentTest, FailuresOfTheOperation)
{
    present();
    moment.show(true);

    // Both a style and a language: nothing happens.
    moment.selectStyle(QStringLiteral("brief"));
    host->output = QStringLiteral("en");
    moment.present(host, note, QStringLiteral("x"), target, true, false, std::nullopt, false, std::nullopt);
    // The menus cannot produce this pair, because each choice clears the other. It comes from the
    // host's defaults, which present reads, and apply must refuse it without becoming busy.
    host->style = QStringLiteral("brief");
    moment.present(host, note, QStringLiteral("x"), target, true, false, std::nullopt, false, std::nullopt);
    EXPECT_EQ(moment.style(), QStringLiteral("brief"));
    EXPECT_EQ(moment.language(), QStringLiteral("en"));
    moment.apply();
    EXPECT_FALSE(moment.busy());
    // Clears the defaults again, or the presentations below would start with the conflicting pair
    // and apply would do nothing.
    host->style.reset();
    host->output.reset();

    // Cancelled while the model works: the field keeps its text.
    present();
    moment.show(true);
    moment.selectStyle(QStringLiteral("brief"));
    moment.apply();
    // Short enough that the model is still working. The cancelled run must leave its message, end
    // the busy state and write nothing to the field.
    advance(0.3);
    moment.cancelOperation();
    advance(0.1);
    EXPECT_EQ(moment.error(), kStopped);
    EXPECT_FALSE(moment.busy());
    EXPECT_TRUE(target->replacements.isEmpty());

    // The model fails: its message.
    host->failTransform = true;
    moment.apply();
    advance(1);
    EXPECT_EQ(moment.error(), QStringLiteral("Сервис недоступен"));
    host->failTransform = false;
    // A failure nobody worded: a Russian sentence, its code only in the log.
    host->breakTransform = true;
    moment.apply();
    advance(1);
    EXPECT_EQ(moment.error(), QStringLiteral("Неизвестная ошибка"));
    host->breakTransform = false;

    // The stored version is missing.
    host->stored = note; // no stylizations
    // Removes the message of the step before, so the next check sees the one this step produces.
    // The transformation itself succeeds here; reading its version from the stored note is what
    // fails.
    moment.setErrorText(QString());
    moment.apply();
    advance(1);
    EXPECT_EQ(moment.error(), QStringLiteral("Не удалось прочитать запись."));

    // No captured field.
    note.stylizations = {{QStringLiteral("version-1"), QStringLiteral("brief"), QStringLiteral("Коротко.")}};
    host->stored = note;
    // The version can be read now, but the target is null. The result is kept and the message
    // sends the user to copying it.
    moment.present(host, note, QStringLiteral("Привет, как дела."), nullptr, true, true, std::nullopt, false,
                   std::nullopt);
    moment.show(true);
    moment.selectStyle(QStringLiteral("brief"));
    moment.apply();
    advance(1);
    EXPECT_EQ(moment.error(), QStringLiteral("Не удалось найти поле. Скопируй результат и вставь вручную."));
}

TEST_F(MomentTest, APasteNothingConfirmedReadsCopiedWhenItsTextStayedOnTheClipboard)
{
    // Not inserted yet uncertain: neither a success nor a plain failure. The reason picks the
    // label, and text left on the clipboard needs no hint, while an unknown outcome only says that
    // the text is ready.
    moment.present(host, note, QStringLiteral("ls -la"), nullptr, false, true, std::nullopt, true,
                   QStringLiteral("left-on-clipboard"));
    EXPECT_FALSE(moment.inserted());
    EXPECT_TRUE(moment.insertionUncertain());
    EXPECT_EQ(moment.uncertainLabelText(), QStringLiteral("Текст скопирован"));
    EXPECT_EQ(moment.fieldHintText(), QString());
    moment.present(host, note, QStringLiteral("ls -la"), nullptr, false, true, std::nullopt, true,
                   QStringLiteral("unconfirmed-unknown"));
    EXPECT_EQ(moment.uncertainLabelText(), QStringLiteral("Текст готов"));
}

TEST_F(MomentTest, ReplacementOutcomesAndStaleCompletions)
{
    note.stylizations = {{QStringLiteral("version-1"), QStringLiteral("brief"), QStringLiteral("Коротко.")}};
    host->stored = note;

    // Pasted but not confirmed: uncertain, collapsed, no error.
    target->result = false;
    target->failure = QStringLiteral("unconfirmed-attempted");
    present();
    moment.selectStyle(QStringLiteral("brief"));
    // Opened expanded first, so that finding it collapsed at the end shows that the uncertain
    // outcome closed it.
    moment.show(true);
    moment.apply();
    advance(1);
    // The second advance is for the replacement, which may have been started only by the events
    // handled at the end of the first.
    advance(1);
    EXPECT_TRUE(moment.insertionUncertain());
    EXPECT_FALSE(moment.inserted());
    EXPECT_FALSE(moment.expanded());
    EXPECT_FALSE(moment.error());

    // Failed: the error, expanded.
    target->failure = QStringLiteral("replacement-value-changed");
    present();
    moment.selectStyle(QStringLiteral("brief"));
    moment.show(true);
    moment.apply();
    advance(1);
    advance(1);
    EXPECT_EQ(moment.error(),
              QStringLiteral("Не удалось подтвердить замену. Результат можно скопировать и вставить вручную."));
    // After an error the panel opens expanded, where the message and the result to copy are at
    // hand.
    EXPECT_TRUE(moment.expanded());

    // A new presentation during a running replacement: its completion changes nothing.
    target->result = true;
    // Forgets the attempts of the steps above, so the list staying empty proves that the
    // interrupted replacement wrote nothing.
    target->replacements.clear();
    present();
    moment.selectStyle(QStringLiteral("brief"));
    moment.show(true);
    moment.apply();
    advance(1.1); // the replacement is running
    ASSERT_TRUE(moment.busy());
    // A new presentation takes over while the old operation still has steps to run. These must see
    // that they no longer own the moment and leave the field, the text and the transformed mark
    // alone.
    present(QStringLiteral("новая диктовка"));
    advance(1);
    EXPECT_TRUE(target->replacements.isEmpty()); // the owner check refused the old one
    EXPECT_EQ(moment.text(), QStringLiteral("новая диктовка"));
    EXPECT_FALSE(moment.transformed());
}

TEST_F(MomentTest, PreferencesSaveTheDefaultsOfFutureDictations)
{
    // The account's default language is read when the preferences open. No dictation is presented:
    // the panel opens only to edit the defaults, expanded from the start.
    host->outLanguage = QStringLiteral("de");
    moment.openPreferences(host);
    EXPECT_TRUE(moment.preferencesOnly());
    EXPECT_TRUE(moment.expanded());
    EXPECT_EQ(moment.style(), QStringLiteral("none")); // a language wins over the stored style
    EXPECT_EQ(moment.language(), QStringLiteral("de"));
    EXPECT_FALSE(windowing->idle());
    moment.selectStyle(QStringLiteral("yoda"));
    // In this mode apply starts no transformation: it saves both settings and closes. The language
    // is saved as empty because choosing "yoda" has cleared "de".
    moment.apply();
    EXPECT_TRUE(host->log.contains(QStringLiteral("outputStyle:yoda")));
    EXPECT_TRUE(host->log.contains(QStringLiteral("outputLanguage:")));
    EXPECT_FALSE(moment.hasPanel());
    EXPECT_TRUE(windowing->idle());
}

TEST_F(MomentTest, TheOverlayRePlacesADraggedPanel)
{
    present();
    // Moves the panel directly, as a drag would, without telling the moment or the manager.
    moment.panel()->setOrigin({10, 10});
    windowing->setScreen(ScreenArea{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1000)});
    // Time for the overlay to notice the new screen and reach the moment through MomentApp. The
    // dragged position is given up: x = (1920 - 500) / 2 = 710 and y = 1000 - 120 = 880.
    advance(0.2);
    EXPECT_EQ(moment.panel()->frame(), QRectF(710, 880, 500, 120));
}

} // namespace

namespace {

// Without windows the moment still gets panels that keep their frame and visibility, so its
// states run as on the desktop.
TEST(MomentPanelsTest, AWindowlessLayerGivesPanelsThatKeepTheirState)
{
    VirtualClock clock;
    auto windowing = std::make_shared<WindowlessOverlayWindowing>();
    const MomentPanelFactory panels = momentPanelsFor(windowing);
    DictationMoment moment(clock, windowing, panels);
    // The factory is called directly, so this panel belongs to the test; the moment is only the
    // argument that the factory takes.
    const auto panel = panels(moment, QSizeF(320, 120));
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->isVisible());
    panel->setOrigin(QPointF(10, 20));
    panel->orderFront();
    // Neither call may need a window, and neither may change the frame checked below.
    panel->makeKey();
    panel->resetView();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->frame(), QRectF(10, 20, 320, 120));
    // Resizing keeps the origin, so the panel grows to the right and downwards from (10, 20).
    panel->setSize(QSizeF(500, 500));
    EXPECT_EQ(panel->frame(), QRectF(10, 20, 500, 500));
    panel->orderOut();
    EXPECT_FALSE(panel->isVisible());
}

} // namespace

// Vesko as a blind user meets it, with Orca speaking (speech-dispatcher's dummy output): every
// line Orca says is read back from its log. Tab, Space and Return only: the sign-in pages say
// their heading and take the focus as they change, the password field and its eye are named
// and the eye reads its state; the sidebar's and the settings' sections are read as checked or
// not; a sheet says what it is as it opens and gives the focus back as Escape closes it; and a
// dictation into another program's field says that it records, that it stopped, and the words
// it inserted with the key that reaches the post-dictation panel, which then stays while it has
// the focus and gives it back to the field on Escape. A picker's list is read as it opens, each
// option as the arrows reach it, and the picker with its value as the list closes; an expander
// says its new state as Space changes it. Shift+F10 and the Menu key open a note's and a trashed
// item's menu, read from its first action, and Escape gives the focus back.
#include "e2esupport.h"
#include "screenreader.h"

#include <iostream>

using namespace vesko;
using namespace vesko::e2e;

namespace {

std::string heard(const ScreenReader &orca, qsizetype from) { return "Orca said:\n" + orca.spokenSince(from).toStdString(); }

/// With VESKO_PRINT_SPOKEN set, a passing test prints what Orca said too, for a reader's look.
struct SpokenPrint {
    const ScreenReader &orca;
    ~SpokenPrint()
    {
        if (qEnvironmentVariableIsSet("VESKO_PRINT_SPOKEN"))
            std::cout << heard(orca, 0) << std::endl;
    }
};

QRegularExpression said(const QString &pattern) { return QRegularExpression(pattern); }

// How long Orca may take to speak: a key waits for it, and on a loaded machine its Python is
// slow to work through the events of a page change. A wait, never a measure.
constexpr auto kSpoken = 45s;
// A chord's page: Qt holds each of its keys until Orca answers, up to 25 s each.
constexpr auto kChordSpoken = 150s;

constexpr unsigned kLeftAlt = 64; // X keycode of Alt_L
constexpr unsigned kKeyP = 33;    // X keycode of p
constexpr unsigned kKeyF = 41;    // X keycode of f
constexpr unsigned kUp = 111;     // X keycode of Up
constexpr unsigned kDown = 116;   // X keycode of Down
constexpr unsigned kF10 = 76;     // X keycode of F10
constexpr unsigned kMenu = 135;   // X keycode of Menu

/// A signed-in desktop with another program's field, and Orca listening to it.
class ScreenReaderOnADesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(ready.open(error)) << error.toStdString();
        ASSERT_TRUE(orca.start(&error)) << error.toStdString();
    }

    ScreenReader orca; // made first: before the desktop moves XDG_RUNTIME_DIR
    SpokenPrint print{orca};
    ReadyDesktop ready;
};

QString focusedName(qint64 pid)
{
    const std::optional<AccessibleFocus> focus = accessibleFocus(pid);
    return focus ? focus->name : QString();
}

/// What tells the focused control from the next one: two may share a name (the search field
/// and its button are both «Поиск заметок»).
QString focusedControl(qint64 pid)
{
    const std::optional<AccessibleFocus> focus = accessibleFocus(pid);
    if (!focus)
        return {};
    const QRect &box = focus->extents;
    return QStringLiteral("%1 %2 %3,%4 %5x%6").arg(focus->role, focus->name).arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height());
}

/// Tabs through the window until `name` has the focus and Orca has said it, as a user listens
/// before pressing on. A key waits for the screen reader before it reaches the window: each
/// press is followed until the focus has moved, and until Orca has said the control it reached
/// (a slow Orca drops a control the focus has already left, so a state said on the way would be
/// missed). A control Orca names otherwise is waited for a short while only.
bool tabTo(qint64 pid, Keyboard &keys, const ScreenReader &orca, const QString &name, int presses = 40)
{
    qsizetype from = -1;
    for (int i = 0; i < presses && focusedName(pid) != name; ++i) {
        const QString before = focusedControl(pid);
        from = orca.spokenCount();
        keys.tap(Keyboard::tabKey);
        waitUntil([&] { return focusedControl(pid) != before; }, kSpoken);
        const QString reached = focusedName(pid);
        if (!reached.isEmpty() && reached != name)
            orca.waitForSpoken(QRegularExpression(u'^' + QRegularExpression::escape(reached)), 8s, from);
    }
    if (focusedName(pid) != name)
        return false;
    return from < 0 || orca.waitForSpoken(QRegularExpression(u'^' + QRegularExpression::escape(name)), kSpoken, from).has_value();
}

} // namespace

TEST(ScreenReader, TheSignInPagesSayWhereTheFocusWentAndWhatEachControlIs)
{
    ScreenReader orca;
    SpokenPrint print{orca};
    DictationDesktop desktop;
    desktop.leaveSignInToTheApplication();
    QString error;
    ASSERT_TRUE(orca.start(&error)) << error.toStdString();
    ASSERT_TRUE(desktop.launchSignedOut(&error)) << error.toStdString();
    AppProcess &app = *desktop.app();
    const qint64 pid = app.processId();
    const QString signIn = QStringLiteral("Уже есть аккаунт? Войти");
    ASSERT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, signIn); }, 20s)) << shownBy(pid).toStdString();
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    Keyboard keys;
    ASSERT_TRUE(tabTo(pid, keys, orca, signIn)) << heard(orca, 0);

    // Return opens the sign-in page: its heading, then the field that took the focus.
    qsizetype from = orca.spokenCount();
    keys.tap(Keyboard::returnKey);
    ASSERT_TRUE(orca.waitForSpoken(said(QStringLiteral("^Снова на одной волне\\. panel")), kSpoken, from)) << heard(orca, from) << "\nfocus: "
        << (accessibleFocus(pid) ? accessibleFocus(pid)->name.toStdString() : std::string("none")) << "\n" << shownBy(pid).toStdString();
    ASSERT_TRUE(orca.waitForSpoken(said(QStringLiteral("^Email text")), kSpoken, from)) << heard(orca, from);
    // The empty field reads no example as its value or description.
    EXPECT_FALSE(orca.spokenSince(from).contains(QStringLiteral("anna@example.com"))) << heard(orca, from);

    // The password field has its name; its eye is a check box that says whether it shows.
    from = orca.spokenCount();
    keys.tap(Keyboard::tabKey);
    EXPECT_TRUE(orca.waitForSpoken(said(QStringLiteral("^Пароль password text")), kSpoken, from)) << heard(orca, from);
    from = orca.spokenCount();
    keys.tap(Keyboard::tabKey);
    ASSERT_TRUE(orca.waitForSpoken(said(QStringLiteral("^Показать пароль check box not checked")), kSpoken, from)) << heard(orca, from);
    from = orca.spokenCount();
    keys.tap(Keyboard::space);
    EXPECT_TRUE(orca.waitForSpoken(said(QStringLiteral("^checked")), kSpoken, from)) << heard(orca, from);

    // Space on the recovery link: the recovery page says itself.
    ASSERT_TRUE(tabTo(pid, keys, orca, QStringLiteral("Не помнишь пароль?"))) << heard(orca, 0);
    from = orca.spokenCount();
    keys.tap(Keyboard::space);
    EXPECT_TRUE(orca.waitForSpoken(said(QStringLiteral("^Вернём тебе доступ\\. panel")), kSpoken, from)) << heard(orca, from);
}

TEST_F(ScreenReaderOnADesktop, SectionsSheetsAndADictationAreSpoken)
{
    DictationDesktop &desktop = *ready.desktop;
    TextFieldWindow &field = *ready.field;
    AppProcess &app = *desktop.app();
    const qint64 pid = app.processId();

    // A dictation into the other program's field: start, stop and the words inserted. The
    // service takes 5 s, as a real one may: answered at once, the stop's notice was replaced
    // before a starved Orca came to it.
    const QString text = QStringLiteral("Проверка связи, как слышно меня?");
    desktop.service().setTranscript(text);
    desktop.service().setUploadDelay(5s);
    qsizetype from = orca.spokenCount();
    const auto run = desktop.dictate(field, speechWav(), text);
    desktop.service().setUploadDelay(0ms);
    ASSERT_TRUE(run.delivered) << run.failure.toStdString();
    EXPECT_TRUE(orca.waitForSpoken(said(QStringLiteral("^notification Идёт запись")), kSpoken, from)) << heard(orca, from);
    EXPECT_TRUE(orca.waitForSpoken(said(QStringLiteral("^notification Запись закончена")), kSpoken, from)) << heard(orca, from);
    // The result names the key that reaches the panel.
    ASSERT_TRUE(orca.waitForSpoken(said(QStringLiteral("^notification Вставлено, 5 слов: ") + QRegularExpression::escape(text)
                                        + QStringLiteral(" Действия с текстом: Ctrl\\+Alt\\+P")),
                                   kSpoken, from))
        << heard(orca, from);

    // The panel hides by its timer, maybe while the sentence is still read: Ctrl+Alt+P still
    // reaches it, as the sentence said, and brings it back with the focus in it.
    ASSERT_TRUE(app.waitForLine(QRegularExpression(QStringLiteral("Post-dictation panel hidden by its timer")), kSpoken))
        << app.transcript().toStdString();
    Keyboard keys;
    from = orca.spokenCount();
    const qsizetype logFrom = app.lineCount();
    keys.press(Keyboard::leftControl);
    keys.press(kLeftAlt);
    keys.tap(kKeyP);
    keys.release(kLeftAlt);
    keys.release(Keyboard::leftControl);
    EXPECT_TRUE(app.waitForLine(QRegularExpression(QStringLiteral("Post-dictation panel opens again on its key")), kSpoken, logFrom))
        << app.transcript().toStdString();
    EXPECT_TRUE(orca.waitForSpoken(said(QStringLiteral("^Стиль и перевод push button")), kSpoken, from)) << heard(orca, from);
    EXPECT_TRUE(app.waitForLine(QRegularExpression(QStringLiteral("Post-dictation panel stays: it has the keyboard")), kSpoken, logFrom))
        << app.transcript().toStdString();
    EXPECT_FALSE(app.findLine(QRegularExpression(QStringLiteral("Post-dictation panel hidden by its timer")), logFrom));
    // Escape closes it, and the field it came from has the focus again.
    from = orca.spokenCount();
    keys.tap(Keyboard::escape);
    EXPECT_TRUE(orca.waitForSpoken(said(QStringLiteral("^Строка text")), kSpoken, from)) << heard(orca, from);
    // The next key the user types lands there.
    keys.tap(Keyboard::keyQ);
    EXPECT_TRUE(field.waitForValue(text + u'q', kSpoken)) << "the field has: " << field.value().toStdString();

    // The main window. A page that a key opens is said by its name every time, however many
    // events the page being built sends: Ctrl+, opens the settings, Ctrl+F the notes' search.
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    for (int change = 0; change < 10; ++change) {
        const bool toSettings = change % 2 == 0;
        const QString page = toSettings ? QStringLiteral("Настройки") : QStringLiteral("Заметки");
        from = orca.spokenCount();
        keys.chord(Keyboard::leftControl, toSettings ? Keyboard::comma : kKeyF);
        // Qt hands each key to Orca first and waits for its answer, 25 s at most: a starved
        // Orca holds each key of the chord that long, and the page comes late.
        EXPECT_TRUE(orca.waitForSpoken(said(u'^' + page + QStringLiteral(" panel")), kChordSpoken, from))
            << "change " << change + 1 << " of 10\n" << heard(orca, from) << "\n"
            << describeAccessibleNamed(pid, page).toStdString();
        // Ctrl+F goes on into the search field: the next key is pressed from there, as a user
        // who heard it would.
        if (!toSettings) {
            EXPECT_TRUE(orca.waitForSpoken(said(QStringLiteral("^Поиск заметок text")), kSpoken, from))
                << "change " << change + 1 << " of 10\n" << heard(orca, from);
        }
    }

    // The sidebar's sections are radio buttons, the shown one checked.
    const QString settings = QStringLiteral("Настройки");
    from = orca.spokenCount();
    ASSERT_TRUE(tabTo(pid, keys, orca, settings)) << heard(orca, from);
    EXPECT_TRUE(waitUntil([&] { return orca.spokenSince(from).contains(QStringLiteral("Настройки.\nnot selected radio button")); }, kSpoken))
        << heard(orca, from);
    from = orca.spokenCount();
    keys.tap(Keyboard::space);
    EXPECT_TRUE(orca.waitForSpoken(said(QStringLiteral("^selected")), kSpoken, from)) << heard(orca, from);

    // A settings section the same way; the one shown reads selected, though it was chosen
    // before the screen reader listened.
    const QString account = QStringLiteral("Аккаунт");
    from = orca.spokenCount();
    ASSERT_TRUE(tabTo(pid, keys, orca, account)) << heard(orca, from);
    EXPECT_TRUE(orca.spokenSince(from).contains(QStringLiteral("Диктовка.\nselected radio button"))) << heard(orca, from);
    EXPECT_TRUE(waitUntil([&] { return orca.spokenSince(from).contains(QStringLiteral("Аккаунт.\nnot selected radio button")); }, kSpoken))
        << heard(orca, from);
    from = orca.spokenCount();
    keys.tap(Keyboard::space);
    EXPECT_TRUE(orca.waitForSpoken(said(QStringLiteral("^notification Аккаунт\\.?$")), kSpoken, from)) << heard(orca, from);

    // A sheet: named as the focus enters it, and Escape gives the focus back to its button.
    const QString deletion = QStringLiteral("Удалить аккаунт");
    ASSERT_TRUE(tabTo(pid, keys, orca, deletion, 60)) << heard(orca, 0);
    from = orca.spokenCount();
    keys.tap(Keyboard::space);
    ASSERT_TRUE(orca.waitForSpoken(said(QStringLiteral("Удалить аккаунт.* dialog")), kSpoken, from)) << heard(orca, from);
    // Its password field, which has the focus, by its name.
    EXPECT_TRUE(orca.waitForSpoken(said(QStringLiteral("^Пароль аккаунта password text")), kSpoken, from)) << heard(orca, from);
    from = orca.spokenCount();
    keys.tap(Keyboard::escape);
    EXPECT_TRUE(orca.waitForSpoken(said(QStringLiteral("^Удалить аккаунт push button")), kSpoken, from)) << heard(orca, from);
    EXPECT_TRUE(waitUntil([&] { return accessibleFocused(pid, deletion); }, 10s)) << "the focus did not come back";
}

TEST_F(ScreenReaderOnADesktop, RefusalsMenusAndToastsAreSpokenAsTheyCome)
{
    DictationDesktop &desktop = *ready.desktop;
    TextFieldWindow &field = *ready.field;
    AppProcess &app = *desktop.app();
    const qint64 pid = app.processId();

    // A dictation, kept as a note.
    const QString text = QStringLiteral("Заметка для корзины");
    desktop.service().setTranscript(text);
    const auto run = desktop.dictate(field, speechWav(), text);
    ASSERT_TRUE(run.delivered) << run.failure.toStdString();

    // The service is gone: the refusal is said as it shows, away from the focus.
    desktop.service().stop();
    qsizetype from = orca.spokenCount();
    const auto refused = desktop.dictate(field, speechWav(), std::nullopt);
    ASSERT_TRUE(refused.failure.isEmpty()) << refused.failure.toStdString();
    EXPECT_TRUE(orca.waitForSpoken(said(QStringLiteral("^notification Не удалось обработать\\. ")), kSpoken, from)) << heard(orca, from);
    const qsizetype refusalFrom = from;

    // The note's actions: the menu is read as it opens, before any Tab.
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    Keyboard keys;
    const QString actions = QStringLiteral("Действия с заметкой");
    from = orca.spokenCount();
    ASSERT_TRUE(tabTo(pid, keys, orca, actions, 60)) << heard(orca, 0);
    // On the way: the note's text shown is its original, read as the chosen version.
    EXPECT_TRUE(orca.spokenSince(from).contains(QStringLiteral("Оригинал.\nselected radio button"))) << heard(orca, from);
    from = orca.spokenCount();
    keys.tap(Keyboard::space);
    EXPECT_TRUE(orca.waitForSpoken(said(QStringLiteral("^Действия с заметкой dialog")), kSpoken, from)) << heard(orca, from);
    EXPECT_TRUE(orca.waitForSpoken(said(QStringLiteral("^Поделиться push button")), kSpoken, from)) << heard(orca, from);

    // Its deletion: the toast is told with its key.
    ASSERT_TRUE(tabTo(pid, keys, orca, QStringLiteral("Удалить заметку"), 3)) << heard(orca, from);
    from = orca.spokenCount();
    keys.tap(Keyboard::space);
    EXPECT_TRUE(orca.waitForSpoken(said(QStringLiteral("^notification Перенесено в корзину\\. Отменить: Ctrl\\+Z")), kSpoken, from))
        << heard(orca, from);
    // The refusal was said once: Orca speaks in order, so a second saying would have come
    // before the toast.
    EXPECT_EQ(orca.spokenSince(refusalFrom).count(QStringLiteral("notification Не удалось обработать")), 1) << heard(orca, refusalFrom);

    // In the trash, its notes' tab, the one shown, reads selected.
    ASSERT_TRUE(tabTo(pid, keys, orca, QStringLiteral("Корзина"), 60)) << heard(orca, from);
    keys.tap(Keyboard::space);
    from = orca.spokenCount();
    ASSERT_TRUE(tabTo(pid, keys, orca, QStringLiteral("Заметки · 1"), 40)) << heard(orca, from);
    EXPECT_TRUE(waitUntil([&] { return orca.spokenSince(from).contains(QStringLiteral("Заметки · 1.\nselected radio button")); }, kSpoken))
        << heard(orca, from);

    // The models this computer can have are Tab stops, read with what they are and their state.
    from = orca.spokenCount();
    ASSERT_TRUE(tabTo(pid, keys, orca, QStringLiteral("Настройки"), 60)) << heard(orca, from);
    keys.tap(Keyboard::space);
    const QString advanced = QStringLiteral("Дополнительно");
    from = orca.spokenCount();
    ASSERT_TRUE(tabTo(pid, keys, orca, advanced, 60)) << heard(orca, from);
    // The expander reads whether it is open as a state.
    const QRegularExpression expander(QStringLiteral("Дополнительно\\.? (collapsed|expanded) push button"));
    ASSERT_TRUE(waitUntil([&] { return orca.spokenSince(from).contains(expander); }, kSpoken)) << heard(orca, from);
    if (orca.spokenSince(from).contains(QRegularExpression(QStringLiteral("Дополнительно\\.? collapsed"))))
        keys.tap(Keyboard::space);
    from = orca.spokenCount();
    ASSERT_TRUE(tabTo(pid, keys, orca, QStringLiteral("Parakeet"), 40)) << heard(orca, from);
    EXPECT_TRUE(waitUntil([&] { return orca.spokenSince(from).contains(QStringLiteral("Русский, английский и ещё 23 европейских языка · 2,5 ГБ")); },
                          kSpoken))
        << heard(orca, from);
}

TEST_F(ScreenReaderOnADesktop, PickersMenusAndExpandersSpeakAsTheyChange)
{
    DictationDesktop &desktop = *ready.desktop;
    AppProcess &app = *desktop.app();
    const qint64 pid = app.processId();
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    Keyboard keys;
    qsizetype from = orca.spokenCount();
    keys.chord(Keyboard::leftControl, Keyboard::comma);
    ASSERT_TRUE(orca.waitForSpoken(said(QStringLiteral("^Настройки panel")), kSpoken, from)) << heard(orca, from);

    // A settings picker: Space opens its list, read with the option the arrows stand on; the
    // arrows read each option they reach; Return reads the picker again with its new value,
    // and Escape with the value it kept. Orca keeps echoing keys all the while.
    const QString mode = QStringLiteral("Режим записи");
    ASSERT_TRUE(tabTo(pid, keys, orca, mode, 60)) << heard(orca, 0);
    struct Step {
        unsigned key;
        QStringList spoken; ///< in this order
    };
    const QString comboBox = QStringLiteral("^Режим записи combo box");
    const Step steps[] = {
        {Keyboard::space, {QStringLiteral("^Режим записи dialog"), QStringLiteral("^List with 2 items"), QStringLiteral("^Удержание\\.?$")}},
        {kDown, {QStringLiteral("^Нажатие\\.?$")}},
        {Keyboard::returnKey, {comboBox, QStringLiteral("^Нажатие\\.?$")}},
        {Keyboard::space, {QStringLiteral("^Режим записи dialog"), QStringLiteral("^Нажатие\\.?$")}},
        {kUp, {QStringLiteral("^Удержание\\.?$")}},
        {Keyboard::escape, {comboBox, QStringLiteral("^Нажатие\\.?$")}},
    };
    for (const Step &step : steps) {
        from = orca.spokenCount();
        keys.tap(step.key);
        qsizetype after = from;
        for (const QString &line : step.spoken) {
            const auto spoken = orca.waitForSpoken(said(line), kSpoken, after);
            ASSERT_TRUE(spoken) << "after key " << step.key << ", waiting for " << line.toStdString() << "\n" << heard(orca, from);
            after = orca.spoken().indexOf(*spoken, after) + 1;
        }
    }
    EXPECT_TRUE(app.findLine(QRegularExpression(QStringLiteral("Mode changed: Удержание → Нажатие")))) << app.transcript().toStdString();
    // The next control is read, key echo first.
    from = orca.spokenCount();
    keys.tap(Keyboard::tabKey);
    EXPECT_TRUE(orca.waitForSpoken(said(QStringLiteral("^tab")), kSpoken, from)) << heard(orca, from);
    EXPECT_TRUE(orca.waitForSpoken(said(QStringLiteral("^Ctrl\\+Shift\\+V вставляет последнюю диктовку check box")), kSpoken, from)) << heard(orca, from);

    // An expander says its new state as Space changes it, the focus staying on it.
    const QString advanced = QStringLiteral("Дополнительно");
    from = orca.spokenCount();
    ASSERT_TRUE(tabTo(pid, keys, orca, advanced, 60)) << heard(orca, from);
    const QRegularExpression expander(QStringLiteral("Дополнительно\\.? (collapsed|expanded) push button"));
    ASSERT_TRUE(waitUntil([&] { return orca.spokenSince(from).contains(expander); }, kSpoken)) << heard(orca, from);
    bool expanded = orca.spokenSince(from).contains(QRegularExpression(QStringLiteral("Дополнительно\\.? expanded")));
    for (int press = 0; press < 2; ++press) {
        expanded = !expanded;
        from = orca.spokenCount();
        keys.tap(Keyboard::space);
        EXPECT_TRUE(orca.waitForSpoken(said(expanded ? QStringLiteral("^expanded") : QStringLiteral("^collapsed")), kSpoken, from))
            << "press " << press + 1 << "\n" << heard(orca, from);
    }
}

TEST_F(ScreenReaderOnADesktop, ContextMenusOpenFromTheKeyboard)
{
    DictationDesktop &desktop = *ready.desktop;
    TextFieldWindow &field = *ready.field;
    AppProcess &app = *desktop.app();
    const qint64 pid = app.processId();
    const QString text = QStringLiteral("Заметка для меню");
    desktop.service().setTranscript(text);
    const auto run = desktop.dictate(field, speechWav(), text);
    ASSERT_TRUE(run.delivered) << run.failure.toStdString();

    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    Keyboard keys;
    const auto shiftF10 = [&] {
        keys.press(Keyboard::leftShift);
        keys.tap(kF10);
        keys.release(Keyboard::leftShift);
    };
    // Each key, then what Orca says after it, in this order.
    const auto expectSpoken = [&](const std::function<void()> &press, const QStringList &lines) {
        const qsizetype from = orca.spokenCount();
        press();
        qsizetype after = from;
        for (const QString &line : lines) {
            const auto spoken = orca.waitForSpoken(said(line), kSpoken, after);
            if (!spoken)
                return ::testing::AssertionFailure() << "waiting for " << line.toStdString() << "\n" << heard(orca, from);
            after = orca.spoken().indexOf(*spoken, after) + 1;
        }
        return ::testing::AssertionSuccess();
    };

    // The notes list: Shift+F10 on the note opens its menu, whose first action Orca reads at
    // once, as in any desktop's context menu (it says no name of a popup menu); the arrows
    // read the others; Escape gives the focus back to the note.
    ASSERT_TRUE(tabTo(pid, keys, orca, text, 60)) << heard(orca, 0);
    EXPECT_TRUE(expectSpoken(shiftF10, {QStringLiteral("^Копировать\\.?$")}));
    EXPECT_TRUE(expectSpoken([&] { keys.tap(kDown); }, {QStringLiteral("^Поделиться\\.?$")}));
    EXPECT_TRUE(expectSpoken([&] { keys.tap(kDown); }, {QStringLiteral("^Удалить\\.?$")}));
    EXPECT_TRUE(expectSpoken([&] { keys.tap(Keyboard::escape); }, {u'^' + text}));
    EXPECT_TRUE(waitUntil([&] { return accessibleFocused(pid, text); }, 10s)) << "the focus did not come back to the note";
    // The Menu key opens the same menu; its deletion is told with the toast.
    ASSERT_TRUE(expectSpoken([&] { keys.tap(kMenu); }, {QStringLiteral("^Копировать\\.?$")}));
    desktop.app()->saveScreenshot(QStringLiteral("e2e-screen-reader-note-menu-by-keyboard"));
    EXPECT_TRUE(expectSpoken([&] { keys.tap(kDown); keys.tap(kDown); }, {QStringLiteral("^Удалить\\.?$")}));
    EXPECT_TRUE(expectSpoken([&] { keys.tap(Keyboard::returnKey); }, {QStringLiteral("^notification Перенесено в корзину")}));

    // The trash: the Menu key on a row's button opens the row's menu.
    qsizetype from = orca.spokenCount();
    ASSERT_TRUE(tabTo(pid, keys, orca, QStringLiteral("Корзина"), 60)) << heard(orca, from);
    keys.tap(Keyboard::space);
    const QString restore = QStringLiteral("Восстановить");
    from = orca.spokenCount();
    ASSERT_TRUE(tabTo(pid, keys, orca, restore, 60)) << heard(orca, from);
    EXPECT_TRUE(expectSpoken([&] { keys.tap(kMenu); }, {QStringLiteral("^Восстановить\\.?$")}));
    EXPECT_TRUE(expectSpoken([&] { keys.tap(kDown); }, {QStringLiteral("^Удалить навсегда\\.?$")}));
    EXPECT_TRUE(expectSpoken([&] { keys.tap(Keyboard::escape); }, {QStringLiteral("^Восстановить push button")}));
    EXPECT_TRUE(waitUntil([&] { return accessibleFocused(pid, restore); }, 10s)) << "the focus did not come back to the row";
    // Shift+F10 there too, and Return on its first action restores the note.
    EXPECT_TRUE(expectSpoken(shiftF10, {QStringLiteral("^Восстановить\\.?$")}));
    keys.tap(Keyboard::returnKey);
    EXPECT_TRUE(waitUntil([&] { return !accessibleTextsContain(pid, text); }, kSpoken)) << "the note stayed in the trash";
}

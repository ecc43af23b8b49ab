// The main window by keyboard, as the running application answers over AT-SPI and as the
// screen shows it: Tab stops at every control of every workspace and settings section, each
// stop has a name and shows the green focus ring (a field its caret), and nothing focusable is
// left out; Return and Space press a focused tab, section entry, button and switch; each sheet
// a person opens takes the focus (into its field when it has one), keeps Tab inside, submits
// from its field on Return and closes on Escape, giving the focus back to the window; Ctrl+,
// shows the settings, Ctrl+W closes the window to the tray and Ctrl+Q quits; and the tree a
// screen reader walks holds no hidden object and no unnamed button, the notes under their day.
#include "e2esupport.h"
#include "traywatcher.h"

#include <conversations/records/conversationlibrary.h>
#include <support/clock.h>
#include <notes/notetexts.h>
#include <support/typedsettings.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QScreen>

#include <iostream>
#include <map>
#include <memory>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::e2e;

namespace {

std::string focusOf(qint64 pid)
{
    const auto focus = accessibleFocus(pid);
    if (!focus)
        return "nothing has the focus";
    return (focus->role + " \"" + focus->name + "\"" + (focus->insideDialog ? " in a sheet" : " outside the sheets")).toStdString();
}

std::string keyboardLines(const QStringList &lines) { return lines.join(QStringLiteral("\n")).toStdString(); }

/// The main window of a signed-in, onboarded account, in front, with the keys to drive it and,
/// once open, the watcher of its focus.
struct KeyboardDesktop {
    DictationDesktop desktop;
    qint64 pid = 0;
    Keyboard keys;
    std::unique_ptr<FocusWatcher> watcher;

    bool open(QString &error)
    {
        if (!desktop.signIn(&error))
            return false;
        desktop.completeOnboarding();
        // The notes' prompt cards are closed: none arrives above the list in the middle of a
        // walk, moving what the walk has measured (the survey's own keyboard has its view test).
        TypedSettings(TypedSettings::applicationSettingsPath())
            .setValue(QStringLiteral("Vesko.prompts.v1.") + DictationDesktop::owner(),
                      QByteArrayLiteral(R"({"acquisitionClosed":true,"welcomeClosed":true,"inviteClosed":true})"));
        if (!desktop.launch(&error) || !desktop.waitUntilReady(&error))
            return false;
        pid = desktop.app()->processId();
        if (!waitUntil([&] { return accessibleHeadings(pid).contains(QStringLiteral("Заметки")); }, 15s)) {
            error = QStringLiteral("the notes did not show");
            return false;
        }
        if (!activateWindowOf(pid, QStringLiteral("Vesko"))) {
            error = QStringLiteral("the window could not be activated");
            return false;
        }
        if (!keys.isAvailable()) {
            error = QStringLiteral("no XTest keyboard");
            return false;
        }
        watcher = std::make_unique<FocusWatcher>(pid);
        return true;
    }
};

/// A sheet: the tab it is opened from, the control a person clicks and the field that takes
/// the focus as it opens, by its name or, for a password (Qt reads no name of a hidden
/// password), its role; none for a sheet without one.
struct SheetRoute {
    QString tab;
    QString section; ///< a settings section, or none
    QString opener;
    QString firstField;
};

// --- the focus ring on the screen --------------------------------------------------------------

QImage screenNow() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

/// The ring's green (the kit's accent), with room for the edges' antialiasing.
bool ringGreen(QRgb c)
{
    return std::abs(qRed(c) - 61) <= 16 && std::abs(qGreen(c) - 138) <= 16 && std::abs(qBlue(c) - 90) <= 16;
}

/// The pixels of the band around `control` where a ring lies (up to 4 px outside its outline,
/// for an outset ring, and up to 3 px inside it, for a row's ring on its own edge) that are the
/// ring's green in `now` and were not in `before`.
int newRingPixels(const QImage &before, const QImage &now, const QRect &control)
{
    const QRect outer = control.adjusted(-4, -4, 4, 4).intersected(now.rect());
    const QRect inner = control.adjusted(3, 3, -3, -3);
    int count = 0;
    for (int y = outer.top(); y <= outer.bottom(); ++y)
        for (int x = outer.left(); x <= outer.right(); ++x)
            if (!inner.contains(x, y) && ringGreen(now.pixel(x, y)) && !ringGreen(before.pixel(x, y)))
                ++count;
    return count;
}

/// The pixels of that band that are the ring's green in `now`.
int ringPixels(const QImage &now, const QRect &control)
{
    const QRect outer = control.adjusted(-4, -4, 4, 4).intersected(now.rect());
    const QRect inner = control.adjusted(3, 3, -3, -3);
    int count = 0;
    for (int y = outer.top(); y <= outer.bottom(); ++y)
        for (int x = outer.left(); x <= outer.right(); ++x)
            if (!inner.contains(x, y) && ringGreen(now.pixel(x, y)))
                ++count;
    return count;
}

/// Enough ring to tell: a quarter of the ring's 2 px line around the control.
int ringEnough(const QRect &control) { return std::max(16, (control.width() + control.height()) / 2); }

bool isTextEntry(const QString &role)
{
    return role == QStringLiteral("text") || role == QStringLiteral("password text") || role == QStringLiteral("entry")
           || role == QStringLiteral("editbar");
}

bool sameStop(const AccessibleFocus &a, const AccessibleFocus &b)
{
    return a.name == b.name && a.role == b.role && a.extents == b.extents;
}

QString stopText(const AccessibleFocus &f)
{
    return QStringLiteral("%1 \"%2\" at %3,%4 %5x%6").arg(f.role, f.name).arg(f.extents.x()).arg(f.extents.y()).arg(f.extents.width()).arg(f.extents.height());
}

/// One walk with Tab from where the focus is, around the window and back: every stop, and
/// what a person would miss on the way.
struct TabWalk {
    std::vector<AccessibleFocus> stops;
    QStringList faults;
};

/// The focused object once it stays: the same object, in the same place, over three reads 50 ms
/// apart with no focus announcement between them; none when it keeps moving for `timeout`.
std::optional<AccessibleFocus> settledFocus(FocusWatcher &watcher, std::chrono::milliseconds timeout)
{
    std::optional<AccessibleFocus> last;
    int lastMoves = -1;
    int same = 0;
    QElapsedTimer sinceRead;
    waitUntil([&] {
        if (sinceRead.isValid() && sinceRead.elapsed() < 50)
            return false;
        sinceRead.start();
        const int moves = watcher.moves();
        const std::optional<AccessibleFocus> now = watcher.focus();
        same = now && last && moves == lastMoves && sameStop(*now, *last) ? same + 1 : 0;
        last = now;
        lastMoves = moves;
        return same >= 2;
    }, timeout);
    return same >= 2 ? last : std::nullopt;
}

TabWalk walkWithTab(qint64 pid, FocusWatcher &watcher, Keyboard &keys, int limit = 150)
{
    TabWalk walk;
    std::optional<AccessibleFocus> start;
    // A sheet without a field holds the focus itself, which it may not announce: the tree says.
    waitUntil([&] { return (start = watcher.focus()).has_value() || (start = accessibleFocus(pid)).has_value(); }, 5s);
    if (!start) {
        walk.faults << QStringLiteral("nothing had the focus to start from");
        return walk;
    }
    walk.stops.push_back(*start);
    QImage before = screenNow();
    AccessibleFocus previous = *start;
    QRect previousPlace = start->extents;
    for (int i = 0; i < limit; ++i) {
        const int moves = watcher.moves();
        keys.tap(Keyboard::tabKey);
        std::optional<AccessibleFocus> now;
        const bool moved = waitUntil([&] {
            now = watcher.focus();
            return watcher.moves() > moves && now && !sameStop(*now, previous);
        }, 5s);
        if (!moved) {
            walk.faults << QStringLiteral("Tab did not leave ") + stopText(previous);
            break;
        }
        // The focus comes to rest first: a control may hand it on at once (a row's action that
        // shows only with the focus passes it along), and the page scrolls the one that keeps
        // it into view; on a busy machine the announcement of the passing one is read before
        // its hand-over, and the walk would stop there and skip the next.
        if (const std::optional<AccessibleFocus> rest = settledFocus(watcher, 10s)) {
            now = rest;
        } else {
            walk.faults << QStringLiteral("the focus did not come to rest after ") + stopText(previous);
            break;
        }
        if (sameStop(*now, previous)) {
            walk.faults << QStringLiteral("Tab did not leave ") + stopText(previous);
            break;
        }
        // Round once: back at the start, or at any stop already met (a sheet that held the
        // focus itself at first is not among its own Tab stops).
        if (std::any_of(walk.stops.begin(), walk.stops.end(), [&](const AccessibleFocus &s) { return sameStop(s, *now); }))
            break;
        walk.stops.push_back(*now);
        // Qt reads no name of a password field while it hides the text.
        if (now->name.trimmed().isEmpty() && now->role != QStringLiteral("password text"))
            walk.faults << QStringLiteral("no name: ") + stopText(*now);
        const QRect on = now->extents;
        if (!QGuiApplication::primaryScreen()->geometry().contains(on.center()) || on.isEmpty()) {
            walk.faults << QStringLiteral("off the screen: ") + stopText(*now);
        } else if (!isTextEntry(now->role)) {
            // The ring is drawn with the next frame: the screen is read again until it shows. A
            // control the page scrolled into the place of the one before has that one's ring in
            // the picture before: there the ring is counted alone.
            const bool samePlace = previousPlace.intersects(on);
            QImage shown;
            const bool ring = waitUntil([&] {
                shown = screenNow();
                return (samePlace ? ringPixels(shown, on) : newRingPixels(before, shown, on)) >= ringEnough(on);
            }, 10s);
            if (!ring)
                walk.faults << QStringLiteral("no focus ring: ") + stopText(*now);
            before = shown;
        } else {
            before = screenNow();
        }
        previous = *now;
        previousPlace = on;
    }
    return walk;
}

/// The showing controls of the window that Tab never reached on `walk`. The page scrolls
/// along the walk, so a control is told by its role and name (as often as it shows).
QStringList unreached(qint64 pid, const TabWalk &walk, bool insideDialog)
{
    std::map<QString, int> reached;
    for (const AccessibleFocus &s : walk.stops)
        ++reached[s.role + u'\n' + s.name];
    QStringList out;
    for (const AccessibleControl &c : accessibleFocusables(pid)) {
        // The overlay's panels never take the focus; only the main window's controls count.
        if (c.window != QStringLiteral("Vesko") || c.insideDialog != insideDialog || c.extents.isEmpty())
            continue;
        if (--reached[c.role + u'\n' + c.name] < 0)
            out << QStringLiteral("not reached by Tab: %1 \"%2\" at %3,%4").arg(c.role, c.name).arg(c.extents.x()).arg(c.extents.y());
    }
    return out;
}

/// Tabs on until the focus is on an object named `name` with `role`: empty, or what it passed
/// when it did not get there within `limit` keys.
std::string tabTo(FocusWatcher &watcher, Keyboard &keys, const QString &name, const QString &role, int limit = 60)
{
    QStringList passed;
    for (int i = 0; i < limit; ++i) {
        const auto f = watcher.focus();
        if (f && f->name == name && (role.isEmpty() || f->role == role))
            return {};
        passed << (f ? stopText(*f) : QStringLiteral("nothing"));
        const int moves = watcher.moves();
        keys.tap(Keyboard::tabKey);
        waitUntil([&] { return watcher.moves() > moves; }, 3s);
    }
    const auto f = watcher.focus();
    if (f && f->name == name && (role.isEmpty() || f->role == role))
        return {};
    return "Tab never reached " + name.toStdString() + "; it passed:\n" + keyboardLines(passed);
}

/// Shows the tab and, when given, its settings section by clicks, the section's entry being the
/// one right of the sidebar's tab of the same name: empty, or what went wrong.
std::string showScreen(qint64 pid, const QString &tab, const QString &section)
{
    // A click the window takes while it still settles is lost: it is clicked again until the
    // tab's heading shows.
    const bool shown = waitUntil([&] {
        return clickAccessible(pid, tab) && waitUntil([&] { return accessibleHeadings(pid).contains(tab); }, 3s);
    }, 20s);
    if (!shown)
        return tab.toStdString() + " did not show: " + keyboardLines(accessibleHeadings(pid)) + "\n" + focusOf(pid);
    if (section.isEmpty())
        return {};
    // The section, not the sidebar's tab of the same name, once its place has settled.
    const bool clicked = waitUntil([&] { return clickRightmost(pid, section); }, 10s);
    if (!clicked || !waitUntil([&] { return accessibleHeadings(pid).contains(section); }, 10s))
        return section.toStdString() + " did not show: " + keyboardLines(accessibleHeadings(pid));
    return {};
}

/// Notes "номер 2" to "номер 4" (of `first` on), one of a few minutes ago and two of a day
/// earlier, as earlier dictations left them; "номер 1", the newest, comes later from another
/// device. Returns each note's time by its number.
std::map<int, QDateTime> leaveNotesOfTwoDays(int first = 0)
{
    auto db = TranscriptDatabase::open(DictationDesktop::owner());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::map<int, QDateTime> times;
    for (int i = first; i < 4; ++i) {
        SharedTranscriptSnapshot s;
        s.id = QStringLiteral("00000000-0000-4000-8000-%1").arg(i + 1, 12, 10, QLatin1Char('0'));
        times[i + 1] = now.addDays(i < 2 ? 0 : -1).addSecs(-60 * (i + 1));
        s.createdAt = times[i + 1].toString(Qt::ISODateWithMs);
        s.language = QStringLiteral("ru");
        s.mode = QStringLiteral("local");
        s.rawText = s.cleanText = QStringLiteral("Заметка номер %1 для проверки клавиатуры.").arg(i + 1);
        s.status = QStringLiteral("ready");
        s.wordCount = 6;
        test::runTask(db->recordLocalDictation(s));
    }
    return times;
}

/// Waits until the window's focusable controls, with their places, read the same three
/// times in a row, 200 ms or more apart (longer than a page's fade-in together): the page
/// shows all it loads and has stopped moving.
bool waitUntilControlsSettle(qint64 pid)
{
    const auto reading = [&] {
        QStringList lines;
        for (const AccessibleControl &c : accessibleFocusables(pid))
            lines << c.role + u' ' + c.name + u' ' + QString::number(c.extents.x()) + u',' + QString::number(c.extents.y()) + u' '
                         + QString::number(c.extents.width()) + u'x' + QString::number(c.extents.height());
        return lines;
    };
    QStringList last = reading();
    int same = 0;
    QElapsedTimer since;
    since.start();
    return waitUntil([&] {
        if (since.elapsed() < 200)
            return false;
        since.restart();
        const QStringList now = reading();
        same = now == last ? same + 1 : 0;
        last = now;
        return same >= 2;
    }, 15s);
}

} // namespace

TEST(Keyboard, TabStopsAtEveryControlOfEveryScreenEachNamedAndShowingItsRing)
{
    KeyboardDesktop ready;
    leaveNotesOfTwoDays();
    QString error;
    ASSERT_TRUE(ready.open(error)) << error.toStdString();
    const qint64 pid = ready.pid;
    Keyboard &keys = ready.keys;
    FocusWatcher &watcher = *ready.watcher;

    struct Screen {
        QString tab;
        QString section; // a settings section, or none
    };
    std::vector<Screen> screens;
    for (const char *tab : {"Заметки", "Разговоры", "Словарь", "Статистика", "Корзина"})
        screens.push_back({QString::fromUtf8(tab), {}});
    for (const char *section : {"Диктовка", "Разговоры", "Аудио и приватность", "Оформление", "Уведомления", "Обновления",
                                "Аккаунт", "Экспорт и данные", "Друзья и бонусы", "Справка"})
        screens.push_back({QStringLiteral("Настройки"), QString::fromUtf8(section)});

    QStringList faults;
    for (const Screen &screen : screens) {
        const QString where = screen.section.isEmpty() ? screen.tab : screen.tab + QStringLiteral(" → ") + screen.section;
        SCOPED_TRACE(where.toStdString());
        // The walk starts on the screen's own entry, which the click gave the focus.
        ASSERT_EQ(showScreen(pid, screen.tab, screen.section), "");
        // The page has faded in and what it loads has come (the account's profile may come
        // late under load, moving the rows below it) before the walk.
        EXPECT_TRUE(waitUntilControlsSettle(pid)) << "the page kept changing";
        const TabWalk walk = walkWithTab(pid, watcher, keys);
        const QStringList misses = walk.faults + unreached(pid, walk, false);
        QStringList stops;
        for (const AccessibleFocus &stop : walk.stops)
            stops << stopText(stop);
        EXPECT_TRUE(misses.isEmpty()) << misses.size() << " misses:\n" << keyboardLines(misses) << "\nthe walk's stops:\n"
                                      << keyboardLines(stops);
        faults << misses;
        ready.desktop.app()->saveScreenshot(QStringLiteral("e2e-keyboard-") + QString(where).replace(QStringLiteral(" → "), QStringLiteral("-")));
        EXPECT_GE(walk.stops.size(), 8u) << "Tab stopped at " << walk.stops.size() << " controls";
        // The pointer goes off the window, so no tooltip of the entry it clicked covers the next one.
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("1"), QStringLiteral("1")});
    }
    // The sidebar folded to its rail: its icons are Tab stops too, each named and ringed.
    ASSERT_TRUE(waitUntil([&] { return pressAccessible(pid, QStringLiteral("Свернуть боковое меню")); }, 10s));
    ASSERT_EQ(showScreen(pid, QStringLiteral("Заметки"), {}), "");
    EXPECT_TRUE(waitUntilControlsSettle(pid)) << "the sidebar kept changing"; // its fold has ended
    const TabWalk rail = walkWithTab(pid, watcher, keys);
    const QStringList railMisses = rail.faults + unreached(pid, rail, false);
    EXPECT_TRUE(railMisses.isEmpty()) << railMisses.size() << " misses with the sidebar folded:\n" << keyboardLines(railMisses);
    faults << railMisses;
    ready.desktop.app()->saveScreenshot(QStringLiteral("e2e-keyboard-rail"));
    std::cout << "Tab walk: " << faults.size() << " misses over " << screens.size() + 1 << " screens" << std::endl;
    ready.desktop.quit();
}

TEST(Keyboard, ReturnAndSpacePressTheFocusedTabSectionButtonAndSwitch)
{
    KeyboardDesktop ready;
    QString error;
    ASSERT_TRUE(ready.open(error)) << error.toStdString();
    const qint64 pid = ready.pid;
    Keyboard &keys = ready.keys;
    FocusWatcher &watcher = *ready.watcher;

    // A sidebar tab: Return selects it, Space the next.
    ASSERT_EQ(showScreen(pid, QStringLiteral("Заметки"), {}), "");
    ASSERT_EQ(tabTo(watcher, keys, QStringLiteral("Словарь"), {}), "");
    keys.tap(Keyboard::returnKey);
    EXPECT_TRUE(waitUntil([&] { return accessibleHeadings(pid).contains(QStringLiteral("Словарь")); }, 10s)) << "Return did not open the tab";
    ASSERT_EQ(tabTo(watcher, keys, QStringLiteral("Статистика"), {}), "");
    keys.tap(Keyboard::space);
    EXPECT_TRUE(waitUntil([&] { return accessibleHeadings(pid).contains(QStringLiteral("Статистика")); }, 10s)) << "Space did not open the tab";

    // A settings section's entry.
    ASSERT_EQ(tabTo(watcher, keys, QStringLiteral("Настройки"), {}), "");
    keys.tap(Keyboard::returnKey);
    ASSERT_TRUE(waitUntil([&] { return accessibleHeadings(pid).contains(QStringLiteral("Настройки")); }, 10s));
    ASSERT_EQ(tabTo(watcher, keys, QStringLiteral("Аудио и приватность"), {}), "");
    keys.tap(Keyboard::returnKey);
    EXPECT_TRUE(waitUntil([&] { return accessibleHeadings(pid).contains(QStringLiteral("Аудио и приватность")); }, 10s))
        << "Return did not open the section";

    // A switch flips on Return and back on Space.
    const QString keep = QStringLiteral("Сохранять аудио на этом компьютере");
    ASSERT_EQ(tabTo(watcher, keys, keep, {}), "");
    // The switch's own state, not its row's label of the same name.
    const auto on = [&] { const auto f = watcher.focus(); return f && f->name == keep && f->checked; };
    const bool was = on();
    EXPECT_TRUE(was) << "the switch starts on, and is read so";
    keys.tap(Keyboard::returnKey);
    EXPECT_TRUE(waitUntil([&] { return on() != was; }, 10s)) << "Return did not flip the switch: " << focusOf(pid);
    keys.tap(Keyboard::space);
    EXPECT_TRUE(waitUntil([&] { return on() == was; }, 10s)) << "Space did not flip the switch back";

    // A button: Return opens the sheet it stands for; Space opens it again after Escape.
    const QString feedback = QStringLiteral("Обратная связь — сообщить о проблеме или предложить идею");
    for (const unsigned key : {Keyboard::returnKey, Keyboard::space}) {
        SCOPED_TRACE(key == Keyboard::space ? "Space" : "Return");
        ASSERT_EQ(tabTo(watcher, keys, feedback, {}), "");
        keys.tap(key);
        EXPECT_TRUE(waitUntil([&] { return showingDialogs(pid) == 1; }, 10s)) << "the key did not press the button";
        keys.tap(Keyboard::escape);
        EXPECT_TRUE(waitUntil([&] { return showingDialogs(pid) == 0; }, 10s)) << "Escape left the sheet open";
    }
    ready.desktop.quit();
}

TEST(Keyboard, EachSheetOpensFromTheKeyboardTakesTheFocusKeepsTabInsideAndClosesOnEscape)
{
    KeyboardDesktop ready;
    QString error;
    ASSERT_TRUE(ready.open(error)) << error.toStdString();
    const qint64 pid = ready.pid;
    Keyboard &keys = ready.keys;
    FocusWatcher &watcher = *ready.watcher;

    const SheetRoute routes[] = {
        {QStringLiteral("Заметки"), {}, QStringLiteral("Обратная связь — сообщить о проблеме или предложить идею"), QStringLiteral("Сообщение")},
        {QStringLiteral("Заметки"), {}, QStringLiteral("Vesko на iPhone — установка и QR-код"), {}},
        {QStringLiteral("Настройки"), QStringLiteral("Аккаунт"), QStringLiteral("Удалить аккаунт"), QStringLiteral("password text")},
        {QStringLiteral("Настройки"), QStringLiteral("Диктовка"), QStringLiteral("Микрофон"), {}},
        {QStringLiteral("Настройки"), QStringLiteral("Диктовка"), QStringLiteral("Добавить"), QStringLiteral("Фраза для вставки")},
        {QStringLiteral("Настройки"), QStringLiteral("Аудио и приватность"), QStringLiteral("Удалить аудио"), {}},
        {QStringLiteral("Настройки"), QStringLiteral("Справка"), QStringLiteral("Быстрый старт"), {}},
    };
    for (const SheetRoute &route : routes) {
        SCOPED_TRACE(route.opener.toStdString());
        ASSERT_EQ(showScreen(pid, route.tab, route.section), "");
        // The sheet's button is reached with Tab (the page scrolls to it) and pressed with Return.
        ASSERT_EQ(tabTo(watcher, keys, route.opener, {}, 90), "");
        keys.tap(Keyboard::returnKey);
        ASSERT_TRUE(waitUntil([&] { return showingDialogs(pid) == 1; }, 10s)) << "Return on the button showed no sheet";
        EXPECT_TRUE(waitUntil([&] { const auto f = accessibleFocus(pid); return f && f->insideDialog; }, 10s)) << focusOf(pid);
        if (!route.firstField.isEmpty()) {
            EXPECT_TRUE(waitUntil([&] {
                const auto f = accessibleFocus(pid);
                return f && f->insideDialog && (f->name == route.firstField || f->role == route.firstField);
            }, 10s))
                << "the sheet did not put the focus in its field: " << focusOf(pid);
        }

        // Tab goes round the sheet's controls, each named and ringed, and never leaves it.
        EXPECT_TRUE(waitUntilControlsSettle(pid)) << "the sheet kept changing"; // its entrance has ended
        const TabWalk walk = walkWithTab(pid, watcher, keys, 60);
        QStringList misses = walk.faults + unreached(pid, walk, true);
        for (const AccessibleFocus &stop : walk.stops)
            if (!stop.insideDialog)
                misses << QStringLiteral("Tab left the sheet for ") + stopText(stop);
        EXPECT_TRUE(misses.isEmpty()) << misses.size() << " misses:\n" << keyboardLines(misses);
        EXPECT_GE(walk.stops.size(), 2u) << "Tab stayed on " << (walk.stops.empty() ? std::string("nothing") : stopText(walk.stops.front()).toStdString());
        ready.desktop.app()->saveScreenshot(QStringLiteral("e2e-keyboard-sheet-") + QString(route.opener).left(24));

        // Escape reaches the sheet as Escape alone: its window has the keyboard and no other key
        // is held (a held modifier makes it another chord, which the sheet rightly ignores).
        EXPECT_TRUE(hasActiveWindow(pid)) << "another window has the keyboard";
        EXPECT_TRUE(Keyboard::heldKeys().empty()) << Keyboard::heldKeys().size() << " keys held, the first " << Keyboard::heldKeys().front();
        keys.tap(Keyboard::escape);
        EXPECT_TRUE(waitUntil([&] { return showingDialogs(pid) == 0; }, 10s)) << "Escape left the sheet open";
        EXPECT_TRUE(waitUntil([&] { const auto f = accessibleFocus(pid); return !f || !f->insideDialog; }, 10s)) << focusOf(pid);
    }
    ready.desktop.quit();
}

TEST(Keyboard, CtrlCommaShowsTheSettingsCtrlWClosesToTheTrayAndCtrlQQuits)
{
    TrayWatcher tray;
    ASSERT_TRUE(tray.registered()) << "another tray host holds the watcher's name";
    KeyboardDesktop ready;
    QString error;
    ASSERT_TRUE(ready.open(error)) << error.toStdString();
    const qint64 pid = ready.pid;
    AppProcess *app = ready.desktop.app();
    Keyboard keys;
    ASSERT_TRUE(keys.isAvailable());

    keys.chord(Keyboard::leftControl, Keyboard::comma);
    EXPECT_TRUE(waitUntil([&] { return accessibleHeadings(pid).contains(QStringLiteral("Настройки")); }, 10s))
        << accessibleHeadings(pid).join(QStringLiteral(" | ")).toStdString();

    keys.chord(Keyboard::leftControl, Keyboard::keyW);
    EXPECT_TRUE(waitUntil([&] { return !app->hasWindow(); }, 10s)) << "Ctrl+W left the window open";
    ASSERT_TRUE(app->isRunning()) << "Ctrl+W ended the application\n" << app->transcript().toStdString();

    ASSERT_TRUE(waitUntil([&] { return !tray.items().isEmpty(); }, 15s)) << "the application has no tray item";
    ASSERT_TRUE(tray.choose(QStringLiteral("Открыть Vesko"), &error)) << error.toStdString();
    ASSERT_TRUE(app->waitForWindow(10s));
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    keys.chord(Keyboard::leftControl, Keyboard::keyQ);
    EXPECT_TRUE(waitUntil([&] { return !app->isRunning(); }, 15s)) << "Ctrl+Q did not quit\n" << app->transcript().toStdString();
}

TEST(Keyboard, TheMainWindowsTreeHasNoHiddenObjectAndNoUnnamedButtonAndNotesFollowTheirDay)
{
    KeyboardDesktop ready;
    std::map<int, QDateTime> noteTimes = leaveNotesOfTwoDays(1);
    QString error;
    ASSERT_TRUE(ready.open(error)) << error.toStdString();
    const qint64 pid = ready.pid;
    const auto noFaults = [&] {
        // Pages fade in and out: the tree is read once the page left behind has gone.
        QStringList faults;
        EXPECT_TRUE(waitUntil([&] {
            faults = accessibilityFaults(pid);
            return faults.isEmpty();
        }, 10s)) << faults.size() << " faults:\n" << faults.mid(0, 60).join(u'\n').toStdString();
    };
    for (const QString &tab : {QStringLiteral("Заметки"), QStringLiteral("Разговоры"), QStringLiteral("Словарь"), QStringLiteral("Статистика"),
                               QStringLiteral("Корзина"), QStringLiteral("Настройки")}) {
        SCOPED_TRACE(tab.toStdString());
        ASSERT_EQ(showScreen(pid, tab, {}), "");
        noFaults();
    }

    // The conversations' "Новый разговор" offers its two ways, each named.
    ASSERT_EQ(showScreen(pid, QStringLiteral("Разговоры"), {}), "");
    ASSERT_TRUE(waitUntil([&] { return pressAccessible(pid, QStringLiteral("Новый разговор")); }, 10s)) << keyboardLines(accessibleTexts(pid));
    EXPECT_TRUE(waitUntil([&] {
        const QStringList texts = accessibleTexts(pid);
        return texts.contains(QStringLiteral("Записать разговор")) && texts.contains(QStringLiteral("Открыть аудиофайл…"));
    }, 10s)) << keyboardLines(accessibleTexts(pid));
    noFaults();
    Keyboard().tap(Keyboard::escape);

    // Each day's heading comes before its notes, as a screen reader reads them, also once a
    // newer note has come in on top from another device.
    ASSERT_EQ(showScreen(pid, QStringLiteral("Заметки"), {}), "");
    ASSERT_TRUE(waitUntil([&] { return realtimeJoinsOf(ready.desktop.backend(), QStringLiteral("transcripts")) >= 1; }, 30s));
    ASSERT_TRUE(waitUntil([&] { return accessibleTexts(pid).join(u'\n').contains(QStringLiteral("Заметка номер 2")); }, 15s));
    noteTimes[1] = QDateTime::currentDateTimeUtc();
    ready.desktop.service().addRemoteTranscript(QStringLiteral("Заметка номер 1 для проверки клавиатуры."));
    ready.desktop.backend().insertRow(QStringLiteral("transcripts"), {{"user_id", DictationDesktop::userId.toStdString()}});
    QStringList texts, expected;
    const auto at = [&](const QString &part) {
        const auto found = std::find_if(texts.begin(), texts.end(), [&](const QString &t) { return t.contains(part); });
        return found == texts.end() ? -1 : int(found - texts.begin());
    };
    // Each note's heading is the one the list makes of its time as of now, which a run across
    // midnight moves ("Сегодня" becomes "Вчера", "Вчера" a date): the last heading read before
    // a note is its own.
    EXPECT_TRUE(waitUntil([&] {
        texts = accessibleTexts(pid);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        std::map<int, QString> days;
        for (const auto &[number, time] : noteTimes)
            days[number] = notes::noteDayLabel(time.toString(Qt::ISODateWithMs), now, QTimeZone::systemTimeZone());
        expected.clear();
        for (const auto &[number, day] : days)
            expected << day + QStringLiteral(" ← Заметка номер %1").arg(number);
        for (const auto &[number, day] : days) {
            const int note = at(QStringLiteral("Заметка номер %1").arg(number));
            int heading = -1;
            for (int i = 0; i < note; ++i)
                if (std::any_of(days.begin(), days.end(), [&](const auto &other) { return texts[i] == other.second; }))
                    heading = i;
            if (note < 0 || heading < 0 || texts[heading] != day)
                return false;
        }
        return true;
    }, 15s)) << "the days and their notes read in this order:\n" << keyboardLines(texts) << "\nexpected:\n" << keyboardLines(expected);
    ready.desktop.quit();
}

TEST(Keyboard, TheDeletionSheetOpensInItsPasswordAndReturnThereAsksTheService)
{
    KeyboardDesktop ready;
    // The service refuses the password: the account stays and the sheet says why.
    ready.desktop.service().addRoute([](const test::RecordedRequest &r) -> std::optional<test::FakeResponse> {
        if (r.method == "DELETE" && r.path == u"/v1/auth/me")
            return test::FakeResponse::json(401, R"({"error":{"code":"invalid_credentials","message":"Неверный пароль"}})");
        return std::nullopt;
    });
    QString error;
    ASSERT_TRUE(ready.open(error)) << error.toStdString();
    const qint64 pid = ready.pid;
    Keyboard &keys = ready.keys;

    ASSERT_EQ(showScreen(pid, QStringLiteral("Настройки"), QStringLiteral("Аккаунт")), "");
    ASSERT_TRUE(waitUntil([&] {
        if (!pressAccessible(pid, QStringLiteral("Удалить аккаунт"))) {
            if (const auto at = accessibleExtents(pid, QStringLiteral("Имя")))
                Pointer().click(at->center(), 5);
            return false;
        }
        return waitUntil([&] { return showingDialogs(pid) == 1; }, 3s);
    }, 30s));
    ASSERT_TRUE(waitUntil([&] { const auto f = accessibleFocus(pid); return f && f->insideDialog && f->role == QStringLiteral("password text"); }, 10s))
        << focusOf(pid);
    ASSERT_TRUE(typeText(QStringLiteral("неверный пароль")));
    keys.tap(Keyboard::returnKey);
    EXPECT_TRUE(waitUntil([&] { return !ready.desktop.service().http().requests("DELETE", QStringLiteral("/v1/auth/me")).empty(); }, 15s))
        << "Return in the password did not confirm the deletion";
    // The refusal comes back: the sheet stays, no longer busy, and says why.
    EXPECT_TRUE(waitUntil([&] { return !accessibleTextsContain(pid, QStringLiteral("Удаляем аккаунт")); }, 15s)) << keyboardLines(accessibleTexts(pid));
    EXPECT_EQ(showingDialogs(pid), 1) << "the refused deletion closed its sheet";
    keys.tap(Keyboard::escape);
    EXPECT_TRUE(waitUntil([&] { return showingDialogs(pid) == 0; }, 10s)) << "Escape left the sheet open";
    ready.desktop.quit();
}

namespace {

/// A ready conversation with a summary in the account's library, as an earlier recording left it.
void leaveSummarizedConversation(const QString &title)
{
    ConversationRecord record(DictationDesktop::owner(), title, QDateTime::currentDateTime().addSecs(-3600));
    record.id = QStringLiteral("9f1c2d3e-0000-4000-8000-0000000000e7");
    record.state = ConversationRecord::State::ready;
    record.updatedAt = record.created;
    record.duration = 120;
    const QStringList said{QStringLiteral("Давайте решим, что успеваем к пятнице."), QStringLiteral("Сборку я соберу в среду.")};
    for (int i = 0; i < said.size(); ++i) {
        ConversationTurn turn;
        turn.start = 40.0 * i;
        turn.end = turn.start + 4;
        turn.speakers = {i};
        turn.text = said.at(i);
        turn.wordCount = int(said.at(i).split(u' ').size());
        record.turns.push_back(turn);
    }
    record.speakerOrder = {0, 1};
    record.speakerNames[0] = QStringLiteral("Анна");
    ConversationSummary summary;
    summary.overview = QStringLiteral("Договорились, что успеваем к пятнице.");
    summary.items = {QStringLiteral("Борис — собрать сборку в среду")};
    summary.created = QDateTime::currentDateTimeUtc().addSecs(-3000);
    summary.normalizeLineIDs();
    record.summary = summary;
    test::runTask(ConversationLibrary().save(record));
}

} // namespace

TEST(Keyboard, TheConversationDetailIsWalkedByTabEachControlNamedAndRinged)
{
    KeyboardDesktop ready;
    const QString title = QStringLiteral("Планирование релиза");
    leaveSummarizedConversation(title);
    QString error;
    ASSERT_TRUE(ready.open(error)) << error.toStdString();
    const qint64 pid = ready.pid;
    Keyboard &keys = ready.keys;
    FocusWatcher &watcher = *ready.watcher;

    ASSERT_EQ(showScreen(pid, QStringLiteral("Разговоры"), {}), "");
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, title); }, 15s)) << keyboardLines(accessibleTexts(pid));
    ASSERT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, QStringLiteral("Действия с разговором")); }, 15s))
        << keyboardLines(accessibleTexts(pid));
    for (const QString &mode : {QStringLiteral("Итоги"), QStringLiteral("Диалог")}) {
        SCOPED_TRACE(mode.toStdString());
        ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, mode); }, 10s));
        EXPECT_TRUE(waitUntilControlsSettle(pid)) << "the detail kept changing"; // its cross-fade has ended
        QStringList faults;
        EXPECT_TRUE(waitUntil([&] {
            faults = accessibilityFaults(pid);
            return faults.isEmpty();
        }, 10s)) << faults.size() << " faults:\n" << keyboardLines(faults.mid(0, 40));
        const TabWalk walk = walkWithTab(pid, watcher, keys, 120);
        const QStringList misses = walk.faults + unreached(pid, walk, false);
        EXPECT_TRUE(misses.isEmpty()) << misses.size() << " misses:\n" << keyboardLines(misses);
        ready.desktop.app()->saveScreenshot(QStringLiteral("e2e-keyboard-conversation-") + mode);
    }
    ready.desktop.quit();
}

#pragma once
// @brief The pieces of a desktop dictation run: the application process, a text-field window,
// the keyboard, the speaker and the clipboard of the test desktop.
//
// Every wait is on a condition with a deadline, never a fixed sleep, so a loaded machine
// makes a run slower, not wrong. Times are monotonic milliseconds (monotonicMs()), the clock
// the application stamps its log lines with.
//
//   AppProcess app(environment);
//   app.start();
//   app.waitForLine(QRegularExpression("Recording flow initialized"), 15s);
//   TextFieldWindow field;  field.waitUntilFocused();
//   Keyboard keys;  keys.press(Keyboard::rightControl);  ...  keys.release(Keyboard::rightControl);

#include "conditionwait.h"
#include "fakeveskoservice.h"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vesko::e2e {

namespace a11y {
struct Node;
class EventFollower;
} // namespace a11y

using namespace std::chrono_literals;

using vesko::test::waitUntil;

struct LogLine {
    qint64 atMs = 0;   ///< when the application stamped it, or when it arrived
    QString text;      ///< the line without its time stamp
};

/// The `vesko` executable with its output collected line by line.
class AppProcess {
public:
    /// `environment` replaces the process environment entirely.
    explicit AppProcess(QProcessEnvironment environment, QString program = {});
    ~AppProcess();

    static QString defaultProgram();

    bool start(const QStringList &arguments = {});
    bool isRunning() const;
    qint64 processId() const { return m_process.processId(); }
    /// SIGTERM, then SIGKILL after `grace`.
    void stop(std::chrono::milliseconds grace = 5s);
    /// Ends the process at once with SIGKILL, as a crash or a power cut would.
    void kill();
    /// How the process ended: by itself with `exitCode()`, or by a signal (a crash, a kill).
    bool exitedNormally() const { return m_process.exitStatus() == QProcess::NormalExit; }
    int exitCode() const { return m_process.exitCode(); }

    /// Waits until the window manager lists a top-level window of the process.
    bool waitForWindow(std::chrono::milliseconds timeout);
    /// The window manager lists a top-level window of the process.
    bool hasWindow() const;
    /// The titles of the process's top-level windows that the window manager lists.
    QStringList windowTitles() const;
    /// Asks the window manager to close the process's first top-level window, as a taskbar
    /// would; false when it has none.
    bool closeWindow();
    /// The process's first top-level window as the screen shows it; null without one.
    QImage grabWindow() const;
    /// Saves grabWindow() as <build>/screenshots/<name>.png for a look, once the window has
    /// stopped changing (up to 3 s: what moves for ever is taken as it is); false when nothing
    /// was saved.
    bool saveScreenshot(const QString &name) const;
    /// Asks the window manager to give the process's first top-level window `size` (screen
    /// pixels) and waits until the window has it.
    bool resizeWindow(QSize size, std::chrono::milliseconds timeout = 10s);
    /// The first line from `from` on that matches; waits for it.
    std::optional<LogLine> waitForLine(const QRegularExpression &pattern, std::chrono::milliseconds timeout, qsizetype from = 0);
    std::optional<LogLine> findLine(const QRegularExpression &pattern, qsizetype from = 0) const;
    qsizetype lineCount() const { return qsizetype(m_lines.size()); }
    const std::vector<LogLine> &lines() const { return m_lines; }
    /// The whole output, for failure messages.
    QString transcript(qsizetype lastLines = 200) const;

private:
    void collect();

    QString m_program;
    QProcess m_process;
    QByteArray m_partial;
    std::vector<LogLine> m_lines;
};

/// The text-field window of the insertion tests: a Qt window whose field reports each change.
class TextFieldWindow {
public:
    explicit TextFieldWindow(const QStringList &arguments = {});
    /// The same protocol from another program (the GTK field: gtkFieldProgram()).
    TextFieldWindow(const QString &program, const QStringList &arguments);
    /// The same in `environment` (a toolkit's back end chosen there).
    TextFieldWindow(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment);
    ~TextFieldWindow();

    static QString defaultProgram();
    /// A GTK window with one entry holding `text`; "select <start> <length>" selects in it.
    static std::unique_ptr<TextFieldWindow> gtkField(const QString &text);
    /// The GTK window with `arguments` ("--terminal", then the text).
    static std::unique_ptr<TextFieldWindow> gtkField(const QStringList &arguments);

    /// Waits until the window is active with its field focused; its process id.
    std::optional<qint32> waitUntilFocused(std::chrono::milliseconds timeout = 15s);
    void send(const QString &command);
    /// Brings the window to the front with its field focused and waits until the window
    /// manager reports it active (another window, the application's own included, may have
    /// taken the focus meanwhile).
    bool bringToFront(std::chrono::milliseconds timeout = 10s);
    /// Puts `text` on the clipboard, owned by the window's process.
    bool copyToClipboard(const QString &text, std::chrono::milliseconds timeout = 10s);
    /// The field's text as last reported.
    QString value() const { return m_value; }
    /// When the field last changed, or nothing.
    std::optional<qint64> valueChangedAtMs() const { return m_changedAt; }
    bool waitForValue(const QString &expected, std::chrono::milliseconds timeout);
    QStringList lines() const { return m_lines; }

private:
    std::optional<QString> waitFor(const QString &prefix, std::chrono::milliseconds timeout);

    QProcess m_process;
    QString m_field = QStringLiteral("line");
    QStringList m_lines;
    qsizetype m_seen = 0;
    qint64 m_pid = 0;
    QString m_value;
    std::optional<qint64> m_changedAt;
};

/// Key events through XTest, as a person's keyboard would send them.
class Keyboard {
public:
    static constexpr unsigned rightControl = 105; // X keycode of Control_R
    static constexpr unsigned deleteKey = 119;    // X keycode of Delete
    static constexpr unsigned tabKey = 23;        // X keycode of Tab
    static constexpr unsigned leftShift = 50;     // X keycode of Shift_L
    static constexpr unsigned rightAlt = 108;     // X keycode of Alt_R
    static constexpr unsigned escape = 9;         // X keycode of Escape
    static constexpr unsigned leftControl = 37;   // X keycode of Control_L
    static constexpr unsigned comma = 59;         // X keycode of comma
    static constexpr unsigned keyQ = 24;          // X keycode of q
    static constexpr unsigned keyW = 25;          // X keycode of w
    static constexpr unsigned space = 65;         // X keycode of space
    static constexpr unsigned returnKey = 36;     // X keycode of Return
    static constexpr unsigned leftAlt = 64;       // X keycode of Alt_L
    static constexpr unsigned keyR = 27;          // X keycode of r

    Keyboard();
    /// Lets go of every key this keyboard still holds: a test that ends early (a failed
    /// assertion while the hotkey is down) leaves no key held for the next one.
    ~Keyboard();
    bool isAvailable() const { return m_display != nullptr; }
    /// Sends the event and waits until the server has processed it; the monotonic time after.
    qint64 press(unsigned keycode);
    qint64 release(unsigned keycode);
    /// A press and its release.
    void tap(unsigned keycode);
    /// `keycode` tapped while `modifier` is held.
    void chord(unsigned modifier, unsigned keycode);
    /// Ctrl+Alt+R, the conversation hotkey.
    void conversationHotkey();

    /// The keys the X server holds down now, from any client: a press outlives the process
    /// that sent it, and a held modifier turns the next test's keys into other chords.
    static std::vector<unsigned> heldKeys();
    /// Lets go of every key the server holds down: a test desktop starts each test so.
    static void releaseAll();

private:
    void *m_display = nullptr;
    std::set<unsigned> m_held;
};

/// Pointer clicks through XTest, as a person's mouse would send them.
class Pointer {
public:
    static constexpr unsigned left = 1;

    Pointer();
    ~Pointer();
    bool isAvailable() const { return m_display != nullptr; }
    /// Moves to `at` (screen pixels), presses and releases `button`, and waits until the
    /// server has processed it.
    void click(QPoint at, unsigned button = left);
    /// The two halves of click(): the move, resting where it ends, and the press and release
    /// where the pointer is.
    void moveTo(QPoint at);
    void pressAndRelease(unsigned button = left);
    /// Rests the pointer in the screen's top left corner, off every window a test places, so
    /// that no hover or tooltip is left in a shot.
    static void moveAway();

private:
    void *m_display = nullptr;
};

/// Speech for the microphone: espeak-ng's Russian voice into a WAV, played into the null sink
/// whose monitor is the default source.
class Speaker {
public:
    static constexpr const char *sinkName = "vesko_speaker";
    /// Writes `phrase` spoken in espeak-ng's `voice` into `path`; false when espeak-ng failed.
    static bool synthesize(const QString &phrase, const QString &path, const QString &voice = QStringLiteral("ru"));
    /// Plays the file to the end (at most `timeout`; none: 20 s more than the file lasts);
    /// false on failure.
    static bool play(const QString &path, std::optional<std::chrono::milliseconds> timeout = std::nullopt)
    {
        return playInto(sinkName, path, timeout.value_or(std::chrono::milliseconds(durationMs(path)) + 20s));
    }
    /// Plays the file into `sink` to the end; false on failure.
    static bool playInto(const char *sink, const QString &path, std::chrono::milliseconds timeout);
    /// The duration of a WAV file in milliseconds (0 when unreadable).
    static qint64 durationMs(const QString &path);
};

/// Keeps the speaker's null sink at a microphone's latency while it lives. Left alone, the
/// null sink renders two seconds ahead, so a stream that joins its monitor hears what is
/// played only up to two seconds later, unlike a real microphone.
class LiveSpeakerMonitor {
public:
    LiveSpeakerMonitor();
    ~LiveSpeakerMonitor();
    /// Whether the monitor delivers at the low latency (waits for its first audio).
    bool started();

private:
    QProcess m_parec;
};

/// The screen's `area` (clipped to the screen) once it has stopped changing: two grabs a few
/// frames apart that are the same; after `timeout` the last grab, as it is.
QImage stillScreen(const QRect &area, std::chrono::milliseconds timeout = 3s);
/// stillScreen() of `area` saved as <build>/screenshots/<name>.png; false when nothing was saved.
bool saveStillScreen(const QRect &area, const QString &name);

/// The clipboard text as another application would read it (asks the owner every time).
QString clipboardText(std::chrono::milliseconds timeout = 5s);

/// How long a press or a click waits for its control to be there, show and take input.
inline constexpr std::chrono::milliseconds controlTimeout = 10s;

/// Every name, description and text in the accessibility tree of the process `pid`'s windows, as a screen
/// reader would read them; empty when the process has no accessible application.
QStringList accessibleTexts(qint64 pid);
/// Whether accessibleTexts(pid) holds `text`, found without reading every text when it can be.
bool accessibleTextsContain(qint64 pid, const QString &text);
/// The texts of the one window of the process `pid` that holds an object named `name`, read
/// as accessibleTexts() reads them; empty when no object has that name. The window is looked
/// for as overlayExtents() looks.
QStringList accessibleTextsAround(qint64 pid, const QString &name);
/// The name and screen rectangle of every showing named object of that window, in tree order.
std::vector<std::pair<QString, QRect>> accessibleNamedAround(qint64 pid, const QString &holding);

/// The screen rectangle of the first showing accessible object named `name` in the process
/// `pid`'s windows; none when no such object is on screen.
std::optional<QRect> accessibleExtents(qint64 pid, const QString &name);

/// accessibleExtents() with the small windows (notices, panels) walked before the main window:
/// one that goes by itself after a few seconds is found before a long walk of the main window.
std::optional<QRect> overlayExtents(qint64 pid, const QString &name);

/// The screen rectangles of every showing accessible object named `name` in the process
/// `pid`'s windows, in tree order (a sidebar tab and a settings section may share a name).
std::vector<QRect> accessibleExtentsOfAll(qint64 pid, const QString &name);

/// Every object of the process `pid` named `name`, with its role, states, actions and place,
/// and how many objects the walk saw: for the message of a wait that ran out.
QString describeAccessibleNamed(qint64 pid, const QString &name);

/// Where a panel was at each look of a wait, a line each time it changed, and how long the
/// slowest look took: what a wait that ran out saw.
class PlaceLog
{
public:
    PlaceLog();
    /// The rectangle `read` gives, noted.
    std::optional<QRect> operator()(const std::function<std::optional<QRect>()> &read);
    std::string text() const;

private:
    QElapsedTimer m_clock;
    QStringList m_lines;
    std::optional<QRect> m_last;
    qint64 m_slowest = 0;
};

/// What `read` returns once it has stopped changing: the same rectangle three times running, a
/// few frames apart (a page sliding in, a section scrolling into view); none when it did not
/// within `timeout`.
std::optional<QRect> settledRect(const std::function<std::optional<QRect>()> &read, std::chrono::milliseconds timeout = controlTimeout);

/// Clicks the rightmost showing, enabled object named `name` once its place has settled (a
/// settings section shares its name with the sidebar's tab, left of it); false when none shows.
bool clickRightmost(qint64 pid, const QString &name);
/// The same for the leftmost one (a sidebar tab).
bool clickLeftmost(qint64 pid, const QString &name);
/// Presses the rightmost showing, enabled object of that name through its accessible action,
/// with no pointer (a Wayland desktop's pointer does not reach an XWayland window by XTest).
bool pressRightmost(qint64 pid, const QString &name);

/// accessibleExtents() once the object has stopped moving (settledRect()).
std::optional<QRect> settledAccessibleExtents(qint64 pid, const QString &name, std::chrono::milliseconds timeout = controlTimeout);

/// Clicks the middle of the first showing accessible object named `name` with the pointer, as
/// a person would, a control before a label of the same name. Every click waits, up to
/// `timeout`, for its target to show, be enabled and stop moving, and presses only while the
/// pointer moved there is still inside it; false when none did in time.
bool clickAccessible(qint64 pid, const QString &name);
bool clickAccessible(qint64 pid, const QString &name, std::chrono::milliseconds timeout);

/// clickAccessible() with a short wait, for a control that may lie below the window's edge:
/// when it is not clicked, the wheel turns over the first showing of `anchors` (objects of the
/// same scrolled page) to bring it in. One step of a wait loop; true when it was clicked.
bool clickOrScrollToward(qint64 pid, const QString &name, const QStringList &anchors);

/// Clicks the button named `button` of Qt's own file dialog, told apart from the window's
/// buttons of the same name by the dialog's row labelled `rowLabel` ("Фильтр"): the nearest one
/// on that row, right of the label. False while the dialog is not on screen.
bool clickDialogButton(qint64 pid, const QString &button, const QString &rowLabel);

/// Clicks the middle of the first showing editable text field named `name` (not its label of
/// the same name) with the pointer; false when no such field is on screen.
bool clickAccessibleField(qint64 pid, const QString &name);

/// The first showing object named `name` in the process `pid`'s windows is checked (a switch
/// turned on); false when none is on screen.
bool accessibleChecked(qint64 pid, const QString &name);

/// A showing object named `name` in the process `pid`'s windows has the keyboard focus.
bool accessibleFocused(qint64 pid, const QString &name);

/// Where the keyboard focus of the process `pid` is: the focused object's name and role, and
/// whether it lies inside a dialog (a sheet); none while nothing showing has the focus.
struct AccessibleFocus {
    QString name;
    QString role;
    bool insideDialog = false;
    QRect extents; ///< on the screen
    bool checked = false; ///< a switch or check box that is on
};
std::optional<AccessibleFocus> accessibleFocus(qint64 pid);

/// A showing control of the process `pid` that Tab should stop at (a button, field, picker,
/// switch, link, tab or slider whose state says focusable), as a screen reader lists it;
/// `insideDialog` as for the focus, `window` the title of its top-level window.
struct AccessibleControl {
    QString name;
    QString role;
    bool insideDialog = false;
    QRect extents; ///< on the screen
    QString window;
};
std::vector<AccessibleControl> accessibleFocusables(qint64 pid);

/// Follows the keyboard focus of the process `pid` as its accessibility announces it: the
/// object that last said it took the focus, read afresh when asked. Much quicker than reading
/// the whole tree at every key. The announcements arrive while the event loop runs, never
/// inside another call to the bus.
class FocusWatcher {
public:
    explicit FocusWatcher(qint64 pid);
    ~FocusWatcher();
    FocusWatcher(const FocusWatcher &) = delete;
    FocusWatcher &operator=(const FocusWatcher &) = delete;

    /// The focused object; none before the first announcement or once it stopped showing.
    std::optional<AccessibleFocus> focus() const;
    /// How many times the focus has moved since the watcher began.
    int moves() const;

private:
    qint64 m_pid;
    std::unique_ptr<a11y::EventFollower> m_follower;
    std::unique_ptr<a11y::Node> m_focused;
    int m_moves = 0;
};

/// The number of dialogs (sheets) showing in the process `pid`'s windows.
int showingDialogs(qint64 pid);

/// What a screen reader's user would stumble over in the process `pid`'s windows: every button
/// or dialog without a name and every object in the tree that is not visible (what is scrolled out of
/// its window aside), one line each with its role and the path of names above it.
QStringList accessibilityFaults(qint64 pid);

/// A showing combo box of the process `pid` as a screen reader announces it: its name, the
/// value it reads after the name (the description), and how many actions it offers.
struct AccessiblePicker {
    QString name;
    QString value;
    int actions = 0;
};
QList<AccessiblePicker> accessiblePickers(qint64 pid);

/// A showing control of the process `pid` that a screen reader's user presses (a button, switch,
/// check box, radio button, tab, link, menu item or picker): what its state says and the names
/// of the actions it offers; `window` the title of its top-level window.
struct AccessiblePressable {
    QString name;
    QString role;
    QString window;
    bool enabled = false;
    bool sensitive = false;
    bool focusable = false;
    QStringList actions;
};
std::vector<AccessiblePressable> accessiblePressables(qint64 pid);

/// Types `text` into the focused window key by key, as a person would; false when xdotool failed.
bool typeText(const QString &text);

/// The headings (a workspace's title) showing in the process `pid`'s windows, in tree order.
QStringList accessibleHeadings(qint64 pid);

/// Performs the first action (a button's press) of the first showing, enabled accessible object
/// named `name` that offers one (a label of the same name is passed over) in the process `pid`'s
/// windows, as a screen reader's user would. It waits up to `timeout` for such an object, found
/// afresh each time (a page still coming in, a row made again); false when none came.
bool pressAccessible(qint64 pid, const QString &name);
bool pressAccessible(qint64 pid, const QString &name, std::chrono::milliseconds timeout);
/// pressAccessible() for a control of a notice or panel, looked for as overlayExtents() looks.
bool pressOverlay(qint64 pid, const QString &name);

/// Performs the action named `action` ("increase", matched without regard to case) of the first
/// showing, enabled accessible object named `name` that offers it in the process `pid`'s
/// windows, waiting for one as pressAccessible() does; false when none came.
bool performAccessibleAction(qint64 pid, const QString &name, const QString &action);
bool performAccessibleAction(qint64 pid, const QString &name, const QString &action, std::chrono::milliseconds timeout);

/// Activates the visible top-level window titled `title` of the process `pid` through the
/// window manager, and waits until it is reported active.
bool activateWindowOf(qint64 pid, const QString &title, std::chrono::milliseconds timeout = 10s);

/// The window manager reports a window of the process `pid` active: the keys sent now go there.
bool hasActiveWindow(qint64 pid);

/// The first top-level window of the process `pid` that the window manager manages (none of
/// its popups, which are shown but never take the focus), as xdotool names windows; empty
/// when it has none.
QString managedWindowOf(qint64 pid);

/// The PulseAudio server of the test desktop, kept before a test moves XDG_RUNTIME_DIR.
QString pulseServer();


/// The full-size random-weight GigaAM model of the recognition tests, installed with its
/// installation manifest under `recognitionRoot` (the local-recognition model root). The
/// blank's head start decides how much it hears: at 2 it stays silent on most audio, lower
/// values make it emit tokens on many frames.
bool installRandomLocalModel(const QString &recognitionRoot, QString *error = nullptr, float blankHeadStart = 2.0f);

} // namespace vesko::e2e

/*
 * Drives a desktop application from outside and reads back what it shows. Child processes run the
 * application and a helper text field, their output gathered line by line; XTEST sends keys and
 * pointer moves, and a PulseAudio sink takes synthesized speech. What happened is read from the
 * window manager's properties, from grabbed pictures and from the accessibility tree, where named
 * objects are found through walkProcess() and findNamed() and then pressed by action or clicked at
 * their settled place. Waits go through waitUntil(), whose condition asks again at each turn, so
 * an object found in one turn is not trusted in the next. Output reaches the line buffers through
 * QProcess signals, so the event loop has to run while something is awaited.
 */
#include "desktopharness.h"

#include "accessibilitybus.h"
#include "randommodel.h"

#include <installationmanifest.h>
#include <localrecognitionengine.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QMimeData>
#include <QRegularExpression>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <atspi/atspi-constants.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <limits>
#include <vector>

namespace vesko::e2e {

namespace {

/// The windows of _NET_CLIENT_LIST whose _NET_WM_PID is `pid`, in its order.
std::vector<Window> managedWindows(Display *d, qint64 pid)
{
    // With only-if-exists set, an atom that nobody has created comes back as None, and the lookup
    // ends with an empty list.
    const Atom clients = XInternAtom(d, "_NET_CLIENT_LIST", True);
    const Atom wmPid = XInternAtom(d, "_NET_WM_PID", True);
    std::vector<Window> found;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *list = nullptr;
    // The length counts 32-bit items, so up to 4096 windows are read in one go. After a success
    // without data `list` stays null, which is why it is tested besides the status.
    if (clients == None || wmPid == None
        || XGetWindowProperty(d, DefaultRootWindow(d), clients, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after, &list)
               != Success
        || !list)
        return found;
    // Xlib hands out items of format 32 as C longs, eight bytes each on 64-bit Linux. The list is
    // therefore read as Window and the PID below as unsigned long; reading them as 32-bit integers
    // would take halves of items.
    const auto *windows = reinterpret_cast<const Window *>(list);
    for (unsigned long i = 0; i < count; ++i) {
        unsigned char *value = nullptr;
        // The inner read has a counter of its own: written into `count`, it would change the bound
        // of the loop around it.
        unsigned long values = 0;
        if (XGetWindowProperty(d, windows[i], wmPid, 0, 1, False, XA_CARDINAL, &type, &format, &values, &after, &value) == Success
            && value) {
            // A window that carries no PID leaves `values` at 0 and is passed over.
            if (values == 1 && qint64(*reinterpret_cast<const unsigned long *>(value)) == pid)
                found.push_back(windows[i]);
            XFree(value);
        }
    }
    XFree(list);
    return found;
}

/// The first window of _NET_CLIENT_LIST whose _NET_WM_PID is `pid`; 0 when none.
Window managedWindow(Display *d, qint64 pid)
{
    // Window managers keep _NET_CLIENT_LIST in the order the windows were first mapped, so the
    // front one is the oldest window of the process still there.
    const std::vector<Window> windows = managedWindows(d, pid);
    return windows.empty() ? 0 : windows.front();
}

/// What the window manager shows of itself and of its windows, for a failure's message.
QString windowManagerState()
{
    Display *d = XOpenDisplay(nullptr);
    if (!d)
        return QStringLiteral("no X display");
    QStringList out;
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
    const Atom clients = XInternAtom(d, "_NET_CLIENT_LIST", True);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *value = nullptr;
    const bool managerThere = check != None
                              && XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &value)
                                     == Success
                              && value && count == 1;
    if (value)
        XFree(value);
    out << (managerThere ? QStringLiteral("a window manager is there") : QStringLiteral("no window manager"));
    // Both are cleared before the second read. Otherwise a read that is skipped or fails would
    // report the count of 1 left by the check above, and `value` would still point at memory
    // already freed.
    value = nullptr;
    count = 0;
    if (clients != None
        && XGetWindowProperty(d, DefaultRootWindow(d), clients, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after, &value) == Success
        && value)
        XFree(value);
    out << QStringLiteral("%1 managed windows").arg(count);
    XCloseDisplay(d);
    return out.join(QStringLiteral(", "));
}

/// Whether _NET_CLIENT_LIST holds a window whose _NET_WM_PID is `pid`.
bool hasManagedWindow(qint64 pid)
{
    Display *d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    const bool found = managedWindow(d, pid) != 0;
    XCloseDisplay(d);
    return found;
}

} // namespace

// --- the application --------------------------------------------------------------------------

AppProcess::AppProcess(QProcessEnvironment environment, QString program)
    : m_program(program.isEmpty() ? defaultProgram() : std::move(program))
{
    m_process.setProcessEnvironment(environment);
    // Standard error is merged into standard output, so collect() gets both as one stream and
    // findLine() can search log messages and plain output alike.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // Output is gathered as the signal comes, so m_lines grows only while the event loop runs or a
    // blocking wait on the process does.
    QObject::connect(&m_process, &QProcess::readyRead, [this] { collect(); });
}

// Ends the application in order before m_process is destroyed: a QProcess that goes while its
// child runs kills it at once.
AppProcess::~AppProcess() { stop(); }

// An unset and an empty VESKO_E2E_APP count the same: both give the program compiled in as
// VESKO_APP_PROGRAM.
QString AppProcess::defaultProgram()
{
    // A benchmark may compare another build's executable against this one.
    const QString chosen = qEnvironmentVariable("VESKO_E2E_APP");
    return chosen.isEmpty() ? QStringLiteral(VESKO_APP_PROGRAM) : chosen;
}

// True means that the process was launched, not that it shows anything yet; waitForWindow() waits
// for that.
bool AppProcess::start(const QStringList &arguments)
{
    m_process.start(m_program, arguments);
    return m_process.waitForStarted(10000);
}

bool AppProcess::isRunning() const { return m_process.state() != QProcess::NotRunning; }

// Also stops waiting once the application has ended, so a crash at the start does not cost the
// whole timeout; the last isRunning() turns that early end into false. A PID of 0 means there is
// no process to wait for.
bool AppProcess::waitForWindow(std::chrono::milliseconds timeout)
{
    const qint64 pid = m_process.processId();
    return pid > 0 && waitUntil([&] { return hasManagedWindow(pid) || !isRunning(); }, timeout) && isRunning();
}

// isRunning() is asked first because processId() is 0 once the process has ended, which is no PID
// to look up.
bool AppProcess::hasWindow() const { return isRunning() && hasManagedWindow(m_process.processId()); }

// Gives one entry for each managed window, in the client list's order. A window without a readable
// title adds an empty string, so the size of the list is still the number of windows.
QStringList AppProcess::windowTitles() const
{
    QStringList titles;
    Display *d = XOpenDisplay(nullptr);
    if (!d)
        return titles;
    const Atom name = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    for (const Window window : managedWindows(d, m_process.processId())) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char *value = nullptr;
        // The limit of 1024 counts 32-bit units, so 4096 bytes of title at most. The text itself
        // has 8-bit items, which makes `count` its length in bytes.
        if (XGetWindowProperty(d, window, name, 0, 1024, False, utf8, &type, &format, &count, &after, &value) == Success && value) {
            titles << QString::fromUtf8(reinterpret_cast<const char *>(value), qsizetype(count));
            XFree(value);
        } else {
            titles << QString();
        }
    }
    XCloseDisplay(d);
    return titles;
}

// True means that a window was found and the request sent. Whether it closes is up to the
// application, which may keep running or ask first.
bool AppProcess::closeWindow()
{
    Display *d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    // As a taskbar closes a window: _NET_CLOSE_WINDOW to the window manager, which asks the
    // application through WM_DELETE_WINDOW.
    const Window window = managedWindow(d, m_process.processId());
    if (window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(d, "_NET_CLOSE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = CurrentTime;
        event.xclient.data.l[1] = 2; // from a pager
        // A client message for the window manager goes to the root window with these two masks,
        // since the manager is the one that selects substructure events there. Sent to the window
        // itself, it would reach the application instead.
        XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        // Closing the connection right after is fine because XSync has waited until the server
        // handled the request.
        XSync(d, False);
    }
    XCloseDisplay(d);
    return window != 0;
}

// The Xlib connection only serves to find the window; the picture is taken through Qt's own.
// Without a running application, a window or a screen the image is null.
QImage AppProcess::grabWindow() const
{
    Display *d = XOpenDisplay(nullptr);
    if (!d)
        return {};
    const Window window = isRunning() ? managedWindow(d, m_process.processId()) : 0;
    XCloseDisplay(d);
    QScreen *screen = QGuiApplication::primaryScreen();
    return window && screen ? screen->grabWindow(WId(window)).toImage() : QImage();
}

namespace {
/// What `grab` returns once two grabs a few frames apart are the same: an animation that is
/// still playing (a sheet sliding in, a tooltip fading up) is waited out. After `timeout` the
/// last grab, for what keeps moving (a spinner) never stands still.
QImage stillImage(const std::function<QImage()> &grab, std::chrono::milliseconds timeout)
{
    QImage last = grab();
    QElapsedTimer sinceGrab;
    sinceGrab.start();
    waitUntil(
        [&] {
            // Until 100 ms have passed since the last grab the condition only answers false, so
            // the turns of the wait in between cost no grab.
            if (sinceGrab.elapsed() < 100)
                return false;
            sinceGrab.start();
            QImage now = grab();
            // Two null images compare equal, so without the isNull() test two failed grabs in a
            // row would pass for a picture standing still.
            const bool same = !now.isNull() && now == last;
            last = std::move(now);
            return same;
        },
        timeout);
    return last;
}

// The folder is made when needed. A null image writes no file and gives false, so a failed grab
// shows up as a screenshot that could not be saved.
bool saveInScreenshots(const QImage &image, const QString &name)
{
    const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
    return !image.isNull() && QDir().mkpath(dir) && image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}
} // namespace

// What still moves after three seconds is saved as it was last seen.
bool AppProcess::saveScreenshot(const QString &name) const
{
    return saveInScreenshots(stillImage([this] { return grabWindow(); }, 3s), name);
}

QImage stillScreen(const QRect &area, std::chrono::milliseconds timeout)
{
    return stillImage(
        [&] {
            QScreen *screen = QGuiApplication::primaryScreen();
            if (!screen)
                return QImage();
            // Only the part on the primary screen is grabbed. On a screen starting at 0,0 an area
            // at -10,0 of 100x50 becomes 0,0 of 90x50.
            const QRect inside = area.intersected(screen->geometry());
            return screen->grabWindow(0, inside.x(), inside.y(), inside.width(), inside.height()).toImage();
        },
        timeout);
}

bool saveStillScreen(const QRect &area, const QString &name) { return saveInScreenshots(stillScreen(area), name); }

// Returns true only once a grab of the window has exactly the wanted size.
bool AppProcess::resizeWindow(QSize size, std::chrono::milliseconds timeout)
{
    Display *d = XOpenDisplay(nullptr);
    if (!d)
        return false;
    const Window window = isRunning() ? managedWindow(d, m_process.processId()) : 0;
    XCloseDisplay(d);
    if (!window)
        return false;
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), QString::number(window), QString::number(size.width()),
                                                  QString::number(size.height())});
    // xdotool's exit says only that the size was asked for. The window manager applies it later
    // and may hold it to the window's limits, so the picture is measured.
    return waitUntil([&] { return grabWindow().size() == size; }, timeout);
}

// Asks with SIGTERM first and kills only after `grace`. The wait between runs the event loop, so
// services living in this process still answer the application while it shuts down. Calling it
// again, as the destructor does, does nothing once the process has ended.
void AppProcess::stop(std::chrono::milliseconds grace)
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!waitUntil([this] { return m_process.state() == QProcess::NotRunning; }, grace)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Takes what is still buffered, so the last lines before the end are in m_lines too.
    collect();
}

// Unlike stop() it gives the application no chance to save or clean up, and it blocks without
// turning the event loop until the process is gone, five seconds at most.
void AppProcess::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
    collect();
}

// Cuts the byte stream into LogLines. A read may end anywhere: of "abc\nde" the line "abc" is
// taken and "de" waits in m_partial for its newline. Splitting comes before decoding, so a UTF-8
// character cut in two by a read is put together again first.
void AppProcess::collect()
{
    m_partial += m_process.readAll();
    qsizetype end;
    // "%{time boot}" stamps: seconds since boot with milliseconds, then a space.
    static const QRegularExpression stamp(QStringLiteral("^\\s*(\\d+)\\.(\\d{3}) (.*)$"));
    while ((end = m_partial.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_partial.left(end));
        m_partial.remove(0, end + 1);
        // A line without a stamp keeps the time it was read; a stamped one gets the time the
        // application wrote itself, which a late read does not shift.
        LogLine entry{monotonicMs(), line};
        if (const auto m = stamp.match(line); m.hasMatch()) {
            // "12.345 ready" gives 12 * 1000 + 345 = 12345 ms and the text "ready". The pattern
            // wants exactly three decimals, so the second group can be added as milliseconds.
            entry.atMs = m.captured(1).toLongLong() * 1000 + m.captured(2).toLongLong();
            entry.text = m.captured(3);
        }
        // VESKO_E2E_VERBOSE=1 shows the application's output as it comes.
        static const bool verbose = qEnvironmentVariableIsSet("VESKO_E2E_VERBOSE");
        if (verbose)
            std::fprintf(stderr, "vesko| %s\n", qPrintable(line));
        m_lines.push_back(std::move(entry));
    }
}

// `from` is an index into m_lines. A caller that notes the number of lines before an action and
// passes it here finds only what came after it.
std::optional<LogLine> AppProcess::findLine(const QRegularExpression &pattern, qsizetype from) const
{
    for (qsizetype i = from; i < qsizetype(m_lines.size()); ++i)
        if (pattern.match(m_lines[size_t(i)].text).hasMatch())
            return m_lines[size_t(i)];
    return std::nullopt;
}

std::optional<LogLine> AppProcess::waitForLine(const QRegularExpression &pattern, std::chrono::milliseconds timeout, qsizetype from)
{
    std::optional<LogLine> found;
    waitUntil(
        [&] {
            found = findLine(pattern, from);
            // An application that has ended writes nothing more, so the wait stops there instead
            // of using up its timeout.
            return found.has_value() || m_process.state() == QProcess::NotRunning;
        },
        timeout);
    // Searches once more after the wait, for lines that arrived after its last look.
    if (!found)
        found = findLine(pattern, from);
    return found;
}

QString AppProcess::transcript(qsizetype lastLines) const
{
    QStringList out;
    // With 10 lines and `lastLines` 40 the start would be -30; it is held at 0 and all ten are
    // given.
    const qsizetype from = std::max<qsizetype>(0, qsizetype(m_lines.size()) - lastLines);
    for (qsizetype i = from; i < qsizetype(m_lines.size()); ++i)
        out << QString::number(m_lines[size_t(i)].atMs) + QLatin1Char(' ') + m_lines[size_t(i)].text;
    // Added to every transcript, since a missing window manager makes the window lookups above
    // find nothing while the application's own output looks ordinary.
    out << QStringLiteral("(%1)").arg(windowManagerState());
    // How it ended, when it did: a crash says nothing on its own output.
    if (!isRunning() && !m_lines.empty())
        out << (m_process.exitStatus() == QProcess::CrashExit ? QStringLiteral("(the application crashed)")
                                                              : QStringLiteral("(the application exited with %1)").arg(m_process.exitCode()));
    return out.join(QLatin1Char('\n'));
}

// --- the text field ---------------------------------------------------------------------------

TextFieldWindow::TextFieldWindow(const QStringList &arguments)
    : TextFieldWindow(defaultProgram(), arguments)
{
}

std::unique_ptr<TextFieldWindow> TextFieldWindow::gtkField(const QString &text) { return gtkField(QStringList{text}); }

// The script is run by python3 and its output read by the same constructor as the default
// program's, so it has to speak the same line protocol: "ready", "value", "focused" and "copied".
std::unique_ptr<TextFieldWindow> TextFieldWindow::gtkField(const QStringList &arguments)
{
    return std::make_unique<TextFieldWindow>(QStringLiteral("/usr/bin/python3"),
                                             QStringList{QStringLiteral(VESKO_GTK_FIELD_SCRIPT)} + arguments);
}

TextFieldWindow::TextFieldWindow(const QString &program, const QStringList &arguments)
    : TextFieldWindow(program, arguments, QProcessEnvironment::systemEnvironment())
{
}

TextFieldWindow::TextFieldWindow(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    // Each complete line goes into m_lines, where waitFor() looks; "value" lines also update
    // m_value and the time of the change. canReadLine() leaves an unfinished line in QProcess's
    // buffer until its end comes.
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
        while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            if (line.startsWith(QLatin1String("value "))) {
                // The value is sent as a JSON string, which keeps line breaks and quotes within
                // one line. It is wrapped in brackets to be parsed as an array document, whose
                // first item is the text; broken JSON gives an empty string.
                m_value = QJsonDocument::fromJson("[" + line.mid(6).toUtf8() + "]").toVariant().toList().value(0).toString();
                m_changedAt = monotonicMs();
            }
            m_lines << line;
        }
    });
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setProcessEnvironment(environment);
    // The field it was started with is the one brought back to the front.
    const qsizetype field = arguments.indexOf(QStringLiteral("--field"));
    // A terminal has the one field "edit", whatever else is asked for. A "--field" that comes
    // last, with no name after it, leaves m_field as it was.
    if (arguments.contains(QStringLiteral("--terminal")))
        m_field = QStringLiteral("edit");
    else if (field >= 0 && field + 1 < arguments.size())
        m_field = arguments.at(field + 1);
    m_process.start(program, arguments);
    // The result is not kept: after a failed start the process is not running, so
    // waitUntilFocused() ends at once with nothing.
    m_process.waitForStarted(10000);
}

// Asks the program to quit and gives it three seconds; waitForFinished() also writes out the
// buffered command. Only then is it killed.
TextFieldWindow::~TextFieldWindow()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.write("quit\n");
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}

QString TextFieldWindow::defaultProgram() { return QStringLiteral(VESKO_TEXT_FIELD_PROGRAM); }

// Looks from m_seen on and moves it behind the match, so one line answers one wait: an old
// "focused" cannot satisfy a later bringToFront(). Lines passed over on the way are not looked at
// again, so replies have to be awaited in the order they come. Without a match m_seen stays.
std::optional<QString> TextFieldWindow::waitFor(const QString &prefix, std::chrono::milliseconds timeout)
{
    std::optional<QString> found;
    waitUntil(
        [&] {
            for (qsizetype i = m_seen; i < m_lines.size(); ++i) {
                if (m_lines[i].startsWith(prefix)) {
                    found = m_lines[i];
                    m_seen = i + 1;
                    return true;
                }
            }
            return m_process.state() == QProcess::NotRunning;
        },
        timeout);
    return found;
}

// "ready 4321" gives the PID 4321. It has to be called before bringToFront(), which compares the
// active window's PID with the m_pid set here.
std::optional<qint32> TextFieldWindow::waitUntilFocused(std::chrono::milliseconds timeout)
{
    const auto ready = waitFor(QStringLiteral("ready "), timeout);
    if (!ready)
        return std::nullopt;
    m_pid = ready->mid(6).toInt();
    return qint32(m_pid);
}

namespace {
// Gives 0 when xdotool fails, finds no active window or learns no PID, as empty output converts to
// 0.
qint64 activeWindowPid()
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowpid")});
    if (!xdotool.waitForFinished(3000))
        return 0;
    return xdotool.readAllStandardOutput().trimmed().toLongLong();
}
} // namespace

// Without the test for a positive PID, 0 would equal the 0 that activeWindowPid() gives for no
// answer.
bool hasActiveWindow(qint64 pid) { return pid > 0 && activeWindowPid() == pid; }

// The X window id in decimal digits, the form xdotool takes as an argument; empty when the process
// has no managed window.
QString managedWindowOf(qint64 pid)
{
    Display *d = XOpenDisplay(nullptr);
    if (!d)
        return {};
    const Window window = managedWindow(d, pid);
    XCloseDisplay(d);
    return window ? QString::number(window) : QString();
}

bool activateWindowOf(qint64 pid, const QString &title, std::chrono::milliseconds timeout)
{
    return waitUntil(
        [pid, &title] {
            // Any active window of the process ends the wait, whatever its title; the title only
            // chooses which window to activate when none is.
            if (activeWindowPid() == pid)
                return true;
            QProcess search;
            // --all makes a window meet the PID and the name together instead of either one.
            // xdotool reads the name as a pattern that may match inside a title, so it is escaped
            // and anchored: "Vesko" does not find "Vesko Settings".
            search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                                                     QStringLiteral("--pid"), QString::number(pid), QStringLiteral("--name"),
                                                     QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')});
            if (!search.waitForFinished(3000))
                return false;
            // Of several matches the first line is taken; no output means the window is not there
            // yet, and the next turn searches again.
            const QByteArray window = search.readAllStandardOutput().split('\n').value(0).trimmed();
            if (window.isEmpty())
                return false;
            QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QString::fromLatin1(window)});
            return activeWindowPid() == pid;
        },
        timeout);
}

// Waits for two things in turn: the program says it has focused the field, then the X server has
// its window active. Each wait has the full `timeout`, so a call can last twice as long.
bool TextFieldWindow::bringToFront(std::chrono::milliseconds timeout)
{
    send(QStringLiteral("focus ") + m_field);
    if (!waitFor(QStringLiteral("focused"), timeout))
        return false;
    return waitUntil([this] { return activeWindowPid() == m_pid; }, timeout);
}

// One command is one line of the program's input.
void TextFieldWindow::send(const QString &command) { m_process.write((command + QLatin1Char('\n')).toUtf8()); }

// The text travels within that one line, so it must not hold a line break: the rest would arrive
// as a command of its own.
bool TextFieldWindow::copyToClipboard(const QString &text, std::chrono::milliseconds timeout)
{
    send(QStringLiteral("copy ") + text);
    return waitFor(QStringLiteral("copied"), timeout).has_value();
}

bool TextFieldWindow::waitForValue(const QString &expected, std::chrono::milliseconds timeout)
{
    // m_value changes in the output handler, which runs while waitUntil() turns the event loop.
    // The whole value has to match, not a part of it.
    return waitUntil([&] { return m_value == expected; }, timeout);
}

// --- keyboard ---------------------------------------------------------------------------------

Keyboard::Keyboard() { m_display = XOpenDisplay(nullptr); }

Keyboard::~Keyboard()
{
    // Walks a copy of m_held because release() erases from the set itself, which would invalidate
    // the iterator of this loop. Keys left pressed would stay down on the server for whatever runs
    // next.
    for (const unsigned key : std::set<unsigned>(m_held))
        release(key);
    if (m_display)
        XCloseDisplay(static_cast<Display *>(m_display));
}

// XSync returns once the server has handled the event, so the time given back is just after the
// press took effect, not when it was queued. The key is noted in m_held until release(), so the
// destructor can let go of it.
qint64 Keyboard::press(unsigned keycode)
{
    auto *d = static_cast<Display *>(m_display);
    XTestFakeKeyEvent(d, keycode, True, CurrentTime);
    XSync(d, False);
    m_held.insert(keycode);
    return monotonicMs();
}

// Also takes a key this object never pressed, as releaseAll() does: erasing a code that is not in
// m_held changes nothing.
qint64 Keyboard::release(unsigned keycode)
{
    auto *d = static_cast<Display *>(m_display);
    XTestFakeKeyEvent(d, keycode, False, CurrentTime);
    XSync(d, False);
    m_held.erase(keycode);
    return monotonicMs();
}

// Asks the server, so keys held by any client or by a Keyboard already gone are listed too, not
// just those in an m_held.
std::vector<unsigned> Keyboard::heldKeys()
{
    std::vector<unsigned> held;
    Display *d = XOpenDisplay(nullptr);
    if (!d)
        return held;
    char keys[32] = {};
    XQueryKeymap(d, keys);
    // The map has one bit for each of 256 keycodes, 32 bytes in all: keycode 37 is bit 5 of byte
    // 4. X keycodes start at 8, so the first byte is skipped.
    for (unsigned key = 8; key < 256; ++key)
        if (keys[key / 8] & (1 << (key % 8)))
            held.push_back(key);
    XCloseDisplay(d);
    return held;
}

void Keyboard::releaseAll()
{
    Keyboard keyboard;
    if (!keyboard.isAvailable())
        return;
    for (const unsigned key : heldKeys())
        keyboard.release(key);
}

void Keyboard::tap(unsigned keycode)
{
    // Both events go in one request batch: a press and release sent apart could be split by a
    // busy machine for longer than the server's autorepeat delay, which then types the key
    // twice (a Tab that skips a control).
    auto *d = static_cast<Display *>(m_display);
    // The key is up again when tap() returns, so it is not entered in m_held.
    XTestFakeKeyEvent(d, keycode, True, CurrentTime);
    XTestFakeKeyEvent(d, keycode, False, CurrentTime);
    XSync(d, False);
}

void Keyboard::chord(unsigned modifier, unsigned keycode)
{
    // The modifier has to go down before the key and up after it; in any other order the
    // application sees a plain key.
    press(modifier);
    tap(keycode);
    release(modifier);
}

// Two modifiers are held here, one more than chord() takes; they are let go in the reverse order
// after the key.
void Keyboard::conversationHotkey()
{
    press(leftControl);
    press(leftAlt);
    tap(keyR);
    release(leftAlt);
    release(leftControl);
}

// --- pointer ----------------------------------------------------------------------------------

Pointer::Pointer() { m_display = XOpenDisplay(nullptr); }

Pointer::~Pointer()
{
    if (m_display)
        XCloseDisplay(static_cast<Display *>(m_display));
}

void Pointer::click(QPoint at, unsigned button)
{
    moveTo(at);
    pressAndRelease(button);
}

void Pointer::moveTo(QPoint at)
{
    auto *d = static_cast<Display *>(m_display);
    if (!d)
        return;
    // Screen -1 stands for the screen the pointer is on. The coordinates are absolute, not
    // relative to the last place.
    XTestFakeMotionEvent(d, -1, at.x(), at.y(), CurrentTime);
    XSync(d, False);
    // The pointer rests a moment where a hand would, so the target sees it enter first.
    QThread::msleep(60);
}

void Pointer::moveAway() { Pointer().moveTo(QPoint(20, 20)); }

// Acts where the pointer rests, so moveTo() has to come first. The button is held for 40 ms, with
// a sync on each side, so the press reaches the target as one with a length.
void Pointer::pressAndRelease(unsigned button)
{
    auto *d = static_cast<Display *>(m_display);
    if (!d)
        return;
    XTestFakeButtonEvent(d, button, True, CurrentTime);
    XSync(d, False);
    QThread::msleep(40);
    XTestFakeButtonEvent(d, button, False, CurrentTime);
    XSync(d, False);
}

// --- speech -----------------------------------------------------------------------------------

bool Speaker::synthesize(const QString &phrase, const QString &path, const QString &voice)
{
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), voice, QStringLiteral("-s"), QStringLiteral("150"),
                                               QStringLiteral("-w"), path, phrase});
    // A program that is not installed fails here too: waitForFinished() gives false for a process
    // that never started.
    if (!espeak.waitForFinished(20000) || espeak.exitStatus() != QProcess::NormalExit || espeak.exitCode() != 0)
        return false;
    // A plain WAV header is 44 bytes long, so a file of that size holds no sound at all.
    return QFile(path).size() > 44;
}

bool Speaker::playInto(const char *sink, const QString &path, std::chrono::milliseconds timeout)
{
    QProcess player;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The player has to reach the same audio server that holds `sink`, so the address is set for
    // it alone and not in this process's environment.
    environment.insert(QStringLiteral("PULSE_SERVER"), pulseServer());
    player.setProcessEnvironment(environment);
    player.setProcessChannelMode(QProcess::ForwardedChannels);
    player.start(QStringLiteral("paplay"), {QStringLiteral("--device=") + QLatin1String(sink), path});
    if (!player.waitForStarted(5000))
        return false;
    // Keeps the event loop going: the application and the fake service live on it meanwhile.
    if (!waitUntil([&] { return player.state() == QProcess::NotRunning; }, timeout)) {
        player.kill();
        player.waitForFinished(2000);
        return false;
    }
    // paplay ends after the sound has been played, so true means that the whole file went through
    // the sink.
    return player.exitStatus() == QProcess::NormalExit && player.exitCode() == 0;
}

LiveSpeakerMonitor::LiveSpeakerMonitor()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), pulseServer());
    m_parec.setProcessEnvironment(environment);
    // What it hears is thrown away: only its short latency matters.
    QObject::connect(&m_parec, &QProcess::readyReadStandardOutput, &m_parec, [this] { m_parec.readAllStandardOutput(); });
    // 16000 samples a second of two bytes in one channel make 32000 bytes a second. The handler
    // above drains them; unread, they would pile up in the QProcess for as long as the monitor
    // lives.
    m_parec.start(QStringLiteral("parec"), {QStringLiteral("--latency-msec=10"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                                            QStringLiteral("--rate=16000"), QStringLiteral("--channels=1"),
                                            QStringLiteral("-d"), QLatin1String(Speaker::sinkName) + QStringLiteral(".monitor")});
}

LiveSpeakerMonitor::~LiveSpeakerMonitor()
{
    m_parec.kill();
    m_parec.waitForFinished(2000);
}

// Waits for the first recorded data, not only for the process: a running parec may not be
// connected to the server yet.
bool LiveSpeakerMonitor::started()
{
    if (!m_parec.waitForStarted(5000))
        return false;
    bool heard = false;
    // The constructor's handler has already emptied the buffer when this one runs, so the signal
    // itself is what counts, not the bytes.
    const auto connection = QObject::connect(&m_parec, &QProcess::readyReadStandardOutput, &m_parec, [&heard] { heard = true; });
    const bool ok = waitUntil([&] { return heard || m_parec.state() == QProcess::NotRunning; }, 20s) && heard;
    // The handler holds a reference to the local `heard`; left connected, the next data would
    // write to a variable that no longer exists.
    QObject::disconnect(connection);
    return ok;
}

// Divides the bytes after the header by the byte rate stored in it: a file of 88244 bytes at 44100
// bytes a second is 88200 * 1000 / 44100 = 2000 ms. Files that cannot be opened, are too short or
// are not RIFF give 0, as does a byte rate of 0. The header is taken to be the plain one of 44
// bytes.
qint64 Speaker::durationMs(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray header = file.read(44);
    if (header.size() < 44 || !header.startsWith("RIFF"))
        return 0;
    // RIFF numbers have the low byte first: 44 AC 00 00 is 0x0000AC44, 44100. The casts to quint8
    // matter, since a char of 0xAC can be negative and would set the upper bits of the result when
    // widened.
    auto u32 = [&](int at) {
        return quint32(quint8(header[at])) | quint32(quint8(header[at + 1])) << 8 | quint32(quint8(header[at + 2])) << 16
               | quint32(quint8(header[at + 3])) << 24;
    };
    const quint32 byteRate = u32(28);
    return byteRate ? qint64(file.size() - 44) * 1000 / byteRate : 0;
}

// --- clipboard, audio server, model -------------------------------------------------------------

QString clipboardText(std::chrono::milliseconds)
{
    // Qt asks the owner for every read while this process does not own the selection.
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}

namespace {
using a11y::Node;
using a11y::nameOf;
using a11y::roleNameOf;
using a11y::roleOf;

/// Calls `visit` with `node` and every object below it, depth first, until it answers false;
/// false once stopped.
bool walkAccessible(const Node &node, const std::function<bool(const Node &)> &visit, int depth, int &budget)
{
    // Too deep or out of budget answers true, as if nothing was found here, so the callers' loops
    // go on and only `visit` can stop the walk. The budget is shared by the whole walk, which
    // bounds the calls even for a tree that leads back into itself.
    if (node.isNull() || depth > 40 || --budget < 0)
        return true;
    // The object comes before its children, so of two matches on one branch the outer one is met
    // first.
    if (!visit(node))
        return false;
    const int children = a11y::childCount(node);
    for (int i = 0; i < children; ++i) {
        const std::optional<Node> child = a11y::childAt(node, i);
        if (child && !walkAccessible(*child, visit, depth + 1, budget))
            return false;
    }
    return true;
}

// State number n is bit n of the set. An object that no longer answers has no state, so it counts
// as not showing and not enabled, never as an error.
bool hasState(const Node &node, AtspiStateType state)
{
    const std::optional<quint64> states = a11y::statesOf(node);
    return states && (*states & (quint64(1) << state));
}

bool isShowing(const Node &node) { return hasState(node, ATSPI_STATE_SHOWING); }

/// What a screen reader reads of the object itself: its name, description and text.
QStringList textsOf(const Node &node)
{
    QStringList out;
    if (const QString name = nameOf(node); !name.isEmpty())
        out << name;
    if (const QString description = a11y::descriptionOf(node); !description.isEmpty())
        out << description;
    if (const std::optional<QString> text = a11y::textOf(node); text && !text->isEmpty())
        out << *text;
    return out;
}

/// Calls `visit` with every accessible application of the process `pid`. Everything is asked
/// afresh at every call: Qt raises no event when an item is shown or hidden, so a kept state
/// would go stale.
void forEachApplication(qint64 pid, const std::function<bool(const Node &)> &visit)
{
    for (const Node &app : a11y::applications())
        if (a11y::processOf(app.service) == pid && !visit(app))
            break;
}

/// Calls `visit` with every object in the windows of the process `pid` until it answers false.
void walkProcess(qint64 pid, const std::function<bool(const Node &)> &visit)
{
    forEachApplication(pid, [&](const Node &app) {
        // Each application object of the process gets its own budget of 5000 objects; what lies
        // beyond it in tree order is not seen.
        int budget = 5000;
        return walkAccessible(app, visit, 0, budget);
    });
}

std::optional<QRect> areaOf(const Node &node);

/// walkProcess() with the process's windows taken smallest first: a notice or panel, which goes
/// by itself after a few seconds, is reached before the main window, whose walk (every object
/// asked afresh) can outlast it on a loaded machine.
void walkProcessSmallestWindowFirst(qint64 pid, const std::function<bool(const Node &)> &visit)
{
    // Visits the windows and what is below them, but not the application object itself as
    // walkProcess() does; they start at depth 1 for that reason.
    forEachApplication(pid, [&](const Node &app) {
        const int count = a11y::childCount(app);
        std::vector<std::pair<qint64, Node>> windows;
        for (int i = 0; i < count; ++i) {
            const std::optional<Node> window = a11y::childAt(app, i);
            if (!window)
                continue;
            const auto area = areaOf(*window);
            // A notice of 400x120 has 48000 pixels and comes before a window of 1200x800 with
            // 960000. A window without an area gets the largest number and goes last instead of
            // first.
            windows.emplace_back(area ? qint64(area->width()) * area->height() : std::numeric_limits<qint64>::max(), *window);
        }
        // A stable sort leaves windows of the same size in the tree's order, so repeated looks
        // take them alike.
        std::stable_sort(windows.begin(), windows.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        // One budget serves all the windows together, so a large window walked last cannot use up
        // the share of the small ones.
        int budget = 5000;
        for (const auto &[area, window] : windows)
            if (!walkAccessible(window, visit, 1, budget))
                return false;
        return true;
    });
}

/// In which order findNamed() takes the process's windows.
enum class WindowOrder { tree, smallestFirst };

/// The first object of the process `pid` named `name` that `accepts`.
std::optional<Node> findNamed(qint64 pid, const QString &name, const std::function<bool(const Node &)> &accepts,
                              WindowOrder order = WindowOrder::tree)
{
    std::optional<Node> found;
    // The name is compared first, so `accepts`, which often asks the application again, runs only
    // for objects of that name. The walk stops at the first accepted one, and callers rely on it:
    // what `accepts` wrote into their variables last belongs to the object returned.
    const auto visit = [&](const Node &node) {
        if (nameOf(node) == name && accepts(node))
            found = node;
        return !found;
    };
    if (order == WindowOrder::smallestFirst)
        walkProcessSmallestWindowFirst(pid, visit);
    else
        walkProcess(pid, visit);
    return found;
}
} // namespace

namespace {
/// The first action of `node` that does something beyond taking the focus, which Qt offers on
/// every object it lists, labels included; -1 when it has none.
int pressingAction(const Node &node)
{
    // The actions "SetFocus" and "Press" give 1, the index a11y::doAction() takes.
    const QStringList actions = a11y::actionNamesOf(node);
    for (qsizetype i = 0; i < actions.size(); ++i)
        if (!actions.at(i).isEmpty() && actions.at(i) != QStringLiteral("SetFocus"))
            return int(i);
    return -1;
}

/// The object is on screen and takes input: a disabled control reads as showing too.
bool showsEnabled(const Node &node) { return isShowing(node) && hasState(node, ATSPI_STATE_ENABLED); }

/// The object's screen rectangle when it has an area.
std::optional<QRect> areaOf(const Node &node)
{
    // An object laid out with no width or height cannot be aimed at, so it counts as having no
    // place.
    const std::optional<QRect> r = a11y::screenExtentsOf(node);
    return r && r->width() > 0 && r->height() > 0 ? r : std::nullopt;
}

} // namespace

QString describeAccessibleNamed(qint64 pid, const QString &name)
{
    // Nothing is filtered here, so a failure's message can tell a missing object from one that is
    // hidden or disabled. A total of 0 seen means the process has no accessible application at
    // all.
    QStringList out;
    int seen = 0;
    walkProcess(pid, [&](const Node &node) {
        ++seen;
        if (nameOf(node) != name)
            return true;
        QString line = roleNameOf(node);
        line += QStringLiteral(" showing=%1 visible=%2 enabled=%3")
                    .arg(int(isShowing(node)))
                    .arg(int(hasState(node, ATSPI_STATE_VISIBLE)))
                    .arg(int(hasState(node, ATSPI_STATE_ENABLED)));
        if (const QStringList names = a11y::actionNamesOf(node); !names.isEmpty())
            line += QStringLiteral(" actions=") + names.join(u',');
        if (const auto area = areaOf(node))
            line += QStringLiteral(" at %1,%2 %3x%4").arg(area->x()).arg(area->y()).arg(area->width()).arg(area->height());
        out << line;
        return true;
    });
    return QStringLiteral("%1 objects named \"%2\" of %3 seen: %4").arg(out.size()).arg(name).arg(seen).arg(out.join(QStringLiteral("; ")));
}

namespace {

/// Performs action `index` of the first object named `name` that `choose` gives an index for,
/// found afresh until one answers or `timeout` passes: a control that is not there yet, still
/// hidden or not yet enabled is waited for, and one replaced meanwhile is found again.
bool performWhenReady(qint64 pid, const QString &name, const std::function<int(const Node &)> &choose,
                      std::chrono::milliseconds timeout, WindowOrder order = WindowOrder::tree)
{
    // Counted for the message below: none found means the control never became ready, while
    // refusals mean it was there and did not carry out the action.
    int tries = 0, found = 0, refused = 0;
    const bool done = waitUntil(
        [&] {
            ++tries;
            int index = -1;
            const std::optional<Node> target = findNamed(
                pid, name,
                [&](const Node &node) {
                    // Sets `index` as a side effect. As findNamed() stops at the first accepted
                    // object, the value still belongs to `target` when the action is performed.
                    index = showsEnabled(node) ? choose(node) : -1;
                    return index >= 0;
                },
                order);
            if (!target)
                return false;
            ++found;
            // The object may go between being found and being asked. That counts as a refusal, and
            // the next turn looks it up anew.
            const bool performed = a11y::doAction(*target, index);
            if (!performed)
                ++refused;
            return performed;
        },
        timeout);
    if (!done)
        std::fprintf(stderr, "no press of \"%s\" in %lld ms: %d looks, %d found it ready, %d refused; %s\n", qPrintable(name),
                     qlonglong(timeout.count()), tries, found, refused, qPrintable(describeAccessibleNamed(pid, name)));
    return done;
}

/// How far apart the reads of a settling place are: a frame or three of an animation.
constexpr std::chrono::milliseconds settleInterval{50};

/// The screen rectangles of the process `pid`'s top-level windows.
std::vector<QRect> windowAreas(qint64 pid)
{
    std::vector<QRect> areas;
    forEachApplication(pid, [&](const Node &app) {
        const int windows = a11y::childCount(app);
        for (int i = 0; i < windows; ++i) {
            const std::optional<Node> window = a11y::childAt(app, i);
            // Windows that are not showing are left out, so an object cannot count as reachable
            // through a hidden window.
            if (const auto area = window && isShowing(*window) ? areaOf(*window) : std::nullopt)
                areas.push_back(*area);
        }
        return true;
    });
    return areas;
}

/// `area` when a person can reach its middle: inside one of the process's windows, not scrolled
/// out of them.
std::optional<QRect> withinWindows(qint64 pid, const std::optional<QRect> &area)
{
    if (!area)
        return std::nullopt;
    const std::vector<QRect> windows = windowAreas(pid);
    // The centre decides because that is where the click goes: a button with its edge cut off is
    // still taken, one scrolled more than half out is not.
    const bool inside = std::any_of(windows.begin(), windows.end(), [&](const QRect &w) { return w.contains(area->center()); });
    return inside ? area : std::nullopt;
}

/// Clicks the middle of what `place` reads once it has stopped moving (settledRect()), and only
/// while the pointer, moved there, is still inside it; aimed again until `timeout` passes.
bool clickSettled(const std::function<std::optional<QRect>()> &place, std::chrono::milliseconds timeout)
{
    Pointer pointer;
    if (!pointer.isAvailable())
        return false;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeout.count()) {
        // Settling gets only the time that is left, so repeated aiming stays within `timeout` as a
        // whole. None means the place did not come to rest in that time.
        const std::optional<QRect> rest = settledRect(place, timeout - std::chrono::milliseconds(clock.elapsed()));
        if (!rest)
            return false;
        const QPoint centre = rest->center();
        // Moving and pressing are separate steps so that the place can be checked in between;
        // Pointer::click() would press at once.
        pointer.moveTo(centre);
        // Read again where the pointer rests: a layout that moved meanwhile is aimed at anew.
        if (const std::optional<QRect> there = place(); there && there->contains(centre)) {
            pointer.pressAndRelease();
            return true;
        }
    }
    return false;
}
} // namespace

bool pressAccessible(qint64 pid, const QString &name) { return pressAccessible(pid, name, controlTimeout); }

bool pressAccessible(qint64 pid, const QString &name, std::chrono::milliseconds timeout)
{
    // A row's label of the same name offers no action but the focus and is passed over.
    return performWhenReady(pid, name, pressingAction, timeout);
}

// Takes the smallest window first, so an overlay's button is pressed before its window goes, and
// before one of the same name in the main window.
bool pressOverlay(qint64 pid, const QString &name)
{
    return performWhenReady(pid, name, pressingAction, controlTimeout, WindowOrder::smallestFirst);
}

bool performAccessibleAction(qint64 pid, const QString &name, const QString &action)
{
    return performAccessibleAction(pid, name, action, controlTimeout);
}

bool performAccessibleAction(qint64 pid, const QString &name, const QString &action, std::chrono::milliseconds timeout)
{
    // The index of `action` among the node's actions, matched without regard to case.
    const auto indexOf = [&](const Node &node) -> int {
        // Unlike pressingAction() this finds "SetFocus" as well when it is the one asked for. An
        // object without the action gives -1 and the search goes on to the next of that name.
        const QStringList actions = a11y::actionNamesOf(node);
        for (qsizetype i = 0; i < actions.size(); ++i)
            if (actions.at(i).compare(action, Qt::CaseInsensitive) == 0)
                return int(i);
        return -1;
    };
    return performWhenReady(pid, name, indexOf, timeout);
}

namespace {
/// The screen rectangle of the first showing object named `name`, the windows taken in `order`.
std::optional<QRect> showingExtents(qint64 pid, const QString &name, WindowOrder order)
{
    std::optional<QRect> found;
    findNamed(
        pid, name,
        [&](const Node &node) {
            // Assigned for every candidate, so one that is hidden or has no area sets it back to
            // none and the search continues.
            found = isShowing(node) ? areaOf(node) : std::nullopt;
            return found.has_value();
        },
        order);
    return found;
}
} // namespace

std::optional<QRect> accessibleExtents(qint64 pid, const QString &name) { return showingExtents(pid, name, WindowOrder::tree); }

std::optional<QRect> overlayExtents(qint64 pid, const QString &name)
{
    return showingExtents(pid, name, WindowOrder::smallestFirst);
}

namespace {
/// The screen rectangles of every object named `name` that `accepts`, in tree order.
std::vector<QRect> extentsOfAll(qint64 pid, const QString &name, bool (*accepts)(const Node &))
{
    std::vector<QRect> found;
    // Goes on after a match, so each call walks the whole tree as far as the budget reaches; it
    // costs more than findNamed().
    walkProcess(pid, [&](const Node &node) {
        if (nameOf(node) == name && accepts(node))
            if (const auto area = areaOf(node))
                found.push_back(*area);
        return true;
    });
    return found;
}
} // namespace

std::vector<QRect> accessibleExtentsOfAll(qint64 pid, const QString &name) { return extentsOfAll(pid, name, isShowing); }

PlaceLog::PlaceLog() { m_clock.start(); }

// Wraps a read of a place and logs it only when it differs from the one before, so a long wait
// leaves a few lines. The first read is logged even when it finds nothing, though m_last is none
// then too. The time is the one at which the look began.
std::optional<QRect> PlaceLog::operator()(const std::function<std::optional<QRect>()> &read)
{
    const qint64 before = m_clock.elapsed();
    const std::optional<QRect> now = read();
    m_slowest = std::max(m_slowest, m_clock.elapsed() - before);
    if (m_lines.isEmpty() || now != m_last)
        m_lines << QStringLiteral("%1 ms: %2").arg(before).arg(
            now ? QStringLiteral("%1,%2 %3x%4").arg(now->x()).arg(now->y()).arg(now->width()).arg(now->height())
                : QStringLiteral("none"));
    m_last = now;
    return now;
}

// For example "0 ms: none; 350 ms: 10,20 300x40 (the slowest look 80 ms)": the slowest look tells
// a slow application from a place that kept moving.
std::string PlaceLog::text() const
{
    return (m_lines.join(QStringLiteral("; ")) + QStringLiteral(" (the slowest look %1 ms)").arg(m_slowest)).toStdString();
}

// Wants three equal reads in a row, at least 50 ms apart, and gives none rather than the last
// place when the time runs out first.
std::optional<QRect> settledRect(const std::function<std::optional<QRect>()> &read, std::chrono::milliseconds timeout)
{
    std::optional<QRect> last;
    int same = 0;
    QElapsedTimer sinceRead;
    waitUntil(
        [&] {
            // The timer is not valid before the first read, which is therefore made at once.
            if (sinceRead.isValid() && sinceRead.elapsed() < settleInterval.count())
                return false;
            sinceRead.start();
            const std::optional<QRect> now = read();
            // Reads of A, B, B, B count 0, 0, 1, 2, so the fourth settles it. A read that finds
            // nothing starts the count again, so an absent object never counts as settled.
            same = now && last == now ? same + 1 : 0;
            last = now;
            return same >= 2;
        },
        timeout);
    return same >= 2 ? last : std::nullopt;
}

namespace {
/// Clicks the rightmost (or leftmost) object named `name` that a click can reach, once its
/// place has settled.
bool clickOutermost(qint64 pid, const QString &name, bool rightmost)
{
    const auto outermost = [&]() -> std::optional<QRect> {
        // A page leaving is disabled while it fades out: a click there reaches nothing.
        const std::vector<QRect> all = extentsOfAll(pid, name, showsEnabled);
        if (all.empty())
            return std::nullopt;
        const auto byX = [](const QRect &a, const QRect &b) { return a.x() < b.x(); };
        // Left edges are compared, not centres or right edges. With all[] empty the iterators
        // could not be dereferenced, hence the return above.
        return rightmost ? *std::max_element(all.begin(), all.end(), byX) : *std::min_element(all.begin(), all.end(), byX);
    };
    Pointer pointer;
    const std::optional<QRect> at = settledRect(outermost);
    if (!at || !pointer.isAvailable())
        return false;
    pointer.click(at->center());
    return true;
}
} // namespace

bool clickRightmost(qint64 pid, const QString &name) { return clickOutermost(pid, name, true); }

// Presses through the accessible action where clickRightmost() uses the pointer, so nothing lying
// over the control gets in the way.
bool pressRightmost(qint64 pid, const QString &name)
{
    return waitUntil([&] {
        const std::vector<QRect> all = extentsOfAll(pid, name, showsEnabled);
        if (all.empty())
            return false;
        const int right = std::max_element(all.begin(), all.end(), [](const QRect &a, const QRect &b) { return a.x() < b.x(); })->x();
        const auto rightmost = [&](const Node &node) {
            const std::optional<QRect> area = areaOf(node);
            // Finds the chosen object again by its left edge: of two at 40 and 620 only the one at
            // 620 offers an index, the other gives -1.
            return area && area->x() == right ? pressingAction(node) : -1;
        };
        // Waits one second only. When the layout moves, no object has the remembered edge any
        // more, and the outer wait then has to work out the new one.
        return performWhenReady(pid, name, rightmost, 1s);
    }, controlTimeout);
}
bool clickLeftmost(qint64 pid, const QString &name) { return clickOutermost(pid, name, false); }

std::optional<QRect> settledAccessibleExtents(qint64 pid, const QString &name, std::chrono::milliseconds timeout)
{
    return settledRect([&] { return accessibleExtents(pid, name); }, timeout);
}

bool clickAccessible(qint64 pid, const QString &name) { return clickAccessible(pid, name, controlTimeout); }

bool clickAccessible(qint64 pid, const QString &name, std::chrono::milliseconds timeout)
{
    return clickSettled(
        [&]() -> std::optional<QRect> {
            // A control is what a person clicks: a label of the same name elsewhere is passed
            // over while a showing control has the name, and a disabled one is waited for.
            bool disabled = false;
            std::optional<QRect> area;
            findNamed(pid, name, [&](const Node &node) {
                if (!isShowing(node) || pressingAction(node) < 0)
                    return false;
                area = areaOf(node);
                // Set together with `area`, for the object that ends the search, so it speaks of
                // the first showing control of the name that has a place.
                disabled = area && !hasState(node, ATSPI_STATE_ENABLED);
                return area.has_value();
            });
            // No place means not settled to settledRect(), so the wait goes on until the control
            // is enabled.
            if (disabled)
                return std::nullopt;
            // Only when no showing control has the name does any showing object of that name do, a
            // plain label for instance. One scrolled out of its window gives none and is waited
            // for.
            return withinWindows(pid, area ? area : accessibleExtents(pid, name));
        },
        timeout);
}

// Makes one step: either the click, giving true, or one notch of the wheel, giving false. The
// caller has to call again until it is true.
bool clickOrScrollToward(qint64 pid, const QString &name, const QStringList &anchors)
{
    // Out of the window it cannot be clicked: a short wait for it, then the wheel.
    if (clickAccessible(pid, name, std::chrono::seconds(2)))
        return true;
    for (const QString &anchor : anchors) {
        if (const auto at = accessibleExtents(pid, anchor)) {
            Pointer wheel;
            // X11 reports the wheel as buttons, and 5 is one notch down. It is turned over the
            // first anchor that is showing, so the list under that anchor scrolls; the others are
            // not tried.
            wheel.click(at->center(), 5);
            break;
        }
    }
    return false;
}

// Finds the button that belongs to a row when several rows have one of the same name, by its place
// relative to the row's label.
bool clickDialogButton(qint64 pid, const QString &button, const QString &rowLabel)
{
    return clickSettled(
        [&]() -> std::optional<QRect> {
            const auto label = accessibleExtents(pid, rowLabel);
            if (!label)
                return std::nullopt;
            std::optional<QRect> best;
            for (const QRect &r : accessibleExtentsOfAll(pid, button)) {
                // Keeps buttons that start right of the label and share some of its height. With a
                // label from y 100 to 120, a button from 95 to 125 is in the row and one from 300
                // to 330 is not.
                if (r.left() <= label->right() || r.bottom() < label->top() || r.top() > label->bottom())
                    continue;
                // Of several in the row the one nearest to the label wins.
                if (!best || r.left() - label->right() < best->left() - label->right())
                    best = r;
            }
            return best;
        },
        controlTimeout);
}

bool clickAccessibleField(qint64 pid, const QString &name)
{
    return clickSettled(
        [&]() -> std::optional<QRect> {
            std::optional<QRect> area;
            findNamed(pid, name, [&](const Node &node) {
                if (!showsEnabled(node))
                    return false;
                const uint role = roleOf(node);
                // The editable state or one of the three text roles is enough. The field's label,
                // which often has the same name, has neither and is passed over; unlike in
                // clickAccessible() there is no falling back to it.
                if (!hasState(node, ATSPI_STATE_EDITABLE) && role != ATSPI_ROLE_ENTRY && role != ATSPI_ROLE_PASSWORD_TEXT
                    && role != ATSPI_ROLE_TEXT)
                    return false;
                area = areaOf(node);
                return area.has_value();
            });
            return withinWindows(pid, area);
        },
        controlTimeout);
}

// False means not checked as well as not found, so a test for an unchecked control has to make
// sure of its presence in another way.
bool accessibleChecked(qint64 pid, const QString &name)
{
    const std::optional<Node> target = findNamed(pid, name, isShowing);
    return target && hasState(*target, ATSPI_STATE_CHECKED);
}

bool accessibleFocused(qint64 pid, const QString &name)
{
    // A field's label often has the field's name: any object of the name will do.
    return findNamed(pid, name, [](const Node &node) {
               const std::optional<quint64> states = a11y::statesOf(node);
               // Both bits are tested on one answer, so showing and focused hold at the same
               // moment.
               const quint64 wanted = (quint64(1) << ATSPI_STATE_SHOWING) | (quint64(1) << ATSPI_STATE_FOCUSED);
               return states && (*states & wanted) == wanted;
           }).has_value();
}

namespace {
using a11y::screenExtentsOf;

/// Calls `visit` with every object below `node` and the names above it, depth first.
void walkWithPath(const Node &node, QStringList &path, const std::function<void(const Node &, const QStringList &)> &visit, int &budget)
{
    if (node.isNull() || path.size() > 40 || --budget < 0)
        return;
    // Visited before its own entry is added, so `path` holds only what is above the object; an
    // application is visited with an empty path and its windows with one entry.
    visit(node, path);
    const int children = a11y::childCount(node);
    const QString name = nameOf(node);
    // An entry is the role name, then the name in quotes if there is one: frame "Vesko".
    // underDialog() and the callers that take the window's name out of the path depend on this
    // form.
    path << (roleNameOf(node) + (name.isEmpty() ? QString() : QStringLiteral(" \"") + name + u'"'));
    for (int i = 0; i < children; ++i)
        if (const std::optional<Node> child = a11y::childAt(node, i))
            walkWithPath(*child, path, visit, budget);
    // Takes the entry off again, so the next sibling is visited with the same path as this object
    // was.
    path.removeLast();
}

/// The path of names above an object (walkWithPath's) passes through a dialog: a sheet.
bool underDialog(const QStringList &above)
{
    return std::any_of(above.begin(), above.end(), [](const QString &p) { return p.startsWith(QStringLiteral("dialog")); });
}

/// The focused object as AccessibleFocus tells it.
AccessibleFocus focusedObject(const Node &node, bool insideDialog)
{
    // A dialog that has the focus itself counts as inside one, although the path above it names
    // none.
    return AccessibleFocus{nameOf(node), roleNameOf(node), insideDialog || roleOf(node) == ATSPI_ROLE_DIALOG,
                           screenExtentsOf(node).value_or(QRect()), hasState(node, ATSPI_STATE_CHECKED)};
}
} // namespace

std::optional<AccessibleFocus> accessibleFocus(qint64 pid)
{
    std::optional<AccessibleFocus> deepest;
    forEachApplication(pid, [&](const Node &app) {
        QStringList path;
        int budget = 5000;
        // Every focus scope on the way to the focused control reports the focus too: the
        // deepest focused object, the last one met going down, is the one that has it.
        walkWithPath(app, path, [&](const Node &node, const QStringList &above) {
            if (hasState(node, ATSPI_STATE_FOCUSED) && hasState(node, ATSPI_STATE_SHOWING))
                deepest = focusedObject(node, underDialog(above));
        }, budget);
        return true;
    });
    return deepest;
}

std::vector<AccessibleControl> accessibleFocusables(qint64 pid)
{
    std::vector<AccessibleControl> out;
    forEachApplication(pid, [&](const Node &app) {
        QStringList path;
        int budget = 8000;
        walkWithPath(app, path, [&](const Node &node, const QStringList &above) {
            // Labels, scroll bars and panes say focusable too, for a screen reader's own cursor.
            static const AtspiRole controls[] = {ATSPI_ROLE_PUSH_BUTTON, ATSPI_ROLE_TOGGLE_BUTTON, ATSPI_ROLE_CHECK_BOX,
                                                 ATSPI_ROLE_RADIO_BUTTON, ATSPI_ROLE_COMBO_BOX, ATSPI_ROLE_TEXT,
                                                 ATSPI_ROLE_ENTRY, ATSPI_ROLE_PASSWORD_TEXT, ATSPI_ROLE_PAGE_TAB,
                                                 ATSPI_ROLE_LINK, ATSPI_ROLE_SLIDER, ATSPI_ROLE_SPIN_BUTTON, ATSPI_ROLE_MENU_ITEM};
            const uint role = roleOf(node);
            if (std::find(std::begin(controls), std::end(controls), role) == std::end(controls))
                return;
            // All four states are needed: what is left is what the Tab key could reach now, not a
            // control that is disabled or on a hidden page.
            if (!hasState(node, ATSPI_STATE_FOCUSABLE) || !hasState(node, ATSPI_STATE_SHOWING) || !hasState(node, ATSPI_STATE_VISIBLE)
                || !hasState(node, ATSPI_STATE_ENABLED))
                return;
            const bool inside = underDialog(above);
            // The path's second entry is the top-level window: "frame \"Vesko\"".
            QString window = above.size() > 1 ? above.at(1) : QString();
            // Of frame "Vesko" the part after the first quote is Vesko", and chopping one
            // character leaves Vesko. A window without a name keeps its role name; an object that
            // is a window itself has only one entry above it and gets an empty string.
            if (const qsizetype quote = window.indexOf(u'"'); quote >= 0)
                window = window.mid(quote + 1).chopped(1);
            out.push_back({nameOf(node), roleNameOf(node), inside, screenExtentsOf(node).value_or(QRect()), window});
        }, budget);
        return true;
    });
    return out;
}

// Unlike accessibleFocusables() it keeps disabled and unfocusable controls and reports those
// states as values, so a caller can find a control that shows but cannot be used.
std::vector<AccessiblePressable> accessiblePressables(qint64 pid)
{
    std::vector<AccessiblePressable> out;
    forEachApplication(pid, [&](const Node &app) {
        QStringList path;
        int budget = 8000;
        walkWithPath(app, path, [&](const Node &node, const QStringList &above) {
            static const AtspiRole pressables[] = {ATSPI_ROLE_PUSH_BUTTON, ATSPI_ROLE_TOGGLE_BUTTON, ATSPI_ROLE_CHECK_BOX,
                                                   ATSPI_ROLE_RADIO_BUTTON, ATSPI_ROLE_COMBO_BOX, ATSPI_ROLE_PAGE_TAB,
                                                   ATSPI_ROLE_LINK, ATSPI_ROLE_MENU_ITEM};
            if (std::find(std::begin(pressables), std::end(pressables), roleOf(node)) == std::end(pressables))
                return;
            if (!hasState(node, ATSPI_STATE_SHOWING) || !hasState(node, ATSPI_STATE_VISIBLE))
                return;
            QString window = above.size() > 1 ? above.at(1) : QString();
            if (const qsizetype quote = window.indexOf(u'"'); quote >= 0)
                window = window.mid(quote + 1).chopped(1);
            AccessiblePressable control{nameOf(node), roleNameOf(node), window, hasState(node, ATSPI_STATE_ENABLED),
                                        hasState(node, ATSPI_STATE_SENSITIVE), hasState(node, ATSPI_STATE_FOCUSABLE), {}};
            control.actions = a11y::actionNamesOf(node);
            out.push_back(control);
        }, budget);
        return true;
    });
    return out;
}

FocusWatcher::FocusWatcher(qint64 pid)
    : m_pid(pid)
{
    // Follows focus events instead of walking the tree. A detail of 1 is an object gaining the
    // focus; the loss of it and the events of other processes are dropped.
    m_follower = std::make_unique<a11y::EventFollower>(QStringLiteral("object:state-changed:focused"), [this](const Node &source, int detail) {
        if (detail != 1 || a11y::processOf(source.service) != m_pid)
            return;
        // A focus scope on the way reports the focus before the control inside it: the last one wins.
        m_focused = std::make_unique<Node>(source);
        // Counts every gain reported, focus scopes included, so one Tab may add more than one. A
        // caller can tell that the focus moved, but not by how many controls.
        ++m_moves;
    });
}

FocusWatcher::~FocusWatcher() = default;

int FocusWatcher::moves() const
{
    // The follower's callback changes m_moves, so events already sent are taken in before it is
    // read.
    m_follower->catchUp();
    return m_moves;
}

std::optional<AccessibleFocus> FocusWatcher::focus() const
{
    m_follower->catchUp();
    if (!m_focused)
        return std::nullopt;
    const Node &node = *m_focused;
    // Asked afresh, as the remembered object may have lost the focus or been hidden since its
    // event; the answer is then none instead of a stale control.
    if (!hasState(node, ATSPI_STATE_FOCUSED) || !isShowing(node))
        return std::nullopt;
    bool inside = false;
    std::optional<Node> up = a11y::parentOf(node);
    // An event brings no path with it, so the dialog is looked for by climbing from parent to
    // parent. The climb ends at the first dialog, at the top or after 40 steps.
    for (int depth = 0; up && !inside && depth < 40; ++depth) {
        inside = roleOf(*up) == ATSPI_ROLE_DIALOG;
        up = inside ? std::nullopt : a11y::parentOf(*up);
    }
    return focusedObject(node, inside);
}

int showingDialogs(qint64 pid)
{
    int count = 0;
    walkProcess(pid, [&](const Node &node) {
        if (roleOf(node) == ATSPI_ROLE_DIALOG && isShowing(node))
            ++count;
        return true;
    });
    return count;
}


// Lists objects a screen reader would be led to although they are hidden, and buttons and dialogs
// it could not name. An empty list means that no such object was met within the budget.
QStringList accessibilityFaults(qint64 pid)
{
    QStringList faults;
    forEachApplication(pid, [&](const Node &app) {
        QStringList path;
        int budget = 8000;
        QRect window;
        walkWithPath(app, path, [&](const Node &node, const QStringList &above) {
            const uint role = roleOf(node);
            if (role == ATSPI_ROLE_APPLICATION)
                return;
            // One entry above means a top-level window. It is visited before everything inside it,
            // so its rectangle is at hand for the objects that follow.
            if (above.size() == 1)
                window = screenExtentsOf(node).value_or(QRect());
            const QString where = above.join(QStringLiteral(" > "));
            // Scrolled out of its window is not hidden: a screen reader still reaches it.
            const auto extents = screenExtentsOf(node);
            // In a window from y 0 to 800 a row at 900 does not intersect and is taken as scrolled
            // away. If either rectangle is empty this cannot be told, and the object counts as
            // hidden.
            const bool scrolledAway = extents && !extents->isEmpty() && !window.isEmpty() && !window.intersects(*extents);
            // The two faults exclude each other, so a hidden button without a name is listed once,
            // as hidden.
            if (!hasState(node, ATSPI_STATE_VISIBLE) && !scrolledAway)
                faults << QStringLiteral("hidden %1 \"%2\" in %3").arg(roleNameOf(node), nameOf(node), where);
            else if ((role == ATSPI_ROLE_PUSH_BUTTON || role == ATSPI_ROLE_TOGGLE_BUTTON || role == ATSPI_ROLE_DIALOG)
                     && nameOf(node).trimmed().isEmpty())
                faults << QStringLiteral("unnamed %1 in %2").arg(roleNameOf(node), where);
        }, budget);
        return true;
    });
    return faults;
}

QList<AccessiblePicker> accessiblePickers(qint64 pid)
{
    QList<AccessiblePicker> pickers;
    walkProcess(pid, [&](const Node &node) {
        if (roleOf(node) != ATSPI_ROLE_COMBO_BOX || !isShowing(node))
            return true;
        AccessiblePicker picker;
        picker.name = nameOf(node);
        // The picker's current choice is read from its accessible description; the name is the
        // label.
        picker.value = a11y::descriptionOf(node);
        picker.actions = int(a11y::actionNamesOf(node).size());
        pickers << picker;
        return true;
    });
    return pickers;
}

bool typeText(const QString &text)
{
    QProcess xdotool;
    // The "--" ends the options, so a text that begins with a dash is typed and not taken for one.
    // At 25 ms a key, the 20 seconds below are enough for 800 characters at most.
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("25"), QStringLiteral("--"), text});
    if (!xdotool.waitForStarted(5000))
        return false;
    // The event loop keeps going meanwhile: the fake services live on it.
    if (!waitUntil([&] { return xdotool.state() == QProcess::NotRunning; }, 20s)) {
        xdotool.kill();
        xdotool.waitForFinished(2000);
        return false;
    }
    return xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

QStringList accessibleHeadings(qint64 pid)
{
    QStringList out;
    walkProcess(pid, [&](const Node &node) {
        if (roleOf(node) == ATSPI_ROLE_HEADING && isShowing(node)) {
            // The first text is the name if there is one, else the description, else the text, so
            // a heading adds one line. One with none of them adds nothing.
            const QStringList own = textsOf(node);
            if (!own.isEmpty())
                out << own.first();
        }
        return true;
    });
    return out;
}

// Showing is not asked for, so texts of hidden pages are in the list as well.
QStringList accessibleTexts(qint64 pid)
{
    QStringList out;
    walkProcess(pid, [&](const Node &node) {
        out << textsOf(node);
        return true;
    });
    return out;
}

namespace {
/// The window of the process `pid` (the object whose parent is the application) that holds an
/// object named `name`; none when none does.
std::optional<Node> windowHolding(qint64 pid, const QString &name)
{
    // Taken smallest window first: when a notice and the main window both hold the name, the
    // notice is the one given.
    std::optional<Node> window = findNamed(pid, name, [](const Node &) { return true; }, WindowOrder::smallestFirst);
    for (int depth = 0; window && depth < 40; ++depth) {
        const std::optional<Node> parent = a11y::parentOf(*window);
        // Climbs until the parent is the application, so what is left in `window` is the top-level
        // window. An object whose parent cannot be read ends the climb where it stands.
        if (!parent || roleOf(*parent) == ATSPI_ROLE_APPLICATION)
            break;
        window = parent;
    }
    return window;
}

/// Calls `visit` with every object of the window that holds an object named `holding`.
void walkWindowHolding(qint64 pid, const QString &holding, const std::function<void(const Node &)> &visit)
{
    // When nothing has the name `visit` is not called, so the lists built on this are empty for a
    // window that is not there.
    const std::optional<Node> window = windowHolding(pid, holding);
    if (!window)
        return;
    int budget = 5000;
    walkAccessible(
        *window,
        [&](const Node &node) {
            visit(node);
            return true;
        },
        0, budget);
}
} // namespace

QStringList accessibleTextsAround(qint64 pid, const QString &name)
{
    QStringList out;
    walkWindowHolding(pid, name, [&](const Node &node) { out << textsOf(node); });
    return out;
}

std::vector<std::pair<QString, QRect>> accessibleNamedAround(qint64 pid, const QString &holding)
{
    std::vector<std::pair<QString, QRect>> out;
    walkWindowHolding(pid, holding, [&](const Node &node) {
        // Only what is on screen with an area is given, while accessibleTextsAround() also
        // includes hidden objects.
        const QString name = nameOf(node);
        if (!name.isEmpty() && isShowing(node))
            if (const auto area = areaOf(node))
                out.emplace_back(name, *area);
    });
    return out;
}

bool accessibleTextsContain(qint64 pid, const QString &text)
{
    // Names first: most texts looked for are names. A loaded application can take seconds for a
    // walk that asks it for every object's text, longer than a notice stays.
    if (findNamed(pid, text, [](const Node &) { return true; }))
        return true;
    bool found = false;
    walkProcess(pid, [&](const Node &node) {
        // This is contains() of a list: one whole name, description or text has to equal `text`.
        // "Start" is not found in "Start recording".
        found = textsOf(node).contains(text);
        return !found;
    });
    return found;
}


QString pulseServer()
{
    // Worked out once and kept for the life of the process, so PULSE_SERVER has to be set before
    // the first call. Without it the address is built from the runtime folder: /run/user/1000
    // gives unix:/run/user/1000/pulse/native.
    static const QString server = [] {
        if (qEnvironmentVariableIsSet("PULSE_SERVER"))
            return qEnvironmentVariable("PULSE_SERVER");
        return QStringLiteral("unix:") + qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/pulse/native");
    }();
    return server;
}

bool installRandomLocalModel(const QString &recognitionRoot, QString *error, float blankHeadStart)
{
    try {
        const InstallationChecks checks(recognitionRoot);
        const QString folder = checks.modelFolder(LocalRecognitionEngine::gigaamCoreML);
        QDir().mkpath(folder);
        gigaam::test::writeFullModel(std::filesystem::path(folder.toStdString()), blankHeadStart);
        // Comes after the model's files have been written to the folder; isInstalled() then has
        // the last word on whether the result counts as an installation.
        checks.writeInstallationManifest(LocalRecognitionEngine::gigaamCoreML);
        return checks.isInstalled(LocalRecognitionEngine::gigaamCoreML);
    } catch (const std::exception &e) {
        // `error` may be null. It is filled only for an exception: a false from isInstalled()
        // leaves it untouched.
        if (error)
            *error = QString::fromUtf8(e.what());
        return false;
    }
}

} // namespace vesko::e2e

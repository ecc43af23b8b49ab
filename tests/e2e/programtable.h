#pragma once
// The programs people write in, installed from Debian, as the programs' e2e table and its
// benchmark start them on the test desktop: each one's command, how its field is read back
// (through AT-SPI, from the page's title in a browser, or from the file a terminal writes) and
// what becomes of a dictation there. VESKO_E2E_PROGRAM picks one.

#include "dictationdesktop.h"

#include "atspibackend.h"
#include "coroutinetest.h"
#include <support/procstat.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include <functional>
#include <optional>

#include <unistd.h>

namespace vesko::e2e::programsroad {


inline const QString kSaid = QStringLiteral("Ёжик всё ещё здесь.");
inline const QString kTwoLines = QStringLiteral("Ёжик всё ещё здесь.\nИ завтра тоже.");
inline const QString kUserClipboard = QStringLiteral("буфер пользователя");
inline const QString kUserPrimary = QStringLiteral("выделение пользователя");

/// `prompt`: a terminal's shell prompt, read from its screen on the bus: what was typed on the
/// prompt's line after "$ ". `selection`: a program that shows no text on the bus, its document
/// selected whole and read from PRIMARY.
enum class Reading { accessibility, title, file, prompt, selection };
/// What becomes of a dictation: it lands and is confirmed, the program takes it where nothing
/// reads it back («Текст передан», the user's clipboard back), or nothing is pasted (a field
/// the program does not show, a password field).
enum class Outcome { inserted, handed, refused };

struct Program {
    QString name;
    QStringList command;
    Reading reading = Reading::accessibility;
    Outcome outcome = Outcome::inserted; ///< of an ordinary field
    bool lines = true;                   ///< a multi-line field
    std::function<void()> prepare{};     ///< before it starts (profiles)
    QString pasteKey = QStringLiteral("ctrl+v"); ///< the chord the table pastes a row's text with
    /// The log line that shows how a landed dictation got in.
    QString insertedLine = QStringLiteral("Insertion confirmed");
    QString confirmsLines{}; ///< the title of the window a terminal asks in before it pastes lines
    bool pasteAgain = true;  ///< the table pastes the last dictation again into it
    /// Keys pressed once it shows its window, before the first row (a document of its own).
    QStringList afterStart{};
    /// Which rows it takes: an editor's ("field"), a spreadsheet's ("sheet"), a shell's ("shell"),
    /// a canvas that shows no text ("canvas").
    QString rows = QStringLiteral("field");
    /// Also the rows after an open clause («что», with and without a space).
    bool joins = false;
    /// The title of the window the rows write in, when it is not the first one (Thunderbird's
    /// message window, opened by `afterStart`); the keys after it opened go to it.
    QString window{};
    QStringList inWindow{};
    /// Its text always ends with a line break of its own (a mail body's), left out when read.
    bool endsWithLineBreak = false;
};

/// The keys that empty a program's field: its text selected and deleted; in a sheet a fresh
/// cell further down (Calc's cell keeps telling its old text once it was cleared); a new prompt.
inline QStringList clearKeys(const Program &program)
{
    if (program.rows == QLatin1String("sheet"))
        return {QStringLiteral("Down"), QStringLiteral("Down")};
    if (program.rows == QLatin1String("shell"))
        return {QStringLiteral("ctrl+c")};
    return {QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")};
}

/// What a person typed at the last prompt of a terminal's screen ("$ " and after).
inline std::optional<QString> promptLine(const std::optional<QString> &screen)
{
    if (!screen)
        return std::nullopt;
    QStringList lines = screen->split(u'\n');
    while (!lines.isEmpty() && lines.constLast().trimmed().isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        return std::nullopt;
    const QString last = lines.constLast();
    const qsizetype prompt = last.lastIndexOf(QStringLiteral("$ "));
    if (prompt < 0)
        return last.trimmed() == QLatin1String("$") ? QString() : last.trimmed();
    QString typed = last.mid(prompt + 2);
    while (!typed.isEmpty() && typed.back().isSpace())
        typed.chop(1);
    return typed;
}

/// LibreOffice's user profile: no first-run dialogs, and `extra` settings.
inline QByteArray officeSettings(const QByteArray &extra = {})
{
    return QByteArrayLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
               "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"ShowTipOfTheDay\" oor:op=\"fuse\">"
               "<value>false</value></prop></item>"
               "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"FirstRun\" oor:op=\"fuse\">"
               "<value>false</value></prop></item>")
        + extra + QByteArrayLiteral("</oor:items>\n");
}

/// Puts `text` on the clipboard, again until it reads back: X ignores a selection owner set
/// with a time before the last owner's (Vesko's restore), until this process has seen that time.
inline bool offerClipboard(const QString &text, QClipboard::Mode mode = QClipboard::Clipboard)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    return waitUntil([&] {
        if (clipboard->text(mode) == text)
            return true;
        clipboard->setText(text, mode);
        return clipboard->text(mode) == text;
    }, 10s);
}

inline QString primaryText()
{
    return QGuiApplication::clipboard()->text(QClipboard::Selection);
}

inline QString runtimePath(const QString &name)
{
    return qEnvironmentVariable("XDG_RUNTIME_DIR") + QLatin1Char('/') + name;
}

inline void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

/// A page whose title tells the focused field's value, for a browser whose tree is off. With
/// `editable` the field is a contenteditable block, whose text the title tells with its
/// no-break spaces as spaces (the editor keeps a space before the caret as one).
inline QString writePage(bool editable = false)
{
    const QString path = runtimePath(editable ? QStringLiteral("editable.html") : QStringLiteral("page.html"));
    const QByteArray field = editable ? QByteArrayLiteral("<div id=text contenteditable autofocus tabindex=0 "
                                                          "style='width:40em;height:8em'></div>")
                                      : QByteArrayLiteral("<textarea id=text rows=6 cols=60 autofocus></textarea>");
    writeFile(path, QByteArrayLiteral(
        "<!doctype html><html><head><meta charset=utf-8><title>v:</title></head><body>")
        + field + QByteArrayLiteral("<br>"
        "<input id=secret type=password value=abc><input id=line aria-label=Строка>"
        "<script>"
        "const valueOf = (e) => !e ? '' : 'value' in e ? e.value"
        "  : e.isContentEditable ? e.innerText.replace(/\\u00a0/g, ' ').replace(/\\n$/, '') : '';"
        "const tell = () => { const e = document.activeElement;"
        "  document.title = 'v:' + encodeURIComponent(valueOf(e)); };"
        "for (const t of ['input', 'focusin', 'selectionchange', 'keyup']) document.addEventListener(t, tell, true);"
        "setInterval(tell, 100); document.getElementById('text').focus();"
        // F2 leaves the page itself with the focus; F4 puts it back in the field.
        "addEventListener('keydown', (e) => { if (e.key === 'F2') document.activeElement.blur();"
        "  if (e.key === 'F4') document.getElementById('text').focus(); }, true);"
        "addEventListener('load', () => document.getElementById('text').focus());"
        "</script></body></html>"));
    return QUrl::fromLocalFile(path).toString();
}

inline QStringList chromium(bool accessibility)
{
    QStringList command{QStringLiteral("chromium"), QStringLiteral("--no-first-run"), QStringLiteral("--no-default-browser-check"),
                        QStringLiteral("--user-data-dir=") + runtimePath(QStringLiteral("chromium-profile")),
                        QStringLiteral("--disable-background-networking"), QStringLiteral("--disable-component-update"),
                        QStringLiteral("--disable-sync"), QStringLiteral("--password-store=basic"),
                        QStringLiteral("--disable-features=Translate,MediaRouter")};
    // Its sandbox refuses to run as root.
    if (::geteuid() == 0)
        command << QStringLiteral("--no-sandbox");
    if (accessibility)
        command << QStringLiteral("--force-renderer-accessibility");
    return command << writePage();
}

inline const QStringList kProgramNames{
    QStringLiteral("mousepad"), QStringLiteral("gnome-text-editor"), QStringLiteral("featherpad"),
    QStringLiteral("libreoffice"), QStringLiteral("libreoffice-editable"), QStringLiteral("libreoffice-calc"),
    QStringLiteral("chromium"), QStringLiteral("chromium-accessible"), QStringLiteral("firefox"), QStringLiteral("firefox-contenteditable"),
    QStringLiteral("kate"), QStringLiteral("abiword"),
    QStringLiteral("thunderbird"), QStringLiteral("xterm"), QStringLiteral("xfce4-terminal"), QStringLiteral("konsole"),
    QStringLiteral("gnome-terminal"),
};

/// The shell of the prompt rows: no start files, a prompt of its own.
inline QStringList promptShell()
{
    return {QStringLiteral("env"), QStringLiteral("PS1=$ "), QStringLiteral("bash"), QStringLiteral("--norc"),
            QStringLiteral("--noprofile")};
}

inline std::optional<Program> programNamed(const QString &name)
{
    // A terminal writes what it receives, byte for byte, to a file. xterm shows it too (it keeps
    // its text off the bus); a VTE terminal does not, so that nothing shows a paste arrived
    // (an echo there is read back on the bus and confirms it, as in a shell).
    const QString catInto = QStringLiteral("stty raw -echo; exec cat > ") + runtimePath(QStringLiteral("terminal-output.txt"));
    const QString catShownInto = QStringLiteral("stty raw; exec cat > ") + runtimePath(QStringLiteral("terminal-output.txt"));
    const QString office = runtimePath(QStringLiteral("office"));
    const auto firefox = [](bool editable) {
        return QStringList{QStringLiteral("firefox-esr"), QStringLiteral("--no-remote"), QStringLiteral("--profile"),
                           runtimePath(QStringLiteral("firefox-profile")), writePage(editable)};
    };
    const auto firefoxProfile = [] {
        writeFile(runtimePath(QStringLiteral("firefox-profile/user.js")), QByteArrayLiteral(
            "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
            "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
            "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
            "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
            "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
            "user_pref(\"app.update.auto\", false);\n"
            "user_pref(\"network.captive-portal-service.enabled\", false);\n"
            "user_pref(\"browser.safebrowsing.update.enabled\", false);\n"));
    };
    std::vector<Program> programs{
        {QStringLiteral("mousepad"), {QStringLiteral("mousepad"), QStringLiteral("--disable-server")}, Reading::accessibility,
         Outcome::inserted, true, {}, QStringLiteral("ctrl+v"), QStringLiteral("Insertion confirmed"), {}, true, {},
         QStringLiteral("field"), true},
        {QStringLiteral("gnome-text-editor"),
         {QStringLiteral("gnome-text-editor"), QStringLiteral("--standalone"), QStringLiteral("--ignore-session")},
         Reading::accessibility, Outcome::inserted, true, {}, QStringLiteral("ctrl+v"), QStringLiteral("Insertion confirmed"),
         {}, true, {}, QStringLiteral("field"), true},
        {QStringLiteral("featherpad"), {QStringLiteral("featherpad"), QStringLiteral("--standalone")}},
        {QStringLiteral("libreoffice"),
         {QStringLiteral("soffice"), QStringLiteral("--norestore"), QStringLiteral("--nologo"), QStringLiteral("--writer"),
          QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(office).toString()},
         Reading::accessibility, Outcome::inserted, true,
         [office] { writeFile(office + QStringLiteral("/user/registrymodifications.xcu"), officeSettings()); }},
        // Its Ctrl+V taken off, as a user may rebind it: the paste never arrives, so the text goes
        // in through the paragraph's EditableText.
        {QStringLiteral("libreoffice-editable"),
         {QStringLiteral("soffice"), QStringLiteral("--norestore"), QStringLiteral("--nologo"), QStringLiteral("--writer"),
          QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(office).toString()},
         Reading::accessibility, Outcome::inserted, true,
         [office] {
             writeFile(office + QStringLiteral("/user/registrymodifications.xcu"), officeSettings(QByteArrayLiteral(
                 "<item oor:path=\"/org.openoffice.Office.Accelerators/PrimaryKeys/Global\">"
                 "<node oor:name=\"V_MOD1\" oor:op=\"remove\"/></item>"
                 "<item oor:path=\"/org.openoffice.Office.Accelerators/PrimaryKeys/Modules/"
                 "org.openoffice.Office.Accelerators:Module['com.sun.star.text.TextDocument']\">"
                 "<node oor:name=\"V_MOD1\" oor:op=\"remove\"/></item>")));
         },
         // Paste last dictation is the plain LibreOffice row's.
         QStringLiteral("shift+Insert"), QStringLiteral("Insertion confirmed through EditableText"), {}, false},
        {QStringLiteral("chromium"), chromium(false), Reading::title, Outcome::refused},
        {QStringLiteral("chromium-accessible"), chromium(true), Reading::title},
        {QStringLiteral("firefox"), firefox(false), Reading::title, Outcome::inserted, true, firefoxProfile},
        // Gecko's editor keeps the space before the caret as U+00A0, a plain one once text
        // follows: the field as it rewrote it confirms the paste.
        {QStringLiteral("firefox-contenteditable"), firefox(true), Reading::title, Outcome::inserted, true, firefoxProfile,
         QStringLiteral("ctrl+v"), QStringLiteral("Insertion confirmed"), {}, true, {}, QStringLiteral("field"), true},
        // Its canvas offers no text on the bus: nothing reads what stands before the caret.
        {QStringLiteral("abiword"), {QStringLiteral("abiword")}, Reading::selection, Outcome::handed, false, {},
         QStringLiteral("ctrl+v"), QStringLiteral("Insertion confirmed"), {}, false, {}, QStringLiteral("canvas")},
        {QStringLiteral("libreoffice-calc"),
         {QStringLiteral("soffice"), QStringLiteral("--norestore"), QStringLiteral("--nologo"), QStringLiteral("--calc"),
          QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(office).toString()},
         Reading::accessibility, Outcome::inserted, false,
         [office] { writeFile(office + QStringLiteral("/user/registrymodifications.xcu"), officeSettings()); },
         QStringLiteral("ctrl+v"), QStringLiteral("Insertion confirmed"), {}, false, {}, QStringLiteral("sheet")},
        // The first view Kate makes at its start is built before its accessibility is on and
        // shows no text; a document opened after it does, as one a person opens would.
        {QStringLiteral("kate"), {QStringLiteral("kate"), QStringLiteral("-n")}, Reading::accessibility, Outcome::inserted,
         true, {}, QStringLiteral("ctrl+v"), QStringLiteral("Insertion confirmed"), {}, true, {QStringLiteral("ctrl+n")},
         QStringLiteral("field"), true},
        // A profile with a local account of its own; a new message's body, after its To and
        // Subject fields.
        {QStringLiteral("thunderbird"),
         {QStringLiteral("thunderbird"), QStringLiteral("--no-remote"), QStringLiteral("-profile"),
          runtimePath(QStringLiteral("thunderbird-profile"))},
         Reading::accessibility, Outcome::inserted, true,
         [] {
             writeFile(runtimePath(QStringLiteral("thunderbird-profile/prefs.js")), QByteArrayLiteral(
                 "user_pref(\"mail.accountmanager.accounts\", \"account1,account2\");\n"
                 "user_pref(\"mail.accountmanager.defaultaccount\", \"account1\");\n"
                 "user_pref(\"mail.accountmanager.localfoldersserver\", \"server2\");\n"
                 "user_pref(\"mail.account.account1.identities\", \"id1\");\n"
                 "user_pref(\"mail.account.account1.server\", \"server1\");\n"
                 "user_pref(\"mail.account.account2.server\", \"server2\");\n"
                 "user_pref(\"mail.identity.id1.fullName\", \"Vesko\");\n"
                 "user_pref(\"mail.identity.id1.useremail\", \"vesko@example.invalid\");\n"
                 "user_pref(\"mail.identity.id1.compose_html\", false);\n"
                 "user_pref(\"mail.identity.id1.valid\", true);\n"
                 "user_pref(\"mail.server.server1.type\", \"none\");\n"
                 "user_pref(\"mail.server.server1.hostname\", \"Local Folders 1\");\n"
                 "user_pref(\"mail.server.server1.userName\", \"nobody\");\n"
                 "user_pref(\"mail.server.server1.name\", \"Vesko\");\n"
                 "user_pref(\"mail.server.server2.type\", \"none\");\n"
                 "user_pref(\"mail.server.server2.hostname\", \"Local Folders\");\n"
                 "user_pref(\"mail.server.server2.userName\", \"nobody\");\n"
                 "user_pref(\"mail.shell.checkDefaultClient\", false);\n"
                 "user_pref(\"mail.provider.suppress_dialog_on_startup\", true);\n"
                 "user_pref(\"mailnews.start_page.enabled\", false);\n"
                 "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                 "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
                 "user_pref(\"app.update.auto\", false);\n"
                 "user_pref(\"mail.rights.version\", 1);\n"));
         },
         QStringLiteral("ctrl+v"), QStringLiteral("Insertion confirmed"), {}, true, {QStringLiteral("ctrl+n")},
         QStringLiteral("field"), true, QStringLiteral("Write: (no subject) - Thunderbird"),
         {QStringLiteral("Tab"), QStringLiteral("Tab")}, true},
        {QStringLiteral("konsole"),
         QStringList{QStringLiteral("konsole"), QStringLiteral("--separate"), QStringLiteral("--nofork"),
                     QStringLiteral("--hide-menubar"), QStringLiteral("-e")} + promptShell(),
         Reading::prompt, Outcome::inserted, false, {}, QStringLiteral("ctrl+shift+v"),
         QStringLiteral("Insertion confirmed on the terminal's screen"), {}, false, {}, QStringLiteral("shell")},
        // Its server, which D-Bus would start, is started with a name of the test's own; the
        // window is asked for once the server holds the name (a loaded machine takes seconds).
        {QStringLiteral("gnome-terminal"),
         QStringList{QStringLiteral("sh"), QStringLiteral("-c"),
                     QStringLiteral("/usr/libexec/gnome-terminal-server --app-id org.vesko.TestTerminal & "
                                    "gdbus wait --session --timeout 60 org.vesko.TestTerminal; "
                                    "exec gnome-terminal --app-id org.vesko.TestTerminal --wait -- \"$@\""),
                     QStringLiteral("sh")} + promptShell(),
         Reading::prompt, Outcome::inserted, false, {}, QStringLiteral("ctrl+shift+v"),
         QStringLiteral("Insertion confirmed"), {}, false, {}, QStringLiteral("shell")},
        {QStringLiteral("xterm"),
         // A UTF-8 font with Cyrillic, for the screenshots: its bitmap default has none.
         {QStringLiteral("xterm"), QStringLiteral("-u8"), QStringLiteral("-fa"), QStringLiteral("DejaVu Sans Mono"),
          QStringLiteral("-fs"), QStringLiteral("11"), QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
          catShownInto},
         Reading::file, Outcome::inserted, false, {}, QStringLiteral("ctrl+v"),
         QStringLiteral("Paste taken by a terminal that writes all it takes")},
        {QStringLiteral("xfce4-terminal"),
         {QStringLiteral("xfce4-terminal"), QStringLiteral("--disable-server"), QStringLiteral("-x"), QStringLiteral("sh"),
          QStringLiteral("-c"), catInto},
         Reading::file, Outcome::handed, false, {}, QStringLiteral("ctrl+v"), QStringLiteral("Insertion confirmed"),
         QStringLiteral("Warning: Potentially Unsafe Paste")},
    };
    for (Program &program : programs)
        if (program.name == name)
            return std::move(program);
    return std::nullopt;
}

inline std::optional<Program> chosenProgram()
{
    return programNamed(qEnvironmentVariable("VESKO_E2E_PROGRAM"));
}

inline void saveShot(const QString &name)
{
    const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                 dir + QStringLiteral("/e2e-programs-") + name + QStringLiteral(".png")});
}

/// The program's window: the one the window manager manages. A browser also shows popups of
/// its own (the status bubble while a page loads) that no activation brings to the front.
inline QString firstWindow(qint64 pid) { return managedWindowOf(pid); }

/// The first shown window whose title is `name`, or nothing.
inline QString namedWindow(const QString &name)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                             QLatin1Char('^') + QRegularExpression::escape(name) + QLatin1Char('$')});
    if (!search.waitForFinished(3000))
        return {};
    return QString::fromLatin1(search.readAllStandardOutput().split('\n').value(0).trimmed());
}

inline bool front(qint64 pid, std::chrono::milliseconds timeout = 15s)
{
    return waitUntil(
        [pid] {
            const QString window = firstWindow(pid);
            if (window.isEmpty())
                return false;
            QProcess activate;
            activate.start(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), window});
            activate.waitForFinished(3000);
            return waitUntil([pid] { return hasActiveWindow(pid); }, 1s);
        },
        timeout);
}

/// The title of the window that has the focus.
inline QString activeWindowName()
{
    QProcess name;
    name.start(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")});
    if (!name.waitForFinished(3000))
        return {};
    return QString::fromUtf8(name.readAllStandardOutput()).trimmed();
}

inline bool keys(const QStringList &names)
{
    for (const QString &name : names)
        if (QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), name}) != 0)
            return false;
    return true;
}

/// The title of the program's window; empty when it has none.
inline QString windowName(qint64 pid)
{
    const QString window = firstWindow(pid);
    if (window.isEmpty())
        return {};
    QProcess name;
    name.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), window});
    if (!name.waitForFinished(3000))
        return {};
    return QString::fromUtf8(name.readAllStandardOutput()).trimmed();
}

inline std::optional<QString> titleValue(qint64 pid)
{
    const QString title = windowName(pid);
    if (!title.startsWith(QLatin1String("v:")))
        return std::nullopt;
    const qsizetype end = title.indexOf(u' ');
    return QUrl::fromPercentEncoding(title.mid(2, end < 0 ? -1 : end - 2).toUtf8());
}

/// Vesko's own reader of the accessibility bus, listening to the programs' focus events from
/// now on. A program's field that takes the focus before anybody listens is found only by a
/// walk of its whole tree, which a large program on a loaded machine does not answer in time.
inline void listenToTheBus()
{
    static const bool installed = [] {
        AtspiBackend::install();
        return true;
    }();
    Q_UNUSED(installed);
}

/// The focused field's text as the program gives it on the accessibility bus (a document's
/// paragraphs one a line), read over D-Bus.
inline std::optional<QString> busFieldText(qint64 pid)
{
    listenToTheBus();
    // A large program on a loaded machine answers a call seconds late: the test reads what a
    // person sees, however late, where a dictation gives up after a second.
    const double answerSeconds = 5.0;
    auto work = [pid, answerSeconds]() -> std::optional<QString> {
        const auto app = AtspiElement::application(qint32(pid), answerSeconds);
        auto field = AtspiAccessibility::copyElement(app, QStringLiteral("focused-object"), answerSeconds);
        if (!field)
            return std::nullopt;
        // A paragraph of a document (LibreOffice's): the document's paragraphs.
        if (AtspiAccessibility::copyString(*field, QStringLiteral("role")) == QLatin1String("73"))
            if (auto document = AtspiAccessibility::copyString(*field, QStringLiteral("document-text")))
                return document;
        return AtspiAccessibility::copyString(*field, QStringLiteral("text"));
    };
    return test::runTask(AtspiAccessibility::run(std::move(work)), 30s);
}

/// The program has put itself on the accessibility bus: what it builds from now on shows there
/// (a view made before that, Kate's first document, never does).
inline bool onTheBus(qint64 pid)
{
    listenToTheBus();
    auto work = [pid] {
        return AtspiAccessibility::copyString(AtspiElement::application(qint32(pid), 5.0), QStringLiteral("role")).has_value();
    };
    return test::runTask(AtspiAccessibility::run(std::move(work)), 30s);
}

/// One program of the table started on the desktop, its window in front, its field readable.
class RunningProgram {
public:
    RunningProgram(Program program, qint64 veskoPid) : m_program(std::move(program)), m_vesko(veskoPid) {}
    ~RunningProgram()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }

    const Program &program() const { return m_program; }
    qint64 pid() const { return m_pid; }

    /// Starts it and waits until its field can be read; an error otherwise.
    QString start()
    {
        if (m_program.prepare)
            m_program.prepare();
        // Before the program's field takes the focus: its focus event names the field.
        listenToTheBus();
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(m_program.command.first(), m_program.command.mid(1));
        if (!m_process.waitForStarted(10000))
            return QStringLiteral("%1 did not start").arg(m_program.name);
        // LibreOffice and the terminals hand the window to another process of theirs.
        // The owner is kept from the look that found it: a later look on a loaded machine may
        // find nothing.
        m_pid = m_process.processId();
        std::optional<qint64> owner;
        const bool shown = waitUntil([&] {
            owner = firstWindow(m_pid).isEmpty() ? windowPid() : std::optional<qint64>(m_pid);
            return owner.has_value();
        }, 60s);
        if (!shown)
            return QStringLiteral("no window of %1").arg(m_program.name);
        m_pid = *owner;
        // Just started, it may still be drawing its first page while it is asked to the front: as
        // long as it takes to show a field.
        if (!front(m_pid, 60s))
            return QStringLiteral("%1 (process %2) did not come to the front; shown: %3")
                .arg(m_program.name, QString::number(m_pid), shownWindows());
        // A document opened by keys is read on the bus only when the program was on it first;
        // a loaded machine brings the program there seconds after its window.
        const bool onBus = m_program.reading == Reading::accessibility || m_program.reading == Reading::prompt;
        if (onBus && !m_program.afterStart.isEmpty() && !waitUntil([&] { return onTheBus(m_pid); }, 60s))
            return QStringLiteral("%1 never showed on the accessibility bus").arg(m_program.name);
        if (!m_program.window.isEmpty()) {
            // Asked again until it opens: a program still starting drops the keys.
            const bool opened = waitUntil([&] {
                front(m_pid, 5s);
                keys(m_program.afterStart);
                return waitUntil([&] { return !namedWindow(m_program.window).isEmpty(); }, 5s);
            }, 90s);
            if (!opened)
                return QStringLiteral("no window \"%1\" of %2").arg(m_program.window, m_program.name);
            if (!toFront() || !keys(m_program.inWindow))
                return QStringLiteral("the window \"%1\" of %2 did not come to the front").arg(m_program.window, m_program.name);
        }
        // A document opened by keys after the start changes the window's title. A program
        // still starting drops the keys (Kate does even on a quiet machine): they go again
        // until the title says it opened. Its field then takes the focus and is read on the
        // bus once the program answers, however late.
        if (m_program.window.isEmpty() && !m_program.afterStart.isEmpty()) {
            const QString before = windowName(m_pid);
            const bool opened = waitUntil([&] {
                front(m_pid, 5s);
                keys(m_program.afterStart);
                return waitUntil([&] {
                    const QString now = windowName(m_pid);
                    return !now.isEmpty() && now != before;
                }, 10s);
            }, 90s);
            if (!opened)
                return QStringLiteral("the keys after %1's start opened nothing (its title stays \"%2\")").arg(m_program.name, before);
            // Under load the new document's focus may never reach the bus (its field then reads
            // nothing): another new document takes the focus anew.
            waitUntil([&] {
                if (waitUntil([&] { return read() == QString(); }, 20s))
                    return true;
                front(m_pid, 5s);
                keys(m_program.afterStart);
                return false;
            }, 90s);
        } else if (!m_program.afterStart.isEmpty()) {
            waitUntil([&] { return read() == QString(); }, 30s);
        }
        if (!waitUntil([&] { return read().has_value() || m_program.reading == Reading::file; }, 60s))
            return QStringLiteral("no field to read in %1").arg(m_program.name);
        // A person dictates into a window that is fully there, its field on the bus included (a
        // browser builds its tree when first asked).
        if (m_program.reading != Reading::file && m_program.reading != Reading::selection
            && m_program.outcome != Outcome::refused
            && !waitUntil([&] { return busFieldText(m_pid).has_value(); }, 60s))
            return QStringLiteral("no field of %1 on the bus").arg(m_program.name);
        return {};
    }

    bool toFront()
    {
        if (m_program.window.isEmpty())
            return front(m_pid);
        return waitUntil([&] {
            const QString window = namedWindow(m_program.window);
            if (window.isEmpty())
                return false;
            QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), window});
            return waitUntil([&] { return activeWindowName() == m_program.window; }, 1s);
        }, 15s);
    }

    /// The field's text; in a terminal, what it wrote since the last clear().
    std::optional<QString> read() const
    {
        switch (m_program.reading) {
        case Reading::file: {
            QFile file(output());
            if (!file.open(QIODevice::ReadOnly))
                return std::nullopt;
            file.seek(m_written);
            return QString::fromUtf8(file.readAll());
        }
        case Reading::title: return titleValue(m_pid);
        case Reading::prompt: return promptLine(busFieldText(m_pid));
        case Reading::selection: return selectedWhole();
        case Reading::accessibility: break;
        }
        auto text = busFieldText(m_pid);
        if (text && m_program.endsWithLineBreak && text->endsWith(u'\n'))
            text->chop(1);
        return text;
    }
    /// The document selected whole, as PRIMARY gives it; empty when there was nothing to select.
    /// The caret goes back to the end.
    static std::optional<QString> selectedWhole()
    {
        const QString marker = QStringLiteral("vesko-reads-the-selection");
        if (!offerClipboard(marker, QClipboard::Selection) || !keys({QStringLiteral("ctrl+a")}))
            return std::nullopt;
        QString text;
        const bool selected = waitUntil([&] {
            text = primaryText();
            return text != marker;
        }, 1500ms);
        if (!keys({QStringLiteral("ctrl+End")}))
            return std::nullopt;
        if (!selected)
            return QString();
        while (text.endsWith(u'\n'))
            text.chop(1);
        return text;
    }
    /// The terminal's whole screen as the bus gives it.
    std::optional<QString> screen() const { return busFieldText(m_pid); }

    /// Empties the field; in a terminal, forgets what it wrote so far.
    bool clear()
    {
        if (m_program.reading == Reading::file) {
            m_written = QFileInfo(output()).size();
            return true;
        }
        return keys(clearKeys(m_program)) && waitUntil([&] { return read() == QString(); }, 10s);
    }

    static QString output() { return runtimePath(QStringLiteral("terminal-output.txt")); }

private:
    /// The process of the program's that shows a window: the started one or one it started.
    /// Any other window (a notification, a dialog of the desktop's) is not the program's.
    std::optional<qint64> windowPid() const
    {
        QProcess search;
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                                 QStringLiteral("."), QStringLiteral("getwindowpid"), QStringLiteral("%@")});
        if (!search.waitForFinished(10000))
            return std::nullopt;
        for (const QByteArray &line : search.readAllStandardOutput().split('\n')) {
            const qint64 found = line.trimmed().toLongLong();
            if (found > 0 && found != m_vesko && descendsFrom(found, m_process.processId()))
                return found;
        }
        return std::nullopt;
    }

    static bool descendsFrom(qint64 pid, qint64 ancestor)
    {
        for (int depth = 0; pid > 1 && depth < 64; ++depth) {
            if (pid == ancestor)
                return true;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            const auto parent = stat.open(QIODevice::ReadOnly) ? procstat::parent(stat.read(4096)) : std::nullopt;
            if (!parent)
                return false;
            pid = *parent;
        }
        return false;
    }

    /// Each shown window's process and title, for a failure's message.
    static QString shownWindows()
    {
        QProcess search;
        search.start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                            QStringLiteral("for w in $(xdotool search --onlyvisible --name .); do "
                                                           "echo \"$(xdotool getwindowpid $w 2>/dev/null):$(xdotool getwindowname $w)\"; done; "
                                                           "echo \"active: $(xdotool getactivewindow getwindowname 2>&1)\"")});
        search.waitForFinished(10000);
        return QString::fromUtf8(search.readAllStandardOutput()).trimmed().replace(u'\n', QStringLiteral(" | "));
    }

    Program m_program;
    qint64 m_vesko;
    QProcess m_process;
    qint64 m_pid = 0;
    qint64 m_written = 0;
};

} // namespace vesko::e2e::programsroad

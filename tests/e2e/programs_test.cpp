// Dictation into the programs people write in, installed from Debian, on the test desktop:
// each row puts a text into the program's field, dictates «Ёжик всё ещё здесь.» and checks the
// field's text (read through AT-SPI, from the page's title in a browser, or from the file a
// terminal writes), the panel's word and the clipboard; a password field never receives the
// text. VESKO_E2E_PROGRAM picks the program, so that each runs as a test of its own; a slow
// program starts once for all its rows.
#include "e2esupport.h"

#include "atspibackend.h"
#include "coroutinetest.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QStandardPaths>

#include <iostream>

#include <unistd.h>

using namespace vesko;
using namespace vesko::e2e;

namespace programsroad {

const QString kSaid = QStringLiteral("Ёжик всё ещё здесь.");
const QString kTwoLines = QStringLiteral("Ёжик всё ещё здесь.\nИ завтра тоже.");
const QString kUserClipboard = QStringLiteral("буфер пользователя");

enum class Reading { accessibility, title, file };
/// What becomes of a dictation: it lands, it is left on the clipboard (a terminal nothing can
/// confirm), or nothing is pasted (a field the program does not show, a password field).
enum class Outcome { inserted, copied, refused };

struct Program {
    QString name;
    QStringList command;
    Reading reading = Reading::accessibility;
    Outcome outcome = Outcome::inserted; ///< of an ordinary field
    bool lines = true;                   ///< a multi-line field
    std::function<void()> prepare{};     ///< before it starts (profiles)
};

/// Puts `text` on the clipboard, again until it reads back: X ignores a selection owner set
/// with a time before the last owner's (Vesko's restore), until this process has seen that time.
bool offerClipboard(const QString &text)
{
    return waitUntil([&] {
        if (clipboardText() == text)
            return true;
        QGuiApplication::clipboard()->setText(text);
        return clipboardText() == text;
    }, 10s);
}

QString runtimePath(const QString &name)
{
    return qEnvironmentVariable("XDG_RUNTIME_DIR") + QLatin1Char('/') + name;
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

/// A page whose title tells the focused field's value, for a browser whose tree is off.
QString writePage()
{
    const QString path = runtimePath(QStringLiteral("page.html"));
    writeFile(path, QByteArrayLiteral(
        "<!doctype html><html><head><meta charset=utf-8><title>v:</title></head><body>"
        "<textarea id=text rows=6 cols=60 autofocus></textarea><br>"
        "<input id=secret type=password value=abc>"
        "<script>"
        "const tell = () => { const e = document.activeElement;"
        "  document.title = 'v:' + encodeURIComponent(e && 'value' in e ? e.value : ''); };"
        "for (const t of ['input', 'focusin', 'selectionchange', 'keyup']) document.addEventListener(t, tell, true);"
        "setInterval(tell, 100); document.getElementById('text').focus();"
        "</script></body></html>"));
    return QUrl::fromLocalFile(path).toString();
}

QStringList chromium(bool accessibility)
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

std::optional<Program> chosenProgram()
{
    const QString name = qEnvironmentVariable("VESKO_E2E_PROGRAM");
    // A terminal writes what it receives, byte for byte, to a file.
    const QString catInto = QStringLiteral("stty raw -echo; exec cat > ") + runtimePath(QStringLiteral("terminal-output.txt"));
    const QString office = runtimePath(QStringLiteral("office"));
    std::vector<Program> programs{
        {QStringLiteral("mousepad"), {QStringLiteral("mousepad"), QStringLiteral("--disable-server")}},
        {QStringLiteral("gnome-text-editor"),
         {QStringLiteral("gnome-text-editor"), QStringLiteral("--standalone"), QStringLiteral("--ignore-session")}},
        {QStringLiteral("featherpad"), {QStringLiteral("featherpad"), QStringLiteral("--standalone")}},
        {QStringLiteral("libreoffice"),
         {QStringLiteral("soffice"), QStringLiteral("--norestore"), QStringLiteral("--nologo"), QStringLiteral("--writer"),
          QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(office).toString()},
         Reading::accessibility, Outcome::inserted, true,
         [office] {
             writeFile(office + QStringLiteral("/user/registrymodifications.xcu"), QByteArrayLiteral(
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                 "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"ShowTipOfTheDay\" oor:op=\"fuse\">"
                 "<value>false</value></prop></item>"
                 "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"FirstRun\" oor:op=\"fuse\">"
                 "<value>false</value></prop></item>"
                 "</oor:items>\n"));
         }},
        {QStringLiteral("chromium"), chromium(false), Reading::title, Outcome::refused},
        {QStringLiteral("chromium-accessible"), chromium(true), Reading::title},
        {QStringLiteral("firefox"),
         {QStringLiteral("firefox-esr"), QStringLiteral("--no-remote"), QStringLiteral("--profile"),
          runtimePath(QStringLiteral("firefox-profile")), writePage()},
         Reading::title, Outcome::inserted, true,
         [] {
             writeFile(runtimePath(QStringLiteral("firefox-profile/user.js")), QByteArrayLiteral(
                 "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
                 "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
                 "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
                 "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
                 "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
                 "user_pref(\"app.update.auto\", false);\n"
                 "user_pref(\"network.captive-portal-service.enabled\", false);\n"
                 "user_pref(\"browser.safebrowsing.update.enabled\", false);\n"));
         }},
        {QStringLiteral("xterm"), {QStringLiteral("xterm"), QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"), catInto},
         Reading::file, Outcome::copied, false},
        {QStringLiteral("xfce4-terminal"),
         {QStringLiteral("xfce4-terminal"), QStringLiteral("--disable-server"), QStringLiteral("-x"), QStringLiteral("sh"),
          QStringLiteral("-c"), catInto},
         Reading::file, Outcome::copied, false},
    };
    for (Program &program : programs)
        if (program.name == name)
            return std::move(program);
    return std::nullopt;
}

void saveShot(const QString &name)
{
    const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                                 dir + QStringLiteral("/e2e-programs-") + name + QStringLiteral(".png")});
}

QString firstWindow(qint64 pid)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                             QString::number(pid)});
    if (!search.waitForFinished(3000))
        return {};
    return QString::fromLatin1(search.readAllStandardOutput().split('\n').value(0).trimmed());
}

bool front(qint64 pid)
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
        15s);
}

bool keys(const QStringList &names)
{
    for (const QString &name : names)
        if (QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), name}) != 0)
            return false;
    return true;
}

std::optional<QString> titleValue(qint64 pid)
{
    QProcess name;
    name.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), firstWindow(pid)});
    if (!name.waitForFinished(3000))
        return std::nullopt;
    const QString title = QString::fromUtf8(name.readAllStandardOutput()).trimmed();
    if (!title.startsWith(QLatin1String("v:")))
        return std::nullopt;
    const qsizetype end = title.indexOf(u' ');
    return QUrl::fromPercentEncoding(title.mid(2, end < 0 ? -1 : end - 2).toUtf8());
}

/// The focused field's text as the program gives it on the accessibility bus (a document's
/// paragraphs one a line), read over D-Bus: libatspi's own dispatch can stall on a GTK program
/// that announces changes while it is walked.
std::optional<QString> busFieldText(qint64 pid)
{
    static const bool installed = [] {
        AtspiBackend::install();
        return true;
    }();
    Q_UNUSED(installed);
    auto work = [pid]() -> std::optional<QString> {
        const auto app = AtspiElement::application(qint32(pid), 1.0);
        auto field = AtspiAccessibility::copyElement(app, QStringLiteral("focused-object"), 1.0);
        if (!field)
            return std::nullopt;
        if (auto document = AtspiAccessibility::copyString(*field, QStringLiteral("document-text")))
            return document;
        return AtspiAccessibility::copyString(*field, QStringLiteral("text"));
    };
    return test::runTask(AtspiAccessibility::run(std::move(work)), 30s);
}

struct Row {
    const char *name;
    QString typed;     ///< typed into the emptied field
    QStringList moves; ///< keys pressed after it (caret moves, a selection, another field)
    QString expected;  ///< the field afterwards, when the dictation lands
    QString said = kSaid;
    bool password = false;
    bool multiLine = false;
};

} // namespace programsroad

using namespace programsroad;

TEST(DictationIntoPrograms, EachRowLandsAsTypedAndNoneInAPasswordField)
{
    if (!chosenProgram())
        GTEST_SKIP() << "VESKO_E2E_PROGRAM names no program of the table";
    if (QStandardPaths::findExecutable(chosenProgram()->command.first()).isEmpty())
        GTEST_SKIP() << chosenProgram()->command.first().toStdString() << " is not installed";
    LaunchedDesktop run;
    ASSERT_TRUE(run.open()) << run.error.toStdString();
    DictationDesktop &desktop = run.desktop;
    // Its paths lie in the desktop's private folders, which exist from here on.
    auto program = chosenProgram();

    const QString output = runtimePath(QStringLiteral("terminal-output.txt"));
    if (program->prepare)
        program->prepare();
    QProcess app;
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.setStandardOutputFile(QProcess::nullDevice());
    app.start(program->command.first(), program->command.mid(1));
    ASSERT_TRUE(app.waitForStarted(10000));
    // LibreOffice and the terminals hand the window to another process of theirs.
    qint64 pid = app.processId();
    const auto windowPid = [&]() -> std::optional<qint64> {
        QProcess search;
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                                 QStringLiteral("."), QStringLiteral("getwindowpid"), QStringLiteral("%@")});
        search.waitForFinished(3000);
        for (const QByteArray &line : search.readAllStandardOutput().split('\n')) {
            const qint64 found = line.trimmed().toLongLong();
            if (found > 0 && found != desktop.app()->processId())
                return found;
        }
        return std::nullopt;
    };
    ASSERT_TRUE(waitUntil([&] { return !firstWindow(pid).isEmpty() || windowPid().has_value(); }, 60s))
        << "no window of " << program->name.toStdString();
    if (firstWindow(pid).isEmpty())
        pid = *windowPid();
    ASSERT_TRUE(front(pid));

    const auto read = [&]() -> std::optional<QString> {
        switch (program->reading) {
        case Reading::file: {
            QFile file(output);
            return file.open(QIODevice::ReadOnly) ? std::optional(QString::fromUtf8(file.readAll())) : std::nullopt;
        }
        case Reading::title: return titleValue(pid);
        case Reading::accessibility: break;
        }
        return busFieldText(pid);
    };
    ASSERT_TRUE(waitUntil([&] { return read().has_value() || program->reading == Reading::file; }, 60s))
        << "no field to read in " << program->name.toStdString();
    // A person dictates into a window that is fully there, its field on the bus included (a
    // browser builds its tree when first asked).
    if (program->reading != Reading::file && program->outcome != Outcome::refused) {
        ASSERT_TRUE(waitUntil([&] { return busFieldText(pid).has_value(); }, 60s)) << "no field on the bus";
    }

    std::vector<Row> rows{
        {"empty", {}, {}, QStringLiteral("Ёжик всё ещё здесь ")},
        {"after a word", QStringLiteral("Привет"), {}, QStringLiteral("Привет. Ёжик всё ещё здесь ")},
        {"after a comma", QStringLiteral("Привет, "), {}, QStringLiteral("Привет, Ёжик всё ещё здесь ")},
        {"mid-word", QStringLiteral("Привет"), {QStringLiteral("Left"), QStringLiteral("Left"), QStringLiteral("Left")},
         QStringLiteral("При ёжик всё ещё здесь вет")},
        {"a selection", QStringLiteral("Привет мир"),
         {QStringLiteral("shift+Left"), QStringLiteral("shift+Left"), QStringLiteral("shift+Left")},
         QStringLiteral("Привет ёжик всё ещё здесь ")},
        {"two lines", {}, {}, QStringLiteral("Ёжик всё ещё здесь.\nИ завтра тоже "), kTwoLines, false, true},
    };
    if (program->reading == Reading::title)
        rows.push_back({"a password field", {}, {QStringLiteral("Tab")}, QStringLiteral("abc"), kSaid, true});
    if (program->reading == Reading::file)
        rows.resize(1);

    for (const Row &row : rows) {
        if (row.multiLine && !program->lines)
            continue;
        SCOPED_TRACE(row.name);
        desktop.service().setTranscript(row.said, row.said.toLower());
        ASSERT_TRUE(front(pid));
        QString before;
        if (program->reading == Reading::file) {
            QFile::resize(output, 0);
        } else {
            ASSERT_TRUE(keys({QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")}));
            ASSERT_TRUE(waitUntil([&] { return read() == QString(); }, 10s)) << read().value_or("<none>").toStdString();
            if (!row.typed.isEmpty()) {
                // Pasted: typed Cyrillic comes out of order in GTK 4.
                ASSERT_TRUE(offerClipboard(row.typed))
                    << clipboardText().toStdString() << "\n" << desktop.app()->transcript(40).toStdString();
                ASSERT_TRUE(keys({QStringLiteral("ctrl+v")}));
                ASSERT_TRUE(waitUntil([&] { return read() == row.typed; }, 10s)) << read().value_or("<none>").toStdString();
            }
            ASSERT_TRUE(keys(row.moves));
            if (row.password) {
                ASSERT_TRUE(waitUntil([&] { return read() == row.expected; }, 10s)) << read().value_or("<none>").toStdString();
            }
            before = read().value_or(QString());
        }
        ASSERT_TRUE(offerClipboard(kUserClipboard));

        const auto dictation = desktop.dictateInto([&] { return front(pid); }, speechWav());
        ASSERT_TRUE(dictation.failure.isEmpty()) << dictation.failure.toStdString();
        ASSERT_TRUE(desktop.app()->waitForLine(QRegularExpression(QStringLiteral("Dictation session released")), 30s,
                                               dictation.firstLine))
            << desktop.app()->transcript(80).toStdString();
        const Outcome outcome = row.password ? Outcome::refused : program->outcome;
        const qint64 vesko = desktop.app()->processId();
        if (outcome == Outcome::refused) {
            EXPECT_TRUE(waitUntil([&] { return overlayExtents(vesko, QStringLiteral("Не удалось вставить")).has_value(); }, 10s))
                << accessibleTexts(vesko).join(u'|').toStdString();
            EXPECT_EQ(read().value_or(QStringLiteral("<none>")), before) << "the field took the text";
        } else {
            const bool arrived = waitUntil([&] { return read() == row.expected; }, 20s);
            if (arrived) // a figure to read, not a limit: the bench holds the target
                std::cout << "[key-up to text] " << program->name.toStdString() << " / " << row.name << ": "
                          << monotonicMs() - dictation.releasedAt << " ms (read every AT-SPI walk)\n";
            EXPECT_TRUE(arrived) << "the field holds \"" << read().value_or("<none>").toStdString() << "\"\n"
                                 << desktop.app()->transcript(60).toStdString();
            const QString word = outcome == Outcome::copied ? QStringLiteral("Текст скопирован")
                                                            : (row.multiLine ? QStringLiteral("Вставлено · 7 слов")
                                                                             : QStringLiteral("Вставлено · 4 слова"));
            EXPECT_TRUE(waitUntil([&] { return overlayExtents(vesko, word).has_value(); }, 10s))
                << "no \"" << word.toStdString() << "\": " << accessibleTexts(vesko).join(u'|').toStdString();
        }
        saveShot(program->name + QLatin1Char('-') + QString::fromLatin1(row.name).replace(u' ', u'-'));
        // A confirmed paste gives the user's clipboard back; one nothing could confirm keeps the text.
        if (outcome != Outcome::refused) {
            const QString done = outcome == Outcome::copied ? QStringLiteral("Text left on the clipboard")
                                                            : QStringLiteral("Clipboard restored= true");
            EXPECT_TRUE(desktop.app()->waitForLine(QRegularExpression(QRegularExpression::escape(done)), 10s,
                                                   dictation.firstLine))
                << desktop.app()->transcript(40).toStdString();
        }
        const QString clipboard = outcome == Outcome::copied ? row.expected : kUserClipboard;
        EXPECT_TRUE(waitUntil([&] { return clipboardText() == clipboard; }, 10s)) << clipboardText().toStdString();
    }

    // Paste last dictation (Ctrl+Shift+V) into the emptied field: the chord's key grab must
    // not cost the field (Firefox drops its focus while the grab holds the keyboard).
    if (program->reading != Reading::file && program->outcome == Outcome::inserted) {
        SCOPED_TRACE("paste again");
        const Row &last = rows.back().password ? rows.front() : rows.back();
        const QString again = last.multiLine ? last.expected : QStringLiteral("Ёжик всё ещё здесь ");
        ASSERT_TRUE(front(pid));
        if (rows.back().password) {
            ASSERT_TRUE(keys({QStringLiteral("shift+Tab")}));
        }
        ASSERT_TRUE(keys({QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")}));
        ASSERT_TRUE(waitUntil([&] { return read() == QString(); }, 10s)) << read().value_or("<none>").toStdString();
        const qsizetype from = desktop.app()->lineCount();
        ASSERT_TRUE(keys({QStringLiteral("ctrl+shift+v")}));
        EXPECT_TRUE(waitUntil([&] { return read() == again; }, 15s))
            << "the field holds \"" << read().value_or("<none>").toStdString() << "\"\n"
            << desktop.app()->transcript(30).toStdString();
        EXPECT_TRUE(desktop.app()->waitForLine(QRegularExpression(QStringLiteral("Insertion confirmed")), 10s, from));
        saveShot(program->name + QStringLiteral("-paste-again"));
    }
    app.terminate();
    if (!app.waitForFinished(5000))
        app.kill();
}

// Dictation into the programs people write in, installed from Debian, on the test desktop:
// each row puts a text into the program's field, dictates «Ёжик всё ещё здесь.» and checks the
// field's text (read through AT-SPI, from the page's title in a browser, or from the file a
// terminal writes), the panel's word and both clipboards; a password field never receives the
// text. VESKO_E2E_PROGRAM picks the program, so that each runs as a test of its own; a slow
// program starts once for all its rows.
#include "e2esupport.h"
#include "programtable.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <iostream>

using namespace vesko;
using namespace vesko::e2e;
using namespace vesko::e2e::programsroad;

namespace {

struct Row {
    const char *name;
    QString typed;     ///< put into the emptied field (pasted; typed in a terminal)
    QStringList moves; ///< keys pressed after it (caret moves, a selection, another field)
    QString expected;  ///< the field afterwards, when the dictation lands (a terminal: what it wrote)
    QString said = kSaid;
    bool password = false;
    bool multiLine = false;
    QString hint{}; ///< nothing pasted, the panel says this
    QString focusedName{}; ///< the moves end in the field of this name, awaited on the bus
};

/// The rows of an editor or a browser: the field's text around the caret decides the spacing.
std::vector<Row> fieldRows(const Program &program)
{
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
        // «ё» and «Ё» on both sides of the caret, as read back and as inserted.
        {"cyrillic with yo", QStringLiteral("Ещё ёлка"), {}, QStringLiteral("Ещё ёлка. Ёжик всё ещё здесь "),
         QStringLiteral("Ёжик всё ещё здесь.")},
    };
    // Nothing closes the sentence after an open clause, with or without the space after it.
    if (program.joins) {
        rows.push_back({"after an open clause", QStringLiteral("Я думаю, что"), {},
                        QStringLiteral("Я думаю, что ёжик всё ещё здесь ")});
        rows.push_back({"after an open clause and a space", QStringLiteral("Я думаю, что "), {},
                        QStringLiteral("Я думаю, что ёжик всё ещё здесь ")});
        // A new line starts a sentence: nothing joined, the program's own line end read back.
        // Not yet in Gecko's editors (Thunderbird's body, a contenteditable block): there the
        // text before the caret on a new line reads as the line above, so the dictation goes
        // on in lower case.
        const bool gecko = program.endsWithLineBreak || program.name == QLatin1String("firefox-contenteditable");
        if (program.lines && !gecko)
            rows.push_back({"after a line break", QStringLiteral("Привет"), {QStringLiteral("Return")},
                            QStringLiteral("Привет\nЁжик всё ещё здесь ")});
    }
    if (!program.lines)
        std::erase_if(rows, [](const Row &row) { return row.multiLine; });
    // The page's one-line input after the password field stores no space after the last word;
    // the text area above keeps its one.
    if (program.reading == Reading::title && program.outcome != Outcome::refused)
        rows.push_back({"a one-line input", {}, {QStringLiteral("F4"), QStringLiteral("Tab"), QStringLiteral("Tab")},
                        QStringLiteral("Ёжик всё ещё здесь"), kSaid, false, false, QString(), QStringLiteral("Строка")});
    // The page itself with the focus, no field of it: the panel says no field had the caret.
    if (program.reading == Reading::title && program.outcome != Outcome::refused)
        rows.push_back({"the page itself", {}, {QStringLiteral("F2")}, QString(), kSaid, false, false,
                        QStringLiteral("Курсор не стоял в текстовом поле")});
    // Only the page has a password field; the editors and the office have none to focus.
    if (program.reading == Reading::title)
        rows.push_back({"a password field", {}, {QStringLiteral("F4"), QStringLiteral("Tab")}, QStringLiteral("abc"), kSaid, true});
    return rows;
}

/// A terminal's that nothing reads: the text comes as dictated, after what the prompt line
/// holds; lines go as the terminal pastes them (Return between them). xterm writes all it
/// takes from PRIMARY: its paste counts as inserted.
std::vector<Row> terminalRows()
{
    const QString one = QStringLiteral("Ёжик всё ещё здесь ");
    return {
        {"empty", {}, {}, one},
        {"after a word", QStringLiteral("echo "), {}, QStringLiteral("echo ") + one},
        {"two lines", {}, {}, QStringLiteral("Ёжик всё ещё здесь.\rИ завтра тоже "), kTwoLines, false, true},
    };
}

/// A shell's prompt on a terminal whose screen is on the bus: only what was typed on the prompt's
/// line is the sentence before the caret, never the output above it; a line read with its echo
/// off (a password) gets nothing.
std::vector<Row> shellRows()
{
    return {
        {"an empty prompt", {}, {}, QStringLiteral("Ёжик всё ещё здесь")},
        {"after a word", QStringLiteral("echo "), {}, QStringLiteral("echo ёжик всё ещё здесь")},
        {"under output without a full stop", QStringLiteral("echo word"), {QStringLiteral("Return")},
         QStringLiteral("Ёжик всё ещё здесь")},
        {"a password prompt", QStringLiteral("read -s secret"), {QStringLiteral("Return")}, QStringLiteral("read -s secret"),
         kSaid, true},
    };
}

/// A word processor's canvas that offers no text (AbiWord's): what stands before the caret is
/// unknown, so the text goes in as a word of its own, never glued to the one before.
std::vector<Row> canvasRows()
{
    return {
        {"empty", {}, {}, QStringLiteral(" Ёжик всё ещё здесь ")},
        {"after a word", QStringLiteral("Привет"), {}, QStringLiteral("Привет Ёжик всё ещё здесь ")},
    };
}

/// A spreadsheet's cells: the one the cursor is on takes the text in place of what it held.
std::vector<Row> sheetRows()
{
    return {
        // A cell stores no space after the last word.
        {"the first cell", {}, {}, QStringLiteral("Ёжик всё ещё здесь")},
        {"a cell with a number", QStringLiteral("42"), {}, QStringLiteral("Ёжик всё ещё здесь")},
        {"a cell the cursor moved to", {}, {QStringLiteral("Right"), QStringLiteral("Down")}, QStringLiteral("Ёжик всё ещё здесь")},
    };
}

/// A browser that shows no page: the panel says why and offers its launcher; one press makes
/// it, the settings list it and take it back. True once the panel made the offer.
bool takeTheBrowsersFix(DictationDesktop &desktop, qint64 vesko, const Program &program)
{
    const QString why = QStringLiteral("показывает поля страниц другим программам, только если запущен с доступностью");
    const bool said = waitUntil([&] {
        const QStringList texts = accessibleTexts(vesko);
        return std::any_of(texts.begin(), texts.end(), [&](const QString &t) { return t.contains(why); });
    }, 10s);
    EXPECT_TRUE(said) << accessibleTexts(vesko).join(u'|').toStdString();
    if (!said)
        return false;
    const QString launcher = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/applications/") + program.command.first() + QStringLiteral(".desktop");
    EXPECT_FALSE(QFileInfo::exists(launcher)) << "made before the person agreed";
    saveShot(program.name + QStringLiteral("-fix-offered"));
    EXPECT_TRUE(pressOverlay(vesko, QStringLiteral("Запускать с доступностью")));
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(launcher); }, 10s)) << launcher.toStdString();
    QStringList around;
    EXPECT_TRUE(waitUntil([&] {
        around = accessibleTextsAround(vesko, QStringLiteral("Не удалось вставить"));
        return std::any_of(around.begin(), around.end(), [](const QString &t) { return t.startsWith(QStringLiteral("Готово. Закрой")); });
    }, 5s)) << around.join(u'|').toStdString();
    saveShot(program.name + QStringLiteral("-fix-taken"));
    QFile made(launcher);
    EXPECT_TRUE(made.open(QIODevice::ReadOnly) && made.readAll().contains("--force-renderer-accessibility"));
    // Shown in the settings, and undone there.
    EXPECT_TRUE(waitUntil([&] { return pressAccessible(vesko, QStringLiteral("Настройки")); }, 15s));
    EXPECT_TRUE(waitUntil([&] { return pressAccessible(vesko, QStringLiteral("Диктовка")); }, 15s));
    EXPECT_TRUE(waitUntil([&] { return accessibleTextsContain(vesko, QStringLiteral("Убрать ярлык")); }, 15s))
        << accessibleTexts(vesko).join(u'|').toStdString();
    // Raised for the shot: the grab is of the screen, where the browser lies over the window.
    EXPECT_TRUE(activateWindowOf(vesko, QStringLiteral("Vesko")));
    desktop.app()->saveScreenshot(QStringLiteral("e2e-programs-") + program.name + QStringLiteral("-settings-launcher"));
    EXPECT_TRUE(pressAccessible(vesko, QStringLiteral("Убрать ярлык")));
    EXPECT_TRUE(waitUntil([&] { return !QFileInfo::exists(launcher); }, 10s)) << "still there: " << launcher.toStdString();
    return true;
}

/// A process's resident memory, in MB; none once it is gone.
std::optional<double> residentMegabytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return std::nullopt;
}

} // namespace

TEST(DictationIntoPrograms, EachRowLandsAsTypedAndNoneInAPasswordField)
{
    if (!chosenProgram())
        GTEST_SKIP() << "VESKO_E2E_PROGRAM names no program of the table";
    if (QStandardPaths::findExecutable(chosenProgram()->command.first()).isEmpty())
        GTEST_SKIP() << chosenProgram()->command.first().toStdString() << " is not installed";
    LaunchedDesktop run;
    ASSERT_TRUE(run.open()) << run.error.toStdString();
    DictationDesktop &desktop = run.desktop;
    const qint64 vesko = desktop.app()->processId();
    // Its paths lie in the desktop's private folders, which exist from here on.
    RunningProgram running(*chosenProgram(), vesko);
    const QString started = running.start();
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();
    const Program &program = running.program();
    const bool terminal = program.reading == Reading::file || program.reading == Reading::prompt;
    const bool shell = program.rows == QLatin1String("shell");
    const bool sheet = program.rows == QLatin1String("sheet");
    const bool canvas = program.rows == QLatin1String("canvas");
    const auto read = [&] { return running.read(); };
    const auto startMemory = residentMegabytes(running.pid());
    bool browserTreeOffered = false;

    const std::vector<Row> rows = shell    ? shellRows()
        : sheet                            ? sheetRows()
        : canvas                           ? canvasRows()
        : terminal                         ? terminalRows()
                                           : fieldRows(program);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        desktop.service().setTranscript(row.said, row.said.toLower());
        ASSERT_TRUE(running.toFront());
        ASSERT_TRUE(running.clear()) << read().value_or("<none>").toStdString();
        if (terminal) {
            if (!row.typed.isEmpty()) {
                ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("type"), row.typed}), 0);
                // A screen shows no space at the end of a line.
                const QString shown = shell ? row.typed.trimmed() : row.typed;
                ASSERT_TRUE(waitUntil([&] { return read() == shown; }, 10s)) << read().value_or("<none>").toStdString();
            }
        } else if (!row.typed.isEmpty()) {
            // Pasted: typed Cyrillic comes out of order in GTK 4.
            ASSERT_TRUE(offerClipboard(row.typed))
                << clipboardText().toStdString() << "\n" << desktop.app()->transcript(40).toStdString();
            ASSERT_TRUE(keys({program.pasteKey}));
            ASSERT_TRUE(waitUntil([&] { return read() == row.typed; }, 10s)) << read().value_or("<none>").toStdString();
        }
        ASSERT_TRUE(keys(row.moves));
        if (!row.focusedName.isEmpty()) {
            // A loaded browser tells the bus of the new field's focus well after its page moved
            // it; a press before that would still find the password field it passed.
            ASSERT_TRUE(waitUntil([&] { return accessibleFocused(running.pid(), row.focusedName); }, 20s))
                << "the focus never reached \"" << row.focusedName.toStdString() << "\"";
        }
        if (row.password && !shell) {
            ASSERT_TRUE(waitUntil([&] { return read() == row.expected; }, 10s)) << read().value_or("<none>").toStdString();
        }
        if (shell && !row.moves.isEmpty()) {
            // Return ran the line: what shows now is an empty prompt, or none while `read` waits.
            ASSERT_TRUE(waitUntil([&] { return row.password ? true : read() == QString(); }, 10s))
                << running.screen().value_or("<none>").toStdString();
        }
        const QString before = read().value_or(QString());
        // The user's own clipboard and selection, set before each case; where the row selects
        // text, the selection is the program's (taking it would clear the program's selection).
        const bool selects = std::any_of(row.moves.begin(), row.moves.end(),
                                         [](const QString &key) { return key.startsWith(QLatin1String("shift+")); });
        ASSERT_TRUE(offerClipboard(kUserClipboard));
        if (!selects) {
            ASSERT_TRUE(offerClipboard(kUserPrimary, QClipboard::Selection));
        }

        const auto dictation = desktop.dictateInto([&] { return running.toFront(); }, speechWav());
        ASSERT_TRUE(dictation.failure.isEmpty()) << dictation.failure.toStdString();
        ASSERT_TRUE(desktop.app()->waitForLine(QRegularExpression(QStringLiteral("Dictation session released")), 30s,
                                               dictation.firstLine))
            << desktop.app()->transcript(80).toStdString();
        const Outcome outcome = row.password || !row.hint.isEmpty() ? Outcome::refused : program.outcome;
        if (row.multiLine && !program.confirmsLines.isEmpty()) {
            // It asks before it pastes lines (they may run as commands): the person says yes.
            QString dialog;
            EXPECT_TRUE(waitUntil([&] { return !(dialog = namedWindow(program.confirmsLines)).isEmpty(); }, 10s))
                << "no window \"" << program.confirmsLines.toStdString() << "\"";
            if (!dialog.isEmpty()) {
                QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), dialog});
                EXPECT_TRUE(keys({QStringLiteral("Return")}));
            }
        }
        if (outcome == Outcome::refused) {
            EXPECT_TRUE(waitUntil([&] { return overlayExtents(vesko, QStringLiteral("Не удалось вставить")).has_value(); }, 10s))
                << accessibleTexts(vesko).join(u'|').toStdString();
            EXPECT_EQ(read().value_or(QStringLiteral("<none>")), before) << "the field took the text";
            if (!row.hint.isEmpty()) {
                EXPECT_TRUE(waitUntil([&] {
                    const QStringList texts = accessibleTexts(vesko);
                    return std::any_of(texts.begin(), texts.end(), [&](const QString &t) { return t.startsWith(row.hint); });
                }, 10s)) << accessibleTexts(vesko).join(u'|').toStdString();
            }
            if (program.outcome == Outcome::refused && !row.password)
                browserTreeOffered = browserTreeOffered || takeTheBrowsersFix(desktop, vesko, program);
            if (shell) {
                // The line `read` took is empty: nothing reached the program.
                ASSERT_TRUE(keys({QStringLiteral("Return")}));
                ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("echo \"[${#secret}]\"")}), 0);
                ASSERT_TRUE(keys({QStringLiteral("Return")}));
                EXPECT_TRUE(waitUntil([&] { return running.screen().value_or(QString()).contains(QStringLiteral("[0]")); }, 10s))
                    << running.screen().value_or("<none>").toStdString();
            }
        } else {
            // Read by selecting the document, which takes the clipboards: the user's comes back
            // first.
            const bool readsBySelecting = program.reading == Reading::selection;
            if (readsBySelecting) {
                EXPECT_TRUE(desktop.app()->waitForLine(
                    QRegularExpression(QRegularExpression::escape(QStringLiteral("Clipboard restored= true"))), 10s,
                    dictation.firstLine))
                    << desktop.app()->transcript(40).toStdString();
                EXPECT_TRUE(waitUntil([&] { return clipboardText() == kUserClipboard; }, 10s))
                    << clipboardText().toUtf8().toPercentEncoding().toStdString();
            }
            const bool arrived = waitUntil([&] { return read() == row.expected; }, 20s);
            if (arrived) // a figure to read, not a limit: the bench holds the target
                std::cout << "[key-up to text] " << program.name.toStdString() << " / " << row.name << ": "
                          << monotonicMs() - dictation.releasedAt << " ms (read every AT-SPI walk)\n";
            EXPECT_TRUE(arrived) << "the field holds \"" << read().value_or("<none>").toStdString() << "\"\n"
                                 << desktop.app()->transcript(60).toStdString();
            // Lines into a terminal stay on the clipboard until its screen shows them: it may ask
            // before it pastes and read the clipboard again then.
            const bool keptLines = outcome == Outcome::handed && row.multiLine;
            const QString word = keptLines                   ? QStringLiteral("Текст скопирован")
                : outcome == Outcome::handed                 ? QStringLiteral("Текст передан")
                : row.multiLine                              ? QStringLiteral("Вставлено · 7 слов")
                                                             : QStringLiteral("Вставлено · 4 слова");
            EXPECT_TRUE(waitUntil([&] { return overlayExtents(vesko, word).has_value(); }, 10s))
                << "no \"" << word.toStdString() << "\": " << accessibleTexts(vesko).join(u'|').toStdString();
        }
        saveShot(program.name + QLatin1Char('-') + QString::fromLatin1(row.name).replace(u' ', u'-'));
        if (outcome == Outcome::inserted) {
            EXPECT_TRUE(desktop.app()->waitForLine(QRegularExpression(QRegularExpression::escape(program.insertedLine)), 10s,
                                                   dictation.firstLine))
                << desktop.app()->transcript(40).toStdString();
        }
        // Any paste gives the user's clipboard back, one that nothing read back too: the program
        // asked for the text. A program whose paste key did nothing before gets the text through
        // EditableText at once: its clipboard is never offered, so nothing is restored.
        const bool offered =
            desktop.app()->findLine(QRegularExpression(QStringLiteral("Paste offered")), dictation.firstLine).has_value();
        const bool keptLines = outcome == Outcome::handed && row.multiLine;
        if (keptLines) {
            EXPECT_TRUE(desktop.app()->waitForLine(QRegularExpression(QStringLiteral("Text left on the clipboard")), 10s,
                                                   dictation.firstLine))
                << desktop.app()->transcript(40).toStdString();
        } else if (outcome != Outcome::refused && offered) {
            EXPECT_TRUE(desktop.app()->waitForLine(QRegularExpression(QRegularExpression::escape(QStringLiteral("Clipboard restored= true"))),
                                                   10s, dictation.firstLine))
                << desktop.app()->transcript(40).toStdString();
        }
        // Its dialog's Paste puts the lines on the clipboard again as it pastes them, after the
        // user's came back: that one is the terminal's own.
        if (!keptLines && program.reading != Reading::selection) {
            EXPECT_TRUE(waitUntil([&] { return clipboardText() == kUserClipboard; }, 10s))
                << clipboardText().toUtf8().toPercentEncoding().toStdString();
        }
        // The selection is the user's: where the terminal pastes it (xterm's Shift+Insert) it
        // comes back after the paste.
        if (keptLines || program.reading == Reading::selection) {
            // Kept with the lines where the terminal pastes it; read through it.
        } else if (selects) {
            EXPECT_TRUE(waitUntil([&] { return !primaryText().contains(QStringLiteral("Ёжик")); }, 10s)) << primaryText().toStdString();
        } else {
            EXPECT_TRUE(waitUntil([&] { return primaryText() == kUserPrimary; }, 10s)) << primaryText().toStdString();
        }
    }

    // The program came to no harm: it answers, it kept its memory (a sheet whose cells were all
    // asked for grew by a gigabyte and stopped repainting).
    if (startMemory) {
        const auto memory = residentMegabytes(running.pid());
        ASSERT_TRUE(memory) << program.name.toStdString() << " is gone";
        std::cout << "[memory] " << program.name.toStdString() << ": " << *startMemory << " MB at the start, " << *memory
                  << " MB after the rows\n";
        if (sheet) {
            EXPECT_LE(*memory, *startMemory + 50) << "the sheet grew";
            ASSERT_TRUE(running.toFront());
            ASSERT_TRUE(running.clear());
            ASSERT_TRUE(offerClipboard(QStringLiteral("7")));
            ASSERT_TRUE(keys({QStringLiteral("ctrl+v")}));
            EXPECT_TRUE(waitUntil([&] { return read() == QStringLiteral("7"); }, 10s)) << "it no longer answers";
            saveShot(program.name + QStringLiteral("-after"));
        }
    }

    if (program.outcome == Outcome::refused) {
        EXPECT_TRUE(browserTreeOffered) << "the panel offered no fix";
        // Paste again says the same where it cannot paste.
        SCOPED_TRACE("paste again");
        ASSERT_TRUE(running.toFront());
        ASSERT_TRUE(keys({QStringLiteral("ctrl+shift+v")}));
        EXPECT_TRUE(waitUntil([&] { return overlayExtents(vesko, QStringLiteral("Vesko не видит поле страницы")).has_value(); }, 10s))
            << accessibleTexts(vesko).join(u'|').toStdString();
        saveShot(program.name + QStringLiteral("-paste-again"));
    }

    // Paste last dictation (Ctrl+Shift+V) into the emptied field: the chord's key grab must
    // not cost the field (Firefox drops its focus while the grab holds the keyboard).
    if (!terminal && program.outcome == Outcome::inserted && program.pasteAgain) {
        SCOPED_TRACE("paste again");
        const Row &last = rows.back().password ? rows[rows.size() - 2] : rows.back();
        const QString again = last.multiLine ? last.expected : QStringLiteral("Ёжик всё ещё здесь ");
        ASSERT_TRUE(running.toFront());
        if (rows.back().password) {
            ASSERT_TRUE(keys({QStringLiteral("shift+Tab")}));
        }
        ASSERT_TRUE(running.clear()) << read().value_or("<none>").toStdString();
        const qsizetype from = desktop.app()->lineCount();
        ASSERT_TRUE(keys({QStringLiteral("ctrl+shift+v")}));
        EXPECT_TRUE(waitUntil([&] { return read() == again; }, 15s))
            << "the field holds \"" << read().value_or("<none>").toStdString() << "\"\n"
            << desktop.app()->transcript(30).toStdString();
        EXPECT_TRUE(desktop.app()->waitForLine(QRegularExpression(QStringLiteral("Insertion confirmed")), 10s, from));
        saveShot(program.name + QStringLiteral("-paste-again"));
    }
}

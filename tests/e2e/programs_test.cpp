// Dictation into the programs people write in, installed from Debian, on the test desktop:
// each row puts a text into the program's field, dictates «Ёжик всё ещё здесь.» and checks the
// field's text (read through AT-SPI, from the page's title in a browser, or from the file a
// terminal writes), the panel's word and both clipboards; a password field never receives the
// text. VESKO_E2E_PROGRAM picks the program, so that each runs as a test of its own; a slow
// program starts once for all its rows.
#include "e2esupport.h"
#include "programtable.h"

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
    QString pasted{};  ///< a terminal's: the text left on the clipboard, when not `expected`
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
    if (!program.lines)
        std::erase_if(rows, [](const Row &row) { return row.multiLine; });
    // Only the page has a password field; the editors and the office have none to focus.
    if (program.reading == Reading::title)
        rows.push_back({"a password field", {}, {QStringLiteral("Tab")}, QStringLiteral("abc"), kSaid, true});
    return rows;
}

/// A terminal's: nothing reads its line, so the text comes as dictated, after what the prompt
/// line holds; lines go as the terminal pastes them (Return between them).
std::vector<Row> terminalRows()
{
    const QString one = QStringLiteral("Ёжик всё ещё здесь ");
    const QString two = QStringLiteral("Ёжик всё ещё здесь.\nИ завтра тоже ");
    return {
        {"empty", {}, {}, one},
        {"after a word", QStringLiteral("echo "), {}, QStringLiteral("echo ") + one, kSaid, false, false, one},
        {"two lines", {}, {}, QStringLiteral("Ёжик всё ещё здесь.\rИ завтра тоже "), kTwoLines, false, true, two},
    };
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
    const bool terminal = program.reading == Reading::file;
    const auto read = [&] { return running.read(); };

    const std::vector<Row> rows = terminal ? terminalRows() : fieldRows(program);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        desktop.service().setTranscript(row.said, row.said.toLower());
        ASSERT_TRUE(running.toFront());
        ASSERT_TRUE(running.clear()) << read().value_or("<none>").toStdString();
        if (terminal) {
            if (!row.typed.isEmpty()) {
                ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("type"), row.typed}), 0);
                ASSERT_TRUE(waitUntil([&] { return read() == row.typed; }, 10s)) << read().value_or("<none>").toStdString();
            }
        } else if (!row.typed.isEmpty()) {
            // Pasted: typed Cyrillic comes out of order in GTK 4.
            ASSERT_TRUE(offerClipboard(row.typed))
                << clipboardText().toStdString() << "\n" << desktop.app()->transcript(40).toStdString();
            ASSERT_TRUE(keys({program.pasteKey}));
            ASSERT_TRUE(waitUntil([&] { return read() == row.typed; }, 10s)) << read().value_or("<none>").toStdString();
        }
        ASSERT_TRUE(keys(row.moves));
        if (row.password) {
            ASSERT_TRUE(waitUntil([&] { return read() == row.expected; }, 10s)) << read().value_or("<none>").toStdString();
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
        const Outcome outcome = row.password ? Outcome::refused : program.outcome;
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
        } else {
            const bool arrived = waitUntil([&] { return read() == row.expected; }, 20s);
            if (arrived) // a figure to read, not a limit: the bench holds the target
                std::cout << "[key-up to text] " << program.name.toStdString() << " / " << row.name << ": "
                          << monotonicMs() - dictation.releasedAt << " ms (read every AT-SPI walk)\n";
            EXPECT_TRUE(arrived) << "the field holds \"" << read().value_or("<none>").toStdString() << "\"\n"
                                 << desktop.app()->transcript(60).toStdString();
            const QString word = outcome == Outcome::copied ? QStringLiteral("Текст скопирован")
                                                            : (row.multiLine ? QStringLiteral("Вставлено · 7 слов")
                                                                             : QStringLiteral("Вставлено · 4 слова"));
            EXPECT_TRUE(waitUntil([&] { return overlayExtents(vesko, word).has_value(); }, 10s))
                << "no \"" << word.toStdString() << "\": " << accessibleTexts(vesko).join(u'|').toStdString();
        }
        saveShot(program.name + QLatin1Char('-') + QString::fromLatin1(row.name).replace(u' ', u'-'));
        if (outcome == Outcome::inserted) {
            EXPECT_TRUE(desktop.app()->waitForLine(QRegularExpression(QRegularExpression::escape(program.insertedLine)), 10s,
                                                   dictation.firstLine))
                << desktop.app()->transcript(40).toStdString();
        }
        // A confirmed paste gives the user's clipboard back; one nothing could confirm keeps the text.
        // A program whose paste key did nothing before gets the text through EditableText at
        // once: its clipboard is never offered, so nothing is restored.
        const bool offered =
            desktop.app()->findLine(QRegularExpression(QStringLiteral("Paste offered")), dictation.firstLine).has_value();
        if (outcome != Outcome::refused && (outcome == Outcome::copied || offered)) {
            const QString done = outcome == Outcome::copied ? QStringLiteral("Text left on the clipboard")
                                                            : QStringLiteral("Clipboard restored= true");
            EXPECT_TRUE(desktop.app()->waitForLine(QRegularExpression(QRegularExpression::escape(done)), 10s,
                                                   dictation.firstLine))
                << desktop.app()->transcript(40).toStdString();
        }
        const QString pasted = row.pasted.isEmpty() ? row.expected : row.pasted;
        QString clipboard = outcome == Outcome::copied ? pasted : kUserClipboard;
        // Its dialog's Paste puts the lines back on the clipboard as it pastes them, CR LF.
        if (row.multiLine && !program.confirmsLines.isEmpty())
            clipboard.replace(u'\n', QStringLiteral("\r\n"));
        EXPECT_TRUE(waitUntil([&] { return clipboardText() == clipboard; }, 10s))
            << clipboardText().toUtf8().toPercentEncoding().toStdString() << " against "
            << clipboard.toUtf8().toPercentEncoding().toStdString();
        // The selection is the user's but where the terminal pastes it (xterm's Shift+Insert).
        const bool pastedAsPrimary = outcome == Outcome::copied && program.name == QStringLiteral("xterm");
        if (selects) {
            EXPECT_FALSE(primaryText().contains(QStringLiteral("Ёжик"))) << primaryText().toStdString();
        } else {
            const QString primary = pastedAsPrimary ? pasted : kUserPrimary;
            EXPECT_TRUE(waitUntil([&] { return primaryText() == primary; }, 10s)) << primaryText().toStdString();
        }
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

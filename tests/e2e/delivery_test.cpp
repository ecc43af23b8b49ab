// What a dictation does to the field it lands in, on the test desktop: it joins the text
// already there (a full stop and a space after a word, a space after a full stop, nothing
// after a line break, here in the multi-line terminal); a one-line field keeps no space after
// it, the multi-line terminal does; in a terminal, Ctrl+Shift+V stays the terminal's own paste; the
// post-dictation panel restyles the delivered text in the field and puts the dictated text
// back, and its "Отмена" closes it without ending the application. Without a compositing
// manager (the test desktop has none) the capsule and the panel leave no black area over
// what lies behind them. The example card of its style menu names the style under the pointer.
// VESKO_E2E_FIELD=gtk runs it all in the GTK field instead of the Qt one.
#include "e2esupport.h"

#include <QGuiApplication>
#include <QHash>
#include <QJsonDocument>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>

#include <nlohmann/json.hpp>

using namespace vesko;
using namespace vesko::e2e;

namespace {

const QString kDictated = QStringLiteral("Как дела");

QString jsonString(const QString &text)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(QVariantList{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

QImage screenImage()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

/// The field's window with its frame, on the screen; empty when none shows. A loaded machine's
/// toolkit may paint it only after the screen behind the panels was taken, and its own black
/// text then covers what read as backdrop.
QRect fieldWindowArea()
{
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                             QStringLiteral("^(fixture|GTK field|terminal)$"), QStringLiteral("getwindowgeometry"),
                                             QStringLiteral("--shell")});
    if (!search.waitForFinished(5000))
        return {};
    QHash<QString, int> values;
    for (const QByteArray &line : search.readAllStandardOutput().split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            values.insert(QString::fromLatin1(line.left(equals)), line.mid(equals + 1).toInt());
    }
    if (!values.contains(QStringLiteral("WIDTH")))
        return {};
    constexpr int kFrame = 32;
    return QRect(values.value(QStringLiteral("X")), values.value(QStringLiteral("Y")), values.value(QStringLiteral("WIDTH")),
                 values.value(QStringLiteral("HEIGHT")))
        .adjusted(-kFrame, -kFrame, kFrame, kFrame);
}

/// Pixels of the backdrop that turned pure black (what an unshaped ARGB window shows without
/// a compositor where it is transparent); the other windows' own black text does not count,
/// nor anything in `field`.
int blackenedPixels(const QImage &before, const QImage &after, const QRect &field)
{
    if (before.size() != after.size())
        return -1;
    const QRgb backdrop = Backdrop::colour.rgb();
    int count = 0;
    for (int y = 0; y < after.height(); ++y) {
        const auto *was = reinterpret_cast<const QRgb *>(before.constScanLine(y));
        const auto *now = reinterpret_cast<const QRgb *>(after.constScanLine(y));
        for (int x = 0; x < after.width(); ++x)
            if ((was[x] | 0xff000000) == backdrop && qRed(now[x]) <= 8 && qGreen(now[x]) <= 8 && qBlue(now[x]) <= 8
                && !field.contains(x, y))
                ++count;
    }
    return count;
}

/// Pixels of the backdrop that something now covers.
int coveredPixels(const QImage &before, const QImage &after)
{
    const QRgb backdrop = Backdrop::colour.rgb();
    int count = 0;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            count += (before.pixel(x, y) | 0xff000000) == backdrop && (after.pixel(x, y) | 0xff000000) != backdrop;
    return count;
}

void saveScreen(const QImage &image, const QString &name)
{
    const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    image.save(dir + QStringLiteral("/e2e-delivery-") + name + QStringLiteral(".png"));
}

/// The field of this run: the Qt fixture's, or the GTK one's.
std::unique_ptr<TextFieldWindow> openField(DictationDesktop &desktop, QString *error, bool terminal = false)
{
    const QStringList arguments = terminal ? QStringList{QStringLiteral("--terminal")} : QStringList{};
    if (qEnvironmentVariable("VESKO_E2E_FIELD") == QLatin1String("gtk"))
        return desktop.openGtkField(error, arguments);
    return desktop.openTextField(error, arguments);
}

} // namespace

TEST(DeliveryIntoFields, EachDictationJoinsTheTextBeforeTheCursor)
{
    LaunchedDesktop run;
    ASSERT_TRUE(run.open()) << run.error.toStdString();
    DictationDesktop &desktop = run.desktop;
    auto field = openField(desktop, &run.error);
    ASSERT_TRUE(field) << run.error.toStdString();
    desktop.service().setTranscript(kDictated, QStringLiteral("как дела"));

    // The dictation arrives as "Как дела " and is joined in front; a one-line field keeps no
    // space after its last word.
    struct Case {
        QString before;
        QString after;
    };
    const QString spaces(40, u' ');
    const Case cases[] = {
        {QStringLiteral("Привет"), QStringLiteral("Привет. Как дела")},
        {QStringLiteral("Привет."), QStringLiteral("Привет. Как дела")},
        // A space the person typed after a word, or a clause left open, carries the sentence on.
        {QStringLiteral("Привет "), QStringLiteral("Привет как дела")},
        {QStringLiteral("Я думаю, что"), QStringLiteral("Я думаю, что как дела")},
        {QStringLiteral("Я думаю, что "), QStringLiteral("Я думаю, что как дела")},
        {QStringLiteral("(Привет)"), QStringLiteral("(Привет). Как дела")},
        {spaces, spaces + QStringLiteral("Как дела")},
    };
    for (const Case &c : cases) {
        const std::string name = jsonString(c.before).toStdString();
        field->send(QStringLiteral("set-json ") + jsonString(c.before));
        ASSERT_TRUE(field->waitForValue(c.before, 10s)) << name;
        const auto dictation = desktop.dictate(*field, speechWav(), c.after);
        EXPECT_TRUE(dictation.delivered) << name << ": " << dictation.failure.toStdString();
        // The next one starts once this one has let its session go.
        EXPECT_TRUE(desktop.app()->waitForLine(QRegularExpression(QStringLiteral("Dictation session released")), 20s,
                                               dictation.firstLine))
            << name;
    }
}

TEST(DeliveryIntoFields, InATerminalCtrlShiftVStaysTheTerminalsPaste)
{
    LaunchedDesktop run;
    ASSERT_TRUE(run.open()) << run.error.toStdString();
    DictationDesktop &desktop = run.desktop;
    auto terminal = openField(desktop, &run.error, true);
    ASSERT_TRUE(terminal) << run.error.toStdString();
    desktop.service().setTranscript(kDictated, QStringLiteral("как дела"));

    // The dictation itself reaches the terminal through the terminal's own paste chord; after
    // a line break it is joined to nothing.
    terminal->send(QStringLiteral("set-json ") + jsonString(QStringLiteral("Привет\n")));
    ASSERT_TRUE(terminal->waitForValue(QStringLiteral("Привет\n"), 10s));
    const QString dictated = QStringLiteral("Привет\n") + kDictated + u' ';
    const auto dictation = desktop.dictate(*terminal, speechWav(), dictated);
    ASSERT_TRUE(dictation.delivered) << dictation.failure.toStdString();
    const qsizetype linesAfterDictation = desktop.app()->lineCount();

    // Then the person pastes their own clipboard there: the terminal gets it, not the
    // last dictation again.
    const QString own = QStringLiteral("echo буфер");
    ASSERT_TRUE(terminal->copyToClipboard(own));
    ASSERT_TRUE(terminal->bringToFront());
    Keyboard keys;
    ASSERT_TRUE(keys.isAvailable());
    constexpr unsigned leftControl = 37, vKey = 55; // X keycodes of Control_L and "v" (us)
    keys.press(leftControl);
    keys.press(Keyboard::leftShift);
    keys.tap(vKey);
    keys.release(Keyboard::leftShift);
    keys.release(leftControl);
    EXPECT_TRUE(terminal->waitForValue(dictated + own, 10s))
        << "the terminal holds \"" << terminal->value().toStdString() << "\"";
    EXPECT_FALSE(terminal->value().contains(kDictated + u' ' + kDictated));
    EXPECT_FALSE(desktop.app()->findLine(QRegularExpression(QStringLiteral("Paste key posted")), linesAfterDictation))
        << "the application pasted itself";
}

TEST(DeliveryIntoFields, ThePanelRestylesTheFieldPutsTheDictationBackAndCloses)
{
    Backdrop backdrop;
    backdrop.show();
    LaunchedDesktop run;
    ASSERT_TRUE(run.open()) << run.error.toStdString();
    DictationDesktop &desktop = run.desktop;
    const QString restyled = QStringLiteral("Созвон завтра в 10 — обсудим релиз.");
    desktop.service().addRoute([restyled](const test::RecordedRequest &r) -> std::optional<test::FakeResponse> {
        if (r.path != u"/v1/stylization" || r.method != "POST")
            return std::nullopt;
        const auto body = nlohmann::json::parse(r.body.toStdString(), nullptr, false);
        if (!body.is_object() || body.value("style", "") != "brief")
            return test::FakeResponse::json(400, R"({"error":{"code":"bad_request","message":"style"}})");
        nlohmann::json answer{{"text", restyled.toStdString()}};
        return test::FakeResponse::json(200, QByteArray::fromStdString(answer.dump()));
    });
    auto field = openField(desktop, &run.error);
    ASSERT_TRUE(field) << run.error.toStdString();
    const qint64 pid = desktop.app()->processId();
    const QString said = QStringLiteral("Давай завтра созвонимся около десяти и обсудим релиз");
    desktop.service().setTranscript(said, said.toLower());

    // Nothing of the capsule that is transparent shows black over the window behind it.
    const QImage behind = screenImage();
    const QRect fieldArea = fieldWindowArea();
    ASSERT_FALSE(fieldArea.isEmpty()) << "the field's window is not on the screen";
    QImage recording;
    int recordingBlack = -1;
    desktop.duringRecording = [&] {
        waitUntil(
            [&] {
                recording = screenImage();
                recordingBlack = blackenedPixels(behind, recording, fieldArea);
                return coveredPixels(behind, recording) > 500 && recordingBlack < 50;
            },
            8s);
    };
    const auto dictation = desktop.dictate(*field, speechWav(), said);
    desktop.duringRecording = nullptr;
    ASSERT_TRUE(dictation.delivered) << dictation.failure.toStdString();
    saveScreen(recording, QStringLiteral("capsule"));
    EXPECT_GT(coveredPixels(behind, recording), 500) << "no capsule on the screen";
    EXPECT_LT(recordingBlack, 50) << "the capsule blackens what lies behind it";

    // The panel after the dictation, as well.
    ASSERT_TRUE(waitUntil([&] { return overlayExtents(pid, QStringLiteral("Стиль и перевод")).has_value(); }, 15s))
        << accessibleTexts(pid).join(u'|').toStdString();
    // The panel goes by itself 9 s after it shows: it is looked for in the small windows
    // first, and the looks end well before, so the press below still finds it on a busy machine.
    QImage panel;
    int panelBlack = -1;
    waitUntil(
        [&] {
            panel = screenImage();
            panelBlack = blackenedPixels(behind, panel, fieldArea);
            return coveredPixels(behind, panel) > 500 && panelBlack < 50;
        },
        4s);
    saveScreen(panel, QStringLiteral("panel"));
    EXPECT_GT(coveredPixels(behind, panel), 500) << "no panel on the screen";
    EXPECT_LT(panelBlack, 50) << "the panel blackens what lies behind it";

    // "Применить к тексту" with a style puts the restyled text in place of the dictation.
    ASSERT_TRUE(pressOverlay(pid, QStringLiteral("Стиль и перевод")));
    ASSERT_TRUE(waitUntil([&] { return pressAccessible(pid, QStringLiteral("Стиль")); }, 10s));
    ASSERT_TRUE(waitUntil([&] { return pressAccessible(pid, QStringLiteral("Коротко")); }, 10s));
    ASSERT_TRUE(waitUntil([&] { return pressAccessible(pid, QStringLiteral("Применить к тексту")); }, 10s));
    // The field's rule holds for it too: no space after it in a one-line field.
    EXPECT_TRUE(waitUntil([&] { return field->value() == restyled; }, 20s))
        << "the field holds \"" << field->value().toStdString() << "\"\n"
        << desktop.app()->transcript().toStdString();
    EXPECT_EQ(desktop.service().http().requests("POST", QStringLiteral("/v1/stylization")).size(), 1u);

    // "Вернуть оригинал" puts the dictated text back.
    ASSERT_TRUE(waitUntil([&] { return pressAccessible(pid, QStringLiteral("Вернуть оригинал")); }, 15s))
        << accessibleTexts(pid).join(u'|').toStdString();
    EXPECT_TRUE(waitUntil([&] { return field->value() == said; }, 20s))
        << "the field holds \"" << field->value().toStdString() << "\"";

    // "Отмена" of the expanded panel closes it, and the application goes on.
    ASSERT_TRUE(waitUntil([&] { return pressOverlay(pid, QStringLiteral("Стиль и перевод")); }, 15s));
    ASSERT_TRUE(waitUntil([&] { return accessibleExtents(pid, QStringLiteral("Отмена")).has_value(); }, 10s));
    ASSERT_TRUE(clickAccessible(pid, QStringLiteral("Отмена")));
    EXPECT_TRUE(waitUntil([&] { return !accessibleExtents(pid, QStringLiteral("Отмена")).has_value(); }, 10s));
    EXPECT_TRUE(desktop.app()->isRunning()) << desktop.app()->transcript().toStdString();
    EXPECT_FALSE(desktop.app()->findLine(QRegularExpression(QStringLiteral("destroyed while one of its QML signal handlers"))));
    // It still answers: the next dictation lands.
    ASSERT_TRUE(desktop.app()->waitForLine(QRegularExpression(QStringLiteral("Dictation session released")), 20s,
                                           dictation.firstLine));
    field->send(QStringLiteral("set "));
    ASSERT_TRUE(field->waitForValue(QString(), 10s));
    const auto again = desktop.dictate(*field, speechWav(), said);
    EXPECT_TRUE(again.delivered) << again.failure.toStdString();

    // Escape closes the expanded panel of that dictation; the field keeps the keyboard and the
    // text, and takes what is typed next.
    ASSERT_TRUE(waitUntil([&] { return pressOverlay(pid, QStringLiteral("Стиль и перевод")); }, 15s));
    ASSERT_TRUE(waitUntil([&] { return accessibleExtents(pid, QStringLiteral("Отмена")).has_value(); }, 10s));
    Keyboard().tap(Keyboard::escape);
    EXPECT_TRUE(waitUntil([&] { return !accessibleExtents(pid, QStringLiteral("Отмена")).has_value(); }, 10s)) << "Escape left the panel open";
    EXPECT_EQ(field->value(), said) << "Escape reached the field";
}

// The expanded panel's style menu under the pointer, as a person moves it: the example card
// names the row the pointer rests on, never a row it left, also after a style was chosen.
TEST(DeliveryIntoFields, ThePanelsExampleCardNamesTheStyleUnderThePointer)
{
    LaunchedDesktop run;
    ASSERT_TRUE(run.open()) << run.error.toStdString();
    DictationDesktop &desktop = run.desktop;
    auto field = openField(desktop, &run.error);
    ASSERT_TRUE(field) << run.error.toStdString();
    const qint64 pid = desktop.app()->processId();
    const QString said = QStringLiteral("Давай завтра созвонимся около десяти и обсудим релиз");
    desktop.service().setTranscript(said, said.toLower());
    const auto dictation = desktop.dictate(*field, speechWav(), said);
    ASSERT_TRUE(dictation.delivered) << dictation.failure.toStdString();
    ASSERT_TRUE(waitUntil([&] { return pressOverlay(pid, QStringLiteral("Стиль и перевод")); }, 15s))
        << accessibleTexts(pid).join(u'|').toStdString();
    Pointer pointer;
    ASSERT_TRUE(pointer.isAvailable());
    // The card's caption as the screen reader reads it: the one "Пример · …" of the panel.
    const auto captions = [&] {
        QStringList found;
        for (const auto &[name, rect] : accessibleNamedAround(pid, QStringLiteral("Стиль")))
            if (name.startsWith(QStringLiteral("Пример · ")))
                found.append(name);
        return found;
    };
    const auto hover = [&](const QString &title) {
        const auto row = settledRect([&] { return overlayExtents(pid, title); });
        if (!row)
            return std::string("no row ") + title.toStdString();
        pointer.moveTo(row->center());
        const QStringList want{QStringLiteral("Пример · ") + title};
        QStringList shown;
        if (waitUntil([&] { return (shown = captions()) == want; }, 10s))
            return std::string();
        return title.toStdString() + " under the pointer, the card says " + shown.join(u'|').toStdString();
    };
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "first look" : "after a style was chosen");
        ASSERT_TRUE(waitUntil([&] { return pressOverlay(pid, QStringLiteral("Стиль")); }, 10s));
        // The chosen style's name also stands on the "Стиль" button: the second look leaves it out.
        const QStringList titles = pass == 0 ? QStringList{QStringLiteral("Йода"), QStringLiteral("Коротко"), QStringLiteral("Эмоджи"),
                                                           QStringLiteral("Йода"), QStringLiteral("Деловой")}
                                             : QStringList{QStringLiteral("Йода"), QStringLiteral("Коротко"), QStringLiteral("Эмоджи"),
                                                           QStringLiteral("Коротко"), QStringLiteral("Йода")};
        for (const QString &title : titles)
            EXPECT_EQ(hover(title), "");
        if (pass == 0) {
            // Chosen with a click on the row under the pointer: the menu closes, the card goes.
            pointer.pressAndRelease();
            EXPECT_TRUE(waitUntil([&] { return captions().isEmpty(); }, 10s)) << captions().join(u'|').toStdString();
        }
    }
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Отмена")); }, 10s));
    EXPECT_TRUE(desktop.app()->isRunning()) << desktop.app()->transcript().toStdString();
}

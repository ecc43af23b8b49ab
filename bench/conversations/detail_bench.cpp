// The conversation detail at its largest: a two-hour conversation (2,000 turns, 40 summary
// lines, 30 questions) opened in a window until its first frame, a summary line edit until the
// next frame, and the M4A of its two-hour recording prepared for sharing. Run it on the test
// desktop (scripts/test-desktop); prints min and mean.

#include "benchreport.h"

#include <audio/audiosharejob.h>
#include <controls/controlsmodule.h>
#include <conversations/detail/conversationdetailmodule.h>
#include <conversations/detail/conversationdetail.h>
#include <conversations/engine/conversationsmodel.h>
#include <conversations/records/conversationlibrary.h>
#include <conversations/views/conversationviews.h>
#include <notes/notesviews.h>

#include <support/typedsettings.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace vesko;
using bench::report;

namespace {

// Builds one large record, saves it through the library into a temporary folder and lets the model
// load it back, so the page under test works on stored data. QML windows are then created over
// that model and timed: empty ones first as a baseline, then the full page, which is also built to
// its end, left idle and edited. The audio part comes last and shares nothing with the windows but
// the folder. The record is saved under this owner and the model's account is set to the same
// value.
const QString kOwner = QStringLiteral("0b8e3f0a-1111-4222-8333-444455556666");

void await(QCoro::Task<> task)
{
    bool done = false;
    // The task and the flag come in as parameters because a coroutine keeps its parameters in its
    // own frame, while lambda captures would go with the temporary closure. The flag can be a
    // reference, as the loop below does not leave this function before it is set.
    [](QCoro::Task<> t, bool &d) -> QCoro::Task<> {
        co_await std::move(t);
        d = true;
    }(std::move(task), done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

ConversationRecord bigRecord()
{
    ConversationRecord r(kOwner, QStringLiteral("Стратегическая сессия"), QDateTime::currentDateTimeUtc().addSecs(-86400));
    r.id = QStringLiteral("9f1c2d3e-0000-4000-8000-000000000001");
    r.state = ConversationRecord::State::ready;
    r.duration = 7200;
    r.speakerOrder = {0, 1, 2, 3};
    r.speakerNames = {{0, QStringLiteral("Анна")}, {1, QStringLiteral("Борис")}};
    for (int t = 0; t < 2000; ++t) {
        ConversationTurn turn;
        turn.id = t;
        // 2,000 turns of 3.6 s fill the 7,200 s exactly: the last, t = 1999, runs from 7196.4 to
        // 7199.8. Each turn leaves 0.2 s of silence, so none overlap.
        turn.start = t * 3.6;
        turn.end = t * 3.6 + 3.4;
        turn.speakers = {t % 4};
        turn.text = QStringLiteral("Реплика номер %1 о сроках, макетах и сборке для тестирования").arg(t);
        turn.wordCount = 9;
        r.turns.append(turn);
    }
    r.turns = ConversationTurn::withStableUIDs(r.turns);
    ConversationSummary s;
    s.overview = QStringLiteral("Анна и Борис обсудили план на квартал, сроки и распределили задачи.");
    // 6 sections of 5 points, with the 5 decisions and 5 items below, make the 40 summary lines.
    for (int i = 0; i < 6; ++i) {
        ConversationSummary::Section section;
        section.title = QStringLiteral("Тема %1").arg(i + 1);
        for (int k = 0; k < 5; ++k)
            section.points << QStringLiteral("Анна предложила пункт %1.%2 и Борис согласился").arg(i + 1).arg(k + 1);
        s.sections.append(section);
    }
    for (int k = 0; k < 5; ++k)
        s.decisions << QStringLiteral("Решение %1").arg(k + 1);
    for (int k = 0; k < 5; ++k)
        s.items << QStringLiteral("Борис — задача %1").arg(k + 1);
    s.created = r.created;
    // Runs once all the lines are in and before the summary is copied into the record; the edits
    // in main address a line by its key.
    s.normalizeLineIDs();
    r.summary = s;
    for (int q = 0; q < 30; ++q) {
        ConversationQuestion question;
        question.question = QStringLiteral("Вопрос %1?").arg(q + 1);
        question.answer = QStringLiteral("Ответ на вопрос %1 с подробностями из разговора.").arg(q + 1);
        question.found = ConversationQuestion::Found::yes;
        // 36 s is ten turns, so the moments fall on the starts of turns 10q and 10q + 1: question
        // 29 points at 1044 s and 1047.6 s, turns 290 and 291.
        question.moments = {q * 36.0, q * 36.0 + 3.6};
        r.questions.append(question);
    }
    r.marks = {60, 1800, 3600};
    return r;
}

// Returns a complete mono 16-bit PCM WAV held in memory; two hours take 115,200,000 samples, or
// 230,400,000 bytes.
QByteArray toneWav(double seconds)
{
    const int rate = 16000;
    const qint64 samples = qint64(seconds * rate);
    // The bytes can start uninitialized because the loop writes both halves of each sample.
    QByteArray data(samples * 2, Qt::Uninitialized);
    for (qint64 i = 0; i < samples; ++i) {
        // The integer division makes the pitch rise 1 Hz each second, from 220 to 419 Hz, and
        // start over after 200 s. It changes only on whole seconds, where a whole-Hz tone has
        // completed whole cycles, so the wave has no jumps.
        const qint16 value = qint16(6000 * std::sin(2 * M_PI * (220 + (i / rate) % 200) * double(i) / rate));
        // WAV samples are little-endian, low byte first.
        data[2 * i] = char(value & 0xff);
        data[2 * i + 1] = char((value >> 8) & 0xff);
    }
    auto le32 = [](quint32 v) {
        const char bytes[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        return QByteArray(bytes, 4);
    };
    auto le16 = [](quint16 v) {
        const char bytes[2] = {char(v), char(v >> 8)};
        return QByteArray(bytes, 2);
    };
    // The RIFF size counts what follows its own field: 4 bytes of "WAVE", 24 of the format chunk
    // and 8 of the data chunk's header give the 36. The byte rate is rate * 2 and the block size
    // 2, for one channel of 16 bits; they must change together with the sample format.
    return QByteArray("RIFF") + le32(quint32(36 + data.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(rate) + le32(rate * 2) + le16(2)
        + le16(16) + "data" + le32(quint32(data.size())) + data;
}

const QByteArray kWindow = R"(
import QtQuick
import Vesko.ConversationDetail
import Vesko.Conversations
Window {
    id: window
    required property ConversationsEngine engine
    required property string recordID
    width: 900; height: 760
    ConversationDetailPage { objectName: "page"; anchors.fill: parent; engine: window.engine; recordID: window.recordID }
}
)";

// The same window without the page: what a first frame costs here whatever it shows (a
// software GL driver compiles its shaders for every new window).
const QByteArray kEmptyWindow = R"(
import QtQuick
Window { width: 900; height: 760; color: "white" }
)";

/// Processes events until the window shows its next frame.
void nextFrame(QQuickWindow &window)
{
    bool swapped = false;
    auto connection = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { swapped = true; });
    // Asks for a frame even when nothing in the scene has changed; otherwise an idle window might
    // never swap and the loop would not end.
    window.requestUpdate();
    while (!swapped)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    // The lambda refers to a local flag, so it must not stay connected to a window that outlives
    // this call.
    QObject::disconnect(connection);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // Declared before the library and the model, so the folder is removed after both are
    // destroyed.
    QTemporaryDir dir;
    auto library = std::make_shared<ConversationLibrary>(dir.path());
    const ConversationRecord record = bigRecord();
    await(library->save(record));
    TypedSettings defaults;
    ConversationsModel model(library, defaults);
    model.setAccount(kOwner);
    while (model.isLoadingLibrary())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    QQmlEngine engine;
    // The modules are registered before any component is created, since the page's imports are
    // resolved on this engine.
    controls::registerQmlModule(engine);
    notes::registerNotesViews(engine);
    registerConversationViews(engine);
    registerConversationDetailViews(engine);

    std::vector<double> opens;
    std::vector<double> built;
    std::vector<double> edits;
    std::vector<double> idle;
    std::vector<double> empty;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        // Started before the component exists, so compiling the QML counts as part of opening.
        timer.start();
        QQmlComponent component(&engine);
        component.setData(kEmptyWindow, QUrl(QStringLiteral("qrc:/detailbenchempty.qml")));
        std::unique_ptr<QObject> object(component.create());
        auto *window = qobject_cast<QQuickWindow *>(object.get());
        if (!window)
            return 1;
        window->show();
        nextFrame(*window);
        empty.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        QQmlComponent component(&engine);
        component.setData(kWindow, QUrl(QStringLiteral("qrc:/detailbench.qml")));
        // Both properties are declared required in the QML, so they have to be given at creation.
        std::unique_ptr<QObject> object(component.createWithInitialProperties(
            {{QStringLiteral("engine"), QVariant::fromValue(&model)}, {QStringLiteral("recordID"), record.id}}));
        auto *window = qobject_cast<QQuickWindow *>(object.get());
        if (!window) {
            std::fprintf(stderr, "the page did not load: %s\n", qPrintable(component.errorString()));
            return 1;
        }
        window->show();
        nextFrame(*window);
        opens.push_back(double(timer.nsecsElapsed()) / 1e6);
        // What lies below the first screen is made in the frames that follow.
        while (engine.incubationController() && engine.incubationController()->incubatingObjectCount() > 0)
            nextFrame(*window);
        nextFrame(*window);
        // The timer has run on since the open, so this figure includes the time to the first
        // frame.
        built.push_back(double(timer.nsecsElapsed()) / 1e6);

        auto *detail = window->findChild<QObject *>(QStringLiteral("page"))->property("detail").value<ConversationDetail *>();
        // Frames without a change show how much of an edit's time is just waiting for a swap.
        for (int frame = 0; frame < 10; ++frame) {
            timer.restart();
            nextFrame(*window);
            idle.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        for (int edit = 0; edit < 10; ++edit) {
            const QString key = detail->summary().lines().rows()[3].key;
            detail->beginEditing(key);
            detail->setLineDraft(QStringLiteral("Правка %1.%2").arg(run).arg(edit));
            // Restarted after the draft is set: only the save and the frame after it are measured.
            // The draft text differs for each run and edit, such as "2.7", so every save brings a
            // new text.
            timer.restart();
            detail->saveLine();
            nextFrame(*window);
            edits.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
    }
    report("open a 2-hour conversation to its first frame", opens, "< 300 ms");
    report("the same page built in full, off-screen parts included", built, "-");
    report("a summary line edit to the next frame", edits, "< 16 ms");
    report("an unchanged frame, for comparison", idle, "-");
    report("an empty window to its first frame, for comparison", empty, "-");

    std::printf("writing a two-hour recording...\n");
    // Flushed so the message shows before the long step even when the output is buffered.
    std::fflush(stdout);
    const QString wav = dir.filePath(QStringLiteral("audio.wav"));
    {
        // The block closes the file, and so flushes it, before the conversion reads it.
        QFile file(wav);
        file.open(QIODevice::WriteOnly);
        file.write(toneWav(7200));
    }
    std::vector<double> m4a;
    QElapsedTimer timer;
    timer.start();
    // Nothing sets this flag here, so the conversion is never asked to stop.
    std::atomic<bool> cancelled{false};
    AudioShareJob::convertToM4A(wav, dir.filePath(QStringLiteral("audio.m4a")), [](double) {}, cancelled);
    // A single sample, so min and mean are the same for this line.
    m4a.push_back(double(timer.nsecsElapsed()) / 1e6);
    report("the M4A of a 2-hour recording", m4a, "< 60 s on 2 cores");
    return 0;
}

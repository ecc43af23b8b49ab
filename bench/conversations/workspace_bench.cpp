// The conversations page at its largest: 10,000 conversations of 200 turns each, in folders,
// with people, call sources and days spread over a year. Times, on the page's model, a filter
// change (filtering, day sections and row fields together, then each alone) and one search
// keystroke; on the test desktop (scripts/test-desktop), the page opened in a window until its
// first frame and the list scrolled frame by frame, drawn by the software renderer as the
// application draws. Prints min and mean.

#include "benchreport.h"

#include <controls/controlsmodule.h>
#include <conversations/detail/conversationdetailmodule.h>
#include <conversations/editing/conversationediting.h>
#include <conversations/engine/conversationsmodel.h>
#include <conversations/people/peopleviews.h>
#include <conversations/records/conversationlibrary.h>
#include <conversations/views/conversationsworkspacemodel.h>
#include <conversations/views/conversationviews.h>
#include <conversations/views/workspacehelpers.h>
#include <notes/notesviews.h>

#include <support/clock.h>
#include <support/typedsettings.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vesko;
using bench::report;

namespace {

const QString kOwner = QStringLiteral("0b8e3f0a-1111-4222-8333-444455556666");
constexpr int kConversations = 10000;
constexpr int kTurns = 200;

void await(QCoro::Task<> task)
{
    bool done = false;
    [](QCoro::Task<> t, bool &d) -> QCoro::Task<> {
        co_await std::move(t);
        d = true;
    }(std::move(task), done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

QString idOf(const char *prefix, int n) { return QStringLiteral("%1-0000-4000-8000-%2").arg(QLatin1String(prefix)).arg(n, 12, 10, QLatin1Char('0')); }

/// Turn texts from a small pool, shared between records as the library's do not need to be.
const QStringList &phrases()
{
    static const QStringList pool = [] {
        QStringList texts;
        for (int i = 0; i < 64; ++i)
            texts.append(QStringLiteral("Давайте обсудим пункт %1: сроки, бюджет и кто отвечает за релиз в этом квартале").arg(i));
        return texts;
    }();
    return pool;
}

ConversationRecord record(int n)
{
    ConversationRecord r(kOwner, QStringLiteral("Встреча команды %1").arg(n),
                         QDateTime::currentDateTimeUtc().addSecs(-qint64(n) * 3100));
    r.id = idOf("9f1c2d3e", n);
    r.state = ConversationRecord::State::ready;
    r.duration = kTurns * 6;
    r.speakerOrder = {0, 1, 2, 3};
    r.speakerNames = {{0, QStringLiteral("Анна Петрова")}, {1, QStringLiteral("Борис")}};
    r.speakerPeople = {{0, idOf("b2000000", n % 40)}};
    r.folderID = n % 3 == 0 ? std::optional<QString>(idOf("f1000000", n % 8)) : std::nullopt;
    if (n % 5 == 0)
        r.source = ConversationSource{QStringLiteral("Google Meet"), QStringLiteral("org.mozilla.firefox"), QStringLiteral("meet.google.com")};
    else if (n % 5 == 1)
        r.source = ConversationSource{QStringLiteral("Zoom"), QStringLiteral("us.zoom.xos"), std::nullopt};
    for (int t = 0; t < kTurns; ++t) {
        ConversationTurn turn;
        turn.id = t;
        turn.start = t * 6;
        turn.end = t * 6 + 5;
        turn.speakers = {t % 4};
        turn.text = phrases().at((n + t) % phrases().size());
        turn.wordCount = 14;
        r.turns.append(turn);
    }
    return r;
}

double msSince(const QElapsedTimer &timer) { return double(timer.nsecsElapsed()) / 1e6; }

} // namespace

int main(int argc, char **argv)
{
    // The renderer the application draws its windows with (an environment choice still wins).
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND") && !qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    auto library = std::make_shared<ConversationLibrary>(dir.path());
    std::printf("writing %d conversations of %d turns...\n", kConversations, kTurns);
    std::fflush(stdout);
    ConversationDirectory directory;
    for (int f = 0; f < 8; ++f) {
        ConversationFolder folder;
        folder.id = idOf("f1000000", f);
        folder.name = QStringLiteral("Папка %1").arg(f);
        folder.color = f;
        directory.folders.append(folder);
    }
    for (int p = 0; p < 40; ++p)
        directory.people.append({idOf("b2000000", p), QStringLiteral("Человек %1").arg(p), false, {}, {}});
    await(library->saveDirectory(directory, kOwner));
    for (int n = 0; n < kConversations; ++n)
        await(library->save(record(n)));

    TypedSettings defaults;
    ConversationsModel engine(library, defaults);
    engine.setAccount(kOwner);
    while (engine.isLoadingLibrary())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (engine.allRecords().size() != kConversations)
        std::abort();
    SystemClock clock;
    ConversationsWorkspaceModel page(engine, defaults, clock, {});
    page.setPageWidth(1200);

    // A filter change: the list filtered, its sections and every row's fields, as one step.
    const ConversationFilter filters[] = {ConversationFilter::folder(idOf("f1000000", 3)),
                                             ConversationFilter::person(idOf("b2000000", 7)), ConversationFilter::folder(std::nullopt),
                                             ConversationFilter::all()};
    std::vector<double> changes;
    for (int run = 0; run < 5; ++run) {
        for (const ConversationFilter &filter : filters) {
            QElapsedTimer timer;
            timer.start();
            page.applyFilter(filter, false);
            changes.push_back(msSince(timer));
        }
    }
    report("filter change over 10,000 (filter+sections+rows)", changes, "< 30 ms");

    // Each part alone, over the whole list. The rows' fields are made only for the rows the list
    // asks for and kept per record by their page; a fresh page keeps none, so each run makes them anew.
    std::vector<double> filtering, sections, rows, screen;
    for (int run = 0; run < 10; ++run) {
        page.applyFilter(run % 2 ? ConversationFilter::all() : ConversationFilter::folder(std::nullopt), false);
        QElapsedTimer timer;
        timer.start();
        page.applyFilter(ConversationFilter::all(), false);
        (void)page.filteredRecords();
        filtering.push_back(msSince(timer));
        const QList<ConversationRecord> &listed = page.filteredRecords();
        timer.restart();
        const QList<ConversationDaySection> days = conversationDaySections(listed, QDateTime::currentDateTime());
        sections.push_back(msSince(timer));
        {
            ConversationsWorkspaceModel fresh(engine, defaults, clock, {});
            fresh.setPageWidth(1200);
            timer.restart();
            for (int index = 0; index < 30; ++index)
                (void)fresh.rows()->row(index);
            screen.push_back(msSince(timer));
        }
        ConversationsWorkspaceModel fresh(engine, defaults, clock, {});
        timer.restart();
        for (const ConversationDaySection &day : days)
            for (const int index : day.rows)
                (void)fresh.rowFor(listed[index], day.title);
        rows.push_back(msSince(timer));
    }
    report("  the filtered list of 10,000 (with its refresh)", filtering, "< 30 ms");
    report("  day sections of 10,000", sections, "< 30 ms");
    report("  row fields of a screen (30 rows, made anew)", screen, "< 30 ms");
    report("  row fields of all 10,000 (made anew)", rows, "(the list makes only those it shows)");

    // One keystroke of a search over 200 turns each.
    page.searchCommand();
    const QString typed = QStringLiteral("бюджет");
    // The first keystroke after the library loaded folds every conversation's texts once.
    {
        QElapsedTimer timer;
        timer.start();
        page.setSearchQuery(typed.left(1));
        std::vector<double> first{msSince(timer)};
        report("the first keystroke (folds every text once)", first, "(once per load)");
    }
    // The same on a fresh page whose field has been open for a moment: the texts were folded
    // while it stood idle.
    {
        ConversationsWorkspaceModel fresh(engine, defaults, clock, {});
        fresh.searchCommand();
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < 1500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QElapsedTimer timer;
        timer.start();
        fresh.setSearchQuery(typed.left(1));
        std::vector<double> first{msSince(timer)};
        report("the first keystroke, the field open 1.5 s", first, "< 50 ms");
    }
    std::vector<double> keystrokes;
    for (int run = 0; run < 5; ++run) {
        page.setSearchQuery(QString());
        for (qsizetype length = 1; length <= typed.size(); ++length) {
            const QString query = typed.left(length);
            QElapsedTimer timer;
            timer.start();
            page.setSearchQuery(query);
            keystrokes.push_back(msSince(timer));
        }
    }
    // A query no conversation holds: every text compared on every keystroke but the narrowed ones.
    std::vector<double> misses;
    const QString missing = QStringLiteral("кукуруза");
    for (int run = 0; run < 3; ++run) {
        page.setSearchQuery(QString());
        for (qsizetype length = 1; length <= missing.size(); ++length) {
            QElapsedTimer timer;
            timer.start();
            page.setSearchQuery(missing.left(length));
            misses.push_back(msSince(timer));
        }
    }
    report("one search keystroke over 10,000 × 200 turns", keystrokes, "< 50 ms");
    report("one keystroke of a query found nowhere", misses, "< 50 ms");
    page.closeSearch();

    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        std::printf("(no X display: the page's window and its scrolling are left out; run under scripts/test-desktop)\n");
        return 0;
    }

    QQmlEngine qml;
    controls::registerQmlModule(qml);
    notes::registerNotesViews(qml);
    registerConversationViews(qml);
    registerConversationPeopleViews(qml);
    registerConversationDetailViews(qml);
    registerConversationEditingViews(qml);
    QQmlComponent component(&qml);
    component.setData(R"(
import QtQuick
import Vesko.Conversations
Window {
    id: root
    width: 1200; height: 800
    property ConversationsWorkspaceModel workspace
    ConversationsPage { anchors.fill: parent; workspace: root.workspace }
}
)",
                      QUrl(QStringLiteral("qrc:/workspace-bench.qml")));
    if (!component.isReady()) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    // The conversations in no folder: a list of two thirds of them.
    page.applyFilter(ConversationFilter::folder(std::nullopt), false);
    std::vector<double> opens;
    std::unique_ptr<QQuickWindow> window;
    for (int run = 0; run < 5; ++run) {
        window.reset();
        QCoreApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        window.reset(qobject_cast<QQuickWindow *>(component.createWithInitialProperties({{QStringLiteral("workspace"), QVariant::fromValue(&page)}})));
        bool framed = false;
        QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(), [&] { framed = true; }, Qt::DirectConnection);
        window->show();
        while (!framed)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        opens.push_back(msSince(timer));
    }
    report("the page opens until its first frame", opens, "< 100 ms");

    // Scrolling: the list moves a little every frame; the gaps between frames are counted.
    QQuickItem *list = window->findChild<QQuickItem *>(QStringLiteral("conversations-list"));
    if (!list)
        std::abort();
    std::vector<double> gaps;
    QElapsedTimer sinceFrame;
    bool first = true;
    QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(), [&] {
        if (!first)
            gaps.push_back(msSince(sinceFrame));
        first = false;
        sinceFrame.restart();
        list->setProperty("contentY", list->property("contentY").toDouble() + 24);
        window->update();
    });
    sinceFrame.start();
    window->update();
    QElapsedTimer scrolling;
    scrolling.start();
    while (gaps.size() < 600 && scrolling.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    std::vector<double> sorted = gaps;
    std::sort(sorted.begin(), sorted.end());
    const auto within = std::count_if(gaps.begin(), gaps.end(), [](double ms) { return ms <= 16.7; });
    std::printf("%-48s %9.1f %%   (p95 %.2f ms over %zu frames)  target >= 95 %%\n", "frames of the scrolling list within 16.7 ms",
                gaps.empty() ? 0.0 : 100.0 * double(within) / double(gaps.size()), sorted.empty() ? 0.0 : sorted[sorted.size() * 95 / 100],
                gaps.size());
    return 0;
}

// The conversation detail in the running application: a ready conversation kept in the
// account's library is opened with a click on its row in the "Разговоры" tab and shows its
// detail page (mode switch and actions), whose modes then switch with clicks. Saved to
// <build>/screenshots/e2e-conversation-detail-*.png, light and dark, for a look. The colours of
// a search match, the people and folders and the speakers show in pixels
// (e2e-conversation-colours-*.png). At the window's narrowest the header stays one line and
// the "Итоги готовы" notice covers neither its controls nor the title and the speakers. The
// speaker count is offered once the speaker pack is in place.
#include "dictationdesktop.h"

#include "clock.h"

#include "fakeconversationservice.h"

#include "coroutinetest.h"

#include <conversations/processing/conversationmodelpack.h>
#include <conversations/records/conversationlibrary.h>
#include <speaker/speaker.h>
#include <torchfile.h>

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

using namespace vesko;
using namespace vesko::e2e;

namespace {

const QString kTitle = QStringLiteral("Планирование релиза");

ConversationTurn spokenTurn(double start, int speaker, const QString &text)
{
    ConversationTurn turn;
    turn.start = start;
    turn.end = start + 4;
    turn.speakers = {speaker};
    turn.text = text;
    turn.wordCount = int(text.split(QLatin1Char(' ')).size());
    return turn;
}

/// A ready conversation an hour old: Анна and Борис speak three turns.
ConversationRecord spokenConversation(const QString &title, const QString &id)
{
    ConversationRecord record(DictationDesktop::owner(), title, QDateTime::currentDateTime().addSecs(-3600));
    record.id = id;
    record.state = ConversationRecord::State::ready;
    record.updatedAt = record.created;
    record.duration = 150;
    record.turns = {spokenTurn(0, 0, QStringLiteral("Давайте решим, что успеваем к пятнице.")),
                    spokenTurn(40, 1, QStringLiteral("Сборку для тестирования я соберу в среду.")),
                    spokenTurn(95, 0, QStringLiteral("Хорошо, тогда макеты я проверю до четверга."))};
    record.speakerOrder = {0, 1};
    record.speakerNames[0] = QStringLiteral("Анна");
    record.speakerNames[1] = QStringLiteral("Борис");
    return record;
}

void seedConversation(std::optional<ConversationSummary> summary = std::nullopt, QStringList callTitles = {},
                      std::optional<ConversationSource> source = std::nullopt)
{
    ConversationRecord record = spokenConversation(kTitle, QStringLiteral("9f1c2d3e-0000-4000-8000-0000000000e2"));
    record.summary = std::move(summary);
    record.callTitles = std::move(callTitles);
    record.source = std::move(source);
    ConversationLibrary library;
    test::runTask(library.save(record));
}

/// The detail page shows: its mode switch and actions button are on screen.
bool showsDetail(qint64 pid)
{
    const QStringList texts = accessibleTexts(pid);
    return texts.contains(QStringLiteral("Действия с разговором")) && texts.contains(QStringLiteral("Диалог"));
}

std::string detailTexts(qint64 pid) { return accessibleTexts(pid).join(QStringLiteral(" | ")).toStdString(); }

/// Opens the seeded conversation's detail from the "Разговоры" tab.
bool openDetail(qint64 pid)
{
    return waitUntil([&] { return clickAccessible(pid, QStringLiteral("Разговоры")); }, 15s) &&
           waitUntil([&] { return clickAccessible(pid, kTitle); }, 15s) && waitUntil([&] { return showsDetail(pid); }, 15s);
}

const QString kOverview = QStringLiteral("Договорились, что успеваем к пятнице.");
const QString kStep = QStringLiteral("Анна — проверить макеты до четверга");
const QString kRawError = QStringLiteral("engine crashed: tensor shape mismatch at layer 7");

ConversationSummary oldSummary()
{
    ConversationSummary summary;
    summary.overview = kOverview;
    summary.items = {kStep, QStringLiteral("Борис — собрать сборку в среду")};
    summary.created = QDateTime::currentDateTimeUtc().addSecs(-3000);
    summary.normalizeLineIDs();
    return summary;
}

/// An object of that name is on screen (hidden ones are in the tree too).
bool detailShows(qint64 pid, const QString &name) { return accessibleExtents(pid, name).has_value(); }

bool startRefresh(qint64 pid)
{
    return waitUntil([&] { return clickAccessible(pid, QStringLiteral("Действия с разговором")); }, 10s)
           && waitUntil([&] { return clickAccessible(pid, QStringLiteral("Обновить итоги")); }, 10s);
}

} // namespace

TEST(ConversationDetail, AConversationOpenedFromTheListShowsItsDetailAndTheWindowKeepsAnswering)
{
    DictationDesktop desktop;
    QString error;
    ASSERT_TRUE(desktop.signIn(&error)) << error.toStdString();
    desktop.completeOnboarding();
    seedConversation();

    for (const QString &scheme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        desktop.setAppearance(scheme);
        ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
        AppProcess *app = desktop.app();
        const qint64 pid = app->processId();
        ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Разговоры")); }, 15s)) << detailTexts(pid);
        ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, kTitle); }, 15s)) << "the list does not show the conversation\n" << detailTexts(pid);
        EXPECT_TRUE(waitUntil([&] { return showsDetail(pid); }, 15s)) << "the detail did not open\n" << detailTexts(pid);
        // A window caught in an endless layout pass answers no accessibility request and no
        // click: the dialogue opens and the copy button follows the mode, and back.
        ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Диалог")); }, 10s)) << detailTexts(pid);
        EXPECT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, QStringLiteral("Скопировать диалог")); }, 10s))
            << "the dialogue did not open\n" << detailTexts(pid);
        ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Итоги")); }, 10s)) << detailTexts(pid);
        EXPECT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, QStringLiteral("Скопировать итоги")); }, 10s))
            << "the summary did not come back\n" << detailTexts(pid);
        ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
        EXPECT_TRUE(app->saveScreenshot(QStringLiteral("e2e-conversation-detail-%1").arg(scheme)));
        EXPECT_TRUE(app->isRunning()) << app->transcript().toStdString();
        desktop.quit();
    }
}

TEST(ConversationDetail, ARefreshShowsItsProgressKeepsTheOldSummaryStillAndAFailureKeepsItWithoutTheEnginesText)
{
    DictationDesktop desktop;
    FakeConversationService service(desktop.service());
    QString error;
    ASSERT_TRUE(desktop.signIn(&error)) << error.toStdString();
    desktop.completeOnboarding();
    seedConversation(oldSummary());
    desktop.setAppearance(QStringLiteral("light"));
    ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
    AppProcess *app = desktop.app();
    const qint64 pid = app->processId();
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Разговоры")); }, 15s)) << detailTexts(pid);
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, kTitle); }, 15s)) << detailTexts(pid);
    ASSERT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, kStep); }, 15s)) << detailTexts(pid);

    // A refresh the service holds: the progress line shows, and a tick on the old summary's step
    // changes nothing.
    service.holdSummaries(true);
    ASSERT_TRUE(startRefresh(pid)) << detailTexts(pid);
    ASSERT_TRUE(waitUntil([&] { return detailShows(pid, QStringLiteral("Готовим итоги")); }, 15s))
        << "no progress line\n" << detailTexts(pid);
    EXPECT_TRUE(waitUntil([&] { return detailShows(pid, QStringLiteral("Обновляем итоги")); }, 10s)) << detailTexts(pid);
    ASSERT_TRUE(clickAccessible(pid, kStep)) << detailTexts(pid);
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    EXPECT_TRUE(app->saveScreenshot(QStringLiteral("e2e-conversation-summary-refreshing-light")));
    // Cancelled after the tick: had the tick landed, the step would now be done and the next
    // tick would open it again.
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Отменить обновление итогов")); }, 10s)) << detailTexts(pid);
    ASSERT_TRUE(waitUntil([&] { return !detailShows(pid, QStringLiteral("Готовим итоги")); }, 15s)) << detailTexts(pid);
    EXPECT_TRUE(waitUntil([&] { return !accessibleChecked(pid, kStep); }, 10s));
    ASSERT_TRUE(clickAccessible(pid, kStep)) << detailTexts(pid);
    EXPECT_TRUE(waitUntil([&] { return accessibleChecked(pid, kStep); }, 10s)) << "the tick after the refresh did not land";

    // A refresh the service refuses: the failed banner, the old summary kept, the engine's text
    // nowhere.
    service.holdSummaries(false);
    service.failSummaries(422, kRawError);
    ASSERT_TRUE(startRefresh(pid)) << detailTexts(pid);
    ASSERT_TRUE(waitUntil([&] { return detailShows(pid, QStringLiteral("Итоги не обновились")); }, 20s))
        << "no failed banner\n" << detailTexts(pid);
    // The banner and the summary under it settle together: each is read until it holds.
    EXPECT_TRUE(waitUntil([&] { return detailShows(pid, QStringLiteral("Предыдущая версия сохранена. Можно попробовать ещё раз.")); }, 10s))
        << detailTexts(pid);
    EXPECT_TRUE(waitUntil([&] { return detailShows(pid, QStringLiteral("Повторить обновление итогов")); }, 10s)) << detailTexts(pid);
    EXPECT_TRUE(waitUntil([&] { return !detailShows(pid, QStringLiteral("Готовим итоги")); }, 10s)) << detailTexts(pid);
    EXPECT_TRUE(waitUntil([&] { return detailShows(pid, kStep); }, 10s)) << "the old summary is gone\n" << detailTexts(pid);
    EXPECT_TRUE(waitUntil([&] { return accessibleChecked(pid, kStep); }, 10s)) << "the old summary is not the one kept";
    for (const QString &text : accessibleTexts(pid))
        EXPECT_FALSE(text.contains(QStringLiteral("tensor shape"))) << text.toStdString();
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    EXPECT_TRUE(app->saveScreenshot(QStringLiteral("e2e-conversation-summary-failed-light")));
    EXPECT_GE(service.summaryRequests().size(), 2u);
    EXPECT_TRUE(app->isRunning()) << app->transcript().toStdString();
    desktop.quit();
}

namespace {

/// The first text shown that starts with `prefix`; empty when none.
QString shownStartingWith(qint64 pid, const QString &prefix)
{
    for (const QString &text : accessibleTexts(pid))
        if (text.startsWith(prefix))
            return text;
    return {};
}

/// What of `rect` another rectangle of `others` covers, for the failure's message; empty
/// when none overlaps it.
std::string overlapping(const QRect &rect, const std::vector<std::pair<QString, std::optional<QRect>>> &others)
{
    std::string found;
    for (const auto &[name, other] : others)
        if (other && rect.intersects(*other))
            found += name.toStdString() + " ";
    return found;
}

} // namespace

namespace {

/// The main window at its smallest width.
const QSize kMinimumWindow(960, 700);

/// One run of the header and notice checks in `scheme`, on a desktop of its own.
void checkHeaderAndNotices(const QString &scheme)
{
    DictationDesktop desktop;
    FakeConversationService service(desktop.service());
    QString error;
    ASSERT_TRUE(desktop.signIn(&error)) << error.toStdString();
    desktop.completeOnboarding();
    // The call window showed the user's own tile ("Ты") and the other person's name.
    seedConversation(std::nullopt, {QStringLiteral("Виктор"), QStringLiteral("Ты")},
                     ConversationSource{QStringLiteral("Google Meet"), std::nullopt, QStringLiteral("meet.google.com")});
    service.setSummary(kTitle, kOverview, {}, {kStep});
    desktop.setAppearance(scheme);
    ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
    AppProcess *app = desktop.app();
    const qint64 pid = app->processId();
    ASSERT_TRUE(openDetail(pid)) << detailTexts(pid);

    // The header keeps its row at every width: down to the window's narrowest the date and
    // length take at most a second line (the device and the call go under them) rather than
    // being cut, and the switch and the buttons stay on screen beside them.
    const QString meta = shownStartingWith(pid, QStringLiteral("Сегодня, ")).isEmpty() ? shownStartingWith(pid, QStringLiteral("Вчера, "))
                                                                                        : shownStartingWith(pid, QStringLiteral("Сегодня, "));
    ASSERT_FALSE(meta.isEmpty()) << detailTexts(pid);
    const auto metaAt = [&](QSize window) -> std::optional<QRect> {
        if (!app->resizeWindow(window)) {
            std::printf("the window did not take %dx%d: %dx%d\n", window.width(), window.height(), app->grabWindow().width(),
                        app->grabWindow().height());
            return std::nullopt;
        }
        std::optional<QRect> at, last;
        // The layout follows the new size within a few frames; read until it stays put.
        waitUntil([&] {
            at = accessibleExtents(pid, meta);
            const bool same = at && last && *at == *last;
            last = at;
            return same;
        }, 10s);
        return at;
    };
    const auto wide = metaAt(QSize(1600, 800));
    const auto usual = metaAt(QSize(1000, 700));
    const auto narrowest = metaAt(kMinimumWindow);
    ASSERT_TRUE(wide && usual && narrowest) << "read at 1600: " << wide.has_value() << ", at 1000: " << usual.has_value()
                                            << ", at the narrowest: " << narrowest.has_value() << "\n" << detailTexts(pid);
    for (const auto &[width, at] : {std::pair{1000, *usual}, std::pair{kMinimumWindow.width(), *narrowest}})
        EXPECT_LE(at.height(), 2 * wide->height()) << "the header's text takes more than two lines at " << width << ": " << at.width()
                                                   << "x" << at.height() << " of " << wide->width() << "x" << wide->height();
    for (const QString &control : {QStringLiteral("Итоги"), QStringLiteral("Диалог"), QStringLiteral("Скопировать итоги"),
                                   QStringLiteral("Действия с разговором")})
        EXPECT_TRUE(accessibleExtents(pid, control).has_value()) << control.toStdString() << " is pushed off the window";

    // The first summary, held at the service: the banner makes it, it does not update one.
    service.holdSummaries(true);
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Сделать итоги")); }, 10s)) << detailTexts(pid);
    ASSERT_TRUE(waitUntil([&] { return detailShows(pid, QStringLiteral("Готовим итоги")); }, 15s)) << detailTexts(pid);
    EXPECT_TRUE(detailShows(pid, QStringLiteral("Собираем итоги"))) << detailTexts(pid);
    EXPECT_FALSE(detailShows(pid, QStringLiteral("Обновляем итоги"))) << detailTexts(pid);
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    EXPECT_TRUE(app->saveScreenshot(QStringLiteral("e2e-conversation-first-summary-") + scheme));
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Отменить итоги")); }, 10s)) << detailTexts(pid);
    ASSERT_TRUE(waitUntil([&] { return !detailShows(pid, QStringLiteral("Готовим итоги")); }, 15s)) << detailTexts(pid);

    // Answered, in the narrowest window: "Итоги готовы" stands below the header, clear of its
    // switch and buttons, and the title and the speakers move down below it.
    service.holdSummaries(false);
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Сделать итоги")); }, 10s)) << detailTexts(pid);
    const QString notice = QStringLiteral("Итоги готовы. ") + kTitle;
    std::optional<QRect> noticeAt;
    ASSERT_TRUE(waitUntil([&] { return (noticeAt = accessibleExtents(pid, notice)).has_value(); }, 20s)) << detailTexts(pid);
    const std::vector<std::pair<QString, std::optional<QRect>>> header{
        {QStringLiteral("Итоги"), accessibleExtents(pid, QStringLiteral("Итоги"))},
        {QStringLiteral("Диалог"), accessibleExtents(pid, QStringLiteral("Диалог"))},
        {QStringLiteral("Скопировать итоги"), accessibleExtents(pid, QStringLiteral("Скопировать итоги"))},
        {QStringLiteral("Действия с разговором"), accessibleExtents(pid, QStringLiteral("Действия с разговором"))}};
    for (const auto &[name, at] : header)
        EXPECT_TRUE(at.has_value()) << name.toStdString() << " not on screen";
    EXPECT_EQ(overlapping(*noticeAt, header), "") << "the notice covers these";
    // The title block moves while the notice comes: one walk reads the notice and what lies
    // under it together, until two walks running agree (the notice goes by itself in 8 s).
    std::vector<std::pair<QString, std::optional<QRect>>> titleBlock, lastBlock;
    std::optional<QRect> lastNotice;
    const bool settled = waitUntil([&] {
        const auto named = accessibleNamedAround(pid, notice);
        std::optional<QRect> at;
        for (const auto &[name, rect] : named)
            if (name == notice)
                at = rect;
        std::vector<std::pair<QString, std::optional<QRect>>> block{{kTitle, std::nullopt}};
        for (const auto &[name, rect] : named) {
            // The detail's title: right of the list row of the same name, and not the notice's
            // own line that names the conversation.
            if (name == kTitle && !(at && at->contains(rect)) && (!block[0].second || rect.x() > block[0].second->x()))
                block[0].second = rect;
            else if (name.startsWith(QStringLiteral("Анна, ")) || name.startsWith(QStringLiteral("Борис, ")))
                block.push_back({name, rect});
        }
        const bool same = at && block.size() == 3 && block[0].second && lastNotice == at && block == lastBlock;
        lastNotice = at;
        lastBlock = block;
        titleBlock = block;
        noticeAt = at;
        return same;
    }, 8s);
    ASSERT_TRUE(settled) << "the notice, the title and two speakers were not read together\n" << detailTexts(pid);
    const auto where = [](const QRect &r) { return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString(); };
    std::string rects = "notice " + where(*noticeAt);
    for (const auto &[name, at] : titleBlock)
        rects += "; " + name.toStdString() + " " + where(*at);
    EXPECT_EQ(overlapping(*noticeAt, titleBlock), "") << "the notice covers these: " << rects;
    EXPECT_TRUE(app->saveScreenshot(QStringLiteral("e2e-conversation-summary-notice-") + scheme));

    // The voice named from the call window: "Ты" is the user, never offered for Борис; the
    // undo toast then stands above the suggested questions.
    const QString boris = shownStartingWith(pid, QStringLiteral("Борис, "));
    ASSERT_FALSE(boris.isEmpty()) << detailTexts(pid);
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, boris); }, 10s)) << detailTexts(pid);
    ASSERT_TRUE(waitUntil([&] { return detailShows(pid, QStringLiteral("Виктор")); }, 10s)) << detailTexts(pid);
    EXPECT_FALSE(accessibleTextsContain(pid, QStringLiteral("Ты"))) << detailTexts(pid);
    ASSERT_TRUE(clickAccessible(pid, QStringLiteral("Виктор"))) << detailTexts(pid);
    std::optional<QRect> toastAt;
    ASSERT_TRUE(waitUntil([&] { return (toastAt = accessibleExtents(pid, QStringLiteral("Голос подписан"))).has_value(); }, 10s))
        << detailTexts(pid);
    std::vector<std::pair<QString, std::optional<QRect>>> chips;
    for (const QString &question : {QStringLiteral("Что я пропустил?"), QStringLiteral("О чём договорились?"), QStringLiteral("Кто что пообещал?")})
        chips.push_back({question, accessibleExtents(pid, question)});
    for (const auto &[name, at] : chips)
        EXPECT_TRUE(at.has_value()) << name.toStdString() << " not on screen";
    EXPECT_EQ(overlapping(*toastAt, chips), "") << "the toast covers these";
    EXPECT_TRUE(app->saveScreenshot(QStringLiteral("e2e-conversation-voice-toast-") + scheme));
    EXPECT_TRUE(app->isRunning()) << app->transcript().toStdString();
    desktop.quit();
}

} // namespace

TEST(ConversationDetail, TheHeaderKeepsItsRowAndTheNoticesStandClearOfTheControlsAndTheSpeakers)
{
    for (const QString &scheme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        SCOPED_TRACE(scheme.toStdString());
        checkHeaderAndNotices(scheme);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

namespace {

/// The speakers' colours, light and dark, as the conversation palette of the UI kit holds them.
const QList<QColor> kLightSpeakers = {QColor(50, 117, 76),  QColor(163, 90, 64),  QColor(66, 110, 153),
                                      QColor(119, 86, 155), QColor(47, 122, 122), QColor(138, 106, 31)};
const QList<QColor> kDarkSpeakers = {QColor(169, 212, 180), QColor(230, 161, 137), QColor(181, 206, 239),
                                     QColor(213, 185, 237), QColor(143, 207, 203), QColor(217, 190, 115)};

/// How many of the speaker colours cover at least `least` pixels of the image exactly.
int speakerColoursShown(const QImage &image, const QList<QColor> &palette, int least)
{
    QList<int> counts(palette.size(), 0);
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            for (qsizetype i = 0; i < palette.size(); ++i) {
                if (qRgb(qRed(line[x]), qGreen(line[x]), qBlue(line[x])) == palette[i].rgb())
                    ++counts[i];
            }
        }
    }
    return int(std::count_if(counts.begin(), counts.end(), [&](int count) { return count >= least; }));
}

/// Pixels of `after` that are greener than the same pixels of `before`: letters drawn in the
/// green accent ink instead of the primary one.
int greenedPixels(const QImage &before, const QImage &after)
{
    if (before.size() != after.size())
        return 0;
    const QImage was = before.convertToFormat(QImage::Format_RGB32), now = after.convertToFormat(QImage::Format_RGB32);
    int greened = 0;
    for (int y = 0; y < now.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(was.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(now.constScanLine(y));
        for (int x = 0; x < now.width(); ++x) {
            const int tintBefore = qGreen(a[x]) - (qRed(a[x]) + qBlue(a[x])) / 2;
            const int tintAfter = qGreen(b[x]) - (qRed(b[x]) + qBlue(b[x])) / 2;
            if (tintAfter >= tintBefore + 3)
                ++greened;
        }
    }
    return greened;
}

/// A title with a word the keyboard types in any layout.
const QString kColoursTitle = QStringLiteral("Планирование: sprint 12");

void seedPeopleAndFolder()
{
    ConversationRecord record = spokenConversation(kColoursTitle, QStringLiteral("9f1c2d3e-0000-4000-8000-0000000000e3"));
    record.speakerPeople[0] = QStringLiteral("person-anna");
    record.folderID = QStringLiteral("folder-work");
    ConversationDirectory directory;
    directory.people = {ConversationPerson{QStringLiteral("person-anna"), QStringLiteral("Анна"), false, std::nullopt, std::nullopt}};
    directory.folders = {ConversationFolder{QStringLiteral("folder-work"), QStringLiteral("Работа"), std::nullopt,
                                            QStringLiteral("briefcase"), 2, std::nullopt}};
    ConversationLibrary library;
    test::runTask(library.save(record));
    test::runTask(library.saveDirectory(directory, DictationDesktop::owner()));
}

} // namespace

TEST(ConversationDetail, SearchMatchesSpeakersPeopleAndFoldersShowTheirColoursLightAndDark)
{
    DictationDesktop desktop;
    QString error;
    ASSERT_TRUE(desktop.signIn(&error)) << error.toStdString();
    desktop.completeOnboarding();
    seedPeopleAndFolder();

    for (const QString &scheme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        const QList<QColor> &speakers = scheme == u"dark" ? kDarkSpeakers : kLightSpeakers;
        desktop.setAppearance(scheme);
        ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
        AppProcess *app = desktop.app();
        const qint64 pid = app->processId();
        ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Разговоры")); }, 15s)) << detailTexts(pid);
        ASSERT_TRUE(waitUntil([&] { return accessibleExtents(pid, kColoursTitle).has_value(); }, 15s)) << detailTexts(pid);
        ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));

        // The people and folders popover: a person's circle and a folder's icon in the palette.
        ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Люди и папки")); }, 10s)) << detailTexts(pid);
        EXPECT_TRUE(waitUntil([&] { return speakerColoursShown(app->grabWindow(), speakers, 20) >= 2; }, 10s))
            << "the person's circle and the folder's icon are not in their colours in " << scheme.toStdString();
        EXPECT_TRUE(app->saveScreenshot(QStringLiteral("e2e-conversation-colours-filters-%1").arg(scheme)));
        // A screen reader hears each row by what it shows.
        if (scheme == u"light") {
            const auto named = [&](const QString &name) {
                const auto controls = accessibleFocusables(pid);
                return std::any_of(controls.begin(), controls.end(),
                                   [&](const AccessibleControl &c) { return c.name == name && c.role == u"push button"; });
            };
            EXPECT_TRUE(named(QStringLiteral("Анна"))) << detailTexts(pid);
            EXPECT_TRUE(named(QStringLiteral("Работа"))) << detailTexts(pid);
        }

        desktop.quit();

        // A match in the list is drawn in the kit's highlight ink.
        ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
        app = desktop.app();
        const qint64 again = app->processId();
        ASSERT_TRUE(waitUntil([&] { return clickAccessible(again, QStringLiteral("Разговоры")); }, 15s)) << detailTexts(again);
        ASSERT_TRUE(waitUntil([&] { return accessibleExtents(again, kColoursTitle).has_value(); }, 15s)) << detailTexts(again);
        ASSERT_TRUE(activateWindowOf(again, QStringLiteral("Vesko")));
        ASSERT_TRUE(clickAccessible(again, QStringLiteral("Поиск по разговорам"))) << detailTexts(again);
        ASSERT_TRUE(waitUntil([&] { return clickAccessibleField(again, QStringLiteral("Поиск по разговорам")); }, 10s)) << detailTexts(again);
        const std::optional<QRect> row = settledAccessibleExtents(again, kColoursTitle);
        ASSERT_TRUE(row.has_value()) << detailTexts(again);
        const QImage unsearched = stillScreen(*row);
        ASSERT_TRUE(typeText(QStringLiteral("sprint")));
        EXPECT_TRUE(waitUntil([&] { return greenedPixels(unsearched, stillScreen(*row)) > 40; }, 10s))
            << "no highlighted match in " << scheme.toStdString();
        EXPECT_TRUE(app->saveScreenshot(QStringLiteral("e2e-conversation-colours-search-%1").arg(scheme)));

        // The dialogue of the selected conversation: each speaker's turns carry the speaker's colour.
        ASSERT_TRUE(waitUntil([&] { return clickAccessible(again, QStringLiteral("Диалог")); }, 10s)) << detailTexts(again);
        EXPECT_TRUE(waitUntil([&] { return accessibleTextsContain(again, QStringLiteral("Скопировать диалог")); }, 10s));
        EXPECT_TRUE(waitUntil([&] { return speakerColoursShown(app->grabWindow(), speakers, 20) >= 2; }, 10s))
            << "the two speakers are not in their colours in " << scheme.toStdString();
        EXPECT_TRUE(app->saveScreenshot(QStringLiteral("e2e-conversation-colours-dialogue-%1").arg(scheme)));
        desktop.quit();
    }
}

// "Уточнить число говорящих" is offered once the speaker pack is installed (processing can then
// split a recording by a count), and not before. Saved to
// <build>/screenshots/e2e-conversation-speaker-count.png.
TEST(ConversationDetail, TheSpeakerCountIsOfferedWithTheSpeakerPack)
{
    DictationDesktop desktop;
    QString error;
    ASSERT_TRUE(desktop.signIn(&error)) << error.toStdString();
    desktop.completeOnboarding();
    seedConversation();
    const QString countRow = QStringLiteral("Уточнить число говорящих");
    for (const bool installed : {false, true}) {
        SCOPED_TRACE(installed);
        if (installed) {
            // A small encoder of the published layout, where the pack's installation leaves it.
            speaker::installSpeakerEncoder(speaker::test::torchFile(speaker::test::smallEncoder(1, 4)),
                                           ConversationModelPack::packFolder().toStdString());
            QFile marker(ConversationModelPack::packFolder() + QStringLiteral("/complete.txt"));
            ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
            marker.write(ConversationModelPack::pinnedRevision);
            marker.close();
            ASSERT_TRUE(ConversationModelPack::isReady());
        }
        ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
        AppProcess *app = desktop.app();
        const qint64 pid = app->processId();
        ASSERT_TRUE(openDetail(pid)) << detailTexts(pid);
        ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Действия с разговором")); }, 10s)) << detailTexts(pid);
        // The popover is open once its first row shows.
        ASSERT_TRUE(waitUntil([&] { return detailShows(pid, QStringLiteral("Распознать аудио заново")); }, 10s)) << detailTexts(pid);
        if (installed) {
            EXPECT_TRUE(waitUntil([&] { return detailShows(pid, countRow); }, 10s)) << detailTexts(pid);
            // The popover's rows, from the first to the last, with a margin.
            const auto first = accessibleExtents(pid, QStringLiteral("Переименовать"));
            const auto last = accessibleExtents(pid, QStringLiteral("Удалить разговор"));
            ASSERT_TRUE(first && last);
            EXPECT_TRUE(saveStillScreen(first->united(*last).adjusted(-40, -40, 40, 40), QStringLiteral("e2e-conversation-speaker-count")));
        } else {
            EXPECT_FALSE(detailShows(pid, countRow)) << detailTexts(pid);
        }
        EXPECT_TRUE(app->isRunning()) << app->transcript().toStdString();
        desktop.quit();
    }
}

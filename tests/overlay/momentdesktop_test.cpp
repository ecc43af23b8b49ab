// The post-dictation panel on the test desktop: its sizes, place and texts, collapsed and
// expanded. Screenshots go to <build>/screenshots/overlay-moment-*.png.
#include "momentfakes.h"

#include "clock.h"

#include "virtualclock.h"

#include <controls/accessiblecontrolstates.h>
#include <overlay/dictationmoment.h>
#include <overlay/quickmomentpanel.h>

#include "coroutinetest.h"

#include <QAccessible>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>
#include <QScreen>

#include <gtest/gtest.h>

#include <functional>

using namespace vesko;
using namespace vesko::overlay;

namespace {

QStringList visibleMomentTexts(QQuickItem *item)
{
    QStringList texts;
    if (!item->isVisible() || item->opacity() <= 0)
        return texts;
    if (item->inherits("QQuickText") && item->width() > 0)
        texts << item->property("text").toString();
    for (QQuickItem *child : item->childItems())
        texts << visibleMomentTexts(child);
    return texts;
}

/// Runs the events of `ms`: for what must not happen meanwhile.
void settleMoment(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

/// Whether the panel shows its content: it comes a moment after the panel itself.
bool momentContentShown(QQuickItem *item)
{
    if (const QVariant shown = item->property("contentShown"); shown.isValid())
        return shown.toBool();
    for (QQuickItem *child : item->childItems())
        if (momentContentShown(child))
            return true;
    return false;
}

/// The panel's items and window once they stand still: its content shown, and the same places,
/// sizes and opacities over three reads 100 ms apart, so a check never reads an animation
/// halfway, however busy the machine.
void settleMomentWindow(QQuickWindow *window)
{
    EXPECT_TRUE(vesko::test::spinUntil([window] { return momentContentShown(window->contentItem()); }))
        << "the panel never showed its content";
    const auto reading = [window] {
        QList<qreal> values{qreal(window->width()), qreal(window->height())};
        QList<QQuickItem *> items{window->contentItem()};
        while (!items.isEmpty()) {
            QQuickItem *item = items.takeLast();
            if (!item->isVisible())
                continue;
            const QRectF place = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            values << place.x() << place.y() << place.width() << place.height() << item->opacity();
            items << item->childItems();
        }
        return values;
    };
    QList<qreal> last = reading();
    int same = 0;
    QElapsedTimer timer;
    timer.start();
    while (same < 2 && timer.elapsed() < 10000) {
        settleMoment(100); // the reads' spacing
        const QList<qreal> now = reading();
        same = now == last ? same + 1 : 0;
        last = now;
    }
    EXPECT_GE(same, 2) << "the panel never stood still";
}

void saveMomentScreenshot(QQuickWindow *window, const QString &name)
{
    const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    window->grabWindow().save(dir + QStringLiteral("/overlay-moment-") + name + QStringLiteral(".png"));
}

TEST(MomentDesktopTest, CollapsedAndExpandedPanels)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    VirtualClock clock(QDateTime::currentDateTimeUtc());
    auto windowing = std::make_shared<QuickOverlayWindowing>();
    QuickMomentPanel *shown = nullptr;
    auto factory = QuickMomentPanel::factory(windowing);
    DictationMoment moment(clock, windowing, [&](DictationMoment &m, const QSizeF &size) {
        auto panel = factory(m, size);
        shown = static_cast<QuickMomentPanel *>(panel.get());
        return panel;
    });
    auto host = std::make_shared<FakeHost>(clock);
    auto target = std::make_shared<FakeTarget>(clock);
    MomentNote note;
    note.id = QStringLiteral("note-1");
    note.language = QStringLiteral("ru");
    note.cleanText = QStringLiteral("Давай завтра созвонимся около десяти");

    moment.present(host, note, note.cleanText, target, true, true, std::nullopt, false, std::nullopt);
    ASSERT_TRUE(shown);
    QQuickWindow *window = shown->window();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return window->isExposed(); }));
    settleMomentWindow(window);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(window->size(), QSize(500, 120));
    EXPECT_EQ(window->position().y() + 120, available.y() + available.height());
    QQuickItem *bar = window->findChild<QQuickItem *>(QStringLiteral("mainBar"));
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->width(), 300); // inserted, not transformed
    EXPECT_EQ(bar->height(), 44);
    EXPECT_TRUE(visibleMomentTexts(window->contentItem()).contains(QStringLiteral("Вставлено · 5 слов")));
    // Only the bar takes clicks; the transparent rest of the panel lets them through.
    const QRectF barFrame = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
    EXPECT_EQ(shown->inputShape(), InputShape::only(barFrame));
    saveMomentScreenshot(window, QStringLiteral("collapsed"));

    // Not inserted: the hint above the bar, the copy button, 330 wide.
    moment.present(host, note, note.cleanText, target, false, true, std::nullopt, false,
                   QStringLiteral("field-not-focused"));
    settleMomentWindow(shown->window());
    window = shown->window();
    bar = window->findChild<QQuickItem *>(QStringLiteral("mainBar"));
    EXPECT_EQ(bar->width(), 330);
    QStringList texts = visibleMomentTexts(window->contentItem());
    EXPECT_TRUE(texts.contains(QStringLiteral("Не удалось вставить")));
    EXPECT_TRUE(texts.contains(
        QStringLiteral("Курсор не стоял в текстовом поле. Поставь его и нажми Ctrl+Shift+V")));
    saveMomentScreenshot(window, QStringLiteral("not-inserted"));
    // A Wayland session's: the chord only in X windows, the copy elsewhere, wrapped in the panel.
    moment.setPasteShortcutXWindowsOnly(true);
    settleMomentWindow(shown->window());
    texts = visibleMomentTexts(window->contentItem());
    EXPECT_TRUE(texts.contains(QStringLiteral("Курсор не стоял в текстовом поле. Поставь его и нажми Ctrl+Shift+V "
                                              "(в окнах приложений X11) или скопируй текст")))
        << texts.join(u'|').toStdString();
    if (QQuickItem *hint = window->findChild<QQuickItem *>(QStringLiteral("fieldHint"))) {
        EXPECT_LE(hint->width(), window->width()) << "the hint runs past the panel";
    }
    saveMomentScreenshot(window, QStringLiteral("not-inserted-wayland"));
    moment.setPasteShortcutXWindowsOnly(false);

    // Expanded: the preferences with their two rows, 500 × 500.
    moment.show(true, 0);
    settleMomentWindow(window);
    EXPECT_EQ(window->size(), QSize(500, 500));
    texts = visibleMomentTexts(window->contentItem());
    for (const char *expected : {"Стиль", "Перевод", "Оригинал", "Без перевода", "Эмоджи", "Коротко", "Деловой", "Йода"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    EXPECT_EQ(bar->width(), 280);
    saveMomentScreenshot(window, QStringLiteral("expanded"));
}

/// The first showing button of the view titled `title` (PanelIconButton's accessible name).
QQuickItem *buttonTitled(QQuickItem *item, const QString &title)
{
    if (!item->isVisible())
        return nullptr;
    if (item->property("title").toString() == title && item->property("symbol").isValid())
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = buttonTitled(child, title))
            return found;
    return nullptr;
}

/// A person's click on the middle of `item`, through the X server.
void clickItem(QQuickItem *item)
{
    const QPointF centre = item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2));
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(qRound(centre.x())),
                       QString::number(qRound(centre.y())), QStringLiteral("click"), QStringLiteral("1")});
}

struct ShownMoment {
    VirtualClock clock{QDateTime::currentDateTimeUtc()};
    std::shared_ptr<QuickOverlayWindowing> windowing = std::make_shared<QuickOverlayWindowing>();
    QuickMomentPanel *shown = nullptr;
    MomentPanelFactory factory = QuickMomentPanel::factory(windowing);
    DictationMoment moment{clock, windowing, [this](DictationMoment &m, const QSizeF &size) {
                                  auto panel = factory(m, size);
                                  shown = static_cast<QuickMomentPanel *>(panel.get());
                                  return panel;
                              }};
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>(clock);
    std::shared_ptr<FakeTarget> target = std::make_shared<FakeTarget>(clock);
    MomentNote note;

    ShownMoment()
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        note.id = QStringLiteral("note-1");
        note.language = QStringLiteral("ru");
        note.cleanText = QStringLiteral("Давай завтра созвонимся около десяти");
        note.stylizations = {{QStringLiteral("version-1"), QStringLiteral("brief"), QStringLiteral("Созвон завтра в 10.")}};
        host->stored = note;
    }
    /// Moves the clock from timer to timer within `by`, letting what each one starts run,
    /// until `done`; false if that never comes.
    bool advanceUntil(const std::function<bool()> &done, Duration by)
    {
        const Duration end = clock.uptimeNow() + by;
        return vesko::test::spinUntil([&] {
            const Duration next = clock.nextDeadline();
            if (!done() && next >= Duration::zero() && next <= end)
                clock.advance(std::max(next - clock.uptimeNow(), Duration::zero()));
            return done();
        });
    }
    /// The button shows where the pointer can reach it: the window is exposed and laid out.
    QQuickItem *waitForButton(const QString &title)
    {
        QQuickItem *button = nullptr;
        vesko::test::spinUntil([&] {
            button = shown && shown->window()->isExposed() ? buttonTitled(shown->window()->contentItem(), title) : nullptr;
            return button != nullptr;
        });
        if (button)
            settleMomentWindow(shown->window()); // the panel's entrance ends
        return button;
    }
};

TEST(MomentDesktopTest, CancelOfTheExpandedPanelClosesItFromItsOwnButton)
{
    ShownMoment m;
    m.moment.present(m.host, m.note, m.note.cleanText, m.target, true, true, std::nullopt, false, std::nullopt);
    m.moment.show(true, -1);
    QQuickItem *cancel = m.waitForButton(QStringLiteral("Отмена"));
    ASSERT_TRUE(cancel);
    clickItem(cancel);
    // The panel that ran the click's handler goes, and the process is still here to see it.
    EXPECT_TRUE(vesko::test::spinUntil([&] { return !m.moment.hasPanel(); }));
    settleMoment(100); // the panel's deletion breaks nothing meanwhile
    EXPECT_FALSE(m.moment.expanded());

    // The same from the collapsed bar's close button.
    m.moment.present(m.host, m.note, m.note.cleanText, m.target, true, true, std::nullopt, false, std::nullopt);
    QQuickItem *close = m.waitForButton(QStringLiteral("Закрыть"));
    ASSERT_TRUE(close);
    clickItem(close);
    EXPECT_TRUE(vesko::test::spinUntil([&] { return !m.moment.hasPanel(); }));
    settleMoment(100); // the panel's deletion breaks nothing meanwhile
}

/// The first showing item of the view whose accessible name is `name` (a menu row).
QQuickItem *rowNamed(QQuickItem *item, const QString &name)
{
    if (!item->isVisible())
        return nullptr;
    if (item->objectName().isEmpty() && item->property("modelData").isValid()
        && item->property("modelData").toMap().value(QStringLiteral("title")).toString() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = rowNamed(child, name))
            return found;
    return nullptr;
}

TEST(MomentDesktopTest, TheExampleCardFollowsTheHoveredStyleNotTheSelectedOne)
{
    ShownMoment m;
    m.moment.present(m.host, m.note, m.note.cleanText, m.target, true, true, std::nullopt, false, std::nullopt);
    m.moment.selectStyle(QStringLiteral("formal"));
    m.moment.show(true, 0);
    ASSERT_TRUE(m.waitForButton(QStringLiteral("Отмена")));
    QQuickItem *root = m.shown->window()->contentItem();
    const auto exampleShown = [&](const char *text) {
        return vesko::test::spinUntil([&] { return visibleMomentTexts(root).contains(QString::fromUtf8(text)); });
    };
    for (const auto &[title, sample] : {std::pair{"Коротко", "Созвон завтра в 10 — обсудим релиз."},
                                        std::pair{"Йода", "Созвонимся завтра около десяти мы. Релиз обсудим, хм."},
                                        std::pair{"Оригинал", "Давай завтра созвонимся около десяти и обсудим релиз."}}) {
        QQuickItem *row = rowNamed(root, QString::fromUtf8(title));
        ASSERT_TRUE(row) << title;
        const QPointF centre = row->mapToGlobal(QPointF(row->width() / 2, row->height() / 2));
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                                      QString::number(qRound(centre.x())),
                                                      QString::number(qRound(centre.y()))});
        EXPECT_TRUE(exampleShown(sample)) << title << ": " << visibleMomentTexts(root).join(u'|').toStdString();
        // Its caption follows too, as shown and as a screen reader reads the card.
        const QString caption = QStringLiteral("Пример · ") + QString::fromUtf8(title);
        EXPECT_TRUE(exampleShown(caption.toUtf8().constData())) << visibleMomentTexts(root).join(u'|').toStdString();
        QQuickItem *card = m.shown->window()->findChild<QQuickItem *>(QStringLiteral("exampleCard"));
        ASSERT_TRUE(card);
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(card);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->text(QAccessible::Name), caption);
        EXPECT_EQ(read->text(QAccessible::Description), QString::fromUtf8(sample));
        EXPECT_FALSE(visibleMomentTexts(root).contains(
            QStringLiteral("Предлагаю провести созвон завтра в 10:00, чтобы обсудить релиз.")))
            << "the selected style's example is shown while " << title << " is hovered";
    }
    saveMomentScreenshot(m.shown->window(), QStringLiteral("example"));
}

/// The pointer-tracking area of a menu row, and whether the pointer is in it.
bool rowHasPointer(QQuickItem *row)
{
    for (QQuickItem *child : row->childItems())
        if (child->property("containsMouse").isValid())
            return child->property("containsMouse").toBool();
    return false;
}

// Rows touch, so the pointer crossing from one to the next enters the next before it leaves the
// first; the row it stops on still shows its example once the pointer has rested there.
TEST(MomentDesktopTest, TheRowThePointerStopsOnAfterCrossingAnotherShowsItsExample)
{
    ShownMoment m;
    m.moment.present(m.host, m.note, m.note.cleanText, m.target, true, true, std::nullopt, false, std::nullopt);
    m.moment.show(true, 0);
    ASSERT_TRUE(m.waitForButton(QStringLiteral("Отмена")));
    QQuickItem *root = m.shown->window()->contentItem();
    const auto moveTo = [](QQuickItem *row) {
        const QPointF centre = row->mapToGlobal(QPointF(row->width() / 2, row->height() / 2));
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"),
                                                      QString::number(qRound(centre.x())), QString::number(qRound(centre.y()))});
    };
    QQuickItem *emoji = rowNamed(root, QStringLiteral("Эмоджи"));
    QQuickItem *brief = rowNamed(root, QStringLiteral("Коротко"));
    ASSERT_TRUE(emoji && brief);
    // Onto one row, and on to its neighbour before its example came.
    moveTo(emoji);
    ASSERT_TRUE(vesko::test::spinUntil([&] { return rowHasPointer(emoji); }));
    moveTo(brief);
    ASSERT_TRUE(vesko::test::spinUntil([&] { return rowHasPointer(brief) && !rowHasPointer(emoji); }));
    EXPECT_TRUE(vesko::test::spinUntil([&] { return visibleMomentTexts(root).contains(QStringLiteral("Пример · Коротко")); }))
        << "no example for the row under the pointer: " << visibleMomentTexts(root).join(u'|').toStdString();
    EXPECT_FALSE(visibleMomentTexts(root).contains(QStringLiteral("Пример · Эмоджи")));
}

// A tip's button chosen, or a menu opened again, leaves a row under a pointer that has not
// moved: the list opens on the checked option alone, with no other row's example.
TEST(MomentDesktopTest, AMenuOpeningUnderAStillPointerShowsNoExample)
{
    ShownMoment m;
    m.moment.present(m.host, m.note, m.note.cleanText, m.target, true, true, std::nullopt, false, std::nullopt);
    m.moment.show(true, 0);
    ASSERT_TRUE(m.waitForButton(QStringLiteral("Отмена")));
    QQuickWindow *window = m.shown->window();
    QQuickItem *root = window->contentItem();
    QQuickItem *yoda = rowNamed(root, QStringLiteral("Йода"));
    ASSERT_TRUE(yoda);
    const QPointF centre = yoda->mapToGlobal(QPointF(yoda->width() / 2, yoda->height() / 2));
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(qRound(centre.x())),
                                                  QString::number(qRound(centre.y()))});
    ASSERT_TRUE(vesko::test::spinUntil([&] { return visibleMomentTexts(root).contains(QStringLiteral("Пример · Йода")); }))
        << "a row the pointer moved onto shows its example";

    // The menu closes and opens again under the same pointer.
    m.moment.show(true, -1);
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !rowNamed(root, QStringLiteral("Йода")); }));
    m.moment.show(true, 0);
    ASSERT_TRUE(vesko::test::spinUntil([&] { return (yoda = rowNamed(root, QStringLiteral("Йода"))) && rowHasPointer(yoda); }))
        << "the row did not come under the pointer";
    QObject *dwell = window->findChild<QObject *>(QStringLiteral("exampleDwell"));
    ASSERT_TRUE(dwell);
    EXPECT_FALSE(dwell->property("running").toBool()) << "the row under the still pointer counts as hovered";
    EXPECT_FALSE(visibleMomentTexts(root).contains(QStringLiteral("Пример · Йода")));
    saveMomentScreenshot(window, QStringLiteral("menu-under-still-pointer"));
    // A move on it is a hover again.
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QString::number(qRound(centre.x()) + 3),
                                                  QString::number(qRound(centre.y()))});
    EXPECT_TRUE(vesko::test::spinUntil([&] { return visibleMomentTexts(root).contains(QStringLiteral("Пример · Йода")); }));
}

// The language list is walked with the arrows as with Tab, and its chosen row reads checked.
TEST(MomentDesktopTest, TheArrowsWalkTheLanguageListAndTheChosenRowReadsChecked)
{
    controls::readControlStates();
    ShownMoment m;
    m.moment.present(m.host, m.note, m.note.cleanText, m.target, true, true, std::nullopt, false, std::nullopt);
    m.moment.show(true, 1);
    ASSERT_TRUE(m.waitForButton(QStringLiteral("Отмена")));
    QQuickWindow *window = m.shown->window();
    QQuickItem *root = window->contentItem();
    QQuickItem *none = nullptr;
    ASSERT_TRUE(vesko::test::spinUntil([&] { return (none = rowNamed(root, QStringLiteral("Без перевода"))) != nullptr; }));
    window->requestActivate();
    none->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(none->hasActiveFocus());
    const QString first = m.moment.languageOptions().at(1).toMap().value(QStringLiteral("title")).toString();
    const QString second = m.moment.languageOptions().at(2).toMap().value(QStringLiteral("title")).toString();
    QTest::keyClick(window, Qt::Key_Down);
    EXPECT_EQ(window->activeFocusItem(), rowNamed(root, first));
    QTest::keyClick(window, Qt::Key_Down);
    EXPECT_EQ(window->activeFocusItem(), rowNamed(root, second));
    QTest::keyClick(window, Qt::Key_Up);
    EXPECT_EQ(window->activeFocusItem(), rowNamed(root, first));
    // The first row stays first.
    none->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window, Qt::Key_Up);
    EXPECT_EQ(window->activeFocusItem(), none);

    QAccessibleInterface *chosen = QAccessible::queryAccessibleInterface(none);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->role(), QAccessible::RadioButton);
    EXPECT_TRUE(chosen->state().checked) << "no translation is the chosen one";
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(rowNamed(root, first))->state().checked);
}

TEST(MomentDesktopTest, TheErrorBarsBackButtonTakesAClick)
{
    ShownMoment m;
    m.target->result = false;
    m.target->failure = QStringLiteral("replacement-value-changed");
    m.moment.present(m.host, m.note, m.note.cleanText, m.target, true, true, std::nullopt, false, std::nullopt);
    m.moment.show(true, -1);
    m.moment.selectStyle(QStringLiteral("brief"));
    m.moment.apply();
    // The target answers half a second later, and the failure shows.
    EXPECT_TRUE(m.advanceUntil([&] { return m.moment.hasError() && m.moment.transformed(); }, vesko::seconds(2)))
        << "the failure never showed";
    ASSERT_TRUE(m.moment.hasError());
    ASSERT_TRUE(m.moment.transformed());
    QQuickItem *back = m.waitForButton(QStringLiteral("Вернуться к стилю"));
    ASSERT_TRUE(back);
    EXPECT_TRUE(visibleMomentTexts(m.shown->window()->contentItem()).contains(QStringLiteral("Не удалось обновить текст")));
    saveMomentScreenshot(m.shown->window(), QStringLiteral("error"));
    // The whole button lies inside the part of the panel that takes clicks.
    const QRectF button = back->mapRectToScene(QRectF(0, 0, back->width(), back->height()));
    const InputShape shape = m.shown->inputShape();
    ASSERT_EQ(shape.kind, InputShape::Kind::Area);
    EXPECT_TRUE(shape.area.contains(button)) << "button " << button.x() << "+" << button.width() << ", shape "
                                             << shape.area.x() << "+" << shape.area.width();
    clickItem(back);
    EXPECT_TRUE(vesko::test::spinUntil([&] { return !m.moment.hasError(); })) << "the click did not reach the button";
}

} // namespace

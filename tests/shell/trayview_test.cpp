// The tray's menu as drawn from its items: outside texts shown verbatim, the shortcuts and the
// inert lines, a menu left alone while its items stay the same, the submenus kept across
// rebuilds and counted by the device watch, and a choice handed over after the menu's signal.
#include "trayaudioinputs.h"
#include "trayview.h"

#include "coroutinetest.h"
#include "virtualclock.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::shell;

namespace {

class TrayViewTest : public ::testing::Test {
protected:
    static QStringList texts(QMenu *menu)
    {
        QStringList out;
        for (QAction *a : menu->actions())
            out.append(a->isSeparator() ? QStringLiteral("—") : a->text());
        return out;
    }

    TrayViewTest()
    {
        flags.isAuthenticated = true;
        flags.hasCompletedOnboarding = true;
        flags.hasInternet = true;
        flags.hotkeyText = QStringLiteral("Правый Ctrl");
        flags.lastTranscript = QStringLiteral("текст");
        flags.lastError = QStringLiteral("Ошибка R&D");
        flags.inputDeviceUID = QStringLiteral("usb-7");
        AudioInputDevice device;
        device.id = 7;
        device.uid = QStringLiteral("usb-7");
        device.name = QStringLiteral("Jack & Jill");
        auto inputs = std::make_unique<TrayAudioInputs>(clock, [device] {
            AudioInputInventory inventory;
            inventory.devices = {device};
            return inventory;
        });
        view = std::make_unique<TrayView>([this] { return flags; }, [this](const TrayItem &item) { chosen.push_back(item); },
                                          std::move(inputs));
        EXPECT_TRUE(vesko::test::spinUntil([&] { return !view->inputs().inventory().devices.empty(); }));
    }

    VirtualClock clock;
    TrayFlags flags;
    std::vector<TrayItem> chosen;
    std::unique_ptr<TrayView> view;
};

TEST_F(TrayViewTest, DrawsTheItemsWithOutsideTextsVerbatim)
{
    QMenu *menu = view->menu();
    EXPECT_EQ(texts(menu),
              (QStringList{"Ошибка диктовки", "—", "Начать диктовку · Правый Ctrl", "Скопировать последний текст",
                           "Подробнее об ошибке", "—", "Микрофон: Jack && Jill", "Заметки", "—", "Открыть Vesko", "Настройки",
                           "Справка Vesko", "Проверить обновления", "—", "Завершить Vesko"}));
    const QList<QAction *> actions = menu->actions();
    ASSERT_TRUE(actions[4]->menu());
    EXPECT_EQ(texts(actions[4]->menu()), QStringList{"Ошибка R&&D"});
    QMenu *microphones = actions[6]->menu();
    ASSERT_TRUE(microphones);
    EXPECT_EQ(texts(microphones), (QStringList{"Автоматически", "Как в системе", "—", "Jack && Jill"}));
    EXPECT_TRUE(microphones->actions()[3]->isChecked());
    EXPECT_FALSE(microphones->actions()[0]->isChecked());
    EXPECT_EQ(actions[10]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(actions[11]->shortcut(), QKeySequence(Qt::Key_F1));
    EXPECT_EQ(actions[14]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_FALSE(actions[12]->isEnabled());
    // The status line is inert and keeps its coloured mark.
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_FALSE(actions[0]->icon().isNull());
}

TEST_F(TrayViewTest, RebuildsOnlyWhenTheItemsChangeAndKeepsTheSubmenus)
{
    QMenu *menu = view->menu();
    const QPointer<QAction> first = menu->actions()[0];
    QMenu *microphones = menu->actions()[6]->menu();
    // The same state leaves the menu's actions alone, opening it included.
    view->rebuild();
    Q_EMIT menu->aboutToShow();
    // A drawn menu deletes its old actions.
    EXPECT_TRUE(first);

    flags.isRecording = true;
    view->rebuild();
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Идёт запись…"));
    EXPECT_FALSE(menu->actions()[6]->isEnabled());
    EXPECT_EQ(menu->actions()[6]->menu(), microphones);

    // Both menus count for the device watch while open.
    Q_EMIT microphones->aboutToShow();
    EXPECT_EQ(view->inputs().trackingDepth(), 2);
    Q_EMIT microphones->aboutToHide();
    Q_EMIT menu->aboutToHide();
    EXPECT_EQ(view->inputs().trackingDepth(), 0);

    // A state read when the menu opens shows without a rebuild asked for.
    flags.isRecording = false;
    Q_EMIT menu->aboutToShow();
    Q_EMIT menu->aboutToHide();
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Ошибка диктовки"));
}

TEST_F(TrayViewTest, AChoiceIsHandedOverAfterTheMenusSignal)
{
    QMenu *microphones = view->menu()->actions()[6]->menu();
    microphones->actions()[0]->trigger();
    EXPECT_TRUE(chosen.empty());
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !chosen.empty(); }));
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].command, TrayCommand::selectInputDevice);
    EXPECT_EQ(chosen[0].inputDeviceUID, std::nullopt);
}

TEST(TrayViewText, EveryAmpersandIsDoubled)
{
    const struct {
        const char *title;
        const char *shown;
    } cases[] = {{"", ""}, {"R&D", "R&&D"}, {"&&", "&&&&"}, {"a & b &", "a && b &&"}};
    for (const auto &c : cases)
        EXPECT_EQ(TrayView::menuText(QString::fromUtf8(c.title)), QString::fromUtf8(c.shown)) << c.title;
}

} // namespace

// The tray's menu over the model: the items following the model, and each command reaching
// the model and the flow.
#include "appdelegate.h"
#include "apptray.h"
#include "apptestsupport.h"
#include "typedsettings.h"

#include "coroutinetest.h"
#include "fakesoundeffectplayer.h"
#include "testenvironment.h"
#include "virtualclock.h"

#include <shell/trayview.h>
#include <text/insertion/fakeinsertion.h>
#include <transcripts/cache/transcriptioncache.h>

#include <QAction>
#include <QMenu>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::app;
using namespace vesko::shell;
using namespace vesko::app::test;

namespace {

class TrayMenuTest : public vesko::test::IsolatedTest {
protected:
    static void SetUpTestSuite() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }

    AppModel &build()
    {
        rig.storeSignedInUser(ModelRig::user());
        rig.settings.setValue(QStringLiteral("VeskoMac.hasCompletedOnboarding"), true);
        rig.configure = [this](AppModel::Services &s) {
            auto player = std::make_shared<vesko::test::FakeSoundEffectPlayer>();
            sounds = player.get();
            s.sounds = player;
            s.transcriptionCache = &cache;
            clipboard = static_cast<FakeClipboard *>(s.clipboard.get());
            s.waylandCopy = [this](const QString &text) {
                waylandCopies << text;
                return true;
            };
        };
        AppModel &model = rig.build();
        EXPECT_TRUE(vesko::test::spinUntil([&] { return !rig.auth->isResolvingInitialSession(); }));
        model.setAuthenticated(true);
        return model;
    }

    std::unique_ptr<TrayAudioInputs> inputs(std::vector<AudioInputDevice> devices)
    {
        return std::make_unique<TrayAudioInputs>(clock, [devices] {
            AudioInputInventory inventory;
            inventory.devices = devices;
            return inventory;
        });
    }

    static QStringList texts(QMenu *menu)
    {
        QStringList out;
        for (QAction *a : menu->actions())
            out.append(a->isSeparator() ? QStringLiteral("—") : a->text());
        return out;
    }

    VirtualClock clock;
    ModelRig rig;
    TranscriptionCache cache{clock};
    vesko::test::FakeSoundEffectPlayer *sounds = nullptr;
    FakeClipboard *clipboard = nullptr;
    QStringList waylandCopies;
};

TEST_F(TrayMenuTest, TheMenuFollowsTheModel)
{
    AppModel &model = build();
    AudioInputDevice device;
    device.id = 7;
    device.uid = QStringLiteral("usb-7");
    device.name = QStringLiteral("Студийный");
    rig.settings.setValue(QStringLiteral("VeskoMac.inputDeviceUID"), device.uid);
    rig.updater->canCheck = false; // as the Linux driver answers
    AppTray tray(model, {});
    const std::unique_ptr<TrayView> owned = tray.makeMenu(inputs({device}));
    TrayView &view = *owned;
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !view.inputs().inventory().devices.empty(); }));
    QMenu *menu = view.menu();
    // The hot key, the stored microphone, the driver's answer and the model's error.
    model.setLastError(QStringLiteral("Ошибка записи"));
    const QList<QAction *> actions = menu->actions();
    ASSERT_EQ(actions.size(), 15);
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Начать диктовку · Правый Ctrl"));
    ASSERT_TRUE(actions[4]->menu());
    EXPECT_EQ(texts(actions[4]->menu()), QStringList{"Ошибка записи"});
    QMenu *microphones = actions[6]->menu();
    ASSERT_TRUE(microphones);
    EXPECT_EQ(actions[6]->text(), QStringLiteral("Микрофон: Студийный"));
    EXPECT_TRUE(microphones->actions()[3]->isChecked());
    EXPECT_EQ(actions[12]->text(), QStringLiteral("Проверить обновления"));
    EXPECT_FALSE(actions[12]->isEnabled());
    // The dictation's changes reach the open menu.
    fakeFlow(model).setRecording(true);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Идёт запись…"));
    fakeFlow(model).setRecording(false);
    EXPECT_NE(menu->actions()[0]->text(), QStringLiteral("Идёт запись…"));

    // A choice is carried out once the menu's own signal is done: the automatic microphone
    // removes the stored one.
    microphones->actions()[0]->trigger();
    EXPECT_TRUE(rig.settings.contains(QStringLiteral("VeskoMac.inputDeviceUID")));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !rig.settings.contains(QStringLiteral("VeskoMac.inputDeviceUID")); }));
}

TEST_F(TrayMenuTest, CommandsReachTheModelAndTheFlow)
{
    AppModel &model = build();
    AppDelegate::Options options;
    options.createTray = false;
    options.exitApplication = [] {};
    AppDelegate delegate(model, options);
    delegate.start();
    const auto command = [](TrayCommand c, std::optional<QString> uid = std::nullopt) {
        TrayItem item;
        item.command = c;
        item.inputDeviceUID = std::move(uid);
        return item;
    };
    const QString plain = QStringLiteral("text/plain;charset=utf-8");
    const QString rtf = QStringLiteral("text/rtf");

    // Copying: a blank text does nothing; the rich text goes along only for the same text.
    fakeFlow(model).setLastTranscript(QStringLiteral("  \n"));
    delegate.appTray()->perform(command(TrayCommand::copyLastText));
    EXPECT_TRUE(clipboard->items().isEmpty());
    EXPECT_TRUE(waylandCopies.isEmpty());
    EXPECT_TRUE(sounds->played.empty());
    cache.update(QStringLiteral("другой текст"), QByteArrayLiteral("{\\rtf1 другой}"), false);
    fakeFlow(model).setLastTranscript(QStringLiteral(" привет "));
    delegate.appTray()->perform(command(TrayCommand::copyLastText));
    ASSERT_EQ(clipboard->items().size(), 1);
    EXPECT_EQ(clipboard->items()[0].data(plain), QStringLiteral(" привет ").toUtf8());
    EXPECT_FALSE(clipboard->items()[0].hasType(rtf));
    ASSERT_EQ(sounds->played.size(), 1u);
    EXPECT_EQ(sounds->played[0].first, controls::InterfaceSound::copy);
    EXPECT_FLOAT_EQ(sounds->played[0].second, 0.4f);
    cache.update(QStringLiteral(" привет "), QByteArrayLiteral("{\\rtf1 привет}"), false);
    delegate.appTray()->perform(command(TrayCommand::copyLastText));
    EXPECT_EQ(clipboard->items()[0].data(rtf), QByteArrayLiteral("{\\rtf1 привет}"));
    // Native windows of a Wayland session get the plain text of each copy.
    EXPECT_EQ(waylandCopies, (QStringList{QStringLiteral(" привет "), QStringLiteral(" привет ")}));

    // The dictation item while the microphone is still being connected cancels the dictation.
    fakeFlow(model).setPreparingMicrophone(true);
    fakeFlow(model).setRecording(true);
    delegate.appTray()->perform(command(TrayCommand::toggleRecording));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return rig.flow->cancelCount == 1; }));
    EXPECT_EQ(rig.flow->processCount, 0);
    fakeFlow(model).setPreparingMicrophone(false);
    delegate.appTray()->perform(command(TrayCommand::toggleRecording));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return rig.flow->processCount == 1; }));
    fakeFlow(model).setRecording(false);

    // The processing item retries the account's oldest saved recording.
    delegate.appTray()->perform(command(TrayCommand::retryOldestDraft));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return rig.flow->retried.size() == 1; }));
    EXPECT_EQ(rig.flow->retried[0], QStringLiteral("oldest"));

    // "Заметки" and "Настройки" open the main window on their tabs.
    if (delegate.mainWindow())
        delegate.mainWindow()->hide();
    delegate.appTray()->perform(command(TrayCommand::openSettings));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return delegate.mainWindow() && delegate.mainWindow()->isVisible(); }));
    EXPECT_EQ(model.selectedTab(), AppModel::SidebarTab::Settings);
    delegate.appTray()->perform(command(TrayCommand::openHistory));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return model.selectedTab() == AppModel::SidebarTab::History; }));
    // Signed in, "Справка Vesko" is the settings' help section, not a window of its own.
    delegate.appTray()->perform(command(TrayCommand::showHelp));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return model.selectedTab() == AppModel::SidebarTab::Settings; }));
    EXPECT_EQ(model.features().settingsSection(), QStringLiteral("Справка"));
    EXPECT_FALSE(delegate.helpWindow());

    // The microphone choice is stored, the automatic one removes it.
    delegate.appTray()->perform(command(TrayCommand::selectInputDevice, QStringLiteral("usb-7")));
    EXPECT_EQ(rig.settings.optionalString(QStringLiteral("VeskoMac.inputDeviceUID")), QStringLiteral("usb-7"));
    delegate.appTray()->perform(command(TrayCommand::selectInputDevice));
    EXPECT_FALSE(rig.settings.contains(QStringLiteral("VeskoMac.inputDeviceUID")));

    // The update items ask the driver.
    delegate.appTray()->perform(command(TrayCommand::checkForUpdates));
    EXPECT_EQ(rig.updater->checks, 1);
}

} // namespace

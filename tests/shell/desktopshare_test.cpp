// Sharing a text: the desktop's picker is a menu at the anchor whose one target is the mail link.
#include "desktopshare.h"

#include <controls/shareanchor.h>

#include "coroutinetest.h"

#include <QApplication>
#include <QMenu>
#include <QWindow>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::shell;

namespace {

TEST(DesktopShareTest, PickerOpensAtTheAnchorOfTheMainWindowWithTheMailLink)
{
    DesktopSharePicker picker;
    QList<QUrl> opened;
    picker.openLink = [&](const QUrl &url) {
        opened.append(url);
        return true;
    };
    QWindow hidden;
    picker.mainWindow = [&] { return &hidden; }; // not shown: it does not count
    if (!QGuiApplication::focusWindow()) {
        EXPECT_FALSE(picker.contentBounds());
    }

    QWindow window;
    window.resize(400, 300);
    window.show();
    picker.mainWindow = [&] { return &window; };
    const auto bounds = picker.contentBounds();
    ASSERT_TRUE(bounds);
    EXPECT_EQ(*bounds, QRectF(0, 0, 400, 300));
    picker.show(QStringLiteral("a&b=c d?"), controls::textShareAnchor(*bounds, picker.isFlipped()));
    ASSERT_TRUE(vesko::test::spinUntil([] { return QApplication::activePopupWidget() != nullptr; }));
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->objectName(), QStringLiteral("VeskoSharePicker"));
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Почта"));
    menu->actions()[0]->trigger();
    ASSERT_EQ(opened.size(), 1);
    // The text stays one value of the body: nothing in it can add another field to the link.
    EXPECT_EQ(opened[0].toString(QUrl::FullyEncoded), QStringLiteral("mailto:?body=a%26b%3Dc%20d%3F"));
    menu->close();
}

} // namespace

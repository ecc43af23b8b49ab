// The introduction's story: the five pages verbatim, paging clamped with its direction, the
// spoken page label, and the sign-in switch.
#include <onboarding/betaintroduction.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesko::onboarding {
namespace {

// Exercises the introduction's model without a view: moving through the pages, the texts and
// labels of a page, and the switch to sign-in and back. Moves are relative and clamped to the five
// pages, and the labels and button titles follow the current page. The hint texts also depend on
// the session's environment variables, which the test changes and then puts back.
TEST(BetaIntroduction, MoveStoryClampsAndSetsTheDirection)
{
    struct Case {
        int from, step, to;
        bool forward; // after the move
        bool changes;
    };
    const Case cases[] = {
        {0, 1, 1, true, true},  {0, -1, 0, false, false}, {0, 4, 4, true, true},  {4, 1, 4, false, false},
        {4, -4, 0, false, true}, {2, 9, 4, true, true},   {2, -9, 0, false, true}, {3, 0, 3, false, false},
    };
    for (const auto &c : cases) {
        BetaIntroductionModel story;
        // A new model stands on page 0, so a move by c.from places it on the starting page. This
        // can set the direction too, which is why the direction is read afterwards.
        story.moveStory(c.from);
        ASSERT_EQ(story.storyIndex(), c.from);
        const bool before = story.storyForward();
        QSignalSpy changes(&story, &BetaIntroductionModel::storyChanged);
        story.moveStory(c.step);
        EXPECT_EQ(story.storyIndex(), c.to) << c.from << " " << c.step;
        EXPECT_EQ(changes.count(), c.changes ? 1 : 0);
        // A move that ends on the same page keeps the earlier direction. From 4 a step of 1 is
        // clamped to 4 and changes nothing, while from 2 a step of -9 lands on 0 and turns the
        // direction backward.
        EXPECT_EQ(story.storyForward(), c.changes ? c.forward : before) << c.from << " " << c.step;
    }
}

TEST(BetaIntroduction, PagesLabelsAndButtons)
{
    const auto &pages = BetaIntroductionModel::storyPages();
    ASSERT_EQ(pages.size(), 5u);
    EXPECT_EQ(pages[0].title, QStringLiteral("Твой голос.\nГотовый текст."));
    EXPECT_EQ(pages[0].body, QStringLiteral("Для писем, сообщений и заметок на компьютере."));
    EXPECT_EQ(pages[4].title, QStringLiteral("Всё сказанное\nсохранится."));
    for (const auto &page : pages)
        EXPECT_EQ(page.title.count(u'\n'), 1) << page.title.toStdString();

    BetaIntroductionModel story;
    EXPECT_EQ(story.pageLabel(), QStringLiteral("Знакомство, экран 1 из 5"));
    EXPECT_EQ(story.primaryTitle(), QStringLiteral("Далее"));
    EXPECT_TRUE(story.showsHoldHint());
    story.moveStory(4);
    EXPECT_EQ(story.pageLabel(), QStringLiteral("Знакомство, экран 5 из 5"));
    EXPECT_EQ(story.primaryTitle(), QStringLiteral("Попробовать свой голос"));
    EXPECT_FALSE(story.showsHoldHint());

    // Right Ctrl reaches every window only outside a Wayland session: the story says so only
    // where it holds.
    {
        // Kept as byte arrays because a null one means the variable was not set, so the restore
        // can unset it instead of leaving it set but empty.
        const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
        const QByteArray session = qgetenv("XDG_SESSION_TYPE");
        qunsetenv("WAYLAND_DISPLAY");
        qputenv("XDG_SESSION_TYPE", "x11");
        BetaIntroductionModel x11;
        EXPECT_EQ(x11.holdHint(), QStringLiteral("Удерживай правый Ctrl\nи говори"));
        EXPECT_TRUE(x11.resultTitle().contains(QStringLiteral("в любом")));
        // XDG_SESSION_TYPE still says x11 here, so WAYLAND_DISPLAY alone has to be enough to
        // change the texts. A second model is built once the variable is in place.
        qputenv("WAYLAND_DISPLAY", "wayland-0");
        BetaIntroductionModel onWayland;
        for (const QString &text : {onWayland.holdHint(), onWayland.resultTitle(), onWayland.resultHint()}) {
            EXPECT_FALSE(text.contains(QStringLiteral("правый Ctrl"))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("в любом"))) << text.toStdString();
        }
        wayland.isNull() ? qunsetenv("WAYLAND_DISPLAY") : qputenv("WAYLAND_DISPLAY", wayland);
        session.isNull() ? qunsetenv("XDG_SESSION_TYPE") : qputenv("XDG_SESSION_TYPE", session);
    }

    // Read as the headline then the body, one full stop between them.
    BetaIntroductionModel first;
    // The headline's line break is read as a space, and no stop is added because the headline
    // already ends with one.
    EXPECT_EQ(first.spokenPage(), QStringLiteral("Твой голос. Готовый текст. Для писем, сообщений и заметок на компьютере."));
    // The last pass also calls moveStory, which is clamped on the final page and does no harm.
    for (int i = 0; i < first.pageCount(); ++i, first.moveStory(1)) {
        EXPECT_FALSE(first.spokenPage().contains(QStringLiteral(".."))) << first.spokenPage().toStdString();
        EXPECT_EQ(first.titles()[i], pages[std::size_t(i)].title);
        EXPECT_EQ(first.bodies()[i], pages[std::size_t(i)].body);
    }

    // The wide layout starts at 700 inclusive.
    EXPECT_TRUE(BetaIntroductionModel::isWide(700));
    EXPECT_FALSE(BetaIntroductionModel::isWide(699));

    // Sign-in and back keep the page.
    story.openSignIn();
    EXPECT_TRUE(story.showingAuth());
    story.closeSignIn();
    EXPECT_FALSE(story.showingAuth());
    EXPECT_EQ(story.storyIndex(), 4);
}

} // namespace
} // namespace vesko::onboarding

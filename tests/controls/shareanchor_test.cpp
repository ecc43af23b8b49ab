// The share anchor on a virtual clock: one picker per request, only in a visible window, and
// where a text's picker opens.
#include <controls/shareanchor.h>

#include "virtualclock.h"

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::controls;

namespace {

TEST(ShareAnchor, ATextPickerOpensNearTheTopRightCorner)
{
    struct Case {
        QRectF bounds;
        bool flipped;
        QPointF anchor;
    };
    const std::vector<Case> cases{{{0, 0, 800, 600}, true, {752, 24}},
                                  {{0, 0, 800, 600}, false, {752, 576}},
                                  {{10, 20, 30, 100}, true, {10, 44}}, // narrower than 48: the left edge
                                  {{0, 0, 48, 48}, true, {0, 24}}};
    for (const auto &c : cases) {
        const QRectF anchor = textShareAnchor(c.bounds, c.flipped);
        EXPECT_EQ(anchor.topLeft(), c.anchor);
        EXPECT_EQ(anchor.size(), QSizeF(1, 1));
    }
}

TEST(ShareAnchor, OnePickerPerRequestAndOnlyInAVisibleWindow)
{
    VirtualClock clock;
    ShareAnchorModel anchor(clock);
    bool visible = true;
    anchor.windowVisible = [&] { return visible; };
    int pickers = 0;
    QObject::connect(&anchor, &ShareAnchorModel::pickerRequested, [&](const QVariantList &) { ++pickers; });

    // Without items a request is ignored and stays raised.
    anchor.setRequested(true);
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(pickers, 0);
    EXPECT_TRUE(anchor.requested());
    anchor.setRequested(false);

    anchor.setItems({QStringLiteral("текст")});
    anchor.setRequested(true);
    clock.advance(std::chrono::milliseconds(100));
    anchor.setRequested(false);
    anchor.setRequested(true); // absorbed by the pending one
    clock.advance(std::chrono::milliseconds(79));
    EXPECT_EQ(pickers, 0);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(pickers, 1);
    EXPECT_FALSE(anchor.requested());
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(pickers, 1);

    // Hidden meanwhile: dropped, and the flag is lowered so a later request works.
    anchor.setRequested(true);
    visible = false;
    clock.advance(std::chrono::milliseconds(180));
    EXPECT_EQ(pickers, 1);
    EXPECT_FALSE(anchor.requested());
    visible = true;
    anchor.setRequested(true);
    clock.advance(std::chrono::milliseconds(180));
    EXPECT_EQ(pickers, 2);
}

} // namespace

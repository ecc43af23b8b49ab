// The story's Ctrl key: every event passes on, Ctrl presses and releases (also as a modifier of
// other keys) set the hold, and the application going inactive releases it.
#include <artwork/ribbonhotkey.h>

#include <QCoreApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

using namespace vesko::artwork;

namespace {

TEST(RibbonCtrlWatchTest, CtrlCases)
{
    RibbonCtrlWatch watch;
    QObject target;
    struct Row {
        QEvent::Type type;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool held;
        const char *what;
    } rows[] = {
        {QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, true, "Ctrl down"},
        {QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, true, "a key with Ctrl held"},
        {QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier, false, "Ctrl up"},
        {QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, false, "Shift alone"},
        {QEvent::KeyPress, Qt::Key_Meta, Qt::MetaModifier, false, "the Super key is not Ctrl"},
        {QEvent::KeyPress, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier, true, "Ctrl seen as a modifier"},
        {QEvent::KeyRelease, Qt::Key_B, Qt::NoModifier, false, "released while away"},
    };
    for (const auto &row : rows) {
        QKeyEvent event(row.type, row.key, row.modifiers);
        EXPECT_FALSE(watch.eventFilter(&target, &event)) << row.what << ": passed on";
        EXPECT_EQ(watch.held(), row.held) << row.what;
    }
    // Through the application's own delivery, and released when the application deactivates.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    QCoreApplication::sendEvent(&target, &press);
    EXPECT_TRUE(watch.held());
    QEvent deactivate(QEvent::ApplicationDeactivate);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &deactivate);
    EXPECT_FALSE(watch.held());
}

} // namespace

// Qt's last words before it ends the process for want of a display, told apart from the rest.
#include "displayloss.h"

#include <gtest/gtest.h>

using vesko::shell::DisplayLoss;
using vesko::shell::displayLossOf;

TEST(DisplayLoss, QtsLastWordsBeforeItEndsTheProcess)
{
    struct Case {
        bool fatal;
        const char *message;
        DisplayLoss loss;
    };
    const Case cases[] = {
        {false, "The X11 connection broke (error 1). Did the X11 server die?", DisplayLoss::broken},
        {true, "This application failed to start because no Qt platform plugin could be initialized. Reinstalling "
               "the application may fix this problem.",
         DisplayLoss::neverReached},
        // The same words at another level, or others at these levels, are no loss of the display.
        {true, "The X11 connection broke (error 1). Did the X11 server die?", DisplayLoss::none},
        {false, "no Qt platform plugin could be initialized", DisplayLoss::none},
        {false, "could not connect to display :1", DisplayLoss::none},
        {false, "QObject::connect: No such signal", DisplayLoss::none},
        {false, nullptr, DisplayLoss::none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message ? c.message : "(none)");
        EXPECT_EQ(displayLossOf(c.fatal, c.message), c.loss);
    }
}

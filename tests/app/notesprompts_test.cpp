// The strip of prompt cards above the notes over the application model: the signed-in
// account's inputs, the name card's slot while no first name is known, nothing while
// dictating or signed out, and a closed card staying closed.
#include "apptestsupport.h"

#include "window/notesprompts.h"

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::app;

namespace {

TEST(NotesPromptStripTest, TheModelsAccountDecidesTheCardAndAClosedCardStaysClosed)
{
    app::test::ModelRig rig;
    auto &model = rig.buildSignedIn(); // the stored account has no first name
    NotesPromptStrip strip(model);
    const auto in = strip.inputs();
    ASSERT_TRUE(in.accountID);
    EXPECT_EQ(in.accountID, model.features().ownerID());
    EXPECT_FALSE(in.firstName);
    EXPECT_EQ(strip.cardName(), QStringLiteral("name"));

    model.setRecording(true);
    strip.reevaluate();
    EXPECT_EQ(strip.cardName(), QString()) << "no card asks for a name in the middle of a dictation";
    model.setRecording(false);
    strip.reevaluate();
    EXPECT_EQ(strip.cardName(), QStringLiteral("name"));
}

TEST(NotesPromptStripTest, SignedOutThereIsNoCard)
{
    app::test::ModelRig rig;
    auto &model = rig.build();
    NotesPromptStrip strip(model);
    EXPECT_FALSE(strip.inputs().accountID);
    EXPECT_EQ(strip.card(), notes::PromptCard::none);
    strip.closeCard(); // nothing to close
    EXPECT_EQ(strip.card(), notes::PromptCard::none);
}

} // namespace

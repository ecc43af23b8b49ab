// The post-dictation moment over the application model: the owner's real dictation tips reach
// it through the app's host, so after sign-in the third dictation of 20 words brings the
// styles tip, and the tip memory is the owner's.
#include "apptestsupport.h"
#include "testmoment.h"

#include "live/momenthost.h"

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::app;

namespace {

class MomentHostTest : public ::testing::Test {
protected:
    MomentHostTest()
        : windowing(std::make_shared<overlay::WindowlessOverlayWindowing>())
        , moment(*rig.clock, windowing, [this](overlay::MacDictationMoment &, const QSizeF &size) {
            return std::make_unique<vesko::test::TestMoment::Panel>(windowing->createIdlePanel(size));
        })
    {
    }

    /// A delivered dictation of `words` words, inserted into the field.
    void deliver(const std::shared_ptr<live::AppMomentHost> &host, int words, bool deviceOnly = false)
    {
        QStringList pieces;
        for (int i = 0; i < words; ++i)
            pieces << QStringLiteral("слово");
        overlay::MomentNote note;
        note.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        note.language = QStringLiteral("ru");
        note.rawText = note.cleanText = pieces.join(QLatin1Char(' '));
        note.deviceOnly = deviceOnly;
        moment.present(host, note, note.cleanText, nullptr, true, true, std::nullopt, false, std::nullopt);
    }

    app::test::ModelRig rig;
    std::shared_ptr<overlay::WindowlessOverlayWindowing> windowing;
    overlay::MacDictationMoment moment;
};

TEST_F(MomentHostTest, AfterSignInTheThirdDictationOfTwentyWordsBringsTheStylesTip)
{
    auto &model = rig.buildSignedIn();
    ASSERT_TRUE(model.features().ownerID());
    auto host = std::make_shared<live::AppMomentHost>(model);
    EXPECT_EQ(host->tips(), &model.features().dictationTips);

    deliver(host, 20);
    EXPECT_FALSE(moment.tip());
    deliver(host, 20);
    EXPECT_FALSE(moment.tip());
    deliver(host, 20);
    ASSERT_EQ(moment.tip(), overlay::MomentTip::Styles);
    EXPECT_EQ(moment.panelSize(), QSizeF(446, 260)); // the tip card

    // "Нет, спасибо" is remembered for the owner, under the owner's key.
    moment.declineTip(false);
    const QString key = QStringLiteral("VeskoMac.") + *model.features().ownerID() + QStringLiteral(".dictationTips.v1");
    EXPECT_TRUE(rig.settings.contains(key)) << key.toStdString();
    deliver(host, 20);
    EXPECT_NE(moment.tip(), overlay::MomentTip::Styles);
}

TEST_F(MomentHostTest, PrivateNotesAndSignedOutDictationsBringNoTip)
{
    auto &model = rig.buildSignedIn();
    auto host = std::make_shared<live::AppMomentHost>(model);
    for (int i = 0; i < 4; ++i)
        deliver(host, 20, /*deviceOnly=*/true);
    EXPECT_FALSE(moment.tip()) << "a private note never offers the service's styles";

    model.features().setOwner(std::nullopt);
    for (int i = 0; i < 4; ++i)
        deliver(host, 20);
    EXPECT_FALSE(moment.tip()) << "without an owner the tips keep no count";
}

} // namespace

// Key frames at fixed times on a virtual clock, compared with reference images within a
// tolerance (text rendering may differ by a little). VESKO_UPDATE_REFERENCES=1 writes them anew;
// every run leaves its frames in <build>/screenshots/artwork-*.png. The authored illustrations
// are compared the same way, as the views show them.
#include <artwork/ribbonauthscene.h>
#include <artwork/ribbonpromptart.h>
#include <artwork/ribbonstory.h>
#include <artwork/ribbonvoicewave.h>

#include "referenceimage.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace vesko::artwork;

namespace {

// Gets a key frame by playing the whole clip up to it and keeping the last picture. The painted
// engines carry state from one call to the next, and the prompt engine moves at most 0.05 s per
// step, so painting once at `seconds` would show a different picture. For 0.5 s the loop paints 31
// frames, 0 to 30 sixtieths; for 0 it paints one. The 1e-9 keeps the final frame when the repeated
// additions of 1/60 land slightly above `seconds`.
QImage frameAt(const QSize &size, const std::function<void(QPainter &, double)> &paint, double seconds,
               const QColor &background = QColor(245, 244, 241))
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // Every frame up to the key frame is painted, as the view would, on a 60 Hz virtual clock.
    for (double now = 0; now <= seconds + 1e-9; now += 1.0 / 60) {
        // Each frame starts from the plain background; without this, translucent strokes of
        // earlier frames would pile up in the result.
        image.fill(background);
        // The painter lives for one pass of the loop, so it has ended before the image is filled
        // again or returned.
        QPainter painter(&image);
        paint(painter, now);
    }
    return image;
}

// Names share one directory and one prefix across all tests here, so each must be unique.
// ARTWORK_REFERENCE_DIR has to be a string literal set by the build, because QStringLiteral
// accepts nothing else.
void compareWithReference(const QImage &actual, const QString &name)
{
    vesko::test::compareWithReferenceImage(actual, QStringLiteral(ARTWORK_REFERENCE_DIR), QStringLiteral("artwork-"), name);
}

TEST(RibbonReferenceTest, SignInKeyFrames)
{
    struct Row {
        const char *name;
        RibbonAuthKind kind;
        bool compact;
        double at;
        // Kicks given before the first frame, so their effect has `at` seconds to develop.
        int keystrokes;
    } rows[] = {
        {"signin-login-tall", {RibbonAuthKind::Login}, false, 1.0, 0},
        {"signin-login-compact", {RibbonAuthKind::Login}, true, 0.5, 3},
        {"signin-password-tall", {RibbonAuthKind::Password}, false, 1.0, 0},
        {"signin-identity-compact", {RibbonAuthKind::Identity}, true, 1.0, 0},
        {"signin-mail-sent-tall", {RibbonAuthKind::Mail, true}, false, 0.7, 0},
    };
    for (const auto &row : rows) {
        // The text inputs are the same for every row, so the pictures differ by kind, layout, time
        // and keystrokes alone.
        RibbonAuthInputs in;
        in.kind = row.kind;
        in.compact = row.compact;
        in.name = QStringLiteral("Анна");
        in.email = QStringLiteral("anna@example.com");
        in.code = QStringLiteral("vesko2026");
        in.strength = ribbonPasswordStrength(QStringLiteral("Abcdefg1!"));
        // One engine per row, kept outside the paint lambda: it has to live through all frames of
        // a clip but must not leak motion into the next row.
        RibbonAuthEngine engine;
        for (int i = 0; i < row.keystrokes; ++i)
            engine.kick(true);
        const QSize size = row.compact ? QSize(390, 210) : QSize(300, 420);
        compareWithReference(
            frameAt(size, [&](QPainter &p, double now) { renderRibbonAuthScene(p, size, in, engine, now); }, row.at),
            QString::fromLatin1(row.name));
    }
}

TEST(RibbonReferenceTest, VoiceKeyFrames)
{
    RibbonVoiceState state;
    const QSize size(340, 150);
    compareWithReference(
        frameAt(size, [&](QPainter &p, double now) { renderRibbonVoiceWave(p, size, 0.6, true, false, false, state, now); },
                0.8),
        QStringLiteral("voice-loud"));
    // A second state, so that this clip starts from rest and not from where the loud one ended.
    RibbonVoiceState busy;
    compareWithReference(
        frameAt(size, [&](QPainter &p, double now) { renderRibbonVoiceWave(p, size, 0.2, true, true, false, busy, now); },
                0.5),
        QStringLiteral("voice-folding"));
}

TEST(RibbonReferenceTest, PromptArtKeyFrames)
{
    // The order matters: `pick` below is a zero-based index into this list, so 2 picks
    // play.rectangle and 4 picks person.2.
    const QStringList symbols{QStringLiteral("magnifyingglass"), QStringLiteral("newspaper"),
                              QStringLiteral("play.rectangle"),  QStringLiteral("paperplane"),
                              QStringLiteral("person.2"),        QStringLiteral("ellipsis.bubble")};
    // A `savedFrom` of 99 lies beyond every key frame, so that row is not saved or thanked; a
    // `pick` of -1 leaves the selection empty.
    struct Row {
        const char *name;
        RibbonPromptKind::Case kase;
        bool dark;
        double at;
        const char *typed; ///< the name from 0.5 s on
        double savedFrom;  ///< saved, or picked and thanked, from then on
        int pick;
    } rows[] = {
        {"prompt-name-waiting-light", RibbonPromptKind::Name, false, 1.0, "", 99, -1},
        {"prompt-name-typed-dark", RibbonPromptKind::Name, true, 0.7, "Анна", 99, -1},
        {"prompt-name-saved-light", RibbonPromptKind::Name, false, 1.35, "Анна", 0.8, -1},
        {"prompt-channels-picked-light", RibbonPromptKind::Channels, false, 0.75, "", 99, 2},
        {"prompt-channels-thanked-dark", RibbonPromptKind::Channels, true, 1.3, "", 1.0, 4},
    };
    for (const auto &row : rows) {
        RibbonPromptEngine engine;
        const QSize size(420, 92);
        const auto paint = [&](QPainter &p, double now) {
            // The inputs are rebuilt from the clock on each frame, and the engine notices what
            // changed since the frame before. In prompt-name-saved-light the name is empty at
            // first, reads "Анна" from about 0.5 s and is saved from about 0.8 s, so the picture
            // at 1.35 s shows the save some 0.55 s old.
            RibbonPromptKind kind;
            kind.kase = row.kase;
            kind.name = now >= 0.5 ? QString::fromUtf8(row.typed) : QString();
            kind.saved = now >= row.savedFrom;
            kind.symbols = symbols;
            // Until 0.5 s nothing is selected, so the pick reaches the engine as a change in
            // mid-clip, with its kick and its own start time.
            if (row.pick >= 0 && now >= 0.5)
                kind.selected = row.pick;
            // Set from the same time as `saved`, so one column serves both the name rows and the
            // channel rows.
            kind.thanked = now >= row.savedFrom;
            renderRibbonPromptArt(p, size, kind, row.dark, false, engine, now);
        };
        compareWithReference(frameAt(size, paint, row.at, row.dark ? QColor(42, 42, 40) : QColor(255, 255, 255)),
                             QString::fromLatin1(row.name));
    }
}

TEST(RibbonReferenceTest, StoryKeyFrames)
{
    // `beat` is a position in the platform's own list of beats, not a fixed beat: 3 is the learn
    // beat on the Mac and the keyboard beat on the phone. Rows with reduced motion need only the
    // frame at 0, as their beats stand at their resting ages at once.
    struct Row {
        const char *name;
        int beat;
        double at;
        bool reduceMotion;
        bool held;
        RibbonPlatform platform = RibbonPlatform::Mac;
    } rows[] = {
        {"story-voice-held", 0, 2.5, false, true},
        {"story-capsule-talking", 1, 1.0, false, false},
        {"story-capsule-resting", 1, 0, true, false},
        {"story-fix-striking", 2, 1.2, false, false},
        {"story-fix-resting", 2, 0, true, false},
        {"story-learn-resting", 3, 0, true, false},
        {"story-notes-resting", 4, 0, true, false},
        {"story-phone-voice-swaying", 0, 2.0, false, false, RibbonPlatform::Phone},
        {"story-phone-short-collapsing", 1, 2.4, false, false, RibbonPlatform::Phone},
        {"story-phone-short-resting", 1, 0, true, false, RibbonPlatform::Phone},
        {"story-phone-keyboard-listening", 3, 1.2, false, false, RibbonPlatform::Phone},
        {"story-phone-keyboard-resting", 3, 0, true, false, RibbonPlatform::Phone},
    };
    for (const auto &row : rows) {
        RibbonStoryEngine engine(row.platform);
        // Setting `pos` along with `goal` puts the beat in place on the first frame. With `goal`
        // alone the position would ease over, and the early frames would mix in neighbouring
        // beats.
        engine.goal = engine.pos = row.beat;
        engine.reduceMotion = row.reduceMotion;
        engine.keyHeld = row.held;
        // Counts time 0 as the last input. The idle demonstration waits 4 s after an input and the
        // longest clip here is 2.5 s, so a key is shown held only where `held` says so.
        engine.lastHoldInput = 0;
        const QSize size(390, 380);
        compareWithReference(
            frameAt(size, [&](QPainter &p, double now) { renderRibbonStory(p, size, engine, now); }, row.at),
            QString::fromLatin1(row.name));
    }
}

} // namespace

#include <artwork/artworkmodule.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace {

TEST(RibbonArtworkViewsTest, ItemsOfTheModuleShowInAWindow)
{
    // Declared before the component and the window so that it is destroyed after them.
    QQmlEngine engine;
    // Must come before setData, which resolves the import of Vesko.Artwork.
    registerArtworkModule(engine);
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQuick
import Vesko.Artwork
Window {
    width: 420; height: 300; visible: true; color: "#f5f4f1"
    Column {
        x: 20; y: 20; spacing: 16
        RibbonVoiceWave { objectName: "voice"; width: 340; height: 150; level: 0.5; recording: true }
        Row {
            spacing: 16
            RibbonHotkeyCap { objectName: "up" }
            RibbonHotkeyCap { objectName: "down"; holdVisual: true }
            RibbonHotkeyCap { objectName: "demo"; holdVisual: true; holdIsDemo: true }
        }
    }
}
)",
                      QUrl(QStringLiteral("qrc:/artwork.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    // create() hands ownership to the caller; the pointer is null if creation failed or the root
    // is not a window.
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto *voice = window->findChild<QQuickItem *>(QStringLiteral("voice"));
    ASSERT_TRUE(voice);
    // The property may turn true only after some events have run, so this waits instead of reading
    // it once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return voice->property("running").toBool(); })) << "a shown voice ribbon animates";
    auto *down = window->findChild<QQuickItem *>(QStringLiteral("down"));
    EXPECT_EQ(down->findChild<QQuickItem *>(QStringLiteral("label"))->property("text").toString(), QStringLiteral("Ctrl"));
    EXPECT_DOUBLE_EQ(window->findChild<QQuickItem *>(QStringLiteral("demo"))->opacity(), 0.75);
    // Saving does not create directories, so the screenshots folder must already exist, also under
    // the temporary path used when the variable is unset.
    const QString shots = qEnvironmentVariable("VESKO_BINARY_DIR", QDir::tempPath()) + QStringLiteral("/screenshots");
    EXPECT_TRUE(window->grabWindow().save(shots + QStringLiteral("/artwork-items.png")));
}

} // namespace

namespace {

/// A window showing one illustration in a frame of `size`, on the workspace's light colour.
std::unique_ptr<QQuickWindow> artworkWindow(QQmlEngine &engine, const QString &name, const QSize &size)
{
    QQmlComponent component(&engine);
    // arg() fills the lowest-numbered marker left, in every place it occurs: first the name, then
    // the width and height, each for both the window and the artwork.
    component.setData(QStringLiteral(R"(
import QtQuick
import Vesko.Controls
Window {
    width: %2; height: %3; visible: true; color: "#f5f4f1"
    ConversationArtwork { objectName: "artwork"; name: "%1"; artworkWidth: %2; artworkHeight: %3 }
}
)")
                          .arg(name)
                          .arg(size.width())
                          .arg(size.height())
                          .toUtf8(),
                      QUrl(QStringLiteral("qrc:/conversationartwork.qml")));
    // An ASSERT cannot be used in a function that returns a value, so a broken component is
    // reported here and callers must still check for null.
    EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
    return std::unique_ptr<QQuickWindow>(qobject_cast<QQuickWindow *>(component.create()));
}

TEST(ConversationArtworkTest, EachIllustrationShowsByNameAtItsSizeAsItsReference)
{
    QQmlEngine engine;
    registerArtworkModule(engine);
    const std::pair<const char *, QSize> rows[] = {
        {"ConversationSummaryArtwork", {112, 96}}, {"ConversationPersonArtwork", {220, 150}},
        {"ConversationLibraryArtwork", {220, 220}}, {"ConversationFolderArtwork", {220, 190}},
        {"CompanionDevicesArtwork", {240, 150}},
    };
    for (const auto &[name, size] : rows) {
        // Adds the illustration's name to any failure below, which would otherwise not tell the
        // rows apart.
        SCOPED_TRACE(name);
        std::unique_ptr<QQuickWindow> window = artworkWindow(engine, QString::fromLatin1(name), size);
        ASSERT_TRUE(window);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        auto *image = window->findChild<QQuickItem *>(QStringLiteral("artworkImage"));
        ASSERT_TRUE(image);
        ASSERT_TRUE(QTest::qWaitFor([&] { return image->property("status").toInt() == 1; })) << "the asset is missing"; // Image.Ready
        // The authored images have their frame's proportions, so they fill it.
        EXPECT_NEAR(image->property("paintedWidth").toDouble(), size.width(), 1);
        EXPECT_NEAR(image->property("paintedHeight").toDouble(), size.height(), 1);
        const QImage shot = window->grabWindow().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // The grab is in device pixels: at a ratio of 2 the 112 × 96 summary arrives as 224 × 192.
        ASSERT_EQ(shot.size(), size * window->devicePixelRatio());
        compareWithReference(shot, QStringLiteral("conversation-") + QString::fromLatin1(name));
    }
}

TEST(ConversationArtworkTest, AFrameOfOtherProportionsFitsTheWholeImageCentred)
{
    QQmlEngine engine;
    registerArtworkModule(engine);
    // The folder (220 × 190) in a frame half as high: the height decides, the width follows.
    std::unique_ptr<QQuickWindow> window = artworkWindow(engine, QStringLiteral("ConversationFolderArtwork"), QSize(220, 95));
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    auto *image = window->findChild<QQuickItem *>(QStringLiteral("artworkImage"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return image->property("status").toInt() == 1; }));
    EXPECT_NEAR(image->property("paintedHeight").toDouble(), 95, 1);
    // 95 / 190 halves the folder, so its width is 220 / 2 = 110.
    EXPECT_NEAR(image->property("paintedWidth").toDouble(), 110, 1);
    const QImage shot = window->grabWindow();
    // The bands left and right of the centred image stay the window's colour.
    const QColor ground(0xf5, 0xf4, 0xf1);
    // The 110-wide image leaves bands of 55 on each side, so columns 10 from either edge lie well
    // inside them, also at higher pixel ratios. Every fifth row is enough to catch a stretched or
    // shifted image.
    for (int y = 0; y < shot.height(); y += 5) {
        EXPECT_EQ(shot.pixelColor(10, y), ground) << y;
        EXPECT_EQ(shot.pixelColor(shot.width() - 10, y), ground) << y;
    }
}

} // namespace

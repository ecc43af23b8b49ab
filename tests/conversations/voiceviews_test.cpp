// The people and voice views on the test desktop over the engine on a temporary library: the
// who-spoke card, the namer in both modes, the recognised-voice row, the count sheet and the
// person page, light and dark, and a voice sample played by the attach sheet on the desktop's
// sound server. Screenshots go to <build>/screenshots/conversations-voices-*.png.
#include "enginefixture.h"
#include "quicksettle.h"

#include "peopleviews.h"
#include "personscreens.h"

#include <QAccessible>
#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>

using namespace vesko;
using namespace vesko::test;

namespace {

using vesko::test::turn;

// Ids that tie the stored directory to the speakers of the known recordings in seedViews. The
// first also picks the person page in kVoiceViews, the second the person for whom the attach sheet
// is opened.
const QString kViewPerson = QStringLiteral("d4000000-0000-4000-8000-000000000001");
const QString kViewOleg = QStringLiteral("d4000000-0000-4000-8000-000000000002");

// VESKO_BINARY_DIR has to be set for the run: with an empty value the path becomes /screenshots at
// the root of the file system. An existing folder is fine, since mkpath succeeds on it.
QString voiceShotDir()
{
    const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

// Builds a unit vector whose first component is the cosine with the print (1, 0); the second
// component is then the cosine with (0, 1). For 0.5 it gives about (0.5, 0.866), for 0.97 about
// (0.97, 0.243). The argument must lie within -1 and 1, otherwise the root is not a number.
QList<float> viewPrint(double cosine) { return {float(cosine), float(std::sqrt(1 - cosine * cosine))}; }

/// Three seconds of a quiet 440 Hz tone, 16-bit mono at 16 kHz.
QByteArray toneWav()
{
    const int rate = 16000;
    const int samples = rate * 3;
    // A 44-byte header followed by two bytes a sample: 48000 samples take 96000 bytes, so the
    // whole file has 96044. The size is final here, which keeps the pointer taken next valid for
    // all the writes.
    QByteArray data(44 + samples * 2, '\0');
    char *p = data.data();
    // WAV numbers are little-endian, so both writers convert explicitly instead of copying the
    // host's byte order.
    const auto put32 = [&](int at, quint32 v) { qToLittleEndian(v, p + at); };
    const auto put16 = [&](int at, quint16 v) { qToLittleEndian(v, p + at); };
    memcpy(p, "RIFF", 4);
    // The RIFF size leaves out its own eight leading bytes: 96044 - 8 = 96036, the same as 36 +
    // 96000.
    put32(4, quint32(36 + samples * 2));
    memcpy(p + 8, "WAVEfmt ", 8);
    put32(16, 16);
    // Format 1 is uncompressed PCM; the 1 after it is the number of channels.
    put16(20, 1);
    put16(22, 1);
    put32(24, rate);
    // Bytes per second and bytes per frame must agree with the rate, channels and depth: 16000
    // frames of one 2-byte sample make 32000 and 2.
    put32(28, rate * 2);
    put16(32, 2);
    put16(34, 16);
    memcpy(p + 36, "data", 4);
    put32(40, quint32(samples * 2));
    // The peak of 3000 out of 32767 keeps the tone quiet. The value is rounded into the signed
    // range first and then passed as unsigned, which keeps its bit pattern for the writer.
    for (int i = 0; i < samples; ++i)
        put16(44 + 2 * i, quint16(qint16(3000 * std::sin(2 * M_PI * 440 * i / rate))));
    return data;
}

// All the voice views side by side in one window, found by the tests through their object names.
// The four required properties have to be given at creation. The two namers show the same speaker
// 1, and the second one switches its model to merging once it is complete. The share segments
// cover speakers 0 to 2 with 48, 40 and 12 percent, which add up to 100.
const QByteArray kVoiceViews = R"(
import QtQuick
import Vesko.Controls
import Vesko.ConversationPeople
import Vesko.Conversations as Conversations
import Vesko.Conversations
Window {
    id: window
    required property Conversations.ConversationsEngine conversations
    required property string recordID
    required property string personID
    required property string scheme
    width: 1340; height: 860
    color: Theme.workspaceBackground
    Component.onCompleted: Theme.appearance = scheme
    Row {
        x: 20; y: 20
        spacing: 20
        Column {
            spacing: 16
            width: 700
            RecognizedVoiceRow { objectName: "recognized"; width: 560; engine: window.conversations; recordID: window.recordID }
            WhoSpokeCard { objectName: "card"; width: 560; engine: window.conversations; recordID: window.recordID }
            Row {
                spacing: 3
                Repeater {
                    model: [[0, 48], [1, 40], [2, 12]]
                    ShareSegment {
                        required property var modelData
                        width: 150
                        engine: window.conversations; recordID: window.recordID
                        speaker: modelData[0]; percent: modelData[1]
                    }
                }
            }
            Row {
                spacing: 16
                SpeakerNamer { objectName: "namer"; engine: window.conversations; recordID: window.recordID; speaker: 1 }
                SpeakerNamer { objectName: "merger"; engine: window.conversations; recordID: window.recordID; speaker: 1
                               Component.onCompleted: namer.merging = true }
            }
        }
        ConversationPersonPage {
            objectName: "person"
            width: 560; height: 820
            engine: window.conversations; personID: window.personID
        }
    }
    SpeakerCountSheet { objectName: "count"; engine: window.conversations; recordID: window.recordID }
}
)";

// The page and the sheet share one screenshot: the sheet drops its centring anchor and starts at x
// 570, just right of the 560 wide page, so neither covers the other.
const QByteArray kVoicePages = R"(
import QtQuick
import Vesko.Controls
import Vesko.ConversationPeople
import Vesko.Conversations as Conversations
import Vesko.Conversations
Window {
    id: window
    required property Conversations.ConversationsEngine conversations
    required property string personID
    required property string scheme
    width: 1100; height: 620
    color: Theme.workspaceBackground
    Component.onCompleted: Theme.appearance = scheme
    ConversationUnnamedVoicesPage { objectName: "unnamed"; width: 560; height: 620; engine: window.conversations }
    ConversationAttachSheet { objectName: "attach"; engine: window.conversations; personID: window.personID
                              anchors.centerIn: undefined; x: 570; y: 30 }
}
)";

// The page fills the window, so the middle of the page is the middle of the window. The centring
// check of the last test relies on this, and on the window's colour being the background behind
// the texts.
const QByteArray kLonePerson = R"(
import QtQuick
import Vesko.Controls
import Vesko.ConversationPeople
import Vesko.Conversations as Conversations
Window {
    id: window
    required property Conversations.ConversationsEngine conversations
    required property string personID
    required property string scheme
    width: 560; height: 640
    color: Theme.workspaceBackground
    Component.onCompleted: Theme.appearance = scheme
    ConversationPersonPage { objectName: "person"; anchors.fill: parent; engine: window.conversations; personID: window.personID }
}
)";

// Adds a QML engine to the engine fixture. The tests keep their windows in local variables, so
// each window is gone before TearDown runs and before the QML engine it came from is destroyed.
class VoiceViews : public Engine {
protected:
    QQmlEngine qml;

    void SetUp() override
    {
        Engine::SetUp();
        // The test documents import the people views, so the registration has to come before a
        // component is compiled from them.
        registerConversationPeopleViews(qml);
    }

    // Stores two people, three recordings whose voices are already linked to them, and one
    // recording with three unlinked voices. The tests that use it call it before signIn.
    void seedViews()
    {
        ConversationDirectory directory;
        directory.people = {{kViewPerson, QStringLiteral("Вера Соколова"), false, QStringLiteral("contact-1"), kStart},
                            {kViewOleg, QStringLiteral("Олег"), false, {}, kStart}};
        storeDirectory(directory);
        // Known voices: Vera (1, 0) and Oleg (0, 1).
        for (int n = 2; n <= 4; ++n) {
            ConversationRecord known = makeRecord(n);
            known.title = QStringLiteral("Планёрка %1").arg(n);
            known.duration = 1310;
            known.turns = ConversationTurn::renumbered({turn(0, 4, {0}, QStringLiteral("Давайте начнём с бюджета"), 4),
                                                        turn(4, 8, {1}, QStringLiteral("Согласен"), 1)});
            known.speakerOrder = {0, 1};
            // Order, people, names and prints are all keyed by the speaker numbers used in the
            // turns, so voice 0 is Vera's and voice 1 is Oleg's in each of these three recordings.
            known.speakerPeople = {{0, kViewPerson}, {1, kViewOleg}};
            known.speakerNames = {{0, QStringLiteral("Вера Соколова")}, {1, QStringLiteral("Олег")}};
            known.voicePrints = {{0, viewPrint(1)}, {1, viewPrint(0)}};
            ConversationSummary summary;
            summary.overview = QStringLiteral("Обсудили бюджет на квартал и сроки запуска");
            summary.items = {QStringLiteral("Отправить смету до пятницы")};
            summary.highlights = {{QStringLiteral("Давайте начнём с бюджета"), 0, 0, 0}};
            known.summary = summary;
            store(known);
        }
        ConversationRecord shown = makeRecord(1);
        shown.title = QStringLiteral("Созвон с подрядчиком");
        shown.duration = 600;
        shown.turns = ConversationTurn::renumbered(
            {turn(0, 6, {0}, QStringLiteral("Добрый день, я по поводу сметы на ремонт офиса"), 9),
             turn(6, 9, {1}, QStringLiteral("Да, мы её отправили во вторник вечером, посмотрите почту"), 9),
             turn(9, 11, {2}, QStringLiteral("Можно я добавлю пару слов про сроки?"), 7)});
        shown.speakerOrder = {0, 1, 2};
        // Against the known prints, voice 0 has a cosine of 0.97 with Vera and about 0.24 with
        // Oleg; voice 1 has 0.5 with Vera and about 0.87 with Oleg. Voice 2 has no print at all.
        // The row that asks to confirm Vera depends on the first pair.
        shown.voicePrints = {{0, viewPrint(0.97)}, {1, viewPrint(0.5)}};
        shown.callTitles = {QStringLiteral("Антон Белов")};
        store(shown);
        // Only this recording gets audio on disk, which is why the tests that wait for the player
        // activate record 1.
        TestEnvironment::writeFile(folder(1) + QStringLiteral("/audio.wav"), toneWav());
    }

    // Creates the kVoiceViews window and hands it to the caller, who owns it. It returns a value,
    // so only the non-fatal EXPECT checks can be used inside; the fatal ones need a void function.
    std::unique_ptr<QQuickWindow> showViews(const QString &scheme)
    {
        QQmlComponent component(&qml);
        // The source is compiled from memory, so the component can be checked at once. The URL
        // names the document in error messages and is the base for relative addresses.
        component.setData(kVoiceViews, QUrl(QStringLiteral("qrc:/voices-test.qml")));
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        // Required properties must have their values while the object is being created; setting
        // them afterwards would be too late and the creation would fail.
        QObject *object = component.createWithInitialProperties({{QStringLiteral("conversations"), QVariant::fromValue(model.get())},
                                                                 {QStringLiteral("recordID"), recordUuid(1)},
                                                                 {QStringLiteral("personID"), kViewPerson},
                                                                 {QStringLiteral("scheme"), scheme}});
        EXPECT_NE(object, nullptr) << component.errorString().toStdString();
        auto window = std::unique_ptr<QQuickWindow>(qobject_cast<QQuickWindow *>(object));
        window->show();
        // The window becomes exposed through events from the window system, so the loop has to
        // spin before anything can be expected on screen.
        EXPECT_TRUE(spinUntil([&] { return window->isExposed(); }));
        EXPECT_TRUE(settleWindows()) << "the views never settled";
        return window;
    }
    // Saves the window under the given name, so "card-dark" ends up as
    // conversations-voices-card-dark.png. It settles first, because a sheet caught in the middle
    // of its animation would give a different picture on each run.
    void shoot(QQuickWindow &window, const QString &name)
    {
        EXPECT_TRUE(settleWindows()) << "the views never settled for " << name.toStdString() << ": a sheet kept opening or closing";
        EXPECT_TRUE(window.grabWindow().save(voiceShotDir() + QStringLiteral("/conversations-voices-") + name + QStringLiteral(".png")));
    }
};

} // namespace

TEST_F(VoiceViews, TheVoiceScreensShowTheirStatesInBothAppearances)
{
    seedViews();
    signIn();
    for (const QString &scheme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        SCOPED_TRACE(scheme.toStdString());
        // The model outlives the window of each pass. Without this reset the dark pass would start
        // with record 1 still introduced by the light one, and the card would show where the
        // recognised row is expected.
        model->setIntroduce(std::nullopt);
        auto window = showViews(scheme);
        QQuickItem *recognized = window->findChild<QQuickItem *>(QStringLiteral("recognized"));
        QQuickItem *card = window->findChild<QQuickItem *>(QStringLiteral("card"));
        // Both items are dereferenced below, so a missing one has to end the test here.
        ASSERT_TRUE(recognized && card);
        EXPECT_TRUE(recognized->isVisible());
        EXPECT_FALSE(card->isVisible());
        // The button uses only the first word of the stored name: "Вера Соколова" gives "Вера".
        EXPECT_EQ(recognized->property("voice").value<QObject *>()->property("confirmTitle").toString(), QStringLiteral("Да, это Вера"));
        // No address book on Linux: the namer has no contacts row.
        QObject *namer = window->findChild<QObject *>(QStringLiteral("namer"))->property("namer").value<QObject *>();
        EXPECT_FALSE(namer->property("contactsAvailable").toBool());
        // An answer with a caption ("в звонке", "из окна звонка") reads it after its name.
        QStringList captioned;
        // Walks the tree of visual children and keeps the items that have both a caption and a
        // kind. It is a std::function because the lambda calls itself by name. An answer whose
        // accessible description differs from its caption gets the suffix " (shows ...)", so a
        // closing bracket at the end marks a mismatch.
        const std::function<void(QQuickItem *)> readAnswers = [&](QQuickItem *item) {
            const QString caption = item->property("caption").toString();
            if (!caption.isEmpty() && item->property("kind").isValid())
                if (QAccessibleInterface *row = QAccessible::queryAccessibleInterface(item))
                    captioned << row->text(QAccessible::Name) + QStringLiteral(": ") + row->text(QAccessible::Description)
                                     + (row->text(QAccessible::Description) == caption ? QString() : QStringLiteral(" (shows ") + caption + u')');
            for (QQuickItem *child : item->childItems())
                readAnswers(child);
        };
        readAnswers(window->findChild<QQuickItem *>(QStringLiteral("namer")));
        // Without at least one captioned answer the loop below would pass while checking nothing.
        EXPECT_FALSE(captioned.isEmpty());
        for (const QString &answer : captioned)
            EXPECT_FALSE(answer.endsWith(u')')) << answer.toStdString();
        shoot(*window, QStringLiteral("recognized-") + scheme);

        // Introducing the recording swaps the two views: the recognised row gives way to the card
        // in the same window.
        model->setIntroduce(recordUuid(1));
        EXPECT_FALSE(recognized->isVisible());
        EXPECT_TRUE(card->isVisible());
        shoot(*window, QStringLiteral("card-") + scheme);

        QObject *count = window->findChild<QObject *>(QStringLiteral("count"));
        // The sheet is a QML type without a C++ class here, so it is opened by method name. The
        // screenshot that follows waits until it has finished opening.
        QMetaObject::invokeMethod(count, "open");
        shoot(*window, QStringLiteral("count-") + scheme);
        QMetaObject::invokeMethod(count, "close");
    }
}

TEST_F(VoiceViews, TheUnnamedVoicesAndTheAttachSheetShowTheirLists)
{
    seedViews();
    signIn();
    for (const QString &scheme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        QQmlComponent component(&qml);
        component.setData(kVoicePages, QUrl(QStringLiteral("qrc:/voices-pages.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        auto window = std::unique_ptr<QQuickWindow>(qobject_cast<QQuickWindow *>(component.createWithInitialProperties(
            {{QStringLiteral("conversations"), QVariant::fromValue(model.get())},
             {QStringLiteral("personID"), kViewOleg},
             {QStringLiteral("scheme"), scheme}})));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        window->show();
        ASSERT_TRUE(spinUntil([&] { return window->isExposed(); }));
        QObject *attach = window->findChild<QObject *>(QStringLiteral("attach"));
        QMetaObject::invokeMethod(attach, "open");
        // The sheet's model belongs to the QML side; the pointer is used only while this pass's
        // window is alive.
        auto *sheet = attach->property("attach").value<ConversationAttachSheetModel *>();
        ASSERT_NE(sheet, nullptr);
        // All four recordings are offered, including the three in which this person already
        // speaks.
        EXPECT_EQ(sheet->conversations()->count(), 4);
        shoot(*window, QStringLiteral("pages-") + scheme);
        sheet->activate(recordUuid(1));
        // Voice 1 is the one closest to this person's known print. Choosing a voice and loading
        // the audio are separate, so the screenshot still has to wait for the player.
        sheet->chooseVoice(1);
        EXPECT_TRUE(spinUntil([&] { return sheet->playerReady(); }, std::chrono::seconds(10)));
        shoot(*window, QStringLiteral("attach-voices-") + scheme);
    }
}

TEST_F(VoiceViews, TheAttachSheetPlaysAVoiceSampleOnTheSoundServer)
{
    seedViews();
    signIn();
    // Drives the sheet's model without a window. The engine and the person are set before a
    // recording is activated.
    ConversationAttachSheetModel sheet;
    sheet.setEngine(model.get());
    sheet.setPersonID(kViewOleg);
    sheet.activate(recordUuid(1));
    // Loading is asynchronous and needs the audio.wav written by seedViews. The test stops here on
    // failure, since the rest has nothing to play, and prints the player's own error.
    ASSERT_TRUE(spinUntil([&] { return sheet.playerReady(); }, std::chrono::seconds(10))) << sheet.playerError().toStdString();
    // The same call starts and stops a sample: the first press on voice 0 plays it, the second one
    // further down ends it.
    sheet.toggleSample(0);
    EXPECT_TRUE(sheet.player().playing()) << sheet.playerError().toStdString();
    EXPECT_TRUE(sheet.voices()->value(0, QStringLiteral("playing")).toBool());
    // The playing flag alone could be set without any sound going out; the clock passing 0.3 s
    // shows that playback really moves on. The tone lasts 3 s, so there is room for it.
    EXPECT_TRUE(spinUntil([&] { return sheet.player().clock().time() > 0.3; }, std::chrono::seconds(10)));
    sheet.toggleSample(0);
    EXPECT_FALSE(sheet.player().playing());
    EXPECT_TRUE(sheet.playerError().isEmpty());
}

TEST_F(VoiceViews, APersonWithoutHistoryShowsTheIllustrationAndTheInvitationToFindAConversation)
{
    const QString lone = QStringLiteral("d4000000-0000-4000-8000-000000000009");
    ConversationDirectory directory;
    // No recording is stored, so this person has no history and the page has to show its empty
    // state.
    directory.people = {{lone, QStringLiteral("Ирина"), false, {}, kStart}};
    storeDirectory(directory);
    signIn();
    for (const QString &scheme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        SCOPED_TRACE(scheme.toStdString());
        QQmlComponent component(&qml);
        component.setData(kLonePerson, QUrl(QStringLiteral("qrc:/voices-lone.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        auto window = std::unique_ptr<QQuickWindow>(qobject_cast<QQuickWindow *>(component.createWithInitialProperties(
            {{QStringLiteral("conversations"), QVariant::fromValue(model.get())},
             {QStringLiteral("personID"), lone},
             {QStringLiteral("scheme"), scheme}})));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        window->show();
        ASSERT_TRUE(spinUntil([&] { return window->isExposed(); }));
        QQuickItem *artwork = nullptr;
        // The image loads in its own time, and more than one item may carry this name, so the
        // search repeats until a visible one reports that it is ready.
        ASSERT_TRUE(spinUntil([&] {
            for (QQuickItem *item : window->findChildren<QQuickItem *>(QStringLiteral("artworkImage")))
                if (item->isVisible() && item->property("status").toInt() == 1) // Image.Ready
                    artwork = item;
            return artwork != nullptr;
        }));
        EXPECT_EQ(artwork->property("source").toUrl().fileName(), QStringLiteral("ConversationPersonArtwork.svg"));
        EXPECT_NEAR(artwork->width(), 220, 0.5);
        EXPECT_NEAR(artwork->height(), 150, 0.5);
        // The illustration and each text stand in the middle of the page: the ink of each, as
        // drawn, is centred on the page's centre.
        QQuickItem *emptyState = window->findChild<QQuickItem *>(QStringLiteral("emptyState"));
        ASSERT_TRUE(emptyState && emptyState->isVisible());
        ASSERT_TRUE(settleWindows()) << "the person page never settled";
        const QImage shot = window->grabWindow();
        const QColor background = window->color();
        // The grabbed image is in device pixels while the items are measured in logical ones. An
        // image 1120 wide of this 560 wide window gives a scale of 2.
        const qreal scale = qreal(shot.width()) / window->width();
        int checked = 0;
        for (QQuickItem *child : emptyState->childItems()) {
            // Hidden children and spacers below one pixel have no ink to measure.
            if (!child->isVisible() || child->height() < 1)
                continue;
            const QRectF box = child->mapRectToScene(QRectF(0, 0, child->width(), child->height()));
            // The starting values are the wrong way round on purpose: if no pixel differs from the
            // background, right stays below left and the check after the loops reports that
            // nothing was drawn.
            int left = shot.width(), right = -1;
            for (int y = int(box.top() * scale); y < int(box.bottom() * scale) && y < shot.height(); ++y) {
                // Only the rows come from the child's box; the columns run over the whole window,
                // so ink outside the box counts too. This works as long as nothing else is drawn
                // at the same height.
                for (int x = 0; x < shot.width(); ++x) {
                    const QColor pixel = shot.pixelColor(x, y);
                    // The differences of the three channels are added up and must exceed 48, so
                    // faint edges are left out. A difference of 16 in each channel makes exactly
                    // 48 and does not count.
                    if (std::abs(pixel.red() - background.red()) + std::abs(pixel.green() - background.green())
                            + std::abs(pixel.blue() - background.blue()) > 48) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
                }
            }
            ASSERT_GE(right, left) << "nothing drawn for " << child->metaObject()->className();
            // The right column is inclusive, hence the added 1: ink from 100 to 459 at scale 1 has
            // its middle at (100 + 459 + 1) / 2 = 280, half of 560. Two logical pixels of
            // deviation are allowed.
            EXPECT_NEAR((left + right + 1) / 2.0 / scale, window->width() / 2.0, 2.0) << child->metaObject()->className();
            ++checked;
        }
        EXPECT_GE(checked, 3); // the illustration and the two texts
        shoot(*window, QStringLiteral("lone-person-") + scheme);
    }
}

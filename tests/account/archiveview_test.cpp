// The view of "Экспорт и данные" under the test desktop: its states in light and dark, the
// destination rows, and a device export saved through the save dialog that unzip lists.

#include "archivemodelfixture.h"

#include <account/archive/accountarchiveviews.h>
#include <controls/controlsmodule.h>
#include <controls/theme.h>
#include <qmlscene.h>
#include <quicksettle.h>
#include <settings/settingsmodule.h>

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>

using namespace vesko;
using namespace vesko::archive;
using namespace vesko::archivetest;

namespace {

// Puts the archive view into an offscreen-sized QML scene over the model fixture and drives it by
// object name: clicks go in through the view, and the results are read back from both the model
// and the visible items. Each test calls show() first and then waits for the model's refresh to
// end, since the counts and buttons follow from it. The fixture keeps the model and its switches
// for failing or holding a run, and the scene borrows the model. Screenshots are a by-product of
// the checks, written by shoot().
class ArchiveViewTest : public ArchiveModelTest {
public:
    std::unique_ptr<vesko::test::QmlScene> show()
    {
        // The scene gets a plain pointer: setContextProperty takes no ownership, so the fixture's
        // model has to outlive the scene or the view has to cope with its loss, as the last test
        // checks.
        AccountArchiveModel *archiveModel = &make();
        // The view is 592 wide at x 24, which leaves 24 on its right in the 640 window.
        auto scene = std::make_unique<vesko::test::QmlScene>(
            "import QtQuick\nimport Vesko.Controls\nimport Vesko.AccountArchive\n",
            [archiveModel](QQmlEngine &e) {
                // The QML text imports these modules and binds archiveModel by that name, so a
                // registration dropped here or a renamed property breaks the scene and not the C++
                // build.
                controls::registerQmlModule(e);
                settings::registerQmlModule(e);
                registerAccountArchiveViews(e);
                e.rootContext()->setContextProperty(QStringLiteral("archiveModel"), archiveModel);
            },
            "Rectangle { width: 640; height: 760; color: Theme.workspaceBackground\n"
            "  AccountArchiveView { objectName: \"archiveView\"; x: 24; y: 24; width: 592; model: archiveModel } }\n",
            QSize(640, 760));
        return scene;
    }
    // The ASSERT inside leaves shoot() alone: the calling test records the failure and goes on
    // with its next line.
    void shoot(vesko::test::QmlScene &scene, const QString &name)
    {
        EXPECT_TRUE(vesko::test::settleWindows()) << name.toStdString() << ": the view never settled";
        const QImage image = scene.window().grabWindow();
        ASSERT_FALSE(image.isNull());
        // The temporary folder is used when the variable is not set.
        const QString folder = qEnvironmentVariable("VESKO_BINARY_DIR", QDir::tempPath()) + QStringLiteral("/screenshots/account");
        // QImage::save does not create folders, so the path has to exist first.
        QDir().mkpath(folder);
        EXPECT_TRUE(image.save(folder + QStringLiteral("/archive-") + name + QStringLiteral(".png")));
    }
    // Gives an empty string for an item that is missing or hidden, so a match with a non-empty
    // text also proves that the item is on screen.
    static QString text(vesko::test::QmlScene &scene, const QString &name)
    {
        QQuickItem *item = scene.find(name);
        return item && item->isVisible() ? item->property("text").toString() : QString();
    }
};

TEST_F(ArchiveViewTest, StatesInLightAndDark)
{
    auto scene = show();
    ASSERT_TRUE(spinUntil([&] { return !model->isRefreshing(); }));
    for (const QString &appearance : {QStringLiteral("light"), QStringLiteral("dark")}) {
        controls::Theme::instance().setAppearance(appearance);
        // Each pass starts from the device destination, whatever the pass before left.
        model->setDestination(AccountArchiveModel::Destination::device);
        EXPECT_TRUE(vesko::test::settleWindows()) << "the view never settled";
        EXPECT_EQ(text(*scene, QStringLiteral("archiveCounts")), QStringLiteral("Заметок: 1 · Разговоров: 1"));
        EXPECT_EQ(text(*scene, QStringLiteral("archiveExport")), QStringLiteral("Скачать доступные записи…"));
        // The hidden detail is still found, so the view has to keep it in the tree and switch its
        // visibility; creating it on demand would give a null pointer here.
        EXPECT_FALSE(scene->find(QStringLiteral("archiveEmailDetail"))->isVisible());
        shoot(*scene, QStringLiteral("device-") + appearance);

        // The choice is made through the row and checked in the model first, then in the view that
        // follows it.
        scene->click(QStringLiteral("archiveEmailRow"));
        EXPECT_EQ(model->destination(), AccountArchiveModel::Destination::email);
        EXPECT_TRUE(scene->find(QStringLiteral("archiveEmailDetail"))->isVisible());
        EXPECT_FALSE(scene->find(QStringLiteral("archiveContents"))->isVisible());
        EXPECT_EQ(text(*scene, QStringLiteral("archiveExport")), QStringLiteral("Получить ссылку на почту"));
        shoot(*scene, QStringLiteral("email-") + appearance);
        scene->click(QStringLiteral("archiveDeviceRow"));
        EXPECT_EQ(model->destination(), AccountArchiveModel::Destination::device);
    }
    // The theme is one instance for the process, so a dark appearance left here would leak into
    // the tests after this one.
    controls::Theme::instance().setAppearance(QStringLiteral("light"));

    // An error line, then a run under way with its progress block.
    model->setDestination(AccountArchiveModel::Destination::email);
    // Set before the export starts, so that the run meets the failure when it asks for the letter.
    emailFailure = std::make_exception_ptr(VeskoAPIError::network(QStringLiteral("Нет соединения с сервером.")));
    model->exportArchive(false);
    ASSERT_TRUE(spinUntil([&] { return !model->isRunning(); }));
    EXPECT_FALSE(text(*scene, QStringLiteral("archiveError")).isEmpty());
    shoot(*scene, QStringLiteral("error"));
}

TEST_F(ArchiveViewTest, ARunShowsItsProgressAndCancelsFromTheView)
{
    auto scene = show();
    ASSERT_TRUE(spinUntil([&] { return !model->isRefreshing(); }));
    // The gate has to be in place before the click: it holds the run in its updating phase long
    // enough to look at the view.
    snapshotGate = std::make_shared<AsyncEvent>();
    scene->click(QStringLiteral("archiveExport"));
    ASSERT_TRUE(spinUntil([&] { return model->activity().phase == ArchiveExportProgress::Phase::updating; }));
    EXPECT_TRUE(vesko::test::settleWindows()) << "the view never settled";
    EXPECT_EQ(text(*scene, QStringLiteral("archivePhaseText")), QStringLiteral("Обновляем данные…"));
    EXPECT_TRUE(scene->find(QStringLiteral("archiveCancel"))->isVisible());
    EXPECT_FALSE(scene->find(QStringLiteral("archiveExport"))->isVisible());
    EXPECT_FALSE(scene->find(QStringLiteral("archiveDeviceRow"))->isEnabled());
    shoot(*scene, QStringLiteral("updating"));
    scene->click(QStringLiteral("archiveCancel"));
    // Cancelling puts the activity back to idle at once, while the gate is still closed.
    EXPECT_EQ(model->activity(), ArchiveExportProgress::idleValue());
    // Opens the gate so that the held run can come to its end before the wait below.
    snapshotGate->set();
    ASSERT_TRUE(spinUntil([&] { return !model->isRunning(); }));
    // A cancelled run is not a failure and leaves no error text.
    EXPECT_EQ(model->errorText(), QString());
    EXPECT_TRUE(scene->find(QStringLiteral("archiveExport"))->isVisible());
}

TEST_F(ArchiveViewTest, AnExportSavedThroughTheDialogListsWithUnzip)
{
    auto scene = show();
    ASSERT_TRUE(spinUntil([&] { return !model->isRefreshing(); }));
    scene->click(QStringLiteral("archiveExport"));
    ASSERT_TRUE(spinUntil([&] { return model->activity().phase == ArchiveExportProgress::Phase::choosingDestination; }));
    // The dialog is looked up as a QObject below the root, since the scene's find() deals in
    // visual items.
    QObject *dialog = scene->root()->findChild<QObject *>(QStringLiteral("archiveSaveDialog"));
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->property("selectedFile").toUrl().toString().endsWith(model->suggestedFileName()));
    shoot(*scene, QStringLiteral("choosing"));

    // The dialog's own proposal: the archive's name in the documents folder (home without one).
    QMetaObject::invokeMethod(dialog, "accept");
    const QString target = dialog->property("selectedFile").toUrl().toLocalFile();
    EXPECT_EQ(QFileInfo(target).fileName(), model->suggestedFileName());
    // Waits for either text, so a failed save ends the wait too and the next line shows the
    // difference.
    ASSERT_TRUE(spinUntil([&] { return !model->messageText().isEmpty() || !model->errorText().isEmpty(); }));
    EXPECT_EQ(model->messageText(), QStringLiteral("Архив сохранён."));
    EXPECT_EQ(model->activity(), ArchiveExportProgress::idleValue());
    EXPECT_TRUE(QFile::exists(target)) << target.toStdString();
    shoot(*scene, QStringLiteral("saved"));
    // The skip comes after the checks of the saved file, so without unzip those have still run.
    if (QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty())
        GTEST_SKIP() << "unzip is not installed";
    QProcess unzip;
    // The arguments go to the program as a list with no shell between, so a space in the path
    // needs no quoting.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-l"), target});
    // False both when unzip did not start and when it took longer than 30 seconds.
    ASSERT_TRUE(unzip.waitForFinished(30'000));
    EXPECT_EQ(unzip.exitCode(), 0);
    const QString listing = QString::fromUtf8(unzip.readAllStandardOutput());
    for (const QString &name : {QStringLiteral("notes.json"), QStringLiteral("notes.csv"), QStringLiteral("README.txt"),
                                QStringLiteral("conversations/") + kArchiveTalk + QStringLiteral("/audio.wav")})
        EXPECT_TRUE(listing.contains(name)) << listing.toStdString();
}

} // namespace

namespace {
// Global because qInstallMessageHandler takes a plain function, which cannot capture a test's own
// list.
QStringList g_archiveViewWarnings;
void keepArchiveViewWarning(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // QML reports a failed call in a handler as a warning, so debug and info messages can be
    // dropped.
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_archiveViewWarnings << message;
}
} // namespace

// The handlers that cancel the run as the view hides or goes: the model may be gone by then.
TEST_F(ArchiveViewTest, AViewWhoseModelWentFirstHidesAndGoesWithoutCallingIt)
{
    auto scene = show();
    ASSERT_TRUE(spinUntil([&] { return !model->isRefreshing(); }));
    // The list outlives a test, so a repeated run would otherwise start with the old messages.
    g_archiveViewWarnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepArchiveViewWarning);
    // The owner drops the model of an account that signed out, then its view goes.
    model.reset();
    // Hiding runs the first of the two handlers; destroying the scene below runs the other.
    scene->find(QStringLiteral("archiveView"))->setVisible(false);
    vesko::test::QmlScene::settle(); // no call of the gone model in the next 50 ms
    scene.reset();
    // Put back before the check, so that later messages reach the usual handler again.
    qInstallMessageHandler(previous);
    // Calling a method of a null object in QML logs a TypeError that names the method, so its name
    // in a warning would betray the call.
    EXPECT_TRUE(g_archiveViewWarnings.filter(QStringLiteral("cancelExport")).isEmpty()) << g_archiveViewWarnings.join(u'\n').toStdString();
}

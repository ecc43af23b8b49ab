// Qt's own texts in a Russian interface: the standard buttons and the file dialog that the
// archive export and the imports open. The open dialog is saved to
// <build>/screenshots/file-dialog-ru.png for a look.
#include "qttranslations.h"

#include "coroutinetest.h"
#include "qmlscene.h"
#include "quicksettle.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QPushButton>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

using namespace vesko;

namespace {

QString standardButtonText(QDialogButtonBox::StandardButton which)
{
    QDialogButtonBox box(which);
    return box.button(which)->text();
}

/// Every text the window's items show.
QStringList shownTexts(QQuickItem *item)
{
    QStringList texts;
    if (item->isVisible()) {
        const QVariant text = item->property("text");
        if (text.typeId() == QMetaType::QString && !text.toString().isEmpty())
            texts.append(text.toString());
        for (QQuickItem *child : item->childItems())
            texts += shownTexts(child);
    }
    return texts;
}

TEST(QtTranslations, QtDrawnTextsAreRussianOnceInstalled)
{
    ASSERT_EQ(standardButtonText(QDialogButtonBox::Cancel), QStringLiteral("Cancel")) << "nothing installed yet";

    // A folder without the catalogues leaves Qt's texts as they are.
    QTemporaryDir empty;
    const QList<QTranslator *> none = controls::installQtTranslations(*QCoreApplication::instance(), empty.path());
    EXPECT_EQ(none.size(), 1) << "only the dialog's own labels";
    EXPECT_EQ(standardButtonText(QDialogButtonBox::Cancel), QStringLiteral("Cancel"));
    qDeleteAll(none);

    const QList<QTranslator *> installed = controls::installQtTranslations(*QCoreApplication::instance());
    ASSERT_EQ(installed.size(), controls::qtCatalogues().size() + 1) << "every catalogue the application uses is installed";
    EXPECT_EQ(standardButtonText(QDialogButtonBox::Cancel), QStringLiteral("Отмена"));
    EXPECT_EQ(standardButtonText(QDialogButtonBox::Save), QStringLiteral("Сохранить"));

    {
        // The dialog the archive export opens.
        vesko::test::QmlScene scene("import QtQuick\nimport QtQuick.Dialogs\n", [](QQmlEngine &) {}, R"qml(
Item {
    anchors.fill: parent
    FileDialog {
        id: dialog
        objectName: "saveDialog"
        fileMode: FileDialog.SaveFile
        nameFilters: ["ZIP (*.zip)"]
        defaultSuffix: "zip"
        Component.onCompleted: open()
    }
}
)qml", QSize(900, 620));
        QStringList texts;
        ASSERT_TRUE(vesko::test::spinUntil([&] {
            texts = shownTexts(scene.window().contentItem());
            return texts.contains(QStringLiteral("Отмена"));
        })) << texts.join(QStringLiteral(" | ")).toStdString();
        // Qt 6.4's own save dialog accepts with its "Open" button.
        EXPECT_TRUE(texts.contains(QStringLiteral("Открыть"))) << texts.join(QStringLiteral(" | ")).toStdString();
        EXPECT_FALSE(texts.contains(QStringLiteral("Cancel")));
        EXPECT_FALSE(texts.contains(QStringLiteral("Open")));
        EXPECT_TRUE(texts.contains(QStringLiteral("Имя файла"))) << texts.join(QStringLiteral(" | ")).toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("Фильтр")));
        EXPECT_FALSE(texts.contains(QStringLiteral("File name")));
        // The dialog is a popup of the window: photographed once it is fully open.
        EXPECT_TRUE(vesko::test::settleWindows()) << "the dialog never finished opening";
        const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        EXPECT_TRUE(scene.window().grabWindow().save(dir + QStringLiteral("/file-dialog-ru.png")));
    }

    qDeleteAll(installed); // the other tests of this process see Qt's texts as they were
    EXPECT_EQ(standardButtonText(QDialogButtonBox::Cancel), QStringLiteral("Cancel"));
}

} // namespace

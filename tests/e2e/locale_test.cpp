// Russian whatever the system's locale: started under LANG=C, the running application's image
// picker of the problem report opens in the Pictures folder and Qt's own file dialog reads the
// files' dates in Russian, with every button named. The dialog is saved to
// <build>/screenshots/e2e-file-dialog-lang-c.png.
#include "dictationdesktop.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::e2e;

TEST(SystemLocale, UnderLangCTheImagePickerOpensInPicturesWithRussianDates)
{
    DictationDesktop desktop;
    QString error;
    ASSERT_TRUE(desktop.signIn(&error)) << error.toStdString();
    desktop.completeOnboarding();
    desktop.setAppEnvironment(QStringLiteral("LANG"), QStringLiteral("C"));
    desktop.setAppEnvironment(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    desktop.setAppEnvironment(QStringLiteral("LANGUAGE"), QString());

    // A picture from the fifth of March in the Pictures folder.
    const QDir home(desktop.root() + QStringLiteral("/home"));
    ASSERT_TRUE(home.mkpath(QStringLiteral("Pictures")));
    const QString picture = home.filePath(QStringLiteral("Pictures/снимок-экрана.png"));
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(picture));
    {
        QFile file(picture);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2026, 3, 5), QTime(12, 0), Qt::UTC), QFileDevice::FileModificationTime));
    }

    ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
    AppProcess *app = desktop.app();
    const qint64 pid = app->processId();
    ASSERT_TRUE(waitUntil([&] { return accessibleHeadings(pid).contains(QStringLiteral("Заметки")); }, 15s));
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Обратная связь — сообщить о проблеме или предложить идею")); }, 10s));
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Добавить изображения")); }, 10s))
        << accessibleTexts(pid).join(QStringLiteral(" | ")).toStdString();

    // The picture is listed: the dialog opened in Pictures, not in the working folder.
    const auto texts = [&] { return accessibleTexts(pid).join(QStringLiteral(" | ")); };
    ASSERT_TRUE(waitUntil([&] { return texts().contains(QStringLiteral("снимок-экрана.png")); }, 15s)) << texts().toStdString();
    // The picture's date as Russian writes it, not C's "3/5/26".
    EXPECT_TRUE(waitUntil([&] { return texts().contains(QStringLiteral("05.03.2026")); }, 10s)) << "no Russian date: " << texts().toStdString();
    EXPECT_FALSE(texts().contains(QStringLiteral("3/5/26"))) << texts().toStdString();
    // Its icon-only "up" button has a name too.
    EXPECT_TRUE(waitUntil([&] { return accessibleExtents(pid, QStringLiteral("На уровень вверх")).has_value(); }, 10s)) << texts().toStdString();
    QStringList unnamed;
    for (const QString &fault : accessibilityFaults(pid))
        if (fault.startsWith(QStringLiteral("unnamed")))
            unnamed << fault;
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u'\n').toStdString();
    EXPECT_TRUE(app->saveScreenshot(QStringLiteral("e2e-file-dialog-lang-c")));
    desktop.quit();
}

// GoogleTest main with a Qt application object. Tests that need widgets or a display run
// with QT_QPA_PLATFORM=xcb inside the test desktop; the others run offscreen.
#include <QApplication>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    std::unique_ptr<QCoreApplication> app;
    if (qEnvironmentVariable("VESKO_TEST_GUI") == QLatin1String("1"))
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vesko-tests"));
    return RUN_ALL_TESTS();
}

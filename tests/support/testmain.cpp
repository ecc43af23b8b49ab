// GoogleTest main with a Qt application object. Tests that need widgets or a display run
// with QT_QPA_PLATFORM=xcb inside the test desktop; the others run offscreen.
//
// One program holds every test of an area; CTest runs each group of its test files in a
// process of its own with `--vesko-files=<file>[,<file>...]` (paths from the source root), so
// a group keeps its own application object, environment and global state.
#include "queuedwork.h"
#include "runfolder.h"
#include "sanitized.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#if VESKO_ADDRESS_SANITIZED
#include <dlfcn.h>
#endif

namespace {

constexpr std::string_view filesFlag = "--vesko-files=";

std::vector<std::string> takeTestFiles(int &argc, char **argv)
{
    std::vector<std::string> files;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!argument.starts_with(filesFlag)) {
            argv[kept++] = argv[i];
            continue;
        }
        std::string_view list = argument.substr(filesFlag.size());
        while (!list.empty()) {
            const auto comma = list.find(',');
            files.emplace_back(list.substr(0, comma));
            list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return files;
}

// The compiler may name a file by its absolute path or relative to the build folder.
bool definedIn(std::string_view file, const std::vector<std::string> &files)
{
    for (const std::string &wanted : files) {
        if (file == wanted)
            return true;
        if (file.size() > wanted.size() && file.ends_with(wanted) && file[file.size() - wanted.size() - 1] == '/')
            return true;
    }
    return false;
}

// Narrows the run to the tests defined in `files`; false when none is.
bool selectTestFiles(const std::vector<std::string> &files)
{
    std::string filter;
    const ::testing::UnitTest &unit = *::testing::UnitTest::GetInstance();
    for (int s = 0; s < unit.total_test_suite_count(); ++s) {
        const ::testing::TestSuite &suite = *unit.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); ++t) {
            const ::testing::TestInfo &test = *suite.GetTestInfo(t);
            if (!definedIn(test.file(), files))
                continue;
            if (!filter.empty())
                filter += ':';
            filter += std::string(suite.name()) + '.' + test.name();
        }
    }
    if (filter.empty())
        return false;
    GTEST_FLAG_SET(filter, filter);
    return true;
}

// Under AddressSanitizer, Mesa's software GL driver stays loaded to the end. It keeps blocks
// for the whole process and is unloaded when the display closes; after that nothing the leak
// check scans refers to them and their code has no module name, so they would be reported as
// leaks that no suppression could name. Loaded once more with RTLD_NODELETE, it stays mapped.
void keepSoftwareGLDriverLoaded()
{
#if VESKO_ADDRESS_SANITIZED && defined(VESKO_DRI_DRIVERS_DIR)
    QStringList folders = qEnvironmentVariable("LIBGL_DRIVERS_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    folders.append(QStringLiteral(VESKO_DRI_DRIVERS_DIR));
    for (const QString &folder : std::as_const(folders)) {
        if (dlopen(QFile::encodeName(folder + QStringLiteral("/swrast_dri.so")).constData(), RTLD_NOW | RTLD_NODELETE))
            return;
    }
#endif
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const std::vector<std::string> files = takeTestFiles(argc, argv);
    // An explicit --gtest_filter (a test that runs itself as a child, or a person) wins.
    if (!files.empty() && GTEST_FLAG_GET(filter) == "*" && !selectTestFiles(files)) {
        std::cerr << "none of this program's tests is defined in the files of --vesko-files\n";
        return 1;
    }
    vesko::test::takeRunTemporaryFolder();
    std::unique_ptr<QCoreApplication> app;
    if (qEnvironmentVariable("VESKO_TEST_GUI") == QLatin1String("1")) {
        keepSoftwareGLDriverLoaded();
        app = std::make_unique<QApplication>(argc, argv);
    } else
        app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vesko-tests"));
    const int result = RUN_ALL_TESTS();
    // The last tests' teardowns may have cancelled work whose resumption is still queued.
    vesko::finishQueuedWork();
    return result;
}

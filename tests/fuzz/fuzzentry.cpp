#include "fuzzentry.h"

#include <media/mediamodule.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace vesko::fuzz {

namespace {

QTemporaryDir &scratch()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/vesko-fuzz-XXXXXX"));
    return dir;
}

} // namespace

void setUp()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // Every dropped input logs once; at millions of inputs that is all the fuzzer would do.
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    qputenv("QT_LOGGING_RULES", "*=false");
    // Readers that find their folders themselves find them here, never in the person's home.
    const QString root = scratch().path();
    for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const QString folder = root + QLatin1Char('/') + QString::fromLatin1(name).toLower();
        QDir().mkpath(folder);
        qputenv(name, QFile::encodeName(folder));
    }
    static int argc = 1;
    static char name[] = "vesko-fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

void requireMediaModule()
{
    static const bool opened = [] {
        try {
            (void)media::module();
            return true;
        } catch (const media::ModuleUnavailable &error) {
            std::fprintf(stderr, "fuzz: %s\n", error.what());
            return false;
        }
    }();
    if (!opened)
        std::abort();
}

QString scratchPath(const QString &name) { return scratch().filePath(name); }

QString writeScratch(const QString &name, const QByteArray &bytes)
{
    const QString path = scratchPath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort(); // the scratch folder is ours; failing here is no finding of the reader
    file.write(bytes);
    return path;
}

std::pair<QByteArray, QByteArray> splitAtNul(const QByteArray &input)
{
    const qsizetype nul = input.indexOf('\0');
    if (nul < 0)
        return {input, {}};
    return {input.left(nul), input.mid(nul + 1)};
}

} // namespace vesko::fuzz

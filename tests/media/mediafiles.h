#pragma once
// What the media module's tests read: a file of one format in the test's folder, and whether
// a library is mapped into this process.
#include "mediafixtures.h"
#include "testenvironment.h"

#include <QFile>

#include <filesystem>

namespace vesko::test {

inline QString mediaFile(const TestEnvironment &env, test::media::Kind kind)
{
    const QString path = env.root() + QStringLiteral("/sound.") + QString::fromLatin1(test::media::info(kind).extension);
    TestEnvironment::writeFile(path, test::media::phrase(kind));
    return path;
}

inline std::filesystem::path nativePath(const QString &path) { return QFile::encodeName(path).toStdString(); }

/// Whether a mapping of this process's memory names `library`.
inline bool mapped(const QString &library)
{
    return QString::fromUtf8(TestEnvironment::readFile(QStringLiteral("/proc/self/maps"))).contains(QLatin1Char('/') + library);
}

} // namespace vesko::test

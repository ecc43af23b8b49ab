/*
 * Points the XDG folders of the process into a temporary folder and puts the earlier values back
 * on destruction. The constructor records each variable before overwriting it, and the destructor
 * replays that record. The environment belongs to the whole process, so objects whose lifetimes
 * overlap must be destroyed in reverse order. The static helpers take any path and need no object.
 */
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace vesko::test {

TestEnvironment::TestEnvironment()
{
    const std::pair<const char *, QString> vars[] = {
        {"XDG_DATA_HOME", dataHome()},
        {"XDG_CONFIG_HOME", configHome()},
        {"XDG_STATE_HOME", stateHome()},
        {"XDG_CACHE_HOME", root() + QStringLiteral("/cache")},
        {"XDG_RUNTIME_DIR", runtimeDir()},
    };
    for (const auto &[name, value] : vars) {
        // An unset variable is kept as nullopt, apart from one set to an empty value, so that the
        // destructor can restore either state exactly.
        m_saved[name] = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
        // mkpath() leaves the permissions to the umask; the chmod makes them 0700, which the XDG
        // specification demands of the runtime folder.
        QDir().mkpath(value);
        ::chmod(QFile::encodeName(value).constData(), 0700);
        qputenv(name, QFile::encodeName(value));
    }
}

TestEnvironment::~TestEnvironment()
{
    // Runs before the members are destroyed, so no variable still points into the folder when
    // m_dir removes it.
    for (const auto &[name, value] : m_saved) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
}

QByteArray TestEnvironment::readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void TestEnvironment::writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

int TestEnvironment::mode(const QString &path)
{
    struct stat st {};
    // lstat() does not follow links: for a symbolic link the result is the link's own mode.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // Drops the file type and keeps the setuid, setgid and sticky bits: 0100600 becomes 0600.
    return int(st.st_mode & 07777);
}

} // namespace vesko::test

#pragma once
// Per-test temporary home: XDG_DATA_HOME ("Application Support"), XDG_CONFIG_HOME, XDG_STATE_HOME,
// XDG_CACHE_HOME and XDG_RUNTIME_DIR point into one temporary folder for the lifetime of
// the object, and are restored afterwards.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace vesko::test {

class TestEnvironment {
public:
    TestEnvironment();
    ~TestEnvironment();

    QString root() const { return m_dir.path(); }
    QString dataHome() const { return root() + QStringLiteral("/data"); }
    QString configHome() const { return root() + QStringLiteral("/config"); }
    QString stateHome() const { return root() + QStringLiteral("/state"); }
    QString runtimeDir() const { return root() + QStringLiteral("/runtime"); }

    /// Reads a whole file; empty when missing.
    static QByteArray readFile(const QString &path);
    static void writeFile(const QString &path, const QByteArray &bytes);
    /// The permission bits of a path (e.g. 0700), or -1.
    static int mode(const QString &path);

private:
    QTemporaryDir m_dir;
    std::map<QByteArray, std::optional<QByteArray>> m_saved;
};

/// A fixture that gives each test its own TestEnvironment.
class IsolatedTest : public ::testing::Test {
protected:
    TestEnvironment env;
};

} // namespace vesko::test

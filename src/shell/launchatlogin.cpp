/*
 * Turns starting at login on and off by writing or deleting a desktop entry in the autostart
 * folder, and reports the state from what is on disk. Two paths count, the current entry and the
 * former one: reading accepts either, and a change leaves at most the current one when its steps
 * succeed. The answer is cached until a change or until the application becomes active.
 */
#include "launchatlogin.h"

#include "desktopentry.h"
#include "logging.h"
#include "paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <cerrno>

VESKO_LOGGING_CATEGORY(lcLaunchAtLogin, "LaunchAtLogin")

namespace vesko::shell {

LaunchAtLogin &LaunchAtLogin::shared()
{
    static LaunchAtLogin instance = [] {
        LaunchAtLogin l(QCoreApplication::applicationFilePath());
        return l;
    }();
    // Runs once per process, so the first call has to come after the QGuiApplication is created;
    // otherwise activation never marks the status stale.
    static const bool subscribed = [] {
        if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            QObject::connect(app, &QGuiApplication::applicationStateChanged, app, [](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive)
                    instance.markStale();
            });
        }
        return true;
    }();
    Q_UNUSED(subscribed);
    return instance;
}

LaunchAtLogin::LaunchAtLogin(QString executable)
    : m_executable(std::move(executable))
{
}

namespace {
QString autostartFolderPath()
{
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored like an unset one, as the base directory rules
    // require.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart/");
}

bool removeAutostartEntry(const QString &path, int &code)
{
    // exists() follows links and reports a dangling one as absent, so links are tested separately.
    // A path with nothing there counts as success.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return true;
    if (QFile::remove(path))
        return true;
    // EIO stands in when errno is 0, so a failure always carries a non-zero code.
    code = errno ? errno : EIO;
    return false;
}
} // namespace

QString LaunchAtLogin::entryPath()
{
    return autostartFolderPath() + QLatin1String(paths::applicationId) + QStringLiteral(".desktop");
}

QString LaunchAtLogin::formerEntryPath() { return autostartFolderPath() + QStringLiteral("vesko.desktop"); }

QString LaunchAtLogin::execLine(const QString &executable)
{
    // Desktop entry quoting: the argument in double quotes, with ", `, $ and \ escaped, and %
    // doubled so it is not read as a field code. Not g_shell_quote: its single quotes are
    // reserved characters of the entry format, which desktop-file-validate refuses. The file's
    // own string escaping is GKeyFile's.
    QString escaped;
    // For example, /opt/a$b%c becomes "/opt/a\$b%%c", with the double quotes included.
    for (QChar c : executable) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    escaped.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

LaunchAtLogin::Status LaunchAtLogin::status()
{
    if (!m_cached)
        m_cached = readStatus();
    return *m_cached;
}

LaunchAtLogin::Status LaunchAtLogin::readStatus()
{
    ++m_diskReads;
    const Status current = readStatus(entryPath());
    // The former entry is consulted unless the current one is enabled, so the switch reads as on
    // while either would start the application.
    return current == Status::Enabled ? current : readStatus(formerEntryPath());
}

LaunchAtLogin::Status LaunchAtLogin::readStatus(const QString &path)
{
    // A file that is no entry starts nothing at login.
    const auto entry = readDesktopEntry(path);
    // The GNOME key disables the entry only when it reads exactly "false"; an entry without the
    // key counts as enabled.
    if (!entry || entry->flag(QStringLiteral("Hidden")) || entry->value(QStringLiteral("X-GNOME-Autostart-enabled")) == u"false")
        return Status::NotRegistered;
    return Status::Enabled;
}

void LaunchAtLogin::setEnabled(bool enabled)
{
    const QString path = entryPath();
    bool ok = true;
    int code = 0;
    if (enabled) {
        // In Exec the tray argument stays outside the quotes, as in "/usr/bin/vesko" --autostart,
        // so it arrives as an argument of its own.
        const QByteArray entry = desktopEntryText({
            {QStringLiteral("Type"), QStringLiteral("Application")},
            {QStringLiteral("Name"), QStringLiteral("Vesko")},
            {QStringLiteral("Comment"), QStringLiteral("Voice dictation")},
            {QStringLiteral("Comment[ru]"), QStringLiteral("Голосовой ввод")},
            {QStringLiteral("Exec"), execLine(m_executable) + u' ' + QLatin1String(kTrayArgument)},
            {QStringLiteral("Icon"), QLatin1String(paths::applicationId)},
            {QStringLiteral("Terminal"), QStringLiteral("false")},
            {QStringLiteral("X-GNOME-Autostart-enabled"), QStringLiteral("true")},
        });
        QString error;
        ok = QDir().mkpath(QFileInfo(path).absolutePath()) && paths::writeFileAtomically(path, entry, &error);
        code = ok ? 0 : (errno ? errno : EIO);
        // The former entry goes only after the new one is written; if writing fails, an existing
        // registration is kept. Left in place, it would start the application a second time at
        // login.
        if (ok)
            ok = removeAutostartEntry(formerEntryPath(), code);
    } else {
        ok = removeAutostartEntry(path, code);
        // The call stands left of && so that the second removal is tried even when the first
        // failed. If both fail, the code logged is the later one.
        ok = removeAutostartEntry(formerEntryPath(), code) && ok;
    }
    if (!ok)
        qCCritical(lcLaunchAtLogin, "Launch at login %s failed: %ld", enabled ? "register" : "unregister", long(code));
    // Dropped after a failure too, since a change may have been carried out in part.
    m_cached.reset();
}

} // namespace vesko::shell

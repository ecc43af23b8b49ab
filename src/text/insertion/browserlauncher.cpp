/*
 * Decides whether a running program needs the accessibility switch, and writes, lists and deletes
 * marked desktop entries that pass it. install() finds a source entry, has launcherEntry() rewrite
 * its text, and saves the result under the same id in the person's applications folder. The mark
 * line in the file is the only record of ownership: installed(), install() and remove() read it
 * from disk each time. BrowserLauncherList shows those files as rows and reads them again when the
 * watched folder changes.
 */
#include "browserlauncher.h"

#include "desktopentry.h"
#include "logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSaveFile>
#include <QStandardPaths>

namespace vesko::browserlauncher {

VESKO_LOGGING_CATEGORY(lcLauncher, "BrowserLauncher")

namespace {
// Written by launcherEntry() and looked for by isLauncher(). With another value, launchers already
// on disk would no longer be listed, replaced or removed.
const QByteArray kMark = QByteArrayLiteral("X-Vesko-Launcher=true");

QString applicationsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications");
}

// The id becomes a file name, and the allowed characters hold no slash, so the path stays inside
// the applications folder: "org.chromium.Chromium" passes, "../x" does not.
bool validId(const QString &id)
{
    static const QString allowed = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-");
    return !id.isEmpty() && id.size() < 256 && !id.startsWith(u'.')
        && std::all_of(id.cbegin(), id.cend(), [](QChar c) { return allowed.contains(c); });
}

// Empty stands for a file that is missing, unreadable or over the limit (1 MiB by default) as well
// as for an empty one. An empty text is neither a launcher nor a usable entry, so callers refuse
// it.
QByteArray readFile(const QString &path, qint64 limit = 1 << 20)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > limit)
        return {};
    return file.readAll();
}

/// The program an Exec value starts, as its first word (quotes kept out).
QString firstWord(const QByteArray &exec)
{
    const QByteArray trimmed = exec.trimmed();
    if (trimmed.startsWith('"')) {
        // The search starts after the opening quote. Without a closing one, everything after the
        // opening quote is the program.
        const qsizetype end = trimmed.indexOf('"', 1);
        return QString::fromUtf8(end > 0 ? trimmed.mid(1, end - 1) : trimmed.mid(1));
    }
    const qsizetype space = trimmed.indexOf(' ');
    return QString::fromUtf8(space < 0 ? trimmed : trimmed.left(space));
}

QByteArray withSwitch(const QByteArray &exec)
{
    // A value that has the switch already comes back untouched, so it is never added twice.
    if (exec.contains(kSwitch))
        return exec;
    const QByteArray trimmed = exec.trimmed();
    qsizetype end = 0;
    if (trimmed.startsWith('"')) {
        end = trimmed.indexOf('"', 1);
        // One past the closing quote, so the switch lands after the whole quoted path. For the
        // unquoted "chromium %U" the end is 8, which gives "chromium
        // --force-renderer-accessibility %U".
        end = end < 0 ? trimmed.size() : end + 1;
    } else {
        end = trimmed.indexOf(' ');
        if (end < 0)
            end = trimmed.size();
    }
    return trimmed.left(end) + ' ' + kSwitch + trimmed.mid(end);
}
} // namespace

// An exact, case-sensitive comparison with the whole identity; a name that merely contains one of
// these does not count.
bool isChromiumFamily(const QString &identity)
{
    static const QStringList ids{
        QStringLiteral("chromium"), QStringLiteral("chromium-browser"), QStringLiteral("org.chromium.Chromium"),
        QStringLiteral("google-chrome"), QStringLiteral("google-chrome-stable"), QStringLiteral("google-chrome-beta"),
        QStringLiteral("com.google.Chrome"), QStringLiteral("brave-browser"), QStringLiteral("com.brave.Browser"),
        QStringLiteral("microsoft-edge"), QStringLiteral("com.microsoft.Edge"), QStringLiteral("vivaldi-stable"),
        QStringLiteral("com.vivaldi.Vivaldi"), QStringLiteral("opera"), QStringLiteral("yandex-browser"),
        QStringLiteral("yandex-browser-stable"), QStringLiteral("ru.yandex.Browser"),
    };
    return ids.contains(identity);
}

bool buildsPageTreeOnRequest(qint32 pid, const QString &identity)
{
    const QString proc = QStringLiteral("/proc/") + QString::number(pid);
    // The kernel separates the arguments with NUL bytes, so the split below compares whole
    // arguments. This comes first because a browser already running with the switch needs no
    // launcher, whatever its identity.
    const QByteArray commandLine = readFile(proc + QStringLiteral("/cmdline"), 1 << 16);
    if (commandLine.split('\0').contains(QByteArray(kSwitch)))
        return false;
    if (isChromiumFamily(identity))
        return true;
    // The link cannot be read once the process is gone or when it belongs to another user; the
    // answer is then no.
    const QString executable = QFileInfo(proc + QStringLiteral("/exe")).symLinkTarget();
    if (executable.isEmpty())
        return false;
    const QString name = QFileInfo(executable).fileName();
    if (name == QLatin1String("chromium") || name == QLatin1String("chrome") || name == QLatin1String("electron"))
        return true;
    // An Electron application keeps its code beside its executable.
    const QString folder = QFileInfo(executable).absolutePath() + QStringLiteral("/resources/");
    return QFileInfo::exists(folder + QStringLiteral("app.asar")) || QFileInfo::exists(folder + QStringLiteral("electron.asar"));
}

// Goes through the text once, line by line, copying what it does not change. Exec lines are
// rewritten in every group, so actions such as a new window get the switch too.
std::optional<QByteArray> launcherEntry(const QByteArray &original)
{
    const QList<QByteArray> lines = original.split('\n');
    QList<QByteArray> out;
    // The mark closes the main group, after its last line that is not blank.
    const auto mark = [&out] {
        qsizetype at = out.size();
        while (at > 0 && out.at(at - 1).trimmed().isEmpty())
            --at;
        out.insert(at, kMark);
    };
    bool inMain = false;
    bool sawMain = false;
    bool sawExec = false;
    for (const QByteArray &line : lines) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('[')) {
            // The next group's header is not in the output yet, so the mark still lands in the
            // main group, above the blank lines that separate the two.
            if (inMain)
                mark();
            inMain = trimmed == "[Desktop Entry]";
            sawMain = sawMain || inMain;
            out.append(line);
            continue;
        }
        // Keys of Vesko's own are written once, by this.
        if (trimmed.startsWith("X-Vesko-Launcher"))
            continue;
        // Comparing the key up to the equals sign allows "Exec = chromium" and leaves out longer
        // keys that only begin with Exec.
        if (trimmed.startsWith("Exec") && trimmed.indexOf('=') > 0
            && trimmed.left(trimmed.indexOf('=')).trimmed() == "Exec") {
            const qsizetype equals = line.indexOf('=');
            const QByteArray value = line.mid(equals + 1);
            // An Exec without a program is copied as it is and does not count as found; the switch
            // would otherwise become the program.
            if (firstWord(value).isEmpty()) {
                out.append(line);
                continue;
            }
            out.append(QByteArrayLiteral("Exec=") + withSwitch(value));
            sawExec = true;
            continue;
        }
        out.append(line);
    }
    // When the main group is the last one, no later header has closed it.
    if (inMain)
        mark();
    if (!sawMain || !sawExec)
        return std::nullopt;
    // A text ending in a newline splits into a last empty line; dropping the blanks leaves exactly
    // one newline at the end.
    while (!out.isEmpty() && out.constLast().trimmed().isEmpty())
        out.removeLast();
    return out.join('\n') + '\n';
}

bool isLauncher(const QByteArray &text)
{
    for (const QByteArray &line : text.split('\n'))
        if (line.trimmed() == kMark)
            return true;
    return false;
}

QList<Launcher> installed()
{
    QList<Launcher> out;
    const QDir folder(applicationsFolder());
    for (const QString &file : folder.entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name)) {
        const QString path = folder.filePath(file);
        if (!isLauncher(readFile(path)))
            continue;
        const auto entry = readDesktopEntry(path);
        // The 8 characters cut off are ".desktop". An entry that cannot be parsed is still listed,
        // under its id, so it can be removed.
        out.append({file.chopped(8), entry ? entry->localized(QStringLiteral("Name")) : file.chopped(8), path});
    }
    return out;
}

std::optional<QString> install(const QString &id)
{
    if (!validId(id))
        return QStringLiteral("У этой программы нет ярлыка, который Vesko может повторить.");
    const QString target = applicationsFolder() + u'/' + id + QStringLiteral(".desktop");
    const QByteArray existing = readFile(target);
    // A file that exists but could not be read gives an empty text, counts as the person's own and
    // is not overwritten.
    if (QFileInfo::exists(target) && !isLauncher(existing))
        return QStringLiteral("У тебя уже есть свой ярлык этой программы, Vesko его не меняет.");
    // The system's entry, the first of the folders after this person's own.
    QString source;
    const QStringList folders = applicationFolders();
    for (const QString &dir : folders) {
        const QString candidate = dir + u'/' + id + QStringLiteral(".desktop");
        // Passing over the target makes a repeated install start from the system's current entry
        // instead of copying the earlier launcher.
        if (QFileInfo(candidate).absoluteFilePath() == QFileInfo(target).absoluteFilePath())
            continue;
        if (QFileInfo::exists(candidate)) {
            source = candidate;
            break;
        }
    }
    const auto text = source.isEmpty() ? std::nullopt : launcherEntry(readFile(source));
    if (!text)
        return QStringLiteral("У этой программы нет ярлыка, который Vesko может повторить.");
    QDir().mkpath(applicationsFolder());
    // QSaveFile replaces the target only on commit, so a failed or short write leaves an earlier
    // launcher as it was.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly) || file.write(*text) != text->size() || !file.commit())
        return QStringLiteral("Не удалось записать ярлык в папку программ.");
    qCInfo(lcLauncher).noquote() << "Launcher made:" << target;
    return std::nullopt;
}

// A launcher that is already gone counts as success; a file without the mark stays and gives
// false.
bool remove(const QString &id)
{
    if (!validId(id))
        return false;
    const QString path = applicationsFolder() + u'/' + id + QStringLiteral(".desktop");
    if (!QFileInfo::exists(path))
        return true;
    if (!isLauncher(readFile(path)))
        return false;
    const bool removed = QFile::remove(path);
    qCInfo(lcLauncher).noquote() << "Launcher removed:" << path << removed;
    return removed;
}

} // namespace vesko::browserlauncher

namespace vesko {

BrowserLauncherList::BrowserLauncherList(QObject *parent)
    : ListModel(parent)
    , m_watcher(new QFileSystemWatcher(this))
{
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        // Watching comes before reading: once the folder has been created, the watch moves from
        // its parent to it, and a change made during the listing is still reported.
        watch();
        reload();
    });
    watch();
    reload();
}

void BrowserLauncherList::watch()
{
    // The folder, or its parent until it is made.
    const QString folder = browserlauncher::applicationsFolder();
    const QString watched = QFileInfo::exists(folder) ? folder : QFileInfo(folder).absolutePath();
    if (!m_watcher->directories().contains(watched)) {
        // QFileSystemWatcher warns when given an empty list to remove.
        if (!m_watcher->directories().isEmpty())
            m_watcher->removePaths(m_watcher->directories());
        m_watcher->addPath(watched);
    }
}

QHash<int, QByteArray> BrowserLauncherList::roleNames() const
{
    return {{IdRole, "launcherId"}, {NameRole, "name"}};
}

void BrowserLauncherList::reload()
{
    updateRows(m_rows, browserlauncher::installed(), &browserlauncher::Launcher::id);
}

// The rows are read again even when the removal failed, so the list shows what is on disk.
void BrowserLauncherList::remove(const QString &id)
{
    browserlauncher::remove(id);
    reload();
}

QVariant BrowserLauncherList::rowData(int row, int role) const
{
    const auto &launcher = m_rows.at(row);
    switch (role) {
    case IdRole: return launcher.id;
    case NameRole: return launcher.name;
    default: return {};
    }
}

} // namespace vesko

#include "moc_browserlauncher.cpp"

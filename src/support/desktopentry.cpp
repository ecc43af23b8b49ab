// GLib's headers name struct members "signals", which Qt defines as a keyword (and a
// precompiled Qt header may already be in).
#pragma push_macro("signals")
#undef signals
#include <gio/gdesktopappinfo.h>
#pragma pop_macro("signals")

#include "desktopentry.h"

#include <cstring>

#include "logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>

namespace vesko {

VESKO_LOGGING_CATEGORY(lcDesktopEntry, "DesktopEntry")

namespace {

// An entry of exactly 1048576 bytes is still read; one byte more is refused.
constexpr qint64 kLargestEntry = 1 << 20;

// Resolves the escapes in one pass from left to right, so a character that one escape yields never
// starts another: `\\s` gives a backslash and an "s", not a backslash and a space. A backslash at
// the very end has nothing to escape and stays.
QString unescaped(const QString &raw)
{
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (c != u'\\' || i + 1 == raw.size()) {
            out += c;
            continue;
        }
        const QChar next = raw[++i];
        switch (next.unicode()) {
        case u's': out += u' '; break;
        case u'n': out += u'\n'; break;
        case u't': out += u'\t'; break;
        case u'r': out += u'\r'; break;
        case u'\\': out += u'\\'; break;
        // For `\"` both characters stay, since the shell parsing in execProgram() still needs the
        // backslash.
        default: // not a string escape: kept for the reader of the value (Exec quoting)
            out += c;
            out += next;
        }
    }
    return out;
}

} // namespace

// An empty translation counts as missing: with an empty "Name[ru]" and "Name=Files" the result is
// "Files". A key that is absent altogether gives an empty string.
QString DesktopEntry::localized(const QString &key) const
{
    for (const char *suffix : {"[ru_RU]", "[ru]"}) {
        const auto it = values.constFind(key + QLatin1String(suffix));
        if (it != values.constEnd() && !it->isEmpty())
            return *it;
    }
    return value(key);
}

QString DesktopEntry::execProgram() const
{
    const QByteArray exec = value(QStringLiteral("Exec")).toUtf8();
    if (exec.isEmpty())
        return {};
    gchar **argv = nullptr;
    gint argc = 0;
    // Text that GLib cannot split, such as an unclosed quote, yields an empty name like a missing
    // Exec.
    if (!g_shell_parse_argv(exec.constData(), &argc, &argv, nullptr))
        return {};
    // "env NAME=value program ...", as entries that pin an environment (Vesko's own) start.
    gint first = 0;
    // For `env LANG=ru /usr/bin/foo %U` the index skips "env" and "LANG=ru", stops at 2, and "foo"
    // is returned. If only assignments follow, it reaches argc and the result is empty.
    if (argc > 0 && QFileInfo(QString::fromUtf8(argv[0])).fileName() == QLatin1String("env")) {
        first = 1;
        while (first < argc && std::strchr(argv[first], '=') && argv[first][0] != '-')
            ++first;
    }
    const QString program = first < argc ? QFileInfo(QString::fromUtf8(argv[first])).fileName() : QString();
    g_strfreev(argv);
    return program;
}

std::optional<DesktopEntry> readDesktopEntry(const QString &path)
{
    QFile file(path);
    // The read below is bounded as well, so a file that grows after this check still cannot bring
    // in more than the limit.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestEntry)
        return std::nullopt;
    DesktopEntry entry;
    entry.path = path;
    entry.id = QFileInfo(path).fileName();
    // sizeof counts the terminating zero, so 9 - 1 = 8 characters go.
    if (entry.id.endsWith(QLatin1String(".desktop")))
        entry.id.chop(int(sizeof(".desktop") - 1));
    bool inEntry = false;
    bool seenEntry = false;
    for (const QByteArray &raw : file.read(kLargestEntry).split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'[')) {
            // Any other header, such as "[Desktop Action new]", switches collecting off, so an
            // action's Name or Exec never mixes with the main group's keys.
            inEntry = line == QLatin1String("[Desktop Entry]");
            seenEntry |= inEntry;
            continue;
        }
        if (!inEntry || line.startsWith(u'#'))
            continue;
        // A line without "=" or with nothing before it holds no key and is skipped.
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        // The value is trimmed before its escapes are resolved, so a leading space written as `\s`
        // survives.
        if (!entry.values.contains(key))
            entry.values.insert(key, unescaped(line.mid(eq + 1).trimmed()));
    }
    if (!seenEntry)
        return std::nullopt;
    return entry;
}

QStringList applicationFolders()
{
    return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

std::optional<QString> findDesktopEntry(const QString &id)
{
    // A slash is not in the accepted set, so an id cannot lead into another folder; the second
    // test also refuses dots in a row, as in "a..b".
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._-]*$"));
    if (!valid.match(id).hasMatch() || id.contains(QLatin1String("..")))
        return std::nullopt;
    for (const QString &folder : applicationFolders()) {
        const QString path = folder + u'/' + id + QStringLiteral(".desktop");
        if (QFileInfo(path).isFile())
            return path;
    }
    return std::nullopt;
}

std::vector<DesktopEntry> installedDesktopEntries()
{
    std::vector<DesktopEntry> found;
    QSet<QString> seen;
    for (const QString &folder : applicationFolders()) {
        const QDir dir(folder);
        for (const QString &file : dir.entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name)) {
            if (seen.contains(file))
                continue;
            // The name is marked before the entry is read, so an unreadable file still hides one
            // of the same name in a later folder.
            seen.insert(file);
            if (auto entry = readDesktopEntry(dir.filePath(file)))
                found.push_back(std::move(*entry));
        }
    }
    return found;
}

QByteArray desktopEntryText(const std::vector<std::pair<QString, QString>> &keys)
{
    GKeyFile *file = g_key_file_new();
    for (const auto &[key, value] : keys)
        g_key_file_set_string(file, G_KEY_FILE_DESKTOP_GROUP, key.toUtf8().constData(), value.toUtf8().constData());
    gsize length = 0;
    gchar *data = g_key_file_to_data(file, &length, nullptr);
    // The length comes from GLib, and QByteArray takes its own copy, so the buffer can be freed
    // next.
    const QByteArray text(data, qsizetype(length));
    g_free(data);
    g_key_file_free(file);
    return text;
}

std::vector<DesktopEntry> shownApplicationEntries()
{
    std::vector<DesktopEntry> found;
    GList *all = g_app_info_get_all();
    for (GList *item = all; item; item = item->next) {
        auto *info = static_cast<GAppInfo *>(item->data);
        if (!G_IS_DESKTOP_APP_INFO(info) || !g_app_info_should_show(info))
            continue;
        // The name belongs to `info`, which the list keeps alive; that is why the list is released
        // only after the loop.
        const char *file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info));
        if (!file)
            continue;
        if (auto entry = readDesktopEntry(QFile::decodeName(file)))
            found.push_back(std::move(*entry));
    }
    g_list_free_full(all, g_object_unref);
    std::sort(found.begin(), found.end(), [](const DesktopEntry &a, const DesktopEntry &b) { return a.id < b.id; });
    return found;
}

bool launchDesktopEntry(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    GDesktopAppInfo *info = g_desktop_app_info_new_from_filename(native.constData());
    if (!info) {
        qCWarning(lcDesktopEntry, "not a launchable application entry");
        return false;
    }
    GError *error = nullptr;
    // The two null arguments mean no files to open and no launch context.
    const bool launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
    if (!launched) {
        qCWarning(lcDesktopEntry, "launch failed: %s", error ? error->message : "unknown");
        g_clear_error(&error);
    }
    g_object_unref(info);
    return launched;
}

} // namespace vesko

/*
 * Reads and writes one GNOME custom shortcut by running the gsettings program as a child process,
 * and reads the keyboard's repeat settings the same way. Each operation is a coroutine that awaits
 * run() for one gsettings call after another, so the event loop goes on between them, and the
 * object has to outlive the operation. An entry counts as installed only when its path is in
 * GNOME's list: install() fills the entry before listing it, and remove() unlists it before
 * clearing it. The static helpers turn chords, commands and path lists into the texts gsettings
 * takes and back.
 */
#include "gnomeshortcut.h"

#include "logging.h"
#include "portalhotkeytap.h"

#include <QCoroProcess>
#include <QProcess>

#include <memory>

VESKO_LOGGING_CATEGORY(lcGnomeShortcut, "Hotkey")

namespace vesko::hotkey {

namespace {

// gsettings addresses a relocatable schema as schema:path, so the entry's own keys are reached
// only with the path appended.
QString entry() { return GnomeShortcut::kEntrySchema + QLatin1Char(':') + GnomeShortcut::kPath; }

/// The arguments of a gsettings call. No braced list: GCC 12 cannot keep one alive across a
/// co_await.
template<typename... Arguments>
QStringList argv(const Arguments &...arguments)
{
    QStringList out;
    (out << ... << arguments);
    return out;
}

/// A GVariant text of type s: gsettings parses what it is given, so a command that starts
/// with a quote would not be taken as a plain string.
QString variantString(QString text)
{
    // Backslashes go first: done second, this would double the ones added before quotes. The text
    // it's becomes 'it\'s'.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// Logged outside the coroutines: a logging statement's own types cannot live in their frames.
void logFailure(const QString &command, const QByteArray &error)
{
    qCInfo(lcGnomeShortcut).noquote() << "gsettings" << command << "failed:" << QString::fromUtf8(error).trimmed();
}

void logChange(const QString &binding)
{
    if (binding.isEmpty())
        qCInfo(lcGnomeShortcut) << "GNOME shortcut for dictation removed";
    else
        qCInfo(lcGnomeShortcut).noquote() << "GNOME shortcut for dictation set:" << binding;
}

QString unquoted(const QString &text)
{
    // Undoes only the outer single quotes of what gsettings prints, after dropping the trailing
    // newline; escapes inside stay as printed.
    const QString trimmed = text.trimmed();
    if (trimmed.size() >= 2 && trimmed.front() == QLatin1Char('\'') && trimmed.back() == QLatin1Char('\''))
        return trimmed.mid(1, trimmed.size() - 2);
    return trimmed;
}

} // namespace

bool GnomeShortcut::isGnomeSession()
{
    // The variable is a colon-separated list, so "ubuntu:GNOME" matches on its second part. Unset
    // or empty, it gives no parts and the answer is false.
    const QStringList desktops = qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &desktop : desktops)
        if (desktop.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString GnomeShortcut::binding(const Hotkey &chord)
{
    // The last part of the trigger is the key and those before it are modifiers: "CTRL+ALT+d"
    // becomes "<Control><Alt>d". An empty result means the chord has no trigger, and install()
    // then refuses it.
    const QString trigger = portalTrigger(chord.keyCode, chord.modifiers);
    if (trigger.isEmpty())
        return {};
    QStringList parts = trigger.split(QLatin1Char('+'));
    const QString key = parts.takeLast();
    QString out;
    for (const QString &part : parts) {
        if (part == QLatin1String("SHIFT"))
            out += QStringLiteral("<Shift>");
        else if (part == QLatin1String("CTRL"))
            out += QStringLiteral("<Control>");
        else if (part == QLatin1String("ALT"))
            out += QStringLiteral("<Alt>");
        else if (part == QLatin1String("LOGO"))
            out += QStringLiteral("<Super>");
    }
    return out + key;
}

QString GnomeShortcut::command(const QString &executable)
{
    // GNOME splits the command as a shell would: the path in single quotes, each ' closed,
    // escaped and reopened.
    QString quoted = executable;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    // For /opt/it's/vesko the whole command reads '/opt/it'\''s/vesko' --dictation.
    return QLatin1Char('\'') + quoted + QStringLiteral("' --dictation");
}

std::optional<QStringList> GnomeShortcut::parsePaths(const QString &text)
{
    // Anything unexpected gives nullopt, never a partial list: install() and remove() write the
    // list back whole, so a path lost here would drop someone else's shortcut.
    QString rest = text.trimmed();
    // An empty array is printed with its type, "@as []"; without the prefix it parses to an empty
    // list, which is not a failure.
    if (rest.startsWith(QLatin1String("@as")))
        rest = rest.mid(3).trimmed();
    if (!rest.startsWith(QLatin1Char('[')) || !rest.endsWith(QLatin1Char(']')))
        return std::nullopt;
    rest = rest.mid(1, rest.size() - 2).trimmed();
    QStringList paths;
    qsizetype at = 0;
    while (at < rest.size()) {
        const QChar quote = rest.at(at);
        if (quote != QLatin1Char('\'') && quote != QLatin1Char('"'))
            return std::nullopt;
        const qsizetype end = rest.indexOf(quote, at + 1);
        if (end < 0)
            return std::nullopt;
        const QString path = rest.mid(at + 1, end - at - 1);
        // Object paths: never an escape, a quote or a control character.
        for (const QChar c : path)
            if (c == QLatin1Char('\\') || c == QLatin1Char('\'') || c == QLatin1Char('"') || c.unicode() < 0x20)
                return std::nullopt;
        paths << path;
        at = end + 1;
        while (at < rest.size() && rest.at(at).isSpace())
            ++at;
        if (at == rest.size())
            break;
        if (rest.at(at) != QLatin1Char(','))
            return std::nullopt;
        // A comma must be followed by another path, so "['/a/',]" is refused.
        ++at;
        while (at < rest.size() && rest.at(at).isSpace())
            ++at;
        if (at == rest.size())
            return std::nullopt;
    }
    return paths;
}

QString GnomeShortcut::formatPaths(const QStringList &paths)
{
    if (paths.isEmpty())
        return QStringLiteral("@as []");
    QStringList quoted;
    // No escaping is needed for paths that came through parsePaths(), which refuses quotes and
    // backslashes.
    for (const QString &path : paths)
        quoted << QLatin1Char('\'') + path + QLatin1Char('\'');
    return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

GnomeShortcut::GnomeShortcut(QString program)
    : m_program(std::move(program))
{
}

QCoro::Task<GnomeShortcut::Run> GnomeShortcut::run(QStringList arguments)
{
    // The process lives in the coroutine's frame, because the wrapper made from it below is used
    // across the awaits. The arguments are taken by value for the same reason.
    auto process = std::make_unique<QProcess>();
    process->setProgram(m_program);
    process->setArguments(arguments);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    auto task = qCoro(*process);
    const bool started = co_await task.start();
    if (!started)
        co_return Run{};
    co_await task.waitForFinished(10000);
    // Still running after ten seconds counts as failed. The kill is followed by a blocking wait of
    // up to a second, so that the process is normally gone before its QProcess is destroyed.
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(1000);
        co_return Run{};
    }
    Run out;
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    out.ok = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    out.output = QString::fromUtf8(process->readAllStandardOutput());
    if (!out.ok)
        logFailure(arguments.value(0), process->readAllStandardError());
    co_return out;
}

QCoro::Task<bool> GnomeShortcut::isSupported()
{
    const Run schemas = co_await run(argv(QStringLiteral("list-keys"), kSchema));
    // Compares whole lines, so a key that merely contains the name does not count. An unknown
    // schema makes gsettings fail, which also gives false.
    co_return schemas.ok && schemas.output.split(QLatin1Char('\n')).contains(kListKey);
}

QCoro::Task<std::optional<QString>> GnomeShortcut::installedBinding()
{
    const Run list = co_await run(argv(QStringLiteral("get"), kSchema, kListKey));
    const auto paths = list.ok ? parsePaths(list.output) : std::nullopt;
    // Values left in an unlisted entry do not count as installed. A failed read gives nullopt too,
    // so callers cannot tell it from absence.
    if (!paths || !paths->contains(kPath))
        co_return std::nullopt;
    const Run binding = co_await run(argv(QStringLiteral("get"), entry(), QStringLiteral("binding")));
    if (!binding.ok)
        co_return std::nullopt;
    co_return unquoted(binding.output);
}

QCoro::Task<bool> GnomeShortcut::install(Hotkey chord, QString command)
{
    const QString accelerator = binding(chord);
    if (accelerator.isEmpty())
        co_return false;
    // Read before the first write: if the list cannot be understood, nothing has been changed yet.
    const Run list = co_await run(argv(QStringLiteral("get"), kSchema, kListKey));
    const auto paths = list.ok ? parsePaths(list.output) : std::nullopt;
    if (!paths)
        co_return false;
    const QStringList keys{QStringLiteral("name"), QStringLiteral("command"), QStringLiteral("binding")};
    const QStringList values{QStringLiteral("Vesko: диктовка"), command, accelerator};
    // The entry is completed before its path is listed, so GNOME is never pointed at a
    // half-written new one. If a write fails here, a path not yet listed stays unlisted.
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const Run written = co_await run(argv(QStringLiteral("set"), entry(), keys.at(i), variantString(values.at(i))));
        if (!written.ok)
            co_return false;
    }
    // Adding again only rewrites the three values; the path is not listed twice.
    if (!paths->contains(kPath)) {
        QStringList listed = *paths;
        listed << kPath;
        const Run written = co_await run(argv(QStringLiteral("set"), kSchema, kListKey, formatPaths(listed)));
        if (!written.ok)
            co_return false;
    }
    logChange(accelerator);
    co_return true;
}

QCoro::Task<bool> GnomeShortcut::remove()
{
    const Run list = co_await run(argv(QStringLiteral("get"), kSchema, kListKey));
    const auto paths = list.ok ? parsePaths(list.output) : std::nullopt;
    if (!paths)
        co_return false;
    if (paths->contains(kPath)) {
        QStringList listed = *paths;
        // Takes out duplicates of the path as well, and leaves the other shortcuts in their order.
        listed.removeAll(kPath);
        const Run written = co_await run(argv(QStringLiteral("set"), kSchema, kListKey, formatPaths(listed)));
        if (!written.ok)
            co_return false;
    }
    const QStringList keys{QStringLiteral("name"), QStringLiteral("command"), QStringLiteral("binding")};
    // The results are not checked: with its path unlisted the shortcut is already gone, and a
    // failed reset leaves only unused values.
    for (const QString &key : keys)
        co_await run(argv(QStringLiteral("reset"), entry(), key));
    logChange({});
    co_return true;
}

std::optional<int> GnomeShortcut::parseMilliseconds(const QString &printed)
{
    QString value = printed.trimmed();
    // Unsigned values are printed with their type: "uint32 500" loses seven characters and gives
    // 500.
    if (value.startsWith(QLatin1String("uint32 ")))
        value = value.mid(7).trimmed();
    bool ok = false;
    const int ms = value.toInt(&ok);
    // Accepts 1 to 10000; zero, negative or larger values are treated as unreadable.
    if (!ok || ms <= 0 || ms > 10000)
        return std::nullopt;
    return ms;
}

QCoro::Task<std::optional<DesktopShortcutPresses::Repeat>> GnomeShortcut::keyboardRepeat()
{
    const QString schema = QStringLiteral("org.gnome.desktop.peripherals.keyboard");
    const Run repeat = co_await run(argv(QStringLiteral("get"), schema, QStringLiteral("repeat")));
    if (!repeat.ok)
        co_return std::nullopt;
    DesktopShortcutPresses::Repeat out;
    // Only a printed "false" turns repeats off. A delay or interval that cannot be read keeps the
    // default of Repeat, 500 ms or 33 ms, whereas a failed read of this first key gives up
    // altogether.
    out.enabled = repeat.output.trimmed() != QLatin1String("false");
    const Run delay = co_await run(argv(QStringLiteral("get"), schema, QStringLiteral("delay")));
    if (const auto ms = delay.ok ? parseMilliseconds(delay.output) : std::nullopt)
        out.delay = std::chrono::milliseconds(*ms);
    const Run interval = co_await run(argv(QStringLiteral("get"), schema, QStringLiteral("repeat-interval")));
    if (const auto ms = interval.ok ? parseMilliseconds(interval.output) : std::nullopt)
        out.interval = std::chrono::milliseconds(*ms);
    co_return out;
}

} // namespace vesko::hotkey

/*
 * Decides which processes recording the microphone are calls and how each is named. activeCalls()
 * takes each process through processApplication(), which finds its application by Flatpak id or by
 * walking up /proc, then reduces the identity to a key of the call table, drops non-calls, own and
 * ignored applications, and names what is left. For browsers the caller supplies the sites by
 * process id, and a listed site's name replaces the browser's. The CallSite functions read hosts,
 * sites and participant names out of URLs and window texts. The tables are constant once built,
 * and the results depend on the arguments, these tables and the process files.
 */
#include "callapps.h"

#include <support/procstat.h>

#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <QTextBoundaryFinder>

namespace vesko {

namespace CallSite {

// The order of the rows is part of the contract: name() takes the first match, and siteFromTitle()
// refers to rows by their index, so a row inserted or moved here shifts the numbers there.
const QList<std::pair<QString, QString>> &sites()
{
    static const QList<std::pair<QString, QString>> table{
        {QStringLiteral("meet.google.com"), QStringLiteral("Google Meet")},
        {QStringLiteral("zoom.us"), QStringLiteral("Zoom")},
        {QStringLiteral("zoom.com"), QStringLiteral("Zoom")},
        {QStringLiteral("telemost.yandex.ru"), QStringLiteral("Телемост")},
        {QStringLiteral("telemost.360.yandex.ru"), QStringLiteral("Телемост")},
        {QStringLiteral("teams.microsoft.com"), QStringLiteral("Teams")},
        {QStringLiteral("teams.live.com"), QStringLiteral("Teams")},
        {QStringLiteral("web.telegram.org"), QStringLiteral("Telegram")},
        {QStringLiteral("web.whatsapp.com"), QStringLiteral("WhatsApp")},
        {QStringLiteral("discord.com"), QStringLiteral("Discord")},
        {QStringLiteral("app.slack.com"), QStringLiteral("Slack")},
        {QStringLiteral("meet.jit.si"), QStringLiteral("Jitsi Meet")},
        {QStringLiteral("whereby.com"), QStringLiteral("Whereby")},
        {QStringLiteral("salutejazz.ru"), QStringLiteral("SaluteJazz")},
        {QStringLiteral("jazz.sber.ru"), QStringLiteral("SaluteJazz")},
        {QStringLiteral("talk.kontur.ru"), QStringLiteral("Контур.Толк")},
        {QStringLiteral("calls.vk.com"), QStringLiteral("VK Звонки")},
        {QStringLiteral("webinar.ru"), QStringLiteral("Webinar")},
        {QStringLiteral("webex.com"), QStringLiteral("Webex")},
    };
    return table;
}

std::optional<QString> name(const QString &host)
{
    for (const auto &[rowHost, rowName] : sites()) {
        // The character before the suffix must be a dot: "eu.zoom.us" belongs to "zoom.us", while
        // "myzoom.us" does not. The comparison is case-sensitive, and the size test keeps the
        // index of that character from going negative.
        if (host == rowHost || (host.size() > rowHost.size() && host.endsWith(rowHost)
                                && host.at(host.size() - rowHost.size() - 1) == QLatin1Char('.')))
            return rowName;
    }
    return std::nullopt;
}

// `inWord` is a plain function pointer, so a lambda passed here cannot capture anything.
QStringList wordsOf(const QString &text, bool (*inWord)(QChar))
{
    QStringList words;
    QString word;
    for (const QChar c : text) {
        if (inWord(c)) {
            word.append(c);
        } else if (!word.isEmpty()) {
            words.append(word);
            word.clear();
        }
    }
    // A word that runs to the end of the text meets no separator and would be lost without this.
    if (!word.isEmpty())
        words.append(word);
    return words;
}

std::optional<QString> ownWindowTitle(const QString &title, const QString &application)
{
    const QString app = application.trimmed();
    const QString whole = title.trimmed();
    // Without an application name there is nothing to cut off, and the title is returned trimmed.
    if (app.isEmpty())
        return whole;
    if (whole.compare(app, Qt::CaseInsensitive) == 0)
        return std::nullopt;
    // The last separated part, when it names the application ("Mozilla Firefox" of Firefox).
    static const QString separators[] = {QStringLiteral(" - "), QStringLiteral(" – "), QStringLiteral(" — ")};
    qsizetype cut = -1;
    qsizetype after = 0;
    for (const QString &separator : separators) {
        const qsizetype at = whole.lastIndexOf(separator);
        // Keeps the rightmost separator of the three kinds, so "A - B — Chromium" is cut before
        // "Chromium" and keeps "A - B".
        if (at > cut) {
            cut = at;
            after = at + separator.size();
        }
    }
    if (cut <= 0)
        return whole;
    const QString tail = whole.mid(after).trimmed();
    // The space before the name makes it match as a whole last word: for Firefox, the tail
    // "Mozilla Firefox" passes and "MyFirefox" does not. When the tail names something else, the
    // dash belongs to the title and nothing is cut.
    const bool names = tail.compare(app, Qt::CaseInsensitive) == 0
                       || tail.endsWith(QLatin1Char(' ') + app, Qt::CaseInsensitive);
    return names ? whole.left(cut).trimmed() : whole;
}

std::optional<Site> siteFromTitle(const QString &title)
{
    // Each number is a row index in sites(). The order decides when several keywords fit: "Jitsi
    // Meet" holds both "Jitsi" and "Meet", and since "Meet" comes last, the title goes to Jitsi.
    static const std::pair<const char *, int> keywords[] = {
        {"Zoom", 1},  {"Телемост", 3}, {"Teams", 5},   {"Jitsi", 11},    {"Whereby", 12},  {"SaluteJazz", 13}, {"Толк", 15},
        {"VK Звонки", 16}, {"Webex", 18}, {"Discord", 9}, {"Slack", 10}, {"WhatsApp", 8}, {"Telegram", 7},   {"Meet", 0},
    };
    // Punctuation splits words, so "Zoom-встреча" contains the word "Zoom", but "Zoomer" is a
    // different word and does not match.
    const QStringList words = wordsOf(title, [](QChar c) { return c.isLetterOrNumber() || c.isMark(); });
    for (const auto &[phrase, row] : keywords) {
        const QStringList needed = QString::fromUtf8(phrase).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // The words of a phrase may stand anywhere in the title and in any order; "VK Звонки"
        // needs both of its words.
        const bool all = std::all_of(needed.begin(), needed.end(), [&](const QString &k) {
            return std::any_of(words.begin(), words.end(), [&](const QString &w) { return w.compare(k, Qt::CaseInsensitive) == 0; });
        });
        if (all) {
            const QString host = sites().at(row).first;
            return Site{host, name(host).value_or(host)};
        }
    }
    return std::nullopt;
}

std::optional<QString> participantName(const QString &text, const QString &excluding)
{
    static const QSet<QString> stopWords{
        QStringLiteral("facetime"), QStringLiteral("telegram"), QStringLiteral("zoom"), QStringLiteral("whatsapp"),
        QStringLiteral("teams"), QStringLiteral("slack"), QStringLiteral("discord"), QStringLiteral("webex"),
        QStringLiteral("телемост"), QStringLiteral("яндекс телемост"), QStringLiteral("звонок"), QStringLiteral("видеозвонок"),
        QStringLiteral("аудиозвонок"), QStringLiteral("вызов"), QStringLiteral("без звука"), QStringLiteral("камера"),
        QStringLiteral("микрофон"), QStringLiteral("завершить"), QStringLiteral("отбой"), QStringLiteral("участники"),
        QStringLiteral("чат"), QStringLiteral("демонстрация экрана"), QStringLiteral("поделиться"), QStringLiteral("настройки"),
        QStringLiteral("ещё"), QStringLiteral("call"), QStringLiteral("mute"), QStringLiteral("unmute"),
        QStringLiteral("camera"), QStringLiteral("end"), QStringLiteral("leave"), QStringLiteral("participants"),
    };
    // The two code points are the invisible left-to-right and right-to-left marks. isSpace() does
    // not cover them, and one left at the front would fail the capital letter test.
    const auto isTrimmed = [](QChar c) { return c.isSpace() || c == QChar(0x200E) || c == QChar(0x200F); };
    qsizetype from = 0, to = text.size();
    while (from < to && isTrimmed(text.at(from)))
        ++from;
    while (to > from && isTrimmed(text.at(to - 1)))
        --to;
    const QString trimmed = text.mid(from, to - from);
    // Counts visible characters rather than QChar units, so a letter with a combining accent
    // counts once against the limits of 2 and 40.
    int graphemes = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, trimmed);
    while (finder.toNextBoundary() != -1)
        ++graphemes;
    const auto words = trimmed.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
    // The lower limit also turns away empty text, which the access to the first character below
    // depends on.
    if (graphemes < 2 || graphemes > 40 || words < 1 || words > 3)
        return std::nullopt;
    if (!trimmed.at(0).isUpper())
        return std::nullopt;
    // The plain hyphen is not in the list, so "Анна-Мария" passes, while the longer dashes that
    // separate parts of a title do not.
    static const QString banned = QStringLiteral(":/@#()[]|•·–—");
    for (const QChar c : trimmed) {
        if (c.isDigit() || c.isNumber() || banned.contains(c))
            return std::nullopt;
    }
    const QString lower = trimmed.toLower();
    // Stop words are compared with the whole text, not word by word: "Камера" is refused, but a
    // longer text that merely contains it is not.
    if (stopWords.contains(lower) || lower == excluding.toLower())
        return std::nullopt;
    return trimmed;
}

std::optional<QString> pageHost(const QUrl &url)
{
    // The encoded form gives international names in ASCII, so one host has one spelling when
    // compared with the site table or used in an ignore key.
    QString host = url.host(QUrl::FullyEncoded);
    if (host.startsWith(QStringLiteral("www.")))
        host.remove(0, 4);
    if (host.isEmpty())
        return std::nullopt;
    return host;
}

} // namespace CallSite

namespace CallApps {

const QHash<QString, CallApp> &callApps()
{
    // The word is in the case that follows "в", because conversationOfferDescription() puts the
    // name right after it: "Идёт звонок в браузере".
    const CallApp browser{QStringLiteral("браузере"), true};
    static const QHash<QString, CallApp> table{
        {QStringLiteral("com.apple.FaceTime"), {QStringLiteral("FaceTime"), false}},
        {QStringLiteral("com.apple.avconferenced"), {QStringLiteral("FaceTime"), false}},
        {QStringLiteral("us.zoom.xos"), {QStringLiteral("Zoom"), false}},
        {QStringLiteral("ru.keepcoder.Telegram"), {QStringLiteral("Telegram"), false}},
        {QStringLiteral("org.telegram.desktop"), {QStringLiteral("Telegram"), false}},
        {QStringLiteral("com.tdesktop.Telegram"), {QStringLiteral("Telegram"), false}},
        {QStringLiteral("com.microsoft.teams"), {QStringLiteral("Teams"), false}},
        {QStringLiteral("com.microsoft.teams2"), {QStringLiteral("Teams"), false}},
        {QStringLiteral("com.tinyspeck.slackmacgap"), {QStringLiteral("Slack"), false}},
        {QStringLiteral("com.hnc.Discord"), {QStringLiteral("Discord"), false}},
        {QStringLiteral("com.cisco.webexmeetingsapp"), {QStringLiteral("Webex"), false}},
        {QStringLiteral("net.whatsapp.WhatsApp"), {QStringLiteral("WhatsApp"), false}},
        {QStringLiteral("ru.yandex.telemost"), {QStringLiteral("Телемост"), false}},
        {QStringLiteral("ru.yandex.desktop.telemost"), {QStringLiteral("Телемост"), false}},
        {QStringLiteral("com.google.Chrome"), browser},
        {QStringLiteral("com.apple.Safari"), browser},
        {QStringLiteral("company.thebrowser.Browser"), browser},
        {QStringLiteral("ru.yandex.desktop.yandex-browser"), browser},
        {QStringLiteral("org.mozilla.firefox"), browser},
        {QStringLiteral("com.microsoft.edgemac"), browser},
        {QStringLiteral("ai.perplexity.comet"), browser},
        {QStringLiteral("com.operasoftware.Opera"), browser},
        // The same applications on Linux: desktop-entry ids of their packages and Flatpak ids.
        {QStringLiteral("Zoom"), {QStringLiteral("Zoom"), false}},
        {QStringLiteral("us.zoom.Zoom"), {QStringLiteral("Zoom"), false}},
        {QStringLiteral("telegramdesktop"), {QStringLiteral("Telegram"), false}},
        {QStringLiteral("teams-for-linux"), {QStringLiteral("Teams"), false}},
        {QStringLiteral("com.github.IsmaelMartinez.teams_for_linux"), {QStringLiteral("Teams"), false}},
        {QStringLiteral("slack"), {QStringLiteral("Slack"), false}},
        {QStringLiteral("com.slack.Slack"), {QStringLiteral("Slack"), false}},
        {QStringLiteral("discord"), {QStringLiteral("Discord"), false}},
        {QStringLiteral("com.discordapp.Discord"), {QStringLiteral("Discord"), false}},
        {QStringLiteral("webex"), {QStringLiteral("Webex"), false}},
        {QStringLiteral("chromium"), browser},
        {QStringLiteral("org.chromium.Chromium"), browser},
        {QStringLiteral("google-chrome"), browser},
        {QStringLiteral("firefox-esr"), browser},
        {QStringLiteral("firefox"), browser},
        {QStringLiteral("microsoft-edge"), browser},
        {QStringLiteral("com.microsoft.Edge"), browser},
        {QStringLiteral("yandex-browser"), browser},
        {QStringLiteral("opera"), browser},
        {QStringLiteral("com.opera.Opera"), browser},
        {QStringLiteral("brave-browser"), browser},
        {QStringLiteral("com.brave.Browser"), browser},
        {QStringLiteral("vivaldi-stable"), browser},
    };
    return table;
}

bool isNonCallApp(const QString &identity)
{
    static const QSet<QString> apps{
        QStringLiteral("com.electron.wispr-flow"),     QStringLiteral("com.goodsnooze.MacWhisper"),
        QStringLiteral("com.superduper.superwhisper"), QStringLiteral("com.openwhispr.app"),
        QStringLiteral("com.pais.handy"),              QStringLiteral("com.apple.VoiceMemos"),
        QStringLiteral("com.apple.QuickTimePlayerX"),  QStringLiteral("com.apple.SpeechRecognitionCore"),
        QStringLiteral("com.apple.corespeechd"),       QStringLiteral("com.apple.assistantd"),
        QStringLiteral("com.apple.Siri"),              QStringLiteral("com.apple.DictationIM"),
        QStringLiteral("com.apple.siri.embeddedspeech"),
        // Linux sound recorders and voice tools.
        QStringLiteral("org.gnome.SoundRecorder"),     QStringLiteral("audacity"),
        QStringLiteral("org.audacityteam.Audacity"),   QStringLiteral("pavucontrol"),
        QStringLiteral("org.pulseaudio.pavucontrol"),  QStringLiteral("com.obsproject.Studio"),
    };
    // An exact, case-sensitive match: unlike knownCallBundle(), it does not accept an identity
    // that extends a listed one.
    return apps.contains(identity);
}

QString knownCallBundle(const QString &identity)
{
    QString best;
    for (auto it = callApps().constBegin(); it != callApps().constEnd(); ++it) {
        const QString &key = it.key();
        // "com.google.Chrome.beta" gives "com.google.Chrome". "com.microsoft.teams2" does not
        // extend "com.microsoft.teams", since the next character is no dot; it has a row of its
        // own.
        const bool matches = identity == key
            || (identity.size() > key.size() && identity.startsWith(key) && identity.at(key.size()) == QLatin1Char('.'));
        // QHash has no fixed order, so the longest match is sought over the whole table; taking
        // the first one could give different results between runs.
        if (matches && key.size() > best.size())
            best = key;
    }
    return best.isEmpty() ? identity : best;
}

// A prefix test, so identities with anything added after this text count as well.
bool isOwnApp(const QString &identity) { return identity.startsWith(QLatin1String("com.orvantelisoft.vesko")); }

// An identity outside the table yields a default entry, whose `browser` is false.
bool isBrowser(const QString &identity) { return callApps().value(knownCallBundle(identity)).browser; }

} // namespace CallApps

QString DetectedCall::ignoreKey() const
{
    // The prefix keeps hosts apart from application identities in the same set of ignored keys, so
    // ignoring one site leaves the browser's calls on other sites visible.
    if (site)
        return QStringLiteral("site:") + site->host;
    return bundle.isEmpty() ? name : bundle;
}

bool DetectedCall::isBrowser() const { return CallApps::isBrowser(bundle); }

QString conversationOfferDescription(const DetectedCall &call)
{
    // Must come before the test of `known`: a browser from the table is known even on an unlisted
    // site, and the offer would then say "браузере" instead of the host.
    if (call.site && !CallSite::name(call.site->host))
        return QStringLiteral("Идёт звонок на ") + call.site->host;
    if (call.known)
        return QStringLiteral("Идёт звонок в ") + call.name;
    return QStringLiteral("Микрофон занят: ") + call.name;
}

QString ProcessTable::executable(qint32 pid) const
{
    // An unreadable link gives an empty target and so an empty name, which callers treat as
    // unknown.
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("%1/%2/exe").arg(root).arg(pid))).fileName();
}

std::optional<qint32> ProcessTable::parent(qint32 pid) const
{
    QFile stat(QStringLiteral("%1/%2/stat").arg(root).arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto parent = procstat::parent(stat.read(4096));
    // A process given as its own parent ends the walk here instead of repeating the same step.
    if (!parent || *parent == pid)
        return std::nullopt;
    return parent;
}

ApplicationInfo processApplication(const MicrophoneProcess &process, const ProcessTable &table,
                                        const QList<x11::DesktopEntryIdentity> &entries)
{
    // The Flatpak id settles the identity without reading the process table. When no desktop entry
    // has that id, it serves as the name too.
    if (!process.flatpakID.isEmpty()) {
        for (const auto &entry : entries) {
            if (entry.id == process.flatpakID)
                return {process.pid, entry.id, entry.name};
        }
        return {process.pid, process.flatpakID, process.flatpakID};
    }
    // Read before the walk, so that a process no entry claims is still named by its own executable
    // and not by an ancestor's.
    const QString own = table.executable(process.pid);
    std::optional<qint32> pid = process.pid;
    // A helper process (a browser's audio service, a wrapper's child) belongs to the first
    // ancestor that a desktop entry names.
    for (int depth = 0; pid && depth < 16; ++depth) {
        const QString executable = table.executable(*pid);
        // An unknown executable must not be compared, as it would equal the empty `execBinary` of
        // an entry; the walk still goes on to the parent.
        if (!executable.isEmpty()) {
            for (const auto &entry : entries) {
                if (entry.execBinary == executable)
                    return {process.pid, entry.id, entry.name};
            }
        }
        pid = table.parent(*pid);
    }
    return {process.pid, QString(), own};
}

qint32 applicationProcess(qint32 pid, const QString &identity, const ProcessTable &table,
                          const QList<x11::DesktopEntryIdentity> &entries)
{
    QString binary;
    for (const auto &entry : entries) {
        if (entry.id == identity) {
            binary = entry.execBinary;
            break;
        }
    }
    // Without an identity or its executable there is nothing to look for among the ancestors, so
    // the process stands for itself.
    if (identity.isEmpty() || binary.isEmpty())
        return pid;
    // A browser's audio runs in a helper of its own executable; the windows belong to the
    // helper's outermost ancestor of that executable.
    std::optional<qint32> found;
    std::optional<qint32> at = pid;
    for (int depth = 0; at && depth < 16; ++depth) {
        // With 300 and 200 running the browser and 100 a shell, `found` becomes 300, then 200, and
        // the shell ends the walk: the result is 200. A helper with another executable at the
        // start is passed over, because nothing has been found yet.
        if (table.executable(*at) == binary)
            found = *at;
        else if (found)
            break;
        at = table.parent(*at);
    }
    return found.value_or(pid);
}

std::vector<DetectedCall> activeCalls(const std::vector<MicrophoneProcess> &processes, qint32 ownPid,
                                      const ProcessTable &table, const QList<x11::DesktopEntryIdentity> &entries,
                                      const QHash<QString, QString> &ignored,
                                      const QHash<qint32, CallSite::Site> &sites)
{
    std::vector<DetectedCall> calls;
    for (const auto &process : processes) {
        // Settles by pid or Flatpak id what it can before the walk through the process table.
        if (process.pid == ownPid || CallApps::isNonCallApp(process.flatpakID) || CallApps::isOwnApp(process.flatpakID))
            continue;
        const ApplicationInfo info = processApplication(process, table, entries);
        const QString appBundle = !info.identity.isEmpty() ? info.identity : process.flatpakID;
        const QString bundle = CallApps::knownCallBundle(appBundle);
        // Tested again on the resolved identity, since a process outside Flatpak has an empty id
        // in the first test and is recognised only now.
        if (CallApps::isNonCallApp(bundle) || CallApps::isOwnApp(bundle))
            continue;
        const auto &apps = CallApps::callApps();
        std::optional<QString> tableName;
        // The resolved key comes first and the raw Flatpak id second; a name from either one makes
        // the call known.
        if (apps.contains(bundle))
            tableName = apps.value(bundle).name;
        else if (apps.contains(process.flatpakID))
            tableName = apps.value(process.flatpakID).name;
        // The name falls back from the application's to its key and last to the process number, so
        // it is not empty even when nothing could be read.
        const QString display = !info.name.isEmpty() ? info.name : (bundle.isEmpty() ? QStringLiteral("pid %1").arg(process.pid) : bundle);
        // `name` prefers the table's wording, while `app` keeps the display name, so a browser
        // call can read "браузере" and still tell which browser it is.
        DetectedCall call{process.pid, bundle, tableName.value_or(display), tableName.has_value(), display, std::nullopt};
        // Sites are looked up by the pid of the recording process, so the caller must key them by
        // that pid and not by the application's main process.
        if (call.isBrowser() && sites.contains(process.pid)) {
            call.site = sites.value(process.pid);
            // On an unlisted host the site is kept but the name stays the browser's;
            // conversationOfferDescription() then uses the host.
            if (const auto siteName = CallSite::name(call.site->host)) {
                call.name = *siteName;
                call.known = true;
            }
        }
        // For a call with a site this is the only ignore test: the key is "site:<host>", so
        // ignoring the browser itself does not hide it.
        if (ignored.contains(call.ignoreKey()))
            continue;
        if (!call.site) {
            const QString first = call.bundle.isEmpty() ? call.name : call.bundle;
            // A call without a site is also dropped when the ignored key is its full identity:
            // "com.google.Chrome.beta" matches under that id as well as under the table key
            // "com.google.Chrome". The tests for empty strings keep an unidentified process from
            // matching an empty key.
            const bool ignoredApp = (!first.isEmpty() && ignored.contains(first)) || (!appBundle.isEmpty() && ignored.contains(appBundle))
                || (!process.flatpakID.isEmpty() && ignored.contains(process.flatpakID));
            if (ignoredApp)
                continue;
        }
        // Each remaining process gives its own entry, so two recording processes of one
        // application appear as two calls.
        calls.push_back(std::move(call));
    }
    return calls;
}

} // namespace vesko

#pragma once
// @brief Which applications recording the microphone are calls: the built-in tables of call
// applications (the original identifiers beside their Linux desktop-entry and Flatpak ids) and
// of meeting sites by public host, the keyword rule for window titles, participant names in
// texts, and the list of calls made from the sound server's recording streams.
//
// A process is named by its Flatpak app id when it has one, else by the desktop entry of its
// executable (/proc/<pid>/exe), walking up its parents until one is found.

#include <text/insertion/x11desktop.h>

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

namespace vesko {

namespace CallSite {

struct Site {
    QString host;
    QString name;
    bool operator==(const Site &) const = default;
};

/// The participant names a call application's windows gave: from window titles, and from
/// the other texts of the windows.
struct Names {
    QStringList titles;
    QStringList texts;
};

/// The meeting-site table: public host and display name, in order.
const QList<std::pair<QString, QString>> &sites();
/// The name of the first row whose host equals `host` or that `host` ends after a dot.
std::optional<QString> name(const QString &host);
/// The first keyword row all of whose words are words of `title` (case ignored).
std::optional<Site> siteFromTitle(const QString &title);
/// `text` trimmed when it reads as a person's name (2–40 characters, 1–3 words, a capital
/// first, no digits or punctuation of labels, no stop word, not `excluding`).
std::optional<QString> participantName(const QString &text, const QString &excluding);
/// A window's title without the application's name that the window system ends it with
/// ("Созвон — Chromium" of Chromium is "Созвон"); a title that is only that name is none.
std::optional<QString> ownWindowTitle(const QString &title, const QString &application);
/// The runs of characters of `text` for which `inWord` holds, in order.
QStringList wordsOf(const QString &text, bool (*inWord)(QChar));
/// A page's host (percent-encoded) without a leading "www." label; none without a host.
std::optional<QString> pageHost(const QUrl &url);

} // namespace CallSite

namespace CallApps {
struct CallApp {
    QString name; ///< as an offer names it ("браузере" for a web browser)
    /// A web browser: the call is a page's, named by its site.
    bool browser = false;
};
/// The call applications' table: identity → its entry.
const QHash<QString, CallApp> &callApps();
/// Applications that use the microphone without being calls.
bool isNonCallApp(const QString &identity);
/// The longest table key equal to `identity` or extended by it after a dot; else `identity`.
QString knownCallBundle(const QString &identity);
/// This application's own identities are never calls.
bool isOwnApp(const QString &identity);
/// Whether `identity` (or the table key it extends) is a web browser of the table.
bool isBrowser(const QString &identity);
} // namespace CallApps

struct DetectedCall {
    qint32 pid = 0;
    QString bundle;
    QString name;
    bool known = false;
    QString app;
    std::optional<CallSite::Site> site;
    bool operator==(const DetectedCall &) const = default;

    /// "site:<host>", else the bundle, else the name.
    QString ignoreKey() const;
    bool isBrowser() const;
};

/// How an offer names its call: "Идёт звонок на <host>" for a site outside the table, "Идёт
/// звонок в <name>" for a known call, else "Микрофон занят: <name>".
QString conversationOfferDescription(const DetectedCall &call);

/// A process recording from a microphone, as the sound server lists it.
struct MicrophoneProcess {
    qint32 pid = 0;
    QString flatpakID; ///< the stream's portal app id, when it comes from a Flatpak
};

/// Where a process's facts are read: "/proc" on the machine, a folder of fixtures in tests.
struct ProcessTable {
    QString root = QStringLiteral("/proc");
    /// The file name of the process's executable; empty when unknown.
    QString executable(qint32 pid) const;
    /// Its parent; nothing for the first process or when unknown.
    std::optional<qint32> parent(qint32 pid) const;
};

/// The application of a process: its Flatpak id, else the first desktop entry found for its
/// executable or one of its parents' (identity empty when none is found; the name is then the
/// executable's).
ApplicationInfo processApplication(const MicrophoneProcess &process, const ProcessTable &table,
                                        const QList<x11::DesktopEntryIdentity> &entries);

/// The main process of the application `identity` that `pid` belongs to: the outermost of the
/// process and its parents that runs the application's executable; `pid` when none does.
qint32 applicationProcess(qint32 pid, const QString &identity, const ProcessTable &table,
                          const QList<x11::DesktopEntryIdentity> &entries);

/// The calls among the processes, in their order: not this process, not a non-call or own
/// application, not an ignored one; named from the tables, a browser on a known site after it.
std::vector<DetectedCall> activeCalls(const std::vector<MicrophoneProcess> &processes, qint32 ownPid,
                                      const ProcessTable &table, const QList<x11::DesktopEntryIdentity> &entries,
                                      const QHash<QString, QString> &ignored,
                                      const QHash<qint32, CallSite::Site> &sites);

} // namespace vesko

// Which recording applications are calls: the site and keyword tables, participant names, and
// calls made from scripted recording processes with a /proc folder and desktop entries.
#include "callapps.h"
#include "testenvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace vesko;

// The expected results pin a suffix match at a dot: "us02web.zoom.us" ends in ".zoom.us" and takes
// that row's name, while a host that merely ends in the same letters gets none. An empty host also
// gets no name.
TEST(CallSites, HostsAndSubdomainsTakeTheRowName)
{
    struct Case {
        const char *host;
        std::optional<QString> name;
    } cases[] = {
        {"meet.google.com", QStringLiteral("Google Meet")},
        {"us02web.zoom.us", QStringLiteral("Zoom")},
        {"zoom.com", QStringLiteral("Zoom")},
        {"telemost.360.yandex.ru", QStringLiteral("Телемост")},
        {"teams.live.com", QStringLiteral("Teams")},
        {"calls.vk.com", QStringLiteral("VK Звонки")},
        {"talk.kontur.ru", QStringLiteral("Контур.Толк")},
        {"notzoom.us", std::nullopt},      // no dot before the row's host
        {"Meet.Google.com", std::nullopt}, // case-sensitive
        {"google.com", std::nullopt},
        {"", std::nullopt},
    };
    // Both sides are optionals, so a row expecting std::nullopt passes only if the lookup finds
    // nothing; an empty name would fail it.
    for (const auto &c : cases)
        EXPECT_EQ(CallSite::name(QString::fromUtf8(c.host)), c.name) << c.host;
    // This count pins the size of the site table, so adding or removing a row there means changing
    // the number here too.
    EXPECT_EQ(CallSite::sites().size(), 19);
    EXPECT_EQ(CallSite::pageHost(QUrl(QStringLiteral("https://www.zoom.us/j/123?pwd=x"))), QStringLiteral("zoom.us"));
    // User and port are no part of the host, so neither can keep a page from matching its row.
    EXPECT_EQ(CallSite::pageHost(QUrl(QStringLiteral("https://user@meet.google.com:443/abc"))), QStringLiteral("meet.google.com"));
    EXPECT_EQ(CallSite::pageHost(QUrl(QStringLiteral("https://www.пример.рф/"))), QStringLiteral("xn--e1afmkfd.xn--p1ai"));
    // A page without a host gives std::nullopt rather than an empty string.
    EXPECT_EQ(CallSite::pageHost(QUrl(QStringLiteral("about:blank"))), std::nullopt);
}

// A match returns the table's own host and name, not the spelling of the title: "vk звонки" in
// lower case still gives "VK Звонки". The phrase must be complete and end at a word boundary, so
// "VK" alone is not enough and "Zoomers" is not "Zoom".
TEST(CallSites, TitlesMatchWholeKeywordPhrases)
{
    struct Case {
        const char *title;
        std::optional<CallSite::Site> site;
    } cases[] = {
        {"Weekly sync - Zoom", CallSite::Site{QStringLiteral("zoom.us"), QStringLiteral("Zoom")}},
        {"Jitsi Meet — Mozilla Firefox", CallSite::Site{QStringLiteral("meet.jit.si"), QStringLiteral("Jitsi Meet")}},
        {"Встреча | Google Meet", CallSite::Site{QStringLiteral("meet.google.com"), QStringLiteral("Google Meet")}},
        {"vk звонки: планёрка", CallSite::Site{QStringLiteral("calls.vk.com"), QStringLiteral("VK Звонки")}},
        {"VK — лента", std::nullopt},
        {"Zoomers club", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CallSite::siteFromTitle(QString::fromUtf8(c.title)), c.site) << c.title;
}

// The accepted rows show that outer spaces and the invisible left-to-right mark U+200E are removed
// first. What remains must look like a person's name: digits, brackets, a colon, a small first
// letter, a single letter, 41 letters or four words each rule it out. "Без звука" and "Telegram"
// have the right shape and are refused all the same, since call windows show such labels too.
TEST(CallSites, ParticipantNames)
{
    struct Case {
        const char *text;
        // A name that must not be taken for a participant. It rejects only a text that matches it:
        // with "FaceTime" given here, "Олег" is still accepted.
        const char *excluding;
        std::optional<QString> name;
    } cases[] = {
        {"  Анна Петрова\u200E ", "", QStringLiteral("Анна Петрова")},
        {"Maria Lopez", "", QStringLiteral("Maria Lopez")},
        {"анна петрова", "", std::nullopt},
        {"Анна2", "", std::nullopt},
        {"Анна (гость)", "", std::nullopt},
        {"Время: 10", "", std::nullopt},
        {"А", "", std::nullopt},
        {"Ааааааааааааааааааааааааааааааааааааааааа", "", std::nullopt}, // 41 letters
        {"Один Два Три Четыре", "", std::nullopt},
        {"Без звука", "", std::nullopt},
        {"Telegram", "", std::nullopt},
        {"FaceTime", "FaceTime", std::nullopt},
        {"Олег", "FaceTime", QStringLiteral("Олег")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CallSite::participantName(QString::fromUtf8(c.text), QString::fromUtf8(c.excluding)), c.name) << c.text;
}

// The whole last part after the dash goes when it ends with the application's name, ignoring case:
// "Firefox" removes "Mozilla Firefox", yet the earlier "– Google Meet" stays. A name at the start,
// as in "Chromium-сборка", is left alone. The result has no outer spaces, and a title that is
// nothing but the name gives std::nullopt.
TEST(CallSites, WindowTitlesLoseTheApplicationsNameTheyEndWith)
{
    struct Case {
        const char *title;
        const char *application;
        std::optional<QString> own;
    } cases[] = {
        {"Созвон по релизу — Chromium", "Chromium", QStringLiteral("Созвон по релизу")},
        {"Анна Петрова - Chromium", "chromium", QStringLiteral("Анна Петрова")},
        {"Встреча – Google Meet — Mozilla Firefox", "Firefox", QStringLiteral("Встреча – Google Meet")},
        {"Планёрка - Zoom", "Chromium", QStringLiteral("Планёрка - Zoom")},   // another name ends it
        {"Chromium-сборка — отчёт", "Chromium", QStringLiteral("Chromium-сборка — отчёт")},
        {" — Chromium", "Chromium", QStringLiteral("— Chromium")},          // nothing before the name
        {"Chromium", "Chromium", std::nullopt},                             // only the application
        {"Анна Петрова", "", QStringLiteral("Анна Петрова")},                // no name to lose
    };
    for (const auto &c : cases)
        EXPECT_EQ(CallSite::ownWindowTitle(QString::fromUtf8(c.title), QString::fromUtf8(c.application)), c.own) << c.title;
    // Only then is the page's title a name of the call.
    EXPECT_FALSE(CallSite::participantName(QStringLiteral("Анна Петрова — Chromium"), QString()));
    // The two functions run in this order because the untrimmed title still contains a dash and
    // the browser's name, which participantName refuses. Dereferencing the optional relies on the
    // title having text before the dash.
    EXPECT_EQ(CallSite::participantName(*CallSite::ownWindowTitle(QStringLiteral("Анна Петрова — Chromium"), QStringLiteral("Chromium")),
                                           QString()),
              QStringLiteral("Анна Петрова"));
}

// The function returns the table's key, not the identity it was given, so helpers of one
// application share one key. The dot rule also keeps similar keys apart: "com.microsoft.teams"
// does not claim "com.microsoft.teams2.helper", because a "2" and not a dot follows it.
TEST(CallApps, KnownBundlesExtendOnlyAfterADot)
{
    using CallApps::knownCallBundle;
    EXPECT_EQ(knownCallBundle(QStringLiteral("com.microsoft.teams2.helper")), QStringLiteral("com.microsoft.teams2"));
    EXPECT_EQ(knownCallBundle(QStringLiteral("com.microsoft.teams2")), QStringLiteral("com.microsoft.teams2"));
    EXPECT_EQ(knownCallBundle(QStringLiteral("com.microsoft.teams.x")), QStringLiteral("com.microsoft.teams"));
    EXPECT_EQ(knownCallBundle(QStringLiteral("org.telegram.desktop.webview")), QStringLiteral("org.telegram.desktop"));
    // A hyphen does not extend a key, so this name has to be in the table as it stands.
    EXPECT_EQ(knownCallBundle(QStringLiteral("chromium-browser")), QStringLiteral("chromium-browser"));
    // QString treats null and empty as equal, so this asks only for an empty result when nothing
    // matches.
    EXPECT_EQ(knownCallBundle(QString()), QString());
}

// Being a known call application is not enough to be a browser, as the Telegram row shows. Keys
// extend after a dot here just as they do in knownCallBundle.
TEST(CallApps, BrowsersAreTheTableEntriesMarkedSo)
{
    struct Case {
        const char *identity;
        bool browser;
    } cases[] = {
        {"firefox-esr", true},
        {"org.chromium.Chromium", true},
        {"org.mozilla.firefox.beta", true}, // extends a browser's key after a dot
        {"firefox-esr-nightly", false},     // no dot after the key
        {"org.telegram.desktop", false},    // a call application, not a browser
        {"org.example.Editor", false},      // outside the table
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.identity);
        EXPECT_EQ(CallApps::isBrowser(QString::fromUtf8(c.identity)), c.browser);
    }
}

namespace {

// Builds a small /proc tree under the test's own root, so that process lookups never depend on
// what runs on the machine. The paths below use env, which the base class has constructed by the
// time these members are initialised.
class CallProcesses : public vesko::test::IsolatedTest {
protected:
    QString proc = env.root() + QStringLiteral("/proc");
    QString bin = env.root() + QStringLiteral("/bin");
    // The last value of each entry ties an executable to its application: a process running
    // "telegram-desktop" resolves to "org.telegram.desktop". Names in process() calls must match
    // it for an entry to be found.
    QList<x11::DesktopEntryIdentity> entries{
        {QStringLiteral("org.telegram.desktop"), QStringLiteral("Telegram Desktop"), {}, QStringLiteral("telegram-desktop")},
        {QStringLiteral("chromium"), QStringLiteral("Chromium"), {}, QStringLiteral("chromium")},
        {QStringLiteral("Zoom"), QStringLiteral("Zoom Workplace"), {}, QStringLiteral("zoom")},
        {QStringLiteral("org.gnome.SoundRecorder"), QStringLiteral("Диктофон"), {}, QStringLiteral("gnome-sound-recorder")},
        {QStringLiteral("recorder"), QStringLiteral("Recorder"), {}, QStringLiteral("arecord")},
    };

    /// A process of the fixture: its executable (a link to a file of that name) and its parent.
    void process(qint32 pid, const QString &executable, qint32 parent)
    {
        // mkpath also creates missing parent folders and succeeds if the folder is already there,
        // so processes can be added in any order.
        QDir().mkpath(QStringLiteral("%1/%2").arg(proc).arg(pid));
        QDir().mkpath(bin);
        // Opening for writing is enough to create the empty file that the link below points to;
        // the temporary QFile closes it at once.
        QFile(bin + QLatin1Char('/') + executable).open(QIODevice::WriteOnly);
        QFile::link(bin + QLatin1Char('/') + executable, QStringLiteral("%1/%2/exe").arg(proc).arg(pid));
        // The line follows the layout of Linux: pid, command in brackets, state, parent. For pid
        // 201 it reads "201 (chrome_crashpad (x)) S 200 1 1 0". The extra "(x)" puts spaces and
        // brackets inside the command, so the fields after it can be found only from the last
        // closing bracket.
        vesko::test::TestEnvironment::writeFile(QStringLiteral("%1/%2/stat").arg(proc).arg(pid),
                                                QStringLiteral("%1 (%2 (x)) S %3 1 1 0").arg(pid).arg(executable).arg(parent).toUtf8());
    }
};

} // namespace

TEST_F(CallProcesses, CallsFromRecordingProcesses)
{
    process(100, QStringLiteral("telegram-desktop"), 1);
    process(200, QStringLiteral("chromium"), 1);
    process(201, QStringLiteral("chrome_crashpad"), 200); // a browser's helper
    process(300, QStringLiteral("gnome-sound-recorder"), 1);
    process(400, QStringLiteral("mystery"), 1);
    // Process 500 is not among the recording processes of the first list; it takes part only in
    // the ignore check at the end.
    process(500, QStringLiteral("zoom"), 1);
    process(42, QStringLiteral("vesko"), 1);
    const ProcessTable table{proc};
    // The first five have no identity and must be resolved through the process table, while the
    // last two bring their own. Of the seven, four remain: 300 is a plain recorder with a desktop
    // entry, 42 is the caller's own pid, and 700 is dropped by its identity.
    const std::vector<MicrophoneProcess> processes{{100, {}}, {201, {}}, {300, {}}, {400, {}}, {42, {}},
                                                   {600, QStringLiteral("com.slack.Slack")},
                                                   {700, QStringLiteral("com.orvantelisoft.vesko.dev")}};
    const auto calls = activeCalls(processes, 42, table, entries, {}, {});
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], (DetectedCall{100, QStringLiteral("org.telegram.desktop"), QStringLiteral("Telegram"), true,
                                      QStringLiteral("Telegram Desktop"), std::nullopt}));
    // The helper 201 has no entry of its own, so its parent 200 supplies the application. The pid
    // stays 201, the process that really holds the microphone, and this is also the key under
    // which sites are looked up below.
    EXPECT_EQ(calls[1], (DetectedCall{201, QStringLiteral("chromium"), QStringLiteral("браузере"), true, QStringLiteral("Chromium"), std::nullopt}));
    EXPECT_TRUE(calls[1].isBrowser());
    // No desktop entry matches "mystery", so the bundle is empty, the executable's name stands in
    // for both names, and the call counts as not known.
    EXPECT_EQ(calls[2], (DetectedCall{400, QString(), QStringLiteral("mystery"), false, QStringLiteral("mystery"), std::nullopt}));
    EXPECT_EQ(calls[3].bundle, QStringLiteral("com.slack.Slack"));
    EXPECT_EQ(calls[3].name, QStringLiteral("Slack"));

    // A browser on a known meeting site is named after it; an unknown site keeps "браузере".
    QHash<qint32, CallSite::Site> sites{{201, {QStringLiteral("meet.google.com"), QStringLiteral("Google Meet")}}};
    auto withSite = activeCalls({{201, {}}}, 42, table, entries, {}, sites);
    ASSERT_EQ(withSite.size(), 1u);
    EXPECT_EQ(withSite[0].name, QStringLiteral("Google Meet"));
    // With a known site the ignore key is the site and not the browser, so ignoring one meeting
    // service leaves the others in that browser alone.
    EXPECT_EQ(withSite[0].ignoreKey(), QStringLiteral("site:meet.google.com"));
    sites[201] = {QStringLiteral("example.org"), QStringLiteral("example.org")};
    withSite = activeCalls({{201, {}}}, 42, table, entries, {}, sites);
    EXPECT_EQ(withSite.at(0).name, QStringLiteral("браузере"));
    // The call's name stays "браузере", but the description can still show the host that was
    // found.
    EXPECT_EQ(conversationOfferDescription(withSite.at(0)), QStringLiteral("Идёт звонок на example.org"));
    EXPECT_EQ(conversationOfferDescription(calls[0]), QStringLiteral("Идёт звонок в Telegram"));
    // An unknown application gets the wording for a busy microphone, because recording alone does
    // not prove a call.
    EXPECT_EQ(conversationOfferDescription(calls[2]), QStringLiteral("Микрофон занят: mystery"));

    // Ignored applications and sites are left out.
    const QHash<QString, QString> ignored{{QStringLiteral("org.telegram.desktop"), QStringLiteral("Telegram")},
                                          {QStringLiteral("site:meet.google.com"), QStringLiteral("Google Meet")}};
    // The known site has to be put back first: with "example.org" the ignored key
    // "site:meet.google.com" would not match and the browser would stay in the list.
    sites[201] = {QStringLiteral("meet.google.com"), QStringLiteral("Google Meet")};
    // 100 is dropped by its bundle and 201 by its site, which leaves 500.
    const auto left = activeCalls({{100, {}}, {201, {}}, {500, {}}}, 42, table, entries, ignored, sites);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].bundle, QStringLiteral("Zoom"));
    EXPECT_EQ(left[0].name, QStringLiteral("Zoom"));
    EXPECT_EQ(left[0].app, QStringLiteral("Zoom Workplace"));
}

TEST_F(CallProcesses, ParentsAreReadThroughOddCommandNames)
{
    // The stat line becomes "10 (weird) name (x)) S 7 1 1 0". Cutting at the first closing bracket
    // would take "name" for the state and miss the parent 7.
    process(10, QStringLiteral("weird) name"), 7);
    const ProcessTable table{proc};
    EXPECT_EQ(table.parent(10), 7);
    // Pid 11 has no folder, and a missing process gives std::nullopt instead of a parent of 0.
    EXPECT_EQ(table.parent(11), std::nullopt);
    EXPECT_EQ(table.executable(10), QStringLiteral("weird) name"));
}

#include "callsite.h"

#include <support/serialexecutor.h>
#include <support/diagnosticlogger.h>

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <mutex>

namespace vesko::CallSite {

namespace {

constexpr int kSiteWindows = 6;
constexpr int kNameWindows = 4;
constexpr int kHostDepth = 11;
constexpr int kTabDepth = 7;
constexpr int kTextDepth = 13;
constexpr int kFocusedBudget = 400;
constexpr int kWindowBudget = 1500;
constexpr int kTabBudget = 400;
constexpr int kNamesBudget = 600;
constexpr int kTabs = 60;

SerialExecutor &siteQueue()
{
    static SerialExecutor queue(QStringLiteral("vesko.conversation.call-site"));
    return queue;
}

SerialExecutor &namesQueue()
{
    static SerialExecutor queue(QStringLiteral("vesko.conversation.call-names"));
    return queue;
}

// Touched only on the call-site worker.
QSet<qint32> &switchedPIDs()
{
    static QSet<qint32> pids;
    return pids;
}

std::mutex g_titlesMutex;
std::function<QStringList(qint32)> g_windowTitles;

QStringList systemWindowTitles(qint32 pid)
{
    std::function<QStringList(qint32)> source;
    {
        std::lock_guard guard(g_titlesMutex);
        source = g_windowTitles;
    }
    return source ? source(pid) : QStringList();
}

std::optional<QString> stringOf(const AtspiElement &element, const char *attribute)
{
    return AtspiAccessibility::copyString(element, QLatin1String(attribute));
}

QList<AtspiElement> childrenOf(const AtspiElement &element)
{
    return AtspiAccessibility::copyElements(element, QStringLiteral("children"), messagingTimeout);
}

/// Hands a result to the main thread, unless the context has gone by then.
template<typename Deliver>
void onMainThread(QPointer<QObject> context, Deliver deliver)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [context, deliver = std::move(deliver)]() mutable {
            if (context)
                deliver();
        },
        Qt::QueuedConnection);
}

/// Turns a Chromium application's accessibility tree on; true when this call did it.
bool enableAccessibility(const AtspiElement &app, qint32 pid)
{
    if (AtspiAccessibility::copyBool(app, QStringLiteral("manual-accessibility")) == true)
        return false;
    if (AtspiAccessibility::setRaw(app, QStringLiteral("manual-accessibility"), true) != AtspiError::success)
        return false;
    switchedPIDs().insert(pid);
    return true;
}

std::optional<AtspiElement> tabGroup(const AtspiElement &element, int depth, int &budget)
{
    if (depth > kTabDepth || budget <= 0)
        return std::nullopt;
    --budget;
    const std::optional<QString> role = stringOf(element, "role");
    if (role == QStringLiteral("page tab list"))
        return element;
    if (role == QStringLiteral("document web"))
        return std::nullopt;
    for (const AtspiElement &child : childrenOf(element)) {
        if (auto found = tabGroup(child, depth + 1, budget))
            return found;
    }
    return std::nullopt;
}

void collectTextNames(const AtspiElement &element, int depth, int &budget, const QString &excluding, QSet<QString> &into)
{
    if (depth > kTextDepth || budget <= 0)
        return;
    --budget;
    if (stringOf(element, "role") == QStringLiteral("static")) {
        // Toolkits on Linux give a label's text as its value or only as its name.
        std::optional<QString> text = stringOf(element, "text");
        if (!text || text->isEmpty())
            text = stringOf(element, "name");
        if (text) {
            if (const auto name = participantName(*text, excluding))
                into.insert(*name);
        }
    }
    for (const AtspiElement &child : childrenOf(element))
        collectTextNames(child, depth + 1, budget, excluding, into);
}

/// A top-level window's title as the window's own, without its application's name.
std::optional<QString> windowTitle(const AtspiElement &window, const std::optional<QString> &application)
{
    const std::optional<QString> title = stringOf(window, "name");
    if (!title)
        return std::nullopt;
    return ownWindowTitle(*title, application.value_or(QString()));
}

std::optional<Site> siteOfTitles(const QStringList &titles)
{
    for (const QString &title : titles) {
        if (auto site = siteFromTitle(title))
            return site;
    }
    return std::nullopt;
}

std::optional<QString> focusedPageHost(const AtspiElement &app)
{
    std::optional<AtspiElement> element = AtspiAccessibility::copyElement(app, QStringLiteral("focused-object"), messagingTimeout);
    for (int depth = 0; element && depth <= kHostDepth * 3; ++depth) {
        if (stringOf(*element, "role") == QStringLiteral("document web")) {
            const std::optional<QUrl> url = AtspiAccessibility::copyURL(*element);
            return url ? pageHost(*url) : std::nullopt;
        }
        element = AtspiAccessibility::copyElement(*element, QStringLiteral("parent"), messagingTimeout);
    }
    return std::nullopt;
}

} // namespace

void setWindowTitleSource(std::function<QStringList(qint32 pid)> source)
{
    std::lock_guard guard(g_titlesMutex);
    g_windowTitles = std::move(source);
}

std::optional<QString> webHost(const AtspiElement &element, int depth, int &budget)
{
    if (depth > kHostDepth || budget <= 0)
        return std::nullopt;
    --budget;
    if (stringOf(element, "role") == QStringLiteral("document web")) {
        // A background tab's document stays in the tree, not showing.
        if (AtspiAccessibility::copyBool(element, QStringLiteral("showing")) == false)
            return std::nullopt;
        const std::optional<QUrl> url = AtspiAccessibility::copyURL(element);
        return url ? pageHost(*url) : std::nullopt;
    }
    for (const AtspiElement &child : childrenOf(element)) {
        if (auto host = webHost(child, depth + 1, budget))
            return host;
    }
    return std::nullopt;
}

QStringList tabTitles(const AtspiElement &window)
{
    int budget = kTabBudget;
    const std::optional<AtspiElement> group = tabGroup(window, 0, budget);
    if (!group)
        return {};
    QStringList titles;
    const QList<AtspiElement> tabs = childrenOf(*group);
    for (qsizetype i = 0; i < tabs.size() && i < kTabs; ++i) {
        if (const auto title = stringOf(tabs.at(i), "name"); title && !title->isEmpty())
            titles.append(*title);
    }
    return titles;
}

std::optional<Site> resolveNow(qint32 pid)
{
    if (!AtspiAccessibility::isTrusted())
        return std::nullopt;
    const AtspiElement app = AtspiElement::application(pid, messagingTimeout);
    const bool wasSwitched = switchedPIDs().contains(pid);
    const bool turnedOn = enableAccessibility(app, pid);
    // The page that holds the focused field is the active tab's.
    std::optional<QString> host = focusedPageHost(app);
    const int attempts = turnedOn ? 4 : 1;
    for (int attempt = 0; attempt < attempts && !host; ++attempt) {
        if (attempt > 0)
            QThread::msleep(250);
        if (const auto window = AtspiAccessibility::copyElement(app, QStringLiteral("active-window"), messagingTimeout)) {
            int budget = kFocusedBudget;
            host = webHost(*window, 0, budget);
        }
    }
    if (turnedOn && !wasSwitched)
        restoreAccessibilityNow(pid);
    if (!host)
        return std::nullopt;
    return Site{*host, name(*host).value_or(*host)};
}

std::optional<Site> resolveCallNow(qint32 pid)
{
    if (!AtspiAccessibility::isTrusted())
        return std::nullopt;
    const AtspiElement app = AtspiElement::application(pid, messagingTimeout);
    const bool turnedOn = enableAccessibility(app, pid);

    QList<AtspiElement> windows;
    const auto add = [&](const AtspiElement &window) {
        if (!windows.contains(window))
            windows.append(window);
    };
    for (const char *attribute : {"active-window", "main-window"}) {
        if (const auto window = AtspiAccessibility::copyElement(app, QLatin1String(attribute), messagingTimeout))
            add(*window);
    }
    for (const AtspiElement &window : AtspiAccessibility::copyElements(app, QStringLiteral("windows"), messagingTimeout))
        add(window);
    if (windows.size() > kSiteWindows)
        windows.resize(kSiteWindows);

    // A freshly switched tree takes a moment to appear.
    QStringList hosts;
    const int passes = turnedOn ? 4 : 1;
    for (int pass = 0; pass < passes && hosts.isEmpty(); ++pass) {
        if (pass > 0)
            QThread::msleep(250);
        for (const AtspiElement &window : windows) {
            int budget = kWindowBudget;
            if (auto host = webHost(window, 0, budget))
                hosts.append(*host);
        }
    }
    std::optional<Site> choice;
    for (const QString &host : hosts) {
        if (const auto known = name(host)) {
            choice = Site{host, *known};
            break;
        }
    }
    if (choice)
        return choice;
    if (!hosts.isEmpty())
        choice = Site{hosts.first(), hosts.first()};

    QStringList titles;
    const std::optional<QString> application = windows.isEmpty() ? std::nullopt : stringOf(app, "name");
    for (const AtspiElement &window : windows) {
        if (const auto title = windowTitle(window, application))
            titles.append(*title);
    }
    // A browser without an accessible tree still names its windows.
    if (windows.isEmpty())
        titles = systemWindowTitles(pid);
    if (auto site = siteOfTitles(titles))
        return site;
    for (const AtspiElement &window : windows) {
        if (auto site = siteOfTitles(tabTitles(window)))
            return site;
    }
    if (choice)
        return choice;
    DiagnosticLogger::shared().info(QStringLiteral("CallSite"), QStringLiteral("no site pid=%1 windows=%2 turnedOn=%3")
                                                                    .arg(pid)
                                                                    .arg(windows.size())
                                                                    .arg(turnedOn ? QStringLiteral("true") : QStringLiteral("false")));
    return std::nullopt;
}

void restoreAccessibilityNow(qint32 pid)
{
    if (!switchedPIDs().remove(pid))
        return;
    AtspiAccessibility::setRaw(AtspiElement::application(pid, messagingTimeout), QStringLiteral("manual-accessibility"), false);
}

std::optional<std::pair<QSet<QString>, QSet<QString>>> callNamesNow(qint32 pid, const QString &excluding)
{
    if (!AtspiAccessibility::isTrusted())
        return std::nullopt;
    const AtspiElement app = AtspiElement::application(pid, messagingTimeout);
    QList<AtspiElement> windows = AtspiAccessibility::copyElements(app, QStringLiteral("windows"), messagingTimeout);
    if (windows.size() > kNameWindows)
        windows.resize(kNameWindows);
    QSet<QString> titles;
    QSet<QString> texts;
    int budget = kNamesBudget;
    const std::optional<QString> application = windows.isEmpty() ? std::nullopt : stringOf(app, "name");
    for (const AtspiElement &window : windows) {
        if (const auto title = windowTitle(window, application)) {
            if (const auto person = participantName(*title, excluding))
                titles.insert(*person);
        }
        collectTextNames(window, 0, budget, excluding, texts);
    }
    return std::pair{titles, texts};
}

void resolve(qint32 pid, QObject *context, std::function<void(std::optional<Site>)> completion)
{
    QPointer<QObject> weak(context);
    siteQueue().post([pid, weak, completion = std::move(completion)] {
        const std::optional<Site> site = resolveNow(pid);
        onMainThread(weak, [completion, site] { completion(site); });
    });
}

void resolveCall(qint32 pid, QObject *context, std::function<void(std::optional<Site>)> completion)
{
    QPointer<QObject> weak(context);
    siteQueue().post([pid, weak, completion = std::move(completion)] {
        const std::optional<Site> site = resolveCallNow(pid);
        onMainThread(weak, [completion, site] { completion(site); });
    });
}

void restoreAccessibility(qint32 pid)
{
    siteQueue().post([pid] { restoreAccessibilityNow(pid); });
}

void callNames(qint32 pid, const QString &excluding, QObject *context, std::function<void(std::optional<Names>)> completion)
{
    QPointer<QObject> weak(context);
    namesQueue().post([pid, excluding, weak, completion = std::move(completion)] {
        std::optional<Names> names;
        if (const auto found = callNamesNow(pid, excluding))
            names = Names{found->first.values(), found->second.values()};
        onMainThread(weak, [completion, names] { completion(names); });
    });
}

} // namespace vesko::CallSite

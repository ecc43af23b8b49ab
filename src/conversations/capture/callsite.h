#pragma once
// @brief What another application's windows say about its call: the meeting site of a browser
// (the host of a page's web document, else a meeting service named in a window or tab title)
// and the participant names of a call application (window titles and static texts).
//
// Windows are read through the accessibility layer (AtspiAccessibility: AT-SPI on Linux). Site work runs on
// the worker "vesko.conversation.call-site", name work on "vesko.conversation.call-names", one
// request at a time each; completions run on the main thread, and are dropped when their
// context object is gone. Every message has a 0.4 s time-out and every walk a depth limit and
// an element budget, so a hanging application costs a worker, never the main thread.
//
//   CallSite::resolveCall(pid, this, [](std::optional<CallSite::Site> site) { ... });

#include "callapps.h"

#include <text/insertion/atspiaccessibility.h>

#include <QObject>
#include <QSet>
#include <QStringList>

#include <functional>
#include <optional>

namespace vesko::CallSite {

/// How long one accessibility message may take.
constexpr double messagingTimeout = 0.4;

/// The site of an application's focused window (a page's host), on the main thread (none
/// without one). A switch this turns on is turned off again before it reports.
void resolve(qint32 pid, QObject *context, std::function<void(std::optional<Site>)> completion);
/// The meeting site of an application's windows, on the main thread (none without one).
void resolveCall(qint32 pid, QObject *context, std::function<void(std::optional<Site>)> completion);
/// Turns the application's accessibility switch off again when this program turned it on.
/// Posted to the call-site worker.
void restoreAccessibility(qint32 pid);
/// Candidate participant names of a call application, never `excluding`: the names of window
/// titles and of static texts, on the main thread once the read has ended; none without
/// accessibility.
void callNames(qint32 pid, const QString &excluding, QObject *context, std::function<void(std::optional<Names>)> completion);

/// Titles of an application's top-level windows from the window system, for an application
/// that shows no accessible windows; set once by the application (X11 window names).
void setWindowTitleSource(std::function<QStringList(qint32 pid)> source);

// The synchronous steps, run on the workers (tests call them directly).

/// resolve's work; sleeps between the attempts on a freshly switched tree.
std::optional<Site> resolveNow(qint32 pid);
/// resolveCall's work.
std::optional<Site> resolveCallNow(qint32 pid);
/// restoreAccessibility's work.
void restoreAccessibilityNow(qint32 pid);
/// callNames's work; none without accessibility.
std::optional<std::pair<QSet<QString>, QSet<QString>>> callNamesNow(qint32 pid, const QString &excluding);
/// The host of the first web document below `element` (depth at most 11, one budget unit per
/// element): the URL's host without a leading "www."; the children of a document are never
/// searched.
std::optional<QString> webHost(const AtspiElement &element, int depth, int &budget);
/// The titles of the first 60 tabs of the first tab group of a window.
QStringList tabTitles(const AtspiElement &window);

} // namespace vesko::CallSite

/*
 * Creates the application's top-level windows from QML, shows them and retires them.
 * createWindow() loads and wires each one, and present() brings the login, onboarding, main and
 * help windows forward. Closes, first exposes and moves come back through eventFilter(). Closing
 * the login, onboarding or help window destroys it, while the main window is kept for the next
 * showMain() until closeMain() drops it. Confirmations live in a list of their own and report
 * through a callback. The main window's frame is restored when it is created and saved once its
 * moves have settled.
 */
#include "appwindows.h"

#include <controls/accessiblepruning.h>
#include <controls/accessiblecombobuttons.h>
#include <controls/accessiblecontrolstates.h>
#include <controls/focusreturn.h>
#include <controls/qtdialognames.h>
#include "setupwindowcontent.h"
#include <shell/windowframe.h>
#include "window/collectionsearch.h"
#include "window/mainwindowmodel.h"
#include "window/windowmodule.h"

#include <conversations/detail/conversationdetail.h>
#include <notes/noteplayback.h>

#include "logging.h"
#include "typedsettings.h"

#include <algorithm>

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScreen>
#include <QTimer>

VESKO_LOGGING_CATEGORY(lcWindows, "AppDelegate")

namespace vesko::app {

namespace {
const QString kSetupWindow = QStringLiteral("qrc:/Vesko/App/qml/SetupWindow.qml");
const QString kMainWindow = QStringLiteral("qrc:/Vesko/App/qml/MainWindow.qml");
const QString kHelpWindow = QStringLiteral("qrc:/Vesko/App/qml/HelpWindow.qml");
const QString kConfirmationWindow = QStringLiteral("qrc:/Vesko/App/qml/ConfirmationWindow.qml");
} // namespace

AppWindows::AppWindows(AppModel &model, MainWindowModel &windowModel, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_windowModel(windowModel)
    , m_engine(std::make_unique<QQmlEngine>())
    , m_toolbar(std::make_unique<WindowToolbar>(model))
{
    registerAppQmlModule(*m_engine);
    controls::readComboButtonsAsComboBoxes();
    controls::readControlStates();
    controls::returnFocusAfterPopups();
    m_frameSaveTimer = new QTimer(this);
    m_frameSaveTimer->setSingleShot(true);
    // The timer is restarted by each move or resize, so a drag leads to one write, 400 ms after
    // its last event, instead of one per step.
    m_frameSaveTimer->setInterval(400);
    connect(m_frameSaveTimer, &QTimer::timeout, this, &AppWindows::saveWindowFrame);
}

AppWindows::~AppWindows()
{
    // Questions still open go unanswered: whoever asked goes too.
    for (QQuickWindow *w : confirmations()) {
        // Cut first, because a window being destroyed may report that it is no longer visible,
        // which would run the handler from ask() and call an answer whose asker may be gone.
        w->disconnect(this);
        w->removeEventFilter(this);
        delete w;
    }
    // Every window goes before the engine that made it.
    for (QPointer<QQuickWindow> *w : {&m_loginWindow, &m_onboardingWindow, &m_mainWindow, &m_helpWindow}) {
        if (*w) {
            (*w)->removeEventFilter(this);
            // Deleted at once: with deleteLater() the window could still exist when m_engine, a
            // member, is destroyed after this body.
            delete w->data();
        }
    }
}

// Returns null, after logging, when the file does not load or its root is not a window. A returned
// window has no parent, so the caller has to keep track of it and delete it.
QQuickWindow *AppWindows::createWindow(const QString &file, const QVariantMap &properties)
{
    QQmlComponent component(m_engine.get(), QUrl(file));
    if (!component.isReady()) { // creating from a component in error crashes
        qCCritical(lcWindows) << "cannot load" << file << component.errorString();
        return nullptr;
    }
    QVariantMap initial = properties;
    // Added to the properties of every window, replacing an entry of the same name. Initial
    // properties are set before creation completes, so the QML can rely on the model from the
    // start.
    initial.insert(QStringLiteral("appModel"), QVariant::fromValue<QObject *>(&m_model));
    QObject *object = component.createWithInitialProperties(initial);
    auto *window = qobject_cast<QQuickWindow *>(object);
    // Covers a failed creation, where object is null and the delete does nothing, as well as a
    // root object of another type, which would leak without it.
    if (!window) {
        qCCritical(lcWindows) << "cannot create" << file << component.errorString();
        delete object;
        return nullptr;
    }
    window->installEventFilter(this);
    connect(window, &QWindow::visibleChanged, this, &AppWindows::windowVisibilityChanged);
    // m_unplaced is keyed by address. Without this removal, a later window allocated at the same
    // address could be taken for one still waiting to be placed. The pointer is only a key here
    // and is not dereferenced.
    connect(window, &QObject::destroyed, this, [this, window] { m_unplaced.remove(window); });
    controls::nameQtDialogControls(window);
    controls::pruneHiddenAccessibles(window);
    return window;
}

void AppWindows::present(QQuickWindow *window)
{
    if (!window)
        return;
    // Entered before show(), since the expose events that trigger placing follow from it. A window
    // already on screen is not entered, so it stays where the user put it. The 0 counts the
    // exposes seen so far.
    if (!window->isVisible())
        m_unplaced.insert(window, 0);
    // Only the minimized bit is cleared, so a window that was maximized before it was minimized
    // comes back maximized.
    if (window->windowState() & Qt::WindowMinimized)
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->requestActivate();
    m_policy = ActivationPolicy::Regular;
}

void AppWindows::drop(QPointer<QQuickWindow> &window)
{
    if (!window)
        return;
    QQuickWindow *w = window.data();
    // The slot is cleared and the filter removed before hide(), so handlers that run during hiding
    // already find the window gone. Deletion is deferred because the call may come from the
    // window's own code.
    window.clear();
    w->removeEventFilter(this);
    w->hide();
    w->deleteLater();
}

void AppWindows::showLogin()
{
    m_policy = ActivationPolicy::Regular;
    if (m_loginWindow) {
        present(m_loginWindow);
        return;
    }
    SetupWindowContent content = SetupWindowContent::forLogin(m_model);
    auto *window = createWindow(kSetupWindow, content.properties);
    if (!window)
        return;
    window->resize(780, 690);
    window->setMinimumSize(QSize(430, 620));
    // The subtracted offsets are half of the size set above and have to change with it. On an
    // available area of 1920 by 1040 at the origin the centre is (959, 519), so the window goes to
    // (569, 174).
    if (QScreen *screen = window->screen())
        window->setPosition(screen->availableGeometry().center() - QPoint(390, 345));
    content.attach(window, m_model);
    m_loginWindow = window;
    present(window);
}

void AppWindows::showOnboarding()
{
    m_policy = ActivationPolicy::Regular;
    if (m_loginWindow) {
        // The window is reused only while the login is on screen and no onboarding window exists.
        // Otherwise the login window is dropped and onboarding gets its own.
        if (m_loginWindow->isVisible() && !m_onboardingWindow) {
            // The login window turns into the onboarding window: the view fades out, the window
            // takes the onboarding size keeping its top edge and horizontal centre, and the
            // onboarding view fades in.
            QQuickWindow *window = m_loginWindow.data();
            // Emptied before the window moves to the other slot, so that one window is never in
            // both. Its event filter and connections from createWindow() stay in force.
            m_loginWindow.clear();
            attachOnboarding(window, m_model);
            window->setTitle(QStringLiteral("Настройка Vesko"));
            // Called by name, so renaming the function in the QML breaks this at run time, not at
            // compile time.
            QMetaObject::invokeMethod(window, "morphToOnboarding");
            m_onboardingWindow = window;
            window->requestActivate();
            return;
        }
        m_loginWindow->hide();
    }
    drop(m_loginWindow);
    if (m_onboardingWindow) {
        present(m_onboardingWindow);
        return;
    }
    auto *window = createWindow(kSetupWindow, {{QStringLiteral("stage"), QStringLiteral("onboarding")}});
    if (!window)
        return;
    attachOnboarding(window, m_model);
    // As tall as its page needs (SetupWindow's onboardingHeight follows it from here on).
    const int height = std::max(560, window->property("onboardingHeight").toInt());
    // Equal minimum and maximum sizes keep the user from resizing the window. A page that asks for
    // 500 gets 560 and one that asks for 700 gets 700; a missing property reads as 0 and gives 560
    // too.
    window->resize(860, height);
    window->setMinimumSize(QSize(860, height));
    window->setMaximumSize(QSize(860, height));
    if (QScreen *screen = window->screen())
        window->setPosition(screen->availableGeometry().center() - QPoint(430, height / 2));
    m_onboardingWindow = window;
    present(window);
}

void AppWindows::showMain()
{
    if (m_mainWindow) {
        present(m_mainWindow);
    } else {
        QElapsedTimer sinceRequest;
        sinceRequest.start();
        auto *window = createWindow(kMainWindow, {{QStringLiteral("windowModel"), QVariant::fromValue<QObject *>(&m_windowModel)}});
        // Leaves before the two calls at the end, so the models are not told of a window that
        // could not be made.
        if (!window)
            return;
        // How long a first show takes, for the benchmarks that read the application's output.
        // Queued: a second frame can be swapped before the first report runs, and only the
        // first one is told.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(window, &QQuickWindow::frameSwapped, this, [connection, sinceRequest] {
            // disconnect() returns false once the connection is gone, so a second report that was
            // already queued stops here.
            if (!QObject::disconnect(*connection))
                return;
            qCInfo(lcWindows) << "Main window first frame ms=" << sinceRequest.elapsed();
        }, Qt::QueuedConnection);
        m_toolbar->configure(window);
        window->setTitle(QStringLiteral("Vesko"));
        // Provisional: restoreWindowFrame() sets either the stored frame or a fallback size.
        window->resize(1220, 800);
        restoreWindowFrame(window, QString::fromLatin1(kMainWindowAutosaveName));
        // Assigned after the frame is restored. Until then eventFilter() does not recognise the
        // window as the main one, so restoring cannot start a save.
        m_mainWindow = window;
        present(window);
    }
    m_windowModel.setShown(true);
    m_model.features().translationPreparation.setHostWindowVisible(true);
}

void AppWindows::closeMain()
{
    m_model.features().translationPreparation.setHostWindowVisible(false);
    if (m_mainWindow) {
        // The window stops saving its frame before it goes.
        m_frameAutosaveName.clear();
        // A save may still be waiting from a recent move. With the name empty it would write
        // nothing, and later moves no longer start the timer.
        m_frameSaveTimer->stop();
    }
    drop(m_mainWindow);
    // Runs after drop() has cleared the pointer, so the window being closed does not count as
    // visible.
    updateActivationPolicy();
}

void AppWindows::showHelpWindow()
{
    if (!m_helpWindow) {
        auto *window = createWindow(kHelpWindow, {{QStringLiteral("windowModel"), QVariant::fromValue<QObject *>(&m_windowModel)}});
        if (!window)
            return;
        window->setTitle(QStringLiteral("Справка Vesko"));
        window->resize(700, 740);
        window->setMinimumSize(QSize(520, 500));
        if (QScreen *screen = window->screen())
            window->setPosition(screen->availableGeometry().center() - QPoint(350, 370));
        m_helpWindow = window;
    }
    present(m_helpWindow);
}

void AppWindows::ask(const Confirmation &question, std::function<void(bool)> answer)
{
    auto *window = createWindow(kConfirmationWindow, {{QStringLiteral("heading"), question.title},
                                                      {QStringLiteral("message"), question.message},
                                                      {QStringLiteral("actionTitle"), question.action},
                                                      {QStringLiteral("cancelTitle"), question.cancel},
                                                      {QStringLiteral("symbol"), question.symbol}});
    // A question that cannot be shown counts as declined, and the answer then arrives before ask()
    // returns.
    if (!window) {
        answer(false);
        return;
    }
    // Answered when it goes, whichever way it went.
    auto answered = std::make_shared<bool>(false);
    // Runs at each change of visibility. Becoming visible stops at the first test and leaves the
    // flag alone; the first hiding sets it, so the answer is given once even if the window reports
    // again.
    const auto finish = [this, window, answered, answer = std::move(answer)] {
        if (window->isVisible() || std::exchange(*answered, true))
            return;
        // The window leaves the list before the answer runs, so an answer that asks another
        // question or raises the windows no longer finds this one. Its property can still be read
        // below, because deleteLater() waits for the event loop.
        m_confirmations.removeAll(window);
        window->removeEventFilter(this);
        window->deleteLater();
        answer(window->property("confirmed").toBool());
    };
    connect(window, &QWindow::visibleChanged, this, finish);
    m_confirmations.append(window);
    if (QScreen *screen = window->screen())
        window->setPosition(screen->availableGeometry().center() - QPoint(window->width() / 2, window->height() / 2));
    window->show();
    window->raise();
    window->requestActivate();
}

QList<QQuickWindow *> AppWindows::confirmations() const
{
    QList<QQuickWindow *> shown;
    for (const QPointer<QQuickWindow> &w : m_confirmations)
        if (w)
            shown.append(w.data());
    return shown;
}

bool AppWindows::raiseVisible()
{
    bool anyVisible = false;
    // Each window is raised in turn, so the last visible one in this order ends on top. Minimized
    // windows are neither raised nor counted: if nothing else is showing the result is false,
    // which tells the caller to open something.
    for (QQuickWindow *w : {m_mainWindow.data(), m_loginWindow.data(), m_onboardingWindow.data(), m_helpWindow.data()}) {
        if (w && w->isVisible() && !(w->windowState() & Qt::WindowMinimized)) {
            anyVisible = true;
            w->raise();
            w->requestActivate();
        }
    }
    // A question stays over the windows it is about.
    for (QQuickWindow *w : confirmations()) {
        anyVisible = true;
        w->raise();
        w->requestActivate();
    }
    return anyVisible;
}

bool AppWindows::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close) {
        auto *window = qobject_cast<QWindow *>(watched);
        // ignore() together with returning true stops the close: the window does not receive the
        // event and Qt does not hide it on its own.
        if (window && !windowShouldClose(window)) {
            event->ignore();
            return true;
        }
        // The event still goes on to the window after this, which works because
        // forgetClosedWindow() only schedules the deletion. A confirmation matches none of its
        // slots and is cleaned up when it hides.
        if (window)
            forgetClosedWindow(window);
    } else if (event->type() == QEvent::Expose && m_unplaced.contains(static_cast<QWindow *>(watched))) {
        placeFrameOnScreen(static_cast<QWindow *>(watched));
    } else if (watched == m_mainWindow && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        // The name is set only between restoring the frame and closeMain(), so moves outside that
        // span are not saved.
        if (!m_frameAutosaveName.isEmpty())
            m_frameSaveTimer->start();
    }
    return QObject::eventFilter(watched, event);
}

bool AppWindows::windowShouldClose(QWindow *window)
{
    if (!m_mainWindow || window != m_mainWindow)
        return true;
    // Has to come before hide(), because saveWindowFrame() writes nothing for a window that is not
    // visible.
    saveWindowFrame();
    // Despite its name this goes out while the window is still visible, as do the two
    // announcements after it; mainWindowClosed follows once hide() has run.
    Q_EMIT mainWindowHidden();
    notes::NotePlayback::announceMainWindowHidden();
    ConversationDetail::announceMainWindowHidden();
    m_mainWindow->hide();
    Q_EMIT mainWindowClosed();
    m_model.features().translationPreparation.setHostWindowVisible(false);
    updateActivationPolicy();
    if (m_model.showInDock())
        m_mainWindow->showMinimized(); // stays in the taskbar, as the user asked
    m_windowModel.setShown(false); // closed, even where the platform leaves it on screen
    // False makes eventFilter() swallow the close, which keeps the window object and its state for
    // the next showMain().
    return false;
}

void AppWindows::forgetClosedWindow(QWindow *window)
{
    // The main window is not listed, since its close is refused in windowShouldClose().
    for (QPointer<QQuickWindow> *w : {&m_loginWindow, &m_onboardingWindow, &m_helpWindow}) {
        if (*w && w->data() == window) {
            QQuickWindow *closed = w->data();
            w->clear();
            closed->removeEventFilter(this);
            closed->deleteLater();
        }
    }
    // The closed window may still be visible while its close event is handled; it is left out of
    // the count only because its slot has been cleared.
    updateActivationPolicy();
}

AppWindows::ActivationPolicy AppWindows::updateActivationPolicy()
{
    bool visible = false;
    for (QQuickWindow *w : {m_mainWindow.data(), m_loginWindow.data(), m_onboardingWindow.data(), m_helpWindow.data()})
        visible = visible || (w && w->isVisible());
    // Regular as soon as one of the four windows is visible or the user wants the application in
    // the dock, Accessory otherwise. Confirmations are not counted.
    m_policy = visible || m_model.showInDock() ? ActivationPolicy::Regular : ActivationPolicy::Accessory;
    return m_policy;
}

void AppWindows::restoreWindowFrame(QQuickWindow *window, const QString &autosaveName)
{
    window->setMinimumSize(QSize(shell::kMainWindowMinWidth, shell::kMainWindowMinHeight));
    const QString key = shell::windowFrameKey(autosaveName);
    QList<QRect> screens;
    // An index into screens, which is filled in the same order as all; it stays -1 when no screen
    // is the primary one.
    int mainScreen = -1;
    const auto all = QGuiApplication::screens();
    for (int i = 0; i < all.size(); ++i) {
        screens.append(all[i]->availableGeometry());
        if (all[i] == QGuiApplication::primaryScreen())
            mainScreen = i;
    }
    const auto decision = shell::decideMainWindowFrame(m_model.defaults().optionalString(key), screens, mainScreen);
    if (decision.frame) {
        window->setGeometry(*decision.frame);
    } else {
        // A stored value that yields no usable frame is removed, so the next start does not have
        // to judge it again.
        m_model.defaults().remove(key);
        window->resize(decision.fallbackSize);
        // With no screen to fall back on, a rectangle of the window's own size at the origin
        // stands in, and the window ends up at about the top left corner.
        const QRect area = decision.fallbackScreen.value_or(QRect(QPoint(0, 0), decision.fallbackSize));
        window->setPosition(area.center() - QPoint(decision.fallbackSize.width() / 2, decision.fallbackSize.height() / 2));
    }
    // From here on moves and resizes of the main window are saved under this name.
    m_frameAutosaveName = autosaveName;
}

void AppWindows::placeFrameOnScreen(QWindow *window)
{
    // The frame is known once the window manager has put its title bar on; a desktop without
    // one never does, and the content alone is placed after a few exposes.
    const QMargins margins = window->frameMargins();
    int &exposes = m_unplaced[window];
    // With a title bar the margins are not null and the window is placed at once. Without one, the
    // first two exposes only raise the count to 1 and 2, and the third goes on with empty margins.
    if (margins.isNull() && ++exposes < 3)
        return;
    // Removed before the geometry changes, so exposes caused by the move do not come back here.
    // The reference taken above is invalid from this point.
    m_unplaced.remove(window);
    const QScreen *screen = window->screen();
    // A maximized or full-screen window is left to the window manager, and it is not tried again
    // in this showing.
    if (!screen || !window->isVisible() || (window->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    // The margins are part of the fit, so the title bar has to land on the screen along with the
    // content.
    const QRect placed = shell::fitFrameOnArea(window->geometry(), margins, screen->availableGeometry(), window->minimumSize());
    if (placed != window->geometry()) {
        qCInfo(lcWindows) << "window placed on the screen:" << window->title() << window->frameGeometry() << "->" << placed.marginsAdded(margins);
        window->setGeometry(placed);
    }
}

void AppWindows::saveWindowFrame()
{
    // The timer can fire after the window was hidden or dropped, or when no name is set; nothing
    // is written then, and the last saved frame stays.
    if (m_frameAutosaveName.isEmpty() || !m_mainWindow || !m_mainWindow->isVisible())
        return;
    // geometry() leaves out the title bar, and restoreWindowFrame() hands the frame back to
    // setGeometry(), which does the same. Saving frameGeometry() instead would shift the window by
    // its decoration at each start.
    m_model.defaults().setValue(shell::windowFrameKey(m_frameAutosaveName), shell::encodeWindowFrame(m_mainWindow->geometry()));
}

} // namespace vesko::app

#include "moc_appwindows.cpp"

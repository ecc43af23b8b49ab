/*
 * Connects the key source of the session to the hotkey state machine and to the application's
 * callbacks. The tap hands each event to handleTapEvent(), which runs decide() under m_lock and
 * queues the resulting posts; deliver() then updates the active flag and calls the callback on the
 * manager's thread. m_lock guards the press state, m_tapRunning and m_generation, while the
 * timers, availability values and the active flag belong to the manager's thread. A watchdog, a
 * retry timer and the resume signal keep the tap alive, and every change of target goes through
 * pushConfiguration() so that the tap and the notices follow it.
 */
#include "hotkeymanager.h"

#include "clock.h"
#include "logging.h"
#include "hotkeydisplay.h"
#include "portalhotkeytap.h"
#include "waylandhotkeytap.h"
#include "x11hotkeytap.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QMetaObject>
#include <QPointer>
#include <QSemaphore>
#include <QThread>

#include <atomic>

VESKO_LOGGING_CATEGORY(lcHotkey, "Hotkey")

namespace vesko::hotkey {

namespace {

// Shared between the tap thread waiting for the main thread's answer and the block computing it.
struct Answer {
    std::atomic<bool> value{false};
    QSemaphore done;
};

// False before the application object exists, when there is no main thread to compare with.
bool isMainThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

HotkeyManager::HotkeyManager(std::unique_ptr<HotkeyTap> tap, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_tap(std::move(tap))
    , m_clock(clock)
{
    // Taken over directly, without a signal, since nobody can be connected during construction.
    // Later changes go through adoptUnavailability().
    m_unavailability = m_tap->unavailability();
    m_limitation = m_tap->limitation();
    m_limitationKnown = m_tap->limitationKnown();
    // The tap may report from a thread of its own, but the availability members have no lock, so
    // such a report is queued to the manager's thread.
    m_tap->followLimitation([this] {
        if (QThread::currentThread() == thread())
            adoptUnavailability();
        else
            QMetaObject::invokeMethod(this, [this] { adoptUnavailability(); }, Qt::QueuedConnection);
    });
    pushConfiguration();
}

HotkeyManager::~HotkeyManager()
{
    if (m_wakeObserver)
        QDBusConnection::systemBus().disconnect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                                QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                                                this, SLOT(onPrepareForSleep(bool)));
    // The tap's callback captures this, so it is removed before the tap is stopped and the members
    // are destroyed.
    m_tap->followLimitation({});
    m_tap->stop();
}

// Created on first use and never deleted, so its destructor does not run at exit. The first call
// must come from the main thread, because the object's thread is where queued callbacks and timers
// run.
HotkeyManager &HotkeyManager::shared()
{
    static HotkeyManager *instance = new HotkeyManager(createPlatformTap());
    return *instance;
}

// Either variable is enough. A set DISPLAY does not speak against Wayland, since XWayland sets it
// too.
bool HotkeyManager::inWaylandSession()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
}

std::unique_ptr<HotkeyTap> HotkeyManager::createPlatformTap()
{
    const bool hasX = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = inWaylandSession();
    if (!wayland)
        return hasX ? std::unique_ptr<HotkeyTap>(std::make_unique<X11HotkeyTap>())
                    : std::make_unique<UnavailableHotkeyTap>(HotkeyUnavailability::noDisplay);
    // Under Wayland the X tap sees the keys of XWayland windows only, and a portal may refuse
    // the key or bind nothing: the X tap stays at once, the portal comes beside it when the bus
    // says it is there.
    if (hasX) {
        auto tap = std::make_unique<WaylandHotkeyTap>(std::make_unique<X11HotkeyTap>(), nullptr);
        tap->followPresence(PortalPresence::session(), [] { return std::make_unique<PortalHotkeyTap>(); });
        return tap;
    }
    // Without X (Vesko not on XWayland) only the portal could serve; its bus is not waited for.
    if (PortalPresence::session().present().value_or(false))
        return std::make_unique<PortalHotkeyTap>();
    return std::make_unique<UnavailableHotkeyTap>(HotkeyUnavailability::waylandWithoutShortcutPortal);
}

// Empty while the tap can serve the target; a tap that serves only some windows is described by
// sessionNotice() instead, so the two notices never appear together.
QString HotkeyManager::unavailableNotice() const
{
    if (!m_unavailability)
        return {};
    switch (*m_unavailability) {
    case HotkeyUnavailability::waylandWithoutShortcutPortal:
        return QStringLiteral("Сочетание клавиш для диктовки недоступно: этот сеанс Wayland не даёт приложениям "
                              "глобальные сочетания. Войди в сеанс X11, чтобы диктовать по клавише.");
    case HotkeyUnavailability::modifierOnlyOnWayland:
        return QStringLiteral("В сеансе Wayland отдельная клавиша-модификатор не может быть сочетанием для диктовки. "
                              "Выбери сочетание с обычной клавишей, например Ctrl+Alt+D.");
    case HotkeyUnavailability::noDisplay:
        return QStringLiteral("Сочетание клавиш для диктовки недоступно: нет графического сеанса.");
    case HotkeyUnavailability::shortcutPortalClosed:
        return QStringLiteral("Сочетание клавиш для диктовки недоступно: служба глобальных сочетаний закрыла сеанс. "
                              "Выбери сочетание заново или перезапусти Vesko.");
    }
    return {};
}

QString HotkeyManager::sessionNotice() const
{
    if (m_unavailability || !m_limitation)
        return {};
    Hotkey target;
    {
        // Key and modifiers are copied under one lock so they belong to the same hotkey. The lock
        // ends with this block, before mode() below takes it again.
        std::lock_guard lock(m_lock);
        target = {m_state.targetKeyCode, m_state.targetModifiers};
    }
    const QString key = hotkeyDisplayString(target.keyCode, target.modifiers);
    switch (*m_limitation) {
    case HotkeyLimitation::x11WindowsOnlyWithoutPortal:
        // The desktop shortcut is shown beside the hotkey, and the text depends on the mode
        // because holding it means something only in hold mode.
        if (m_desktopShortcut)
            return mode() == RecordingMode::toggle
                ? QStringLiteral("В этом сеансе Wayland %1 работает только в окнах приложений X11. В остальных окнах "
                                 "диктовку ведёт сочетание рабочего стола %2: нажми его, чтобы начать, и ещё раз, "
                                 "чтобы закончить.")
                      .arg(key, *m_desktopShortcut)
                : QStringLiteral("В этом сеансе Wayland %1 работает только в окнах приложений X11. В остальных окнах "
                                 "диктовку ведёт сочетание рабочего стола %2: удерживай его, пока говоришь, или нажми, "
                                 "чтобы начать, и ещё раз, чтобы закончить. Если в настройках GNOME выключен повтор "
                                 "клавиш, оно работает только нажатием.")
                      .arg(key, *m_desktopShortcut);
        return QStringLiteral("В этом сеансе Wayland %1 работает только в окнах приложений X11: рабочий стол не даёт "
                              "приложениям глобальные сочетания. Для остальных окон добавь сочетание рабочего стола "
                              "в настройках Vesko: оно работает и с удержанием, и нажатием, но отдельные "
                              "клавиши-модификаторы там недоступны.")
            .arg(key);
    case HotkeyLimitation::x11WindowsOnlyForLoneModifier: {
        const Hotkey chord = nearestChord(target);
        return QStringLiteral("В этом сеансе Wayland %1 работает только в окнах приложений X11: отдельную "
                              "клавишу-модификатор рабочий стол не даёт. Чтобы диктовать во всех окнах, выбери "
                              "сочетание, ближайшее к ней: %2.")
            .arg(key, hotkeyDisplayString(chord.keyCode, chord.modifiers));
    }
    case HotkeyLimitation::x11WindowsOnlyPortalRefused:
        return QStringLiteral("Рабочий стол не принял сочетание %1: оно работает только в окнах приложений X11. "
                              "Выбери другое сочетание или разреши это в настройках системы.")
            .arg(key);
    }
    return {};
}

// A desktop shortcut makes up for a missing portal only. With a lone modifier or a refused chord
// the answer stays false even if one is set.
bool HotkeyManager::dictatesInEveryWindow() const
{
    if (m_unavailability)
        return false;
    return !m_limitation || (*m_limitation == HotkeyLimitation::x11WindowsOnlyWithoutPortal && m_desktopShortcut);
}

void HotkeyManager::setDesktopShortcut(std::optional<QString> display)
{
    if (display == m_desktopShortcut)
        return;
    m_desktopShortcut = std::move(display);
    Q_EMIT availabilityChanged();
}

void HotkeyManager::handleTapLimitationChanged() { adoptUnavailability(); }

std::uint16_t HotkeyManager::targetKeyCode() const
{
    std::lock_guard lock(m_lock);
    return m_state.targetKeyCode;
}

std::uint64_t HotkeyManager::targetModifiers() const
{
    std::lock_guard lock(m_lock);
    return m_state.targetModifiers;
}

// Pushes the new key with the old modifiers. To change both, use setTarget(), which sends a single
// configuration.
void HotkeyManager::setTargetKeyCode(std::uint16_t keyCode)
{
    {
        std::lock_guard lock(m_lock);
        m_state.targetKeyCode = keyCode;
    }
    pushConfiguration();
}

void HotkeyManager::setTargetModifiers(std::uint64_t modifiers)
{
    {
        std::lock_guard lock(m_lock);
        m_state.targetModifiers = modifiers;
    }
    pushConfiguration();
}

void HotkeyManager::setTarget(const Hotkey &hotkey)
{
    // One configuration for both: a portal asked for the half-changed key would bind it too.
    {
        std::lock_guard lock(m_lock);
        m_state.targetKeyCode = hotkey.keyCode;
        m_state.targetModifiers = hotkey.modifiers;
    }
    pushConfiguration();
}

RecordingMode HotkeyManager::mode() const
{
    std::lock_guard lock(m_lock);
    return m_state.mode;
}

// Only later events see the new mode; press state is left as it is. The tap is not reconfigured,
// because TapConfiguration carries no mode.
void HotkeyManager::setMode(RecordingMode mode)
{
    RecordingMode old;
    {
        std::lock_guard lock(m_lock);
        old = m_state.mode;
        m_state.mode = mode;
    }
    qCInfo(lcHotkey).noquote() << QStringLiteral("Mode changed: %1 → %2").arg(rawValue(old), rawValue(mode));
    // What the desktop's shortcut does follows the mode: its texts change with it.
    if (old != mode && m_limitation)
        Q_EMIT availabilityChanged();
}

bool HotkeyManager::cancellationEnabled() const
{
    std::lock_guard lock(m_lock);
    return m_state.cancellationEnabled;
}

void HotkeyManager::setCancellationEnabled(bool enabled)
{
    {
        std::lock_guard lock(m_lock);
        // An unchanged value returns early and spares the tap a reconfiguration. A changed one
        // must reach it, because the flag is part of TapConfiguration.
        if (m_state.cancellationEnabled == enabled)
            return;
        m_state.cancellationEnabled = enabled;
    }
    pushConfiguration();
}

bool HotkeyManager::isConfiguring() const
{
    std::lock_guard lock(m_lock);
    return m_state.isConfiguring;
}

// Nothing is pushed to the tap: it keeps running, and decide() leaves key events to the
// application while the flag is set.
void HotkeyManager::setConfiguring(bool configuring)
{
    std::lock_guard lock(m_lock);
    m_state.isConfiguring = configuring;
}

HotkeyState HotkeyManager::stateSnapshot() const
{
    std::lock_guard lock(m_lock);
    return m_state;
}

bool HotkeyManager::isTapRunning() const
{
    std::lock_guard lock(m_lock);
    return m_tapRunning;
}

void HotkeyManager::pushConfiguration()
{
    TapConfiguration configuration;
    {
        std::lock_guard lock(m_lock);
        configuration = {m_state.targetKeyCode, m_state.targetModifiers, m_state.cancellationEnabled};
    }
    // Called after the lock is released, with a copy, so the tap is free to call back into the
    // manager while it reconfigures.
    m_tap->configure(configuration);
    // Remembered so that the check below can tell an unchanged limitation from one that
    // adoptUnavailability() has just announced; otherwise the signal would go out twice.
    const auto limitation = m_limitation;
    if (!adoptUnavailability()) {
        // The notice names the key: another key is another text.
        if (limitation && limitation == m_limitation && QThread::currentThread() == thread())
            Q_EMIT availabilityChanged();
        return;
    }
    // A target the tap can serve again: resume what the flow asked for.
    if (!m_unavailability && m_startRequested && QThread::currentThread() == thread())
        QMetaObject::invokeMethod(this, [this] { startEventTap(); }, Qt::QueuedConnection);
}

// Emits for any of the three values but returns true only if the unavailability changed, since
// that alone decides whether a start is worth trying again.
bool HotkeyManager::adoptUnavailability()
{
    const auto unavailability = m_tap->unavailability();
    const auto limitation = m_tap->limitation();
    const bool known = m_tap->limitationKnown();
    const bool changed = unavailability != m_unavailability;
    if (!changed && limitation == m_limitation && known == m_limitationKnown)
        return false;
    m_unavailability = unavailability;
    m_limitation = limitation;
    m_limitationKnown = known;
    Q_EMIT availabilityChanged();
    return changed;
}

void HotkeyManager::startEventTap()
{
    // Recorded before any check can fail, so that pushConfiguration() can start the tap later,
    // once a new target makes it available.
    m_startRequested = true;
    if (isTapRunning())
        return;
    if (m_unavailability) {
        qCWarning(lcHotkey) << "Global hotkey unavailable in this session";
        return;
    }
    // The tap must know its target before it starts.
    pushConfiguration();
    if (!m_tap->start(*this)) {
        qCCritical(lcHotkey) << "Failed to create event tap. Accessibility permission may not be granted.";
        scheduleRetry();
        return;
    }
    if (m_retry) {
        m_retry->stop();
        m_retry->deleteLater();
        m_retry = nullptr;
    }
    m_failedTapStarts = 0;
    {
        std::lock_guard lock(m_lock);
        m_tapRunning = true;
        // Marks this run of the tap, so a rebuild queued for an earlier run can see that it is out
        // of date.
        ++m_generation;
    }
    startWatchdog();
    qCInfo(lcHotkey) << "Hotkey event tap started";
}

void HotkeyManager::handleTapLost()
{
    bool wasActive;
    {
        std::lock_guard lock(m_lock);
        // Read before stopEventTap(), which clears it; afterwards nobody could tell that a
        // dictation was cut off. m_startRequested is not cleared by the stop, and that is what
        // allows a later resume.
        wasActive = m_state.callbackActive;
    }
    // No repair can bring the key source back: the tap stays down, and only a target the tap
    // can serve again (pushConfiguration) resumes it.
    stopEventTap();
    qCWarning(lcHotkey) << "Global hotkey lost: the tap's key source went away";
    adoptUnavailability();
    if (wasActive && onInterrupted)
        onInterrupted();
}

void HotkeyManager::scheduleRetry()
{
    // One pending retry is enough, and further calls while it waits do not count as failures.
    if (m_retry)
        return;
    // There is no permission to wait for on Linux: every failure counts.
    ++m_failedTapStarts;
    if (m_failedTapStarts == 5)
        qCCritical(lcHotkey) << "Event tap keeps failing although Accessibility is granted";
    m_retry = new ClockTimer(m_clock, this);
    connect(m_retry, &ClockTimer::timeout, this, &HotkeyManager::retryTick);
    // Failures one to four wait 1.5 s each, and from the fifth on the wait is 30 s. The count
    // returns to zero only after a successful start.
    m_retry->start(m_failedTapStarts > 4 ? std::chrono::seconds(30) : std::chrono::milliseconds(1500));
}

void HotkeyManager::retryTick()
{
    if (m_retry) {
        m_retry->stop();
        // The timer is emitting its signal right now, so it may not be deleted directly. The
        // pointer is cleared before startEventTap(), or scheduleRetry() would think a retry is
        // still pending.
        m_retry->deleteLater();
        m_retry = nullptr;
    }
    qCInfo(lcHotkey) << "Accessibility granted, retrying event tap";
    startEventTap();
}

void HotkeyManager::startWatchdog()
{
    if (m_watchdog)
        m_watchdog->stop();
    else {
        m_watchdog = new ClockTimer(m_clock, this);
        connect(m_watchdog, &ClockTimer::timeout, this, &HotkeyManager::watchdogTick);
    }
    m_watchdog->start(std::chrono::seconds(1));
    // Subscribed at most once: stopEventTap() leaves the subscription in place, so a restart must
    // not add another. If it failed, the next start tries again.
    if (!m_wakeObserver) {
        // Logind's resume from suspend is the wake notification; without logind (containers,
        // test desktops) there is simply no wake handling.
        QDBusConnection bus = QDBusConnection::systemBus();
        if (bus.isConnected())
            m_wakeObserver = bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                         QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                                         this, SLOT(onPrepareForSleep(bool)));
        if (!m_wakeObserver)
            qCDebug(lcHotkey) << "No logind on the system bus; resume is not watched";
    }
}

void HotkeyManager::onPrepareForSleep(bool starting)
{
    // The signal comes with true before suspend and with false after resume; only the resume
    // matters.
    if (!starting)
        handleWake();
}

// Finds out which application, if any, holds the keyboard so that a chord cannot arrive. It takes
// a probe function from the tap under the lock, runs it on a pool thread and publishes the answer
// back on the manager's thread.
void HotkeyManager::refreshSecureInputApp()
{
    std::function<std::optional<QString>()> probe;
    bool held = false;
    {
        std::lock_guard lock(m_lock);
        // A single modifier key arrives whatever holds the keyboard.
        if (m_state.chordTarget() && m_tapRunning)
            probe = m_tap->secureInputProbe();
        // While the chord is held our own passive grab holds the keyboard.
        held = m_state.physicalKeyHeld || m_state.primaryKeyHeld;
    }
    if (!probe) {
        publishSecureInputApp(std::nullopt);
        return;
    }
    // Keeps the last published owner instead of clearing it, and lets only one probe run at a time
    // even if it takes longer than a watchdog tick.
    if (held || m_secureInputProbing)
        return;
    // The probe makes round trips to the display server: never on the main thread.
    m_secureInputProbing = true;
    // A child of the manager, so if the manager goes first, the watcher goes with it and the
    // lambda below is not called.
    auto *watcher = new QFutureWatcher<std::optional<QString>>(this);
    connect(watcher, &QFutureWatcher<std::optional<QString>>::finished, this, [this, watcher] {
        m_secureInputProbing = false;
        const auto owner = watcher->result();
        watcher->deleteLater();
        // The target or the tap may have changed while the probe ran; its answer then no longer
        // applies and is published as none.
        bool stillChord = false;
        {
            std::lock_guard lock(m_lock);
            stillChord = m_state.chordTarget() && m_tapRunning;
        }
        publishSecureInputApp(stillChord ? owner : std::nullopt);
    });
    watcher->setFuture(QtConcurrent::run([probe = std::move(probe)] { return probe(); }));
}

void HotkeyManager::publishSecureInputApp(std::optional<QString> owner)
{
    if (owner == m_secureInputApp)
        return;
    m_secureInputApp = std::move(owner);
    qCInfo(lcHotkey).noquote() << "Secure input owner:" << m_secureInputApp.value_or(QStringLiteral("(none)"));
    Q_EMIT secureInputAppChanged();
}

void HotkeyManager::watchdogTick()
{
    refreshSecureInputApp();
    {
        std::lock_guard lock(m_lock);
        if (!m_tapRunning || m_state.isConfiguring)
            return;
    }
    // An unhealthy tap is recovered first and the missed-release check is skipped, as recovery
    // clears the press state anyway.
    if (m_tap->health() != TapHealth::enabled) {
        recoverTap();
        return;
    }
    bool missed;
    {
        std::lock_guard lock(m_lock);
        const auto flag = modifierFlags(m_state.targetKeyCode);
        // A modifier target is read from the flag word, a chord from its physical key. The query
        // and the check share one lock, so a press decided in between cannot be mistaken for a
        // lost release.
        const bool held = flag ? (m_tap->currentFlags() & *flag) != 0 : m_tap->isKeyDown(m_state.targetKeyCode);
        missed = checkMissedRelease(m_state, held);
    }
    if (missed) {
        qCInfo(lcHotkey) << "HOLD watchdog → recovered missing release";
        setHotkeyActive(false);
        if (onKeyUp)
            onKeyUp();
    }
}

// May run on the tap thread or the manager's thread. Everything that touches the active flag or
// the callbacks is therefore queued, and only the state part is done at once.
void HotkeyManager::recoverTap()
{
    const Duration now = m_clock.uptimeNow();
    RecoveryPlan plan;
    bool running;
    std::uint64_t generation;
    {
        std::lock_guard lock(m_lock);
        plan = prepareRecovery(m_state, now);
        running = m_tapRunning;
        generation = m_generation;
    }
    QMetaObject::invokeMethod(
        this,
        [this, wasActive = plan.wasActive] {
            setHotkeyActive(false);
            if (wasActive && onInterrupted)
                onInterrupted();
        },
        Qt::QueuedConnection);
    // The press has already been ended at this point; throttling holds back only the repair of the
    // tap.
    if (!plan.proceed || !running)
        return;
    switch (m_tap->health()) {
    case TapHealth::enabled:
        return;
    case TapHealth::disabled:
        m_tap->enable();
        return;
    case TapHealth::invalid:
        // A rebuild stops and starts the tap, so it is queued to the manager's thread instead of
        // running inside the tap's own event handler.
        QMetaObject::invokeMethod(this, [this, generation] { rebuildTap(generation); }, Qt::QueuedConnection);
        return;
    }
}

void HotkeyManager::rebuildTap(std::uint64_t generation)
{
    {
        std::lock_guard lock(m_lock);
        // If two rebuilds are queued for generation 4, the first restarts the tap as generation 5
        // and the second then returns here. A tap stopped in the meantime is not revived either.
        if (!m_tapRunning || m_generation != generation)
            return;
    }
    stopEventTap();
    startEventTap();
}

void HotkeyManager::stopEventTap()
{
    if (m_watchdog)
        m_watchdog->stop();
    // A pending retry would start the tap again after this stop.
    if (m_retry) {
        m_retry->stop();
        m_retry->deleteLater();
        m_retry = nullptr;
    }
    // m_lock is not held here, so an event still being handled can take it and finish. The press
    // state is cleared afterwards, which also removes what such an event has set.
    m_tap->stop();
    {
        std::lock_guard lock(m_lock);
        m_tapRunning = false;
        m_state.callbackActive = false;
        m_state.primaryKeyHeld = false;
        m_state.physicalKeyHeld = false;
        m_state.modifierStartedAt.reset();
    }
    setHotkeyActive(false);
    if (m_secureInputApp) {
        m_secureInputApp.reset();
        Q_EMIT secureInputAppChanged();
    }
    qCInfo(lcHotkey) << "Hotkey event tap stopped";
}

// Clears the throttle first, so this recovery proceeds whatever happened before the suspend. A
// press that was active is reported as interrupted.
void HotkeyManager::handleWake()
{
    {
        std::lock_guard lock(m_lock);
        clearRecoveryHistory(m_state);
    }
    recoverTap();
}

// Brings the press state in line with a recording started or stopped by other means. In toggle
// mode the next press then stops a recording the hotkey did not start; in hold mode the result is
// always false.
void HotkeyManager::setRecordingActive(bool active)
{
    bool newState;
    {
        std::lock_guard lock(m_lock);
        newState = hotkey::setRecordingActive(m_state, active);
    }
    setHotkeyActive(newState);
}

void HotkeyManager::expectOwnKeys(Duration span)
{
    std::lock_guard lock(m_lock);
    // A shorter later span never cuts a longer one: 2 s asked at 100 s lasts until 102 s, and 0.5
    // s asked at 101 s leaves that end in place.
    m_state.ownKeysUntil = std::max(m_state.ownKeysUntil, m_clock.uptimeNow() + span);
}

void HotkeyManager::resetPressState()
{
    {
        std::lock_guard lock(m_lock);
        hotkey::resetPressState(m_state);
    }
    // Queued, so the method can be called from any thread while the signal still comes from the
    // manager's thread.
    QMetaObject::invokeMethod(this, [this] { setHotkeyActive(false); }, Qt::QueuedConnection);
}

void HotkeyManager::setHotkeyActive(bool active)
{
    if (m_isHotkeyActive == active)
        return;
    m_isHotkeyActive = active;
    Q_EMIT isHotkeyActiveChanged(active);
}

// Entry point for each key event of the tap; the return value tells the tap whether to keep the
// event from the application.
bool HotkeyManager::handleTapEvent(const KeyEvent &event)
{
    // The paste question waits for the main thread, so it is asked before taking the lock.
    bool paste = false;
    // Only an exact Ctrl+Shift combination is worth the wait; with Alt or Super added the main
    // thread is not asked.
    if (event.type == EventType::keyDown && !event.observeOnly
        && (event.flags & kModifierMask) == (kCtrl | kShift)) {
        // Read in a lock of its own, released before the question is asked: the main thread may
        // need m_lock for a getter, and would otherwise block while the tap thread waits for it.
        bool configuring;
        {
            std::lock_guard lock(m_lock);
            configuring = m_state.isConfiguring;
        }
        if (!configuring)
            paste = shouldPasteFromCache(event.keyCode);
    }
    Decision decision;
    {
        std::lock_guard lock(m_lock);
        decision = decide(event, m_state, {m_clock.uptimeNow(), paste});
        if (decision.recoverTap)
            recoverTap();
    }
    // Logging and posting happen after the lock is released and keep the order that decide()
    // chose.
    for (const QString &line : decision.log)
        qCInfo(lcHotkey).noquote() << line;
    for (const Post &p : decision.posts)
        post(p);
    return decision.swallow;
}

bool HotkeyManager::isPasteChordKey(std::uint16_t keyCode)
{
    // Without a canPasteFromCache callback the answer is yes for the paste key.
    return keyCode == m_tap->pasteKeyCode() && (!canPasteFromCache || canPasteFromCache());
}

bool HotkeyManager::shouldPasteFromCache(std::uint16_t keyCode)
{
    // On the main thread a queued question could not run while this function waits for it, so it
    // is answered directly.
    if (isMainThread())
        return isPasteChordKey(keyCode);
    // Shared ownership keeps the answer alive if the wait below times out and the queued block
    // runs later.
    auto answer = std::make_shared<Answer>();
    QMetaObject::invokeMethod(
        this,
        [this, answer, keyCode] {
            answer->value = isPasteChordKey(keyCode);
            answer->done.release();
        },
        Qt::QueuedConnection);
    // Bounded, because the key event is held up meanwhile. On a timeout the chord goes to the
    // application and a late yes is ignored. The value is written before the semaphore is
    // released, so a successful wait reads the finished answer.
    if (!answer->done.tryAcquire(1, int(m_pasteAnswerTimeout.count()))) {
        qCInfo(lcHotkey) << "Main thread busy → Ctrl+Shift chord left to the app";
        return false;
    }
    return answer->value;
}

void HotkeyManager::post(const Post &p)
{
    // The Post is captured by value because the Decision it came from is gone when the block runs.
    // Queued blocks run in posting order, and the tap thread does not wait for them.
    QMetaObject::invokeMethod(this, [this, p] { deliver(p); }, Qt::QueuedConnection);
}

void HotkeyManager::deliver(const Post &p)
{
    // Set before the callback runs, so the callback sees the new state. Cancel and paste carry no
    // value and leave the flag as it is.
    if (p.hotkeyActive)
        setHotkeyActive(*p.hotkeyActive);
    const std::function<void()> *callback = nullptr;
    switch (p.callback) {
    case Callback::keyDown:
        callback = &onKeyDown;
        break;
    case Callback::voiceEdit:
        callback = &onVoiceEdit;
        break;
    case Callback::keyUp:
        callback = &onKeyUp;
        break;
    case Callback::cancel:
        callback = &onCancel;
        break;
    case Callback::accidentalStart:
        callback = &onAccidentalStart;
        break;
    case Callback::interrupted:
        callback = &onInterrupted;
        break;
    case Callback::pasteFromCache:
        callback = &onPasteFromCache;
        break;
    }
    // An unset callback is skipped, so the owner may leave out those it does not need.
    if (callback && *callback)
        (*callback)();
}

} // namespace vesko::hotkey

#include "moc_hotkeymanager.cpp"

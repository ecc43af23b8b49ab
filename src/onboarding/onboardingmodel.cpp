/*
 * Drives the set-up and practice pages from the host's state and the permission probe. While
 * polling runs, each pass reads the probe and writes the results to the host; the host's change
 * signals come back here, refresh the cached flags and turn into the signals of this model.
 * Practice combines recording, recognition and text changes to tell a dictation's paste from
 * typing and to notice a paste that did not arrive. Delays go through the injected clock.
 */
#include "onboardingmodel.h"

#include <support/clock.h>
#include <support/logging.h>

#include <QPointer>

namespace vesko::onboarding {

namespace {

VESKO_LOGGING_CATEGORY(lcOnboarding, "Onboarding")

PracticeStatus::Tone toneOf(bool hasText, bool missedInsert, bool isRecording)
{
    if (hasText)
        return PracticeStatus::Tone::success;
    if (missedInsert && !isRecording)
        return PracticeStatus::Tone::warning;
    return PracticeStatus::Tone::neutral;
}

} // namespace

bool hasPracticeText(const QString &text) { return !text.trimmed().isEmpty(); }

PracticeStatus practiceStatus(bool isRecording, bool holdToTalk, bool isTranscribing, bool hasText, bool missedInsert, bool fieldFocused,
                              bool everyWindow)
{
    // The tone is chosen apart from the message. With text in the field and a new recording
    // running, the message says listening while the tone is already success.
    const auto tone = toneOf(hasText, missedInsert, isRecording);
    if (isRecording && holdToTalk)
        return {QStringLiteral("Слушаю — отпусти клавишу, когда закончишь"), QStringLiteral("waveform"), tone};
    if (isRecording)
        return {QStringLiteral("Слушаю — нажми клавишу ещё раз, когда закончишь"), QStringLiteral("waveform"), tone};
    if (isTranscribing)
        return {QStringLiteral("Распознаю…"), QStringLiteral("ellipsis"), tone};
    if (hasText)
        return {everyWindow ? QStringLiteral("Первые слова! Так же работает в любом приложении.")
                            : QStringLiteral("Первые слова! В других окнах — как сказано о клавише в этом сеансе."),
                QStringLiteral("checkmark.circle.fill"), tone};
    if (missedInsert)
        return {QStringLiteral("Текст не вставился: курсора не было в поле. Нажми на поле и попробуй ещё раз."),
                QStringLiteral("exclamationmark.circle"), tone};
    if (fieldFocused)
        return {QStringLiteral("Курсор в поле, можно говорить."), QStringLiteral("mic"), tone};
    return {QStringLiteral("Нажми на поле, чтобы поставить в него курсор."), QStringLiteral("cursorarrow.click"), tone};
}

// Names the first step still missing, in the order in which advanceSetup() works: microphone,
// accessibility, practice.
QString setupButtonTitle(bool microphone, bool accessibility, PermissionProbe::MicrophoneStatus status)
{
    if (!microphone)
        return status == PermissionProbe::MicrophoneStatus::Denied ? QStringLiteral("Открыть настройки микрофона")
                                                                    : QStringLiteral("Разрешить микрофон");
    if (!accessibility)
        return QStringLiteral("Включить специальные возможности");
    return QStringLiteral("Попробовать диктовку");
}

OnboardingModel::OnboardingModel(OnboardingHost &host, std::shared_ptr<PermissionProbe> probe, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_probe(std::move(probe))
    , m_clock(clock)
    , m_microphone(host.hasMicrophonePermission())
    , m_accessibility(host.hasAccessibilityPermission())
    , m_recording(host.isRecording())
    , m_transcribing(host.isTranscribing())
{
    // The members above hold the host's state at this moment, so the handlers can tell a real
    // change from a repeated signal.
    connect(&host, &OnboardingHost::microphonePermissionChanged, this, &OnboardingModel::microphoneChanged);
    connect(&host, &OnboardingHost::accessibilityPermissionChanged, this, &OnboardingModel::accessibilityChanged);
    connect(&host, &OnboardingHost::isRecordingChanged, this, &OnboardingModel::recordingChanged);
    connect(&host, &OnboardingHost::isTranscribingChanged, this, &OnboardingModel::transcribingChanged);
    connect(&host, &OnboardingHost::hotkeyChanged, this, &OnboardingModel::hotkeyChanged);
    connect(&host, &OnboardingHost::accountChanged, this, &OnboardingModel::accountChanged);
    connect(&host, &OnboardingHost::hotkeyChanged, this, &OnboardingModel::practiceChanged);
    // The accessibility row says what it is ready for: that follows what the hotkey reaches.
    connect(&host, &OnboardingHost::hotkeyChanged, this, &OnboardingModel::permissionsChanged);
    if (!host.sessionKnown()) {
        qCInfo(lcOnboarding) << "Set-up waits for the session to say what the hotkey reaches";
        // The timer is not cancelled when the session answers early; on firing it asks the host
        // again and then does nothing.
        m_sessionWait = m_clock.schedule(kSessionWait, this, [this] {
            m_sessionWait = 0;
            if (m_host.sessionKnown())
                return;
            qCWarning(lcOnboarding) << "The session did not say what the hotkey reaches in time; set-up shows what is known";
            m_sessionWaitOver = true;
            Q_EMIT hotkeyChanged();
        });
    }
}

OnboardingModel::~OnboardingModel()
{
    stopPolling();
    if (m_sessionWait)
        m_clock.cancel(std::exchange(m_sessionWait, 0));
}

void OnboardingModel::setStage(Stage stage)
{
    if (m_stage == stage)
        return;
    m_stage = stage;
    Q_EMIT stageChanged();
}

QString OnboardingModel::microphoneSubtitle() const
{
    return hasMicrophonePermission() ? QStringLiteral("Готово") : QStringLiteral("Слушает, только пока зажата клавиша");
}

QString OnboardingModel::accessibilityTitle() const { return QStringLiteral("Специальные возможности"); }

QString OnboardingModel::setupTitle() const
{
    return m_host.dictatesInEveryWindow() ? QStringLiteral("Говори\nв любом окне.") : QStringLiteral("Говори —\nтекст встанет в поле.");
}

QString OnboardingModel::accessibilitySubtitle() const
{
    // The order decides which text wins: permission granted, then a session that cannot offer it,
    // then a request already made, then the plain explanation. A granted permission with a notice
    // and no dictation in every window gives the X11-only text.
    if (hasAccessibilityPermission())
        return hotkeySessionNotice().isEmpty() || m_host.dictatesInEveryWindow() ? QStringLiteral("Готово")
                                                                                 : QStringLiteral("Готово для окон приложений X11");
    // A session that cannot give the hotkey and the paste at all says so instead of asking.
    if (const QString notice = m_probe->accessibilityUnavailableNotice(); !notice.isEmpty())
        return notice;
    if (m_openedAccessibility)
        return QStringLiteral("Включи специальные возможности в настройках системы и вернись сюда.");
    return QStringLiteral("Чтобы ловить клавишу и вставлять текст");
}

QString OnboardingModel::setupButtonTitle() const
{
    // The qualified name picks the free function; an unqualified call would find this member,
    // which takes no arguments.
    return onboarding::setupButtonTitle(hasMicrophonePermission(), hasAccessibilityPermission(), m_probe->microphoneStatus());
}

QString OnboardingModel::practiceSubtitle() const
{
    const bool hold = m_host.holdToTalk();
    return (hold ? QStringLiteral("Зажми ") : QStringLiteral("Нажми ")) + m_host.hotkeyDisplayText()
        + (hold ? QStringLiteral(", скажи пару слов и отпусти. Vesko вставит текст в поле.")
                : QStringLiteral(", скажи пару слов и нажми ещё раз. Vesko вставит текст в поле."));
}

void OnboardingModel::setPracticeText(const QString &text)
{
    if (text == m_practiceText)
        return;
    m_practiceText = text;
    const bool hasText = onboarding::hasPracticeText(text);
    // What changes the field while a dictation is recognised or just after is its paste; the
    // person's own typing fills the field but is not dictation working.
    if (!hasText)
        m_dictated = false;
    else if (m_transcribing || m_landing) {
        // m_dictated lasts until the field is blank again. m_arrived is cleared at the start of
        // each recognition by transcribingChanged(), whose missed-insert check reads it.
        m_dictated = true;
        m_arrived = true;
    }
    Q_EMIT practiceTextChanged();
    pulse();
    // Written directly rather than through setMissedInsert(), because practiceChanged is emitted
    // once at the end anyway.
    m_missedInsert = false;
    if (hasPracticeText() && !m_celebrated) {
        // Marked even with reduced motion, so allowing motion later does not set off a late burst.
        // The first non-blank text counts whether dictated or typed.
        m_celebrated = true;
        if (!m_reduceMotion) {
            ++m_burst;
            qCInfo(lcOnboarding) << "Practice confetti burst" << m_burst;
            Q_EMIT burstChanged();
        }
    }
    Q_EMIT practiceChanged();
}

void OnboardingModel::setPracticeFocused(bool focused)
{
    if (focused == m_practiceFocused)
        return;
    m_practiceFocused = focused;
    Q_EMIT practiceChanged();
}

PracticeStatus OnboardingModel::status() const
{
    return practiceStatus(m_recording, m_host.holdToTalk(), m_transcribing, hasPracticeText(), m_missedInsert, m_practiceFocused,
                          hotkeySessionNotice().isEmpty());
}

OnboardingModel::StatusTone OnboardingModel::practiceStatusTone() const
{
    switch (status().tone) {
    case PracticeStatus::Tone::success:
        return StatusTone::Success;
    case PracticeStatus::Tone::warning:
        return StatusTone::Warning;
    case PracticeStatus::Tone::neutral:
        break;
    }
    return StatusTone::Neutral;
}

void OnboardingModel::setReduceMotion(bool reduce)
{
    if (reduce == m_reduceMotion)
        return;
    m_reduceMotion = reduce;
    Q_EMIT reduceMotionChanged();
}

void OnboardingModel::startPolling()
{
    if (m_polling)
        return;
    m_polling = true;
    // Each run has its own number. Start gives 1, stop 2 and the next start 3, so a pass still
    // waiting from the first run finds that 1 differs from 3 and ends without writing.
    pollPass(++m_pollGeneration);
}

void OnboardingModel::stopPolling()
{
    if (!m_polling)
        return;
    m_polling = false;
    ++m_pollGeneration;
    if (m_pollTimer)
        m_clock.cancel(m_pollTimer);
    m_pollTimer = 0;
}

// Both flags are written on every pass; the host publishes only changes. A pass that ends
// after the poll stopped (the window closed) writes nothing.
QCoro::Task<> OnboardingModel::pollPass(std::uint64_t generation)
{
    // Both are locals of the coroutine frame: self tells after a wait whether the model still
    // exists, and probe keeps the probe alive while its own coroutine is suspended.
    QPointer self(this);
    std::shared_ptr<PermissionProbe> probe = m_probe;
    m_pollTimer = 0;
    PermissionProbe::MicrophoneStatus microphone = PermissionProbe::MicrophoneStatus::NotDetermined;
    try {
        microphone = co_await probe->readMicrophone();
    } catch (...) {
        microphone = PermissionProbe::MicrophoneStatus::NotDetermined;
    }
    // self is tested first, since the generation is a member and must not be read from a destroyed
    // model.
    if (!self || self->m_pollGeneration != generation)
        co_return;
    m_host.setHasMicrophonePermission(microphone == PermissionProbe::MicrophoneStatus::Authorized);
    bool accessibility = false;
    try {
        accessibility = co_await probe->readAccessibility();
    } catch (...) {
        accessibility = false;
    }
    if (!self || self->m_pollGeneration != generation)
        co_return;
    m_host.setHasAccessibilityPermission(accessibility);
    // The next pass is scheduled only when this one ends, so passes of one run never overlap and a
    // slow probe just stretches the interval.
    m_pollTimer = m_clock.schedule(kPollInterval, this, [this, generation] {
        m_pollTimer = 0;
        if (m_pollGeneration == generation)
            pollPass(generation);
    });
}

void OnboardingModel::advanceSetup()
{
    if (hasMicrophonePermission()) {
        if (hasAccessibilityPermission()) {
            // The recording flow is set up before the stage changes, so listeners to stageChanged
            // find it in place.
            m_host.setupRecordingFlow();
            setStage(Stage::Practice);
            return;
        }
        if (!m_openedAccessibility) {
            // Lets accessibilitySubtitle() point to the system settings from now on; later presses
            // repeat the request without this signal.
            m_openedAccessibility = true;
            Q_EMIT permissionsChanged();
        }
        // The press is the consent: assistive technologies go on, and the poll shows it.
        [](std::shared_ptr<PermissionProbe> probe) -> QCoro::Task<> {
            try {
                // The answer is dropped, because the poll reads the actual state, and no one
                // awaits this task, so an exception ends here too. The probe is a parameter and
                // not a capture: parameters are copied into the coroutine frame, while captures
                // would go away with the temporary lambda.
                co_await probe->enableAccessibility();
            } catch (...) {
            }
        }(m_probe);
        return;
    }
    using Status = PermissionProbe::MicrophoneStatus;
    const Status status = m_probe->microphoneStatus();
    if (status == Status::Denied || status == Status::Restricted)
        return; // no settings pane to open here: capture is not a per-application grant
    [](QPointer<OnboardingModel> self, std::shared_ptr<PermissionProbe> probe) -> QCoro::Task<> {
        bool granted = false;
        try {
            granted = co_await probe->requestMicrophone();
        } catch (...) {
            granted = false;
        }
        // The request may outlast the model, so the host is reached only through a live self.
        if (self)
            self->m_host.setHasMicrophonePermission(granted);
    }(QPointer(this), m_probe);
}

void OnboardingModel::completeOnboarding() { m_host.completeOnboarding(); }

void OnboardingModel::focusPracticeField()
{
    setPracticeFocused(true);
    Q_EMIT practiceFocusRequested();
    // The second request serves a field that was not ready for the first or lost the focus in
    // between; its signal goes out even if the flag has not changed.
    m_clock.schedule(kFocusDelay, this, [this] {
        setPracticeFocused(true);
        Q_EMIT practiceFocusRequested();
    });
}

void OnboardingModel::pulse()
{
    ++m_tick;
    Q_EMIT tickChanged();
}

void OnboardingModel::microphoneChanged()
{
    const bool now = m_host.hasMicrophonePermission();
    // The stored value is replaced before a signal goes out. Only a change from false to true
    // pulses; losing the permission just refreshes the texts.
    const bool was = std::exchange(m_microphone, now);
    if (now != was && now)
        pulse();
    Q_EMIT permissionsChanged();
}

void OnboardingModel::accessibilityChanged()
{
    const bool now = m_host.hasAccessibilityPermission();
    const bool was = std::exchange(m_accessibility, now);
    if (now != was && now)
        pulse();
    Q_EMIT permissionsChanged();
}

void OnboardingModel::recordingChanged()
{
    const bool now = m_host.isRecording();
    const bool was = std::exchange(m_recording, now);
    if (now != was && now)
        m_missedInsert = false; // a new dictation clears the warning at once
    Q_EMIT practiceChanged();
}

void OnboardingModel::transcribingChanged()
{
    const bool now = m_host.isTranscribing();
    const bool was = std::exchange(m_transcribing, now);
    if (now && !was) {
        m_arrived = false;
        // Each recognition gets its own number; while m_landing is not zero, setPracticeText()
        // takes a non-blank change of the field for a paste.
        m_landing = ++m_dictations;
    }
    if (was && !now) {
        const int dictation = m_landing;
        // The paste may come after recognition ends, so the number stays for kLandingTime. If
        // dictation 2 starts meanwhile, m_landing is 2 and the timer of dictation 1 leaves it
        // alone.
        m_clock.schedule(kLandingTime, this, [this, dictation] {
            if (m_landing == dictation)
                m_landing = 0;
        });
    }
    // The stage is tested when recognition ends, not when the timer fires, so a dictation that
    // finishes during set-up schedules no check.
    if (was && !now && m_stage == Stage::Practice) {
        // The paste lands shortly after recognition ends; each dictation checks on its own.
        m_clock.schedule(kMissedInsertDelay, this, [this] {
            if (!m_arrived) {
                qCInfo(lcOnboarding) << "Practice insertion missed";
                setMissedInsert(true);
            }
        });
    }
    Q_EMIT practiceChanged();
}

void OnboardingModel::setMissedInsert(bool missed)
{
    if (missed == m_missedInsert)
        return;
    m_missedInsert = missed;
    Q_EMIT practiceChanged();
}

} // namespace vesko::onboarding

#include "moc_onboardingmodel.cpp"

#include "moc_onboardinghost.cpp"

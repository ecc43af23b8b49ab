#pragma once
// @brief OnboardingModel: the state of the onboarding window (setup, practice and tour
// stages), its once-a-second permission poll and the rules the view shows.
//
//   OnboardingModel model(host, probe, clock);
//   model.startPolling();        // when the window is shown: a pass now, then every second
//   model.advanceSetup();        // the setup stage's main button
//   model.setPracticeText(text); // the practice field, typed or dictated into
//   model.completeOnboarding();  // "Перейти в Vesko" or "Настрою позже"
//
// Nothing here is stored except the completion, which the host writes. The view binds to the
// properties and calls the invokables; it holds no rule of its own.
//
// @note Main thread only.

#include "onboardinghost.h"
#include "permissionprobe.h"

#include "clockfwd.h"

#include <dictation/hotkey/hotkeyrecorder.h>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace vesko::onboarding {

/// The practice status line, by its first matching row.
struct PracticeStatus {
    enum class Tone { neutral, success, warning };
    QString text;
    QString symbol;
    Tone tone = Tone::neutral;
};
/// `everyWindow`: the hotkey reaches every window of this session (not so in a Wayland one).
PracticeStatus practiceStatus(bool isRecording, bool holdToTalk, bool isTranscribing, bool hasPracticeText, bool missedInsert,
                              bool fieldFocused, bool everyWindow = true);

/// The setup stage's main button label.
QString setupButtonTitle(bool microphone, bool accessibility, PermissionProbe::MicrophoneStatus status);

/// Text that counts as practice: anything besides white space and line breaks.
bool hasPracticeText(const QString &text);

class OnboardingModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the application for its onboarding window")
    Q_PROPERTY(Stage stage READ stage WRITE setStage NOTIFY stageChanged)
    Q_PROPERTY(bool hasMicrophonePermission READ hasMicrophonePermission NOTIFY permissionsChanged)
    Q_PROPERTY(bool hasAccessibilityPermission READ hasAccessibilityPermission NOTIFY permissionsChanged)
    Q_PROPERTY(bool openedAccessibility READ openedAccessibility NOTIFY permissionsChanged)
    Q_PROPERTY(QString microphoneSubtitle READ microphoneSubtitle NOTIFY permissionsChanged)
    Q_PROPERTY(QString accessibilityTitle READ accessibilityTitle CONSTANT)
    Q_PROPERTY(QString accessibilitySubtitle READ accessibilitySubtitle NOTIFY permissionsChanged)
    Q_PROPERTY(bool showsToggleHint READ showsToggleHint NOTIFY permissionsChanged)
    Q_PROPERTY(QString setupButtonTitle READ setupButtonTitle NOTIFY permissionsChanged)
    Q_PROPERTY(vesko::hotkey::HotkeyRecorder *recorder READ recorder CONSTANT)
    Q_PROPERTY(QString hotkeyText READ hotkeyText NOTIFY hotkeyChanged)
    /// The setup stage's heading: "в любом окне" only where a dictation starts in every window.
    Q_PROPERTY(QString setupTitle READ setupTitle NOTIFY hotkeyChanged)
    Q_PROPERTY(QString hotkeySessionNotice READ hotkeySessionNotice NOTIFY hotkeyChanged)
    Q_PROPERTY(QObject *desktopShortcut READ desktopShortcut CONSTANT)
    /// The set-up stage shows once the session has said what the hotkey reaches (or after
    /// kSessionWait): its first frame never promises what this session does not give.
    Q_PROPERTY(bool sessionKnown READ sessionKnown NOTIFY hotkeyChanged)
    Q_PROPERTY(QString accountName READ accountName NOTIFY accountChanged)
    Q_PROPERTY(QString accountEmail READ accountEmail NOTIFY accountChanged)
    Q_PROPERTY(QString practiceSubtitle READ practiceSubtitle NOTIFY hotkeyChanged)
    Q_PROPERTY(QString practiceText READ practiceText WRITE setPracticeText NOTIFY practiceTextChanged)
    Q_PROPERTY(bool hasPracticeText READ hasPracticeText NOTIFY practiceTextChanged)
    Q_PROPERTY(bool practiceFocused READ practiceFocused WRITE setPracticeFocused NOTIFY practiceChanged)
    Q_PROPERTY(bool missedInsert READ missedInsert NOTIFY practiceChanged)
    Q_PROPERTY(bool celebrated READ celebrated NOTIFY practiceChanged)
    Q_PROPERTY(int burst READ burst NOTIFY burstChanged)
    Q_PROPERTY(int tick READ tick NOTIFY tickChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY practiceChanged)
    Q_PROPERTY(bool isTranscribing READ isTranscribing NOTIFY practiceChanged)
    Q_PROPERTY(QString practiceStatusText READ practiceStatusText NOTIFY practiceChanged)
    Q_PROPERTY(QString practiceStatusSymbol READ practiceStatusSymbol NOTIFY practiceChanged)
    Q_PROPERTY(StatusTone practiceStatusTone READ practiceStatusTone NOTIFY practiceChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)

public:
    enum class Stage { Setup, Practice, Tour };
    Q_ENUM(Stage)
    enum class StatusTone { Neutral, Success, Warning };
    Q_ENUM(StatusTone)

    static constexpr Duration kPollInterval = std::chrono::seconds(1);
    static constexpr Duration kMissedInsertDelay = std::chrono::milliseconds(800);
    /// How long after recognition ends a change of the field is still the dictation's paste.
    static constexpr Duration kLandingTime = std::chrono::seconds(3);
    static constexpr Duration kFocusDelay = std::chrono::milliseconds(250);
    /// The longest the set-up stage waits for the session's answer (the portal's own bound).
    static constexpr Duration kSessionWait = std::chrono::seconds(5);

    OnboardingModel(OnboardingHost &host, std::shared_ptr<PermissionProbe> probe, Clock &clock, QObject *parent = nullptr);
    ~OnboardingModel() override;

    Stage stage() const { return m_stage; }
    Q_INVOKABLE void setStage(vesko::onboarding::OnboardingModel::Stage stage);

    bool hasMicrophonePermission() const { return m_host.hasMicrophonePermission(); }
    bool hasAccessibilityPermission() const { return m_host.hasAccessibilityPermission(); }
    bool openedAccessibility() const { return m_openedAccessibility; }
    QString microphoneSubtitle() const;
    QString accessibilityTitle() const;
    QString accessibilitySubtitle() const;
    bool showsToggleHint() const { return m_openedAccessibility && !hasAccessibilityPermission(); }
    QString setupButtonTitle() const;
    hotkey::HotkeyRecorder *recorder() const { return m_host.hotkeyRecorder(); }

    QString hotkeyText() const { return m_host.hotkeyDisplayText(); }
    QString setupTitle() const;
    QString hotkeySessionNotice() const { return m_host.hotkeySessionNotice(); }
    QObject *desktopShortcut() const { return m_host.desktopShortcut(); }
    bool sessionKnown() const { return m_sessionWaitOver || m_host.sessionKnown(); }
    /// The signed-in account on the artwork's card, in place of its placeholders.
    QString accountName() const { return m_host.accountName(); }
    QString accountEmail() const { return m_host.accountEmail(); }
    QString practiceSubtitle() const;
    QString practiceText() const { return m_practiceText; }
    void setPracticeText(const QString &text);
    /// The field holds dictated text (typing alone is no first words).
    bool hasPracticeText() const { return m_dictated && onboarding::hasPracticeText(m_practiceText); }
    bool practiceFocused() const { return m_practiceFocused; }
    void setPracticeFocused(bool focused);
    bool missedInsert() const { return m_missedInsert; }
    bool celebrated() const { return m_celebrated; }
    int burst() const { return m_burst; }
    int tick() const { return m_tick; }
    bool isRecording() const { return m_recording; }
    bool isTranscribing() const { return m_transcribing; }
    QString practiceStatusText() const { return status().text; }
    QString practiceStatusSymbol() const { return status().symbol; }
    StatusTone practiceStatusTone() const;
    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool reduce);

    /// The poll: one pass at once, then one a second after each pass ends, until stopped.
    Q_INVOKABLE void startPolling();
    Q_INVOKABLE void stopPolling();
    bool isPolling() const { return m_polling; }

    /// The setup stage's main button: ask for the microphone, switch accessibility on, or
    /// arm the recording flow and go to the practice.
    Q_INVOKABLE void advanceSetup();
    /// Ends onboarding; the application closes the window.
    Q_INVOKABLE void completeOnboarding();
    /// The practice stage came on screen: the field takes the focus now and once more after
    /// the stage transition has settled.
    Q_INVOKABLE void focusPracticeField();

Q_SIGNALS:
    void stageChanged();
    void permissionsChanged();
    void hotkeyChanged();
    void accountChanged();
    void practiceTextChanged();
    void practiceChanged();
    void burstChanged();
    void tickChanged();
    void reduceMotionChanged();
    /// The view moves the keyboard focus into the practice field.
    void practiceFocusRequested();

private:
    PracticeStatus status() const;
    QCoro::Task<> pollPass(std::uint64_t generation);
    void microphoneChanged();
    void accessibilityChanged();
    void recordingChanged();
    void transcribingChanged();
    void pulse();
    void setMissedInsert(bool missed);

    OnboardingHost &m_host;
    std::shared_ptr<PermissionProbe> m_probe;
    Clock &m_clock;
    Stage m_stage = Stage::Setup;
    QString m_practiceText;
    bool m_celebrated = false;
    bool m_dictated = false; ///< text came with a dictation and the field was not emptied since
    bool m_arrived = false;  ///< the running or last dictation's text came
    int m_landing = 0;       ///< the dictation whose paste may still land, 0 for none
    int m_dictations = 0;
    int m_burst = 0;
    bool m_missedInsert = false;
    bool m_openedAccessibility = false;
    int m_tick = 0;
    bool m_practiceFocused = false;
    bool m_reduceMotion = false;
    // Last seen values, so the observers get the old one and never fire for the first.
    bool m_microphone = false;
    bool m_accessibility = false;
    bool m_recording = false;
    bool m_transcribing = false;
    bool m_polling = false;
    std::uint64_t m_pollGeneration = 0;
    ClockTimerId m_pollTimer = 0;
    ClockTimerId m_sessionWait = 0;
    bool m_sessionWaitOver = false;
};

} // namespace vesko::onboarding

#pragma once
// Microphone problems of a dictation and their presentation: the current issue and error
// text of the application model, the error sound, and a nine-second overlay notice whose
// action opens the microphone picker.
//
// The application model, the overlay and the sound player belong to other parts of the
// application; they are reached through the small interfaces below.

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vesko {

class TypedSettings;

class MicrophoneIssuePresenter {
public:
    enum Kind { unavailable, noSignal, noSpeech, tooShort };

    static MicrophoneIssuePresenter makeUnavailable(QString message) { return MicrophoneIssuePresenter(unavailable, std::move(message)); }
    static MicrophoneIssuePresenter make(Kind kind) { return MicrophoneIssuePresenter(kind, {}); }
    /// The issue of a failed capture start (a cancellation raises none).
    static std::optional<MicrophoneIssuePresenter> forStartFailure(const std::exception_ptr &error);

    Kind kind() const { return m_kind; }
    QString title() const;
    QString hint() const;
    /// Title, ". ", hint.
    QString localizedDescription() const { return title() + QStringLiteral(". ") + hint(); }
    bool operator==(const MicrophoneIssuePresenter &other) const
    {
        return m_kind == other.m_kind && (m_kind != unavailable || m_message == other.m_message);
    }

private:
    MicrophoneIssuePresenter(Kind kind, QString message)
        : m_kind(kind)
        , m_message(std::move(message))
    {
    }
    Kind m_kind;
    QString m_message;
};

/// The overlay notice of an issue.
struct MicrophoneIssueNotice {
    QUuid id;
    QString text;
    QString kind; // "microphoneIssue"
    double duration = 9;
    QDateTime createdAt;
    std::function<void()> onUndo; // the action button
    QString titleOverride;
    QString actionTitle;
    std::function<void()> onDismiss;
};

/// What presenting an issue uses of the application model.
class MicrophoneIssueModel {
public:
    virtual ~MicrophoneIssueModel() = default;
    virtual std::optional<MicrophoneIssuePresenter> lastMicrophoneIssue() const = 0;
    virtual void setLastMicrophoneIssue(std::optional<MicrophoneIssuePresenter> issue) = 0;
    virtual std::optional<QString> lastError() const = 0;
    virtual void setLastError(std::optional<QString> text) = 0;
    virtual void setErrorShownInOverlay(std::optional<QString> text) = 0;
    virtual bool isRecording() const = 0;
    virtual bool isTranscribing() const = 0;
    virtual void setMicrophonePickerPresented(bool presented) = 0;
    /// Asks the application delegate to open the main window.
    virtual void requestOpenMain() = 0;
    virtual bool soundEnabled() const = 0;
    virtual double soundVolume() const = 0;
};

/// What it uses of the dictation overlay and the interface sounds.
class MicrophoneIssueOverlay {
public:
    virtual ~MicrophoneIssueOverlay() = default;
    /// Cancels the overlay's preparation, invalidates its hide timer, shows the notice as the
    /// current notification (collapsed, no processing hint, notification mode), presents
    /// the panel at the pointer and hides it after the notice's duration unless replaced.
    virtual void showNotice(const MicrophoneIssueNotice &notice) = 0;
    virtual void hide() = 0;
    virtual void playErrorSound(double volume) = 0;
};

void presentMicrophoneIssue(const std::shared_ptr<MicrophoneIssueModel> &model,
                            const std::shared_ptr<MicrophoneIssueOverlay> &overlay, const MicrophoneIssuePresenter &issue);
/// "Выбрать микрофон": hides the overlay and asks for the picker in the main window, unless
/// a dictation records or is processed.
void openMicrophonePicker(MicrophoneIssueModel &model, MicrophoneIssueOverlay &overlay);
/// The part of choosing an input device that clears a shown issue: only while the error
/// text still is the issue's description.
void clearMicrophoneIssueForDeviceChoice(MicrophoneIssueModel &model);
/// Stores the microphone choice under "VeskoMac.inputDeviceUID" (none removes the key).
void storeInputDeviceChoice(TypedSettings &defaults, const std::optional<QString> &uid);

} // namespace vesko

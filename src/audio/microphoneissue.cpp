/*
 * Turns a microphone problem into user-facing text, publishes it to the application model and
 * shows it as an overlay notice whose button leads to the microphone picker. Presenting writes the
 * issue and its description to the model before the notice goes up, and clearing later compares
 * those two, so they have to come from the same issue. The stored device choice is written
 * separately, through the settings.
 */
#include "microphoneissue.h"

#include "audiocaptureerror.h"
#include "audioinputinventory.h"
#include "typedsettings.h"

namespace vesko {

std::optional<MicrophoneIssuePresenter> MicrophoneIssuePresenter::forStartFailure(const std::exception_ptr &error)
{
    // std::rethrow_exception needs a non-null pointer, so null is turned away first. A cancelled
    // start is no microphone problem.
    if (!error || isCancellation(error))
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const AudioCaptureError &e) {
        return makeUnavailable(e.errorDescription());
    } catch (...) {
    }
    // Reached for exceptions other than AudioCaptureError: the catch-all swallows them and this
    // general text replaces their details.
    return makeUnavailable(QStringLiteral("Не удалось подключить микрофон. Проверь подключение и повтори запись."));
}

QString MicrophoneIssuePresenter::title() const
{
    switch (m_kind) {
    case unavailable:
        return QStringLiteral("Микрофон недоступен");
    case noSignal:
        return QStringLiteral("В записи нет звука");
    case noSpeech:
        return QStringLiteral("Речь не распознана");
    case tooShort:
        return QStringLiteral("Запись слишком короткая");
    }
    return {};
}

QString MicrophoneIssuePresenter::hint() const
{
    switch (m_kind) {
    case unavailable:
        return m_message;
    case noSignal:
        return QStringLiteral("Проверь микрофон или выбери другой и повтори диктовку.");
    case noSpeech:
        return QStringLiteral("Попробуй ещё раз или выбери другой микрофон.");
    case tooShort:
        return QStringLiteral("Удерживай клавишу, пока произносишь фразу.");
    }
    return {};
}

void presentMicrophoneIssue(const std::shared_ptr<MicrophoneIssueModel> &model,
                            const std::shared_ptr<MicrophoneIssueOverlay> &overlay, const MicrophoneIssuePresenter &issue)
{
    model->setLastMicrophoneIssue(issue);
    model->setLastError(issue.localizedDescription());
    model->setErrorShownInOverlay(issue.localizedDescription());
    if (model->soundEnabled())
        overlay->playErrorSound(model->soundVolume());
    // Weak, because a notice kept by the overlay would otherwise keep the overlay itself alive
    // through its own callbacks.
    std::weak_ptr<MicrophoneIssueModel> weakModel = model;
    std::weak_ptr<MicrophoneIssueOverlay> weakOverlay = overlay;
    MicrophoneIssueNotice notice;
    notice.id = QUuid::createUuid();
    notice.text = issue.hint();
    notice.kind = QStringLiteral("microphoneIssue");
    notice.duration = 9;
    notice.createdAt = QDateTime::currentDateTimeUtc();
    notice.onUndo = [weakModel, weakOverlay] {
        auto m = weakModel.lock();
        auto o = weakOverlay.lock();
        if (m && o)
            openMicrophonePicker(*m, *o);
    };
    notice.titleOverride = issue.title();
    notice.actionTitle = QStringLiteral("Выбрать микрофон");
    notice.onDismiss = [weakModel, weakOverlay] {
        auto o = weakOverlay.lock();
        if (weakModel.lock() && o)
            o->hide();
    };
    overlay->showNotice(notice);
}

void openMicrophonePicker(MicrophoneIssueModel &model, MicrophoneIssueOverlay &overlay)
{
    // Checked at the moment of the click: a dictation may have begun while the notice was on
    // screen.
    if (model.isRecording() || model.isTranscribing())
        return;
    overlay.hide();
    model.setMicrophonePickerPresented(true);
    model.requestOpenMain();
}

void clearMicrophoneIssueForDeviceChoice(MicrophoneIssueModel &model)
{
    const auto issue = model.lastMicrophoneIssue();
    const std::optional<QString> description = issue ? std::optional<QString>(issue->localizedDescription()) : std::nullopt;
    // An error text from another source differs from the description and stays. With neither an
    // error nor an issue both sides are empty and equal, and the branch just writes empty values
    // again.
    if (model.lastError() == description) {
        model.setLastError(std::nullopt);
        model.setErrorShownInOverlay(std::nullopt);
        model.setLastMicrophoneIssue(std::nullopt);
    }
}

void storeInputDeviceChoice(TypedSettings &defaults, const std::optional<QString> &uid)
{
    if (uid)
        defaults.setValue(QString::fromLatin1(kInputDeviceUIDKey), *uid);
    else
        defaults.remove(QString::fromLatin1(kInputDeviceUIDKey));
}

} // namespace vesko

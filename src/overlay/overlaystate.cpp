/*
 * Holds what the dictation capsule displays and turns its button presses into callbacks. Setters
 * compare first, store second and emit last, so a slot connected to a signal already reads the new
 * value, and repeating a value stays silent; setNotification alone differs, announcing every
 * payload it is given. The remaining methods read the one stored notification: the action methods
 * run its callbacks if present, and the readers flatten it into plain values with neutral
 * fallbacks when there is none.
 */
#include "overlaystate.h"

namespace vesko::overlay {

OverlayState::NotificationPayload OverlayState::NotificationPayload::make(const QString &text,
                                                                         NotificationKind kind,
                                                                         double duration,
                                                                         const QDateTime &now)
{
    // Only these five fields are filled; the callbacks, title override and dictionary stay absent
    // and the action title keeps its default, so a caller adds them before posting.
    NotificationPayload payload;
    payload.id = QUuid::createUuid();
    payload.text = text;
    payload.kind = kind;
    payload.duration = duration;
    payload.createdAt = now;
    return payload;
}

QString OverlayState::NotificationPayload::defaultTitle() const
{
    // Presence decides, not content: an override holding an empty string still wins and gives an
    // empty title.
    if (titleOverride)
        return *titleOverride;
    if (kind == NotificationKind::DictionaryCorrection)
        return QStringLiteral("Внесено в словарь");
    return QStringLiteral("Vesko");
}

OverlayState::OverlayState(QObject *parent)
    : QObject(parent)
{
}

void OverlayState::setMode(Mode mode)
{
    if (m_mode == mode)
        return;
    m_mode = mode;
    Q_EMIT modeChanged();
}

void OverlayState::setAudioLevel(float level)
{
    // Exact comparison, so even the smallest change in level emits a signal.
    if (m_audioLevel == level)
        return;
    m_audioLevel = level;
    Q_EMIT audioLevelChanged();
}

void OverlayState::setRecordingStartedAt(std::optional<QDateTime> at)
{
    // Two absent dates compare equal, so clearing an already cleared date emits nothing.
    if (m_recordingStartedAt == at)
        return;
    m_recordingStartedAt = std::move(at);
    Q_EMIT recordingStartedAtChanged();
}

void OverlayState::setRecordingDeadline(std::optional<QDateTime> at)
{
    if (m_recordingDeadline == at)
        return;
    m_recordingDeadline = std::move(at);
    Q_EMIT recordingDeadlineChanged();
}

void OverlayState::setProcessingStartedAt(std::optional<QDateTime> at)
{
    if (m_processingStartedAt == at)
        return;
    m_processingStartedAt = std::move(at);
    Q_EMIT processingStartedAtChanged();
}

void OverlayState::setPreparationHint(const QString &hint)
{
    if (m_preparationHint == hint)
        return;
    m_preparationHint = hint;
    Q_EMIT preparationHintChanged();
}

void OverlayState::setInputHint(std::optional<QString> hint)
{
    // None and an empty string are different values here: going from one to the other emits,
    // although inputHintText() reads empty in both cases, because hasInputHint() flips.
    if (m_inputHint == hint)
        return;
    m_inputHint = std::move(hint);
    Q_EMIT inputHintChanged();
}

void OverlayState::setProcessingHint(std::optional<QString> hint)
{
    if (m_processingHint == hint)
        return;
    m_processingHint = std::move(hint);
    Q_EMIT processingHintChanged();
}

void OverlayState::setNotification(std::optional<NotificationPayload> payload)
{
    // Payloads compare by id, but a stored copy may carry a new createdAt: always announce.
    if (!m_notification && !payload)
        return;
    // Touches only the notification; the mode and the expanded flag keep their values and have to
    // be set separately.
    m_notification = std::move(payload);
    Q_EMIT notificationChanged();
}

void OverlayState::setNotificationExpanded(bool expanded)
{
    if (m_notificationExpanded == expanded)
        return;
    m_notificationExpanded = expanded;
    Q_EMIT notificationExpandedChanged(expanded);
}

void OverlayState::setInteractiveFrame(std::optional<QRectF> frame)
{
    // QRectF equality tolerates tiny floating-point differences, so rounding noise from a layout
    // does not emit a change.
    if (m_interactiveFrame == frame)
        return;
    m_interactiveFrame = frame;
    Q_EMIT interactiveFrameChanged();
}

void OverlayState::setInteractiveFrameValue(const QRectF &frame)
{
    // QML has no way to pass "none", so a rectangle with zero width and height stands for it,
    // whatever its position: (10, 20, 0, 0) clears the frame, while (0, 0, 0, 5) is stored.
    setInteractiveFrame(frame.isNull() ? std::nullopt : std::optional<QRectF>(frame));
}

namespace {
// The reference may point into m_notification, which a callback can replace or clear through
// setNotification(); nothing may use it once the copy has started to run.
void call(const OverlayState::Callback &callback)
{
    if (callback) {
        // The callback may replace the state's copy of itself; run a copy.
        auto copy = callback;
        copy();
    }
}
} // namespace

void OverlayState::cancelRecording() { call(onCancelRecording); }
void OverlayState::finishRecording() { call(onFinishRecording); }

// Running the callback does not remove the notice; it stays until something calls
// setNotification().
void OverlayState::triggerUndo()
{
    if (m_notification)
        call(m_notification->onUndo);
}

void OverlayState::dismissNotification()
{
    if (m_notification)
        call(m_notification->onDismiss);
}

void OverlayState::openDictionary()
{
    if (m_notification && m_notification->dictionary)
        call(m_notification->dictionary->onOpen);
}

void OverlayState::enableAutomatic()
{
    if (m_notification && m_notification->dictionary)
        call(m_notification->dictionary->onEnableAutomatic);
}

QString OverlayState::notificationId() const
{
    return m_notification ? m_notification->id.toString(QUuid::WithoutBraces) : QString();
}

QString OverlayState::notificationText() const { return m_notification ? m_notification->text : QString(); }

OverlayState::NotificationKind OverlayState::notificationKind() const
{
    // The fallback equals the kind of a genuine information notice, so hasNotification() has to
    // tell the two apart.
    return m_notification ? m_notification->kind : NotificationKind::Information;
}

QString OverlayState::notificationTitle() const
{
    return m_notification ? m_notification->defaultTitle() : QString();
}

QString OverlayState::notificationActionTitle() const
{
    // A payload without onUndo still returns its default title here; notificationHasUndo() says
    // whether there is an action behind it.
    return m_notification ? m_notification->actionTitle : QString();
}

bool OverlayState::notificationHasUndo() const { return m_notification && m_notification->onUndo; }

QDateTime OverlayState::notificationCreatedAt() const
{
    return m_notification ? m_notification->createdAt : QDateTime();
}

double OverlayState::notificationDuration() const { return m_notification ? m_notification->duration : 0; }

bool OverlayState::notificationHasDictionary() const
{
    return m_notification && m_notification->dictionary.has_value();
}

bool OverlayState::notificationCanEnableAutomatic() const
{
    // The dictionary check comes first because it guards both dereferences that follow.
    return notificationHasDictionary() && bool(m_notification->dictionary->onEnableAutomatic);
}

QVariantList OverlayState::dictionaryChanges() const
{
    QVariantList list;
    if (!notificationHasDictionary())
        return list;
    for (const auto &change : m_notification->dictionary->changes) {
        // Absent optionals become empty strings plus a false flag: a change with no correction
        // gives correct "" and hasCorrect false, distinct from a correction that is really empty.
        list.append(QVariantMap{
            {QStringLiteral("wrong"), change.wrong},
            {QStringLiteral("previous"), change.previous.value_or(QString())},
            {QStringLiteral("correct"), change.correct.value_or(QString())},
            {QStringLiteral("hasPrevious"), change.previous.has_value()},
            {QStringLiteral("hasCorrect"), change.correct.has_value()},
        });
    }
    return list;
}

} // namespace vesko::overlay

#include "moc_overlaystate.cpp"

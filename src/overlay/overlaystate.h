#pragma once
// @brief The observable state behind the floating dictation capsule.
//
// One instance lives as long as the overlay manager (the whole process). The manager writes
// the mode, the level, the dates, the hints and the notification; the recording flow installs
// the two control callbacks, the recording deadline and posts notifications; the capsule
// views (QML) read every property and write only `interactiveFrame` and
// `notificationExpanded`. Main thread only.
//
// Optional texts and dates are std::optional in C++; QML sees an empty string or an invalid
// date for "none" together with a `has...` flag where the view needs to tell them apart.

#include <QDateTime>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QUuid>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vesko {
class Clock;
}

namespace vesko::overlay {

class OverlayState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the overlay manager owns the state")
    Q_PROPERTY(Mode mode READ mode NOTIFY modeChanged)
    Q_PROPERTY(float audioLevel READ audioLevel NOTIFY audioLevelChanged)
    Q_PROPERTY(QDateTime recordingStartedAt READ recordingStartedAtValue NOTIFY recordingStartedAtChanged)
    Q_PROPERTY(QDateTime recordingDeadline READ recordingDeadlineValue NOTIFY recordingDeadlineChanged)
    Q_PROPERTY(QDateTime processingStartedAt READ processingStartedAtValue NOTIFY processingStartedAtChanged)
    Q_PROPERTY(QString preparationHint READ preparationHint NOTIFY preparationHintChanged)
    Q_PROPERTY(QString inputHint READ inputHintText NOTIFY inputHintChanged)
    Q_PROPERTY(bool hasInputHint READ hasInputHint NOTIFY inputHintChanged)
    Q_PROPERTY(QString processingHint READ processingHintText NOTIFY processingHintChanged)
    Q_PROPERTY(bool hasProcessingHint READ hasProcessingHint NOTIFY processingHintChanged)
    Q_PROPERTY(bool notificationExpanded READ notificationExpanded WRITE setNotificationExpanded NOTIFY notificationExpandedChanged)
    Q_PROPERTY(QRectF interactiveFrame READ interactiveFrameValue WRITE setInteractiveFrameValue NOTIFY interactiveFrameChanged)
    // The current notification, flattened for the views.
    Q_PROPERTY(bool hasNotification READ hasNotification NOTIFY notificationChanged)
    Q_PROPERTY(QString notificationId READ notificationId NOTIFY notificationChanged)
    Q_PROPERTY(QString notificationText READ notificationText NOTIFY notificationChanged)
    Q_PROPERTY(NotificationKind notificationKind READ notificationKind NOTIFY notificationChanged)
    Q_PROPERTY(QString notificationTitle READ notificationTitle NOTIFY notificationChanged)
    Q_PROPERTY(QString notificationActionTitle READ notificationActionTitle NOTIFY notificationChanged)
    Q_PROPERTY(bool notificationHasUndo READ notificationHasUndo NOTIFY notificationChanged)
    Q_PROPERTY(QDateTime notificationCreatedAt READ notificationCreatedAt NOTIFY notificationChanged)
    Q_PROPERTY(double notificationDuration READ notificationDuration NOTIFY notificationChanged)
    Q_PROPERTY(bool notificationHasDictionary READ notificationHasDictionary NOTIFY notificationChanged)
    Q_PROPERTY(bool notificationCanEnableAutomatic READ notificationCanEnableAutomatic NOTIFY notificationChanged)
    /// [{wrong, previous, correct, hasPrevious, hasCorrect}] in the caller's order.
    Q_PROPERTY(QVariantList dictionaryChanges READ dictionaryChanges NOTIFY notificationChanged)

public:
    enum class Mode { Preparing, Recording, Processing, Notification };
    Q_ENUM(Mode)
    enum class NotificationKind { Information, DictionaryCorrection, DictionarySuggestion, MicrophoneIssue };
    Q_ENUM(NotificationKind)

    using Callback = std::function<void()>;

    struct DictionaryChange {
        QString wrong;
        std::optional<QString> previous; ///< the correction being replaced
        std::optional<QString> correct;  ///< none: a conflicting rule that the notice removes
    };
    struct DictionaryDetails {
        QList<DictionaryChange> changes;
        Callback onOpen;
        Callback onEnableAutomatic;
    };

    /// A notice posted to the capsule. Equal when the ids are equal.
    struct NotificationPayload {
        QUuid id;
        QString text;
        NotificationKind kind = NotificationKind::Information;
        double duration = 5; ///< seconds until the capsule hides itself
        QDateTime createdAt;
        Callback onUndo; ///< the action button; its presence makes the capsule take clicks
        std::optional<QString> titleOverride;
        QString actionTitle = QStringLiteral("Отменить");
        Callback onDismiss;
        std::optional<DictionaryDetails> dictionary;

        /// A payload with a fresh id, created now.
        static NotificationPayload make(const QString &text, NotificationKind kind, double duration,
                                        const QDateTime &now);
        bool operator==(const NotificationPayload &other) const { return id == other.id; }
        /// titleOverride, else "Внесено в словарь" for a correction and "Vesko" otherwise.
        QString defaultTitle() const;
    };

    explicit OverlayState(QObject *parent = nullptr);

    static constexpr const char *kDefaultPreparationHint = "Подключаю микрофон";
    static constexpr const char *kSilenceHint = "Не слышу — проверь микрофон";

    // Control callbacks, installed by the recording flow.
    Callback onCancelRecording;
    Callback onFinishRecording;

    Mode mode() const { return m_mode; }
    float audioLevel() const { return m_audioLevel; }
    std::optional<QDateTime> recordingStartedAt() const { return m_recordingStartedAt; }
    std::optional<QDateTime> recordingDeadline() const { return m_recordingDeadline; }
    std::optional<QDateTime> processingStartedAt() const { return m_processingStartedAt; }
    QString preparationHint() const { return m_preparationHint; }
    std::optional<QString> inputHint() const { return m_inputHint; }
    std::optional<QString> processingHint() const { return m_processingHint; }
    const std::optional<NotificationPayload> &notification() const { return m_notification; }
    bool notificationExpanded() const { return m_notificationExpanded; }
    std::optional<QRectF> interactiveFrame() const { return m_interactiveFrame; }

    void setMode(Mode mode);
    void setAudioLevel(float level);
    void setRecordingStartedAt(std::optional<QDateTime> at);
    void setRecordingDeadline(std::optional<QDateTime> at);
    void setProcessingStartedAt(std::optional<QDateTime> at);
    void setPreparationHint(const QString &hint);
    void setInputHint(std::optional<QString> hint);
    void setProcessingHint(std::optional<QString> hint);
    void setNotification(std::optional<NotificationPayload> payload);
    void setNotificationExpanded(bool expanded);
    void setInteractiveFrame(std::optional<QRectF> frame);

    // Actions of the capsule's controls; each does nothing when its callback is absent.
    Q_INVOKABLE void cancelRecording();
    Q_INVOKABLE void finishRecording();
    Q_INVOKABLE void triggerUndo();
    Q_INVOKABLE void dismissNotification();
    Q_INVOKABLE void openDictionary();
    Q_INVOKABLE void enableAutomatic();

    // QML-facing readers.
    QDateTime recordingStartedAtValue() const { return m_recordingStartedAt.value_or(QDateTime()); }
    QDateTime recordingDeadlineValue() const { return m_recordingDeadline.value_or(QDateTime()); }
    QDateTime processingStartedAtValue() const { return m_processingStartedAt.value_or(QDateTime()); }
    QString inputHintText() const { return m_inputHint.value_or(QString()); }
    bool hasInputHint() const { return m_inputHint.has_value(); }
    QString processingHintText() const { return m_processingHint.value_or(QString()); }
    bool hasProcessingHint() const { return m_processingHint.has_value(); }
    QRectF interactiveFrameValue() const { return m_interactiveFrame.value_or(QRectF()); }
    void setInteractiveFrameValue(const QRectF &frame);
    bool hasNotification() const { return m_notification.has_value(); }
    QString notificationId() const;
    QString notificationText() const;
    NotificationKind notificationKind() const;
    QString notificationTitle() const;
    QString notificationActionTitle() const;
    bool notificationHasUndo() const;
    QDateTime notificationCreatedAt() const;
    double notificationDuration() const;
    bool notificationHasDictionary() const;
    bool notificationCanEnableAutomatic() const;
    QVariantList dictionaryChanges() const;

Q_SIGNALS:
    void modeChanged();
    void audioLevelChanged();
    void recordingStartedAtChanged();
    void recordingDeadlineChanged();
    void processingStartedAtChanged();
    void preparationHintChanged();
    void inputHintChanged();
    void processingHintChanged();
    void notificationChanged();
    void notificationExpandedChanged(bool expanded);
    void interactiveFrameChanged();

private:
    Mode m_mode = Mode::Recording;
    float m_audioLevel = 0;
    std::optional<QDateTime> m_recordingStartedAt;
    std::optional<QDateTime> m_recordingDeadline;
    std::optional<QDateTime> m_processingStartedAt;
    QString m_preparationHint = QString::fromUtf8(kDefaultPreparationHint);
    std::optional<QString> m_inputHint;
    std::optional<QString> m_processingHint;
    std::optional<NotificationPayload> m_notification;
    bool m_notificationExpanded = false;
    std::optional<QRectF> m_interactiveFrame;
};

} // namespace vesko::overlay

#pragma once
// @brief The "Аудио и приватность" section: whether dictation audio stays on this computer, how
// much of it there is (measured off the main thread for the signed-in user) and erasing it,
// the retention block (the conversations' own model, made afresh for each account), and the
// recordings that wait for processing with their deletion.
//
//   AudioSettingsModel section(model);
//   section.measure();             // "Считаем…", then "1.5 МБ на диске"
//   co_await section.eraseAudio(); // removes the audio, then measures again

#include <conversations/views/conversationaudiostorage.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace vesko::app {

class AppModel;

class AudioSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the settings page owns its audio section")
    Q_PROPERTY(bool keepAudio READ keepAudio WRITE setKeepAudio NOTIFY changed)
    Q_PROPERTY(QString savedAudioDetail READ savedAudioDetail NOTIFY changed)
    Q_PROPERTY(QString pendingDetail READ pendingDetail NOTIFY changed)
    Q_PROPERTY(int retentionDays READ retentionDays WRITE setRetentionDays NOTIFY changed)
    Q_PROPERTY(QVariantList retentionOptions READ retentionOptions CONSTANT)
    Q_PROPERTY(vesko::ConversationAudioStorage *storage READ storage NOTIFY storageChanged)
public:
    explicit AudioSettingsModel(AppModel &model, QObject *parent = nullptr);
    ~AudioSettingsModel() override;

    /// "Считаем…" before the first measurement, else the size and " на диске".
    static QString savedAudioText(std::optional<qint64> bytes);

    bool keepAudio() const;
    void setKeepAudio(bool keep);
    QString savedAudioDetail() const { return savedAudioText(m_audioBytes); }
    std::optional<qint64> audioBytes() const { return m_audioBytes; }
    /// "Записей: N".
    QString pendingDetail() const;
    int retentionDays() const;
    /// Stores the period; the model purges what is older.
    void setRetentionDays(int days);
    /// "1 день" … "30 дней" over 1, 3, 7, 14, 30.
    QVariantList retentionOptions() const;
    /// The conversations' retention block of the signed-in account; null without one.
    ConversationAudioStorage *storage() const { return m_storage; }

    /// The row came on screen (or the account changed): measures for the account signed in
    /// now; a measurement still running for another account is dropped when it ends.
    Q_INVOKABLE void measure();
    QCoro::Task<> refreshAudioBytes();
    /// "Удалить аудио" confirmed.
    Q_INVOKABLE void confirmEraseAudio();
    QCoro::Task<> eraseAudio();
    /// "Удалить записи" confirmed.
    Q_INVOKABLE void confirmErasePending();

Q_SIGNALS:
    void changed();
    void storageChanged();

private:
    void followAccount();

    AppModel &m_model;
    std::optional<qint64> m_audioBytes;
    std::optional<QString> m_owner;
    quint64 m_measurement = 0;
    QPointer<ConversationAudioStorage> m_storage;
    std::shared_ptr<int> m_running = std::make_shared<int>(0);
};

} // namespace vesko::app

#pragma once
// The job behind a recording's share row: turns the recording into an M4A (AAC) file named
// after its title and date, in a fresh job folder under "VeskoAudioShare" in the private
// temporary folder, publishing progress and whether the last preparation failed.
//
// Sources already in M4A, MP4 or AAC files are copied unchanged.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimeZone>
#include <QUuid>
#include <QVariant>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace vesko {

class AudioShareJob : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant progress READ progressValue NOTIFY progressChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY failedChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY progressChanged)
public:
    explicit AudioShareJob(QObject *parent = nullptr);
    ~AudioShareJob() override;

    std::optional<double> progress() const { return m_progress; }
    QVariant progressValue() const { return m_progress ? QVariant(*m_progress) : QVariant(); }
    bool failed() const { return m_failed; }
    /// "Готовим аудио… N %".
    QString statusText() const;

    /// Starts a preparation; `ready` is called once with the prepared file.
    void start(const QString &sourcePath, const QString &title, const QDateTime &date, const QString &fallbackTitle,
               std::function<void(const QString &)> ready);
    void cancel();

    static QString shareFileName(const QString &title, const QString &fallbackTitle, const QDateTime &date,
                                 const QTimeZone &zone);
    /// <private temp>/VeskoAudioShare
    static QString shareRoot();
    /// Removes the job folders of earlier preparations (UUID-named folders only).
    static void clearShareFolder();
    /// Encodes `source` as AAC in an M4A container; `progress` gets whole percents / 100.
    /// Throws AudioNativeError (domain "VeskoMedia" without the media module); CancelledError
    /// when `cancelled` becomes true.
    static void convertToM4A(const QString &source, const QString &destination,
                             const std::function<void(double)> &progress, const std::atomic<bool> &cancelled);
    /// The error of a failed preparation: domain "VeskoAudioShare", code 1.
    static std::exception_ptr shareError(const QString &message);

    // Main-thread steps of a preparation; stale tokens are ignored.
    void reportProgress(double value, const QUuid &token);
    void complete(const QString &file, const QUuid &token);
    void fail(std::exception_ptr error, const QUuid &token);

Q_SIGNALS:
    void progressChanged();
    void failedChanged();

private:
    struct Task;
    void setProgress(std::optional<double> value);
    void setFailed(bool value);

    std::optional<double> m_progress;
    bool m_failed = false;
    std::shared_ptr<Task> m_task;
    std::optional<QUuid> m_token;
    std::function<void(const QString &)> m_ready;
};

} // namespace vesko

#pragma once
// @brief AudioShareRow: the "Аудиозапись" row of a conversation's share menu, over its own
// AudioShareJob.
//
// When the row appears it asks its host (`load`) where the recording is; a click prepares the
// M4A file and hands it to `ready`; the row disappearing abandons a run in flight, so no
// callback and no file follow it.
//
//   AudioShareRow row;
//   row.load = [&]() -> QCoro::Task<std::optional<QString>> { co_return path; };
//   row.ready = [&](const QString &file) { share(file); };
//   row.appear();  row.click();

#include <audio/audiosharejob.h>
#include <support/propertyannouncer.h>

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace vesko {

class ConversationDetail;

class AudioShareRow : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(vesko::ConversationDetail *detail READ detail WRITE setDetail NOTIFY detailChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString caption READ caption NOTIFY captionChanged)
    Q_PROPERTY(QString note READ note NOTIFY noteChanged)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY tooltipChanged)
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    Q_PROPERTY(bool preparing READ preparing NOTIFY preparingChanged)
    Q_PROPERTY(double progress READ progressValue NOTIFY progressChanged)
    /// "checking", "missing", "idle", "preparing" or "failed".
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
public:
    explicit AudioShareRow(QObject *parent = nullptr);
    ~AudioShareRow() override;

    static QString failureText() { return QStringLiteral("Не удалось подготовить файл. Попробуй ещё раз"); }
    static QString defaultTooltip() { return QStringLiteral("Поделиться записью файлом .m4a"); }

    /// Where the recording is; none when it is not on this device.
    std::function<QCoro::Task<std::optional<QString>>()> load;
    /// Receives the prepared file.
    std::function<void(const QString &)> ready;
    QString name;
    QDateTime date;
    QString fallback = QStringLiteral("Разговор");
    /// Why the recording may be missing here; empty: no explanation.
    QString unavailable;

    ConversationDetail *detail() const { return m_detail; }
    /// Takes name, date, explanation, load and ready from the page.
    void setDetail(ConversationDetail *detail);
    const QString &title() const { return m_title; }
    void setTitle(const QString &title);

    QString caption() const;
    QString note() const;
    QString tooltip() const;
    bool enabled() const;
    bool preparing() const { return m_job.progress().has_value(); }
    double progressValue() const { return m_job.progress().value_or(0); }
    QString state() const;
    bool checked() const { return m_checked; }
    const std::optional<QString> &source() const { return m_source; }
    AudioShareJob &job() { return m_job; }

    /// The row is shown: asks `load` again.
    Q_INVOKABLE void appear();
    /// The row goes away: a run in flight is abandoned.
    Q_INVOKABLE void disappear();
    Q_INVOKABLE void click();

Q_SIGNALS:
    void detailChanged();
    void titleChanged();
    void captionChanged();
    void noteChanged();
    void tooltipChanged();
    void enabledChanged();
    void preparingChanged();
    void progressChanged();
    void stateChanged();

private:
    QString m_title = QStringLiteral("Аудиозапись");
    QPointer<ConversationDetail> m_detail;
    AudioShareJob m_job;
    bool m_checked = false;
    std::optional<QString> m_source;
    quint64 m_loads = 0;
    std::shared_ptr<int> m_detached = std::make_shared<int>(0);
    PropertyAnnouncer m_announcer{*this, staticMetaObject};
};

} // namespace vesko

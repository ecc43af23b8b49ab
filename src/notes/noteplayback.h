#pragma once
// @brief The audio player of one note: Idle (no platform player), Playing (a player and a
// 0.15 s position tick) and Paused (a player, no tick).
//
// The first play makes the platform player; a file that cannot be opened, or a player that
// refuses to start, shows "Не удалось воспроизвести аудио" until a later start succeeds. Play
// resumes where the bar stands, at most 0.01 s before the end. The end of the file returns
// to Idle at 0:00. The speed lives as long as this object (one per note on screen). Hiding
// the main window pauses every playing note.
//
//   NotePlayback playback;
//   playback.setPath(file);
//   playback.toggle();          // Idle -> Playing
//   playback.setPosition(30);   // seeks, whatever the state
//
// @note Main thread only.

#include <player/transcriptaudioplayer.h>

#include "clock.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace vesko::notes {

class NotePlayback : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY changed)
    Q_PROPERTY(qint64 milliseconds READ milliseconds WRITE setMilliseconds NOTIFY changed)
    Q_PROPERTY(int toggleRequest READ toggleRequest WRITE setToggleRequest NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(double position READ position WRITE setPosition NOTIFY changed)
    Q_PROPERTY(double duration READ duration NOTIFY changed)
    Q_PROPERTY(float rate READ rate WRITE setRate NOTIFY changed)
    Q_PROPERTY(QString error READ errorText NOTIFY changed)
    Q_PROPERTY(double totalSeconds READ totalSeconds NOTIFY changed)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY changed)
    Q_PROPERTY(QString totalText READ totalText NOTIFY changed)
    Q_PROPERTY(QString speedText READ speedText NOTIFY changed)
    Q_PROPERTY(QVariantList speeds READ speeds CONSTANT)
    Q_PROPERTY(bool seekPressed READ seekPressed WRITE setSeekPressed NOTIFY changed)
public:
    using Factory = std::function<std::unique_ptr<TranscriptPlayback>(const QString &path)>;
    enum class State { idle, playing, paused };
    static constexpr Duration tickInterval = std::chrono::milliseconds(150);
    static constexpr double endMargin = 0.01;

    explicit NotePlayback(QObject *parent = nullptr);
    NotePlayback(Factory factory, Clock &clock, QObject *parent = nullptr);
    ~NotePlayback() override;

    /// Tells every note player that the main window was hidden.
    static void announceMainWindowHidden();

    QString path() const { return m_path; }
    void setPath(const QString &path);
    qint64 milliseconds() const { return m_milliseconds; }
    void setMilliseconds(qint64 ms);
    int toggleRequest() const { return m_toggleRequest.value_or(0); }
    /// Every change after the first value toggles play and pause.
    void setToggleRequest(int request);

    State state() const;
    bool playing() const { return m_playing; }
    double position() const { return m_position; }
    void setPosition(double seconds);
    double duration() const { return m_duration; }
    float rate() const { return m_rate; }
    void setRate(float rate);
    const std::optional<QString> &error() const { return m_error; }
    QString errorText() const { return m_error.value_or(QString()); }
    double totalSeconds() const;
    QString elapsedText() const;
    QString totalText() const;
    QString speedText() const;
    static QVariantList speeds();
    bool seekPressed() const { return m_seekPressed; }
    /// While the seek slider is held the tick leaves the position alone.
    void setSeekPressed(bool pressed);
    TranscriptPlayback *player() const { return m_player.get(); }

    Q_INVOKABLE void toggle();
    Q_INVOKABLE void stop();
    void tick();
    void mainWindowHidden();

Q_SIGNALS:
    void changed();

private:
    void finished();

    Factory m_factory;
    ClockTimer m_timer;
    QString m_path;
    qint64 m_milliseconds = 0;
    std::optional<int> m_toggleRequest;
    bool m_playing = false;
    double m_position = 0;
    double m_duration = 0;
    float m_rate = 1.0f;
    std::optional<QString> m_error;
    bool m_seekPressed = false;
    std::unique_ptr<TranscriptPlayback> m_player;
};

} // namespace vesko::notes

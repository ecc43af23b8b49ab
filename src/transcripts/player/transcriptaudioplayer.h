#pragma once
// @brief Playback of a transcript's recording: at most one player, and whether it plays.
//
// Two states: idle (no player, isPlaying false) and playing. stop() - by request or when the
// recording has played to its end - returns to idle and replaces `revision`. A finish report
// from a player that has since been replaced changes nothing.
//
//   TranscriptAudioPlayer player;
//   player.play(recordingPath);     // stops whatever played before
//   player.toggle(recordingPath);   // stops it again
//
// @note Main thread only. Players report their end through a queued call.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>

namespace vesko {

/// One loaded recording. Times are in seconds.
class TranscriptPlayback : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    /// Starts or resumes; false when playback refused to start.
    virtual bool play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    /// The file's own length, known from the moment the playback exists.
    virtual double duration() const = 0;
    virtual double position() const = 0;
    virtual void seek(double seconds) = 0;
    virtual void setRate(float rate) = 0;

Q_SIGNALS:
    /// The recording played to its end (true) or playback failed (false).
    void finished(bool successfully);
};

/// TranscriptPlayback over QMediaPlayer and the default audio output; nothing when libsndfile
/// cannot open the file as audio.
std::unique_ptr<TranscriptPlayback> makeMediaPlayback(const QString &path);

class TranscriptAudioPlayer : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
public:
    /// Makes the player of a recording file; nothing when the file cannot be played.
    using Factory = std::function<std::unique_ptr<TranscriptPlayback>(const QString &path)>;

    explicit TranscriptAudioPlayer(Factory factory = makeMediaPlayback, QObject *parent = nullptr);
    ~TranscriptAudioPlayer() override;

    bool isPlaying() const { return m_isPlaying; }
    QUuid revision() const { return m_revision; }
    TranscriptPlayback *player() const { return m_player; }

    /// Stops the current recording, then plays `path`. False when it cannot be loaded.
    Q_INVOKABLE bool play(const QString &path);
    /// Plays `path` when idle, stops when playing.
    Q_INVOKABLE bool toggle(const QString &path);
    Q_INVOKABLE void stop();

    /// The end report of `finishing`: stops only when it is still the current player.
    void audioPlayerDidFinishPlaying(TranscriptPlayback *finishing, bool successfully);

Q_SIGNALS:
    void isPlayingChanged();

private:
    void setPlaying(bool playing);

    Factory m_factory;
    bool m_isPlaying = false;
    QPointer<TranscriptPlayback> m_player;
    QUuid m_revision = QUuid::createUuid();
};

} // namespace vesko

#pragma once
// @brief Playback of a recording: one loaded file that plays, pauses, seeks and reports its end.
//
// makeMediaPlayback() plays a file through QMediaPlayer and the default audio output (the
// notes' player holds one at a time).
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

} // namespace vesko

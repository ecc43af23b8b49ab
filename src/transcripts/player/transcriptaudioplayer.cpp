/*
 * Plays one local recording through QMediaPlayer, after libsndfile has confirmed that the file is
 * audio and given its length. makeMediaPlayback() does these checks and returns null if one fails,
 * so a MediaPlayback always starts with a known duration. The player loads its source
 * asynchronously: a seek made too early is kept and applied when a status change reports the media
 * as loaded. The end of the recording and playback errors both reach the owner through finished().
 */
#include "transcriptaudioplayer.h"

#include <QAudioOutput>
#include <QFile>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>

#include <sndfile.h>

#include <algorithm>
#include <optional>

namespace vesko {

namespace {

class MediaPlayback final : public TranscriptPlayback {
public:
    MediaPlayback(const QString &path, double duration)
        : m_duration(duration)
    {
        m_player.setAudioOutput(&m_output);
        connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::EndOfMedia)
                Q_EMIT finished(true);
            else if (status == QMediaPlayer::InvalidMedia)
                Q_EMIT finished(false);
        });
        connect(&m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString &) {
            if (error != QMediaPlayer::NoError)
                Q_EMIT finished(false);
        });
        connect(&m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
            // A seek made before the media had loaded is applied once it can be.
            if ((status == QMediaPlayer::LoadedMedia || status == QMediaPlayer::BufferedMedia) && m_pendingSeek) {
                m_player.setPosition(*m_pendingSeek);
                m_pendingSeek.reset();
            }
        });
        // The source is set after the connections, so that no status or error of the loading is
        // missed.
        m_player.setSource(QUrl::fromLocalFile(path));
    }
    bool play() override
    {
        m_player.play();
        // Reports only errors known at this moment. Later ones arrive through finished(false).
        return m_player.error() == QMediaPlayer::NoError;
    }
    void pause() override { m_player.pause(); }
    void stop() override { m_player.stop(); }
    bool isPlaying() const override { return m_player.playbackState() == QMediaPlayer::PlayingState; }
    double duration() const override { return m_duration; }
    double position() const override
    {
        // While a seek is waiting, its target is reported, so a position display doesn't jump back
        // to the start.
        return m_pendingSeek ? double(*m_pendingSeek) / 1000.0 : double(m_player.position()) / 1000.0;
    }
    void seek(double seconds) override
    {
        // Negative times go to the start, and fractions of a millisecond are cut off: 1.5 s
        // becomes 1500, -2 s becomes 0.
        const qint64 ms = qint64(std::max(0.0, seconds) * 1000.0);
        if (m_player.mediaStatus() == QMediaPlayer::LoadedMedia || m_player.mediaStatus() == QMediaPlayer::BufferedMedia
            || m_player.mediaStatus() == QMediaPlayer::BufferingMedia || m_player.mediaStatus() == QMediaPlayer::EndOfMedia)
            m_player.setPosition(ms);
        else
            m_pendingSeek = ms;
    }
    void setRate(float rate) override { m_player.setPlaybackRate(double(rate)); }

private:
    QMediaPlayer m_player;
    QAudioOutput m_output;
    double m_duration = 0;
    std::optional<qint64> m_pendingSeek;
};

/// The file's length when libsndfile reads it as audio.
std::optional<double> soundFileDuration(const QString &path)
{
    // libsndfile expects a zeroed SF_INFO when opening for reading.
    SF_INFO info{};
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return std::nullopt;
    sf_close(file);
    // A rate of 0 would divide by zero below. An empty recording passes, with length 0.
    if (info.samplerate <= 0 || info.frames < 0)
        return std::nullopt;
    // For example, 441000 frames at 44100 per second give 10 s.
    return double(info.frames) / double(info.samplerate);
}

} // namespace

std::unique_ptr<TranscriptPlayback> makeMediaPlayback(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile() || !info.isReadable())
        return nullptr;
    // Fails at once instead of through the media framework's late error.
    const auto duration = soundFileDuration(path);
    if (!duration)
        return nullptr;
    return std::make_unique<MediaPlayback>(path, *duration);
}

} // namespace vesko

#include "moc_transcriptaudioplayer.cpp"

/*
 * Plays one local recording at a time through a replaceable playback object. play() first stops
 * what is running, then asks the factory for a new object, takes it as a child and starts it. The
 * object's finished signal returns as a queued call that ends in stop(), so a manual stop and a
 * natural end share one cleanup path.
 */
#include "transcriptaudioplayer.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>

namespace vesko {

namespace {

class MediaPlayback final : public TranscriptPlayback {
public:
    explicit MediaPlayback(const QString &path)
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
        m_player.setSource(QUrl::fromLocalFile(path));
    }
    void play() override { m_player.play(); }
    void stop() override { m_player.stop(); }

private:
    QMediaPlayer m_player;
    QAudioOutput m_output;
};

} // namespace

std::unique_ptr<TranscriptPlayback> makeMediaPlayback(const QString &path)
{
    const QFileInfo info(path);
    // A missing, unreadable or non-regular file gives null, which TranscriptAudioPlayer::play()
    // answers with false.
    if (!info.isFile() || !info.isReadable())
        return nullptr;
    return std::make_unique<MediaPlayback>(path);
}

TranscriptAudioPlayer::TranscriptAudioPlayer(Factory factory, QObject *parent)
    : QObject(parent)
    , m_factory(std::move(factory))
{
}

TranscriptAudioPlayer::~TranscriptAudioPlayer()
{
    if (m_player) {
        m_player->stop();
        // Deleting the child here removes it from this object's child list, so the QObject
        // destructor does not delete it again.
        delete m_player.data();
    }
}

void TranscriptAudioPlayer::setPlaying(bool playing)
{
    if (m_isPlaying == playing)
        return;
    m_isPlaying = playing;
    Q_EMIT isPlayingChanged();
}

void TranscriptAudioPlayer::stop()
{
    m_revision = QUuid::createUuid();
    if (m_player) {
        m_player->stop();
        // Not deleted at once: the stop may come from within one of its own signals.
        m_player->deleteLater();
        // deleteLater() leaves the object alive until the event loop runs, so the pointer is
        // cleared now to make its late reports count as foreign.
        m_player.clear();
    }
    setPlaying(false);
}

bool TranscriptAudioPlayer::play(const QString &path)
{
    stop();
    std::unique_ptr<TranscriptPlayback> made = m_factory ? m_factory(path) : nullptr;
    if (!made)
        return false;
    TranscriptPlayback *player = made.release();
    player->setParent(this);
    // The queued call may run after the player is gone; a QPointer is null by then, where a raw
    // pointer would dangle.
    QPointer<TranscriptPlayback> weak(player);
    connect(player, &TranscriptPlayback::finished, this, [this, weak](bool successfully) {
        // The report may come from another thread's context: decide on the main thread.
        QMetaObject::invokeMethod(
            this, [this, weak, successfully] { audioPlayerDidFinishPlaying(weak.data(), successfully); }, Qt::QueuedConnection);
    });
    m_player = player;
    player->play();
    setPlaying(true);
    return true;
}

bool TranscriptAudioPlayer::toggle(const QString &path)
{
    if (m_isPlaying) {
        stop();
        return false;
    }
    return play(path);
}

void TranscriptAudioPlayer::audioPlayerDidFinishPlaying(TranscriptPlayback *finishing, bool)
{
    // A report from a player that play() has since replaced must not stop its successor.
    if (finishing && finishing == m_player.data())
        stop();
}

} // namespace vesko

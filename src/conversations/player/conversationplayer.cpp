/*
 * Drives one opened audio file and keeps the state that views read: position, playing turn, active
 * cues, duration and error. Loading builds a playback through the factory; playing positions it,
 * sets an optional stop point and starts a ticker coroutine. The ticker copies the playback's
 * position into the clock object, which updates the cues, and pauses at the stop point. Pausing,
 * directly or at the end of the file, cancels the ticker and clears the turn.
 */
#include "conversationplayer.h"

#include <support/async.h>
#include <support/clock.h>

#include <QAudioOutput>
#include <QFile>
#include <QMediaPlayer>
#include <QPointer>
#include <QUrl>

#include <sndfile.h>

#include <algorithm>
#include <atomic>

namespace vesko {

namespace {

// Shared by all players in the process: a new player starts at the rate last set on any of them,
// while existing players keep their own.
std::atomic<float> g_lastRate{1.0f};

/// The system's media player over one file; the duration is the file's own, read at open.
class MediaPlayback final : public ConversationPlayback {
public:
    MediaPlayback(const QString &file, double duration)
        : m_duration(duration)
    {
        m_player.setAudioOutput(&m_output);
        m_player.setSource(QUrl::fromLocalFile(file));
        QObject::connect(&m_player, &QMediaPlayer::mediaStatusChanged, &m_player, [this](QMediaPlayer::MediaStatus status) {
            if (status == QMediaPlayer::EndOfMedia && m_ended)
                m_ended();
        });
    }
    double duration() const override { return m_duration; }
    double position() const override { return double(m_player.position()) / 1000.0; }
    // The media player counts whole milliseconds, so the fraction is cut: 1.2345 s becomes 1234.
    void setPosition(double seconds) override { m_player.setPosition(qint64(seconds * 1000)); }
    void setRate(float rate) override { m_player.setPlaybackRate(rate); }
    bool play() override
    {
        // An error left from opening the source refuses at once; the second check catches one
        // raised by play() itself.
        if (m_player.error() != QMediaPlayer::NoError)
            return false;
        m_player.play();
        return m_player.error() == QMediaPlayer::NoError;
    }
    void pause() override { m_player.pause(); }
    void onEnded(std::function<void()> ended) override { m_ended = std::move(ended); }

private:
    double m_duration;
    QAudioOutput m_output;
    QMediaPlayer m_player;
    std::function<void()> m_ended;
};

} // namespace

void ConversationPlaybackClock::setTime(double time)
{
    if (time == m_time)
        return;
    m_time = time;
    Q_EMIT timeChanged();
}

float ConversationPlayer::lastRate() { return g_lastRate.load(); }

std::optional<double> ConversationPlayer::fileDuration(const QString &file)
{
    SF_INFO info{};
    SNDFILE *sound = sf_open(QFile::encodeName(file).constData(), SFM_READ, &info);
    if (!sound)
        return std::nullopt;
    sf_close(sound);
    // A stream of unknown length (SF_COUNT_MAX) has no duration to show or to seek in.
    if (info.samplerate <= 0 || info.frames <= 0 || info.frames == SF_COUNT_MAX)
        return std::nullopt;
    // For example, 480000 frames at 48000 Hz give 10 s.
    return double(info.frames) / double(info.samplerate);
}

ConversationPlaybackFactory ConversationPlayer::systemPlayback()
{
    return [](const QString &file) -> std::unique_ptr<ConversationPlayback> {
        const std::optional<double> duration = fileDuration(file);
        if (!duration)
            return nullptr;
        return std::make_unique<MediaPlayback>(file, *duration);
    };
}

ConversationPlayer::ConversationPlayer(ConversationPlaybackFactory factory, Clock *clock, QObject *parent)
    : QObject(parent)
    , m_factory(factory ? std::move(factory) : systemPlayback())
    , m_clockSource(clock ? *clock : Clock::system())
    , m_rate(lastRate())
{
    m_announcer.settle();
}

void ConversationPlayer::publish()
{
    m_announcer.announce();
    Q_EMIT changed();
}

ConversationPlayer::~ConversationPlayer()
{
    if (m_timer)
        m_timer->cancel();
}

void ConversationPlayer::load(const QString &file)
{
    // m_url is set only after a successful open, so a file that failed can be tried again with the
    // same path.
    if (m_url == file)
        return;
    // Runs while the old playback still exists, so its ticker and stop point are gone before it is
    // replaced.
    pause();
    m_url.reset();
    m_ready = false;
    m_player = m_factory(file);
    if (!m_player) {
        m_error = openFailedMessage();
        publish();
        return;
    }
    QPointer<ConversationPlayer> self(this);
    // Queued, so pause() runs after the playback's callback has returned. By then the player may
    // be destroyed or unloaded, hence both checks.
    m_player->onEnded([self] {
        QMetaObject::invokeMethod(self.data(), [self] {
            if (self && self->m_player)
                self->pause();
        }, Qt::QueuedConnection);
    });
    m_player->setRate(m_rate);
    m_url = file;
    m_duration = m_player->duration();
    setTime(0);
    m_ready = true;
    publish();
}

void ConversationPlayer::play(const std::optional<ConversationTurn> &turn)
{
    if (!m_player)
        return;
    if (turn) {
        // Both ends are clamped to the file: a turn from 0.05 to 3.0 s in a 3.1 s recording plays
        // from 0 to 3.1.
        m_player->setPosition(std::max(0.0, turn->start - 0.12));
        m_end = std::min(turn->end + 0.18, m_duration);
    } else {
        // Whole playback has no stop point and resumes where it stood, except within 0.02 s of the
        // end: in a 10 s file, 9.99 restarts from 0 and 9.5 continues.
        m_end.reset();
        if (m_player->position() >= m_duration - 0.02)
            m_player->setPosition(0);
    }
    if (!m_player->play()) {
        m_error = playFailedMessage();
        publish();
        return;
    }
    // Set before the ticker starts, since the ticker quits when it finds this false.
    m_playing = true;
    m_playingTurn = turn ? std::optional<int>(turn->id) : std::nullopt;
    publish();
    startTicker();
}

void ConversationPlayer::pause()
{
    double position = m_clock.time();
    if (m_player) {
        m_player->pause();
        position = m_player->position();
    }
    setTime(position);
    // Taken before the reset below, so pausing an idle player updates the time but publishes
    // nothing.
    const bool was = m_playing || m_playingTurn;
    m_playing = false;
    m_playingTurn.reset();
    if (m_timer)
        m_timer->cancel();
    m_timer.reset();
    m_end.reset();
    if (was)
        publish();
}

void ConversationPlayer::seek(double seconds)
{
    double position = 0;
    if (m_player) {
        m_player->setPosition(std::max(0.0, std::min(seconds, m_duration)));
        position = m_player->position();
    }
    setTime(position);
    // A seek leaves the turn: playback, if running, continues past the turn's end and no turn
    // counts as playing.
    m_end.reset();
    m_playingTurn.reset();
    publish();
}

void ConversationPlayer::unload()
{
    // Must come before the reset, because it still pauses and reads the open playback.
    pause();
    m_player.reset();
    m_url.reset();
    m_duration = 0;
    setTime(0);
    m_ready = false;
    m_error.reset();
    publish();
}

bool ConversationPlayer::isPlaying(const std::optional<ConversationTurn> &turn) const
{
    return turn && m_playing && m_playingTurn == turn->id;
}

void ConversationPlayer::setCues(const QList<ConversationPlaybackCue> &cues)
{
    if (cues == m_cues)
        return;
    m_cues = cues;
    // The spans changed though the position did not, so the active set is worked out again.
    updateActiveCues();
}

void ConversationPlayer::setRate(float rate)
{
    m_rate = rate;
    g_lastRate.store(rate);
    if (m_player)
        m_player->setRate(rate);
    publish();
}

void ConversationPlayer::setTime(double seconds)
{
    m_clock.setTime(seconds);
    updateActiveCues();
}

void ConversationPlayer::updateActiveCues()
{
    const double t = m_clock.time();
    QSet<int> active;
    for (const ConversationPlaybackCue &cue : std::as_const(m_cues)) {
        // With cues 0–2 and 2–4, a position of exactly 2 activates only the second.
        if (cue.start <= t && t < cue.end)
            active.insert(cue.id);
    }
    // Ticks that stay within the same cues emit nothing.
    if (active == m_activeCues)
        return;
    m_activeCues = std::move(active);
    Q_EMIT activeCuesChanged();
}

void ConversationPlayer::startTicker()
{
    if (m_timer)
        m_timer->cancel();
    // Each run gets its own source, so cancelling the previous one cannot stop the new ticker.
    CancellationSource source;
    m_timer = source;
    tick(QPointer<ConversationPlayer>(this), &m_clockSource, source.token());
}

// Static and holding a QPointer, because the coroutine can outlive the player; the player is
// checked again after each sleep before it is touched.
QCoro::Task<> ConversationPlayer::tick(QPointer<ConversationPlayer> player, Clock *clock, CancellationToken token)
{
    for (;;) {
        co_await sleepFor(*clock, seconds(0.1), token);
        if (!player || token.isCancelled() || !player->m_playing)
            co_return;
        const double position = player->m_player ? player->m_player->position() : 0;
        player->setTime(position);
        // The position is polled, so the stop can come slightly late: with an end of 3.18 and
        // ticks at 3.1 and 3.2, it pauses at 3.2.
        if (player->m_end && position >= *player->m_end) {
            player->pause();
            co_return;
        }
    }
}

} // namespace vesko

#include "moc_conversationplayer.cpp"

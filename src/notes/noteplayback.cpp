/*
 * Drives one platform player through toggle(), which makes it on first use, and stop(), which
 * gives it up and rewinds. While it plays, a timer copies the player's position into m_position,
 * the value shown and the one the next play starts from. Both the end of the file and a player
 * found silent by the tick lead to stop(). One shared notifier object carries the window's hiding
 * to every instance.
 */
#include "noteplayback.h"

#include "notetexts.h"

#include <algorithm>

namespace vesko::notes {

namespace {

const QString kPlaybackFailed = QStringLiteral("Не удалось воспроизвести аудио");

/// The process's "main window hidden" notice.
class WindowNotices : public QObject {
    Q_OBJECT
public:
    static WindowNotices &shared()
    {
        static WindowNotices notices;
        return notices;
    }
Q_SIGNALS:
    void mainWindowHidden();
};

} // namespace

NotePlayback::NotePlayback(QObject *parent)
    : NotePlayback(makeMediaPlayback, Clock::system(), parent)
{
}

NotePlayback::NotePlayback(Factory factory, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_factory(std::move(factory))
    , m_timer(clock)
{
    connect(&m_timer, &ClockTimer::timeout, this, &NotePlayback::tick);
    connect(&WindowNotices::shared(), &WindowNotices::mainWindowHidden, this, &NotePlayback::mainWindowHidden);
}

NotePlayback::~NotePlayback()
{
    stop();
}

void NotePlayback::announceMainWindowHidden()
{
    Q_EMIT WindowNotices::shared().mainWindowHidden();
}

// The player belongs to the old path, so it is dropped first; the next toggle() makes one for the
// new path.
void NotePlayback::setPath(const QString &path)
{
    if (path == m_path)
        return;
    stop();
    m_path = path;
    Q_EMIT changed();
}

void NotePlayback::setMilliseconds(qint64 ms)
{
    if (ms == m_milliseconds)
        return;
    m_milliseconds = ms;
    Q_EMIT changed();
}

void NotePlayback::setToggleRequest(int request)
{
    // The first value is only remembered: a view created with a counter already at 3 does not
    // start playing, while a later 4 toggles.
    if (!m_toggleRequest) {
        m_toggleRequest = request;
        return;
    }
    if (request == *m_toggleRequest)
        return;
    m_toggleRequest = request;
    toggle();
}

NotePlayback::State NotePlayback::state() const
{
    if (!m_player)
        return State::idle;
    return m_playing ? State::playing : State::paused;
}

void NotePlayback::toggle()
{
    // Pausing keeps the player and m_position, so the next call goes on from there.
    if (m_playing) {
        if (m_player)
            m_player->pause();
        m_playing = false;
        m_timer.stop();
        Q_EMIT changed();
        return;
    }
    if (!m_player) {
        m_player = m_factory ? m_factory(m_path) : nullptr;
        if (!m_player) {
            m_error = kPlaybackFailed;
            Q_EMIT changed();
            return;
        }
        QPointer<NotePlayback> weak(this);
        TranscriptPlayback *made = m_player.get();
        connect(made, &TranscriptPlayback::finished, this, [weak, made](bool) {
            // Decided on the main thread, and only for the player that is still ours.
            QMetaObject::invokeMethod(
                weak.data(),
                [weak, made] {
                    // The call is queued, so stop() or a new path may have come in between. A late
                    // finish then meets another player or none and is ignored.
                    if (weak && weak->m_player.get() == made)
                        weak->finished();
                },
                Qt::QueuedConnection);
        });
    }
    m_player->setRate(m_rate);
    m_duration = m_player->duration();
    // A bar at 60 s in a 60 s file starts at 59.99; a duration of 0 gives 0.
    m_player->seek(std::min(m_position, std::max(m_duration - endMargin, 0.0)));
    // A refused start keeps the player, so the next toggle() tries the same one again.
    if (!m_player->play()) {
        m_error = kPlaybackFailed;
        Q_EMIT changed();
        return;
    }
    m_playing = true;
    m_error.reset();
    m_timer.start(tickInterval);
    Q_EMIT changed();
}

void NotePlayback::stop()
{
    m_timer.stop();
    if (m_player) {
        m_player->stop();
        // Not deleted at once: the stop may come from within one of its own signals.
        m_player.release()->deleteLater();
    }
    // Taken before the reset: stopping an idle player at 0:00 emits nothing.
    const bool wasChanged = m_playing || m_position != 0;
    m_playing = false;
    m_position = 0;
    if (wasChanged)
        Q_EMIT changed();
}

void NotePlayback::tick()
{
    if (m_seekPressed)
        return;
    // A player that stopped by itself counts as ended, so stop() takes the bar back to 0.
    m_position = m_player ? m_player->position() : 0;
    if (!m_player || !m_player->isPlaying()) {
        stop();
        return;
    }
    Q_EMIT changed();
}

void NotePlayback::finished()
{
    stop();
}

// Without a player only the number is kept, and toggle() seeks there when it starts one.
void NotePlayback::setPosition(double seconds)
{
    m_position = seconds;
    if (m_player)
        m_player->seek(seconds);
    Q_EMIT changed();
}

// Kept in m_rate too, because toggle() sets it on the player before each start.
void NotePlayback::setRate(float rate)
{
    m_rate = rate;
    if (m_player)
        m_player->setRate(rate);
    Q_EMIT changed();
}

void NotePlayback::setSeekPressed(bool pressed)
{
    if (pressed == m_seekPressed)
        return;
    m_seekPressed = pressed;
    Q_EMIT changed();
}

void NotePlayback::mainWindowHidden()
{
    // The check matters: toggle() on a paused note would start it.
    if (m_playing)
        toggle();
}

double NotePlayback::totalSeconds() const
{
    return playerTotalSeconds(m_duration, m_milliseconds);
}

QString NotePlayback::elapsedText() const
{
    return playerTimeText(m_position);
}

QString NotePlayback::totalText() const
{
    return playerTimeText(totalSeconds());
}

QString NotePlayback::speedText() const
{
    return playbackSpeedText(m_rate);
}

QVariantList NotePlayback::speeds()
{
    return {1.0, 1.25, 1.5, 2.0};
}

} // namespace vesko::notes

#include "noteplayback.moc"

#include "moc_noteplayback.cpp"

#pragma once
// @brief Playback of one conversation's audio for every conversation view.
//
// The player loads one file, plays it whole or one turn at a time (from 0.12 s before the turn
// to 0.18 s after it, within the recording), and publishes what the views show. The position
// lives in its own object, ConversationPlaybackClock, ticked every 0.1 s on the injected clock
// while playing, so only the views that show it follow it; `activeCues` names the cues whose
// span holds the position. Everything runs on the main thread.
//
//   ConversationPlayer player;             // the system's playback, the last chosen speed
//   player.load(folder + "/audio.wav");
//   player.play(turn);                      // pauses by itself at the turn's end

#include <conversations/records/conversationrecord.h>

#include <support/cancellation.h>
#include <support/clockfwd.h>
#include <support/propertyannouncer.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vesko {

/// A span a view highlights while it is heard: start inclusive, end exclusive.
struct ConversationPlaybackCue {
    int id = 0;
    double start = 0;
    double end = 0;
    bool operator==(const ConversationPlaybackCue &) const = default;
};

class ConversationPlaybackClock : public QObject {
    Q_OBJECT
    Q_PROPERTY(double time READ time NOTIFY timeChanged)
public:
    double time() const { return m_time; }
    void setTime(double time);
Q_SIGNALS:
    void timeChanged();

private:
    double m_time = 0;
};

/// One opened audio file as the player drives it.
class ConversationPlayback {
public:
    virtual ~ConversationPlayback() = default;
    virtual double duration() const = 0;
    virtual double position() const = 0;
    virtual void setPosition(double seconds) = 0;
    virtual void setRate(float rate) = 0;
    /// False when playback cannot start.
    virtual bool play() = 0;
    virtual void pause() = 0;
    /// Called once when playback reaches the end of the file.
    virtual void onEnded(std::function<void()> ended) = 0;
};

/// Opens a file; null when it cannot be played.
using ConversationPlaybackFactory = std::function<std::unique_ptr<ConversationPlayback>(const QString &file)>;

class ConversationPlayer : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(QString error READ errorText NOTIFY errorChanged)
    Q_PROPERTY(float rate READ rate WRITE setRate NOTIFY rateChanged)
    Q_PROPERTY(QObject *clock READ clockObject CONSTANT)
public:
    /// `factory` absent: the system's media player; `clock` absent: the system clock.
    explicit ConversationPlayer(ConversationPlaybackFactory factory = {}, Clock *clock = nullptr, QObject *parent = nullptr);
    ~ConversationPlayer() override;

    static QString openFailedMessage() { return QStringLiteral("Не удалось открыть аудио разговора"); }
    static QString playFailedMessage() { return QStringLiteral("Не удалось начать прослушивание"); }
    /// The speed last chosen in this process (1 at start).
    static float lastRate();
    /// The system's playback: QMediaPlayer over QAudioOutput, the duration read at load.
    static ConversationPlaybackFactory systemPlayback();
    /// The length in seconds of a file the system's playback opens; nothing when it has no
    /// frames or no rate, or does not open.
    static std::optional<double> fileDuration(const QString &file);

    void load(const QString &file);
    void play(const std::optional<ConversationTurn> &turn = std::nullopt);
    void pause();
    void seek(double seconds);
    void unload();
    bool isPlaying(const std::optional<ConversationTurn> &turn) const;

    bool playing() const { return m_playing; }
    std::optional<int> playingTurn() const { return m_playingTurn; }
    ConversationPlaybackClock &clock() { return m_clock; }
    const QSet<int> &activeCues() const { return m_activeCues; }
    const QList<ConversationPlaybackCue> &cues() const { return m_cues; }
    void setCues(const QList<ConversationPlaybackCue> &cues);
    double duration() const { return m_duration; }
    bool ready() const { return m_ready; }
    const std::optional<QString> &error() const { return m_error; }
    float rate() const { return m_rate; }
    void setRate(float rate);

Q_SIGNALS:
    void playingChanged();
    void durationChanged();
    void readyChanged();
    void errorChanged();
    void rateChanged();
    /// After every change of the values above or of the turn that plays: the rows that show
    /// a turn's playing state follow the player whole.
    void changed();
    void activeCuesChanged();

private:
    void publish();
    void setTime(double seconds);
    void updateActiveCues();
    void startTicker();
    static QCoro::Task<> tick(QPointer<ConversationPlayer> player, Clock *clock, CancellationToken token);
    QObject *clockObject() { return &m_clock; }
    QString errorText() const { return m_error.value_or(QString()); }

    ConversationPlaybackFactory m_factory;
    Clock &m_clockSource;
    bool m_playing = false;
    std::optional<int> m_playingTurn;
    ConversationPlaybackClock m_clock;
    QSet<int> m_activeCues;
    QList<ConversationPlaybackCue> m_cues;
    double m_duration = 0;
    bool m_ready = false;
    std::optional<QString> m_error;
    float m_rate;
    std::unique_ptr<ConversationPlayback> m_player;
    std::optional<QString> m_url;
    std::optional<double> m_end;
    std::optional<CancellationSource> m_timer;
    PropertyAnnouncer m_announcer{*this, staticMetaObject};
};

} // namespace vesko

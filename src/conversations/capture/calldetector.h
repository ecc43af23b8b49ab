#pragma once
// @brief The call detector: once a second it lists the other applications recording a
// microphone, keeps those that are calls, offers the first one for recording while nothing
// records, and while a recording runs follows its call, counting down to a stop when the call
// is gone or a farewell was heard and both tracks fell silent, restarting a silent call track
// and reporting sound problems. A recording stops when the computer goes to sleep.
//
// Main thread only. What it needs of the conversations model is CallDetectorHost; what it needs
// of the machine, CallDetectorSystem.

#include "callapps.h"

#include <conversations/engine/conversationcapture.h>
#include <support/clockfwd.h>

#include <QObject>
#include <QSet>

#include <memory>
#include <optional>

namespace vesko {

class TypedSettings;

/// A capture whose silences the detector reads and whose call audio it may restart.
class ConversationCallCapture : public ConversationCapturing {
public:
    /// Seconds since the last microphone and the last call sound.
    virtual std::pair<double, double> silence() const = 0;
    /// Rebuilds the call audio ("no_call_sound").
    virtual void restartCallAudio() = 0;
};

class CallDetectorHost {
public:
    virtual ~CallDetectorHost() = default;
    virtual bool isRecording() const = 0;
    virtual bool hearsCall() const = 0;
    virtual bool assetsReady() const = 0;
    virtual bool ownsAudio() const = 0;
    virtual bool isPreparingAssets() const = 0;
    /// The text of the running record's last turn, if any.
    virtual std::optional<QString> lastTurnText() const = 0;
    virtual ConversationCallCapture *capture() const = 0;
    /// Stops the recording; `notice` empty: without a notice.
    virtual void stopRecording(const QString &notice) = 0;
    /// The source stored on the running record; none without a running record or a source.
    virtual std::optional<ConversationSource> runningSource() const = 0;
    /// Whether a record is running at all.
    virtual bool hasRunningRecord() const = 0;
    /// Stores the call's source on the running record.
    virtual void updateCallSource(const ConversationSource &source) = 0;
    /// Hands names read from the call's windows to the running record.
    virtual void addCallNames(const QStringList &titles, const QStringList &texts) = 0;
};

struct CallDetectorSystem {
    /// The processes recording a microphone now; nothing when the sound server cannot be asked.
    std::function<std::optional<std::vector<MicrophoneProcess>>()> processes;
    /// The desktop entries as last read (asked on the ticks that find a microphone in use, so
    /// it must not read them itself).
    std::function<QList<x11::DesktopEntryIdentity>()> entries;
    ProcessTable table;
    qint32 ownPid = 0;
    /// The meeting site of an application's windows, answered later on the main thread.
    std::function<void(qint32 pid, QObject *context, std::function<void(std::optional<CallSite::Site>)>)> resolveCall;
    /// Turns a read application's accessibility switch back off (on the site worker).
    std::function<void(qint32 pid)> restoreAccessibility;
    /// Participant names of a call application's windows, answered later on the main thread
    /// once the read has ended; none when the windows could not be read.
    std::function<void(qint32 pid, const QString &excluding, QObject *context,
                       std::function<void(std::optional<CallSite::Names>)>)>
        callNames;
};

/// The source a recording of `call` keeps: the site's name or the application's, its identity
/// ("com.apple.avconferenced" as FaceTime), its site's host.
ConversationSource conversationSource(const DetectedCall &call);

class CallDetector : public QObject {
    Q_OBJECT
public:
    enum class Problem { noCallSound, noMicSound };

    CallDetector(CallDetectorHost &host, CallDetectorSystem system, TypedSettings &defaults, Clock &clock,
                    QObject *parent = nullptr);
    ~CallDetector() override;

    /// Starts the one-second ticks.
    void start();
    void tick();
    /// A recording started: binds it to the first active call.
    void recordingStarted();
    void continueRecording();
    void restartCallAudio();
    void dismissOffer();
    void ignoreOffer();
    /// The computer is about to sleep.
    void willSleep();

    const std::optional<DetectedCall> &offer() const { return m_offer; }
    std::optional<double> endsIn() const; ///< seconds until the automatic stop
    const QString &endReason() const { return m_endReason; }
    std::optional<Problem> problem() const { return m_problem; }
    const QHash<QString, QString> &ignoredApps() const { return m_ignoredApps; }
    QStringList ignoredAppTitles() const;
    bool offersTurnedOff() const { return m_offersTurnedOff; }
    void setOffersTurnedOff(bool off);
    std::optional<qint32> recordingCall() const { return m_recordingCall; }

    /// The last words of a turn say goodbye.
    static bool isFarewell(const QString &lastTurn);
    /// Whether a site found during a recording replaces the running record's source.
    bool shouldReplaceSite(const QString &host) const;
    /// Starts a site search of a browser call: one at a time, at most every 3 s (0.6 s after a
    /// miss), until a known meeting site is found or three searches found nothing.
    void checkSite(const DetectedCall &call);
    /// The answer of a site search.
    void siteFound(const std::optional<CallSite::Site> &site, const DetectedCall &call);
    /// Browser calls whose site search is over (found, or given up after 3 misses).
    const QSet<qint32> &sitesChecked() const { return m_sitesChecked; }
    const QHash<qint32, CallSite::Site> &sites() const { return m_sites; }

    static constexpr const char *offerKey = "VeskoMac.offerCallRecording";
    static constexpr const char *ignoredKey = "VeskoMac.callIgnoredApps";
    static QString sleepNotice();

Q_SIGNALS:
    void changed();

private:
    void loadIgnoredApps();
    double now() const;
    std::vector<DetectedCall> activeCalls();
    void supervise(const std::optional<DetectedCall> &recorded);
    void offerStep(const std::optional<DetectedCall> &current);
    void checkProblem(bool callPresent);
    void readCallNames(const std::optional<DetectedCall> &recorded);
    void clearSites();
    /// The process whose windows show `call`: its application's main process.
    qint32 applicationProcess(const DetectedCall &call) const;
    void stop();
    void setEndsAt(std::optional<double> at);

    CallDetectorHost &m_host;
    CallDetectorSystem m_system;
    TypedSettings &m_defaults;
    Clock &m_clock;
    std::unique_ptr<ClockTimer> m_timer;

    std::optional<DetectedCall> m_offer;
    std::optional<double> m_endsAt;
    QString m_endReason = QStringLiteral("Звонок закончился");
    std::optional<Problem> m_problem;
    bool m_offersTurnedOff = false;
    std::optional<double> m_offersTurnedOffAt;
    QHash<QString, QString> m_ignoredApps;
    QSet<qint32> m_dismissed;
    std::optional<double> m_offeredAt;
    std::optional<qint32> m_recordingCall;
    std::optional<QString> m_recordingBundle;
    std::optional<double> m_callGoneSince;
    bool m_keepRecording = false;
    std::optional<double> m_goodbyeSince;
    int m_callRestarts = 0;
    double m_lastCallRestart = -1e18;
    double m_lastNamesRead = -1e18;

    QHash<qint32, CallSite::Site> m_sites;
    QHash<qint32, double> m_sitesRead;
    QSet<qint32> m_sitesChecked;
    QHash<qint32, int> m_siteAttempts;
    QSet<qint32> m_siteApps;
    QSet<qint32> m_siteSearches; // asked and not answered yet
    // A name read occupies its worker until it answers; its answer belongs to the recording
    // that asked.
    bool m_namesReading = false;
    quint64 m_recordingNumber = 0;
    QList<x11::DesktopEntryIdentity> m_entries; // of the last tick
};

} // namespace vesko

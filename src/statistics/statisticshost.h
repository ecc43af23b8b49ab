#pragma once
// @brief What the statistics page and the tempo page need of the application: the signed-in
// account's keys, the transcript manager's figures, the model's flags and its two reloads.
//
// The application answers it over its central model; tests answer it with a scripted host.

#include "speechspeedhistory.h"

#include <history/transcriptmanager.h>

#include <QCoroTask>
#include <QObject>
#include <QTimeZone>
#include <QUuid>

#include <optional>
#include <vector>

namespace vesko {
class TypedSettings;
}

namespace vesko::statistics {

class StatisticsHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// The signed-in user's id as the sign-in manager holds it.
    virtual std::optional<QString> userID() const = 0;
    /// The text under "Vesko.sessionGeneration"; none when absent.
    virtual std::optional<QString> sessionGeneration() const = 0;
    virtual std::optional<QUuid> accountRevision() const = 0;
    virtual QUuid historyRevision() const = 0;
    virtual const TranscriptStatistics &statistics() const = 0;
    virtual const std::vector<SharedTranscriptSnapshot> &transcriptHistory() const = 0;
    virtual bool isLoadingStats() const = 0;

    virtual bool hasLoadedStats() const = 0;
    virtual bool statsLoadFailed() const = 0;
    virtual bool hasInternet() const = 0;
    virtual bool isRecording() const = 0;
    virtual bool isTranscribing() const = 0;
    virtual bool isApplicationActive() const = 0;
    /// The device's current time zone.
    virtual QTimeZone timeZone() const = 0;

    virtual QCoro::Task<> loadStats() = 0;
    virtual QCoro::Task<> refreshSpeechSpeedHistory(std::optional<QString> before) = 0;
    virtual SpeechSpeedHistoryStore &speechHistory() = 0;
    /// Where the celebrated milestones are kept (the standard defaults).
    virtual TypedSettings &defaults() = 0;
    /// The application-wide error text of the main window's banner.
    virtual void setErrorText(const QString &text) = 0;

Q_SIGNALS:
    /// Any of the values above changed.
    void changed();
    /// The application became active, the calendar day changed or the time zone changed.
    void refreshRequested();
};

} // namespace vesko::statistics

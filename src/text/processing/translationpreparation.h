#pragma once
// @brief Where the preparation of the user's translation pair stands: the pair, the request
// (a revision), the phase and the line the settings show. It prepares nothing itself; the
// preparation host reports phases for the revision it was started for, and a newer revision
// turns every report of an older one into a no-op.
//
// Main thread only.

#include "ondevicetranslation.h"

#include <support/cancellation.h>
#include <support/clockfwd.h>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace vesko {

class TranslationPreparationState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isManualSheetPresented READ isManualSheetPresented WRITE setManualSheetPresented NOTIFY changed)
    Q_PROPERTY(bool isHostWindowVisible READ isHostWindowVisible WRITE setHostWindowVisible NOTIFY changed)
    Q_PROPERTY(QString pairSource READ pairSource NOTIFY changed)
    Q_PROPERTY(QString pairTarget READ pairTarget NOTIFY changed)
    Q_PROPERTY(QString phaseName READ phaseName NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)

public:
    enum class Phase { idle, needsSource, checking, preparing, downloading, ready, waitingForInternet, failed };
    Q_ENUM(Phase)

    struct Pair {
        QString source;
        QString target;
        bool operator==(const Pair &) const = default;
    };

    explicit TranslationPreparationState(QObject *parent = nullptr);

    bool isManualSheetPresented() const { return m_manualSheet; }
    void setManualSheetPresented(bool on);
    bool isHostWindowVisible() const { return m_hostVisible; }
    void setHostWindowVisible(bool on);
    const std::optional<Pair> &pair() const { return m_pair; }
    QString pairSource() const { return m_pair ? m_pair->source : QString(); }
    QString pairTarget() const { return m_pair ? m_pair->target : QString(); }
    QUuid revision() const { return m_revision; }
    Phase phase() const { return m_phase; }
    QString phaseName() const;
    const QString &message() const { return m_message; }
    const std::optional<Pair> &lastRequest() const { return m_lastRequest; }

    /// `text`, when given, resolves a source of "auto".
    void request(const QString &source, const QString &target, const std::optional<QString> &text = std::nullopt,
                 bool force = false);
    /// Before translating a dictation: a request with its text, forced while the phase is ready.
    void requestForDictation(const QString &source, const QString &target, const QString &text);
    void reset();
    bool isPreparing(const QUuid &revision) const;
    void setPhase(Phase phase, const QString &message, const QUuid &revision);
    /// True once `status` answers "installed", false as soon as the revision is no longer
    /// current; sets `downloading` while it waits. Throws CancelledError.
    QCoro::Task<bool> waitUntilInstalled(QUuid revision, Duration interval, std::function<QCoro::Task<QString>()> status,
                                         Clock &clock, CancellationToken token = {});

    /// The message that comes with a phase ("ready" here is the equal-languages line).
    static QString messageFor(Phase phase);
    /// "Русский → английский: перевод готов и работает без интернета."
    static QString readyLine(const Pair &pair);
    /// The Russian name of a language of the output table, else the identifier.
    static QString russianName(const QString &language);

Q_SIGNALS:
    void changed();

private:
    void set(Phase phase, const QString &message);

    bool m_manualSheet = false;
    bool m_hostVisible = false;
    std::optional<Pair> m_pair;
    QUuid m_revision = QUuid::createUuid();
    Phase m_phase = Phase::idle;
    QString m_message;
    std::optional<Pair> m_lastRequest;
};

} // namespace vesko

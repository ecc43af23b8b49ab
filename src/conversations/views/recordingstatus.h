#pragma once
// @brief What the three views of a running conversation show: the floating panel's card, the
// idle pill's capsule and the main window's live view. One model over the conversations model
// and the call detector chooses each view's content and makes its texts; the views only draw.
//
// The capsule shows one of five contents (first match wins): a recording being prepared, a
// compact recording, the call offer, the discarded notice, the notice that offers were turned
// off. A running recording shows its sound problem unless an automatic finish is counting
// down, which takes its place ("Завершим запись через 7 с").
//
// Main thread only. The model reads a RecordingSource; tests script one.

#include <conversations/capture/calldetector.h>
#include <conversations/records/conversationrecord.h>
#include <overlay/idleconversation.h>

#include <support/listmodel.h>
#include <support/propertyannouncer.h>

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace vesko {

class ConversationsModel;
class ConversationPanel;
class TypedSettings;

/// The published state the views read, at one moment.
struct RecordingFacts {
    std::optional<double> preparingFor; ///< seconds since the preparation began
    bool recording = false;
    bool compact = false; ///< "VeskoMac.conversationCompact"
    double elapsed = 0;
    bool hearsCall = false;
    bool livePreviewPaused = false;
    std::optional<QString> discarded;
    std::optional<DetectedCall> offer;
    bool offersTurnedOff = false;
    std::optional<CallDetector::Problem> problem;
    std::optional<double> endsIn; ///< seconds to the automatic finish
    QString endReason;
    std::optional<ConversationRecord> running;
};

/// Where the facts come from and where the buttons act.
class RecordingSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual RecordingFacts facts() const = 0;
    virtual void addMark() = 0;
    virtual void stopRecording() = 0;
    /// Starts a recording as the pill's button does (refused while a dictation runs).
    virtual void startRecording() = 0;
    virtual void restartCallAudio() = 0;
    virtual void continueRecording() = 0;
    virtual void dismissOffer() = 0;
    virtual void ignoreOffer() = 0;
    virtual void hideOffersTurnedOff() = 0;
    /// Turns call offers on again ("VeskoMac.offerCallRecording").
    virtual void restoreOffers() = 0;
    virtual void setCompact(bool compact) = 0;
    virtual void openRunning() = 0;

Q_SIGNALS:
    void changed();
};

/// The source of the running application.
std::unique_ptr<RecordingSource> makeRecordingSource(ConversationsModel &conversations, CallDetector &detector,
                                                     ConversationPanel &panel, TypedSettings &defaults);

/// The running record's turns, newest last.
class ConversationLiveTurns : public ListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by its recording status")
public:
    enum Role {
        TurnIDRole = Qt::UserRole + 1, ///< int: the turn's id
        SpeakersRole,                  ///< QString: the speakers' label
        ClockRole,                     ///< QString: the turn's start, "01:05"
        TextRole,                      ///< QString: what was said (plain text)
        ColorIndexRole,                ///< int: the first speaker's palette index, -1 without speakers
    };
    using ListModel::ListModel;

    int count() const override { return int(m_rows.size()); }
    QHash<int, QByteArray> roleNames() const override;

    /// Grows in place when the turns only grew or changed text; else starts over.
    void update(const std::optional<ConversationRecord> &record);

protected:
    QVariant rowData(int row, int role) const override;

private:
    struct Row {
        int id;
        QString speakers;
        QString clock;
        QString text;
        int colorIndex;
        bool operator==(const Row &) const = default;
    };
    QList<Row> m_rows;
};

class ConversationRecordingStatus : public overlay::IdleConversation {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")
    Q_PROPERTY(CapsuleContent capsuleContent READ capsuleContent NOTIFY capsuleContentChanged)
    Q_PROPERTY(Warning warning READ warning NOTIFY warningChanged)
    Q_PROPERTY(bool recording READ recording NOTIFY recordingChanged)
    Q_PROPERTY(QString preparingClock READ preparingClock NOTIFY preparingClockChanged)
    Q_PROPERTY(QString elapsedText READ elapsedText NOTIFY elapsedTextChanged)
    Q_PROPERTY(QString problemTitle READ problemTitle NOTIFY problemTitleChanged)
    Q_PROPERTY(QString problemDetail READ problemDetail NOTIFY problemDetailChanged)
    Q_PROPERTY(bool canRestartCallAudio READ canRestartCallAudio NOTIFY canRestartCallAudioChanged)
    Q_PROPERTY(QString endReason READ endReason NOTIFY endReasonChanged)
    Q_PROPERTY(QString countdownText READ countdownText NOTIFY countdownTextChanged)
    /// The automatic finish on the wall clock, for the stop button's countdown ring.
    Q_PROPERTY(QDateTime endsAtDate READ endsAtDate NOTIFY endsAtDateChanged)
    Q_PROPERTY(QString offerDescription READ offerDescription NOTIFY offerDescriptionChanged)
    Q_PROPERTY(QString offerQuestion READ offerQuestion NOTIFY offerQuestionChanged)
    Q_PROPERTY(QString ignoreTitle READ ignoreTitle NOTIFY ignoreTitleChanged)
    Q_PROPERTY(QString discardedText READ discardedText NOTIFY discardedTextChanged)
    Q_PROPERTY(bool hearsCall READ hearsCall NOTIFY hearsCallChanged)
    Q_PROPERTY(bool micHeard READ micHeard NOTIFY micHeardChanged)
    Q_PROPERTY(bool callHeard READ callHeard NOTIFY callHeardChanged)
    Q_PROPERTY(QString callDetail READ callDetail NOTIFY callDetailChanged)
    Q_PROPERTY(bool livePreviewPaused READ livePreviewPaused NOTIFY livePreviewPausedChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(QString markTitle READ markTitle NOTIFY markTitleChanged)
    Q_PROPERTY(ConversationLiveTurns *turns READ turns CONSTANT)
public:
    enum class CapsuleContent { None, Preparing, Recording, Offer, Discarded, OffersOff };
    Q_ENUM(CapsuleContent)
    /// What a running recording warns of: nothing, its sound problem, or the automatic finish.
    enum class Warning { None, Problem, Ending };
    Q_ENUM(Warning)

    /// The view the idle pill loads for the capsule.
    static QUrl capsuleView();
    /// The floating panel's view.
    static QUrl floatingView();

    explicit ConversationRecordingStatus(RecordingSource &source, QObject *parent = nullptr);

    /// Reads the source again (also every second while a clock or countdown runs).
    void refresh();

    CapsuleContent capsuleContent() const;
    Warning warning() const;
    bool recording() const { return m_facts.recording; }
    QString preparingClock() const;
    QString elapsedText() const;
    QString problemTitle() const;
    QString problemDetail() const;
    bool canRestartCallAudio() const;
    QString endReason() const { return m_facts.endReason; }
    QString countdownText() const;
    QDateTime endsAtDate() const { return m_endsAtDate; }
    QString offerDescription() const;
    QString offerQuestion() const;
    QString ignoreTitle() const;
    QString discardedText() const { return m_facts.discarded.value_or(QString()); }
    bool hearsCall() const { return m_facts.hearsCall; }
    bool micHeard() const;
    bool callHeard() const;
    QString callDetail() const;
    bool livePreviewPaused() const { return m_facts.livePreviewPaused; }
    QString title() const;
    QString markTitle() const;
    ConversationLiveTurns *turns() { return &m_turns; }

    Q_INVOKABLE void addMark() { m_source.addMark(); }
    Q_INVOKABLE void stopRecording() { m_source.stopRecording(); }
    /// "Записать": the offer is withdrawn first, so it does not come back for this call.
    Q_INVOKABLE void recordOffer();
    Q_INVOKABLE void startRecording() { m_source.startRecording(); }
    Q_INVOKABLE void restartCallAudio() { m_source.restartCallAudio(); }
    Q_INVOKABLE void continueRecording() { m_source.continueRecording(); }
    Q_INVOKABLE void dismissOffer() { m_source.dismissOffer(); }
    Q_INVOKABLE void ignoreOffer() { m_source.ignoreOffer(); }
    /// "Понятно": hides the notice, offers stay off.
    Q_INVOKABLE void hideOffersTurnedOff() { m_source.hideOffersTurnedOff(); }
    /// "Вернуть": offers on again, notice hidden.
    Q_INVOKABLE void restoreOffers();
    Q_INVOKABLE void fold() { m_source.setCompact(true); }
    Q_INVOKABLE void expand() { m_source.setCompact(false); }
    Q_INVOKABLE void openRunning() { m_source.openRunning(); }

Q_SIGNALS:
    void capsuleContentChanged();
    void warningChanged();
    void recordingChanged();
    void preparingClockChanged();
    void elapsedTextChanged();
    void problemTitleChanged();
    void problemDetailChanged();
    void canRestartCallAudioChanged();
    void endReasonChanged();
    void countdownTextChanged();
    void endsAtDateChanged();
    void offerDescriptionChanged();
    void offerQuestionChanged();
    void ignoreTitleChanged();
    void discardedTextChanged();
    void hearsCallChanged();
    void micHeardChanged();
    void callHeardChanged();
    void callDetailChanged();
    void livePreviewPausedChanged();
    void titleChanged();
    void markTitleChanged();

private:
    RecordingSource &m_source;
    RecordingFacts m_facts;
    QDateTime m_endsAtDate;
    ConversationLiveTurns m_turns;
    QTimer m_ticks;
    PropertyAnnouncer m_announcer{*this, staticMetaObject};
};

/// The process's recording status for views made elsewhere (the main window's live view):
/// `RunningRecording.status`, none until the application made it.
class RunningRecording : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(vesko::ConversationRecordingStatus *status READ status NOTIFY statusChanged)
public:
    explicit RunningRecording(QObject *parent = nullptr);
    ConversationRecordingStatus *status() const;

Q_SIGNALS:
    void statusChanged();

private:
    overlay::IdleConversationSlot m_slot;
};

} // namespace vesko

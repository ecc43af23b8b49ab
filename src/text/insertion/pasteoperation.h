#pragma once
// @brief One paste: the text offered on the clipboard without copying it there, the user's
// clipboard put back afterwards.
//
// The operation owns the clipboard offer. The moment the target application asks for the data
// marks it consumed and starts the restore after a short delay (0.5 s; 5 s for remote-desktop
// clients). Nobody asking within 2 s: the target is checked for a hang (waited for up to
// 20 s), otherwise the offer is withdrawn and the clipboard restored. A paste nothing can
// confirm that nobody asked for keeps its text on the clipboard until somebody copies
// something else. Requests by clipboard
// managers and TARGETS queries do not count (the clipboard layer tells them apart).
//
// Created only by TextInserter::offer(). Main thread only.

#include "insertionplatform.h"

#include "clockfwd.h"

#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <optional>

namespace vesko {

enum class PasteOutcome { attempted, consumed, contextConfirmed, failed, unknown, cancelled };
QString outcomeName(PasteOutcome outcome);

class PasteOperation : public QObject {
    Q_OBJECT
public:
    struct Setup {
        QString text;
        std::optional<QByteArray> richText;
        Clipboard *clipboard = nullptr;
        Clock *clock = nullptr;
        QList<ClipboardItem> original;
        Duration restoreDelay = std::chrono::milliseconds(500);
        bool transient = true;
        bool secret = false; // a device-only dictation: password managers' marker
        std::optional<qint32> targetPid;
        std::function<QCoro::Task<bool>()> targetResponds; // empty when the target is unknown
        Duration hungLimit = std::chrono::seconds(20);
        /// Nothing can confirm this paste (no field to read): when nobody asks for the text it
        /// stays on the clipboard instead of the user's clipboard coming back.
        bool keepText = false;
        /// Lines into a terminal, which may ask before it pastes them and then read the
        /// clipboard again (xfce4-terminal's unsafe-paste question): the text stays on the
        /// clipboard until its screen shows it.
        bool keepUntilConfirmed = false;
        /// Offered as PRIMARY as well (a terminal that pastes PRIMARY with Shift+Insert).
        bool primary = false;
    };

    static const QStringList &markerTypes();
    static const QString &passwordManagerHintType();
    static const QString &plainTextType();
    static const QString &richTextType();

    const QUuid id;
    PasteOutcome outcome = PasteOutcome::attempted;

    bool writeOffer();
    void markProvided();
    void finish();
    /// Takes the text back before the field gets it another way, while the paste key may
    /// still be on its way: the clipboard offers nothing until the program asks for it or
    /// `settle` passes, then the user's clipboard comes back. A late key pastes nothing,
    /// neither the text a second time nor the user's own clipboard.
    void withdraw(Duration settle);
    static constexpr Duration kWithdrawSettle = std::chrono::seconds(3);

    bool provided() const { return m_provided; }
    bool finished() const { return m_finished; }
    bool hung() const { return m_hung; }
    qint64 offeredChangeCount() const { return m_offeredChangeCount; }
    Duration restoreDelay() const { return m_setup.restoreDelay; }
    bool transient() const { return m_setup.transient; }
    const QString &text() const { return m_setup.text; }
    bool keepsText() const { return m_setup.keepText || m_setup.keepUntilConfirmed; }
    /// Whether its end leaves the text on the clipboard, as things stand: nobody took a paste
    /// that nothing confirms, or a paste kept until confirmed was not.
    bool leavesText() const;

Q_SIGNALS:
    void finishedChanged();

private:
    friend class TextInserter;
    explicit PasteOperation(Setup setup);
    // The 2 s check and the hang wait, as timers on this object (gone with it).
    void onTimeout();
    void askTarget(bool first);
    void onAnswer(bool first, bool responds);
    void hangStep();
    void notHung();
    void cancelTimers();
    ClipboardOffer offerOf(QByteArray text, std::optional<QByteArray> richText);

    Setup m_setup;
    qint64 m_offeredChangeCount = -1;
    ClockTimerId m_restoreTask = 0;
    ClockTimerId m_timeoutTask = 0;
    Duration m_hangDeadline{0};
    quint64 m_askGeneration = 0;
    bool m_provided = false;
    bool m_finished = false;
    bool m_hung = false;
};

} // namespace vesko

#pragma once
// @brief Watches a field after a dictation was pasted into it and reports the words the user
// replaced inside the dictated text, so that the dictionary can learn them.
//
// For up to 300 s after track() the field's value is read every 0.5 s, only while the same
// field of the same application has the focus, never in this application, in password
// managers, banking or wallet applications, or in password fields; and only while the
// signed-in account and its device-only scope are those of the dictation. A changed value is
// analysed once it has stayed the same for 2 s. Field text is never logged.
//
// Positions are UTF-16 ranges of the field's text. Main thread only; field reads run on the
// accessibility worker (AtspiAccessibility).
//
//   CorrectionTracker tracker(CorrectionTracker::defaultSession(settings), clock, reader);
//   tracker.onCorrectionsFound = [&](const auto &pairs) { learning.learnFromCorrections(...); };
//   tracker.track(target, account, deviceOnly);

#include "deliverytarget.h"
#include "insertionplatform.h"
#include "atspiaccessibility.h"

#include "clockfwd.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vesko {
class TypedSettings;

/// The tracker's access to fields: the accessibility layer on the desktop, a fake in tests.
class CorrectionFieldReader {
public:
    virtual ~CorrectionFieldReader() = default;
    /// The watched field's value when it is the focused, eligible field of the frontmost
    /// application (not this one, not a sensitive one); nothing otherwise.
    virtual QCoro::Task<std::optional<QString>> readFieldValue(AtspiElement element) = 0;
};

/// One insertion as the tracker waits for it to show up in the field.
class TrackedInsertion {
public:
    virtual ~TrackedInsertion() = default;
    virtual QCoro::Task<std::optional<TextDeliveryTarget::Confirmed>> confirmedInsertion() = 0;
    /// The insertion of a delivery target.
    static std::shared_ptr<TrackedInsertion> of(TextDeliveryTarget::Pointer target);
};

/// Reads over AtspiAccessibility, with the frontmost application from the window system.
class AccessibilityFieldReader final : public CorrectionFieldReader {
public:
    /// `ownPid` 0: this process.
    explicit AccessibilityFieldReader(WindowSystem &windows, qint32 ownPid = 0);
    QCoro::Task<std::optional<QString>> readFieldValue(AtspiElement element) override;
    /// On the accessibility worker: the focused element's value when it is `element`.
    static std::optional<QString> focusedValue(const AtspiElement &element, qint32 pid);

private:
    WindowSystem &m_windows;
    qint32 m_ownPid;
};

class CorrectionTracker : public QObject {
    Q_OBJECT
public:
    struct Session {
        std::optional<QString> owner;
        bool deviceOnly = false;
    };
    using SessionFunction = std::function<Session()>;

    struct WordPair {
        QString original;
        QString corrected;
        bool operator==(const WordPair &) const = default;
    };
    using Pairs = std::vector<WordPair>;
    using Ranges = std::vector<AtspiTextRange>;

    struct ChangeFlags {
        bool partial = false; // words only removed or only added
        bool changed = false; // the word sequences differ
        bool operator==(const ChangeFlags &) const = default;
    };
    struct Region {
        qsizetype start = 0; // s: UTF-16 length of the common start
        qsizetype oldEnd = 0; // e
        qsizetype newEnd = 0; // n
        bool operator==(const Region &) const = default;
    };
    struct FragmentEdit {
        Pairs pairs;
        Ranges ranges;
        ChangeFlags flags;
    };

    struct InsertionEdits {
        struct Baseline {
            QString text;
            Ranges ranges;
        };
        QString fullText;
        Ranges ranges;
        std::optional<Baseline> unfinished;
        Pairs learned;

        /// The pairs found in the move to `text` (possibly none), or nothing for an edit
        /// outside the dictated text (the baseline follows anyway).
        std::optional<Pairs> absorb(const QString &text);
        Pairs recordLearned(const Pairs &pairs);
        void rebase(const QString &text);
        InsertionEdits merging(AtspiTextRange insertion, const QString &text) const;
    };

    struct PendingCheck {
        AtspiElement element;
        InsertionEdits edits;
        Duration timestamp;
        QString ownerID;
        bool deviceOnly = false;
    };

    static constexpr Duration watchLimit = std::chrono::seconds(300);
    static constexpr Duration pollInterval = std::chrono::milliseconds(500);
    static constexpr Duration stableInterval = std::chrono::seconds(2);
    static constexpr int middleWordLimit = 128;
    static constexpr int runWordLimit = 5;
    static constexpr qsizetype wordUnitLimit = 64;

    CorrectionTracker(SessionFunction session, Clock &clock, CorrectionFieldReader &reader, QObject *parent = nullptr);
    ~CorrectionTracker() override;

    /// The signed-in account of `defaults` and its device-only scope.
    static SessionFunction defaultSession(const TypedSettings &defaults);

    void track(std::shared_ptr<TrackedInsertion> target, const QString &ownerID, bool deviceOnly);
    void track(TextDeliveryTarget::Pointer target, const QString &ownerID, bool deviceOnly);
    void reset();
    /// One polling step (also started by the dictation flow when a new dictation begins).
    QCoro::Task<> check();

    std::function<void(const Pairs &)> onCorrectionsFound;
    std::function<bool()> canPublish;

    // State, for tests and logs.
    const std::optional<PendingCheck> &pending() const { return m_pending; }
    bool isAwaiting() const { return m_awaiting.has_value(); }
    bool isWatching() const { return m_timer != nullptr; }
    const std::optional<QString> &candidate() const { return m_candidate; }

    // The comparison steps.
    static Region changedRegion(const QString &from, const QString &to);
    static std::optional<FragmentEdit> fragmentEdit(const QString &from, const Ranges &ranges, const QString &to);
    static std::pair<Pairs, ChangeFlags> wordReplacements(QStringView from, QStringView to);
    static bool containsAlphanumerics(QStringView text);

private:
    struct Awaiting {
        std::shared_ptr<TrackedInsertion> target;
        QString ownerID;
        bool deviceOnly = false;
        Duration started;
    };
    QCoro::Task<> promoteAwaiting();
    bool sessionMatches(const QString &ownerID, bool deviceOnly) const;
    void startCheck();
    Duration now() const;

    SessionFunction m_session;
    Clock &m_clock;
    CorrectionFieldReader &m_reader;
    std::optional<PendingCheck> m_pending;
    std::optional<PendingCheck> m_carried;
    std::unique_ptr<ClockTimer> m_timer;
    std::optional<QString> m_candidate;
    std::optional<Duration> m_candidateSince;
    std::optional<Awaiting> m_awaiting;
    bool m_checking = false;
    QUuid m_generation = QUuid::createUuid();
};

} // namespace vesko

#pragma once
// @brief Stand-ins for the companion objects that the feature state owns.
//
// Their behaviour belongs to other areas (text processing, tips, engagement, statistics, the
// overlay, the recording pipeline); the feature state only creates them, resets them on an
// owner change and reads a few flags. Each keeps the little state those calls touch, so an
// owner switch can be checked, and is replaced by the real class when its area lands.

#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>
#include <set>

namespace vesko::app {

/// Preparation of on-device translation (text processing area). Linux has no on-device
/// translation, so it stays idle apart from the host-window flag.
class MacTranslationPreparationState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool isHostWindowVisible() const { return m_hostVisible; }
    void setHostWindowVisible(bool visible)
    {
        if (m_hostVisible == visible)
            return;
        m_hostVisible = visible;
        Q_EMIT changed();
    }
    QUuid revision() const { return m_revision; }
    void resetToIdle()
    {
        m_revision = QUuid::createUuid();
        ++resetCount;
        Q_EMIT changed();
    }
    int resetCount = 0;
Q_SIGNALS:
    void changed();

private:
    bool m_hostVisible = false;
    QUuid m_revision = QUuid::createUuid();
};

/// Tips shown after dictations (guest preview and tips area).
class MacDictationTips {
public:
    enum class Tip { Styles, Translation };
    void setOwner(std::optional<QString> owner)
    {
        m_owner = owner ? std::optional<QString>(owner->toLower()) : std::nullopt;
        used.clear();
    }
    void markUsed(Tip tip)
    {
        if (m_owner)
            used.insert(tip);
    }
    std::optional<QString> owner() const { return m_owner; }
    std::set<Tip> used;

private:
    std::optional<QString> m_owner;
};

/// Referral snapshots (engagement area).
class ReferralsStore {
public:
    void setOwner(std::optional<QString> owner, const QString &context)
    {
        ownerID = std::move(owner);
        this->context = context;
        ++setOwnerCount;
    }
    std::optional<QString> ownerID;
    QString context;
    int setOwnerCount = 0;
};

/// Weekly speech-speed history (statistics area).
class SpeechSpeedHistoryStore {
public:
    void reset() { ++resetCount; }
    int resetCount = 0;
};

/// Per-owner writing styles (text processing area).
class MacWritingPreferences {
public:
    void setOwner(std::optional<QString> owner) { ownerID = std::move(owner); }
    std::optional<QString> ownerID;
};

/// The post-dictation panel controller (overlay area).
class MacDictationMoment {
public:
    void dismiss()
    {
        expanded = busy = isAwaitingDelivery = false;
        ++dismissCount;
    }
    bool expanded = false;
    bool busy = false;
    bool isAwaitingDelivery = false;
    int dismissCount = 0;
};

/// Voice editing of a selection (text processing area).
class MacVoiceEditing {
public:
    void dismiss() { ++dismissCount; }
    int dismissCount = 0;
};

/// The single dictation session (recording pipeline area).
class MacDictationSession {
public:
    struct Ticket {
        QUuid id;
        QUuid accountRevision;
        bool operator==(const Ticket &) const = default;
    };
    enum class Phase { Starting, Recording, Processing, Delivering };
    std::optional<Ticket> current;
    std::optional<Phase> phase;
    bool isCurrent(const Ticket &ticket) const { return current && *current == ticket; }
};

/// Background preparation of local models. On Linux no engine of the original list exists,
/// so it keeps only its reset state.
class MacLocalRecognitionAssets {
public:
    enum class State { Checking, Idle };
    void reset()
    {
        monitorID = QUuid::createUuid();
        state = State::Checking;
        ++resetCount;
    }
    QUuid monitorID = QUuid::createUuid();
    State state = State::Checking;
    int resetCount = 0;
};

} // namespace vesko::app

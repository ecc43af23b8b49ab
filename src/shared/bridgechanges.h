#pragma once
// @brief Change notices of the shared App Group files.
//
// Every successful write of the bridge document or of a shared keyboard dictionary file is
// announced on the D-Bus session bus as the payload-free signal
//     interface "com.orvantelisoft.vesko.dev", member "flowStateChanged"
// which every process of the user's session can observe (the keyboard side reads the files
// again when it arrives). Without a session bus nothing is posted.
//
// Inside one process SharedBridgeChanges listens for the signal once and fans each arrival out
// to the live observations:
//
//     auto observation = SharedBridgeChanges::shared()->observe();
//     QObject::connect(observation.get(), &SharedBridgeChangeObservation::changed, ...);
//     // or: while (co_await observation->next()) { ... read the document again ... }
//
// @note An observation ends with cancel() or when its last reference goes.

#include <QCoroTask>
#include <QObject>
#include <QUuid>

#include <coroutine>
#include <map>
#include <memory>
#include <mutex>

namespace vesko {

inline constexpr const char *bridgeChangeInterface = "com.orvantelisoft.vesko.dev";
inline constexpr const char *bridgeChangeMember = "flowStateChanged";
inline constexpr const char *bridgeChangePath = "/com/orvantelisoft/vesko/dev";

/// Posts one change notice on the session bus; any thread.
void postBridgeChange();

/// @brief One consumer's stream of change signals.
class SharedBridgeChangeObservation : public QObject {
    Q_OBJECT
public:
    ~SharedBridgeChangeObservation() override;

    QUuid id() const { return m_id; }
    bool isCancelled() const;
    /// Signals buffered and not yet taken by next().
    int pending() const;
    /// Waits for the next signal; false once the observation has ended and the buffer is empty.
    QCoro::Task<bool> next();
    /// Ends the observation; harmless when repeated.
    void cancel();

Q_SIGNALS:
    /// One per arrival, on the observation's thread.
    void changed();
    void finished();
    /// Internal: a signal arrived or the observation ended.
    void wake();

private:
    friend class SharedBridgeChanges;
    SharedBridgeChangeObservation();
    void deliver();

    QUuid m_id;
    mutable std::mutex m_mutex;
    int m_pending = 0;
    bool m_cancelled = false;
};

/// @brief The process-wide fan-out of change notices.
class SharedBridgeChanges : public QObject {
    Q_OBJECT
public:
    /// Created on first use; registers the D-Bus match once.
    static SharedBridgeChanges *shared();

    /// A new live observation.
    std::shared_ptr<SharedBridgeChangeObservation> observe();
    /// Delivers one signal to every live observation.
    void broadcast();
    /// Whether the D-Bus match is in place (false without a session bus).
    bool isListening() const { return m_listening; }

private Q_SLOTS:
    void onSignal();

private:
    SharedBridgeChanges();
    friend class SharedBridgeChangeObservation;
    void remove(const QUuid &id);

    std::mutex m_lock;
    std::map<QUuid, std::weak_ptr<SharedBridgeChangeObservation>> m_listeners;
    bool m_listening = false;
};

} // namespace vesko

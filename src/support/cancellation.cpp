/*
 * Carries a cancel request from a source to the tokens and callbacks that depend on it. A source,
 * its copies and its tokens share one CancellationState, whose mutex guards the flag and the
 * callback map. cancel() flips the flag once and runs the registered callbacks; a linked source is
 * simply one such callback in its parent's state.
 */
#include "cancellation.h"

#include <map>
#include <mutex>
#include <vector>

namespace vesko {
namespace detail {

struct CancellationState {
    std::mutex mutex;
    bool cancelled = false;
    // Starts at 1 because 0 is the answer for "nothing registered", which removal and the
    // destructor skip.
    std::uint64_t nextId = 1;
    std::map<std::uint64_t, std::function<void()>> callbacks;
    // A linked state unhooks itself from its parent when the last source and token are gone.
    std::shared_ptr<CancellationState> parent;
    std::uint64_t parentRegistration = 0;

    ~CancellationState()
    {
        if (parent && parentRegistration)
            parent->remove(parentRegistration);
    }

    void cancel()
    {
        std::map<std::uint64_t, std::function<void()>> toRun;
        {
            std::lock_guard lock(mutex);
            if (cancelled)
                return;
            cancelled = true;
            toRun.swap(callbacks);
        }
        // Runs without the lock, in order of registration, so a callback may use this same state
        // again. A linked child whose last owner goes during its callback calls remove() on this
        // state, which would deadlock if the mutex were still held.
        for (auto &[id, callback] : toRun)
            callback();
    }

    std::uint64_t add(std::function<void()> callback)
    {
        {
            std::lock_guard lock(mutex);
            if (!cancelled) {
                auto id = nextId++;
                callbacks.emplace(id, std::move(callback));
                return id;
            }
        }
        // Already cancelled: the callback runs on the caller's thread, also outside the lock.
        callback();
        return 0;
    }

    void remove(std::uint64_t id)
    {
        std::lock_guard lock(mutex);
        callbacks.erase(id);
    }
};

} // namespace detail

CancellationSource::CancellationSource()
    : m_state(std::make_shared<detail::CancellationState>())
{
}

CancellationSource::CancellationSource(const CancellationToken &parent)
    : CancellationSource()
{
    if (!parent.m_state)
        return;
    m_state->parent = parent.m_state;
    // The child holds its parent strongly, so the parent must hold the child weakly; otherwise the
    // two would keep each other alive.
    std::weak_ptr<detail::CancellationState> weak = m_state;
    m_state->parentRegistration = m_state->parent->add([weak] {
        if (auto state = weak.lock())
            state->cancel();
    });
}

void CancellationSource::cancel() const { m_state->cancel(); }

bool CancellationSource::isCancelled() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->cancelled;
}

CancellationToken CancellationSource::token() const { return CancellationToken(m_state); }

bool CancellationToken::isCancelled() const
{
    if (!m_state)
        return false;
    std::lock_guard lock(m_state->mutex);
    return m_state->cancelled;
}

void CancellationToken::throwIfCancelled() const
{
    if (isCancelled())
        throw CancelledError();
}

CancellationToken::CallbackId CancellationToken::onCancel(std::function<void()> callback) const
{
    if (!m_state)
        return 0;
    return m_state->add(std::move(callback));
}

void CancellationToken::removeCallback(CallbackId id) const
{
    if (m_state && id)
        m_state->remove(id);
}

CancellationRegistration::CancellationRegistration(const CancellationToken &token,
                                                   std::function<void()> callback)
    : m_token(token)
{
    // If the callback runs at once the id stays 0, and the destructor removes nothing.
    m_id = m_token.onCancel(std::move(callback));
}

CancellationRegistration::~CancellationRegistration() { m_token.removeCallback(m_id); }

} // namespace vesko

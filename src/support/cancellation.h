#pragma once
// Cooperative cancellation shared by every coroutine of the application.
//
// A CancellationSource owns the decision; the CancellationToken it hands out is checked by
// the work at each await where it re-checks, or observed through onCancel(). Tokens are
// cheap to copy and thread-safe. A default token is never cancelled.
//
//   CancellationSource source;
//   auto task = download(url, source.token());
//   source.cancel();   // the download sees it at its next check and throws CancelledError

#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

namespace vesko {

/// Thrown by work that stopped because its token was cancelled. Not a failure.
class CancelledError : public std::exception {
public:
    const char *what() const noexcept override { return "cancelled"; }
};

class CancellationToken;

namespace detail {
struct CancellationState;
}

class CancellationSource {
public:
    CancellationSource();
    /// A source that is also cancelled when `parent` is.
    explicit CancellationSource(const CancellationToken &parent);
    CancellationSource(const CancellationSource &) = default;
    CancellationSource &operator=(const CancellationSource &) = default;

    void cancel() const;
    bool isCancelled() const;
    CancellationToken token() const;

private:
    std::shared_ptr<detail::CancellationState> m_state;
};

class CancellationToken {
public:
    using CallbackId = std::uint64_t;

    CancellationToken() = default;

    bool isCancelled() const;
    /// Throws CancelledError when cancelled.
    void throwIfCancelled() const;
    /// Runs `callback` once, on the cancelling thread, when the token is cancelled (at once if it
    /// already is). Returns 0 when the callback ran at once or the token can never be cancelled.
    CallbackId onCancel(std::function<void()> callback) const;
    void removeCallback(CallbackId id) const;
    bool canBeCancelled() const { return static_cast<bool>(m_state); }

private:
    friend class CancellationSource;
    explicit CancellationToken(std::shared_ptr<detail::CancellationState> state)
        : m_state(std::move(state))
    {
    }
    std::shared_ptr<detail::CancellationState> m_state;
};

/// Keeps an onCancel registration for the lifetime of a scope.
class CancellationRegistration {
public:
    CancellationRegistration(const CancellationToken &token, std::function<void()> callback);
    ~CancellationRegistration();
    CancellationRegistration(const CancellationRegistration &) = delete;
    CancellationRegistration &operator=(const CancellationRegistration &) = delete;

private:
    CancellationToken m_token;
    CancellationToken::CallbackId m_id = 0;
};

} // namespace vesko

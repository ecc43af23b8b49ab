#pragma once
// Accessibility helpers: every read and write in another application's accessibility tree.
//
// Calls into another application block until it answers or a messaging time-out expires, so
// they all run one at a time on the worker "vesko.accessibility". Callers on the main thread
// use enqueue() (fire and forget), run() (always suspends) or quick() (waits at most 30 ms on
// the main thread, then suspends). Elements carry their own messaging time-out (0.15 s by
// default); a call that ends with cannotComplete sets AtspiAccessibility::didTimeOut so that a caller can
// retry once with a longer time-out.
//
// Ranges are UTF-16 code units (QString indices). The platform layer behind the helpers is an
// AccessibilityBackend: AT-SPI2 on Linux, FakeAccessibility in tests.
//
//   auto value = co_await AtspiAccessibility::quick([el] { return AtspiAccessibility::copyString(el, "text"); });

#include "serialexecutor.h"

#include <QMetaType>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <memory>
#include <mutex>
#include <optional>

namespace vesko {

/// Error codes of accessibility calls, in the numbering the reason codes use.
enum class AtspiError : int {
    success = 0,
    failure = -25200,
    illegalArgument = -25201,
    invalidElement = -25202,
    cannotComplete = -25204,
    attributeUnsupported = -25205,
    notImplemented = -25208,
    apiDisabled = -25211,
    noValue = -25212,
};

/// A selection or text range in UTF-16 code units.
struct AtspiTextRange {
    qint64 location = 0;
    qint64 length = 0;
    bool operator==(const AtspiTextRange &) const = default;
};

/// A reference to an accessibility element: an application (by pid) or one object of it.
/// Equality is identity of the object; the messaging time-out rides along and is not compared.
struct AtspiElement {
    QString service; // the bus name of the object's application (empty for an application element)
    QString path;    // the object path, or empty for an application element
    qint32 pid = 0;  // for application elements, and as known for objects (0 when unknown)
    double timeout = 0.15;

    static AtspiElement application(qint32 pid, double timeout);
    /// The registry's desktop, whose children are the applications.
    static AtspiElement desktop(double timeout);
    bool isApplication() const { return path.isEmpty(); }
    bool isValid() const { return pid > 0 || !path.isEmpty(); }
    bool operator==(const AtspiElement &other) const
    {
        if (isApplication() || other.isApplication())
            return isApplication() == other.isApplication() && pid == other.pid;
        return service == other.service && path == other.path;
    }
};

/// The platform's accessibility calls. Every method runs on the accessibility worker; each
/// call honours the element's time-out and reports a blown time-out as cannotComplete.
///
/// Attribute names: "focused-object" (application → element), "role", "text-role"
/// ("password text" on a password field), "text" (string), "text-selection"
/// (AtspiTextRange, UTF-16), "protected-content" (bool), "accessible-id", "description",
/// "placeholder-text", "document-url" (string or QUrl), "parent" (element), "name" (string),
/// "showing" (bool), "editable" (bool: the object takes "insert-text", an EditableInsertion::Insertion write),
/// "children" (list of elements), "document-text" (the paragraphs of the document a
/// paragraph belongs to, one a line); on an application also "windows" (list of elements),
/// "active-window" (element) and "toolkit" ("GTK 3.24.38": ToolkitName and version).
/// On the desktop, "active-application" (the root of the one application with an active
/// window, its pid known; noValue when none or several read active).
/// "focused-object" fails with notImplemented when the application is on the bus but shows
/// no focused object. Roles a walk looks for read "document web" (a web document),
/// "page tab list", "static" and "frame".
class AccessibilityBackend {
public:
    virtual ~AccessibilityBackend() = default;
    /// Whether accessibility can be used at all (the bus is there and enabled).
    virtual bool isTrusted() = 0;
    virtual AtspiError copyAttribute(const AtspiElement &element, const QString &attribute, QVariant &value) = 0;
    virtual AtspiError setAttribute(const AtspiElement &element, const QString &attribute, const QVariant &value) = 0;
    /// The process that owns the element (from the bus credentials), or 0.
    virtual qint32 pidOf(const AtspiElement &element) = 0;
};

class AtspiAccessibility {
public:
    /// The worker all accessibility calls run on, created on first use.
    static SerialExecutor &queue();
    /// Installs the platform layer; the previous one is kept alive until the queue drains.
    static void setBackend(std::shared_ptr<AccessibilityBackend> backend);
    static std::shared_ptr<AccessibilityBackend> backend();

    /// Shared time-out state, touched by work on the queue (atomic so tests can peek).
    static inline std::atomic<float> messagingTimeout{0.15f};
    static inline std::atomic<bool> didTimeOut{false};
    static inline std::chrono::milliseconds quickWait{30};

    static void enqueue(std::function<void()> work) { queue().post(std::move(work)); }

    template<typename F>
    static auto run(F work) -> QCoro::Task<std::invoke_result_t<F>>
    {
        return queue().run(std::move(work));
    }

    template<typename F>
    static auto quick(F work) -> QCoro::Task<std::invoke_result_t<F>>;

    // Synchronous reads, for work running on the queue.
    static bool applicationResponds(qint32 pid);
    static std::optional<AtspiElement> copyElement(const AtspiElement &element, const QString &attribute,
                                                   std::optional<double> timeout = std::nullopt);
    static std::optional<QString> copyString(const AtspiElement &element, const QString &attribute);
    static std::optional<bool> copyBool(const AtspiElement &element, const QString &attribute);
    /// A list of elements (empty unless the read gives one), each with `timeout`.
    static QList<AtspiElement> copyElements(const AtspiElement &element, const QString &attribute, double timeout);
    /// The address of a web document ("document-url"), given as a URL or as text made into one.
    static std::optional<QUrl> copyURL(const AtspiElement &element);
    static std::optional<AtspiTextRange> selectedRange(const AtspiElement &element);
    /// The text and the selection in one read where the platform gives them so ("text-and-
    /// selection": the text is read once), else as two reads.
    static std::pair<std::optional<QString>, std::optional<AtspiTextRange>> textAndSelection(const AtspiElement &element);
    /// A raw read that also reports the error code (used where the code matters).
    static AtspiError copyRaw(const AtspiElement &element, const QString &attribute, QVariant &value);
    static AtspiError setRaw(const AtspiElement &element, const QString &attribute, const QVariant &value);
    static qint32 pidOf(const AtspiElement &element);
    static bool isTrusted();

    /// How many times quick() had to suspend (for tests and the benchmark).
    static inline std::atomic<int> quickSuspensions{0};
};

namespace detail {
template<typename R>
struct QuickPending {
    std::mutex lock;
    std::condition_variable done;
    std::optional<R> value;
    std::coroutine_handle<> continuation;
    Resumer resumer; // made on the caller's thread
};

template<typename R>
struct QuickAwaiter {
    std::shared_ptr<QuickPending<R>> pending;
    std::function<R()> work;

    bool await_ready()
    {
        auto p = pending;
        AtspiAccessibility::queue().post([p, work = std::move(work)] {
            R result = work();
            std::coroutine_handle<> handle;
            {
                std::lock_guard guard(p->lock);
                p->value.emplace(std::move(result));
                handle = std::exchange(p->continuation, {});
            }
            p->done.notify_all();
            if (handle)
                p->resumer.resume(handle);
        });
        std::unique_lock guard(p->lock);
        return p->done.wait_for(guard, AtspiAccessibility::quickWait, [&] { return p->value.has_value(); });
    }
    bool await_suspend(std::coroutine_handle<> handle)
    {
        std::lock_guard guard(pending->lock);
        if (pending->value)
            return false; // finished between the wait and here: resume at once
        pending->continuation = handle;
        ++AtspiAccessibility::quickSuspensions;
        return true;
    }
    R await_resume()
    {
        std::lock_guard guard(pending->lock);
        return std::move(*pending->value);
    }
};
} // namespace detail

namespace detail {
// Takes a raw pointer so that no closure object is ever a coroutine parameter.
template<typename R>
QCoro::Task<R> quickOwned(std::function<R()> *raw)
{
    std::unique_ptr<std::function<R()>> work(raw);
    QuickAwaiter<R> awaiter{std::make_shared<QuickPending<R>>(), std::move(*work)};
    co_return co_await awaiter;
}
} // namespace detail

template<typename F>
auto AtspiAccessibility::quick(F work) -> QCoro::Task<std::invoke_result_t<F>>
{
    using R = std::invoke_result_t<F>;
    return detail::quickOwned<R>(new std::function<R()>(std::move(work)));
}

} // namespace vesko

Q_DECLARE_METATYPE(vesko::AtspiElement)
Q_DECLARE_METATYPE(vesko::AtspiTextRange)

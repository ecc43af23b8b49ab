// libsecret's headers use "signals" as a name, which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include "sessionstorage.h"

#include <support/logging.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>

// Stores session values under text keys, either in a locked map or through libsecret on one
// background thread. A write marks its value as pending and joins a queue worked off one call at a
// time; a read checks the pending values first, then asks the keyring and waits. Each libsecret
// call races a timer, and the first outcome counts. The first failure or time-out clears a
// process-wide flag and moves pending values to a memory map that serves later calls. One mutex
// guards the flag, the queue and both maps, and is released before any libsecret call starts.
VESKO_LOGGING_CATEGORY(lcSessionStorage, "SessionStorage")

namespace vesko {

void MemorySessionStorage::store(const QString &key, const QByteArray &value)
{
    std::lock_guard lock(m_lock);
    m_values[key] = value;
}

std::optional<QByteArray> MemorySessionStorage::retrieve(const QString &key)
{
    std::lock_guard lock(m_lock);
    auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    // The copy is made while the lock is held, so a later store or remove can't disturb the
    // caller's value.
    return it->second;
}

void MemorySessionStorage::remove(const QString &key)
{
    std::lock_guard lock(m_lock);
    m_values.erase(key);
}

namespace {
const SecretSchema *schema()
{
    // Lookups match on the schema name as well as on both attributes, so changing any of them
    // hides items stored earlier. The entry with a null name ends the attribute list.
    static const SecretSchema s = {"com.orvantelisoft.vesko.Session",
                                   SECRET_SCHEMA_NONE,
                                   {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

/// The keyring's own thread: every libsecret call runs on its main context, so a prompt or a
/// keyring that never answers holds only this thread. Writes run one after another, in the
/// order they were made; reads run at once. Process-wide and never destroyed: a call may still
/// be out when the process ends.
class Keyring {
public:
    using Key = std::pair<QString, QString>; // service, key

    static Keyring &shared()
    {
        static Keyring *keyring = new Keyring;
        return *keyring;
    }

    bool available()
    {
        std::lock_guard lock(m_lock);
        return m_available;
    }

    // An empty optional queues a removal, which keeps removals in the same order as stores.
    void store(const Key &key, const std::optional<QByteArray> &value)
    {
        {
            std::lock_guard lock(m_lock);
            if (!m_available) {
                // Runs under m_lock, so the value can't slip in between the flag check and the
                // move of pending values in giveUp().
                keepInMemory(key, value);
                return;
            }
            m_pending[key] = value;
            m_writes.push_back({key, value});
            // While a chain of writes is running it picks up the new entry itself; starting a
            // second one would let two writes overlap and finish out of order.
            if (m_writing)
                return;
            m_writing = true;
        }
        invoke([this] { startNextWrite(); });
    }

    std::optional<QByteArray> retrieve(const Key &key)
    {
        {
            std::lock_guard lock(m_lock);
            if (!m_available)
                return memoryValue(key);
            // A pending removal is found here as an empty optional, so the key reads as absent
            // even while the keyring still holds the old item.
            if (const auto it = m_pending.find(key); it != m_pending.end())
                return it->second;
        }
        struct Answer {
            std::mutex lock;
            std::condition_variable ready;
            bool done = false;
            bool ok = false;
            std::optional<QByteArray> value;
        };
        // Shared ownership lets a late answer write into this object after the waiting caller has
        // timed out and returned.
        auto answer = std::make_shared<Answer>();
        invoke([this, key, answer] {
            lookup(key, [answer](bool ok, std::optional<QByteArray> value) {
                std::lock_guard lock(answer->lock);
                answer->done = true;
                answer->ok = ok;
                answer->value = std::move(value);
                answer->ready.notify_all();
            });
        });
        // The wait lasts at most 2000 + 500 = 2500 ms. m_lock is not held meanwhile, so other
        // threads can still store and read.
        std::unique_lock lock(answer->lock);
        // The lookup ends itself at the same limit; the margin covers a busy keyring thread.
        answer->ready.wait_for(lock, SecretSessionStorage::readLimit + std::chrono::milliseconds(500), [&] { return answer->done; });
        if (!answer->done || !answer->ok) {
            lock.unlock();
            giveUp(answer->done ? "the keyring refused a read" : "the keyring did not answer a read");
            std::lock_guard state(m_lock);
            // giveUp() has moved pending values to memory, so a value stored during the wait is
            // found here. One that exists only in the keyring reads as absent.
            return memoryValue(key);
        }
        return answer->value;
    }

    bool finishWrites(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_lock);
        // m_writing drops only when the queue is found empty or the keyring has been given up, so
        // true can also mean that the values went to memory.
        return m_idle.wait_for(lock, timeout, [this] { return !m_writing; });
    }

private:
    struct Write {
        Key key;
        std::optional<QByteArray> value; // nothing: remove
    };

    /// One libsecret call with its limit; whichever comes first settles it.
    struct Call {
        GCancellable *cancellable = g_cancellable_new();
        GSource *timer = nullptr;
        // Lets `done` run once although both the timer and the libsecret callback report an
        // outcome.
        bool settled = false;
        std::function<void(bool ok, gchar *secret)> done;
    };

    Keyring()
    {
        m_context = g_main_context_new();
        std::thread([context = m_context] {
            // Makes this context the thread's default, so the async libsecret calls started here
            // deliver their callbacks to this loop.
            g_main_context_push_thread_default(context);
            GMainLoop *loop = g_main_loop_new(context, FALSE);
            g_main_loop_run(loop);
        }).detach();
    }

    // Work from other threads is queued on the context; on the keyring thread GLib may run it
    // before this returns. Callers must therefore not hold m_lock, which the work takes itself.
    void invoke(std::function<void()> work)
    {
        auto *held = new std::function<void()>(std::move(work));
        g_main_context_invoke_full(
            m_context, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()> *>(data))();
                return G_SOURCE_REMOVE;
            },
            held, [](gpointer data) { delete static_cast<std::function<void()> *>(data); });
    }

    /// Arms the limit of `call`; runs on the keyring thread.
    void arm(Call *call, std::chrono::milliseconds limit)
    {
        call->timer = g_timeout_source_new(guint(limit.count()));
        g_source_set_callback(
            call->timer,
            [](gpointer data) -> gboolean {
                auto *c = static_cast<Call *>(data);
                // The source is already being dispatched and ends through the return value, so
                // settle() must not destroy it.
                c->timer = nullptr;
                settle(c, false, nullptr);
                // The call's own answer (cancelled, or late) frees it.
                g_cancellable_cancel(c->cancellable);
                return G_SOURCE_REMOVE;
            },
            call, nullptr);
        g_source_attach(call->timer, m_context);
        // The context keeps its own reference until the source is removed, so `timer` is a plain
        // pointer that must be cleared when the timer fires or is destroyed.
        g_source_unref(call->timer);
    }

    static void settle(Call *call, bool ok, gchar *secret)
    {
        if (call->settled)
            return;
        call->settled = true;
        if (call->timer) {
            g_source_destroy(call->timer);
            call->timer = nullptr;
        }
        call->done(ok, secret);
    }

    // Called from the libsecret callback, which comes once per call even after a cancel. Only here
    // is the call freed; freeing it on time-out would leave that callback with a dangling pointer.
    static void finish(Call *call, bool ok, gchar *secret)
    {
        settle(call, ok, secret);
        g_object_unref(call->cancellable);
        delete call;
    }

    void lookup(const Key &key, std::function<void(bool, std::optional<QByteArray>)> done)
    {
        auto *call = new Call;
        call->done = [done = std::move(done)](bool ok, gchar *secret) {
            // A success without a secret passes on as "ok, no value", which keeps a missing item
            // apart from a failed read.
            if (!ok || !secret)
                return done(ok, std::nullopt);
            done(true, QByteArray::fromBase64(QByteArray(secret)));
        };
        arm(call, SecretSessionStorage::readLimit);
        const QByteArray service = key.first.toUtf8();
        const QByteArray k = key.second.toUtf8();
        secret_password_lookup(
            schema(), call->cancellable,
            [](GObject *, GAsyncResult *result, gpointer data) {
                GError *error = nullptr;
                gchar *secret = secret_password_lookup_finish(result, &error);
                const bool failed = error != nullptr;
                if (failed) {
                    qCWarning(lcSessionStorage) << "keyring read failed:" << error->message;
                    g_error_free(error);
                }
                // Nothing stored under the key is an answer too.
                finish(static_cast<Call *>(data), secret || !failed, secret);
                // The secret is freed here even when the timer settled the call first; `done` has
                // decoded its own copy by then.
                if (secret)
                    secret_password_free(secret);
            },
            call, "service", service.constData(), "key", k.constData(), nullptr);
    }

    /// Runs on the keyring thread.
    void startNextWrite()
    {
        Write write;
        {
            std::lock_guard lock(m_lock);
            // The only place where a chain of writes ends. After giveUp() the queued entries can
            // be dropped, because their latest values are already in memory.
            if (m_writes.empty() || !m_available) {
                m_writes.clear();
                m_writing = false;
                m_idle.notify_all();
                return;
            }
            write = m_writes.front();
            m_writes.pop_front();
        }
        auto *call = new Call;
        call->done = [this, write](bool ok, gchar *) {
            if (!ok) {
                giveUp(write.value ? "the keyring did not store the session" : "the keyring did not remove an item");
            } else {
                std::lock_guard lock(m_lock);
                // With A and then B stored under one key, the end of A finds B still queued and
                // keeps the pending entry, so reads go on returning B.
                const bool later = std::any_of(m_writes.begin(), m_writes.end(), [&](const Write &w) { return w.key == write.key; });
                if (!later)
                    m_pending.erase(write.key);
            }
            // The next write starts from the event loop, not from inside this answer.
            invoke([this] { startNextWrite(); });
        };
        arm(call, SecretSessionStorage::writeLimit);
        const QByteArray service = write.key.first.toUtf8();
        const QByteArray k = write.key.second.toUtf8();
        const auto answered = [](GObject *, GAsyncResult *result, gpointer data) {
            GError *error = nullptr;
            const gboolean ok = secret_password_store_finish(result, &error);
            if (error) {
                qCWarning(lcSessionStorage) << "keyring write failed:" << error->message;
                g_error_free(error);
            }
            finish(static_cast<Call *>(data), ok, nullptr);
        };
        const auto cleared = [](GObject *, GAsyncResult *result, gpointer data) {
            GError *error = nullptr;
            secret_password_clear_finish(result, &error);
            // Nothing to clear is no failure.
            const bool ok = !error;
            if (error) {
                qCWarning(lcSessionStorage) << "keyring removal failed:" << error->message;
                g_error_free(error);
            }
            finish(static_cast<Call *>(data), ok, nullptr);
        };
        if (write.value) {
            // libsecret takes the secret as null-terminated text, so raw bytes could be cut short.
            // The bytes 61 00 62 (hex), for example, are stored as "YQBi"; lookup() decodes them.
            const QByteArray encoded = write.value->toBase64();
            secret_password_store(schema(), SECRET_COLLECTION_DEFAULT, "Vesko", encoded.constData(), call->cancellable, answered, call,
                                  "service", service.constData(), "key", k.constData(), nullptr);
        } else {
            secret_password_clear(schema(), call->cancellable, cleared, call, "service", service.constData(), "key", k.constData(),
                                  nullptr);
        }
    }

    /// Ends the keyring's use for the run; what waits to be written stays in memory.
    void giveUp(const char *why)
    {
        std::lock_guard lock(m_lock);
        // Only the first failure acts; a write still out when a read gives up may fail later and
        // changes nothing.
        if (!m_available)
            return;
        qCWarning(lcSessionStorage) << "keyring unavailable, keeping the session in memory:" << why;
        m_available = false;
        for (const auto &[key, value] : m_pending)
            keepInMemory(key, value);
        m_pending.clear();
    }

    void keepInMemory(const Key &key, const std::optional<QByteArray> &value)
    {
        // A removal has to erase the entry, or an older value kept in memory would come back.
        if (value)
            m_memory[key] = *value;
        else
            m_memory.erase(key);
    }

    std::optional<QByteArray> memoryValue(const Key &key) const
    {
        const auto it = m_memory.find(key);
        if (it == m_memory.end())
            return std::nullopt;
        return it->second;
    }

    GMainContext *m_context = nullptr;
    std::mutex m_lock;
    std::condition_variable m_idle;
    bool m_available = true;
    bool m_writing = false;
    std::deque<Write> m_writes;
    /// The latest value of each key whose write is not done yet (nothing: a removal).
    std::map<Key, std::optional<QByteArray>> m_pending;
    std::map<Key, QByteArray> m_memory;
};

} // namespace

SecretSessionStorage::SecretSessionStorage(QString service)
    : m_service(std::move(service))
{
}

void SecretSessionStorage::store(const QString &key, const QByteArray &value) { Keyring::shared().store({m_service, key}, value); }

std::optional<QByteArray> SecretSessionStorage::retrieve(const QString &key) { return Keyring::shared().retrieve({m_service, key}); }

// Goes through the same queue as store(), so a removal can't overtake an earlier store of the key.
void SecretSessionStorage::remove(const QString &key) { Keyring::shared().store({m_service, key}, std::nullopt); }

// The flag is shared by all instances: a failure under one service name switches the others to
// memory too.
bool SecretSessionStorage::usesKeyring() const { return Keyring::shared().available(); }

bool SecretSessionStorage::finishWrites(std::chrono::milliseconds timeout) { return Keyring::shared().finishWrites(timeout); }

} // namespace vesko

/*
 * Serves and reads the X11 CLIPBOARD, and PRIMARY when an offer wants it too, through a connection
 * and an unmapped window of its own. The public methods hand their work to one executor, by sync()
 * when the caller must wait and by a coroutine otherwise, so the X state is touched on a single
 * thread. Writing stores an offer or an item and then claims the selection; other clients'
 * requests arrive later as events, which pump() passes to dispatch(). Reading converts the owner's
 * selection and sets aside unrelated events, which the next pump() handles first.
 */
#include "x11clipboard.h"

#include "serialexecutor.h"
#include "logging.h"
#include "x11clientids.h"
#include "xcbevents.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <future>
#include <mutex>
#include <poll.h>

namespace vesko {

VESKO_LOGGING_CATEGORY(lcClipboard, "TextInserter")

namespace {
const QByteArray kPlain = "text/plain;charset=utf-8";
// The order counts: when an item lacks the exact alias asked for, dataFor() takes the first alias
// here that the item holds, so UTF8_STRING wins over STRING.
const QList<QByteArray> kTextAliases{"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING", "TEXT"};
// Targets that describe or act on a selection instead of holding content. snapshot() must not
// convert them: DELETE, for one, asks the owner to delete what is selected.
const QList<QByteArray> kMetaTargets{"TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS", "DELETE", "INSERT_SELECTION",
                                     "INSERT_PROPERTY", "INCR"};
// XCB replies are allocated with malloc and belong to the caller, so they are released with free;
// a null reply is simply not freed.
template<typename T>
using Reply = std::unique_ptr<T, decltype(&free)>;
} // namespace

struct X11Clipboard::Private {
    SerialExecutor executor{QStringLiteral("vesko.clipboard")};
    xcb_connection_t *c = nullptr;
    xcb_window_t window = 0;
    xcb_window_t root = 0;
    // The bits of an XID that a client picks for itself. The remaining bits are the same for all
    // resources of one client, which fromTarget() uses.
    uint32_t resourceMask = 0;
    bool xres = false;
    // Stays 0 without XFixes, and dispatch() then skips that branch.
    uint8_t xfixesEvent = 0;
    QSocketNotifier *notifier = nullptr;
    QHash<QByteArray, xcb_atom_t> atoms;
    QHash<xcb_atom_t, QByteArray> names;
    // Atomic because changeCount() reads it from the caller's thread. One takeover can raise it
    // twice, by SelectionClear and by XFixes, so compare two readings for difference and not for
    // how many changes there were.
    std::atomic<qint64> changes{0};
    qint32 ownPid = qint32(QCoreApplication::applicationPid());

    // What we serve, touched on the clipboard thread only.
    std::optional<ClipboardOffer> offer;
    // At most one of offer and item is set: each write resets the other before own(), and the
    // lookups try the offer first.
    std::optional<ClipboardItem> item;
    bool owned = false;
    bool primaryOwned = false; // PRIMARY is ours too, for the offer's terminal
    /// What PRIMARY held before an offer took it: served as PRIMARY once the offer ends.
    std::optional<QByteArray> keptPrimary;
    // Set by clear(), which counts its change itself; the XFixes notice of an ownerless CLIPBOARD
    // that follows is then not counted again.
    bool expectNone = false;
    bool expectClear = false;
    // Server time of the last claim. XCB_CURRENT_TIME means the time could not be had, and
    // dispatch() then makes no comparison with it.
    xcb_timestamp_t ownedSince = XCB_CURRENT_TIME;
    xcb_timestamp_t primarySince = XCB_CURRENT_TIME;

    // A transfer too large for one property, sent piece by piece as the requestor deletes each
    // one. It has its own copy of the data, so a new offer does not disturb it.
    struct Outgoing {
        xcb_window_t requestor;
        xcb_atom_t property;
        xcb_atom_t type;
        QByteArray data;
        qsizetype offset = 0;
    };
    QList<Outgoing> outgoing;

    // Events that a blocking wait set aside for the dispatcher.
    QList<xcb_generic_event_t *> pending;

    // Runs work on the executor and blocks until its result is there, which is why capturing by
    // reference holds. The work must return a value, hence the lambdas below that just return
    // true.
    template<typename F>
    auto sync(F work) -> std::invoke_result_t<F>
    {
        using R = std::invoke_result_t<F>;
        std::promise<R> promise;
        auto future = promise.get_future();
        executor.post([&] { promise.set_value(work()); });
        return future.get();
    }

    // The first use of a name costs a round trip to the server; later ones come from the cache,
    // which is filled in both directions for nameOf().
    xcb_atom_t atom(const QByteArray &name)
    {
        if (const auto it = atoms.constFind(name); it != atoms.constEnd())
            return it.value();
        Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.constData()), nullptr), &free);
        const xcb_atom_t value = reply ? reply->atom : XCB_NONE;
        atoms.insert(name, value);
        names.insert(value, name);
        return value;
    }

    QByteArray nameOf(xcb_atom_t a)
    {
        if (const auto it = names.constFind(a); it != names.constEnd())
            return it.value();
        Reply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr), &free);
        QByteArray name;
        if (reply)
            name = QByteArray(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
        names.insert(a, name);
        atoms.insert(name, a);
        return name;
    }

    bool connect()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            return false;
        c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) {
            // xcb_connect returns an object even when it fails, and that one has to be released as
            // well. The null c left behind is what the public methods test.
            xcb_disconnect(c);
            c = nullptr;
            return false;
        }
        const xcb_setup_t *setup = xcb_get_setup(c);
        resourceMask = setup->resource_id_mask;
        root = xcb_setup_roots_iterator(setup).data->root;
        window = xcb_generate_id(c);
        // Property events on our own window carry the timestamp for serverTime() and announce the
        // chunks that convert() waits for.
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        const QByteArray title = "vesko clipboard";
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            uint32_t(title.size()), title.constData());
        if (const auto *ext = xcb_get_extension_data(c, &xcb_xfixes_id); ext && ext->present) {
            // XFixes expects a client to state its version before any other request. The answer is
            // not used, only freed.
            free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
            xfixesEvent = ext->first_event + XCB_XFIXES_SELECTION_NOTIFY;
            xcb_xfixes_select_selection_input(c, window, atom("CLIPBOARD"),
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER
                                                  | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY
                                                  | XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        }
        xres = x11::hasClientIds(c);
        xcb_flush(c);
        notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read);
        // The notifier is created on the clipboard thread, so its signal and pump() run there too.
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this] { pump(); });
        return true;
    }

    void pump()
    {
        // Events set aside during a wait arrived before those still in the queue, so they go first
        // to keep the order.
        while (!pending.isEmpty())
            dispatch(pending.takeFirst());
        drainEvents(c, [this](xcb_generic_event_t *event) {
            dispatch(event);
            return true;
        });
    }

    // How long the server or the selection's owner may take for one step. A busy desktop can
    // stall a peer for a second or more; giving up early loses the person's clipboard.
    static constexpr int kPeerReplyMs = 5000;

    // Waits for one event matching `match`, dispatching the others; null after `timeoutMs`.
    template<typename M>
    xcb_generic_event_t *waitFor(M match, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        // Requests sit in XCB's buffer until flushed; without this the peer might never see the
        // one whose answer is awaited.
        xcb_flush(c);
        while (true) {
            while (auto *event = xcb_poll_for_event(c)) {
                if (match(event))
                    return event;
                pending.append(event); // serve others once this wait is over
            }
            const int left = timeoutMs - int(timer.elapsed());
            if (left <= 0 || xcb_connection_has_error(c))
                return nullptr;
            // Sleeping is right only once XCB's own queue is empty: events it has already read no
            // longer make the socket readable. The caller frees the event returned.
            pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&fd, 1, left);
        }
    }

    // Appending zero bytes changes nothing in the property but still makes the server send a
    // PropertyNotify with its current time. Without an answer in time the result is
    // XCB_CURRENT_TIME.
    xcb_timestamp_t serverTime()
    {
        const xcb_atom_t stamp = atom("_VESKO_TIMESTAMP");
        xcb_change_property(c, XCB_PROP_MODE_APPEND, window, stamp, XCB_ATOM_STRING, 8, 0, nullptr);
        auto *event = waitFor(
            [&](xcb_generic_event_t *e) {
                if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                    return false;
                auto *p = reinterpret_cast<xcb_property_notify_event_t *>(e);
                return p->window == window && p->atom == stamp;
            },
            kPeerReplyMs);
        if (!event)
            return XCB_CURRENT_TIME;
        const xcb_timestamp_t time = reinterpret_cast<xcb_property_notify_event_t *>(event)->time;
        free(event);
        return time;
    }

    // 0 stands for unknown: no X-Resource, or no pid for this window.
    qint32 clientPid(xcb_window_t w) { return xres ? x11::clientPid(c, w).value_or(0) : 0; }

    // Whether a requestor window belongs to the target application.
    bool fromTarget(xcb_window_t requestor, const std::optional<qint32> &targetPid)
    {
        const qint32 pid = clientPid(requestor);
        // With a known pid and no target given, any process but our own counts as the target.
        if (pid > 0)
            return targetPid ? pid == *targetPid : pid != ownPid;
        // Neither a pid nor a target to compare with: the request is taken as the target's.
        if (!targetPid)
            return true;
        // Without X-Resource: same X client as one of the target's top-level windows.
        Reply<xcb_get_property_reply_t> list(
            xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom("_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 16384), nullptr),
            &free);
        if (!list)
            return false;
        const auto *windows = static_cast<const xcb_window_t *>(xcb_get_property_value(list.get()));
        // The length is in bytes and a window id takes four, so 40 bytes are 10 windows. The
        // request above reads at most 16384 of them.
        const int count = xcb_get_property_value_length(list.get()) / 4;
        for (int i = 0; i < count; ++i) {
            Reply<xcb_get_property_reply_t> p(
                xcb_get_property_reply(c, xcb_get_property(c, 0, windows[i], atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1), nullptr),
                &free);
            // Clearing the client's own bits leaves the part that names the client. With a mask of
            // 0x1fffff, windows 0x3a00007 and 0x3a0001c both give 0x3a00000 and so belong to the
            // same client.
            if (p && xcb_get_property_value_length(p.get()) == 4
                && *static_cast<const qint32 *>(xcb_get_property_value(p.get())) == *targetPid
                && (windows[i] & ~resourceMask) == (requestor & ~resourceMask))
                return true;
        }
        return false;
    }

    QList<QByteArray> servedTypes()
    {
        // Lists each type once, in the order added. Plain text is announced under all its aliases,
        // so that older programs asking for STRING or TEXT find it as well.
        QList<QByteArray> types;
        auto add = [&](const QByteArray &t) {
            if (!types.contains(t))
                types << t;
        };
        if (offer) {
            for (const auto &t : offer->lazyTypes) {
                if (t.toUtf8() == kPlain)
                    for (const auto &alias : kTextAliases)
                        add(alias);
                else
                    add(t.toUtf8());
            }
            for (const auto &[t, data] : offer->eager)
                add(t.toUtf8());
        } else if (item) {
            for (const auto &[t, data] : item->formats)
                add(t.toUtf8());
            if (item->hasType(QString::fromLatin1(kPlain)) || item->hasType(QStringLiteral("UTF8_STRING")))
                for (const auto &alias : kTextAliases)
                    add(alias);
        }
        return types;
    }

    // The data for one requested type; none when we do not have it.
    std::optional<QByteArray> dataFor(const QByteArray &type, xcb_window_t requestor)
    {
        const bool textAlias = kTextAliases.contains(type);
        if (offer) {
            for (const auto &[t, data] : offer->eager)
                if (t.toUtf8() == type)
                    return data;
            // A text alias falls back to the lazy plain type: a request for STRING is met by
            // text/plain;charset=utf-8. Eager formats were matched by exact name only.
            QString lazy;
            for (const auto &t : offer->lazyTypes)
                if (t.toUtf8() == type || (textAlias && t.toUtf8() == kPlain))
                    lazy = t;
            if (lazy.isEmpty())
                return std::nullopt;
            // Whoever asks gets the data, a clipboard manager included; only a read by the target
            // is reported through requested.
            const QByteArray data = offer->provide(lazy);
            if (fromTarget(requestor, offer->targetPid)) {
                // The callback is copied because it runs later, on the application object's
                // thread, when this offer may already have been replaced.
                auto requested = offer->requested;
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [requested, lazy] { requested(lazy); }, Qt::QueuedConnection);
            }
            return data;
        }
        if (item) {
            for (const auto &[t, data] : item->formats)
                if (t.toUtf8() == type)
                    return data;
            if (textAlias)
                for (const auto &alias : kTextAliases)
                    for (const auto &[t, data] : item->formats)
                        if (t.toUtf8() == alias)
                            return data;
        }
        return std::nullopt;
    }

    // Tells the requestor how its request ended; XCB_NONE as property means refused. Every path
    // through serve() must end here once, or the requestor waits until it gives up.
    void answer(const xcb_selection_request_event_t *request, xcb_atom_t property)
    {
        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request->time;
        notify.requestor = request->requestor;
        notify.selection = request->selection;
        notify.target = request->target;
        notify.property = property;
        xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&notify));
    }

    // The server states its limit in units of four bytes, and 1024 bytes are left for the
    // request's own header. A limit of 65535 units gives 262140 - 1024 = 261116 bytes of data.
    qsizetype chunkLimit() const { return qsizetype(xcb_get_maximum_request_length(c)) * 4 - 1024; }

    void serve(const xcb_selection_request_event_t *request)
    {
        // Old clients send no property; the convention is then to use the target's atom as the
        // property.
        const xcb_atom_t property = request->property ? request->property : request->target;
        const bool primary = request->selection == XCB_ATOM_PRIMARY && primaryOwned;
        const bool clipboard = request->selection == atom("CLIPBOARD") && owned;
        // Covers requests that arrive after the selection was lost or cleared: they are refused,
        // not answered with old data.
        if ((!clipboard && !primary) || request->owner != window) {
            answer(request, XCB_NONE);
            return;
        }
        const QByteArray target = nameOf(request->target);
        // PRIMARY follows the offer only while one with alsoPrimary is active. After that,
        // requests get the text PRIMARY held before.
        if (primary && !(offer && offer->alsoPrimary)) {
            servePrimaryKept(request, property, target);
            return;
        }
        if (target == "TARGETS") {
            QList<xcb_atom_t> list{atom("TARGETS"), atom("TIMESTAMP")};
            for (const auto &t : servedTypes())
                list << atom(t);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32,
                                uint32_t(list.size()), list.constData());
            answer(request, property);
            return;
        }
        if (target == "TIMESTAMP") {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_INTEGER, 32, 1,
                                &ownedSince);
            answer(request, property);
            return;
        }
        const auto data = dataFor(target, request->requestor);
        if (!data) {
            answer(request, XCB_NONE);
            return;
        }
        // Text goes out typed as UTF8_STRING whichever alias was asked for; any other format
        // carries its target as type.
        const xcb_atom_t type = kTextAliases.contains(target) ? atom("UTF8_STRING") : request->target;
        if (data->size() > chunkLimit()) {
            const uint32_t size = uint32_t(data->size());
            const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
            // Property events on the requestor's window must be selected before answer() goes out,
            // or its first deletion, the signal to start sending, could be missed.
            xcb_change_window_attributes(c, request->requestor, XCB_CW_EVENT_MASK, &mask);
            // For INCR the property holds just the size; continueIncr() sends the bytes.
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, atom("INCR"), 32, 1, &size);
            outgoing.append(Outgoing{request->requestor, property, type, *data, 0});
        } else {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, type, 8,
                                uint32_t(data->size()), data->constData());
        }
        answer(request, property);
    }

    // PRIMARY given back: the person's earlier selection, as text.
    void servePrimaryKept(const xcb_selection_request_event_t *request, xcb_atom_t property, const QByteArray &target)
    {
        if (!keptPrimary) {
            answer(request, XCB_NONE);
            return;
        }
        if (target == "TARGETS") {
            QList<xcb_atom_t> list{atom("TARGETS"), atom("TIMESTAMP")};
            for (const auto &alias : kTextAliases)
                list << atom(alias);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32,
                                uint32_t(list.size()), list.constData());
        } else if (target == "TIMESTAMP") {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_INTEGER, 32, 1,
                                &primarySince);
        } else if (kTextAliases.contains(target) && keptPrimary->size() <= chunkLimit()) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor, property, atom("UTF8_STRING"), 8,
                                uint32_t(keptPrimary->size()), keptPrimary->constData());
        } else {
            answer(request, XCB_NONE);
            return;
        }
        answer(request, property);
    }

    // Reads PRIMARY's text from its owner, unless it is ours already (the kept text stays).
    void readPrimary()
    {
        Reply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, XCB_ATOM_PRIMARY), nullptr), &free);
        // When the owner cannot be learnt, or PRIMARY is ours, the kept text stays as it was.
        // Reading from ourselves would also mean waiting for an answer this same thread has to
        // give.
        if (!owner || (owner->owner == window && primaryOwned))
            return;
        // Dropped before the read, so a refusal, a timeout or an empty selection leaves no text of
        // an older selection behind.
        keptPrimary.reset();
        if (owner->owner == XCB_NONE)
            return;
        // A selection is what a person marked with the mouse: a few pages at most are given back.
        qint64 budget = kKeptPrimaryLimit;
        QByteArray text;
        // A text over the limit makes convert() fail, so it is not kept at all, not even cut
        // short.
        if (convert(atom("UTF8_STRING"), text, budget, XCB_ATOM_PRIMARY) == Read::ok && !text.isEmpty())
            keptPrimary = text;
    }
    static constexpr qint64 kKeptPrimaryLimit = 65536;

    void continueIncr(const xcb_property_notify_event_t *event)
    {
        // Our own writes to the property raise events too; only the requestor's deletion asks for
        // more.
        if (event->state != XCB_PROPERTY_DELETE)
            return;
        for (qsizetype i = 0; i < outgoing.size(); ++i) {
            Outgoing &out = outgoing[i];
            if (out.requestor != event->window || out.property != event->atom)
                continue;
            // With a limit of 261116, 600000 bytes go out as 261116, 261116 and 77768, each after
            // one deletion. The fourth deletion finds n at 0, and the empty property written then
            // tells the requestor that the data is complete.
            const qsizetype n = std::min(chunkLimit(), out.data.size() - out.offset);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, out.requestor, out.property, out.type, 8, uint32_t(n),
                                out.data.constData() + out.offset);
            out.offset += n;
            if (n == 0) {
                const uint32_t none = 0;
                xcb_change_window_attributes(c, out.requestor, XCB_CW_EVENT_MASK, &none);
                // This invalidates out and shifts the list, so the loop has to be left right after
                // it.
                outgoing.removeAt(i);
            }
            return;
        }
    }

    void dispatch(xcb_generic_event_t *event)
    {
        // The top bit only marks events sent by another client with SendEvent, so it is masked off
        // before types are compared. The event is freed here on every path, which makes dispatch()
        // its owner.
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_SELECTION_REQUEST) {
            serve(reinterpret_cast<xcb_selection_request_event_t *>(event));
        } else if (type == XCB_SELECTION_CLEAR) {
            auto *clear = reinterpret_cast<xcb_selection_clear_event_t *>(event);
            if (clear->selection == XCB_ATOM_PRIMARY) {
                // Somebody selected text, or we let it go: the CLIPBOARD offer stays.
                if (clear->owner == window && (primarySince == XCB_CURRENT_TIME || clear->time >= primarySince)) {
                    // From here on serve() refuses PRIMARY, and the kept text, now older than the
                    // new selection, is of no more use.
                    primaryOwned = false;
                    keptPrimary.reset();
                }
                free(event);
                return;
            }
            // Our own clear() is answered by a SelectionClear too, possibly after we took the
            // selection again; neither it nor any older one ends the current ownership.
            const bool stale = std::exchange(expectClear, false)
                || (ownedSince != XCB_CURRENT_TIME && clear->time < ownedSince);
            // With ownedSince at 5000, a clear stamped 4200 is stale and the offer lives on, while
            // one stamped 5300 ends it.
            if (!stale && clear->owner == window && clear->selection == atom("CLIPBOARD")) {
                owned = false;
                offer.reset();
                item.reset();
                ++changes;
            }
        } else if (type == XCB_PROPERTY_NOTIFY) {
            continueIncr(reinterpret_cast<xcb_property_notify_event_t *>(event));
        } else if (xfixesEvent && type == xfixesEvent) {
            auto *notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t *>(event);
            if (notify->owner == window) {
                // our own change, already counted
            } else if (notify->owner == XCB_NONE && expectNone) {
                // Spent on one notice, so a later loss of the owner counts as a change again.
                expectNone = false;
            } else {
                ++changes;
            }
        }
        free(event);
    }

    bool own()
    {
        // The offer or item must be in place before this call, since it decides whether PRIMARY is
        // claimed too. A real server time, not XCB_CURRENT_TIME, is what lets dispatch() tell old
        // SelectionClear events from new ones.
        ownedSince = serverTime();
        xcb_set_selection_owner(c, window, atom("CLIPBOARD"), ownedSince);
        if (offer && offer->alsoPrimary) {
            primarySince = ownedSince;
            xcb_set_selection_owner(c, window, XCB_ATOM_PRIMARY, primarySince);
            // Setting an owner brings no reply, so the server is asked who owns PRIMARY now.
            // Losing it does not affect the result, which speaks for CLIPBOARD alone.
            Reply<xcb_get_selection_owner_reply_t> primary(
                xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, XCB_ATOM_PRIMARY), nullptr), &free);
            primaryOwned = primary && primary->owner == window;
        } else {
            releasePrimaryUnlessKept();
        }
        Reply<xcb_get_selection_owner_reply_t> reply(
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom("CLIPBOARD")), nullptr), &free);
        owned = reply && reply->owner == window;
        if (!owned) {
            // A stale timestamp loses to a later change; take it now.
            xcb_set_selection_owner(c, window, atom("CLIPBOARD"), XCB_CURRENT_TIME);
            Reply<xcb_get_selection_owner_reply_t> again(
                xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom("CLIPBOARD")), nullptr), &free);
            owned = again && again->owner == window;
            qCInfo(lcClipboard) << "Selection ownership retried, owned=" << owned << "owner="
                                << (again ? again->owner : 0) << "time=" << ownedSince;
        }
        ++changes;
        pump();
        return owned;
    }

    // Once the offer that took PRIMARY is over, PRIMARY serves what it held before; it is
    // let go only when it held nothing.
    void releasePrimaryUnlessKept()
    {
        if (!primaryOwned || keptPrimary)
            return;
        // With the time of our own claim, the server ignores this release if somebody took PRIMARY
        // later, so their selection is not lost.
        xcb_set_selection_owner(c, XCB_NONE, XCB_ATOM_PRIMARY, primarySince);
        primaryOwned = false;
    }

    // Reads one conversion of the current owner's selection into `out`.
    enum class Read { ok, missing, failed };
    Read convert(xcb_atom_t target, QByteArray &out, qint64 &budget, xcb_atom_t selection = XCB_NONE)
    {
        const xcb_atom_t property = atom("_VESKO_SELECTION");
        // Removes what an earlier conversion may have left, so it cannot be taken for this answer.
        xcb_delete_property(c, window, property);
        xcb_convert_selection(c, window, selection == XCB_NONE ? atom("CLIPBOARD") : selection, target, property,
                              XCB_CURRENT_TIME);
        auto *event = waitFor(
            [&](xcb_generic_event_t *e) {
                if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                    return false;
                auto *n = reinterpret_cast<xcb_selection_notify_event_t *>(e);
                return n->requestor == window && n->target == target;
            },
            kPeerReplyMs);
        if (!event)
            return Read::failed;
        // The owner refuses a type by naming no property. That is missing, which lets snapshot()
        // go on with the next type, while failed ends it.
        const bool refused = reinterpret_cast<xcb_selection_notify_event_t *>(event)->property == XCB_NONE;
        free(event);
        if (refused)
            return Read::missing;
        auto readProperty = [&](QByteArray &chunk, xcb_atom_t &type) {
            // Reads the whole property and deletes it in the same request. The deletion matters:
            // in an INCR transfer it asks the owner for the next chunk, the first one included.
            Reply<xcb_get_property_reply_t> reply(
                xcb_get_property_reply(c, xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x1fffffff), nullptr),
                &free);
            if (!reply)
                return false;
            type = reply->type;
            // Copies the bytes, because the reply they lie in is freed when the lambda returns.
            chunk = QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                               xcb_get_property_value_length(reply.get()));
            return true;
        };
        QByteArray chunk;
        xcb_atom_t type = XCB_NONE;
        if (!readProperty(chunk, type))
            return Read::failed;
        if (type != atom("INCR")) {
            budget -= chunk.size();
            out = chunk;
            return budget < 0 ? Read::failed : Read::ok;
        }
        // INCR: each deletion asks for the next chunk; an empty one ends it.
        while (true) {
            // Only new values count, not the notices of our own deletions. The notice for the INCR
            // property itself precedes SelectionNotify, so the earlier wait has already set it
            // aside.
            auto *next = waitFor(
                [&](xcb_generic_event_t *e) {
                    if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                        return false;
                    auto *p = reinterpret_cast<xcb_property_notify_event_t *>(e);
                    return p->window == window && p->atom == property && p->state == XCB_PROPERTY_NEW_VALUE;
                },
                kPeerReplyMs);
            if (!next)
                return Read::failed;
            free(next);
            if (!readProperty(chunk, type))
                return Read::failed;
            if (chunk.isEmpty())
                return Read::ok;
            budget -= chunk.size();
            if (budget < 0)
                return Read::failed;
            // Chunks are appended, so the caller has to pass an empty array.
            out += chunk;
        }
    }

    // No value means the clipboard could not be read in full; an empty list means there was
    // nothing on it to copy.
    std::optional<QList<ClipboardItem>> snapshot(qint64 limit)
    {
        // The server decides: another client may have taken the selection before its
        // SelectionClear reached us, and then our own copy is stale.
        Reply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom("CLIPBOARD")), nullptr), &free);
        if (!owner)
            return std::nullopt;
        // Our own selection has to be copied directly: convert() would block this thread while the
        // request it must answer lies in pending, until the wait runs out.
        if (owned && owner->owner == window) {
            if (item)
                return QList<ClipboardItem>{*item};
            if (offer) {
                // Our own offer: what it would give.
                ClipboardItem copy;
                for (const auto &t : offer->lazyTypes)
                    copy.formats.append({t, offer->provide(t)});
                return QList<ClipboardItem>{copy};
            }
            return QList<ClipboardItem>{};
        }
        if (owner->owner == XCB_NONE)
            return QList<ClipboardItem>{};
        // One budget covers the target list and all formats together. With a limit of 1000, a list
        // of 40 bytes and a format of 600 leave 360; a further format of 500 brings it to -140,
        // and the whole snapshot fails.
        qint64 budget = limit;
        QByteArray raw;
        if (convert(atom("TARGETS"), raw, budget) != Read::ok)
            return std::nullopt;
        ClipboardItem copy;
        const auto *targets = reinterpret_cast<const xcb_atom_t *>(raw.constData());
        // The target list is an array of four-byte atoms. Names that are empty, meta or already
        // copied are passed over, so each type is read once.
        for (qsizetype i = 0; i < raw.size() / 4; ++i) {
            const QByteArray name = nameOf(targets[i]);
            if (name.isEmpty() || kMetaTargets.contains(name) || copy.hasType(QString::fromUtf8(name)))
                continue;
            QByteArray data;
            const Read read = convert(targets[i], data, budget);
            if (read == Read::failed)
                return std::nullopt; // unreadable or over the limit: no snapshot at all
            if (read == Read::ok)
                copy.formats.append({QString::fromUtf8(name), data});
        }
        if (copy.formats.isEmpty())
            return QList<ClipboardItem>{};
        return QList<ClipboardItem>{copy};
    }
};

X11Clipboard::X11Clipboard()
    : d(std::make_shared<Private>())
{
    // Blocks until the connection attempt is over. A failure is not reported here: isConnected()
    // then gives false and the other calls do nothing.
    auto p = d;
    p->sync([p] { return p->connect(); });
}

X11Clipboard::~X11Clipboard()
{
    // Teardown runs on the clipboard thread, where the notifier lives, and the notifier goes
    // before the disconnect closes the descriptor it watches. With the connection, the server also
    // ends any ownership still held, so nothing serves the text afterwards.
    auto p = d;
    p->sync([p] {
        delete p->notifier;
        p->notifier = nullptr;
        for (auto *event : p->pending)
            free(event);
        p->pending.clear();
        if (p->c)
            xcb_disconnect(p->c);
        p->c = nullptr;
        return true;
    });
}

bool X11Clipboard::isConnected() const
{
    return d->c != nullptr;
}

qint64 X11Clipboard::changeCount() const
{
    return d->changes;
}

QCoro::Task<std::optional<QList<ClipboardItem>>> X11Clipboard::snapshot(qint64 byteLimit)
{
    // The local copy keeps Private alive while the coroutine is suspended, even if the
    // X11Clipboard is destroyed meanwhile; nothing after the co_await may use this.
    auto p = d;
    if (!p->c)
        co_return std::nullopt;
    auto work = [p, byteLimit] {
        auto result = p->snapshot(byteLimit);
        // Reading replies can pull events into XCB's queue, where the socket notifier no longer
        // sees them. Without this pump they would lie there, along with pending, until new traffic
        // came.
        p->pump();
        return result;
    };
    co_return co_await p->executor.run(std::move(work));
}

bool X11Clipboard::writeOffer(const ClipboardOffer &offer)
{
    auto p = d;
    if (!p->c)
        return false;
    return p->sync([p, offer] {
        p->item.reset();
        p->offer = offer;
        return p->own();
    });
}

void X11Clipboard::clear()
{
    auto p = d;
    if (!p->c)
        return;
    p->sync([p] {
        p->offer.reset();
        p->item.reset();
        // A selection that belongs to another client is left alone; only our stored content is
        // dropped.
        if (p->owned) {
            // Both marks have to stand before the events of the release are dispatched, which the
            // pump() below may already do.
            p->expectNone = true;
            p->expectClear = true;
            xcb_set_selection_owner(p->c, XCB_NONE, p->atom("CLIPBOARD"), XCB_CURRENT_TIME);
            p->owned = false;
            ++p->changes;
        }
        // Comes after offer.reset(), so that PRIMARY, if text was kept for it, is now served from
        // that text instead of the offer.
        p->releasePrimaryUnlessKept();
        p->pump();
        return true;
    });
}

// Has to finish before writeOffer() with alsoPrimary, since own() takes PRIMARY over and its
// earlier text can then no longer be read.
QCoro::Task<> X11Clipboard::keepPrimary()
{
    auto p = d;
    if (!p->c)
        co_return;
    auto work = [p] {
        p->readPrimary();
        p->pump();
        return true;
    };
    co_await p->executor.run(std::move(work));
}

bool X11Clipboard::writeItems(const QList<ClipboardItem> &items)
{
    auto p = d;
    if (!p->c)
        return false;
    // The X clipboard holds one item: the formats of all items, first one of a type wins.
    ClipboardItem merged;
    // Items with text/plain "a" and then text/plain "b" plus text/html "c" merge into text/plain
    // "a" and text/html "c".
    for (const auto &item : items)
        for (const auto &format : item.formats)
            if (!merged.hasType(format.first))
                merged.formats.append(format);
    return p->sync([p, merged] {
        // Resetting the offer matters, as dataFor() would otherwise go on answering from it and
        // hide the new item.
        p->offer.reset();
        p->item = merged;
        return p->own();
    });
}

} // namespace vesko

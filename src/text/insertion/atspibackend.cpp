/*
 * Reads and changes the text, focus and windows of other programs by blocking D-Bus calls on the
 * accessibility bus. Requests come in through copyAttribute() and setAttribute(), which pick a
 * helper by the attribute's name; the helpers go down to call(), which turns D-Bus errors into
 * AtspiError values. An application element carries a process id, for which busNameOf() finds the
 * bus name first; other elements are asked by bus name and object path. The shared tracker
 * m_events holds the objects that lately took the focus and the pid of each known bus name, and
 * the reads correct it as they go. cannotComplete means that no answer came and is mostly passed
 * straight up, while other errors count as a definite no. Offsets on the bus count code points and
 * those in a QString count UTF-16 units, so ranges are converted on the way in and out.
 */
#include "atspibackend.h"

#include "atspifocus.h"
#include "editableinsertion.h"

#include "logging.h"
#include "textunits.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QUrl>

namespace vesko {

VESKO_LOGGING_CATEGORY(lcAtspi, "Accessibility")

namespace {
const QString kRegistry = QStringLiteral("org.a11y.atspi.Registry");
const QString kRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
// AT-SPI names "no object" by this path instead of failing the call, so a reference that was read
// has to be compared with it before an element is made of it.
const QString kNullPath = QStringLiteral("/org/a11y/atspi/null");
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kText = QStringLiteral("org.a11y.atspi.Text");

// Sorts D-Bus errors by what a caller can do about them: cannotComplete for no answer in time,
// which may be asked again; invalidElement for a bus name without an owner, which makes call()
// forget its pid; attributeUnsupported for the rest, such as an unknown method or interface.
AtspiError errorOf(const QDBusMessage &reply)
{
    if (reply.type() != QDBusMessage::ErrorMessage)
        return AtspiError::success;
    const QString name = reply.errorName();
    if (name == QLatin1String("org.freedesktop.DBus.Error.NoReply") || name == QLatin1String("org.freedesktop.DBus.Error.Timeout")
        || name == QLatin1String("org.freedesktop.DBus.Error.TimedOut"))
        return AtspiError::cannotComplete;
    if (name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
        || name == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return AtspiError::invalidElement;
    // A lost connection says nothing about the object asked, so it counts as no answer rather than
    // as a refusal.
    if (name == QLatin1String("org.freedesktop.DBus.Error.Disconnected"))
        return AtspiError::cannotComplete;
    return AtspiError::attributeUnsupported;
}

// Tells focusedObjectOn() which objects without text it may not take at their word when they claim
// the focus. The numbers are compared with the plain role number that GetRole answers.
bool isItemRole(uint role)
{
    constexpr uint listItem = 32, tableCell = 56, tableRow = 90, treeItem = 91, columnHeader = 10, tableColumnHeader = 57;
    return role == listItem || role == tableCell || role == tableRow || role == treeItem || role == columnHeader
        || role == tableColumnHeader;
}

// Keeps the walk in focusedObjectOn() out of menus. It is asked only about objects that are
// visible but not showing; a menu that is open on the screen is walked like anything else.
bool isMenuRole(uint role)
{
    constexpr uint menu = 33, menuBar = 34, menuItem = 35, popupMenu = 41, checkMenuItem = 8, radioMenuItem = 45;
    return role == menu || role == menuBar || role == menuItem || role == popupMenu || role == checkMenuItem
        || role == radioMenuItem;
}

// Element timeouts are in seconds, QtDBus takes milliseconds: 0.25 becomes 250. A tiny one such as
// 0.0004 would be cut to 0, so 1 is the least; a negative one is raised to 1 too, as QtDBus takes
// -1 for its own, much longer default.
int milliseconds(double seconds)
{
    return std::max(1, int(seconds * 1000));
}

// Reads an array of (bus name, object path) pairs, the form in which GetChildren answers. A value
// of another kind, an invalid one included, gives an empty list, so callers can pass
// reply.value(0) without looking at the reply's size.
QList<std::pair<QString, QString>> readObjectList(const QVariant &value)
{
    QList<std::pair<QString, QString>> out;
    if (!value.canConvert<QDBusArgument>())
        return out;
    // The const matters: QDBusArgument has a const beginStructure() that reads and a non-const one
    // that writes, and a variable that is not const would pick the writing one.
    const auto arg = value.value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        QString bus;
        QDBusObjectPath path;
        arg.beginStructure();
        arg >> bus >> path;
        arg.endStructure();
        out.append({bus, path.path()});
    }
    arg.endArray();
    return out;
}

// Reads a single (bus name, object path) pair. Only a value of another kind gives nullopt; the
// null path and an empty path come through as they are, and the callers test for both.
std::optional<std::pair<QString, QString>> readObject(const QVariant &value)
{
    if (!value.canConvert<QDBusArgument>())
        return std::nullopt;
    const auto arg = value.value<QDBusArgument>();
    QString bus;
    QDBusObjectPath path;
    arg.beginStructure();
    arg >> bus >> path;
    arg.endStructure();
    return std::pair{bus, path.path()};
}
} // namespace

AtspiBackend::AtspiBackend()
    : m_events(AtspiFocusTracker::shared())
{
}

// Qt keeps a named connection open in its own table, so letting go of m_bus would not close it.
// Disconnecting by name closes it for whoever else looks that name up.
AtspiBackend::~AtspiBackend()
{
    if (m_bus)
        QDBusConnection::disconnectFromBus(m_bus->name());
}

// The backend is set by a task on the accessibility queue, and the queue is drained before the
// next task is posted, so the second finds it in place. That second task makes the connection and
// is not drained here, so the caller does not wait for a slow bus.
void AtspiBackend::install()
{
    AtspiAccessibility::queue().post([] { AtspiAccessibility::setBackend(std::make_shared<AtspiBackend>()); });
    AtspiAccessibility::queue().drain();
    // Connected from the start, so that the focus events of programs started later are heard:
    // without one the first dictation has to walk a program's whole tree.
    AtspiAccessibility::queue().post([] { AtspiAccessibility::isTrusted(); });
}

// Hands out a shared pointer copied under the lock, so that a connection in use on one thread
// lives on when ensureConnected() replaces m_bus on another. Null means there is no bus.
// ensureConnected() takes the same mutex, which is why it runs before the guard.
std::shared_ptr<QDBusConnection> AtspiBackend::connection()
{
    if (!ensureConnected())
        return {};
    std::lock_guard guard(m_connectMutex);
    return m_bus;
}

// Gives role numbers the names that the "role" attribute answers with. Some roles share a name (a
// label and a static are both "static"), so a name cannot be turned back into its number. A role
// not listed gives its number as text: 200 becomes "200".
QString AtspiBackend::roleName(uint role)
{
    switch (role) {
    case roleDocumentWeb:
    case roleDocumentFrame: return QStringLiteral("document web");
    case rolePageTabList: return QStringLiteral("page tab list");
    case roleLabel:
    case roleStatic: return QStringLiteral("static");
    case roleFrame:
    case roleWindow: return QStringLiteral("frame");
    case roleTerminal: return QStringLiteral("terminal");
    case rolePushButton: return QStringLiteral("push button");
    case roleToggleButton: return QStringLiteral("toggle button");
    case roleCheckBox: return QStringLiteral("check box");
    case roleRadioButton: return QStringLiteral("radio button");
    case roleMenuItem: return QStringLiteral("menu item");
    case roleCheckMenuItem: return QStringLiteral("check menu item");
    case roleRadioMenuItem: return QStringLiteral("radio menu item");
    case rolePageTab: return QStringLiteral("page tab");
    case roleSlider: return QStringLiteral("slider");
    default: return QString::number(role);
    }
}

// Finds or opens the one named connection: an open one is used again, then the address in the
// environment, then the one the session bus gives. The mutex covers the lookup and the connecting
// together, so two threads cannot each replace the other's connection. A failure is told by a
// connection that is not connected, which the caller must test.
QDBusConnection AtspiBackend::accessibilityBus()
{
    static std::mutex mutex;
    std::lock_guard guard(mutex);
    const QString name = QStringLiteral("vesko-a11y");
    if (QDBusConnection existing(name); existing.isConnected())
        return existing;
    QString address = qEnvironmentVariable("AT_SPI_BUS_ADDRESS");
    if (address.isEmpty()) {
        auto ask = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                  QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
        // The address is waited for at most a second, as no element's timeout is known yet at this
        // point.
        const auto reply = QDBusConnection::sessionBus().call(ask, QDBus::Block, 1000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            qCInfo(lcAtspi) << "No accessibility bus:" << reply.errorMessage();
            return QDBusConnection(name);
        }
        address = reply.arguments().constFirst().toString();
    }
    // A connection of that name that went is made anew.
    QDBusConnection::disconnectFromBus(name);
    // Qt gives back the connection already registered under a name instead of opening another, so
    // the dead one has to be removed before this call.
    return QDBusConnection::connectToBus(address, name);
}

// A connection that was made and then broke is made anew at the next call. An attempt that fails
// leaves m_bus empty with m_tried set, and from then on the answer is false at once, so a system
// without an accessibility bus costs the wait a single time.
bool AtspiBackend::ensureConnected()
{
    std::lock_guard guard(m_connectMutex);
    if (m_bus && m_bus->isConnected())
        return true;
    if (m_tried && !m_bus)
        return false;
    m_tried = true;
    m_bus = std::make_shared<QDBusConnection>(accessibilityBus());
    if (!m_bus->isConnected()) {
        qCInfo(lcAtspi) << "Cannot connect to the accessibility bus:" << m_bus->lastError().message();
        m_bus.reset();
        return false;
    }
    // The focus events are heard once, by the tracker the Wayland focus answer reads too.
    m_events.listenOn(*m_bus);
    return true;
}

bool AtspiBackend::isTrusted()
{
    return ensureConnected();
}

// The way to the bus for everything asked of an accessible object. It blocks the calling thread
// for up to the element's timeout. The reply is written on success only: after a failure it still
// holds what an earlier call put there, so the error has to be looked at before a reply that is
// used again. apiDisabled means that there is no connection.
AtspiError AtspiBackend::call(const AtspiElement &element, const QString &interface, const QString &method,
                           const QVariantList &arguments, QList<QVariant> &reply)
{
    const std::shared_ptr<QDBusConnection> bus = connection();
    if (!bus)
        return AtspiError::apiDisabled;
    auto message = QDBusMessage::createMethodCall(element.service, element.path, interface, method);
    message.setArguments(arguments);
    const auto answer = bus->call(message, QDBus::Block, milliseconds(element.timeout));
    if (const AtspiError error = errorOf(answer); error != AtspiError::success) {
        if (error == AtspiError::invalidElement) {
            // The program left the bus: its name is nobody's, and its process may be another's.
            m_events.dropPid(element.service);
        }
        return error;
    }
    reply = answer.arguments();
    return AtspiError::success;
}

// Properties.Get wraps its answer in a D-Bus variant, which is taken off here, so that callers get
// the value itself. A structure, such as the pair in Parent, stays a QDBusArgument and still has
// to go through readObject().
AtspiError AtspiBackend::property(const AtspiElement &element, const QString &interface, const QString &name,
                               QVariant &value)
{
    QList<QVariant> reply;
    const AtspiError error = call(element, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                               {interface, name}, reply);
    if (error != AtspiError::success)
        return error;
    if (reply.isEmpty())
        return AtspiError::noValue;
    value = reply.constFirst().value<QDBusVariant>().variant();
    return AtspiError::success;
}

// GetState answers with two 32-bit words, joined here so that state n is bit n and callers can
// test it with 1ull << n. An empty answer succeeds with no state set. The bits are written on
// success only.
AtspiError AtspiBackend::states(const AtspiElement &element, quint64 &bits)
{
    QList<QVariant> reply;
    const AtspiError error = call(element, kAccessible, QStringLiteral("GetState"), {}, reply);
    if (error != AtspiError::success)
        return error;
    QList<uint> words;
    if (!reply.isEmpty() && reply[0].canConvert<QDBusArgument>()) {
        const auto arg = reply[0].value<QDBusArgument>();
        arg >> words;
    } else if (!reply.isEmpty()) {
        words = qdbus_cast<QList<uint>>(reply[0]);
    }
    bits = 0;
    // Each word is widened before the shift, as a 32-bit value cannot be shifted by 32. State 33,
    // for example, comes as the value 2 in the second word: 2 << 32 is 1 << 33. Words past the
    // second are ignored, since they would not fit.
    for (int i = 0; i < words.size() && i < 2; ++i)
        bits |= quint64(words[i]) << (32 * i);
    return AtspiError::success;
}

// An empty answer counts as role 0 with success, which is neither an item nor a menu role. After
// an error the number is left as it was.
AtspiError AtspiBackend::role(const AtspiElement &element, uint &out)
{
    QList<QVariant> reply;
    const AtspiError error = call(element, kAccessible, QStringLiteral("GetRole"), {}, reply);
    if (error == AtspiError::success)
        out = reply.isEmpty() ? 0 : reply[0].toUInt();
    return error;
}

// Reads the whole text, with a second try for an empty answer. With the text "abc" in GTK 4 the
// first call gives nothing, CharacterCount gives 3, and GetText from 0 to 3 gives the text. A
// field that is truly empty costs the count as well and ends as success with an empty string.
AtspiError AtspiBackend::text(const AtspiElement &element, QString &value)
{
    QList<QVariant> reply;
    AtspiError error = call(element, kText, QStringLiteral("GetText"), {0, -1}, reply);
    if (error != AtspiError::success)
        return error;
    if (reply.isEmpty())
        return AtspiError::noValue;
    value = reply[0].toString();
    if (!value.isEmpty())
        return AtspiError::success;
    // GTK 4 answers "to the end" (-1) with nothing: its length tells whether that was so.
    QVariant count;
    error = property(element, kText, QStringLiteral("CharacterCount"), count);
    if (error != AtspiError::success || count.toInt() <= 0)
        return AtspiError::success;
    error = call(element, kText, QStringLiteral("GetText"), {0, count.toInt()}, reply);
    if (error != AtspiError::success)
        return error;
    value = reply.value(0).toString();
    return AtspiError::success;
}

// Adds the object's attributes to what the hash already holds, so callers pass an empty one. An
// answer that is not a map adds nothing and still succeeds.
AtspiError AtspiBackend::attributes(const AtspiElement &element, QHash<QString, QString> &out)
{
    QList<QVariant> reply;
    const AtspiError error = call(element, kAccessible, QStringLiteral("GetAttributes"), {}, reply);
    if (error != AtspiError::success)
        return error;
    if (!reply.isEmpty() && reply[0].canConvert<QDBusArgument>()) {
        QMap<QString, QString> map;
        reply[0].value<QDBusArgument>() >> map;
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            out.insert(it.key(), it.value());
    }
    return AtspiError::success;
}

// Leaves the count alone on failure. children() relies on that: it starts from -1 and so can tell
// an unknown count from 0.
AtspiError AtspiBackend::childCount(const AtspiElement &element, qint64 &count)
{
    QVariant value;
    const AtspiError error = property(element, kAccessible, QStringLiteral("ChildCount"), value);
    if (error == AtspiError::success)
        count = value.toLongLong();
    return error;
}

// The index goes out as a 32-bit integer, the type that GetChildAtIndex declares; a qint64 would
// be sent under another D-Bus type. The child takes over the pid and the timeout of the object
// asked. A null object, as given for an index past the end, becomes noValue.
AtspiError AtspiBackend::childAt(const AtspiElement &element, qint64 index, AtspiElement &out)
{
    QList<QVariant> reply;
    const AtspiError error = call(element, kAccessible, QStringLiteral("GetChildAtIndex"), {int(index)}, reply);
    if (error != AtspiError::success)
        return error;
    const auto object = readObject(reply.value(0));
    if (!object || object->second == kNullPath || object->second.isEmpty())
        return AtspiError::noValue;
    out = AtspiElement{object->first, object->second, element.pid, element.timeout};
    return AtspiError::success;
}

AtspiError AtspiBackend::children(const AtspiElement &element, QList<AtspiElement> &out)
{
    // GetChildren makes the program build every child it has: a spreadsheet's table claims
    // 2^31 - 1 of them and stops answering while its memory grows. The count comes first,
    // and a larger one is read no further than its first children, one by one.
    qint64 count = -1;
    // No answer, or a program that is gone, ends the read. A program that merely cannot tell its
    // count leaves -1, which passes both tests below and goes on to GetChildren.
    AtspiError error = childCount(element, count);
    if (error == AtspiError::cannotComplete || error == AtspiError::invalidElement)
        return error;
    if (count > kChildrenRead) {
        for (qint64 i = 0; i < kChildrenProbed; ++i) {
            AtspiElement child;
            error = childAt(element, i, child);
            if (error == AtspiError::cannotComplete)
                return error;
            // A child that cannot be read is left out, so an element's place in the list need not
            // be its index in the program. If the program stops answering, the children read so
            // far stay in the list although the call fails.
            if (error == AtspiError::success)
                out.append(child);
        }
        return AtspiError::success;
    }
    // A leaf is finished after one call, which halves the cost of the many leaves in a tree walk.
    if (count == 0)
        return AtspiError::success;
    QList<QVariant> reply;
    error = call(element, kAccessible, QStringLiteral("GetChildren"), {}, reply);
    if (error != AtspiError::success)
        return error;
    for (const auto &[bus, path] : readObjectList(reply.value(0)))
        out.append(AtspiElement{bus, path, element.pid, element.timeout});
    return AtspiError::success;
}

// Turns a process id into a bus name. The tracker is asked first; when it does not know the pid,
// the registry's applications are listed, the bus is asked for the pid of each unknown one, and
// the tracker is asked again. An empty name always comes with an error set: the one from the
// listing, or noValue when no application has this pid.
QString AtspiBackend::busNameOf(qint32 pid, double timeout, AtspiError &error)
{
    error = AtspiError::success;
    if (const QString bus = m_events.senderOf(pid); !bus.isEmpty())
        return bus;
    QList<AtspiElement> apps;
    error = children(AtspiElement{kRegistry, kRootPath, 0, timeout}, apps);
    if (error != AtspiError::success)
        return {};
    for (const auto &app : apps) {
        // Names whose pid is known already are skipped, so a later search asks only about programs
        // that are new since the last one.
        if (!m_events.pidOf(app.service))
            pidOf(app); // remembers the bus name's pid
    }
    if (const QString bus = m_events.senderOf(pid); !bus.isEmpty())
        return bus;
    error = AtspiError::noValue;
    return {};
}

// Looks for the application that has an active window, through each registered application and its
// windows. The result is the application's root object, not the window. It names nobody when
// windows of two applications are active at once, since nothing here tells which state is the
// older.
AtspiError AtspiBackend::activeApplication(double timeout, AtspiElement &out)
{
    QList<AtspiElement> apps;
    AtspiError error = children(AtspiElement{kRegistry, kRootPath, 0, timeout}, apps);
    if (error != AtspiError::success)
        return error;
    // An application too loaded to answer may be the one: no answer then, rather than a
    // wrong one. Two active windows (a snapshot behind the compositor) name nobody.
    bool unanswered = false;
    std::optional<AtspiElement> found;
    for (const AtspiElement &app : apps) {
        QList<AtspiElement> windows;
        error = children(app, windows);
        if (error == AtspiError::cannotComplete)
            unanswered = true;
        if (error != AtspiError::success)
            continue;
        for (const AtspiElement &window : windows) {
            quint64 bits = 0;
            error = states(window, bits);
            if (error == AtspiError::cannotComplete)
                unanswered = true;
            if (error != AtspiError::success || !(bits & (1ull << stateActive)) || (bits & (1ull << stateDefunct)))
                continue;
            // The search leaves an application at its first active window, so two active windows
            // of one program do not get here and do not make the answer doubtful.
            if (found && found->service != app.service)
                return AtspiError::noValue;
            found = app;
            break;
        }
    }
    // Missing answers decide the result only when no active window was found: the caller is then
    // told to ask again instead of that there is none.
    if (!found)
        return unanswered ? AtspiError::cannotComplete : AtspiError::noValue;
    // The elements below the registry carry the pid 0 they were asked with, so the real one has to
    // be fetched before the element is given out. Without it the application could not be asked
    // for its focus or windows later.
    found->pid = pidOf(*found);
    if (found->pid <= 0)
        return AtspiError::noValue;
    out = *found;
    return AtspiError::success;
}

AtspiError AtspiBackend::windows(qint32 pid, double timeout, QList<AtspiElement> &out)
{
    AtspiError error = AtspiError::success;
    const QString bus = busNameOf(pid, timeout, error);
    // Any failure but a missing answer is folded into noValue, so the caller has two cases to deal
    // with: ask again, or this process has no windows here. The other lookups by pid do much the
    // same.
    if (bus.isEmpty())
        return error == AtspiError::cannotComplete ? error : AtspiError::noValue;
    error = children(AtspiElement{bus, kRootPath, pid, timeout}, out);
    for (AtspiElement &window : out)
        window.pid = pid;
    return error;
}

// Remembers the interface names of an object, so that asking about a second interface costs no
// call. A failed call gives false and is not remembered, so the object is asked again next time;
// false therefore means "no" or "not answered". The key is unambiguous, as a bus name holds no
// slash and a path starts with one.
bool AtspiBackend::hasInterface(const AtspiElement &element, const QString &interface)
{
    const QString key = element.service + element.path;
    {
        // The lock covers the lookup and is released before the blocking call, so a slow program
        // does not hold up other threads. Two threads may then ask the same thing, and the later
        // answer replaces the earlier one.
        std::lock_guard guard(m_cacheMutex);
        if (const auto it = m_interfaces.constFind(key); it != m_interfaces.constEnd())
            return it->contains(interface);
    }
    QList<QVariant> reply;
    if (call(element, kAccessible, QStringLiteral("GetInterfaces"), {}, reply) != AtspiError::success)
        return false;
    const QStringList names = reply.value(0).toStringList();
    std::lock_guard guard(m_cacheMutex);
    // A plain bound for objects that come and go: with 257 entries the next insertion empties the
    // table first. Nothing is lost but the time to ask again.
    if (m_interfaces.size() > 256)
        m_interfaces.clear();
    m_interfaces.insert(key, names);
    return names.contains(interface);
}

bool AtspiBackend::isDocument(const AtspiElement &element)
{
    // Asked at every read of the focus: remembered, as an object's kind does not change
    // between a document and a field.
    const QString key = element.service + element.path;
    {
        std::lock_guard guard(m_cacheMutex);
        if (const auto it = m_documents.constFind(key); it != m_documents.constEnd())
            return *it;
    }
    uint r = 0;
    // A failed call is not remembered, or one slow moment would mark the document as a plain
    // object for as long as its entry lasts.
    if (role(element, r) != AtspiError::success)
        return false;
    const bool document = r == roleDocumentWeb || r == roleDocumentFrame;
    std::lock_guard guard(m_cacheMutex);
    if (m_documents.size() > 256)
        m_documents.clear();
    m_documents.insert(key, document);
    return document;
}

// Finds the focused child of an object that may have countless children, from the cheapest source
// to the dearest: the active descendant heard of in events, the first selected child, then the
// first few children. Each candidate has to hold the focus now. Nothing found with the error
// untouched means that there is none; with cannotComplete it means that the program did not
// answer.
std::optional<AtspiElement> AtspiBackend::focusedDescendant(const AtspiElement &node, AtspiError &error)
{
    // Where it named one, the child the program last made its active descendant (a
    // spreadsheet's cell cursor).
    const QString active = m_events.activeDescendant(node.service, node.path);
    // Writes the outer error for a missing answer only. A candidate that is gone or refuses is
    // simply not the one and the search goes on, while the tests after each use end it when the
    // program has stopped answering.
    const auto holdsFocus = [&](const AtspiElement &candidate) {
        quint64 bits = 0;
        const AtspiError e = states(candidate, bits);
        if (e == AtspiError::cannotComplete)
            error = e;
        return e == AtspiError::success && (bits & (1ull << stateFocused)) && !(bits & (1ull << stateDefunct));
    };
    if (!active.isEmpty()) {
        const AtspiElement candidate{node.service, active, node.pid, node.timeout};
        if (holdsFocus(candidate))
            return candidate;
        if (error == AtspiError::cannotComplete)
            return std::nullopt;
    }
    // Its selection, asked for the first selected child only.
    QList<QVariant> reply;
    // The interface is asked about first, from memory where possible, which spares objects without
    // a selection a call that must fail.
    if (hasInterface(node, QStringLiteral("org.a11y.atspi.Selection"))
        && call(node, QStringLiteral("org.a11y.atspi.Selection"), QStringLiteral("GetSelectedChild"), {0}, reply)
            == AtspiError::success) {
        if (const auto object = readObject(reply.value(0)); object && object->second != kNullPath && !object->second.isEmpty()) {
            const AtspiElement candidate{object->first, object->second, node.pid, node.timeout};
            if (holdsFocus(candidate))
                return candidate;
            if (error == AtspiError::cannotComplete)
                return std::nullopt;
        }
    }
    // Its first children, one by one (a sheet just opened has its cursor on the first cell).
    for (qint64 i = 0; i < kChildrenProbed; ++i) {
        AtspiElement child;
        const AtspiError e = childAt(node, i, child);
        if (e == AtspiError::cannotComplete) {
            error = e;
            return std::nullopt;
        }
        // This is normally the end of the children: an object with 3 of them refuses index 3, and
        // the loop stops there instead of trying the remaining numbers.
        if (e != AtspiError::success)
            break;
        if (holdsFocus(child))
            return child;
        if (error == AtspiError::cannotComplete)
            return std::nullopt;
    }
    return std::nullopt;
}

// Goes from an object that claims the focus down to the deepest one that holds it. An object with
// text that is neither a document nor a manager of descendants is the answer itself; a manager is
// asked for the child it names; others are searched level by level. The node itself comes back
// when nothing deeper is found, also after a missing answer, so callers must look at the error
// before using the result. The depth counts managers nested in each other.
AtspiElement AtspiBackend::innermostFocus(const AtspiElement &node, quint64 bits, AtspiError &error, int depth)
{
    // LibreOffice tracks a panel as focused while the caret paragraph, a child of the
    // document that manages its descendants, holds the focus.
    // A web document has text of its own and keeps its focused state a moment after its field
    // took the focus (Firefox building its tree).
    if (!(bits & (1ull << stateManagesDescendants)) && hasInterface(node, kText) && !isDocument(node))
        return node;
    // An object that manages its descendants may claim any number of them: it is never asked
    // for them all, only for the one it names.
    if (bits & (1ull << stateManagesDescendants)) {
        if (const auto found = focusedDescendant(node, error)) {
            quint64 foundBits = 0;
            // A manager can lie inside another, as a table in a document, so the search goes on
            // from the one found. One that names itself is not followed, and the depth ends a
            // circle of several. If the states cannot be read, the object found is good enough.
            if (depth < 4 && states(*found, foundBits) == AtspiError::success
                && (foundBits & (1ull << stateManagesDescendants)) && !(*found == node))
                return innermostFocus(*found, foundBits, error, depth + 1);
            return *found;
        }
        return node;
    }
    // Others are walked, bounded by the number of objects asked about; a program that stops
    // answering is left alone.
    QList<std::pair<AtspiElement, int>> queue{{node, 0}};
    // Counts the objects whose states are asked for, not the parents taken from the queue.
    int visited = 0;
    AtspiElement found = node;
    while (!queue.isEmpty() && visited < 600) {
        const auto [parent, level] = queue.takeFirst();
        QList<AtspiElement> kids;
        const AtspiError childError = children(parent, kids);
        if (childError == AtspiError::cannotComplete) {
            error = childError;
            return found;
        }
        if (childError != AtspiError::success)
            continue;
        for (const AtspiElement &kid : kids) {
            // The count is raised before the test, so 599 objects at most are asked about. The
            // outer loop ends on the same bound, and the deepest focused object found by then is
            // the answer.
            if (++visited >= 600)
                break;
            quint64 kidBits = 0;
            const AtspiError stateError = states(kid, kidBits);
            if (stateError == AtspiError::cannotComplete) {
                error = stateError;
                return found;
            }
            if (stateError != AtspiError::success || (kidBits & (1ull << stateDefunct)))
                continue;
            if (kidBits & (1ull << stateFocused)) {
                if ((kidBits & (1ull << stateManagesDescendants)) && depth < 4)
                    return innermostFocus(kid, kidBits, error, depth + 1);
                // The focus lies within this object, so its siblings and all other branches still
                // queued are dropped and the search starts again below it. The level goes on
                // counting.
                found = kid;
                queue = {{kid, level + 1}};
                break;
            }
            // Objects that are not focused are followed for eight levels: children of a parent on
            // level 7 are still queued, those of one on level 8 are asked for their states and no
            // further. A focused one is followed whatever its level.
            if (level < 8 && (kidBits & ((1ull << stateShowing) | (1ull << stateVisible))))
                queue.append({kid, level + 1});
        }
    }
    return found;
}

// Reads the focus of a process and repeats the read once if its bus name turned out to be out of
// date. Once only: a program that keeps coming and going must not hold the caller here.
AtspiError AtspiBackend::focusedObject(qint32 pid, double timeout, AtspiElement &out)
{
    AtspiError error = AtspiError::success;
    const QString bus = busNameOf(pid, timeout, error);
    if (bus.isEmpty())
        return error == AtspiError::cannotComplete ? error : AtspiError::noValue;
    error = focusedObjectOn(bus, pid, timeout, out);
    // call() drops the pid of a name that has no owner any more, so a pid missing after the read
    // tells that the program left the bus meanwhile.
    const bool left = !m_events.pidOf(bus);
    // The name was a program's that left the bus: the one with this process id now is asked.
    if (left && error != AtspiError::success && error != AtspiError::cannotComplete) {
        const QString again = busNameOf(pid, timeout, error);
        if (again.isEmpty())
            return error == AtspiError::cannotComplete ? error : AtspiError::noValue;
        error = focusedObjectOn(again, pid, timeout, out);
    }
    return error;
}

// Works in two stages: the objects known from focus events, then a walk of the whole tree. The
// first focused object with text wins in either stage. One without text is given out at once after
// the first stage, unless it is an item of a list or table; an item has to wait for the walk and
// is the answer only if that finds no text. notImplemented means that the program answered and
// showed no focus.
AtspiError AtspiBackend::focusedObjectOn(const QString &bus, qint32 pid, double timeout, AtspiElement &out)
{
    AtspiError error = AtspiError::success;
    const QStringList tracked = m_events.focusCandidates(bus);
    // The objects that took the focus, newest first: the first that holds it now. A read of a
    // few objects, where a walk of a large program's tree takes longer than a loaded program
    // gives. Items of a list or a table claim the focus as their view's current item while the
    // program's keyboard focus is in a text beside them (Kate's document list and status
    // items): one that holds text goes first.
    std::optional<AtspiElement> withoutText;
    for (const QString &path : tracked) {
        AtspiElement candidate{bus, path, pid, timeout};
        quint64 bits = 0;
        error = states(candidate, bits);
        if (error == AtspiError::cannotComplete)
            return error;
        if (error == AtspiError::success && (bits & (1ull << stateFocused)) && !(bits & (1ull << stateDefunct))) {
            AtspiError inner = AtspiError::success;
            const AtspiElement focused = innermostFocus(candidate, bits, inner);
            // A missing answer ends the read here instead of moving on to an older candidate,
            // which could pass for the focus while the right one is merely slow.
            if (inner == AtspiError::cannotComplete)
                return inner;
            if (hasInterface(focused, kText)) {
                out = focused;
                // The tracker is told of the inner object too, as the event may have named only
                // the panel or document around it.
                m_events.gained(bus, out.path);
                return AtspiError::success;
            }
            // The candidates come newest first, so the first one without text is the latest and
            // later ones do not replace it.
            if (!withoutText)
                withoutText = focused;
            continue;
        }
        // Reached by a candidate that no longer has the focus, is defunct, or refused to give its
        // states. The tracker is told, so that it need not be offered at the next read.
        m_events.lost(bus, path);
    }
    // Only an item of a list or a table claims it: the text that has the focus beside it may
    // have taken it before anybody listened, and is looked for.
    bool claimedByItem = false;
    if (withoutText) {
        uint r = 0;
        // If the role cannot be read, the claim is believed and the object is given out without a
        // walk.
        claimedByItem = role(*withoutText, r) == AtspiError::success && isItemRole(r);
        if (!claimedByItem) {
            out = *withoutText;
            return AtspiError::success;
        }
    }
    // No fresh event: walk the shown objects, bounded by their number. GTK 4 marks only the
    // window as showing and its widgets as visible. A loaded program answers each call late:
    // the walk goes on while it answers, and one that takes too long in all is asked again
    // (cannotComplete), never taken for a program that keeps its field to itself.
    QElapsedTimer budget;
    budget.start();
    QList<AtspiElement> stack{AtspiElement{bus, kRootPath, pid, timeout}};
    // Two bounds hold the walk: the number of objects, for a program that answers fast but has a
    // huge tree, and the time, for one that answers slowly.
    int visited = 0;
    while (!stack.isEmpty() && visited < 3000) {
        // The time is looked at between objects, so the walk can run over by the calls made for
        // one of them.
        if (budget.elapsed() > kWalkLimitMs)
            return AtspiError::cannotComplete;
        const AtspiElement node = stack.takeLast();
        ++visited;
        quint64 bits = 0;
        error = states(node, bits);
        if (error == AtspiError::cannotComplete)
            return error;
        if (error != AtspiError::success)
            continue;
        // The root is only a way in: its own states neither make it the focus nor keep its
        // children from being walked.
        if (node.path != kRootPath) {
            if ((bits & (1ull << stateFocused)) && !(bits & (1ull << stateDefunct))) {
                AtspiError inner = AtspiError::success;
                const AtspiElement focused = innermostFocus(node, bits, inner);
                if (inner == AtspiError::cannotComplete)
                    return inner;
                // With an item waiting, only an object that has text may take its place. Another
                // one without text is passed over and its children are walked in turn.
                if (!claimedByItem || hasInterface(focused, kText)) {
                    out = focused;
                    m_events.gained(bus, out.path);
                    return AtspiError::success;
                }
            }
            if (!(bits & (1ull << stateShowing))) {
                // A closed menu is visible too, and can hold thousands of items.
                uint r = 0;
                // The visible state is at hand already and is tested first, so a hidden object
                // costs no second call. One whose role cannot be read is skipped with its whole
                // branch, as it might be a menu.
                if (!(bits & (1ull << stateVisible)) || role(node, r) != AtspiError::success || isMenuRole(r))
                    continue;
            }
            // Nor is a view of numberless items walked: its focused one is named, or none is.
            if (bits & (1ull << stateManagesDescendants))
                continue;
        }
        QList<AtspiElement> kids;
        error = children(node, kids);
        if (error == AtspiError::cannotComplete)
            return error;
        // The last child is put on the stack first, so the first one is taken next: A, B, C are
        // pushed as C, B, A and visited as A, B, C, each with its whole branch before the next. An
        // object that refuses its children is passed over.
        if (error == AtspiError::success)
            for (auto it = kids.crbegin(); it != kids.crend(); ++it)
                stack.append(*it);
    }
    // The walk found no text with the focus, so the item's claim stands after all.
    if (claimedByItem) {
        out = *withoutText;
        return AtspiError::success;
    }
    // On the bus but nothing focused shown: a field the application keeps to itself.
    return AtspiError::notImplemented;
}

// Gives the first selection, or the caret as an empty range, in units of s. That must be the text
// just read from the same element, because the offsets are converted by counting through it. For
// an "a", an emoji and a "b", a selection from 1 to 2 in code points becomes the range at 1 with
// length 2, since the emoji takes two units.
AtspiError AtspiBackend::selection(const AtspiElement &element, const QString &s, AtspiTextRange &out)
{
    QList<QVariant> reply;
    AtspiError error = call(element, kText, QStringLiteral("GetNSelections"), {}, reply);
    if (error != AtspiError::success)
        return error;
    qint64 start = 0;
    qint64 end = 0;
    if (reply.value(0).toInt() > 0) {
        error = call(element, kText, QStringLiteral("GetSelection"), {0}, reply);
        if (error != AtspiError::success)
            return error;
        start = reply.value(0).toInt();
        end = reply.value(1).toInt();
        // A selection may be reported from its end to its start. 7 and 3 become 3 and 7, or the
        // length below would come out negative.
        if (start > end)
            std::swap(start, end);
    } else {
        QVariant caret;
        error = property(element, kText, QStringLiteral("CaretOffset"), caret);
        if (error != AtspiError::success)
            return error;
        start = end = caret.toInt();
        if (start < 0) {
            // A spreadsheet's cell that is not being edited has no caret: what it is given
            // takes the place of its whole content, as a selection would.
            uint r = 0;
            error = role(element, r);
            if (error != AtspiError::success)
                return error;
            // Anything else with a negative caret has no place for text to go, which is not the
            // same as a caret at 0.
            if (r != roleTableCell)
                return AtspiError::noValue;
            // The length is taken from s itself and is in units already, so this range skips the
            // conversion below.
            out = AtspiTextRange{0, qint64(s.size())};
            return AtspiError::success;
        }
    }
    // Only a selection can still be negative here, as a negative caret was dealt with above.
    if (start < 0)
        return AtspiError::noValue;
    const qint64 from = textunits::codePointsToUnits(s, start);
    const qint64 to = textunits::codePointsToUnits(s, end);
    out = AtspiTextRange{from, to - from};
    return AtspiError::success;
}

// Joins the texts of all paragraphs beside this one, for programs that make each paragraph an
// object of its own. The parent must manage its descendants or be a document of text; without that
// test the labels and buttons around an ordinary field would be joined as if they were its text.
AtspiError AtspiBackend::paragraphRun(const AtspiElement &element, QString &value)
{
    constexpr uint roleDocumentText = 94;
    QVariant parentValue;
    AtspiError error = property(element, kAccessible, QStringLiteral("Parent"), parentValue);
    if (error != AtspiError::success)
        return error;
    const auto object = readObject(parentValue);
    if (!object || object->second == kNullPath || object->second.isEmpty())
        return AtspiError::noValue;
    const AtspiElement parent{object->first, object->second, element.pid, element.timeout};
    quint64 bits = 0;
    uint r = 0;
    if (states(parent, bits) != AtspiError::success || role(parent, r) != AtspiError::success)
        return AtspiError::noValue;
    if (!(bits & (1ull << stateManagesDescendants)) && r != roleDocumentText)
        return AtspiError::noValue;
    QList<AtspiElement> paragraphs;
    error = children(parent, paragraphs);
    if (error != AtspiError::success)
        return error;
    QStringList texts;
    // Each paragraph costs at least one call, so 400 of them bound the time that a long document
    // takes. The run starts at the first child, wherever the element itself stands among them.
    for (qsizetype i = 0; i < paragraphs.size() && i < 400; ++i) {
        QString paragraph;
        error = text(paragraphs.at(i), paragraph);
        // No answer gives up the whole text, as one with holes would look complete. A paragraph
        // that refuses stays an empty line and keeps the others in place: "One", a refused one and
        // "Two" become "One", an empty line and "Two".
        if (error == AtspiError::cannotComplete)
            return error;
        texts << paragraph;
    }
    value = texts.join(QLatin1Char('\n'));
    return AtspiError::success;
}

// Gives the process behind a bus name, or 0 when it cannot be told. The question goes to the bus
// itself, not to the program, so a program that hangs does not hold it up.
qint32 AtspiBackend::pidOf(const AtspiElement &element)
{
    if (element.isApplication())
        return element.pid;
    const std::shared_ptr<QDBusConnection> bus = connection();
    if (!bus)
        return 0;
    if (const auto known = m_events.pidOf(element.service); known && *known > 0)
        return *known;
    auto ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                              QStringLiteral("org.freedesktop.DBus"),
                                              QStringLiteral("GetConnectionUnixProcessID"));
    ask << element.service;
    const auto reply = bus->call(ask, QDBus::Block, milliseconds(element.timeout));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return 0;
    const qint32 pid = qint32(reply.arguments()[0].toUInt());
    // busNameOf() depends on this: it calls here for each unknown application and then looks the
    // pid up in the tracker.
    m_events.learnPid(element.service, pid);
    return pid;
}

// Answers one attribute of an element. The order of the three parts matters: the registry's root
// is known by its name and path, then application elements have attributes of their own, then come
// those of single objects. The value is written on success only, and a name that no branch knows
// gives attributeUnsupported.
AtspiError AtspiBackend::copyAttribute(const AtspiElement &element, const QString &attribute, QVariant &value)
{
    if (!ensureConnected())
        return AtspiError::apiDisabled;
    if (attribute == QLatin1String("active-application") && element.service == kRegistry && element.path == kRootPath) {
        AtspiElement found;
        const AtspiError error = activeApplication(element.timeout, found);
        if (error == AtspiError::success)
            value = QVariant::fromValue(found);
        return error;
    }
    if (element.isApplication()) {
        if (attribute == QLatin1String("focused-object")) {
            AtspiElement focused;
            const AtspiError error = focusedObject(element.pid, element.timeout, focused);
            if (error == AtspiError::success)
                value = QVariant::fromValue(focused);
            return error;
        }
        if (attribute == QLatin1String("windows") || attribute == QLatin1String("active-window")) {
            QList<AtspiElement> found;
            const AtspiError error = windows(element.pid, element.timeout, found);
            if (error != AtspiError::success)
                return error;
            if (attribute == QLatin1String("windows")) {
                value = QVariant::fromValue(found);
                return AtspiError::success;
            }
            // The first window in the active state is given out, and one whose states cannot be
            // read is passed over.
            for (const AtspiElement &window : found) {
                quint64 bits = 0;
                if (states(window, bits) == AtspiError::success && (bits & (1ull << stateActive))) {
                    value = QVariant::fromValue(window);
                    return AtspiError::success;
                }
            }
            return AtspiError::noValue;
        }
        if (attribute == QLatin1String("role")) {
            AtspiError error = AtspiError::success;
            const QString bus = busNameOf(element.pid, element.timeout, error);
            if (bus.isEmpty())
                return error;
            uint r = 0;
            // The role is asked for only to learn whether the application's root answers. The
            // number is not used, and the value is a fixed word.
            error = role(AtspiElement{bus, kRootPath, element.pid, element.timeout}, r);
            if (error == AtspiError::success)
                value = QStringLiteral("application");
            return error;
        }
        if (attribute == QLatin1String("toolkit")) {
            AtspiError error = AtspiError::success;
            const QString bus = busNameOf(element.pid, element.timeout, error);
            if (bus.isEmpty())
                return error == AtspiError::cannotComplete ? error : AtspiError::noValue;
            QString name;
            QString version;
            error = toolkitOf(bus, element.pid, element.timeout, name, version);
            // The version may be missing, and trimming then takes off the space that joins the
            // two: "Qt" without a version stays "Qt".
            if (error == AtspiError::success)
                value = (name + QLatin1Char(' ') + version).trimmed();
            return error;
        }
        if (attribute == QLatin1String("name")) {
            // The application's name, as its accessible root gives it.
            AtspiError error = AtspiError::success;
            const QString bus = busNameOf(element.pid, element.timeout, error);
            if (bus.isEmpty())
                return error == AtspiError::cannotComplete ? error : AtspiError::noValue;
            // Comes back into this function with a bus name and the root's path in place of the
            // bare pid, so that the "name" branch for single objects answers, with its rule that
            // an empty name is noValue.
            return copyAttribute(AtspiElement{bus, kRootPath, element.pid, element.timeout}, attribute, value);
        }
        return AtspiError::attributeUnsupported;
    }
    if (attribute == QLatin1String("text")) {
        QString s;
        const AtspiError error = text(element, s);
        if (error == AtspiError::success)
            value = s;
        return error;
    }
    if (attribute == QLatin1String("document-text")) {
        QString s;
        const AtspiError error = paragraphRun(element, s);
        if (error == AtspiError::success)
            value = s;
        return error;
    }
    if (attribute == QLatin1String("text-selection") || attribute == QLatin1String("text-and-selection")) {
        QString s;
        // The text comes first because selection() needs it to convert offsets. Asking for both at
        // once gives a range that was worked out on the very text handed out with it, which two
        // separate requests could not promise, as the user may type in between.
        AtspiError error = text(element, s);
        if (error != AtspiError::success)
            return error;
        AtspiTextRange range;
        error = selection(element, s, range);
        if (error != AtspiError::success)
            return error;
        if (attribute == QLatin1String("text-selection"))
            value = QVariant::fromValue(range);
        else
            value = QVariantList{s, QVariant::fromValue(range)};
        return AtspiError::success;
    }
    if (attribute == QLatin1String("role")) {
        uint r = 0;
        const AtspiError error = role(element, r);
        if (error == AtspiError::success)
            value = roleName(r);
        return error;
    }
    if (attribute == QLatin1String("children")) {
        QList<AtspiElement> kids;
        const AtspiError error = children(element, kids);
        if (error == AtspiError::success)
            value = QVariant::fromValue(kids);
        return error;
    }
    if (attribute == QLatin1String("name")) {
        QVariant name;
        const AtspiError error = property(element, kAccessible, QStringLiteral("Name"), name);
        if (error != AtspiError::success)
            return error;
        if (name.toString().isEmpty())
            return AtspiError::noValue;
        value = name.toString();
        return AtspiError::success;
    }
    if (attribute == QLatin1String("text-role")) {
        uint r = 0;
        const AtspiError error = role(element, r);
        if (error != AtspiError::success)
            return error;
        // Only a password field has a value here. For other roles noValue says that the question
        // was understood and there is nothing special to tell.
        if (r != rolePasswordText)
            return AtspiError::noValue;
        value = QStringLiteral("password text");
        return AtspiError::success;
    }
    if (attribute == QLatin1String("protected-content"))
        return AtspiError::attributeUnsupported;
    // A state of the element, as a Boolean.
    const auto stateOf = [&](uint state) {
        quint64 bits = 0;
        const AtspiError error = states(element, bits);
        if (error == AtspiError::success)
            value = bool(bits & (1ull << state));
        return error;
    };
    if (attribute == QLatin1String("showing"))
        return stateOf(stateShowing);
    if (attribute == QLatin1String("editable")) {
        // hasInterface() gives false for a missing answer too, so false here does not prove that
        // the object lacks the interface.
        value = hasInterface(element, QStringLiteral("org.a11y.atspi.EditableText"));
        return AtspiError::success;
    }
    // Differs from "editable", which tells whether text can be put in through the EditableText
    // interface. This one tells whether the object is in the editable state, and an object can
    // have one without the other.
    if (attribute == QLatin1String("takes-typing"))
        return stateOf(stateEditable);
    if (attribute == QLatin1String("has-text")) {
        value = hasInterface(element, QStringLiteral("org.a11y.atspi.Text"));
        return AtspiError::success;
    }
    if (attribute == QLatin1String("single-line")) {
        // A spreadsheet's cell keeps one value whatever its states say. GTK's entries and the
        // browsers' inputs carry the single-line state; Qt's line edits only lack multi-line.
        uint r = 0;
        if (const AtspiError error = role(element, r); error != AtspiError::success)
            return error;
        if (r == roleTableCell) {
            value = true;
            return AtspiError::success;
        }
        quint64 bits = 0;
        const AtspiError error = states(element, bits);
        // A Qt line edit has a text role, is editable and lacks the multi-line state, so the
        // second half makes it true. A label lacks the editable state and stays false, and so does
        // a text area, which has the multi-line state.
        if (error == AtspiError::success)
            value = bool(bits & (1ull << stateSingleLine))
                || ((r == roleText || r == roleEntry) && (bits & (1ull << stateEditable)) && !(bits & (1ull << stateMultiLine)));
        return error;
    }
    if (attribute == QLatin1String("accessible-id")) {
        QVariant id;
        // The property is newer than the attribute, so any failure or an empty id falls through to
        // the "id" among the object's attributes, which browsers fill.
        if (property(element, kAccessible, QStringLiteral("AccessibleId"), id) == AtspiError::success
            && !id.toString().isEmpty()) {
            value = id.toString();
            return AtspiError::success;
        }
        QHash<QString, QString> attrs;
        const AtspiError error = attributes(element, attrs);
        if (error != AtspiError::success)
            return error;
        if (!attrs.contains(QStringLiteral("id")))
            return AtspiError::noValue;
        value = attrs.value(QStringLiteral("id"));
        return AtspiError::success;
    }
    if (attribute == QLatin1String("description")) {
        QStringList parts;
        // Joins what there is: the name "Search" and the description "Find in page" give "Search
        // Find in page", and one alone stands without a space. A part that is refused is left out,
        // but no answer ends the request, so that half a description is not taken for the whole.
        for (const auto *name : {"Name", "Description"}) {
            QVariant part;
            const AtspiError error = property(element, kAccessible, QLatin1String(name), part);
            if (error == AtspiError::cannotComplete)
                return error;
            if (error == AtspiError::success && !part.toString().isEmpty())
                parts << part.toString();
        }
        if (parts.isEmpty())
            return AtspiError::noValue;
        value = parts.join(QLatin1Char(' '));
        return AtspiError::success;
    }
    if (attribute == QLatin1String("placeholder-text")) {
        QHash<QString, QString> attrs;
        const AtspiError error = attributes(element, attrs);
        if (error != AtspiError::success)
            return error;
        const QString placeholder = attrs.value(QStringLiteral("placeholder-text"));
        // An attribute that is missing and one that is empty both end here, as the hash gives an
        // empty string for a key it does not have.
        if (placeholder.isEmpty())
            return AtspiError::noValue;
        value = placeholder;
        return AtspiError::success;
    }
    if (attribute == QLatin1String("document-url")) {
        QList<QVariant> reply;
        // The Document interface is not asked about beforehand: an object without it refuses the
        // call, and errorOf() turns that into attributeUnsupported.
        const AtspiError error = call(element, QStringLiteral("org.a11y.atspi.Document"), QStringLiteral("GetAttributeValue"),
                                   {QStringLiteral("DocURL")}, reply);
        if (error != AtspiError::success)
            return error;
        if (reply.value(0).toString().isEmpty())
            return AtspiError::noValue;
        value = reply.value(0).toString();
        return AtspiError::success;
    }
    if (attribute == QLatin1String("parent")) {
        QVariant parent;
        const AtspiError error = property(element, kAccessible, QStringLiteral("Parent"), parent);
        if (error != AtspiError::success)
            return error;
        const auto object = readObject(parent);
        if (!object || object->second == kNullPath || object->second.isEmpty())
            return AtspiError::noValue;
        value = QVariant::fromValue(AtspiElement{object->first, object->second, element.pid, element.timeout});
        return AtspiError::success;
    }
    return AtspiError::attributeUnsupported;
}

// The name is required, the version is not: when it cannot be read, the caller's string is left as
// it was and the call still succeeds.
AtspiError AtspiBackend::toolkitOf(const QString &service, qint32 pid, double timeout, QString &name, QString &version)
{
    const AtspiElement root{service, kRootPath, pid, timeout};
    const QString application = QStringLiteral("org.a11y.atspi.Application");
    QVariant value;
    AtspiError error = property(root, application, QStringLiteral("ToolkitName"), value);
    if (error != AtspiError::success)
        return error;
    name = value.toString();
    if (property(root, application, QStringLiteral("Version"), value) == AtspiError::success)
        version = value.toString();
    return AtspiError::success;
}

// Replaces a range of the text through the EditableText interface, by deleting what is there and
// inserting at the same place. An empty range inserts only. Whatever can be refused beforehand,
// the text, the range and the toolkit, is read and tested before the first change.
AtspiError AtspiBackend::insertText(const AtspiElement &element, const EditableInsertion::Insertion &insertion)
{
    const QString editable = QStringLiteral("org.a11y.atspi.EditableText");
    QString s;
    AtspiError error = text(element, s);
    if (error != AtspiError::success)
        return error;
    // The range was worked out on an earlier read. If the text has become shorter since, this ends
    // the request before anything is touched.
    if (!textunits::rangeFits(s, insertion.range))
        return AtspiError::illegalArgument;
    EditableInsertion::Toolkit toolkit;
    error = toolkitOf(element.service, element.pid, element.timeout, toolkit.name, toolkit.version);
    if (error != AtspiError::success)
        return error;
    // From units to code points, the reverse of selection(). With an emoji followed by "ab", the
    // range at 2 with length 1 is the "a": its start becomes 1 and its end 2.
    const int start = int(textunits::unitsToCodePoints(s, insertion.range.location));
    const int end = int(textunits::unitsToCodePoints(s, insertion.range.location + insertion.range.length));
    QList<QVariant> reply;
    if (end > start) {
        error = call(element, editable, QStringLiteral("DeleteText"), {start, end}, reply);
        if (error != AtspiError::success)
            return error;
        // The D-Bus call can succeed while the program declines the change, which only the Boolean
        // in the reply tells. Inserting after a declined deletion would leave the old text beside
        // the new.
        if (!reply.value(0).toBool())
            return AtspiError::failure;
    }
    // The length that InsertText is given depends on the toolkit and its version, which is why
    // both were read above. The start needs no change after the deletion, since what was removed
    // lay behind it.
    const qint32 length = EditableInsertion::insertLength(toolkit, insertion.text);
    error = call(element, editable, QStringLiteral("InsertText"), {start, insertion.text, length}, reply);
    if (error != AtspiError::success)
        return error;
    // The log gets the length and the outcome, not the text itself.
    qCInfo(lcAtspi).noquote() << "Inserted through EditableText: toolkit=" << toolkit.name << toolkit.version
                              << "length=" << length << "accepted=" << reply.value(0).toBool();
    return reply.value(0).toBool() ? AtspiError::success : AtspiError::failure;
}

// Takes two attributes: "insert-text" with an Insertion and "text-selection" with a range, both
// for single objects only. The type is compared exactly, because QVariant turns a value of another
// type into a default one, and a wrong argument would pass for a real range.
AtspiError AtspiBackend::setAttribute(const AtspiElement &element, const QString &attribute, const QVariant &value)
{
    if (!ensureConnected())
        return AtspiError::apiDisabled;
    if (attribute == QLatin1String("insert-text") && !element.isApplication()
        && value.metaType() == QMetaType::fromType<EditableInsertion::Insertion>())
        return insertText(element, value.value<EditableInsertion::Insertion>());
    if (attribute != QLatin1String("text-selection") || value.metaType() != QMetaType::fromType<AtspiTextRange>()
        || element.isApplication())
        return AtspiError::attributeUnsupported;
    const auto range = value.value<AtspiTextRange>();
    QString s;
    AtspiError error = text(element, s);
    if (error != AtspiError::success)
        return error;
    if (!textunits::rangeFits(s, range))
        return AtspiError::illegalArgument;
    const int start = int(textunits::unitsToCodePoints(s, range.location));
    const int end = int(textunits::unitsToCodePoints(s, range.location + range.length));
    QList<QVariant> reply;
    error = call(element, kText, QStringLiteral("GetNSelections"), {}, reply);
    if (error != AtspiError::success)
        return error;
    const bool hasSelection = reply.value(0).toInt() > 0;
    // An empty range means a caret. A selection is removed first, as moving the caret need not
    // clear it; the result of that call is not looked at, since the caret call decides the
    // outcome.
    if (start == end) {
        if (hasSelection)
            call(element, kText, QStringLiteral("RemoveSelection"), {0}, reply);
        error = call(element, kText, QStringLiteral("SetCaretOffset"), {start}, reply);
    } else if (hasSelection) {
        // SetSelection changes a selection that exists, and the leading 0 is its number; with none
        // there, AddSelection has to make the first. Selecting the first five characters is thus
        // sent as 0, 0, 5 or as 0, 5.
        error = call(element, kText, QStringLiteral("SetSelection"), {0, start, end}, reply);
    } else {
        error = call(element, kText, QStringLiteral("AddSelection"), {start, end}, reply);
    }
    if (error != AtspiError::success)
        return error;
    // Each of the three calls above answers whether the program accepted it, so a call that went
    // through can still end as a failure.
    return reply.value(0).toBool() ? AtspiError::success : AtspiError::failure;
}

} // namespace vesko

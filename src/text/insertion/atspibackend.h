#pragma once
// @brief The accessibility layer over AT-SPI2 on the accessibility bus (QtDBus, no libatspi).
//
// Applications are found by pid: the registry's desktop lists each application's bus name,
// and the bus credentials of that name give its pid (kept with AtspiFocusTracker, the one
// listener to the focus events). The focused object of an application comes from those
// events, checked against the object's state; without a fresh event a bounded walk over the
// showing objects finds it. Text offsets are code points on the bus and UTF-16
// units here. Calls run on AtspiAccessibility's worker, and the call detector's window reading runs on its
// own workers: the caches are locked, D-Bus calls are made outside the lock. Every call has
// the element's time-out; a call that times out reports cannotComplete.
//
// Roles: a web document ("document web"), a tab list ("page tab list"), a label or static text
// ("static") and a frame or window ("frame") read by name, every other role as its
// AT-SPI number. An application's windows are the children of its root; the focused one is the
// window in the active state. Linux has no per-application accessibility switch.

#include "atspiaccessibility.h"

#include <QDBusConnection>
#include <QHash>

#include <memory>
#include <mutex>

namespace vesko {

namespace EditableInsertion {
struct Insertion;
}
class AtspiFocusTracker;

class AtspiBackend final : public AccessibilityBackend {
public:
    /// Connects on first use, on the accessibility worker; the shared tracker hears the events.
    AtspiBackend();
    ~AtspiBackend() override;

    /// Creates the backend on the worker thread and installs it.
    static void install();

    /// The process's one connection to the accessibility bus, made at the first call (its
    /// address asked of the session bus, blocking up to 1 s): a worker's call, never the main
    /// thread's. Not connected when there is no accessibility bus.
    static QDBusConnection accessibilityBus();

    bool isTrusted() override;
    AtspiError copyAttribute(const AtspiElement &element, const QString &attribute, QVariant &value) override;
    AtspiError setAttribute(const AtspiElement &element, const QString &attribute, const QVariant &value) override;
    qint32 pidOf(const AtspiElement &element) override;

    static constexpr uint rolePasswordText = 40;
    static constexpr uint roleTerminal = 60;
    static constexpr uint stateFocused = 12;
    static constexpr uint stateShowing = 25;
    static constexpr uint stateDefunct = 6;
    static constexpr uint stateActive = 1;
    static constexpr uint stateEditable = 7;
    static constexpr uint stateVisible = 30;
    static constexpr uint stateManagesDescendants = 31;
    static constexpr uint roleFrame = 23;
    // Controls that hold no text: a caret is never in them.
    static constexpr uint roleCheckBox = 7;
    static constexpr uint roleCheckMenuItem = 8;
    static constexpr uint roleMenuItem = 35;
    static constexpr uint rolePageTab = 37;
    static constexpr uint rolePushButton = 43;
    static constexpr uint roleRadioButton = 44;
    static constexpr uint roleRadioMenuItem = 45;
    static constexpr uint roleSlider = 51;
    static constexpr uint roleToggleButton = 62;
    static constexpr uint roleLabel = 29;
    static constexpr uint rolePageTabList = 38;
    static constexpr uint roleWindow = 69;
    static constexpr uint roleDocumentFrame = 82;
    static constexpr uint roleDocumentWeb = 95;
    static constexpr uint roleStatic = 116;
    static constexpr uint roleTableCell = 56;
    static constexpr uint roleText = 61;
    static constexpr uint roleEntry = 79;
    static constexpr uint stateMultiLine = 17;
    static constexpr uint stateSingleLine = 26;
    /// More children than a program is asked for at once.
    static constexpr qint64 kChildrenRead = 512;
    static constexpr qint64 kChildrenProbed = 32;
    /// The name a role reads as: one of the names above, else its number.
    static QString roleName(uint role);

    /// How long a walk for the focus may take in all before the program is asked again.
    static constexpr qint64 kWalkLimitMs = 6000;

private:
    bool ensureConnected();
    /// The connection, once made (a copy: another worker may reconnect meanwhile).
    std::shared_ptr<QDBusConnection> connection();
    AtspiError windows(qint32 pid, double timeout, QList<AtspiElement> &out);
    QString busNameOf(qint32 pid, double timeout, AtspiError &error);
    AtspiError focusedObject(qint32 pid, double timeout, AtspiElement &out);
    AtspiError focusedObjectOn(const QString &bus, qint32 pid, double timeout, AtspiElement &out);
    /// The root of the one application whose window reads active.
    AtspiError activeApplication(double timeout, AtspiElement &out);
    /// The focused object inside `node` (its states `bits`) when `node` holds no text of its
    /// own or manages its descendants (a document whose caret paragraph has the focus); else
    /// `node`. `error` becomes cannotComplete when the program stopped answering.
    AtspiElement innermostFocus(const AtspiElement &node, quint64 bits, AtspiError &error, int depth = 0);
    /// The focused child of an object that manages its descendants, found without asking for
    /// its children: the active descendant it named, its first selected child, its first few
    /// children by index.
    std::optional<AtspiElement> focusedDescendant(const AtspiElement &node, AtspiError &error);
    /// A web document or a document frame.
    bool isDocument(const AtspiElement &element);
    bool hasInterface(const AtspiElement &element, const QString &interface);
    AtspiError paragraphRun(const AtspiElement &element, QString &value);
    /// The selection (or the caret) of `element`, whose text is `text`, in UTF-16 units.
    AtspiError selection(const AtspiElement &element, const QString &text, AtspiTextRange &out);
    AtspiError toolkitOf(const QString &service, qint32 pid, double timeout, QString &name, QString &version);
    AtspiError insertText(const AtspiElement &element, const EditableInsertion::Insertion &insertion);
    AtspiError call(const AtspiElement &element, const QString &interface, const QString &method,
                 const QVariantList &arguments, QList<QVariant> &reply);
    AtspiError property(const AtspiElement &element, const QString &interface, const QString &name, QVariant &value);
    AtspiError states(const AtspiElement &element, quint64 &bits);
    AtspiError role(const AtspiElement &element, uint &role);
    AtspiError text(const AtspiElement &element, QString &value);
    AtspiError attributes(const AtspiElement &element, QHash<QString, QString> &out);
    /// The children, or the first kChildrenProbed of an object with more than kChildrenRead.
    AtspiError children(const AtspiElement &element, QList<AtspiElement> &out);
    AtspiError childCount(const AtspiElement &element, qint64 &count);
    AtspiError childAt(const AtspiElement &element, qint64 index, AtspiElement &out);

    std::mutex m_connectMutex; // guards m_bus and m_tried while connecting
    std::shared_ptr<QDBusConnection> m_bus;
    bool m_tried = false;
    AtspiFocusTracker &m_events; // the pids, the focus history and the active descendants
    std::mutex m_cacheMutex;
    QHash<QString, QStringList> m_interfaces; // bus name + path -> interfaces (under m_cacheMutex)
    QHash<QString, bool> m_documents;         // bus name + path -> a document (under m_cacheMutex)
};

} // namespace vesko

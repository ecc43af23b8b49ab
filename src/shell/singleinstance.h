#pragma once
// @brief One Vesko per user session.
//
// The first process owns the well-known name "com.orvantelisoft.vesko.Instance" on the session
// bus, with the object "/com/orvantelisoft/vesko/Instance" exported before the name is asked
// for, so a second process never meets a name without its object. The bus hands the name to
// exactly one of two processes started at the same moment. A later process forwards its
// "vesko:" links and the activation to the owner with Activate(as) and exits 0.
//
// Without a session bus a lock file in the private runtime folder keeps the single instance;
// nothing can be forwarded then.
//
// The first process answers the forwarded call as soon as it has the links and handles them in
// a later turn of its event loop, so the later process exits at once whatever they ask of the
// person. A first process that is busy keeps the call queued and answers it later; one that
// ends without answering leaves the links to the later process, which then claims the name
// and opens them itself.
//
//   SingleInstance instance;
//   while (instance.claim() == SingleInstance::Role::Secondary)
//       if (instance.forward(urls) != SingleInstance::Handoff::ownerGone)
//           return 0;   // exit 0 either way

#include <QDBusContext>
#include <QLockFile>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace vesko::shell {

class SingleInstance : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.orvantelisoft.vesko.Instance")
public:
    enum class Role { Primary, Secondary };
    /// How a forward ended: answered (or queued with a first process that is alive but
    /// busy), the first process ended without taking the links, or no bus to reach it.
    enum class Handoff { delivered, ownerGone, unreachable };

    static constexpr const char *busName = "com.orvantelisoft.vesko.Instance";
    static constexpr const char *objectPath = "/com/orvantelisoft/vesko/Instance";
    static constexpr const char *interfaceName = "com.orvantelisoft.vesko.Instance";

    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    /// Takes the single-instance lock. Call once, before the model exists.
    Role claim();
    /// Secondary only: hands `urls` and the activation to the first process, waiting at most
    /// `patience` for its answer.
    Handoff forward(const QStringList &urls, int patienceMs = 300000);

    /// Secondary only: asks the first process to add `text` to the dictionary; its error
    /// text, or nothing on success.
    std::optional<QString> forwardDictionaryWord(const std::optional<QString> &text);
    /// Secondary only: asks the first process to start or stop a dictation (`vesko --dictation`,
    /// the desktop's own shortcut); false when no first process answered.
    bool forwardDictationToggle();
    /// Answers AddToDictionary in the first process (the error text, or nothing).
    std::function<std::optional<QString>(std::optional<QString>)> dictionaryHandler;

    /// Only links of Vesko's own scheme are forwarded and accepted.
    static QStringList acceptedLinks(const QStringList &arguments);

public Q_SLOTS:
    /// Called over the bus by a second process; activationRequested follows in a later turn
    /// of the event loop, after the answer.
    Q_SCRIPTABLE void Activate(const QStringList &urls);
    /// Adds a selected word to the dictionary; an empty answer means success. `hasText`
    /// false: nothing was selected.
    Q_SCRIPTABLE QString AddToDictionary(const QString &text, bool hasText);
    /// Starts or stops a dictation, as the tray's item does; dictationToggleRequested follows
    /// in a later turn of the event loop, after the answer.
    Q_SCRIPTABLE void ToggleDictation();
    /// The desktop's own shortcut ran `vesko --dictation` at `startedAtMs` (ms of the boot
    /// clock): dictationShortcutPressed follows with how long ago that was.
    Q_SCRIPTABLE void PressDictationShortcut(qlonglong startedAtMs);

Q_SIGNALS:
    void activationRequested(const QStringList &urls);
    void dictationToggleRequested();
    void dictationShortcutPressed(qint64 ageMs);

private:
    bool callerIsThisUser();
    bool m_exported = false;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace vesko::shell

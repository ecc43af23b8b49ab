#include "singleinstance.h"

#include "graphemes.h"
#include "logging.h"
#include "paths.h"
#include "procstat.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QUrl>

#include <unistd.h>

VESKO_LOGGING_CATEGORY(lcInstance, "SingleInstance")

namespace vesko::shell {

namespace {
constexpr int kMaxLinks = 16;
constexpr int kMaxLinkLength = 8192;
} // namespace

SingleInstance::SingleInstance(QObject *parent)
    : QObject(parent)
{
}

SingleInstance::~SingleInstance()
{
    if (m_exported) {
        auto bus = QDBusConnection::sessionBus();
        bus.unregisterService(QString::fromLatin1(busName));
        bus.unregisterObject(QString::fromLatin1(objectPath));
    }
}

SingleInstance::Role SingleInstance::claim()
{
    auto bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        bus.registerObject(QString::fromLatin1(objectPath), this, QDBusConnection::ExportScriptableSlots);
        const auto reply = bus.interface()->registerService(QString::fromLatin1(busName), QDBusConnectionInterface::DontQueueService,
                                                            QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid()) {
            if (reply.value() == QDBusConnectionInterface::ServiceRegistered) {
                m_exported = true;
                return Role::Primary;
            }
            bus.unregisterObject(QString::fromLatin1(objectPath));
            return Role::Secondary;
        }
        // The bus refused to answer: do not lose the launch, keep the lock file instead.
        qCWarning(lcInstance) << "cannot ask the session bus for the instance name:" << reply.error().message();
        bus.unregisterObject(QString::fromLatin1(objectPath));
    }
    qCWarning(lcInstance) << "keeping the single instance with a lock file";
    const QString dir = paths::privateTemp();
    m_lock = std::make_unique<QLockFile>(dir + QStringLiteral("/instance.lock"));
    m_lock->setStaleLockTime(0);
    return m_lock->tryLock(0) ? Role::Primary : Role::Secondary;
}

SingleInstance::Handoff SingleInstance::forward(const QStringList &urls, int patienceMs)
{
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return Handoff::unreachable;
    const QString name = QString::fromLatin1(busName);
    QDBusMessage call = QDBusMessage::createMethodCall(name, QString::fromLatin1(objectPath), QString::fromLatin1(interfaceName),
                                                       QStringLiteral("Activate"));
    call << acceptedLinks(urls);
    // The first process may still be building its model; give it time to answer. A first
    // process that ends meanwhile gets the bus's "no reply" for it at once.
    const QDBusMessage reply = bus.call(call, QDBus::Block, patienceMs);
    if (reply.type() != QDBusMessage::ErrorMessage)
        return Handoff::delivered;
    qCWarning(lcInstance) << "the running instance did not answer:" << reply.errorMessage();
    const auto owned = bus.interface()->isServiceRegistered(name);
    if (owned.isValid() && !owned.value())
        return Handoff::ownerGone;
    // Still there: the call waits in its queue and is answered once it runs again.
    return Handoff::delivered;
}

QStringList SingleInstance::acceptedLinks(const QStringList &arguments)
{
    QStringList links;
    for (const QString &argument : arguments) {
        if (links.size() >= kMaxLinks)
            break;
        if (argument.size() > kMaxLinkLength)
            continue;
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && url.scheme() == QLatin1String("vesko"))
            links.append(url.toString(QUrl::FullyEncoded));
    }
    return links;
}

bool SingleInstance::callerIsThisUser()
{
    // The session bus belongs to this user, but a link can sign an account in: accept only a
    // caller running as the same user.
    if (!calledFromDBus())
        return true;
    const auto uid = connection().interface()->serviceUid(message().service());
    if (!uid.isValid() || uid.value() != uint(::getuid())) {
        qCWarning(lcInstance) << "call from another user refused";
        sendErrorReply(QDBusError::AccessDenied, QStringLiteral("refused"));
        return false;
    }
    return true;
}

void SingleInstance::Activate(const QStringList &urls)
{
    if (!callerIsThisUser())
        return;
    // The caller waits for this answer (a browser handing over a sign-in link): it gets it at
    // once, and what the links ask of the person comes afterwards.
    QMetaObject::invokeMethod(
        this, [this, links = acceptedLinks(urls)] { Q_EMIT activationRequested(links); }, Qt::QueuedConnection);
}

QString SingleInstance::AddToDictionary(const QString &text, bool hasText)
{
    if (!callerIsThisUser())
        return {};
    if (!dictionaryHandler)
        return QStringLiteral("Vesko ещё запускается. Повтори действие.");
    // Far longer than any word: refused before it is split.
    const std::optional<QString> given = hasText ? std::optional<QString>(graphemePrefix(text, 4096).toString()) : std::nullopt;
    return dictionaryHandler(given).value_or(QString());
}

void SingleInstance::ToggleDictation()
{
    if (!callerIsThisUser())
        return;
    QMetaObject::invokeMethod(this, [this] { Q_EMIT dictationToggleRequested(); }, Qt::QueuedConnection);
}


void SingleInstance::PressDictationShortcut(qlonglong startedAtMs)
{
    if (!callerIsThisUser())
        return;
    // A process the desktop started a moment ago; a time from elsewhere counts as now.
    const qint64 age = std::clamp<qint64>(procstat::bootClockMs() - startedAtMs, 0, 10000);
    QMetaObject::invokeMethod(this, [this, age] { Q_EMIT dictationShortcutPressed(age); }, Qt::QueuedConnection);
}

bool SingleInstance::forwardDictationToggle()
{
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // When the desktop ran this command: its repeats while the chord is held are told apart by it.
    QDBusMessage press = QDBusMessage::createMethodCall(QString::fromLatin1(busName), QString::fromLatin1(objectPath),
                                                        QString::fromLatin1(interfaceName), QStringLiteral("PressDictationShortcut"));
    press << qlonglong(procstat::startedAtMs().value_or(procstat::bootClockMs()));
    // A press that waits long is a press the person repeats: a short patience.
    QDBusMessage reply = bus.call(press, QDBus::Block, 5000);
    if (reply.type() == QDBusMessage::ErrorMessage && reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod")) {
        // A running Vesko of an earlier version.
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(busName), QString::fromLatin1(objectPath),
                                                           QString::fromLatin1(interfaceName), QStringLiteral("ToggleDictation"));
        reply = bus.call(call, QDBus::Block, 5000);
    }
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qCWarning(lcInstance) << "the running instance did not take the dictation toggle:" << reply.errorMessage();
        return false;
    }
    return true;
}

std::optional<QString> SingleInstance::forwardDictionaryWord(const std::optional<QString> &text)
{
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return QStringLiteral("Vesko недоступен.");
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(busName), QString::fromLatin1(objectPath),
                                                       QString::fromLatin1(interfaceName), QStringLiteral("AddToDictionary"));
    call << graphemePrefix(text.value_or(QString()), 4096).toString() << text.has_value();
    const QDBusMessage reply = bus.call(call, QDBus::Block, 30000);
    if (reply.type() == QDBusMessage::ErrorMessage || reply.arguments().isEmpty())
        return QStringLiteral("Vesko недоступен.");
    const QString error = reply.arguments().constFirst().toString();
    return error.isEmpty() ? std::nullopt : std::optional<QString>(error);
}

} // namespace vesko::shell

#include "moc_singleinstance.cpp"

#include "atspiaccessibility.h"

#include <QUrl>

namespace vesko {

namespace {
std::mutex g_backendMutex;
std::shared_ptr<AccessibilityBackend> g_backend;

// Without a platform layer every call fails like a process that is not trusted.
class NoAccessibility final : public AccessibilityBackend {
public:
    bool isTrusted() override { return false; }
    AtspiError copyAttribute(const AtspiElement &, const QString &, QVariant &) override { return AtspiError::apiDisabled; }
    AtspiError setAttribute(const AtspiElement &, const QString &, const QVariant &) override { return AtspiError::apiDisabled; }
    qint32 pidOf(const AtspiElement &element) override { return element.isApplication() ? element.pid : 0; }
};
} // namespace

AtspiElement AtspiElement::application(qint32 pid, double timeout)
{
    AtspiElement element;
    element.pid = pid;
    element.timeout = timeout;
    return element;
}

AtspiElement AtspiElement::desktop(double timeout)
{
    return AtspiElement{QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root"), 0, timeout};
}

SerialExecutor &AtspiAccessibility::queue()
{
    static SerialExecutor executor(QStringLiteral("vesko.accessibility"));
    return executor;
}

void AtspiAccessibility::setBackend(std::shared_ptr<AccessibilityBackend> backend)
{
    std::shared_ptr<AccessibilityBackend> old;
    {
        std::lock_guard guard(g_backendMutex);
        old = std::exchange(g_backend, std::move(backend));
    }
    // Work already queued may still hold the old layer; let it go on the queue.
    if (old)
        queue().post([old] {});
}

std::shared_ptr<AccessibilityBackend> AtspiAccessibility::backend()
{
    std::lock_guard guard(g_backendMutex);
    if (!g_backend)
        g_backend = std::make_shared<NoAccessibility>();
    return g_backend;
}

AtspiError AtspiAccessibility::copyRaw(const AtspiElement &element, const QString &attribute, QVariant &value)
{
    const AtspiError error = backend()->copyAttribute(element, attribute, value);
    if (error == AtspiError::cannotComplete)
        didTimeOut = true;
    return error;
}

AtspiError AtspiAccessibility::setRaw(const AtspiElement &element, const QString &attribute, const QVariant &value)
{
    const AtspiError error = backend()->setAttribute(element, attribute, value);
    if (error == AtspiError::cannotComplete)
        didTimeOut = true;
    return error;
}

qint32 AtspiAccessibility::pidOf(const AtspiElement &element)
{
    return backend()->pidOf(element);
}

bool AtspiAccessibility::isTrusted()
{
    return backend()->isTrusted();
}

bool AtspiAccessibility::applicationResponds(qint32 pid)
{
    QVariant value;
    // A fixed short time-out, and no mark in didTimeOut: only a hang counts.
    return backend()->copyAttribute(AtspiElement::application(pid, 0.15), QStringLiteral("role"), value)
        != AtspiError::cannotComplete;
}

std::optional<AtspiElement> AtspiAccessibility::copyElement(const AtspiElement &element, const QString &attribute,
                                                std::optional<double> timeout)
{
    QVariant value;
    if (copyRaw(element, attribute, value) != AtspiError::success || !value.canConvert<AtspiElement>()
        || value.metaType() != QMetaType::fromType<AtspiElement>())
        return std::nullopt;
    auto result = value.value<AtspiElement>();
    result.timeout = timeout.value_or(messagingTimeout.load());
    return result;
}

std::optional<QString> AtspiAccessibility::copyString(const AtspiElement &element, const QString &attribute)
{
    QVariant value;
    if (copyRaw(element, attribute, value) != AtspiError::success || value.metaType() != QMetaType::fromType<QString>())
        return std::nullopt;
    return value.toString();
}

std::optional<bool> AtspiAccessibility::copyBool(const AtspiElement &element, const QString &attribute)
{
    QVariant value;
    if (copyRaw(element, attribute, value) != AtspiError::success || value.metaType() != QMetaType::fromType<bool>())
        return std::nullopt;
    return value.toBool();
}

QList<AtspiElement> AtspiAccessibility::copyElements(const AtspiElement &element, const QString &attribute, double timeout)
{
    QVariant value;
    if (copyRaw(element, attribute, value) != AtspiError::success || value.metaType() != QMetaType::fromType<QList<AtspiElement>>())
        return {};
    QList<AtspiElement> elements = value.value<QList<AtspiElement>>();
    for (AtspiElement &each : elements)
        each.timeout = timeout;
    return elements;
}

std::optional<QUrl> AtspiAccessibility::copyURL(const AtspiElement &element)
{
    QVariant raw;
    if (copyRaw(element, QStringLiteral("document-url"), raw) != AtspiError::success)
        return std::nullopt;
    if (raw.metaType() == QMetaType::fromType<QUrl>())
        return raw.toUrl();
    if (raw.metaType() != QMetaType::fromType<QString>())
        return std::nullopt;
    return QUrl(raw.toString(), QUrl::StrictMode);
}

std::pair<std::optional<QString>, std::optional<AtspiTextRange>> AtspiAccessibility::textAndSelection(const AtspiElement &element)
{
    QVariant value;
    const AtspiError error = copyRaw(element, QStringLiteral("text-and-selection"), value);
    if (error == AtspiError::success) {
        const QVariantList both = value.toList();
        if (both.size() == 2 && both[1].metaType() == QMetaType::fromType<AtspiTextRange>())
            return {both[0].toString(), both[1].value<AtspiTextRange>()};
    }
    if (error == AtspiError::cannotComplete)
        return {std::nullopt, std::nullopt}; // timed out: the caller's retry asks again
    return {copyString(element, QStringLiteral("text")), selectedRange(element)};
}

std::optional<AtspiTextRange> AtspiAccessibility::selectedRange(const AtspiElement &element)
{
    QVariant value;
    if (copyRaw(element, QStringLiteral("text-selection"), value) != AtspiError::success
        || value.metaType() != QMetaType::fromType<AtspiTextRange>())
        return std::nullopt;
    return value.value<AtspiTextRange>();
}

} // namespace vesko

/*
 * Reads the text around the caret in another application's focused field through the accessibility
 * layer, and judges whether that field holds a password. A capture passes the application check,
 * the field check and the size and range checks before the text is cut into before, selected and
 * after parts. Captures share the process-wide timeout and timed-out flag in MacAX, so they must
 * not overlap. Name hints are then drawn from the captured parts.
 */
#include "textcontext.h"

#include "textunits.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace vesko {

namespace {
// Matched as substrings of a lower-cased application identity, so entries must be lower case. A
// short word such as "bank" excludes every identity that contains it.
const QStringList &excludedApplicationWords()
{
    static const QStringList words{
        QStringLiteral("1password"), QStringLiteral("onepassword"), QStringLiteral("bitwarden"),
        QStringLiteral("keychain"),  QStringLiteral("bank"),        QStringLiteral("wallet"),
        QStringLiteral("keepass"),   QStringLiteral("lastpass"),    QStringLiteral("com.apple.passwords"),
        QStringLiteral("dashlane"),  QStringLiteral("strongbox"),   QStringLiteral("proton.pass"),
        QStringLiteral("enpass"),    QStringLiteral("keepersecurity"), QStringLiteral("nordpass"),
        QStringLiteral("roboform"),
        // The Linux password stores and keyring managers.
        QStringLiteral("seahorse"),  QStringLiteral("passwordsafe"), QStringLiteral("secrets"),
    };
    return words;
}

// Looked up in the field's lower-cased identifier and description, so these entries must be lower
// case too.
const QStringList &excludedFieldWords()
{
    static const QStringList words{QStringLiteral("omnibox"), QStringLiteral("urlbar"),
                                   QStringLiteral("address and search"), QStringLiteral("password"),
                                   QStringLiteral("пароль")};
    return words;
}

// Reads the focused element and the context once; the retry wrapper repeats it.
std::optional<MacTextContext> captureOnce(qint32 pid, const QString &bundleID)
{
    MacTextContext::enableManualAccessibility(pid);
    const auto app = MacAXElement::application(pid, MacAX::messagingTimeout);
    const auto field = MacAX::copyElement(app, QStringLiteral("AXFocusedUIElement"));
    // This comes before AXValue is read, so the text of a rejected field is not requested.
    if (!field || !MacTextContext::isEligibleField(*field))
        return std::nullopt;
    const auto value = MacAX::copyString(*field, QStringLiteral("AXValue"));
    // A value over the limit is refused whole rather than cut, and size() counts UTF-16 units, not
    // visible characters.
    if (!value || value->size() > MacTextContext::valueUnitLimit)
        return std::nullopt;
    const auto range = MacAX::selectedRange(*field);
    // Value and range come from separate calls, and the text may change between them. A range that
    // no longer fits is dropped before fillParts slices by it.
    if (!range || !textunits::rangeFits(*value, *range))
        return std::nullopt;
    MacTextContext context;
    context.pid = pid;
    context.bundleID = bundleID;
    MacTextContext::fillParts(context, *value, *range, MacTextContext::showsPlaceholder(*value, *field));
    context.domain = MacTextContext::domainOf(*field);
    return context;
}
} // namespace

QString MacTextContext::name(FieldSecurity security)
{
    switch (security) {
    case FieldSecurity::password: return QStringLiteral("password");
    case FieldSecurity::ordinary: return QStringLiteral("ordinary");
    case FieldSecurity::unknown: break;
    }
    return QStringLiteral("unknown");
}

QHash<qint32, double> &MacTextContext::manualAccessibilityEnabledAt()
{
    static QHash<qint32, double> map;
    return map;
}

// An empty identity contains none of the words and therefore counts as not excluded.
bool MacTextContext::isExcludedApplication(const QString &bundleID)
{
    const QString lower = bundleID.toLower();
    for (const auto &word : excludedApplicationWords())
        if (lower.contains(word))
            return true;
    return false;
}

bool MacTextContext::isEligibleField(const MacAXElement &given)
{
    // Works on a copy so that the current timeout can be set without changing the caller's
    // element.
    MacAXElement element = given;
    element.timeout = MacAX::messagingTimeout;
    // Both copies return optionals, so a missing subrole or flag compares unequal and the check
    // goes on to the field's names.
    if (MacAX::copyString(element, QStringLiteral("AXSubrole")) == QStringLiteral("AXSecureTextField"))
        return false;
    if (MacAX::copyBool(element, QStringLiteral("AXProtectedContent")) == true)
        return false;
    QStringList parts;
    for (const auto *attribute : {"AXIdentifier", "AXDescription"})
        if (auto text = MacAX::copyString(element, QLatin1String(attribute)))
            parts << *text;
    const QString joined = parts.join(QLatin1Char(' ')).toLower();
    for (const auto &word : excludedFieldWords())
        if (joined.contains(word))
            return false;
    return true;
}

bool MacTextContext::showsPlaceholder(const QString &value, const MacAXElement &element)
{
    if (value.isEmpty())
        return false;
    // Some controls report their placeholder as the value. An exact match is treated as an empty
    // field, so the hint is not taken for typed text.
    const auto placeholder = MacAX::copyString(element, QStringLiteral("AXPlaceholderValue"));
    return placeholder && textunits::sameUnits(*placeholder, value);
}

// Climbs from the field through its parents to the first http or https address and returns its
// host in lower case. At most 8 elements are visited, counting the start. The 150 ms budget is
// tested before each one, so a slow call can overrun it.
std::optional<QString> MacTextContext::domainOf(const MacAXElement &start, Clock &clock)
{
    const Duration begin = clock.uptimeNow();
    std::optional<MacAXElement> element = start;
    for (int visited = 0; element && visited < 8 && clock.uptimeNow() - begin < 150ms; ++visited) {
        if (const std::optional<QUrl> address = MacAX::copyURL(*element)) {
            const QUrl &url = *address;
            const QString scheme = url.scheme().toLower();
            if (url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"))) {
                // A web address without a host ends the search, while other schemes let it
                // continue with the parent.
                if (url.host().isEmpty())
                    return std::nullopt;
                return url.host().toLower();
            }
        }
        element = MacAX::copyElement(*element, QStringLiteral("AXParent"));
    }
    return std::nullopt;
}

void MacTextContext::enableManualAccessibility(qint32)
{
    // Electron and Chromium on Linux follow org.a11y.Status.IsEnabled; there is no per-process
    // switch to flip.
}

// The range must already fit the value. For "hello brave world" with location 6 and length 5, end
// is 11 and the parts are "hello ", "brave" and " world". Long text before the selection keeps its
// tail and long text after it keeps its head, so the words nearest the caret survive.
void MacTextContext::fillParts(MacTextContext &context, const QString &value, const AXRange &range, bool placeholder)
{
    if (placeholder) {
        context.before.clear();
        context.selected.clear();
        context.after.clear();
        return;
    }
    const qint64 end = range.location + range.length;
    context.before = textunits::lastCharacters(value.left(range.location), beforeLimit);
    context.selected = textunits::firstCharacters(value.mid(range.location, range.length), selectedLimit);
    context.after = textunits::firstCharacters(value.mid(end), afterLimit);
}

std::optional<MacTextContext> MacTextContext::capture(qint32 pid, WindowSystem &windows)
{
    const auto app = windows.application(pid);
    if (!app)
        return std::nullopt;
    // Excluded applications are turned away before their accessibility tree is queried.
    if (isExcludedApplication(app->identity))
        return std::nullopt;
    return captureOnce(pid, app->identity);
}

std::optional<MacTextContext> MacTextContext::captureWithRetry(qint32 pid, WindowSystem &windows)
{
    MacAX::messagingTimeout = 0.15f;
    MacAX::didTimeOut = false;
    auto result = capture(pid, windows);
    // The slower second pass runs when a call timed out, not when the field was simply unsuitable.
    // Its result replaces the first even if that one held a context, since a part of it may have
    // been missed.
    if (MacAX::didTimeOut) {
        MacAX::messagingTimeout = 1.0f;
        MacAX::didTimeOut = false;
        result = capture(pid, windows);
    }
    // Later callers read these shared values, so the short timeout is put back whichever pass gave
    // the result.
    MacAX::messagingTimeout = 0.15f;
    MacAX::didTimeOut = false;
    return result;
}

MacTextContext::FieldSecurity MacTextContext::fieldSecurity(qint32 pid, double timeout)
{
    if (!MacAX::isTrusted())
        return FieldSecurity::unknown;
    const auto app = MacAXElement::application(pid, timeout);
    const auto field = MacAX::copyElement(app, QStringLiteral("AXFocusedUIElement"), timeout);
    if (!field)
        return FieldSecurity::unknown;
    QVariant subrole;
    // The raw call is used for its error code, which separates a field without a subrole from one
    // that did not answer.
    const AXError error = MacAX::copyRaw(*field, QStringLiteral("AXSubrole"), subrole);
    if (error == AXError::cannotComplete)
        return FieldSecurity::unknown;
    // noValue and attributeUnsupported are real answers meaning there is no subrole, so they go on
    // to the protected-content check. Other errors leave the field unknown.
    if (error != AXError::success && error != AXError::noValue && error != AXError::attributeUnsupported)
        return FieldSecurity::unknown;
    if (error == AXError::success && subrole.toString() == QLatin1String("AXSecureTextField"))
        return FieldSecurity::password;
    return MacAX::copyBool(*field, QStringLiteral("AXProtectedContent")) == true ? FieldSecurity::password
                                                                                  : FieldSecurity::ordinary;
}

QCoro::Task<MacTextContext::FieldSecurity> MacTextContext::fieldSecurity(qint32 pid, bool retry)
{
    // The argument type picks the overload: 0.15 selects the blocking one with a timeout, while
    // true or false selects this coroutine. The lambda copies pid, so it does not depend on this
    // frame.
    auto work = [pid] { return fieldSecurity(pid, 0.15); };
    auto result = co_await MacAX::quick(std::move(work));
    // A definite answer is final; an unknown one gets a second try with 0.6 if the caller asked
    // for it.
    if (result == FieldSecurity::unknown && retry) {
        auto work2 = [pid] { return fieldSecurity(pid, 0.6); };
        result = co_await MacAX::quick(std::move(work2));
    }
    co_return result;
}

QCoro::Task<bool> MacTextContext::isPasswordField(qint32 pid)
{
    // Unknown gives false here and in allowsPasteWithoutTarget, so the two are not opposites: an
    // unreadable field is not called a password field, yet pasting without a target is still
    // refused.
    co_return (co_await fieldSecurity(pid, true)) == FieldSecurity::password;
}

QCoro::Task<bool> MacTextContext::allowsPasteWithoutTarget(qint32 pid)
{
    const FieldSecurity security = co_await fieldSecurity(pid, true);
    co_return security == FieldSecurity::ordinary;
}

QStringList MacTextContext::nameHints(const QStringList &words, bool includeContext) const
{
    // The given words go first, so they win over duplicates from the context and fill the limit
    // first. They skip the capital and digit filters below.
    QStringList candidates = words;
    if (includeContext) {
        static const QRegularExpression separators(QStringLiteral("[\\s\\p{P}]+"));
        // The spaces keep words from merging across the part borders, though a word with the caret
        // inside it becomes two pieces.
        const QString joined = before + QLatin1Char(' ') + selected + QLatin1Char(' ') + after;
        for (const auto &piece : joined.split(separators, Qt::SkipEmptyParts)) {
            // With " Alpha " given and "ALPHA Beta X42 Io gamma" as context, Io is too short,
            // gamma lacks a capital and X42 has a digit. ALPHA repeats a given word, so the result
            // is Alpha, Beta.
            if (textunits::characterCount(piece) <= 2 || !piece.at(0).isUpper())
                continue;
            if (std::any_of(piece.cbegin(), piece.cend(), [](QChar c) { return c.isDigit(); }))
                continue;
            candidates << piece;
        }
    }
    QStringList kept;
    QSet<QString> seen;
    for (const auto &word : candidates) {
        const QString trimmed = word.trimmed();
        if (trimmed.isEmpty() || textunits::characterCount(trimmed) > 64)
            continue;
        // Duplicates are found without regard to case, and the first spelling is the one kept.
        const QString key = trimmed.toLower();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        kept << trimmed;
        if (kept.size() == 100)
            break;
    }
    return kept;
}

} // namespace vesko

/*
 * Reads the text around the caret in another application's focused field through AT-SPI, and
 * classifies that field before text goes into it. A capture passes the application check, then the
 * field check, then reads value and selection and cuts them into parts; a failure at one of these
 * steps gives no context. captureWithRetry() steers that path through the static messagingTimeout
 * and didTimeOut of AtspiAccessibility. The fieldSecurity() path takes its timeouts as arguments
 * instead, and its coroutine forms run the blocking calls through AtspiAccessibility::quick().
 */
#include "textcontext.h"

#include "clock.h"
#include "terminalecho.h"

#include "textunits.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace vesko {

namespace {
// Matched as substrings of the lower-cased identity, so entries must be lower case. A short entry
// reaches far: "bank" matches any identity that contains those four letters.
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

// Matched as substrings of the lower-cased accessible id and description, so entries must be lower
// case here too.
const QStringList &excludedFieldWords()
{
    static const QStringList words{QStringLiteral("omnibox"), QStringLiteral("urlbar"),
                                   QStringLiteral("address and search"), QStringLiteral("password"),
                                   QStringLiteral("пароль")};
    return words;
}

// Reads the focused element and the context once; the retry wrapper repeats it.
std::optional<TextContext> captureOnce(qint32 pid, const QString &bundleID)
{
    TextContext::enableManualAccessibility(pid);
    const auto app = AtspiElement::application(pid, AtspiAccessibility::messagingTimeout);
    const auto field = AtspiAccessibility::copyElement(app, QStringLiteral("focused-object"));
    if (!field || !TextContext::isEligibleField(*field))
        return std::nullopt;
    const auto value = AtspiAccessibility::copyString(*field, QStringLiteral("text"));
    if (!value || value->size() > TextContext::valueUnitLimit)
        return std::nullopt;
    const auto range = AtspiAccessibility::selectedRange(*field);
    // Value and selection come from separate calls, so the text may change between them.
    // fillParts() slices by this range without checking it, so a range that does not fit must stop
    // here.
    if (!range || !textunits::rangeFits(*value, *range))
        return std::nullopt;
    TextContext context;
    context.pid = pid;
    context.bundleID = bundleID;
    TextContext::fillParts(context, *value, *range, TextContext::showsPlaceholder(*value, *field));
    context.domain = TextContext::domainOf(*field);
    return context;
}
} // namespace

QString TextContext::name(FieldSecurity security)
{
    switch (security) {
    case FieldSecurity::password: return QStringLiteral("password");
    case FieldSecurity::ordinary: return QStringLiteral("ordinary");
    case FieldSecurity::hidden: return QStringLiteral("hidden");
    case FieldSecurity::noField: return QStringLiteral("no-field");
    case FieldSecurity::unknown: break;
    }
    return QStringLiteral("unknown");
}

QHash<qint32, double> &TextContext::manualAccessibilityEnabledAt()
{
    static QHash<qint32, double> map;
    return map;
}

bool TextContext::isExcludedApplication(const QString &bundleID)
{
    const QString lower = bundleID.toLower();
    for (const auto &word : excludedApplicationWords())
        if (lower.contains(word))
            return true;
    return false;
}

bool TextContext::isEligibleField(const AtspiElement &given)
{
    // Works on a copy so that the caller's element keeps its timeout. The copy takes the current
    // messagingTimeout, which lets the longer second attempt of captureWithRetry() reach these
    // reads too.
    AtspiElement element = given;
    element.timeout = AtspiAccessibility::messagingTimeout;
    if (AtspiAccessibility::copyString(element, QStringLiteral("text-role")) == QStringLiteral("password text"))
        return false;
    // Only an explicit true rejects the field; a property that gives no answer does not.
    if (AtspiAccessibility::copyBool(element, QStringLiteral("protected-content")) == true)
        return false;
    QStringList parts;
    for (const auto *attribute : {"accessible-id", "description"})
        if (auto text = AtspiAccessibility::copyString(element, QLatin1String(attribute)))
            parts << *text;
    const QString joined = parts.join(QLatin1Char(' ')).toLower();
    for (const auto &word : excludedFieldWords())
        if (joined.contains(word))
            return false;
    return true;
}

bool TextContext::isPageItself(const AtspiElement &element)
{
    // Needs an explicit false: a page that gives no answer about typing is not taken for the page
    // itself.
    return AtspiAccessibility::copyString(element, QStringLiteral("role")) == QLatin1String("document web")
        && AtspiAccessibility::copyBool(element, QStringLiteral("takes-typing")) == false;
}

bool TextContext::isControlWithoutText(const AtspiElement &element)
{
    static const QStringList controls{QStringLiteral("push button"),     QStringLiteral("toggle button"),
                                      QStringLiteral("check box"),       QStringLiteral("radio button"),
                                      QStringLiteral("menu item"),       QStringLiteral("check menu item"),
                                      QStringLiteral("radio menu item"), QStringLiteral("page tab"),
                                      QStringLiteral("slider")};
    const auto role = AtspiAccessibility::copyString(element, QStringLiteral("role"));
    // Here a missing answer counts as "takes no typing", unlike in isPageItself(), so a listed
    // role is enough unless the element says that it takes typing.
    return role && controls.contains(*role) && AtspiAccessibility::copyBool(element, QStringLiteral("takes-typing")) != true;
}

bool TextContext::showsPlaceholder(const QString &value, const AtspiElement &element)
{
    // An empty value needs no placeholder check, which saves a call to the application.
    if (value.isEmpty())
        return false;
    const auto placeholder = AtspiAccessibility::copyString(element, QStringLiteral("placeholder-text"));
    return placeholder && textunits::sameUnits(*placeholder, value);
}

std::optional<QString> TextContext::domainOf(const AtspiElement &start, Clock &clock)
{
    const Duration begin = clock.uptimeNow();
    std::optional<AtspiElement> element = start;
    // Climbs from the field through its parents, at most 8 elements. The 150 ms limit is checked
    // only between elements, so a slow call can run past it.
    for (int visited = 0; element && visited < 8 && clock.uptimeNow() - begin < 150ms; ++visited) {
        if (const std::optional<QUrl> address = AtspiAccessibility::copyURL(*element)) {
            const QUrl &url = *address;
            const QString scheme = url.scheme().toLower();
            if (url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"))) {
                if (url.host().isEmpty())
                    return std::nullopt;
                return url.host().toLower();
            }
        }
        element = AtspiAccessibility::copyElement(*element, QStringLiteral("parent"));
    }
    return std::nullopt;
}

void TextContext::enableManualAccessibility(qint32)
{
    // Electron and Chromium on Linux follow org.a11y.Status.IsEnabled; there is no per-process
    // switch to flip.
}

void TextContext::fillParts(TextContext &context, const QString &value, const AtspiTextRange &range, bool placeholder)
{
    // The placeholder is not the user's text, so the context is that of an empty field.
    if (placeholder) {
        context.before.clear();
        context.selected.clear();
        context.after.clear();
        return;
    }
    const qint64 end = range.location + range.length;
    // The text before is cut to its last characters and the text after to its first, which keeps
    // what is nearest to the caret. With the value "abcdef" and the range {2, 3} the parts are
    // "ab", "cde" and "f", limits permitting.
    context.before = textunits::lastCharacters(value.left(range.location), beforeLimit);
    context.selected = textunits::firstCharacters(value.mid(range.location, range.length), selectedLimit);
    context.after = textunits::firstCharacters(value.mid(end), afterLimit);
}

std::optional<TextContext> TextContext::capture(qint32 pid, WindowSystem &windows)
{
    const auto app = windows.application(pid);
    if (!app)
        return std::nullopt;
    if (isExcludedApplication(app->identity))
        return std::nullopt;
    return captureOnce(pid, app->identity);
}

std::optional<TextContext> TextContext::captureWithRetry(qint32 pid, WindowSystem &windows)
{
    // The first attempt is short so that a responsive application costs little time. didTimeOut is
    // cleared before each attempt so that it speaks for that attempt alone.
    AtspiAccessibility::messagingTimeout = 0.15f;
    AtspiAccessibility::didTimeOut = false;
    auto result = capture(pid, windows);
    // Only a timeout earns the longer attempt; a field that was refused or missing would give the
    // same answer again. The second result replaces the first, even when it is none.
    if (AtspiAccessibility::didTimeOut) {
        AtspiAccessibility::messagingTimeout = 1.0f;
        AtspiAccessibility::didTimeOut = false;
        result = capture(pid, windows);
    }
    // Puts the short timeout back for later callers, which read the same static value.
    AtspiAccessibility::messagingTimeout = 0.15f;
    AtspiAccessibility::didTimeOut = false;
    return result;
}

TextContext::FieldSecurity TextContext::fieldSecurity(qint32 pid, double timeout)
{
    // A terminal whose program reads a line with the echo off asks for a password, whatever
    // its accessibility shows.
    if (terminalecho::asksForPassword(pid))
        return FieldSecurity::password;
    if (!AtspiAccessibility::isTrusted())
        return FieldSecurity::unknown;
    const auto app = AtspiElement::application(pid, timeout);
    QVariant focused;
    const AtspiError focusError = AtspiAccessibility::copyRaw(app, QStringLiteral("focused-object"), focused);
    // Kept apart from the other errors: the application does not implement the query at all, so
    // this is a lasting answer, whereas unknown may be asked again.
    if (focusError == AtspiError::notImplemented)
        return FieldSecurity::hidden;
    // Success alone is not enough: a value of another type would turn into a default element
    // below.
    if (focusError != AtspiError::success || focused.metaType() != QMetaType::fromType<AtspiElement>())
        return FieldSecurity::unknown;
    std::optional<AtspiElement> field = focused.value<AtspiElement>();
    field->timeout = timeout;
    QVariant textRole;
    const AtspiError error = AtspiAccessibility::copyRaw(*field, QStringLiteral("text-role"), textRole);
    if (error == AtspiError::cannotComplete)
        return FieldSecurity::unknown;
    // noValue and attributeUnsupported only mean that the field has no text role, so the checks go
    // on. After other errors the role was not learned, and calling the field ordinary could let a
    // password field through.
    if (error != AtspiError::success && error != AtspiError::noValue && error != AtspiError::attributeUnsupported)
        return FieldSecurity::unknown;
    if (error == AtspiError::success && textRole.toString() == QLatin1String("password text"))
        return FieldSecurity::password;
    // The page itself or a button with the focus: no field has the caret.
    if (isPageItself(*field) || isControlWithoutText(*field))
        return FieldSecurity::noField;
    // Without an explicit true the field counts as ordinary, also when the property gives no
    // answer.
    return AtspiAccessibility::copyBool(*field, QStringLiteral("protected-content")) == true ? FieldSecurity::password
                                                                                  : FieldSecurity::ordinary;
}

QCoro::Task<TextContext::FieldSecurity> TextContext::fieldSecurity(qint32 pid, bool retry)
{
    auto work = [pid] { return fieldSecurity(pid, 0.15); };
    auto result = co_await AtspiAccessibility::quick(std::move(work));
    // Only unknown is asked again, with 0.6 s in place of 0.15 s; the other answers are final.
    if (result == FieldSecurity::unknown && retry) {
        auto work2 = [pid] { return fieldSecurity(pid, 0.6); };
        result = co_await AtspiAccessibility::quick(std::move(work2));
    }
    co_return result;
}

QCoro::Task<bool> TextContext::focusOffersNoText(qint32 pid)
{
    auto work = [pid] {
        const auto app = AtspiElement::application(pid, 0.3);
        const auto focused = AtspiAccessibility::copyElement(app, QStringLiteral("focused-object"), 0.3);
        if (!focused)
            return false;
        // True only when the focused object explicitly says that it has no text. No focused
        // object, or no answer, gives false, so a failed read is not taken for a lack of text.
        AtspiElement field = *focused;
        field.timeout = 0.3;
        return AtspiAccessibility::copyBool(field, QStringLiteral("has-text")) == false;
    };
    co_return co_await AtspiAccessibility::quick(std::move(work));
}

QCoro::Task<bool> TextContext::isPasswordField(qint32 pid)
{
    co_return (co_await fieldSecurity(pid, true)) == FieldSecurity::password;
}

// Ordinary alone allows the paste: password, hidden, noField and a still unknown answer after the
// retry all refuse it.
QCoro::Task<bool> TextContext::allowsPasteWithoutTarget(qint32 pid)
{
    const FieldSecurity security = co_await fieldSecurity(pid, true);
    co_return security == FieldSecurity::ordinary;
}

QStringList TextContext::nameHints(const QStringList &words, bool includeContext) const
{
    // The given words go first, so they take places under the cap of 100 before the context does,
    // and their spelling wins over a context word that differs only in case.
    QStringList candidates = words;
    if (includeContext) {
        // Splits at whitespace and punctuation: "Anna-Maria" gives "Anna" and "Maria".
        static const QRegularExpression separators(QStringLiteral("[\\s\\p{P}]+"));
        const QString joined = before + QLatin1Char(' ') + selected + QLatin1Char(' ') + after;
        for (const auto &piece : joined.split(separators, Qt::SkipEmptyParts)) {
            // Keeps likely names: more than two characters and a capital first letter. The digit
            // check after it drops pieces such as "Covid19".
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
        // Duplicates are found without regard to case, but the first spelling is the one kept:
        // "Anna" followed by "ANNA" leaves "Anna".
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

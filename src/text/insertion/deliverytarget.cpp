#include "deliverytarget.h"

#include "editableinsertion.h"

#include "async.h"
#include "clock.h"
#include "logging.h"
#include "textunits.h"

#include <QCoreApplication>

#include <tuple>

namespace vesko {

VESKO_LOGGING_CATEGORY(lcDelivery, "Delivery")

using namespace textunits;

namespace {
// One body with the shared time-out; a cannot-complete read gets one retry at 1.0 s.
// `timedOut`, when given, tells whether the retry timed out too (the application too busy to answer).
template<typename F>
auto withRetry(F body, bool *timedOut = nullptr) -> std::invoke_result_t<F>
{
    AtspiAccessibility::messagingTimeout = 0.15f;
    AtspiAccessibility::didTimeOut = false;
    auto result = body();
    if (AtspiAccessibility::didTimeOut) {
        AtspiAccessibility::messagingTimeout = 1.0f;
        AtspiAccessibility::didTimeOut = false;
        result = body();
    }
    if (timedOut)
        *timedOut = AtspiAccessibility::didTimeOut;
    AtspiAccessibility::messagingTimeout = 0.15f;
    AtspiAccessibility::didTimeOut = false;
    return result;
}

// A change to the program's text, made once with the longer time-out: a slow program may take
// it though its answer comes late, and a second call would insert or delete twice.
template <typename F>
auto once(F body, bool &late) -> std::invoke_result_t<F>
{
    AtspiAccessibility::messagingTimeout = 1.0f;
    AtspiAccessibility::didTimeOut = false;
    auto result = body();
    late = AtspiAccessibility::didTimeOut;
    AtspiAccessibility::messagingTimeout = 0.15f;
    AtspiAccessibility::didTimeOut = false;
    return result;
}

// How many times a read that timed out (with its retry) is made before it counts as failed.
constexpr int kSlowReadAttempts = 3;

QCoro::Task<bool> answered(bool value)
{
    co_return value;
}

AtspiElement withTimeout(AtspiElement element)
{
    element.timeout = AtspiAccessibility::messagingTimeout;
    return element;
}

QString replaceUnits(const QString &text, const AtspiTextRange &range, const QString &with)
{
    QString out = text;
    out.replace(range.location, range.length, with);
    return out;
}
} // namespace

TextDeliveryTarget::TextDeliveryTarget(qint32 pid, QString name, Captured captured, Environment environment)
    : pid(pid)
    , name(std::move(name))
    , element(captured.element)
    , m_env(environment)
    , m_expected(captured.text)
    , m_range(captured.range)
    , m_expectedIsPlaceholder(captured.placeholder)
    , m_terminal(captured.terminal)
    , m_singleLine(captured.singleLine)
{
    if (!m_env.ownPid)
        m_env.ownPid = qint32(QCoreApplication::applicationPid());
}

// Bodies

std::optional<TextDeliveryTarget::Captured> TextDeliveryTarget::readCaptured(qint32 pid, bool excluded, bool *timedOut)
{
    return withRetry([&]() -> std::optional<Captured> {
        const auto app = AtspiElement::application(pid, AtspiAccessibility::messagingTimeout);
        const auto focused = AtspiAccessibility::copyElement(app, QStringLiteral("focused-object"));
        if (!focused || excluded || !TextContext::isEligibleField(*focused) || TextContext::isPageItself(*focused))
            return std::nullopt;
        const auto value = AtspiAccessibility::copyString(*focused, QStringLiteral("text"));
        if (!value || value->size() >= TextContext::valueUnitLimit + 1)
            return std::nullopt;
        const auto range = AtspiAccessibility::selectedRange(*focused);
        if (!range || !rangeFits(*value, *range))
            return std::nullopt;
        if (AtspiAccessibility::pidOf(*focused) != pid)
            return std::nullopt;
        const bool placeholder = range->location == 0 && range->length == 0
            && TextContext::showsPlaceholder(*value, *focused);
        const bool terminal = AtspiAccessibility::copyString(*focused, QStringLiteral("role")) == QLatin1String("terminal");
        const bool singleLine = AtspiAccessibility::copyBool(*focused, QStringLiteral("single-line")).value_or(false);
        return Captured{*focused, *value, *range, placeholder, terminal, singleLine};
    }, timedOut);
}

TextDeliveryTarget::Observation TextDeliveryTarget::readObservation(const AtspiElement &element, qint32 pid,
                                                                    bool *timedOut)
{
    return withRetry([&] {
        Observation observation;
        const auto focused = AtspiAccessibility::copyElement(AtspiElement::application(pid, AtspiAccessibility::messagingTimeout),
                                                QStringLiteral("focused-object"));
        if (!focused || !(*focused == element))
            return observation;
        observation.focused = true;
        std::tie(observation.value, observation.range) = AtspiAccessibility::textAndSelection(withTimeout(element));
        return observation;
    }, timedOut);
}

bool TextDeliveryTarget::readIsFocused(const AtspiElement &element, qint32 pid)
{
    return withRetry([&] {
        const auto focused = AtspiAccessibility::copyElement(AtspiElement::application(pid, AtspiAccessibility::messagingTimeout),
                                                QStringLiteral("focused-object"));
        return focused && *focused == element;
    });
}

std::optional<QString> TextDeliveryTarget::readValue(const AtspiElement &element)
{
    return withRetry([&] { return AtspiAccessibility::copyString(withTimeout(element), QStringLiteral("text")); });
}

std::optional<QString> TextDeliveryTarget::readDocumentText(const AtspiElement &element, qint32 pid)
{
    return withRetry([&]() -> std::optional<QString> {
        if (auto text = AtspiAccessibility::copyString(withTimeout(element), QStringLiteral("document-text")))
            return text;
        // The caret's paragraph may be a new object by now.
        const auto focused = AtspiAccessibility::copyElement(AtspiElement::application(pid, AtspiAccessibility::messagingTimeout),
                                                QStringLiteral("focused-object"));
        if (!focused)
            return std::nullopt;
        return AtspiAccessibility::copyString(*focused, QStringLiteral("document-text"));
    });
}

bool TextDeliveryTarget::documentHoldsInsertion(const std::optional<QString> &document, const QString &fullValue)
{
    if (!document || fullValue.trimmed().isEmpty())
        return false;
    const QString normalized = foldRewrites(*document);
    const QString folded = foldRewrites(fullValue);
    if (normalized.contains(folded))
        return true;
    // A paragraph's trailing space may be dropped, as in a single field.
    QString trimmed = folded;
    while (!trimmed.isEmpty() && trimmed.back() == u' ')
        trimmed.chop(1);
    return !trimmed.isEmpty() && (normalized.contains(trimmed + u'\n') || normalized.endsWith(trimmed));
}

int TextDeliveryTarget::writeSelectedRange(const AtspiElement &element, const AtspiTextRange &range)
{
    return withRetry([&] {
        return int(AtspiAccessibility::setRaw(withTimeout(element), QStringLiteral("text-selection"), QVariant::fromValue(range)));
    });
}

TextContext TextDeliveryTarget::readContext(const AtspiElement &element, qint32 pid, const QString &bundleID,
                                                  const QString &text, const AtspiTextRange &range)
{
    return withRetry([&] {
        TextContext context;
        context.pid = pid;
        context.bundleID = bundleID;
        const auto target = withTimeout(element);
        context.domain = TextContext::domainOf(target);
        TextContext::fillParts(context, text, range, TextContext::showsPlaceholder(text, target));
        return context;
    });
}

bool TextDeliveryTarget::accessibilityRecentlyEnabled(qint32 pid, Clock &clock)
{
    const auto &map = TextContext::manualAccessibilityEnabledAt();
    const auto it = map.constFind(pid);
    return it != map.constEnd() && toSeconds(clock.uptimeNow()) - it.value() < 1.0;
}

// Capture and accessors

QCoro::Task<TextDeliveryTarget::Pointer> TextDeliveryTarget::capture(qint32 pid, Environment environment,
                                                                    std::function<bool()> keepTrying)
{
    AtspiAccessibility::enqueue([pid] { TextContext::enableManualAccessibility(pid); });
    const auto app = environment.windows->application(pid);
    const QString identity = app ? app->identity : QString();
    const bool excluded = TextContext::isExcludedApplication(identity);
    auto work = [pid, excluded] {
        bool timedOut = false;
        auto captured = readCaptured(pid, excluded, &timedOut);
        return std::pair{captured, timedOut};
    };
    auto attempt = co_await AtspiAccessibility::quick(work);
    std::optional<Captured> captured = attempt.first;
    bool timedOut = attempt.second;
    // A loaded program answers late; its field is still the one it was while the caller waits
    // (a recording goes on), so the reads go on until it answers or the caller stops.
    int attempts = 1;
    while (!captured && timedOut && keepTrying && keepTrying()) {
        ++attempts;
        attempt = co_await AtspiAccessibility::run(work);
        captured = attempt.first;
        timedOut = attempt.second;
    }
    if (attempts > 1)
        qCInfo(lcDelivery, "Target capture took %d attempts: captured=%d", attempts, int(captured.has_value()));
    if (!captured) {
        Clock *clock = environment.clock;
        auto work2 = [pid, clock] { return accessibilityRecentlyEnabled(pid, *clock); };
        const bool recent = co_await AtspiAccessibility::run(std::move(work2));
        if (!recent)
            co_return {};
        co_await sleepFor(*clock, 250ms);
        auto work3 = [pid, excluded] { return readCaptured(pid, excluded); };
        captured = co_await AtspiAccessibility::quick(std::move(work3));
        if (!captured)
            co_return {};
    }
    const QString name = app && !app->name.isEmpty() ? app->name : QStringLiteral("приложении");
    Pointer target(new TextDeliveryTarget(pid, name, *captured, environment));
    qCInfo(lcDelivery, "Captured target: placeholder=%d", int(captured->placeholder));
    co_return target;
}

namespace {
/// The rest of a terminal's caret line, blank when nothing follows the caret on it.
QString restOfLine(const QString &screen, qint64 from)
{
    from = std::clamp<qint64>(from, 0, screen.size());
    const qsizetype end = screen.indexOf(u'\n', from);
    const QString rest = screen.mid(from, end < 0 ? -1 : end - from);
    return rest.trimmed().isEmpty() ? QString() : rest;
}

QString withoutWhitespace(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!c.isSpace())
            out += c;
    return out;
}
} // namespace

bool TextDeliveryTarget::caretAtEnd() const
{
    if (m_terminal)
        return m_range.length == 0 && restOfLine(m_expected, m_range.location).isEmpty();
    return !m_expectedIsPlaceholder && m_range.length == 0 && m_range.location == m_expected.size();
}

QString TextDeliveryTarget::textAfterSelection() const
{
    if (m_expectedIsPlaceholder)
        return {};
    const qint64 start = std::min<qint64>(m_range.location + m_range.length, m_expected.size());
    if (m_terminal)
        return restOfLine(m_expected, start);
    return firstCharacters(m_expected.mid(start), 2000);
}

QString TextDeliveryTarget::textBeforeCaret() const
{
    if (m_terminal)
        return typedOnPromptLine(m_expected, m_range.location);
    return lastCharacters(m_expected.left(m_range.location), TextContext::beforeLimit);
}

QString TextDeliveryTarget::typedOnPromptLine(const QString &screen, qint64 caret)
{
    caret = std::clamp<qint64>(caret, 0, screen.size());
    qsizetype lineStart = screen.lastIndexOf(u'\n', caret > 0 ? caret - 1 : 0) + 1;
    QString line = caret > 0 ? screen.mid(lineStart, caret - lineStart) : QString();
    // Konsole counts its caret in whole screen rows while its text drops what ends them: a
    // caret that lands past the text's lines stands on the last line that holds anything.
    if (line.trimmed().isEmpty() && screen.mid(caret).trimmed().isEmpty()) {
        qsizetype end = screen.size();
        while (end > 0 && screen.at(end - 1).isSpace())
            --end;
        lineStart = screen.lastIndexOf(u'\n', end > 0 ? end - 1 : 0) + 1;
        line = end > 0 ? screen.mid(lineStart, end - lineStart) + screen.mid(end, screen.indexOf(u'\n', end) - end) : QString();
    }
    static const QStringList marks{QStringLiteral("$ "), QStringLiteral("# "), QStringLiteral("% "), QStringLiteral("> "),
                                   QStringLiteral("❯ "), QStringLiteral("➜ "), QStringLiteral("λ ")};
    qsizetype after = -1;
    for (const QString &mark : marks) {
        const qsizetype at = line.lastIndexOf(mark);
        if (at >= 0)
            after = std::max(after, at + mark.size());
    }
    return after < 0 ? QString() : line.mid(after);
}

bool TextDeliveryTarget::terminalShows(const std::optional<QString> &screen, const QString &before, const QString &text)
{
    // Where the caret stood cannot be trusted (Konsole counts it in whole rows, its text
    // without their ends): the screen shows the text once more than it did.
    const QString wanted = withoutWhitespace(text);
    if (!screen || wanted.isEmpty())
        return false;
    return withoutWhitespace(*screen).count(wanted) > withoutWhitespace(before).count(wanted);
}

QCoro::Task<TextContext> TextDeliveryTarget::textContext()
{
    const auto app = m_env.windows->application(pid);
    const QString identity = app ? app->identity : QString();
    auto work = [el = element, p = pid, identity, text = m_expected, range = m_range] {
        return readContext(el, p, identity, text, range);
    };
    co_return co_await AtspiAccessibility::quick(std::move(work));
}

bool TextDeliveryTarget::frontmostIsTarget()
{
    return m_env.windows->frontmostPid() == pid;
}

QCoro::Task<bool> TextDeliveryTarget::isFocused()
{
    if (!frontmostIsTarget())
        co_return false;
    auto work4 = [el = element, p = pid] { return readIsFocused(el, p); };
    co_return co_await AtspiAccessibility::quick(std::move(work4));
}

bool TextDeliveryTarget::sameText(const QString &a, const QString &b)
{
    return sameUnits(a, b);
}

// Validity

QCoro::Task<bool> TextDeliveryTarget::validityCheck(const OwnerCheck &ownerIsCurrent, bool record,
                                                  Unanswered unanswered)
{
    const bool beforeKey = unanswered == Unanswered::keepsThePassedCheck;
    auto fail = [&](const char *reason) {
        if (record)
            m_lastFailure = QString::fromLatin1(reason);
        if (beforeKey)
            qCInfo(lcDelivery, "The check before the paste key failed: %s", reason);
        return false;
    };
    if (record)
        m_lastFailure.reset();
    if (!ownerIsCurrent())
        co_return fail("owner-changed");
    if (!frontmostIsTarget())
        co_return fail("application-not-foreground");
    auto work5 = [el = element, p = pid] {
        bool timedOut = false;
        auto observation = readObservation(el, p, &timedOut);
        return std::pair{observation, timedOut};
    };
    auto attempt = co_await AtspiAccessibility::quick(work5);
    // A loaded program that did not answer is asked again, a few times, before its field
    // counts as gone. Before the key it is not: the key would only wait longer.
    const int attempts = beforeKey ? 1 : kSlowReadAttempts;
    for (int again = 0; attempt.second && again < attempts - 1 && ownerIsCurrent(); ++again)
        attempt = co_await AtspiAccessibility::run(work5);
    if (attempt.second && beforeKey) {
        // Just before the key, a program too busy to answer has not moved its focus either: it
        // handles the person's input no sooner than our key. While it is still in front, the
        // check that passed for this paste stands; the reads after the key confirm it.
        if (!ownerIsCurrent())
            co_return fail("owner-changed");
        if (!frontmostIsTarget())
            co_return fail("application-not-foreground");
        qCInfo(lcDelivery, "The program did not answer the check before the paste key; still in front, the key goes");
        co_return true;
    }
    const Observation &observation = attempt.first;
    if (!observation.focused)
        co_return fail("field-not-focused");
    if (!observation.value || !sameText(m_expected, *observation.value))
        co_return fail("field-value-changed");
    if (!observation.range || !(*observation.range == m_range))
        co_return fail("selection-changed");
    co_return true;
}

QCoro::Task<bool> TextDeliveryTarget::stillMatches(OwnerCheck ownerIsCurrent)
{
    co_return co_await validityCheck(ownerIsCurrent, false);
}

QCoro::Task<bool> TextDeliveryTarget::checkBeforeKey(OwnerCheck ownerIsCurrent)
{
    co_return co_await validityCheck(ownerIsCurrent, false, Unanswered::keepsThePassedCheck);
}

// Delivery

QString TextDeliveryTarget::withoutTrailingSpace(QString text) const
{
    // A cell or a one-line field stores the space after the last word with its value (a
    // search, a subject, a name); the next dictation's join puts one in front where it goes on.
    if (m_singleLine && textAfterSelection().isEmpty())
        while (text.endsWith(u' ') && text.size() > 1)
            text.chop(1);
    return text;
}

QCoro::Task<bool> TextDeliveryTarget::deliver(QString text, TextInserter *inserter, std::optional<QByteArray> richText,
                                                 bool joinsPrecedingText, OwnerCheck ownerIsCurrent, bool deviceOnly)
{
    const bool passed1 = co_await validityCheck(ownerIsCurrent, true);
    if (!passed1)
        co_return false;
    text = withoutTrailingSpace(std::move(text));
    const bool joins = joinsPrecedingText && !richText && caretAtEnd();
    if (!joins) {
        m_checkedNow = true;
        co_return co_await pasteAndConfirm(text, inserter, richText, 0, ownerIsCurrent, deviceOnly);
    }

    const QString before = textBeforeCaret();
    const DictatedTextJoin joined = joinDictatedText(text, before, QString(), QString());
    // A terminal's line takes no selection: what precedes the caret stays, the text follows it.
    const QString separator = m_terminal && !joined.replacedWhitespace.isEmpty() ? QString() : joined.separator;
    const QString pasted = separator + joined.text;
    const qint64 separatorUnits = separator.size();
    const qint64 run = m_terminal ? 0 : joined.replacedWhitespace.size();
    if (run == 0) {
        m_checkedNow = true;
        co_return co_await pasteAndConfirm(pasted, inserter, std::nullopt, separatorUnits, ownerIsCurrent, deviceOnly);
    }

    const AtspiTextRange saved = m_range;
    m_range = AtspiTextRange{saved.location - run, run};
    const bool passed2 = co_await writeSelection();
    if (!passed2) {
        m_range = saved;
        co_return false;
    }
    const bool passed3 = co_await awaitSelection(SelectionWait::delivery, ownerIsCurrent);
    if (!passed3) {
        m_range = saved;
        co_return false;
    }
    co_return co_await pasteAndConfirm(pasted, inserter, std::nullopt, separatorUnits, ownerIsCurrent, deviceOnly);
}

QCoro::Task<bool> TextDeliveryTarget::writeSelection()
{
    auto work6 = [el = element, r = m_range] { return writeSelectedRange(el, r); };
    const int code = co_await AtspiAccessibility::quick(std::move(work6));
    if (code != 0) {
        m_lastFailure = QStringLiteral("selection-write-") + QString::number(code);
        co_return false;
    }
    co_return true;
}

QCoro::Task<bool> TextDeliveryTarget::awaitSelection(SelectionWait mode, const OwnerCheck &ownerIsCurrent)
{
    const Duration t0 = m_env.clock->uptimeNow();
    while (true) {
        if (mode == SelectionWait::replacement && (!ownerIsCurrent() || !frontmostIsTarget())) {
            m_lastFailure = QStringLiteral("replacement-changed-while-selecting");
            co_return false;
        }
        auto work7 = [el = element, p = pid] { return readObservation(el, p); };
        const auto observation = co_await AtspiAccessibility::quick(std::move(work7));
        const bool unchanged = observation.focused && observation.value && sameText(*observation.value, m_expected);
        if (mode == SelectionWait::delivery) {
            if (observation.range && *observation.range == m_range)
                co_return true;
            if (!ownerIsCurrent() || !frontmostIsTarget() || !unchanged) {
                m_lastFailure = QStringLiteral("selection-not-acknowledged");
                co_return false;
            }
        } else {
            if (!unchanged) {
                m_lastFailure = QStringLiteral("replacement-changed-while-selecting");
                co_return false;
            }
            if (observation.range && *observation.range == m_range)
                co_return true;
        }
        if (m_env.clock->uptimeNow() >= t0 + 500ms)
            break;
        const bool passed4 = co_await sleepFor(*m_env.clock, 20ms, cancelToken);
        if (!passed4) {
            m_lastFailure = QStringLiteral("cancelled");
            co_return false;
        }
    }
    m_lastFailure = QStringLiteral("selection-not-acknowledged");
    co_return false;
}

void TextDeliveryTarget::promote(const QString &value, const AtspiTextRange &range)
{
    m_expected = value;
    m_range = range;
    m_pendingInsertion.reset();
    m_expectedIsPlaceholder = false;
    m_inserted = true;
}

QCoro::Task<bool> TextDeliveryTarget::pasteAndConfirm(QString text, TextInserter *inserter,
                                                         std::optional<QByteArray> richText, qint64 prefixUnits,
                                                         OwnerCheck ownerIsCurrent, bool deviceOnly)
{
    // Checked by the caller in this same turn: the first check before the paste is that one.
    bool checked = std::exchange(m_checkedNow, false);
    if (cancelToken.isCancelled()) {
        m_lastFailure = QStringLiteral("cancelled");
        co_return false;
    }
    Clock &clock = *m_env.clock;
    const Duration t0 = clock.uptimeNow();
    const QString fullValue = m_expectedIsPlaceholder ? text : replaceUnits(m_expected, m_range, text);

    // A native window of a Wayland session takes no synthetic keys: its field gets the text
    // through its EditableText at once, and what that cannot place waits on the clipboard.
    if (!m_env.windows->canDeliver(pid)) {
        const AtspiTextRange insertion{m_range.location + prefixUnits, qint64(text.size()) - prefixUnits};
        auto work = [el = element] {
            return withRetry([&] { return AtspiAccessibility::copyBool(withTimeout(el), QStringLiteral("editable")); });
        };
        const bool editable = (co_await AtspiAccessibility::quick(std::move(work))).value_or(false);
        if (editable && ownerIsCurrent() && frontmostIsTarget()) {
            const bool inserted = co_await insertThroughEditableText(text, fullValue, insertion, t0);
            if (inserted)
                co_return true;
            // The field changed, though not as expected: never a second copy of what may be there.
            if (m_lastFailure == QLatin1String("unconfirmed-editable"))
                co_return false;
        }
        // Taken and dropped (gnome-text-editor's view), or no way in: the text waits on the
        // clipboard and the panel says so.
        inserter->copyOnly(text);
        m_lastFailure = QStringLiteral("copy-only");
        co_return false;
    }
    // A program whose paste key did nothing before takes the text through its EditableText at
    // once, rather than after the wait for a paste that does not come; the clipboard stays the
    // user's.
    if (!richText && !m_expectedIsPlaceholder && inserter->pasteIgnoredBy(pid)) {
        const bool valid = checked ? ownerIsCurrent() : co_await stillMatches(ownerIsCurrent);
        if (valid && frontmostIsTarget()) {
            const AtspiTextRange insertion{m_range.location + prefixUnits, qint64(text.size()) - prefixUnits};
            const bool inserted = co_await insertThroughEditableText(text, fullValue, insertion, t0);
            if (inserted)
                co_return true;
            // The field changed, though not as expected: never a second copy.
            if (m_lastFailure == QLatin1String("unconfirmed-editable"))
                co_return false;
            // Refused or dropped: the paste is tried again, as for any program.
            inserter->forgetPasteIgnored(pid);
            m_lastFailure.reset();
        }
        checked = false;
    }
    // The inserter calls back into this target; the lambda lives in this frame. Its first call
    // is the check before the offer (made by the caller when `checked`), the next the one
    // before the key.
    auto calls = std::make_shared<int>(0);
    auto stillValid = [this, ownerIsCurrent, checked, calls]() {
        if ((*calls)++ > 0)
            return checkBeforeKey(ownerIsCurrent);
        return checked ? answered(ownerIsCurrent()) : stillMatches(ownerIsCurrent);
    };
    auto operation = co_await inserter->pasteAndWaitForKey(text, richText, pid, stillValid, deviceOnly);
    m_lastOperation = operation;
    if (!operation) {
        m_lastFailure = inserter->lastFailure().value_or(QStringLiteral("offer-failed"));
        co_return false;
    }
    const AtspiTextRange insertion{m_range.location + prefixUnits, qint64(text.size()) - prefixUnits};
    m_pendingInsertion = PendingInsertion{fullValue, insertion};
    const Duration p0 = clock.uptimeNow();
    std::optional<Duration> providedAt;
    Duration slowAnswers{0};

    auto abandon = [&] {
        operation->outcome = PasteOutcome::cancelled;
        operation->finish();
    };
    while (true) {
        if (cancelToken.isCancelled() || !ownerIsCurrent() || operation->outcome == PasteOutcome::cancelled) {
            m_lastFailure = inserter->lastFailure().value_or(QStringLiteral("cancelled"));
            abandon();
            co_return false;
        }
        if (!providedAt && operation->provided())
            providedAt = clock.uptimeNow();
        const Duration asked = clock.uptimeNow();
        auto work8 = [el = element] { return readValue(el); };
        const auto value = co_await AtspiAccessibility::quick(std::move(work8));
        slowAnswers += std::max<Duration>(Duration::zero(), clock.uptimeNow() - asked - kQuickAnswer);
        if (text.contains(u'\n') && !matchInsertion(value, fullValue, insertion)) {
            // Lines became paragraphs of their own: the document holds what was inserted.
            auto work14 = [el = element, p = pid] { return readDocumentText(el, p); };
            const auto document = co_await AtspiAccessibility::quick(std::move(work14));
            if (documentHoldsInsertion(document, fullValue)) {
                if (operation->outcome != PasteOutcome::cancelled)
                    operation->outcome = PasteOutcome::contextConfirmed;
                qCInfo(lcDelivery, "Insertion confirmed in the document ms=%ld",
                       long(std::chrono::duration_cast<std::chrono::milliseconds>(clock.uptimeNow() - t0).count()));
                m_pendingInsertion.reset();
                m_inserted = true;
                co_return true;
            }
        }
        if (const auto match = matchInsertion(value, fullValue, insertion)) {
            if (operation->outcome != PasteOutcome::cancelled)
                operation->outcome = PasteOutcome::contextConfirmed;
            qCInfo(lcDelivery, "Insertion confirmed ms=%ld",
                   long(std::chrono::duration_cast<std::chrono::milliseconds>(clock.uptimeNow() - t0).count()));
            promote(match->first, match->second);
            co_return true;
        }
        // A terminal's screen shows the text where the caret stood, the shell's own redrawing
        // around it.
        if (m_terminal && terminalShows(value, m_expected, text)) {
            if (operation->outcome != PasteOutcome::cancelled)
                operation->outcome = PasteOutcome::contextConfirmed;
            qCInfo(lcDelivery, "Insertion confirmed on the terminal's screen ms=%ld",
                   long(std::chrono::duration_cast<std::chrono::milliseconds>(clock.uptimeNow() - t0).count()));
            promote(*value, AtspiTextRange{m_range.location, qint64(text.size())});
            co_return true;
        }
        const Duration remaining = confirmationDeadline(p0, providedAt, slowAnswers) - clock.uptimeNow();
        if (remaining <= Duration::zero())
            break;
        const bool passed5 = co_await sleepFor(clock, std::min<Duration>(remaining, 30ms), cancelToken);
        if (!passed5) {
            abandon();
            co_return false;
        }
    }
    if (operation->outcome == PasteOutcome::attempted)
        operation->outcome = PasteOutcome::unknown;
    auto work9 = [el = element] { return readValue(el); };
    const auto value = co_await AtspiAccessibility::quick(std::move(work9));
    auto work15 = [el = element] {
        return withRetry([&] { return AtspiAccessibility::copyBool(withTimeout(el), QStringLiteral("editable")); });
    };
    bool editable = false;
    // A paste the program asked the data of may well have arrived where no read shows it (a
    // terminal): never a second time.
    if (value && !m_expectedIsPlaceholder && sameText(*value, m_expected) && !operation->provided()
        && !operation->keepsText()) {
        const auto answer = co_await AtspiAccessibility::quick(std::move(work15));
        editable = answer.value_or(false);
    }
    if (editable && ownerIsCurrent() && frontmostIsTarget()) {
        // Nothing arrived: the field takes the text through its EditableText. The offer goes
        // first, and the user's clipboard comes back only after a while: a key the program
        // handles late pastes nothing, neither the text twice nor the user's own clipboard.
        operation->withdraw(PasteOperation::kWithdrawSettle);
        const bool inserted = co_await insertThroughEditableText(text, fullValue, insertion, t0);
        if (inserted) {
            inserter->rememberPasteIgnored(pid);
            co_return true;
        }
        // Neither the paste key nor the field's own insertion put it there: a copy, told.
        if (m_lastFailure == QLatin1String("editable-dropped")) {
            inserter->copyOnly(text);
            m_lastFailure = QStringLiteral("copy-only");
            co_return false;
        }
        if (!m_lastFailure)
            m_lastFailure = QStringLiteral("unconfirmed-unknown");
        co_return false;
    }
    qCInfo(lcDelivery,
           "Insertion unconfirmed: readable=%d actualUnits=%ld expectedUnits=%ld commonPrefix=%ld commonSuffix=%ld "
           "insertionStart=%ld insertionLength=%ld",
           int(value.has_value()), long(value ? value->size() : -1), long(fullValue.size()),
           long(value ? commonPrefixLength(*value, fullValue) : -1),
           long(value ? commonSuffixLength(*value, fullValue) : -1), long(insertion.location), long(insertion.length));
    m_lastFailure = QStringLiteral("unconfirmed-") + outcomeName(operation->outcome);
    co_return false;
}

Duration TextDeliveryTarget::confirmationDeadline(Duration pasted, std::optional<Duration> provided, Duration slowAnswers)
{
    Duration deadline = pasted + kConfirmationWindow;
    if (provided)
        deadline = std::max(deadline, *provided + kConfirmationWindow);
    return deadline + std::min<Duration>(slowAnswers, kSlowConfirmationLimit);
}

namespace {
// Whether the field shows `expected` as its program rewrote it (Gecko turns the space before
// the caret into U+00A0 and back once text follows; line ends come as the program keeps them):
// the value as read, with `range` moved onto it.
std::optional<std::pair<QString, AtspiTextRange>> showsRewritten(const QString &value, const QString &expected,
                                                                 const AtspiTextRange &range)
{
    if (!rangeFits(expected, range))
        return std::nullopt;
    if (sameUnits(value, expected))
        return std::pair{expected, range};
    QList<qsizetype> valueOrigins;
    QList<qsizetype> expectedOrigins;
    const QString foldedValue = foldRewrites(value, &valueOrigins);
    if (!sameUnits(foldedValue, foldRewrites(expected, &expectedOrigins)))
        return std::nullopt;
    // The range's ends in the folded text, then in the value.
    const qsizetype start = expectedOrigins.indexOf(qsizetype(range.location));
    const qsizetype end = expectedOrigins.indexOf(qsizetype(range.location + range.length), std::max<qsizetype>(start, 0));
    if (start < 0 || end < 0)
        return std::nullopt;
    const AtspiTextRange moved{valueOrigins.at(start), valueOrigins.at(end) - valueOrigins.at(start)};
    if (!rangeFits(value, moved))
        return std::nullopt;
    return std::pair{value, moved};
}
} // namespace

std::optional<std::pair<QString, AtspiTextRange>> TextDeliveryTarget::matchInsertion(const std::optional<QString> &value,
                                                                                 const QString &fullValue,
                                                                                 const AtspiTextRange &range)
{
    if (!value)
        return std::nullopt;
    if (auto match = showsRewritten(*value, fullValue, range))
        return match;
    if (range.length <= 0)
        return std::nullopt;
    if (!fullValue.isEmpty() && fullValue.back().isSpace()) {
        const QString trimmed = fullValue.left(fullValue.size() - 1);
        if (auto match = showsRewritten(*value, trimmed, range))
            return match;
    }
    if (!rangeFits(fullValue, range))
        return std::nullopt;
    const QString inserted = fullValue.mid(range.location, range.length);
    qsizetype end = inserted.size();
    while (end > 0 && inserted[end - 1].isSpace())
        --end;
    const QString kept = inserted.left(end);
    if (kept.isEmpty() || kept.size() >= inserted.size())
        return std::nullopt;
    const QString rebuilt = replaceUnits(fullValue, range, kept);
    return showsRewritten(*value, rebuilt, AtspiTextRange{range.location, qint64(kept.size())});
}

QCoro::Task<bool> TextDeliveryTarget::insertThroughEditableText(QString text, QString fullValue, AtspiTextRange insertion,
                                                                 Duration since)
{
    m_lastFailure.reset();
    auto work = [el = element, range = m_range, text] {
        bool late = false;
        const AtspiError error = once([&] { return EditableInsertion::insert(withTimeout(el), range, text); }, late);
        return std::pair{error, late};
    };
    const auto [error, late] = co_await AtspiAccessibility::quick(std::move(work));
    if (error != AtspiError::success && !late) {
        m_lastFailure = QStringLiteral("editable-dropped");
        co_return false;
    }
    // A read-back that shows the text confirms it. A field that reads as before took the
    // call and dropped the text (GTK 4.8's text view answers true and keeps nothing); one that
    // changed otherwise leaves it uncertain, never inserted. A program too slow to answer in
    // time may still be making the change: it gets longer, and is never asked again.
    Clock &clock = *m_env.clock;
    const Duration p0 = clock.uptimeNow();
    const Duration readBack = late ? 2s : 500ms;
    if (late)
        qCInfo(lcDelivery, "EditableText answered late; reading back, never inserting again");
    std::optional<QString> value;
    while (true) {
        auto work2 = [el = element] { return readValue(el); };
        value = co_await AtspiAccessibility::quick(std::move(work2));
        if (const auto match = matchInsertion(value, fullValue, insertion)) {
            promote(match->first, match->second);
            qCInfo(lcDelivery, "Insertion confirmed through EditableText ms=%ld",
                   long(std::chrono::duration_cast<std::chrono::milliseconds>(clock.uptimeNow() - since).count()));
            co_return true;
        }
        if (clock.uptimeNow() >= p0 + readBack)
            break;
        const bool slept = co_await sleepFor(clock, 30ms, cancelToken);
        if (!slept)
            break;
    }
    if (!late && value && !m_expectedIsPlaceholder && sameText(*value, m_expected)) {
        qCInfo(lcDelivery, "EditableText took the insertion and the field kept nothing");
        m_lastFailure = QStringLiteral("editable-dropped");
        co_return false;
    }
    m_pendingInsertion = PendingInsertion{fullValue, insertion};
    m_lastFailure = QStringLiteral("unconfirmed-editable");
    co_return false;
}

std::optional<std::pair<QString, AtspiTextRange>> TextDeliveryTarget::matchAfterPlaceholder(
    const std::optional<QString> &value, const QString &expected, const AtspiTextRange &range, const QString &fullValue,
    const AtspiTextRange &insertionRange)
{
    const qint64 length = insertionRange.length;
    if (!(range == AtspiTextRange{0, 0}) || insertionRange.location != 0 || length <= 0 || expected.isEmpty()
        || fullValue.size() < length)
        return std::nullopt;
    if (!sameText(fullValue.mid(length), expected))
        return std::nullopt;
    return matchInsertion(value, fullValue.left(length), AtspiTextRange{0, length});
}

QCoro::Task<std::optional<TextDeliveryTarget::Confirmed>> TextDeliveryTarget::confirmedInsertion()
{
    const bool passed6 = co_await isFocused();
    if (!passed6)
        co_return std::nullopt;
    auto work10 = [el = element] { return readValue(el); };
    const auto value = co_await AtspiAccessibility::quick(std::move(work10));
    if (!m_inserted) {
        if (!m_pendingInsertion)
            co_return std::nullopt;
        auto match = matchInsertion(value, m_pendingInsertion->fullValue, m_pendingInsertion->range);
        if (!match)
            match = matchAfterPlaceholder(value, m_expected, m_range, m_pendingInsertion->fullValue,
                                          m_pendingInsertion->range);
        if (!match)
            co_return std::nullopt;
        promote(match->first, match->second);
    }
    if (value && sameText(*value, m_expected) && rangeFits(m_expected, m_range))
        co_return Confirmed{element, m_expected, m_range};
    co_return std::nullopt;
}

// Replacement

QCoro::Task<bool> TextDeliveryTarget::replacePendingInsertion(QString text, TextInserter *inserter,
                                                                 std::optional<QByteArray> richText,
                                                                 OwnerCheck ownerIsCurrent)
{
    m_lastFailure.reset();
    // A restyled text keeps the field's rule too.
    text = withoutTrailingSpace(std::move(text));
    if (!ownerIsCurrent()) {
        m_lastFailure = QStringLiteral("owner-changed");
        co_return false;
    }
    auto pendingMatch = [this](const std::optional<QString> &value) -> std::optional<std::pair<QString, AtspiTextRange>> {
        if (!m_pendingInsertion)
            return std::nullopt;
        auto match = matchInsertion(value, m_pendingInsertion->fullValue, m_pendingInsertion->range);
        if (!match)
            match = matchAfterPlaceholder(value, m_expected, m_range, m_pendingInsertion->fullValue,
                                          m_pendingInsertion->range);
        return match;
    };
    auto work11 = [el = element] { return readValue(el); };
    const auto value = co_await AtspiAccessibility::quick(std::move(work11));
    const bool acceptable = (value && sameText(*value, m_expected)) || pendingMatch(value).has_value();
    if (!acceptable) {
        auto work12 = [el = element, p = pid] { return readIsFocused(el, p); };
        const bool focused = co_await AtspiAccessibility::quick(std::move(work12));
        const QString reference = m_pendingInsertion ? m_pendingInsertion->fullValue : m_expected;
        qCInfo(lcDelivery,
               "Replacement context: readable=%d focused=%d pending=%d actualUnits=%ld expectedUnits=%ld "
               "commonPrefix=%ld commonSuffix=%ld terminalWhitespace=%d insertionEnd=%ld",
               int(value.has_value()), int(focused), int(m_pendingInsertion.has_value()),
               long(value ? value->size() : -1), long(reference.size()),
               long(value ? commonPrefixLength(*value, reference) : -1),
               long(value ? commonSuffixLength(*value, reference) : -1),
               int(!reference.isEmpty() && reference.back().isSpace()),
               long(m_pendingInsertion ? m_pendingInsertion->range.location + m_pendingInsertion->range.length : -1));
        m_lastFailure = QStringLiteral("replacement-value-changed");
        co_return false;
    }
    if (!m_env.windows->application(pid)) {
        m_lastFailure = QStringLiteral("application-closed");
        co_return false;
    }
    const auto frontmost = m_env.windows->frontmostPid();
    if (frontmost != pid && frontmost != m_env.ownPid) {
        m_lastFailure = QStringLiteral("replacement-other-application");
        co_return false;
    }
    m_env.windows->activate(pid);
    const bool passed7 = co_await sleepFor(*m_env.clock, 100ms, cancelToken);
    if (!passed7)
        co_return false;
    if (!ownerIsCurrent() || !frontmostIsTarget()) {
        m_lastFailure = QStringLiteral("replacement-focus-or-value-changed");
        co_return false;
    }
    auto work13 = [el = element, p = pid] { return readObservation(el, p); };
    const auto observation = co_await AtspiAccessibility::quick(std::move(work13));
    if (!observation.focused) {
        m_lastFailure = QStringLiteral("replacement-focus-or-value-changed");
        co_return false;
    }
    if (const auto match = pendingMatch(observation.value))
        promote(match->first, match->second);
    if (!observation.value || !sameText(*observation.value, m_expected)) {
        m_lastFailure = QStringLiteral("replacement-focus-or-value-changed");
        co_return false;
    }
    const bool passed8 = co_await writeSelection();
    if (!passed8)
        co_return false;
    const bool passed9 = co_await awaitSelection(SelectionWait::replacement, ownerIsCurrent);
    if (!passed9)
        co_return false;
    co_return co_await pasteAndConfirm(text, inserter, richText, 0, ownerIsCurrent);
}

} // namespace vesko

#include "moc_deliverytarget.cpp"

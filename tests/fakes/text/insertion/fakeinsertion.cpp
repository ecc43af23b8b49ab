/*
 * Plays the desktop for insertion tests: accessible fields, windows, a clipboard and a key sender,
 * all in memory. A posted chord runs from the key sender through the desktop's callback, which
 * finds the frontmost process, asks the clipboard for plain text and types it into that process's
 * focused field. Reads and writes through the accessibility backend first pass one gate that can
 * delay or fail them, then work on the field table. Fields and windows sit behind mutexes because
 * calls can come from a worker thread; the clipboard and key sender take no lock.
 */
#include "fakeinsertion.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

namespace vesko {

// Fields are looked up by path alone, so two applications cannot both have a field at the same
// path, whatever pid the element carries.
AtspiElement FakeAccessibility::elementFor(const QString &path, qint32 pid)
{
    AtspiElement element;
    element.service = QStringLiteral("fake");
    element.path = path;
    element.pid = pid;
    return element;
}

// A field already stored under the same path is replaced whole, script flags included.
void FakeAccessibility::addField(Field field)
{
    std::lock_guard g(m_mutex);
    m_fields.insert(field.path, field);
}

// The focus entry stays behind: "focused-object" then answers noValue, and adding the path again
// makes it focused once more.
void FakeAccessibility::removeField(const QString &path)
{
    std::lock_guard g(m_mutex);
    m_fields.remove(path);
}

void FakeAccessibility::setFocus(qint32 pid, const QString &path)
{
    std::lock_guard g(m_mutex);
    m_focus.insert(pid, path);
}

// The pid is never taken out of the hidden set, but a later setFocus still wins, because
// copyAttribute looks at that set when no focus path is stored.
void FakeAccessibility::hideFocus(qint32 pid)
{
    std::lock_guard g(m_mutex);
    m_focus.remove(pid);
    m_hiddenFocus.insert(pid);
}

// `change` runs with the mutex held, and the mutex is not recursive, so it must not call back into
// this fake. An unknown path is skipped without a call.
void FakeAccessibility::modify(const QString &path, const std::function<void(Field &)> &change)
{
    std::lock_guard g(m_mutex);
    auto it = m_fields.find(path);
    if (it != m_fields.end())
        change(*it);
}

// Returns a copy, or a default field for an unknown path; later changes do not show in it.
FakeAccessibility::Field FakeAccessibility::field(const QString &path) const
{
    std::lock_guard g(m_mutex);
    return m_fields.value(path);
}

void FakeAccessibility::paste(qint32 pid, const QString &text)
{
    std::lock_guard g(m_mutex);
    auto it = m_fields.find(m_focus.value(pid));
    if (it == m_fields.end())
        return;
    QString typed = text;
    switch (pasteEffect.load()) {
    case PasteEffect::ignore: return;
    case PasteEffect::trimTrailingWhitespace:
        while (!typed.isEmpty() && typed.back().isSpace())
            typed.chop(1);
        break;
    case PasteEffect::decompose: typed = typed.normalized(QString::NormalizationForm_D); break;
    // The break goes after the first space: "one two" has it at 3, so the newline lands at 4 and
    // gives "one \ntwo". A leading space (index 0) or a single word leaves the text whole.
    case PasteEffect::wrap:
        if (const qsizetype space = typed.indexOf(u' '); space > 0)
            typed.insert(space + 1, u'\n');
        break;
    case PasteEffect::noBreakSpace:
        if (typed.endsWith(u' '))
            typed.back() = QChar(0x00A0);
        break;
    default: break;
    }
    it->value.replace(it->selection.location, it->selection.length, typed);
    // This effect cuts the end of the whole value, after the replacement, not the end of the
    // pasted text; the two differ when pasting in the middle.
    if (pasteEffect == PasteEffect::dropTrailingCharacter && !it->value.isEmpty())
        it->value.chop(1);
    // The caret goes behind the typed text but never past the end: "cd" pasted at 2 into "ab"
    // gives "abcd", cut to "abc", so the caret is min(4, 3) = 3.
    it->selection = AtspiTextRange{std::min<qint64>(it->selection.location + typed.size(), it->value.size()), 0};
}

// Takes no lock, and callers lock after it returns, so the interceptor may use modify() or paste()
// and a delay does not block other threads. The order matters for counting: a call ended by the
// interceptor or by the hanging pid still adds to `calls` but uses up none of `timeoutsLeft`.
AtspiError FakeAccessibility::enter(const AtspiElement &element, const QString &attribute)
{
    ++calls;
    if (interceptor)
        if (const AtspiError e = interceptor(element, attribute); e != AtspiError::success)
            return e;
    if (callDelayMs > 0)
        QThread::msleep(callDelayMs);
    const qint32 pid = element.pid;
    if (hangingPid != 0 && pid == hangingPid)
        return AtspiError::cannotComplete;
    if (timeoutsLeft > 0) {
        --timeoutsLeft;
        return AtspiError::cannotComplete;
    }
    return AtspiError::success;
}

AtspiError FakeAccessibility::copyAttribute(const AtspiElement &element, const QString &attribute, QVariant &value)
{
    if (const AtspiError error = enter(element, attribute); error != AtspiError::success)
        return error;
    std::lock_guard g(m_mutex);
    if (element.isApplication()) {
        if (attribute == QLatin1String("role")) {
            value = QStringLiteral("application");
            return AtspiError::success;
        }
        if (attribute != QLatin1String("focused-object"))
            return AtspiError::attributeUnsupported;
        const QString path = m_focus.value(element.pid);
        if (path.isEmpty() && m_hiddenFocus.contains(element.pid))
            return AtspiError::notImplemented;
        if (path.isEmpty() || !m_fields.contains(path))
            return AtspiError::noValue;
        // The element carries the field's own pid, which may differ from the application's: focus
        // set for 42 on a field of pid 43 yields an element of 43.
        value = QVariant::fromValue(elementFor(path, m_fields.value(path).pid));
        return AtspiError::success;
    }
    const auto it = m_fields.constFind(element.path);
    if (it == m_fields.constEnd())
        return AtspiError::invalidElement;
    const Field &f = *it;
    // Empty strings count as absent here, whereas "text" below answers success even for an empty
    // value.
    auto text = [&](const QString &s) {
        if (s.isEmpty())
            return AtspiError::noValue;
        value = s;
        return AtspiError::success;
    };
    if (attribute == QLatin1String("text")) {
        if (f.noText)
            return AtspiError::attributeUnsupported;
        if (f.valueUnreadable)
            return AtspiError::noValue;
        value = f.value;
        return AtspiError::success;
    }
    if (attribute == QLatin1String("text-selection")) {
        if (f.rangeUnreadable)
            return AtspiError::noValue;
        value = QVariant::fromValue(f.selection);
        return AtspiError::success;
    }
    if (attribute == QLatin1String("role")) {
        // An entry: the backend reads a role it does not name as its number.
        value = f.role.isEmpty() ? QStringLiteral("79") : f.role;
        return AtspiError::success;
    }
    if (attribute == QLatin1String("text-role"))
        return text(f.textRole);
    if (attribute == QLatin1String("accessible-id"))
        return text(f.identifier);
    if (attribute == QLatin1String("description"))
        return text(f.description);
    if (attribute == QLatin1String("placeholder-text"))
        return text(f.placeholder);
    if (attribute == QLatin1String("document-url"))
        return text(f.url);
    if (attribute == QLatin1String("editable")) {
        value = f.editable;
        return AtspiError::success;
    }
    if (attribute == QLatin1String("takes-typing")) {
        value = !f.readOnly;
        return AtspiError::success;
    }
    if (attribute == QLatin1String("has-text")) {
        value = !f.noText;
        return AtspiError::success;
    }
    if (attribute == QLatin1String("single-line")) {
        value = f.singleLine;
        return AtspiError::success;
    }
    if (attribute == QLatin1String("protected-content")) {
        if (!f.protectedContent)
            return AtspiError::noValue;
        value = *f.protectedContent;
        return AtspiError::success;
    }
    if (attribute == QLatin1String("parent")) {
        if (f.parentPath.isEmpty() || !m_fields.contains(f.parentPath))
            return AtspiError::noValue;
        value = QVariant::fromValue(elementFor(f.parentPath, f.pid));
        return AtspiError::success;
    }
    return AtspiError::attributeUnsupported;
}

AtspiError FakeAccessibility::setAttribute(const AtspiElement &element, const QString &attribute, const QVariant &value)
{
    if (const AtspiError error = enter(element, attribute); error != AtspiError::success)
        return error;
    std::lock_guard g(m_mutex);
    auto it = m_fields.find(element.path);
    if (it == m_fields.end())
        return AtspiError::invalidElement;
    // The insertion replaces the range it names, not the field's current selection, and ignores
    // `pasteEffect`. Inserting "abc" at {6, 0} leaves the caret at 9.
    if (attribute == QLatin1String("insert-text") && value.metaType() == QMetaType::fromType<EditableInsertion::Insertion>()) {
        if (!it->editable)
            return AtspiError::attributeUnsupported;
        const auto insertion = value.value<EditableInsertion::Insertion>();
        ++editableInsertions;
        if (it->dropsInsertion)
            return AtspiError::success;
        --editableInsertions;
        it->value.replace(insertion.range.location, insertion.range.length, insertion.text);
        it->selection = AtspiTextRange{insertion.range.location + insertion.text.size(), 0};
        // From here on "text" reads of this field answer noValue, though field() still shows the
        // inserted value.
        if (it->readsBackEmpty)
            it->valueUnreadable = true;
        ++editableInsertions;
        // The error comes after the value has changed, so a caller that simply retries would
        // insert the text twice.
        return it->answersInsertionLate ? AtspiError::cannotComplete : AtspiError::success;
    }
    if (attribute != QLatin1String("text-selection") || value.metaType() != QMetaType::fromType<AtspiTextRange>())
        return AtspiError::attributeUnsupported;
    if (it->selectionWriteError != AtspiError::success)
        return it->selectionWriteError;
    if (!it->selectionWriteIgnored)
        it->selection = value.value<AtspiTextRange>();
    return AtspiError::success;
}

// Does not pass through enter(), so it is neither counted, delayed nor timed out. An unknown path
// gives 0.
qint32 FakeAccessibility::pidOf(const AtspiElement &element)
{
    std::lock_guard g(m_mutex);
    if (element.isApplication())
        return element.pid;
    const auto it = m_fields.constFind(element.path);
    if (it == m_fields.constEnd())
        return 0;
    return it->reportedPid ? it->reportedPid : it->pid;
}

void FakeWindowSystem::quit(qint32 pid)
{
    std::lock_guard g(m_mutex);
    m_apps.remove(pid);
    if (m_frontmost == pid)
        m_frontmost.reset();
}

QCoro::Task<WindowSystem::AskedFocus> FakeWindowSystem::askFocus()
{
    ++asks;
    if (unansweredAsks > 0) {
        --unansweredAsks;
        co_return AskedFocus{std::nullopt, false};
    }
    // A frontmost application already set is kept. frontmostPid() and setFrontmost() lock for
    // themselves, so this coroutine must not hold the mutex.
    if (focusWhenAsked && !frontmostPid())
        setFrontmost(focusWhenAsked);
    co_return AskedFocus{frontmostPid(), true};
}

std::optional<ApplicationInfo> FakeWindowSystem::application(qint32 pid)
{
    std::lock_guard g(m_mutex);
    const auto it = m_apps.constFind(pid);
    if (it == m_apps.constEnd())
        return std::nullopt;
    return *it;
}

// True means the application is known, not that it came to the front: with `activationWorks` off
// the frontmost pid stays as it was. Attempts on unknown pids are counted too.
bool FakeWindowSystem::activate(qint32 pid)
{
    std::lock_guard g(m_mutex);
    ++activations;
    if (!m_apps.contains(pid))
        return false;
    if (activationWorks)
        m_frontmost = pid;
    return true;
}

std::optional<QByteArray> FakeClipboard::request(const QString &type, bool fromTarget)
{
    if (!m_offer) {
        for (const auto &item : m_items)
            if (item.hasType(type))
                return item.data(type);
        return std::nullopt;
    }
    // Eager data is returned without calling `requested`, even for the target.
    for (const auto &eager : m_offer->eager)
        if (eager.first == type)
            return eager.second;
    if (!m_offer->lazyTypes.contains(type))
        return std::nullopt;
    const QByteArray data = m_offer->provide(type);
    if (fromTarget) {
        // Copied out of the offer, since the offer may be replaced or cleared before the timer
        // fires.
        auto requested = m_offer->requested;
        QTimer::singleShot(0, QCoreApplication::instance(), [requested, type] { requested(type); });
    }
    return data;
}

void FakeClipboard::userCopies(QList<ClipboardItem> items)
{
    m_offer.reset();
    m_items = std::move(items);
    ++m_changeCount;
}

// The limit is inclusive and covers all items together: with a limit of 10, formats of 6 and 4
// bytes pass, and one byte more gives nullopt. An empty clipboard gives an empty list instead.
// While an offer stands the list is empty too, as writeOffer clears the items.
QCoro::Task<std::optional<QList<ClipboardItem>>> FakeClipboard::snapshot(qint64 byteLimit)
{
    if (snapshotFails)
        co_return std::nullopt;
    qint64 total = 0;
    QList<ClipboardItem> copies;
    for (const auto &item : m_items) {
        for (const auto &format : item.formats)
            total += format.second.size();
        if (total > byteLimit)
            co_return std::nullopt;
        if (!item.formats.isEmpty())
            copies << item;
    }
    co_return copies;
}

bool FakeClipboard::writeOffer(const ClipboardOffer &offer)
{
    // Moves even when the write fails, while the old contents stay.
    ++m_changeCount;
    if (writeFails)
        return false;
    m_items.clear();
    m_offer = offer;
    ++offers;
    // Called last, so the callback can already request data from the new offer.
    if (onOffer)
        onOffer();
    return true;
}

void FakeClipboard::clear()
{
    m_offer.reset();
    m_items.clear();
    ++m_changeCount;
}

bool FakeClipboard::writeItems(const QList<ClipboardItem> &items)
{
    m_offer.reset();
    m_items = items;
    ++m_changeCount;
    return true;
}

// The result says the chord was sent, not that anything was pasted. `onPaste` runs before the
// return, so the field may already have changed by then.
bool FakeKeySender::postPaste(PasteChord chord)
{
    if (!available)
        return false;
    chords << chord;
    if (onPaste)
        onPaste(chord);
    return true;
}

FakeDesktop::FakeDesktop(Clock &clock)
    : clock(clock)
{
    AtspiAccessibility::setBackend(accessibility);
    keys.onPaste = [this](PasteChord chord) {
        // A chord the target does not react to leaves the clipboard unasked, so the offer sees no
        // request.
        if (!targetReadsClipboard || (acceptedChord && chord != *acceptedChord))
            return;
        const auto pid = windows.frontmostPid();
        if (!pid)
            return;
        const auto data = clipboard.request(PasteOperation::plainTextType(), true);
        if (data)
            accessibility->paste(*pid, QString::fromUtf8(*data));
    };
}

// The backend was installed through a static call, so it is taken back here rather than left set
// for the next test.
FakeDesktop::~FakeDesktop()
{
    AtspiAccessibility::setBackend(nullptr);
    AtspiAccessibility::queue().drain();
}

void FakeDesktop::addApplication(qint32 pid, const QString &identity, const QString &name, bool frontmost)
{
    windows.add(ApplicationInfo{pid, identity, name});
    if (frontmost)
        windows.setFrontmost(pid);
}

// Hands out pointers to members, so the desktop must outlive the inserter. The accessibility fake
// is not among them; the constructor installs it as the backend.
TextInserter::Services FakeDesktop::services()
{
    return TextInserter::Services{&clock, &clipboard, &keys, &windows};
}

} // namespace vesko

/*
 * Watches the field that received a dictated text and reports the words the user then replaces in
 * it. track() stores the insertion as awaiting and starts a timer; check() promotes it to
 * m_pending once the target confirms its place, then polls the field until a changed text has held
 * still for stableInterval. InsertionEdits::absorb() compares that text with the baseline,
 * attributes the change to a dictated fragment, pairs old and new words, and moves the baseline
 * on. Ranges count QString units. State may be reset during a co_await, so the code checks the
 * tracker and m_generation again after each wait.
 */
#include "correctiontracker.h"

#include "clock.h"
#include "textcontext.h"
#include "textunicode.h"
#include "typedsettings.h"

#include "logging.h"
#include "shared/deviceonlypolicy.h"

#include <QCoreApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>

namespace vesko {

VESKO_LOGGING_CATEGORY(lcCorrections, "Corrections")

namespace {

// Adapts a delivery target to the interface the tracker polls, so that the tracker itself depends
// on TrackedInsertion alone.
class DeliveredInsertion final : public TrackedInsertion {
public:
    explicit DeliveredInsertion(TextDeliveryTarget::Pointer target)
        : m_target(std::move(target))
    {
    }
    QCoro::Task<std::optional<TextDeliveryTarget::Confirmed>> confirmedInsertion() override
    {
        auto target = m_target; // keeps the target alive across the wait
        auto task = target->confirmedInsertion();
        co_return co_await std::move(task);
    }

private:
    TextDeliveryTarget::Pointer m_target;
};

// A word is a run of letters and digits, with single apostrophes or hyphens allowed inside.
// "don't" and "well-known" are one word each; "a--b" is two, and a trailing hyphen is left out.
const QRegularExpression &wordPattern()
{
    static const QRegularExpression pattern(QStringLiteral("[\\p{L}\\p{N}]+(?:['\u2019\\-][\\p{L}\\p{N}]+)*"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

struct Word {
    // A view into the compared string, which must outlive the word.
    QStringView text;
    QString key; // composed, for comparison
};

std::vector<Word> wordsOf(QStringView text)
{
    std::vector<Word> words;
    auto it = wordPattern().globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        const QStringView word = match.capturedView();
        words.push_back({word, textterms::composed(word.toString())});
    }
    return words;
}

// Compares the plain units first, so that composing is needed only for characters that differ. An
// accented letter then equals the same letter written with a combining mark.
bool sameCharacter(QStringView a, QStringView b)
{
    return a == b || textterms::composed(a.toString()) == textterms::composed(b.toString());
}

// A range may end exactly at the end of the text. Ranges come from another process's view of the
// field, so they are checked before they are used as offsets.
bool fits(const QString &text, const AtspiTextRange &range)
{
    return range.location >= 0 && range.length >= 0 && range.location + range.length <= text.size();
}

// The removed old positions and inserted new positions of a minimal edit script (Myers).
void myersDifference(const std::vector<Word> &a, const std::vector<Word> &b, std::vector<bool> &removed,
                     std::vector<bool> &inserted)
{
    const int n = int(a.size());
    const int m = int(b.size());
    removed.assign(n, false);
    inserted.assign(m, false);
    // v[k + offset] holds the furthest x reached on diagonal k = x - y. The spare cells at both
    // ends keep k - 1 and k + 1 inside the vector, even when both lists are empty.
    const int max = n + m;
    const int offset = max + 1;
    std::vector<int> v(2 * max + 3, 0);
    std::vector<std::vector<int>> trace;
    int depth = -1;
    for (int d = 0; d <= max && depth < 0; ++d) {
        // Saved before round d changes it, so trace[d] is the state after round d - 1, which the
        // walk back needs.
        trace.push_back(v);
        for (int k = -d; k <= d; k += 2) {
            // Comes either from diagonal k + 1 by inserting a word of b (x stays) or from k - 1 by
            // removing a word of a (x grows by one), whichever reaches further. A tie goes to the
            // removal.
            int x = (k == -d || (k != d && v[k - 1 + offset] < v[k + 1 + offset])) ? v[k + 1 + offset]
                                                                                      : v[k - 1 + offset] + 1;
            int y = x - k;
            while (x < n && y < m && a[x].key == b[y].key) {
                ++x;
                ++y;
            }
            v[k + offset] = x;
            if (x >= n && y >= m) {
                depth = d;
                break;
            }
        }
    }
    int x = n;
    int y = m;
    for (int d = depth; d > 0; --d) {
        const auto &w = trace[d];
        const int k = x - y;
        // Must repeat the forward choice exactly, ties included, or the walk leaves the path that
        // was found.
        const int previousK = (k == -d || (k != d && w[k - 1 + offset] < w[k + 1 + offset])) ? k + 1 : k - 1;
        const int previousX = w[previousK + offset];
        const int previousY = previousX - previousK;
        // Steps back over the words that matched after this edit; they get no mark.
        while (x > previousX && y > previousY) {
            --x;
            --y;
        }
        // An unchanged x means the step moved along b only, so it was an insertion. For [cat]
        // against [dog] the depth is 2: the walk marks inserted[0], then removed[0].
        if (x == previousX)
            inserted[previousY] = true;
        else
            removed[previousX] = true;
        x = previousX;
        y = previousY;
    }
}

} // namespace

std::shared_ptr<TrackedInsertion> TrackedInsertion::of(TextDeliveryTarget::Pointer target)
{
    return std::make_shared<DeliveredInsertion>(std::move(target));
}

// Field reads

AccessibilityFieldReader::AccessibilityFieldReader(WindowSystem &windows, qint32 ownPid)
    : m_windows(windows)
    , m_ownPid(ownPid ? ownPid : qint32(QCoreApplication::applicationPid()))
{
}

// Gives nothing while our own process or an excluded application is in front. The work captures
// copies and calls a static function, so it does not touch this reader while it runs.
QCoro::Task<std::optional<QString>> AccessibilityFieldReader::readFieldValue(AtspiElement element)
{
    const auto front = m_windows.frontmostPid();
    if (!front || *front == m_ownPid)
        co_return std::nullopt;
    const auto app = m_windows.application(*front);
    if (TextContext::isExcludedApplication(app ? app->identity : QString()))
        co_return std::nullopt;
    const qint32 pid = *front;
    auto work = [element, pid] { return focusedValue(element, pid); };
    auto value = co_await AtspiAccessibility::run(std::move(work));
    co_return value;
}

// Reads the element only while it still is the application's focused object; once the user moves
// to another field the result is empty.
std::optional<QString> AccessibilityFieldReader::focusedValue(const AtspiElement &given, qint32 pid)
{
    const double timeout = AtspiAccessibility::messagingTimeout;
    AtspiElement element = given;
    element.timeout = timeout;
    const auto app = AtspiElement::application(pid, timeout);
    const auto focused = AtspiAccessibility::copyElement(app, QStringLiteral("focused-object"), timeout);
    // Eligibility first: a password field's value is never asked for.
    if (!focused || !(*focused == element) || !TextContext::isEligibleField(*focused))
        return std::nullopt;
    return AtspiAccessibility::copyString(element, QStringLiteral("text"));
}

// The tracker

CorrectionTracker::CorrectionTracker(SessionFunction session, Clock &clock, CorrectionFieldReader &reader,
                                     QObject *parent)
    : QObject(parent)
    , m_session(std::move(session))
    , m_clock(clock)
    , m_reader(reader)
{
}

CorrectionTracker::~CorrectionTracker() = default;

Duration CorrectionTracker::now() const { return m_clock.continuousNow(); }

CorrectionTracker::SessionFunction CorrectionTracker::defaultSession(const TypedSettings &defaults)
{
    // Holds the settings by reference, so they must outlive the returned function. Each call reads
    // them anew, which is how a sign-out or a changed privacy setting is noticed while a field is
    // being watched.
    return [&defaults]() -> Session {
        const auto owner = defaults.optionalString(QString::fromLatin1(sessionAccountIDKey));
        if (!owner)
            return {};
        return {owner, isDeviceOnlyRecognitionEnabled(owner, defaults)};
    };
}

// Account IDs compare without regard to case. A session without an owner matches nothing, so
// signing out ends the tracking.
bool CorrectionTracker::sessionMatches(const QString &ownerID, bool deviceOnly) const
{
    const Session session = m_session();
    return session.owner && session.owner->toLower() == ownerID.toLower() && session.deviceOnly == deviceOnly;
}

void CorrectionTracker::track(TextDeliveryTarget::Pointer target, const QString &ownerID, bool deviceOnly)
{
    track(TrackedInsertion::of(std::move(target)), ownerID, deviceOnly);
}

void CorrectionTracker::track(std::shared_ptr<TrackedInsertion> target, const QString &ownerID, bool deviceOnly)
{
    // Taken before reset() clears it. The earlier record is wanted if this insertion lands in the
    // same field, so that corrections to the older text are still found.
    auto kept = m_pending;
    reset();
    if (!sessionMatches(ownerID, deviceOnly)) {
        qCInfo(lcCorrections, "Tracking skipped: account or privacy changed");
        return;
    }
    // The old record carries on only under the same account and privacy mode; otherwise it is
    // dropped here.
    if (kept && kept->ownerID.toLower() == ownerID.toLower() && kept->deviceOnly == deviceOnly)
        m_carried = std::move(kept);
    m_awaiting = Awaiting{std::move(target), ownerID, deviceOnly, now()};
    // Looks once at once instead of waiting for the first tick. If an older check is still in a
    // wait, this call returns without effect and a later tick does the work.
    startCheck();
    m_timer = std::make_unique<ClockTimer>(m_clock);
    // Queued: a tick that resets the tracker never deletes the timer inside its own signal.
    connect(m_timer.get(), &ClockTimer::timeout, this, &CorrectionTracker::startCheck, Qt::QueuedConnection);
    m_timer->start(pollInterval);
}

void CorrectionTracker::reset()
{
    m_timer.reset();
    m_pending.reset();
    m_carried.reset();
    m_awaiting.reset();
    m_candidate.reset();
    m_candidateSince.reset();
    // A check suspended in a wait compares this value with its own copy and drops its result when
    // they differ.
    m_generation = QUuid::createUuid();
}

void CorrectionTracker::startCheck()
{
    QCoro::connect(check(), this, [] {});
}

QCoro::Task<> CorrectionTracker::check()
{
    // One check at a time: a tick that comes while a slow read is still waiting is dropped, not
    // queued.
    if (m_checking)
        co_return;
    m_checking = true;
    QPointer<CorrectionTracker> self(this);
    // Clears the flag on every way out, exceptions included. It goes through the QPointer because
    // the tracker may be destroyed during a wait.
    auto clearChecking = qScopeGuard([self] {
        if (self)
            self->m_checking = false;
    });

    if (!m_pending) {
        co_await promoteAwaiting();
        // `self` is tested first, as m_pending cannot be touched once the tracker is gone.
        if (!self || !m_pending)
            co_return;
    }
    // The time runs from the call to track(), not from the confirmation. The session is checked
    // before the read, so a field is not read for an account that has signed out.
    if (!sessionMatches(m_pending->ownerID, m_pending->deviceOnly) || now() - m_pending->timestamp >= watchLimit) {
        reset();
        co_return;
    }

    const QUuid generation = m_generation;
    const AtspiElement element = m_pending->element;
    auto read = m_reader.readFieldValue(element);
    const std::optional<QString> value = co_await std::move(read);
    if (!self || m_generation != generation || !m_pending)
        co_return;
    auto clearCandidate = [this] {
        m_candidate.reset();
        m_candidateSince.reset();
    };
    // An unreadable field keeps the baseline but forgets the candidate, so its stable time starts
    // over when the field can be read again.
    if (!value) {
        clearCandidate();
        co_return;
    }
    InsertionEdits &edits = m_pending->edits;
    // Unchanged, or changed back before the edit became stable: there is nothing to learn.
    if (*value == edits.fullText) {
        clearCandidate();
        co_return;
    }
    // Text merely added at the end changes no dictated word, so it is taken without the stability
    // wait. With an unfinished edit the addition may be the retyped word, so that case goes
    // through the wait below.
    if (value->startsWith(edits.fullText) && !edits.unfinished) {
        edits.absorb(*value); // moves the baseline, finds nothing
        clearCandidate();
        co_return;
    }
    // Each new value restarts the clock, which keeps half-typed words from being taken as
    // corrections.
    if (!m_candidate || *m_candidate != *value) {
        m_candidate = value;
        m_candidateSince = now();
        co_return;
    }
    if (!m_candidateSince || now() - *m_candidateSince < stableInterval)
        co_return;

    // absorb() moves the baseline, so it runs on a copy. If publishing is refused, the stored
    // baseline and the candidate stay as they were and the next tick finds the same edit again.
    InsertionEdits updated = edits;
    const auto result = updated.absorb(*value);
    if (result && !result->empty() && canPublish && !canPublish())
        co_return; // analysed again on a later tick
    // The state is settled before the callback below is called, so a handler that starts new
    // tracking does not have its state overwritten here.
    edits = std::move(updated);
    clearCandidate();
    if (!result) {
        qCInfo(lcCorrections, "Stable edit outside dictated text; baseline moved");
    } else if (!result->empty()) {
        qCInfo(lcCorrections, "Detected %ld word replacement(s)", long(result->size()));
        if (onCorrectionsFound)
            onCorrectionsFound(*result);
    }
}

QCoro::Task<> CorrectionTracker::promoteAwaiting()
{
    if (!m_awaiting)
        co_return;
    if (!sessionMatches(m_awaiting->ownerID, m_awaiting->deviceOnly) || now() - m_awaiting->started >= watchLimit) {
        reset();
        co_return;
    }
    QPointer<CorrectionTracker> self(this);
    const QUuid generation = m_generation;
    // A copy of the shared pointer keeps the insertion alive if reset() clears m_awaiting during
    // the wait.
    auto target = m_awaiting->target;
    auto ask = target->confirmedInsertion();
    const auto confirmed = co_await std::move(ask);
    // Without a confirmation m_awaiting stays in place, and the next tick asks again until
    // watchLimit is reached.
    if (!self || !confirmed || m_generation != generation || !m_awaiting)
        co_return;
    if (!fits(confirmed->text, confirmed->range))
        co_return;

    // In the same field the older fragments are kept and fitted around the new one. In another
    // field tracking starts with this insertion alone, and an empty range adds no fragment.
    InsertionEdits edits;
    if (m_carried && m_carried->element == confirmed->element) {
        edits = m_carried->edits.merging(confirmed->range, confirmed->text);
    } else {
        edits.fullText = confirmed->text;
        if (confirmed->range.length > 0)
            edits.ranges.push_back(confirmed->range);
    }
    m_carried.reset();
    // Counted here because `edits` is moved away on the next step.
    const long fragments = long(edits.ranges.size());
    m_pending = PendingCheck{confirmed->element, std::move(edits), m_awaiting->started, m_awaiting->ownerID,
                             m_awaiting->deviceOnly};
    m_awaiting.reset();
    qCInfo(lcCorrections, "Tracking confirmed insertion fragments=%ld", fragments);
}

// Comparison

bool CorrectionTracker::containsAlphanumerics(QStringView text)
{
    // Steps by code point, so a letter stored as a surrogate pair is recognised.
    for (qsizetype i = 0; i < text.size();) {
        qsizetype width = 1;
        const char32_t c = textterms::codePointAt(text, i, &width);
        if (QChar::isLetterOrNumber(c))
            return true;
        i += width;
    }
    return false;
}

CorrectionTracker::Region CorrectionTracker::changedRegion(const QString &from, const QString &to)
{
    // Strips the common start and end, grapheme by grapheme, so that a cut does not fall inside a
    // combined character. "the cat sat" to "the cut sat" gives start 5, old end 6 and new end 6.
    const auto a = textterms::graphemes(from);
    const auto b = textterms::graphemes(to);
    const std::size_t limit = std::min(a.size(), b.size());
    std::size_t prefix = 0;
    qsizetype prefixUnits = 0;
    while (prefix < limit && sameCharacter(a[prefix], b[prefix])) {
        prefixUnits += a[prefix].size();
        ++prefix;
    }
    std::size_t suffix = 0;
    // Counted per side, since equal characters can take a different number of units when one is
    // composed and the other is not.
    qsizetype suffixA = 0;
    qsizetype suffixB = 0;
    // Stops before the prefix, so the two cannot overlap: "aa" to "aaa" has prefix 2 and suffix 0,
    // a pure insertion at 2.
    while (suffix < limit - prefix && sameCharacter(a[a.size() - 1 - suffix], b[b.size() - 1 - suffix])) {
        suffixA += a[a.size() - 1 - suffix].size();
        suffixB += b[b.size() - 1 - suffix].size();
        ++suffix;
    }
    return {prefixUnits, from.size() - suffixA, to.size() - suffixB};
}

std::pair<CorrectionTracker::Pairs, CorrectionTracker::ChangeFlags>
CorrectionTracker::wordReplacements(QStringView from, QStringView to)
{
    if (!wordPattern().isValid())
        return {};
    const auto oldWords = wordsOf(from);
    const auto newWords = wordsOf(to);
    std::size_t head = 0;
    // Equal words at both ends are skipped first, which leaves the costly comparison just the
    // middle.
    while (head < oldWords.size() && head < newWords.size() && oldWords[head].key == newWords[head].key)
        ++head;
    std::size_t tail = 0;
    while (tail < oldWords.size() - head && tail < newWords.size() - head
           && oldWords[oldWords.size() - 1 - tail].key == newWords[newWords.size() - 1 - tail].key)
        ++tail;
    const std::vector<Word> a(oldWords.begin() + head, oldWords.end() - tail);
    const std::vector<Word> b(newWords.begin() + head, newWords.end() - tail);

    ChangeFlags flags;
    flags.changed = !(a.empty() && b.empty());
    // Words on one side only: a word was removed and not yet retyped, or added without replacing
    // another. absorb() treats this as a possible half of a replacement.
    flags.partial = a.empty() != b.empty();
    // Too much has changed to pair words sensibly. `partial` is cleared so that absorb() does not
    // wait for a second half.
    if (int(a.size()) > middleWordLimit || int(b.size()) > middleWordLimit) {
        flags.partial = false;
        return {{}, flags};
    }

    std::vector<bool> removed;
    std::vector<bool> inserted;
    myersDifference(a, b, removed, inserted);
    Pairs pairs;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() || j < b.size()) {
        const bool isRemoved = i < a.size() && removed[i];
        const bool isInserted = j < b.size() && inserted[j];
        // Neither word is marked, so they are a matched pair and both positions move on together.
        if (!isRemoved && !isInserted) {
            ++i;
            ++j;
            continue;
        }
        std::size_t removedRun = 0;
        while (i + removedRun < a.size() && removed[i + removedRun])
            ++removedRun;
        std::size_t insertedRun = 0;
        while (j + insertedRun < b.size() && inserted[j + insertedRun])
            ++insertedRun;
        // Only runs of equal length can be paired, position by position: two words for two give
        // two pairs, while one word split into two gives none.
        if (removedRun >= 1 && removedRun <= std::size_t(runWordLimit) && removedRun == insertedRun) {
            for (std::size_t r = 0; r < removedRun; ++r) {
                // The views belong to the caller's strings, so the pairs store copies. An overlong
                // word drops its own pair, not the rest of the run.
                const QStringView original = a[i + r].text;
                const QStringView corrected = b[j + r].text;
                if (original.size() <= wordUnitLimit && corrected.size() <= wordUnitLimit)
                    pairs.push_back({original.toString(), corrected.toString()});
            }
        }
        i += removedRun;
        j += insertedRun;
    }
    return {pairs, flags};
}

std::optional<CorrectionTracker::FragmentEdit> CorrectionTracker::fragmentEdit(const QString &from,
                                                                               const Ranges &ranges,
                                                                               const QString &to)
{
    const Region region = changedRegion(from, to);
    const qsizetype s = region.start;
    const qsizetype e = region.oldEnd;
    const qsizetype n = region.newEnd;

    // Edges count as touching, so typing directly before or after a fragment is still considered.
    std::vector<std::size_t> touched;
    for (std::size_t i = 0; i < ranges.size(); ++i)
        if (ranges[i].location <= e && ranges[i].location + ranges[i].length >= s)
            touched.push_back(i);
    if (touched.empty())
        return std::nullopt;
    // A fragment that contains the whole change wins, the first one if two adjoin. Failing that, a
    // single touched fragment is taken; a change across several belongs to none and gives nothing.
    std::optional<std::size_t> chosen;
    for (const std::size_t i : touched)
        if (ranges[i].location <= s && ranges[i].location + ranges[i].length >= e) {
            chosen = i;
            break;
        }
    if (!chosen && touched.size() == 1)
        chosen = touched.front();
    if (!chosen)
        return std::nullopt;

    const AtspiTextRange fragment = ranges[*chosen];
    if (!fits(from, fragment))
        return std::nullopt;
    const qsizetype fragmentEnd = fragment.location + fragment.length;
    // The change may reach past the fragment over spaces and punctuation. If it replaced letters
    // or digits outside, it altered text that was not dictated and is not learned from.
    if (s < fragment.location && containsAlphanumerics(QStringView(from).mid(s, fragment.location - s)))
        return std::nullopt;
    if (e > fragmentEnd && containsAlphanumerics(QStringView(from).mid(fragmentEnd, e - fragmentEnd)))
        return std::nullopt;

    // The whole fragment is compared, not just the changed letters, so that complete words come
    // out. For "say helo now" to "say hello now" with fragment {4, 4}, the change is an insertion
    // at 7 and delta is 1: "helo" is compared with "hello", and the range becomes {4, 5}.
    const qsizetype delta = n - e;
    const qsizetype spanStart = std::min(s, fragment.location);
    const qsizetype oldSpanEnd = std::max(fragmentEnd, e);
    const qsizetype newSpanEnd = oldSpanEnd + delta;
    if (newSpanEnd > to.size() || newSpanEnd < spanStart)
        return std::nullopt;
    auto [pairs, flags] = wordReplacements(QStringView(from).mid(spanStart, oldSpanEnd - spanStart),
                                           QStringView(to).mid(spanStart, newSpanEnd - spanStart));
    Ranges updated = ranges;
    updated[*chosen] = {spanStart, newSpanEnd - spanStart};
    // Later fragments shift by the change in length. This relies on the ranges being sorted by
    // location.
    for (std::size_t i = *chosen + 1; i < updated.size(); ++i)
        updated[i].location += delta;
    return FragmentEdit{std::move(pairs), std::move(updated), flags};
}

// Insertion edits

std::optional<CorrectionTracker::Pairs> CorrectionTracker::InsertionEdits::absorb(const QString &text)
{
    // The old text is intact at the start, so the ranges still hold. An addition can still finish
    // an earlier edit, which is why it is compared with the unfinished baseline first.
    if (text.startsWith(fullText)) {
        if (unfinished) {
            if (auto finished = fragmentEdit(unfinished->text, unfinished->ranges, text);
                finished && !finished->pairs.empty()) {
                unfinished.reset();
                fullText = text;
                ranges = std::move(finished->ranges);
                return recordLearned(finished->pairs);
            }
        }
        fullText = text;
        return Pairs{};
    }

    auto edit = fragmentEdit(fullText, ranges, text);
    // The change cannot be tied to one fragment. The baseline still moves so that later edits are
    // measured from the current text, and the empty optional tells this apart from "no
    // replacements".
    if (!edit) {
        rebase(text);
        unfinished.reset();
        return std::nullopt;
    }
    Pairs taken = edit->pairs;
    // The step from the last baseline may show just the second half of a replacement, so the text
    // is also compared with the one from before the first half.
    if (taken.empty() && unfinished) {
        if (auto finished = fragmentEdit(unfinished->text, unfinished->ranges, text);
            finished && !finished->pairs.empty())
            taken = finished->pairs;
    }
    if (!taken.empty()) {
        unfinished.reset();
    } else if (edit->flags.partial) {
        // Keeps the earliest baseline over several partial steps. "hello wrld" cut to "hello " is
        // stored here as "hello wrld"; when "hello world" follows, comparing against it yields
        // wrld to world.
        if (!unfinished)
            unfinished = Baseline{fullText, ranges};
    } else if (edit->flags.changed) {
        // Words changed in a way that gives no pairs, so the older baseline is of no more use. A
        // change of spaces or punctuation alone sets neither flag and leaves it in place.
        unfinished.reset();
    }
    fullText = text;
    ranges = std::move(edit->ranges);
    return recordLearned(taken);
}

CorrectionTracker::Pairs CorrectionTracker::InsertionEdits::recordLearned(const Pairs &pairs)
{
    Pairs added;
    // Links a second correction to the word first dictated: after wrld to word, a change of word
    // to world is recorded as wrld to world. The newest match is used. A word changed back to its
    // dictated form is not reported.
    for (WordPair pair : pairs) {
        for (auto it = learned.crbegin(); it != learned.crend(); ++it)
            if (it->corrected == pair.original) {
                pair.original = it->original;
                break;
            }
        if (pair.original == pair.corrected)
            continue;
        learned.push_back(pair);
        added.push_back(pair);
    }
    return added;
}

void CorrectionTracker::InsertionEdits::rebase(const QString &text)
{
    // Moves the ranges to the new text without learning anything. Parts before the change stay,
    // parts after it shift by n - e, and ends inside it are cut back to its border. With units 2
    // to 6 replaced by one unit, a range from 4 to 8 becomes 3 to 5.
    const Region region = changedRegion(fullText, text);
    const qsizetype s = region.start;
    const qsizetype e = region.oldEnd;
    const qsizetype n = region.newEnd;
    Ranges moved;
    for (const AtspiTextRange &range : ranges) {
        const qsizetype l = range.location;
        const qsizetype r = range.location + range.length;
        qsizetype start;
        // Text inserted exactly at a range's start joins the range; text inserted at its end does
        // not, as the end then stays at r.
        if (l < s || (l == s && e == s))
            start = l;
        else if (l < e)
            start = n;
        else
            start = l + n - e;
        qsizetype end;
        if (r <= s)
            end = r;
        else if (r < e)
            end = s;
        else
            end = r + n - e;
        // A range that lay wholly inside the change has start n and end s, so it is empty and is
        // dropped.
        if (start < end)
            moved.push_back({start, end - start});
    }
    ranges = std::move(moved);
    fullText = text;
}

CorrectionTracker::InsertionEdits CorrectionTracker::InsertionEdits::merging(AtspiTextRange insertion,
                                                                             const QString &text) const
{
    // The old ranges are moved into the coordinates of the new text first; only then can the new
    // insertion be cut out of them.
    InsertionEdits carried = *this;
    carried.rebase(text);
    const qsizetype p = insertion.location;
    const qsizetype k = insertion.length;
    Ranges merged;
    for (const AtspiTextRange &range : carried.ranges) {
        const qsizetype l = range.location;
        const qsizetype r = range.location + range.length;
        // Keeps what lies before and after the insertion, so the ranges do not overlap it. An old
        // range {0, 10} with an insertion {4, 3} leaves {0, 4} and {7, 3}.
        if (std::min(r, p) > l)
            merged.push_back({l, std::min(r, p) - l});
        if (r > std::max(l, p + k))
            merged.push_back({std::max(l, p + k), r - std::max(l, p + k)});
    }
    if (k > 0)
        merged.push_back(insertion);
    // fragmentEdit() shifts every range after the chosen one, so the order by location must hold.
    std::sort(merged.begin(), merged.end(),
              [](const AtspiTextRange &x, const AtspiTextRange &y) { return x.location < y.location; });
    // An unfinished edit is dropped, as its text predates the insertion. The learned pairs stay,
    // so a later correction still links to the first dictated word.
    return {text, std::move(merged), std::nullopt, carried.learned};
}

} // namespace vesko

#include "moc_correctiontracker.cpp"

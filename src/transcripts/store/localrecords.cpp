/*
 * Converts transcripts between snapshots and stored records, and defines the text rules the store
 * relies on: canonical ids, sortable timestamps, comparison and word counting. The text functions
 * are pure and accept any input, and ids or timestamps that can't be parsed pass through
 * unchanged. A snapshot's values go through takeContent() into a record and come back through
 * snapshot(), which leaves out the row id and the pending flags.
 */
#include "localrecords.h"

#include "codepoints.h"
#include "identifiers.h"
#include "iso8601.h"

namespace vesko {

QString canonicalTranscriptId(const QString &id)
{
    if (auto canonical = canonicalUuid(id))
        return *canonical;
    return id;
}

QString timestampKey(const QString &text)
{
    if (auto date = ThreadSafeISO8601Formatter::date(text)) {
        // Only years of up to four digits get the normal form, because keys are compared as text:
        // a fifth digit or a sign would break the match between text order and time order.
        if (date->date().year() >= 0 && date->date().year() <= 9999)
            return iso8601::formatFractional(*date);
    }
    return text;
}

namespace {

inline bool isAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Folds one UTF-16 unit; surrogates and characters whose folding leaves the BMP stay as they are.
inline char32_t foldUnit(char16_t c)
{
    // ASCII is folded without a table lookup: 'A' (65) becomes 'a' (97).
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? char32_t(c + 32) : char32_t(c);
    if (QChar::isSurrogate(c))
        return c;
    return QChar::toCaseFolded(char32_t(c));
}

} // namespace

// Walks both texts in step, comparing digit runs by value and other units by their folded form.
// "a10" sorts after "a9", because a run of two digits beats a run of one.
int standardCompare(QStringView a, QStringView b)
{
    qsizetype i = 0, j = 0;
    const qsizetype n = a.size(), m = b.size();
    while (i < n && j < m) {
        const char16_t ca = a[i].unicode(), cb = b[j].unicode();
        if (isAsciiDigit(ca) && isAsciiDigit(cb)) {
            // Compare the two digit runs by value: skip leading zeros, then length, then digits.
            qsizetype ei = i, ej = j;
            while (ei < n && isAsciiDigit(a[ei].unicode()))
                ++ei;
            while (ej < m && isAsciiDigit(b[ej].unicode()))
                ++ej;
            qsizetype si = i, sj = j;
            // Stops before the last digit, so a run of zeros keeps one: "000" is compared as "0".
            while (si < ei - 1 && a[si] == u'0')
                ++si;
            while (sj < ej - 1 && b[sj] == u'0')
                ++sj;
            // Without leading zeros the longer run is the larger number. No run is converted to an
            // integer, so its length can't cause an overflow.
            const qsizetype la = ei - si, lb = ej - sj;
            if (la != lb)
                return la < lb ? -1 : 1;
            for (qsizetype k = 0; k < la; ++k) {
                if (a[si + k] != b[sj + k])
                    return a[si + k].unicode() < b[sj + k].unicode() ? -1 : 1;
            }
            // Each side moves past its own run, as runs of equal value can differ in length: "007"
            // moves 3 units, "7" moves 1.
            i = ei;
            j = ej;
            continue;
        }
        const char32_t fa = foldUnit(ca), fb = foldUnit(cb);
        if (fa != fb)
            return fa < fb ? -1 : 1;
        ++i;
        ++j;
    }
    // One text is a prefix of the other in this view, and the shorter sorts first: "ab" before
    // "abc".
    if (i < n)
        return 1;
    if (j < m)
        return -1;
    // Equal under the folded, numeric view: the plain texts decide, so only equal texts tie.
    return a.compare(b, Qt::CaseSensitive) < 0 ? -1 : (a == b ? 0 : 1);
}

qint64 countWords(QStringView text)
{
    qint64 words = 0;
    bool inWord = false;
    // Steps by code point, so a surrogate pair is tested as one character. A word is counted where
    // it begins, so repeated or leading spaces add nothing: "  two  words" gives 2, an empty text
    // 0.
    for (qsizetype i = 0, width = 1; i < text.size(); i += width) {
        const char32_t c = codePointAt(text, i, &width);
        const bool space = QChar::isSpace(c);
        if (!space && !inWord)
            ++words;
        inWord = !space;
    }
    return words;
}

void LocalTranscript::takeContent(const SharedTranscriptSnapshot &s)
{
    // The cast assigns just the recognition part and leaves the record's other fields alone.
    static_cast<TranscriptRecognition &>(*this) = s;
    createdAt = s.createdAt;
    updatedAt = s.updatedAt.value_or(s.createdAt);
    wordCount = s.wordCount.value_or(0);
    savedTimeSeconds = s.savedTimeSeconds.value_or(0);
}

LocalTranscript LocalTranscript::fromSnapshot(const SharedTranscriptSnapshot &s, const std::optional<QString> &updatedAt)
{
    LocalTranscript r;
    r.id = canonicalTranscriptId(s.id);
    r.takeContent(s);
    // Applied after takeContent(), which would otherwise overwrite the given time.
    if (updatedAt)
        r.updatedAt = *updatedAt;
    r.source = s.source;
    r.recordingTimezone = s.recordingTimezone;
    r.deviceOnly = s.deviceOnly.value_or(false);
    r.archivedAt = s.archivedAt;
    return r;
}

SharedTranscriptSnapshot LocalTranscript::snapshot() const
{
    SharedTranscriptSnapshot s;
    static_cast<TranscriptRecognition &>(s) = *this;
    s.id = canonicalTranscriptId(id);
    s.createdAt = createdAt;
    s.updatedAt = updatedAt;
    s.wordCount = wordCount;
    s.savedTimeSeconds = savedTimeSeconds;
    s.source = source;
    s.recordingTimezone = recordingTimezone;
    // A false mark is left absent, and fromSnapshot() reads absent as false again.
    if (deviceOnly)
        s.deviceOnly = true;
    s.archivedAt = archivedAt;
    return s;
}

LocalDictationUsage LocalDictationUsage::fromTranscript(const LocalTranscript &t)
{
    LocalDictationUsage u;
    u.id = t.id;
    u.createdAt = t.createdAt;
    u.language = t.language;
    u.wordCount = t.wordCount;
    // An absent or negative duration becomes 0, so the usage never carries a negative time.
    u.audioDurationMs = std::max<qint64>(0, t.audioDurationMs.value_or(0));
    u.recordingTimezone = t.recordingTimezone;
    return u;
}

} // namespace vesko

#include "textrules.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <atomic>

namespace vesko::textrules {

QStringList words(const QString &text)
{
    QStringList result;
    qsizetype start = -1;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text.at(i).isSpace();
        if (!space && start < 0)
            start = i;
        if (space && start >= 0) {
            result.append(text.mid(start, i - start));
            start = -1;
        }
    }
    return result;
}

QString trimmed(const QString &text) { return text.trimmed(); }

QString trimmedSpacesAndTabs(const QString &text)
{
    auto blank = [](QChar c) { return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space; };
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && blank(text.at(from)))
        ++from;
    while (to > from && blank(text.at(to - 1)))
        --to;
    return text.mid(from, to - from);
}

QString icuFolded(const QString &text)
{
    icu::UnicodeString u(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
    u.toLower(icu::Locale("ru", "RU"));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status))
        return QString(reinterpret_cast<const QChar *>(u.getBuffer()), u.length());
    icu::UnicodeString decomposed = nfd->normalize(u, status);
    if (U_FAILURE(status))
        return QString(reinterpret_cast<const QChar *>(u.getBuffer()), u.length());
    QString result;
    result.reserve(decomposed.length());
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        i += U16_LENGTH(c);
        if (u_charType(c) == U_NON_SPACING_MARK)
            continue;
        result.append(QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1));
    }
    return result;
}

namespace {

// The folded form of each UTF-16 unit, learnt from the whole-text folding one unit at a time:
// 0 not yet known, 1 folds to nothing, 2 needs the whole text (surrogates, the Greek capital
// sigma whose lower case depends on its neighbours, forms longer than one unit, kept marks
// that canonical ordering could move), else the folded unit + 3.
enum : quint32 { unknownUnit = 0, droppedUnit = 1, contextUnit = 2, unitBase = 3 };
std::atomic<quint32> foldTable[0x10000];

quint32 learnUnit(char16_t unit)
{
    if (QChar::isSurrogate(unit) || unit == u'\u03A3')
        return contextUnit;
    const QString alone = icuFolded(QString(QChar(unit)));
    if (alone.isEmpty())
        return droppedUnit;
    if (alone.size() > 1 || alone.at(0).isSurrogate() || u_getCombiningClass(UChar32(alone.at(0).unicode())) != 0)
        return contextUnit;
    return unitBase + alone.at(0).unicode();
}

} // namespace

void appendFolded(QString &out, const QString &text)
{
    // Folding is per character but for the cases the table marks, so a table of units gives
    // the same text without ICU's allocations; searches fold every turn of every conversation.
    const qsizetype start = out.size();
    out.resize(start + text.size());
    QChar *written = out.data() + start;
    qsizetype length = 0;
    for (const QChar c : text) {
        std::atomic<quint32> &slot = foldTable[c.unicode()];
        quint32 entry = slot.load(std::memory_order_relaxed);
        if (entry == unknownUnit) {
            entry = learnUnit(c.unicode());
            slot.store(entry, std::memory_order_relaxed);
        }
        if (entry == contextUnit) {
            out.resize(start);
            out += icuFolded(text);
            return;
        }
        if (entry >= unitBase)
            written[length++] = QChar(char16_t(entry - unitBase));
    }
    out.resize(start + length);
}

QString folded(const QString &text)
{
    QString result;
    appendFolded(result, text);
    return result;
}

} // namespace vesko::textrules

// Text the application does not control: what a dictation said, what the field holds after
// the person edited it, and the dictionary's correction pairs. Parts are split at NUL bytes:
// the dictated text, the field's text, then "wrong<TAB>right" lines of pairs, a place in the
// field, and the note of a paste key lent by an earlier run.
#include "fuzzentry.h"

#include <text/processing/correctiontracker.h>
#include <text/processing/textcorrections.h>
#include <text/insertion/dictatedjoin.h>
#include <text/insertion/x11desktop.h>

namespace vesko::fuzz {

int text(const QByteArray &input)
{
    const QList<QByteArray> parts = input.split('\0');
    const QString dictated = QString::fromUtf8(parts.value(0));
    const QString field = QString::fromUtf8(parts.value(1));
    CorrectionPairs pairs;
    std::vector<QString> customWords;
    for (const QByteArray &line : parts.value(2).split('\n')) {
        const QList<QByteArray> pair = line.split('\t');
        if (pair.size() == 2)
            pairs[QString::fromUtf8(pair[0])] = QString::fromUtf8(pair[1]);
        else
            customWords.push_back(QString::fromUtf8(line));
    }
    (void)TextCorrections::apply(dictated, pairs, customWords);
    (void)TextCorrections::replaceExactMatches(dictated, pairs);

    using Tracker = CorrectionTracker;
    (void)Tracker::changedRegion(dictated, field);
    (void)Tracker::wordReplacements(dictated, field);
    (void)Tracker::containsAlphanumerics(field);
    const Tracker::Ranges whole{AtspiTextRange{0, dictated.size()}};
    (void)Tracker::fragmentEdit(dictated, whole, field);
    Tracker::InsertionEdits edits;
    edits.fullText = dictated;
    edits.ranges = whole;
    (void)edits.absorb(field);
    // The field reports where the next insertion went; any place, inside the text or not.
    const qint64 at = parts.value(3).size() > 0 ? qint64(qint8(parts[3][0])) * 7 : dictated.size();
    (void)edits.merging(AtspiTextRange{at, field.size()}, field);

    // The dictation joined to whatever the field holds before the cursor.
    const DictatedTextJoin join = joinDictatedText(dictated, field);
    if (join.text != dictated || join.replacedWhitespace.size() > field.size())
        __builtin_trap();
    (void)X11KeySender::parseBorrowedKeyNote(parts.value(4));
    return 0;
}

} // namespace vesko::fuzz

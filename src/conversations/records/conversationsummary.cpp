/*
 * Keeps the lines of a summary addressable while they are edited. Each list of lines, in a
 * section, the decisions or the items, has a parallel list of ids, and a LinePlace with a position
 * names one line in both. The editing methods first call normalizeLineIDs, which makes the lists
 * equally long and the ids unique across the summary; only then can an id be resolved and both
 * lists be changed at the same position. Finished items are stored in `done` as positions, so
 * removing an item has to renumber them.
 */
#include "conversationsummary.h"

#include "conversationrecord.h"
#include "textrules.h"

#include <QSet>

#include <cmath>

namespace vesko {

namespace {

// The tag goes into the generated id, so equal text at the same position of two places gives
// different input: section 2 yields "p2", the decisions "d". Changing a tag changes the ids
// generated from then on.
QString placeTag(const ConversationSummary::LinePlace &place)
{
    using Kind = ConversationSummary::LinePlace::Kind;
    switch (place.kind) {
    case Kind::section:
        return QStringLiteral("p") + QString::number(place.index);
    case Kind::decisions:
        return QStringLiteral("d");
    case Kind::items:
        return QStringLiteral("i");
    }
    return {};
}

// Keeps the ids of one list or replaces them all. A wrong count, an empty id, a repeat within the
// list or an id already in `taken` rejects the whole list, since a partial repair could not tell
// which line an id belonged to.
void assignLineIDs(QStringList &ids, const QStringList &lines, const ConversationSummary::LinePlace &place,
                   QSet<QString> &taken)
{
    bool valid = ids.size() == lines.size();
    if (valid) {
        // Ids are gathered apart from `taken` until the whole list has passed; otherwise a
        // rejected list would leave its ids reserved and push the fresh ones into suffixes.
        QSet<QString> seen;
        for (const QString &id : std::as_const(ids)) {
            if (id.isEmpty() || taken.contains(id) || seen.contains(id)) {
                valid = false;
                break;
            }
            seen.insert(id);
        }
    }
    if (valid) {
        for (const QString &id : std::as_const(ids))
            taken.insert(id);
        return;
    }
    QStringList fresh;
    fresh.reserve(lines.size());
    for (qsizetype k = 0; k < lines.size(); ++k) {
        const QString stable = ConversationSummary::stableLineID(place, int(k), lines.at(k));
        QString candidate = stable;
        // The first clash tries the suffix "-2", the next "-3", until an id is free.
        for (int n = 2; taken.contains(candidate); ++n)
            candidate = stable + QLatin1Char('-') + QString::number(n);
        taken.insert(candidate);
        fresh.append(candidate);
    }
    ids = fresh;
}

} // namespace

QString ConversationSummary::stableLineID(const LinePlace &place, int position, const QString &text)
{
    return conversationStableID(QStringLiteral("s"), {placeTag(place), QString::number(position), text});
}

// One `taken` set runs through all places, so when two places share an id the earlier one keeps it
// and the later list is regenerated. The order here therefore decides which ids survive.
void ConversationSummary::normalizeLineIDs()
{
    QSet<QString> taken;
    for (qsizetype i = 0; i < sections.size(); ++i) {
        Section &s = sections[i];
        assignLineIDs(s.pointIDs, s.points, LinePlace::section(int(i)), taken);
    }
    assignLineIDs(decisionIDs, decisions, LinePlace::decisions(), taken);
    assignLineIDs(itemIDs, items, LinePlace::items(), taken);
}

QList<ConversationSummary::LinePlace> ConversationSummary::linePlaces() const
{
    QList<LinePlace> places;
    for (qsizetype i = 0; i < sections.size(); ++i)
        places.append(LinePlace::section(int(i)));
    places.append(LinePlace::decisions());
    places.append(LinePlace::items());
    return places;
}

QStringList ConversationSummary::lines(const LinePlace &place) const
{
    switch (place.kind) {
    case LinePlace::Kind::section:
        return place.index >= 0 && place.index < sections.size() ? sections.at(place.index).points : QStringList();
    case LinePlace::Kind::decisions:
        return decisions;
    case LinePlace::Kind::items:
        return items;
    }
    return {};
}

// The pointer leads into this summary's own lists, so it must not be used after `sections` gains
// or loses an element. A section index out of range gives null.
QStringList *ConversationSummary::lineList(const LinePlace &place)
{
    switch (place.kind) {
    case LinePlace::Kind::section:
        return place.index >= 0 && place.index < sections.size() ? &sections[place.index].points : nullptr;
    case LinePlace::Kind::decisions:
        return &decisions;
    case LinePlace::Kind::items:
        return &items;
    }
    return nullptr;
}

QStringList *ConversationSummary::idList(const LinePlace &place)
{
    switch (place.kind) {
    case LinePlace::Kind::section:
        return place.index >= 0 && place.index < sections.size() ? &sections[place.index].pointIDs : nullptr;
    case LinePlace::Kind::decisions:
        return &decisionIDs;
    case LinePlace::Kind::items:
        return &itemIDs;
    }
    return nullptr;
}

// Bounded by the id list, not by the lines; placeOfPoint relies on the empty result past the end
// to stop its inner loop.
std::optional<QString> ConversationSummary::lineID(const LinePlace &place, int position) const
{
    const QStringList *ids = nullptr;
    switch (place.kind) {
    case LinePlace::Kind::section:
        if (place.index < 0 || place.index >= sections.size())
            return std::nullopt;
        ids = &sections.at(place.index).pointIDs;
        break;
    case LinePlace::Kind::decisions:
        ids = &decisionIDs;
        break;
    case LinePlace::Kind::items:
        ids = &itemIDs;
        break;
    }
    if (!ids || position < 0 || position >= ids->size())
        return std::nullopt;
    return ids->at(position);
}

std::optional<std::pair<ConversationSummary::LinePlace, int>> ConversationSummary::placeOfPoint(const QString &id) const
{
    for (const LinePlace &place : linePlaces()) {
        for (int k = 0;; ++k) {
            const auto candidate = lineID(place, k);
            if (!candidate)
                break;
            if (*candidate == id)
                return std::make_pair(place, k);
        }
    }
    return std::nullopt;
}

QStringList ConversationSummary::allLineIDs() const
{
    QStringList all;
    for (const Section &s : sections)
        all += s.pointIDs;
    all += decisionIDs;
    all += itemIDs;
    return all;
}

// Replaces a line, or removes it when `newText` is empty as an optional; an empty string is still
// a replacement. The result names the place and position the line had before the edit.
ConversationSummary::LineEdit ConversationSummary::editLine(const std::optional<QString> &id, const LinePlace &place,
                                                            const QString &old, const std::optional<QString> &newText)
{
    normalizeLineIDs();
    std::optional<std::pair<LinePlace, int>> target;
    if (id) {
        // The id alone is not enough: the line must still read `old`, so an edit made against
        // outdated text is turned away.
        const auto found = placeOfPoint(*id);
        if (!found || lines(found->first).value(found->second) != old)
            return {};
        target = found;
    } else {
        QList<LinePlace> candidates;
        // Without an id, the index of a section place is ignored and every section is searched, so
        // the line is found even if sections have shifted.
        if (place.kind == LinePlace::Kind::section) {
            for (qsizetype i = 0; i < sections.size(); ++i)
                candidates.append(LinePlace::section(int(i)));
        } else {
            candidates.append(place);
        }
        int matches = 0;
        for (const LinePlace &p : std::as_const(candidates)) {
            const QStringList list = lines(p);
            for (qsizetype k = 0; k < list.size(); ++k) {
                if (list.at(k) == old) {
                    ++matches;
                    target = std::make_pair(p, int(k));
                }
            }
        }
        // The text must occur exactly once among the candidates. If it stands in sections 0 and 2,
        // the count is 2 and nothing is changed, as the intended line can't be told.
        if (matches != 1)
            return {};
    }
    if (newText && *newText == old)
        return {LineEdit::Kind::unchanged, target->first, target->second};
    const LinePlace at = target->first;
    const int position = target->second;
    QStringList *list = lineList(at);
    QStringList *ids = idList(at);
    // A replaced line keeps its id, so references to it hold although the text differs.
    if (newText) {
        (*list)[position] = *newText;
    } else {
        list->removeAt(position);
        ids->removeAt(position);
        if (at.kind == LinePlace::Kind::items) {
            QList<int> kept;
            // Positions after the removed item move down by one: with `done` {0, 2, 3}, removing
            // item 2 leaves {0, 2}, the last being the former 3.
            for (int d : std::as_const(done)) {
                if (d == position)
                    continue;
                kept.append(d > position ? d - 1 : d);
            }
            done = kept;
        }
        // A section that loses its last point goes with its title, which shifts the index of every
        // later section. This comes last because `list` and `ids` point into that section.
        if (at.kind == LinePlace::Kind::section && list->isEmpty())
            sections.removeAt(at.index);
    }
    return {LineEdit::Kind::edited, at, position};
}

bool ConversationSummary::toggleDone(const QString &id)
{
    normalizeLineIDs();
    const qsizetype k = itemIDs.indexOf(id);
    if (k < 0)
        return false;
    // Removing all occurrences also clears a position that was stored twice.
    if (done.contains(int(k)))
        done.removeAll(int(k));
    else
        done.append(int(k));
    return true;
}

QString ConversationSummary::plainText() const
{
    QStringList parts;
    if (!overview.isEmpty())
        parts.append(overview);
    // A heading without lines is left out, so a section with a title but no points doesn't appear
    // in the text.
    auto block = [&parts](const QString &heading, const QStringList &lines) {
        if (lines.isEmpty())
            return;
        QString text = heading;
        for (const QString &line : lines)
            text += QStringLiteral("\n\u2022 ") + line;
        parts.append(text);
    };
    for (const Section &s : sections)
        block(s.title, s.points);
    block(QStringLiteral("Принятые решения"), decisions);
    block(QStringLiteral("Следующие шаги"), items);
    return parts.join(QStringLiteral("\n\n"));
}

int ConversationSummary::readingMinutes() const
{
    const qsizetype words = textrules::words(plainText()).size();
    // Rounds up at 180 words a minute, headings included: 181 words give 2 minutes, and an empty
    // summary still gives 1.
    const int minutes = int(std::ceil(double(words) / 180.0));
    return std::max(minutes, 1);
}

// `decisionIDs` and `itemIDs` are not compared, so regenerating them alone doesn't make two
// summaries differ.
bool ConversationSummary::operator==(const ConversationSummary &o) const
{
    return title == o.title && voices == o.voices && overview == o.overview && sections == o.sections
        && decisions == o.decisions && items == o.items && done == o.done && created == o.created
        && mentioned == o.mentioned && liked == o.liked && feedbackReason == o.feedbackReason
        && highlights == o.highlights;
}

QString ConversationQuestion::rawValue(Found found)
{
    switch (found) {
    case Found::yes:
        return QStringLiteral("yes");
    case Found::partly:
        return QStringLiteral("partly");
    case Found::no:
        return QStringLiteral("no");
    }
    return QStringLiteral("partly");
}

// Searches through rawValue, so the two directions can't drift apart; a new enumerator must join
// this list to be readable. The match is exact, and other text gives no value.
std::optional<ConversationQuestion::Found> ConversationQuestion::foundFromRaw(const QString &raw)
{
    for (Found f : {Found::yes, Found::partly, Found::no}) {
        if (rawValue(f) == raw)
            return f;
    }
    return std::nullopt;
}

} // namespace vesko

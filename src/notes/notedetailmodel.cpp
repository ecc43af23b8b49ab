/*
 * Swaps in the facts of the shown note and emits a change signal for each field that differs, then
 * leaves it to the bindings to read the values back. The header's layout question is answered here
 * too, by plain arithmetic on widths that the caller measured, with no use of the note's facts.
 */
#include "notedetailmodel.h"

#include <algorithm>

namespace vesko::notes {

namespace {
constexpr double kRowSpacing = 8;
constexpr double kMinimumGap = 12;
constexpr double kBadgeLimit = 180;
} // namespace

void NoteDetailModel::set(NoteDetailFacts facts)
{
    if (facts == m_facts)
        return;
    // The old facts are kept aside, so fields can be compared once the new ones are in place.
    const NoteDetailFacts before = std::exchange(m_facts, std::move(facts));
    // Announced after every field is in, so a handler reads a consistent note.
    const auto announce = [this](bool changed, void (NoteDetailModel::*signal)()) {
        if (changed)
            Q_EMIT(this->*signal)();
    };
    announce(before.noteID != m_facts.noteID, &NoteDetailModel::noteIDChanged);
    announce(before.text != m_facts.text, &NoteDetailModel::textChanged);
    announce(before.dateText != m_facts.dateText, &NoteDetailModel::dateTextChanged);
    announce(before.timeText != m_facts.timeText, &NoteDetailModel::timeTextChanged);
    announce(before.source != m_facts.source, &NoteDetailModel::sourceChanged);
    announce(before.deviceOnly != m_facts.deviceOnly, &NoteDetailModel::deviceOnlyChanged);
    announce(before.wordCount != m_facts.wordCount, &NoteDetailModel::wordCountChanged);
    announce(before.audioPath != m_facts.audioPath, &NoteDetailModel::audioPathChanged);
    announce(before.audioMilliseconds != m_facts.audioMilliseconds, &NoteDetailModel::audioMillisecondsChanged);
    announce(before.retention != m_facts.retention, &NoteDetailModel::retentionChanged);
    announce(before.versions != m_facts.versions, &NoteDetailModel::versionsChanged);
    announce(before.insertion != m_facts.insertion, &NoteDetailModel::insertionChanged);
    announce(before.reprocessable != m_facts.reprocessable, &NoteDetailModel::reprocessableChanged);
}

bool NoteDetailModel::wideHeaderShowsDate(double available, double dateTimeWidth, double deviceWidth, double badgeWidth,
                                          double trailingWidth) const
{
    double meta = dateTimeWidth + kRowSpacing + deviceWidth;
    // A wider badge counts as 180, so a long one can't push the date out by itself.
    if (badgeWidth > 0)
        meta += kRowSpacing + std::min(badgeWidth, kBadgeLimit);
    // With a date of 100, a device of 80, a badge of 200 and 150 trailing: 100 + 8 + 80 + 8 + 180
    // = 376, and 376 + 28 + 150 = 554 must fit.
    return meta + kRowSpacing + kMinimumGap + kRowSpacing + trailingWidth <= available;
}

} // namespace vesko::notes

#include "moc_notedetailmodel.cpp"

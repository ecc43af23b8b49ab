/*
 * Feeds the summary sheet: one list model answers for the blocks by role, and the sheet model
 * holds the header, the raw text and the copied flag. Setting a summary parses it once into header
 * and rows, while the untouched text is kept for copying. The clock is borrowed and has to outlive
 * the sheet model, which cancels its waits on destruction.
 */
#include "dailysummarysheet.h"

#include "clock.h"

namespace vesko::statistics {

using namespace std::chrono_literals;

// The row is used as an index unchecked, so it must lie in 0 to count() - 1. A role that does not
// belong to the block's kind gives an invalid QVariant.
QVariant DailySummaryBlocksModel::rowData(int row, int role) const
{
    const auto &block = m_blocks[std::size_t(row)];
    using Text = DaySummaryText;
    if (role == KindRole) {
        return std::visit([](const auto &b) -> QString {
            using B = std::decay_t<decltype(b)>;
            // The last branch takes whatever is left, so a new block type would be reported as
            // "thought" until it gets its own branch.
            if constexpr (std::is_same_v<B, Text::Heading>)
                return QStringLiteral("heading");
            else if constexpr (std::is_same_v<B, Text::Point>)
                return QStringLiteral("point");
            else if constexpr (std::is_same_v<B, Text::Paragraph>)
                return QStringLiteral("paragraph");
            else
                return QStringLiteral("thought");
        }, block);
    }
    if (const auto *point = std::get_if<Text::Point>(&block)) {
        switch (role) {
        case TopicRole: return point->topic.value_or(QString());
        case DetailRole: return point->detail;
        case NumberRole: return point->number;
        default: return {};
        }
    }
    if (role != TextRole)
        return {};
    if (const auto *heading = std::get_if<Text::Heading>(&block))
        return heading->text;
    if (const auto *paragraph = std::get_if<Text::Paragraph>(&block))
        return paragraph->text;
    if (const auto *thought = std::get_if<Text::Thought>(&block))
        return thought->text;
    return {};
}

QHash<int, QByteArray> DailySummaryBlocksModel::roleNames() const
{
    return {{KindRole, "kind"}, {TextRole, "text"}, {TopicRole, "topic"}, {DetailRole, "detail"}, {NumberRole, "number"}};
}

DailySummarySheetModel::DailySummarySheetModel(DailySummarySheetOptions options, QObject *parent)
    : QObject(parent)
    , m_clock(options.clock)
    , m_copyText(std::move(options.copyText))
    , m_blocks(std::make_unique<DailySummaryBlocksModel>())
{
}

DailySummarySheetModel::~DailySummarySheetModel()
{
    // Ids are kept after their wait has ended, so this also passes finished ones to the clock.
    for (auto timer : m_timers)
        m_clock->cancel(timer);
}

void DailySummarySheetModel::setSummary(std::optional<QString> summaryDate, std::optional<QString> summaryText,
                                        std::optional<qint64> summaryWords, std::optional<qint64> summaryNotes)
{
    // Header, text and rows are all replaced before the signal, so its handlers read one
    // consistent summary. The copied flag is left as it was.
    m_header = DailySummaryHeader::make(summaryDate, summaryWords, summaryNotes);
    m_text = summaryText.value_or(QString());
    m_blocks->setBlocks(DaySummaryText(m_text).blocks);
    Q_EMIT summaryChanged();
}

void DailySummarySheetModel::copy()
{
    if (m_copyText)
        m_copyText(m_text);
    // With presses at 0 and 1000 ms the flag clears at 1500 ms, and the wait ending at 2500 ms
    // finds it already false and emits nothing. A press at 2000 ms would set it again, to be
    // cleared at 2500 ms.
    if (!m_copied) {
        m_copied = true;
        Q_EMIT copiedChanged();
    }
    // Every press has its own wait and none is cancelled: the first one to end clears the flag.
    m_timers.push_back(m_clock->schedule(1500ms, this, [this] {
        if (m_copied) {
            m_copied = false;
            Q_EMIT copiedChanged();
        }
    }));
}

} // namespace vesko::statistics

#include "moc_dailysummarysheet.cpp"

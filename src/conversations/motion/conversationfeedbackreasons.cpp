/*
 * Serves one fixed table of reasons both to lookups by raw value and to the rows of a list model.
 * The model stores the selection as a raw value, not as a row, and works out the chosen flag
 * whenever a row is read.
 */
#include "conversationfeedbackreasons.h"

namespace vesko::motion {

const std::vector<ConversationFeedbackReason> &ConversationFeedbackReason::all()
{
    static const std::vector<ConversationFeedbackReason> reasons{
        {QStringLiteral("inaccurate"), QStringLiteral("Неточно")},
        {QStringLiteral("general"), QStringLiteral("Слишком общее")},
        {QStringLiteral("missing"), QStringLiteral("Пропущено важное")},
    };
    return reasons;
}

std::optional<ConversationFeedbackReason> ConversationFeedbackReason::fromRaw(const QString &raw)
{
    for (const auto &reason : all())
        if (reason.raw == raw)
            return reason;
    return std::nullopt;
}

int ConversationFeedbackReasonsModel::count() const { return int(ConversationFeedbackReason::all().size()); }

QVariant ConversationFeedbackReasonsModel::rowData(int row, int role) const
{
    // The row is not checked here, so it must lie in 0 … count() - 1.
    const auto &reason = ConversationFeedbackReason::all()[std::size_t(row)];
    switch (role) {
    case RawRole:
        return reason.raw;
    case TitleRole:
    case Qt::DisplayRole:
        return reason.title;
    case ChosenRole:
        return reason.raw == m_selected;
    }
    return {};
}

QHash<int, QByteArray> ConversationFeedbackReasonsModel::roleNames() const
{
    return {{RawRole, "raw"}, {TitleRole, "title"}, {ChosenRole, "chosen"}};
}

void ConversationFeedbackReasonsModel::setSelected(const QString &selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    Q_EMIT selectedChanged();
    // The flag can change on the old and the new row; raw values and titles stay, so just this
    // role is announced.
    announceAllRows({ChosenRole});
}

} // namespace vesko::motion

#include "moc_conversationfeedbackreasons.cpp"

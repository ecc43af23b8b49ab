/*
 * Turns talk-time shares into segment widths for a strip view. The setters store the inputs and
 * announce them with one shared signal, while row width, scrolling and segment widths are worked
 * out afresh on each read, so there is no cached result to keep in step.
 */
#include "conversationsharestrip.h"

#include "conversationcontent.h"

#include <cmath>

namespace vesko::motion {

void ConversationShareStripLayout::setShares(const QVariantList &shares)
{
    if (shares == m_shares)
        return;
    m_shares = shares;
    Q_EMIT changed();
}

void ConversationShareStripLayout::setOffered(double offered)
{
    // The finite check keeps NaN out: NaN differs from itself, so once stored it would defeat the
    // equality test.
    if (offered == m_offered || !std::isfinite(offered))
        return;
    m_offered = offered;
    Q_EMIT changed();
}

void ConversationShareStripLayout::setMinimum(double minimum)
{
    if (minimum == m_minimum || !std::isfinite(minimum))
        return;
    m_minimum = minimum;
    Q_EMIT changed();
}

void ConversationShareStripLayout::setSpacing(double spacing)
{
    if (spacing == m_spacing || !std::isfinite(spacing))
        return;
    m_spacing = spacing;
    Q_EMIT changed();
}

double ConversationShareStripLayout::rowWidth() const
{
    return scrolls() ? shareStripNeeded(int(m_shares.size()), m_minimum, m_spacing) : m_offered;
}

bool ConversationShareStripLayout::scrolls() const
{
    return m_offered < shareStripNeeded(int(m_shares.size()), m_minimum, m_spacing);
}

QVariantList ConversationShareStripLayout::widths() const
{
    std::vector<double> shares;
    shares.reserve(std::size_t(m_shares.size()));
    for (const QVariant &share : m_shares)
        shares.push_back(share.toDouble());
    const double n = double(shares.size());
    // Gaps lie between segments, so three shares in a 500 wide row with spacing 3 leave 500 − 2 ×
    // 3 = 494. Without the empty case, n − 1 = −1 would add a gap.
    const double available = shares.empty() ? rowWidth() : rowWidth() - m_spacing * (n - 1);
    QVariantList widths;
    for (double width : shareWidths(shares, available, m_minimum))
        widths.append(width);
    return widths;
}

} // namespace vesko::motion

#include "moc_conversationsharestrip.cpp"

#pragma once
// @brief The layout of a conversation's share strip for its view: every segment at least the
// minimum width, the rest shared out by talk time, and a sideways scroll when the minimums
// alone do not fit.
//
//   ConversationShareStripLayout { id: strip; shares: [0.9, 0.05, 0.05]; offered: 500; minimum: 70; spacing: 3 }
//   // strip.widths: the segments' widths; strip.scrolls: whether the row scrolls

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace vesko::motion {

class ConversationShareStripLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList shares READ shares WRITE setShares NOTIFY changed)
    Q_PROPERTY(double offered READ offered WRITE setOffered NOTIFY changed)
    Q_PROPERTY(double minimum READ minimum WRITE setMinimum NOTIFY changed)
    Q_PROPERTY(double spacing READ spacing WRITE setSpacing NOTIFY changed)
    /// The width the row is built for: the offered width, or what the minimums need.
    Q_PROPERTY(double rowWidth READ rowWidth NOTIFY changed)
    Q_PROPERTY(bool scrolls READ scrolls NOTIFY changed)
    Q_PROPERTY(QVariantList widths READ widths NOTIFY changed)

public:
    using QObject::QObject;
    QVariantList shares() const { return m_shares; }
    void setShares(const QVariantList &shares);
    double offered() const { return m_offered; }
    void setOffered(double offered);
    double minimum() const { return m_minimum; }
    void setMinimum(double minimum);
    double spacing() const { return m_spacing; }
    void setSpacing(double spacing);
    double rowWidth() const;
    bool scrolls() const;
    QVariantList widths() const;

Q_SIGNALS:
    void changed();

private:
    QVariantList m_shares;
    double m_offered = 0;
    double m_minimum = 70;
    double m_spacing = 3;
};

} // namespace vesko::motion

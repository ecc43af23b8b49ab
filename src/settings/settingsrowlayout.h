#pragma once
// @brief The two-child layout of a settings row: the label (first child) beside the control
// (second child) while the label keeps at least `minimumLabel`, otherwise the label over the
// full width and the control right-aligned `stackedSpacing` below it. With any other number of
// children it reports a zero size and places nothing, so a multi-part control goes in one item.
//
// To measure a child at a width: the label takes that width (its texts wrap to it); the control
// takes the smaller of that width and its implicit width. Heights are then the children's
// implicit heights at those widths.
//
//   SettingsRowLayout {
//       width: parent.width; controlWidth: 200
//       Column { Text { text: "Язык"; width: parent.width; wrapMode: Text.Wrap } }
//       SettingsPicker { implicitWidth: 200 }
//   }

#include <QPointer>
#include <QQuickItem>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

namespace vesko::settings {

class SettingsRowLayout : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal controlWidth READ controlWidth WRITE setControlWidth NOTIFY metricsChanged)
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY metricsChanged)
    Q_PROPERTY(qreal minimumLabel READ minimumLabel WRITE setMinimumLabel NOTIFY metricsChanged)
    Q_PROPERTY(qreal stackedSpacing READ stackedSpacing WRITE setStackedSpacing NOTIFY metricsChanged)
    Q_PROPERTY(bool stacked READ stacked NOTIFY arrangementChanged)

public:
    explicit SettingsRowLayout(QQuickItem *parent = nullptr);

    struct Arrangement {
        bool stacked = false;
        QSizeF label;
        QSizeF control;
    };

    qreal controlWidth() const { return m_controlWidth; }
    void setControlWidth(qreal width);
    qreal spacing() const { return m_spacing; }
    void setSpacing(qreal spacing);
    qreal minimumLabel() const { return m_minimumLabel; }
    void setMinimumLabel(qreal width);
    qreal stackedSpacing() const { return m_stackedSpacing; }
    void setStackedSpacing(qreal spacing);
    bool stacked() const { return m_stacked; }

    /// The arrangement for a width; leaves the children at the widths it measured them at.
    Arrangement measure(qreal width);
    /// The size query: a negative width is "no proposed width". Zero without exactly two children.
    Q_INVOKABLE QSizeF sizeThatFits(qreal width);

Q_SIGNALS:
    void metricsChanged();
    void arrangementChanged();

protected:
    void updatePolish() override;
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void componentComplete() override;

private:
    QList<QQuickItem *> laidOutChildren() const;
    QSizeF measureChild(QQuickItem *child, qreal width, bool takesWidth);
    void watch(QQuickItem *child);
    void relayout();

    qreal m_controlWidth = 200;
    qreal m_spacing = 18;
    qreal m_minimumLabel = 150;
    qreal m_stackedSpacing = 10;
    bool m_stacked = false;
    bool m_placing = false;
};

} // namespace vesko::settings

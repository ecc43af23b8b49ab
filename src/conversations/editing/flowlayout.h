#pragma once
// @brief FlowLayout: children left to right in their implicit sizes, wrapping like words.
//
//   FlowLayout { width: parent.width; spacing: 6; Repeater { model: words; delegate: Chip {} } }
//
// The layout itself is editing::flowLayout; the item only measures its visible children,
// places them and reports its height for its width.

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace vesko {

class FlowLayout : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)
public:
    explicit FlowLayout(QQuickItem *parent = nullptr);

    double spacing() const { return m_spacing; }
    void setSpacing(double spacing);
    /// Places the children now (it otherwise runs before the next frame).
    Q_INVOKABLE void relayout();

Q_SIGNALS:
    void spacingChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void updatePolish() override;

private:
    void watch(QQuickItem *child);

    double m_spacing = 8;
};

} // namespace vesko

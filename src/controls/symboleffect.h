#pragma once
// @brief Counts the rising edges of a button's pressed (or hovered) flag, so that the symbols
// of its label bounce once per press (or per hover entry). An edge that comes while reduce
// motion is on is not counted, and nothing is replayed for it later.
//
//   SymbolEffect { id: press; active: control.pressed }
//   BouncingSymbol { symbol: "trash"; bounces: press.count }

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace vesko::controls {

class SymbolEffect : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit SymbolEffect(QObject *parent = nullptr);
    bool active() const { return m_active; }
    void setActive(bool active);
    int count() const { return m_count; }

Q_SIGNALS:
    void activeChanged();
    void countChanged();

private:
    bool m_active = false;
    int m_count = 0;
};

} // namespace vesko::controls

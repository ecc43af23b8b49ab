#pragma once
// @brief The hotkey of the introduction story: Ctrl (the Command key of the story's design
// becomes Ctrl here), watched through an application event filter that passes every event on,
// released also when the application stops being the active one.
//
//   RibbonCtrlWatch { id: ctrl }
//   RibbonHotkeyCap { holdVisual: ctrl.held }

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace vesko::artwork {

class RibbonCtrlWatch : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool held READ held NOTIFY heldChanged)

public:
    explicit RibbonCtrlWatch(QObject *parent = nullptr);
    ~RibbonCtrlWatch() override;

    bool held() const { return m_held; }
    /// Never consumes an event.
    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    void heldChanged();

private:
    void setHeld(bool held);
    bool m_held = false;
};

} // namespace vesko::artwork

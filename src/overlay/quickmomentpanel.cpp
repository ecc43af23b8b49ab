#include "quickmomentpanel.h"

#include <QMetaObject>
#include <QQuickWindow>

namespace vesko::overlay {

QuickMomentPanel::QuickMomentPanel(QuickOverlayWindowing &windowing, DictationMoment &moment, const QSizeF &size)
    : m_panel(windowing.engine(), QStringLiteral("qrc:/Vesko/Overlay/qml/MomentPanel.qml"),
              QVariantMap{{QStringLiteral("moment"), QVariant::fromValue(&moment)}}, size)
{
    window()->setTitle(QStringLiteral("Действия с диктовкой"));
}

void QuickMomentPanel::makeKey()
{
    // The panel's menus take the keys; the window system never activates it on its own.
    window()->requestActivate();
}

bool QuickMomentPanel::hasFocus() const { return window()->isActive(); }

void QuickMomentPanel::resetView()
{
    if (QQuickItem *root = m_panel.rootItem())
        QMetaObject::invokeMethod(root, "resetView");
}

MomentPanelFactory QuickMomentPanel::factory(std::shared_ptr<QuickOverlayWindowing> windowing)
{
    return [windowing](DictationMoment &moment, const QSizeF &size) -> std::unique_ptr<MomentPanel> {
        return std::make_unique<QuickMomentPanel>(*windowing, moment, size);
    };
}

} // namespace vesko::overlay

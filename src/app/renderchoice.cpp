/*
 * Switches Qt Quick to software drawing process-wide unless either environment variable exists,
 * even with an empty value.
 */
#include "renderchoice.h"

#include <QQuickWindow>
#include <QSGRendererInterface>

namespace vesko::app {

bool chooseSceneGraphBackend()
{
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        return false;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return true;
}

} // namespace vesko::app

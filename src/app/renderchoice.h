#pragma once
// @brief The scene-graph backend of the windows. Vesko's windows are plain 2D views, which Qt
// Quick's software renderer draws without loading an OpenGL driver: less memory at idle (no GL
// driver or rasterizer in the process) and a shorter start. QT_QUICK_BACKEND or
// QSG_RHI_BACKEND, when set, always win.

namespace vesko::app {

/// Picks the backend; call before the first window exists. True when the software renderer
/// was chosen.
bool chooseSceneGraphBackend();

} // namespace vesko::app

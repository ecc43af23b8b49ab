#pragma once
// @brief What the conversation page needs of the desktop, answered by the running application:
// its clipboard, its share picker at the pointer over the main window and its trash sound.
//
//   ConversationDetail::setServices(applicationDetailServices(model, [&] { return mainWindow; }));

#include <functional>

class QWindow;

namespace vesko {
struct ConversationDetailServices;
}

namespace vesko::app {

class AppModel;

/// Each service does nothing once the model is gone; `mainWindow` may answer null (no share).
ConversationDetailServices applicationDetailServices(AppModel &model, std::function<QWindow *()> mainWindow);

} // namespace vesko::app

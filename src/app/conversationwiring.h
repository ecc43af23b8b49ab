#pragma once
// @brief The closures the conversations model, its floating panel and its sync connection get
// from the application: the recording limit warning, the account, text polishing, navigation,
// the summary and question requests behind their sign-in gate, and the summary ratings.
//
// Every closure holds the model weakly and does nothing once it is gone.

#include <conversations/records/conversationhooks.h>

#include <functional>

namespace vesko::app {

class AppModel;

/// Installs the conversations model's hooks, once, while the model is being built.
void installConversationHooks(AppModel &model);
/// The floating panel's requests: start a recording (after the dictation check), open one.
ConversationPanelHooks conversationPanelHooks(AppModel &model);
/// The sync connection's sign-in, read at each use on the model's thread.
std::function<ConversationSyncCredentials()> conversationSyncCredentials(AppModel &model);

} // namespace vesko::app

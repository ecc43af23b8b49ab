#pragma once
// @brief Keeps the dictation flow and the model in step: the flow's inputs (sign-in, onboarding,
// network, language, recognition and output choices) follow the model, and the model's
// dictation flags, last transcript, retries, processing hint, microphone issue and error
// follow the flow.
//
//   FlowMirror mirror(flow);
//   mirror.attach(model);        // mirrors at once and on every change
//   mirror.followEngineInputs(); // once the recording flow is set up

#include "appmodel.h"

#include <audio/microphoneissue.h>

#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace vesko::flow {
class DictationFlow;
}

namespace vesko::app::live {

class FlowMirror {
public:
    explicit FlowMirror(flow::DictationFlow &flow);
    ~FlowMirror();
    FlowMirror(const FlowMirror &) = delete;
    FlowMirror &operator=(const FlowMirror &) = delete;

    void attach(AppModel &model);
    /// The model's values into the flow's inputs.
    void syncInputs();
    /// The flow's state into the model.
    void mirrorState();
    /// The engine loaded ahead of the next dictation follows the preference, the language and
    /// the installed engines; a second call replaces the subscription.
    void followEngineInputs();
    /// A device choice: the flow clears its issue by the rule the model applied to its own
    /// copy, so the model keeps what it kept (an error from elsewhere stays).
    void clearMicrophoneIssueForDeviceChoice();

private:
    flow::DictationFlow &m_flow;
    QPointer<AppModel> m_model;
    QList<QMetaObject::Connection> m_connections;
    QList<QMetaObject::Connection> m_engineInputSubscriptions;
    QString m_engineInputs; ///< preference, language and installed engines, as last seen
    std::optional<QString> m_mirroredError; ///< the flow's error as last given to the model
    std::optional<MicrophoneIssuePresenter> m_mirroredIssue;
    bool m_issueFollowsModel = false; ///< the model has already cleared its own issue
};

} // namespace vesko::app::live

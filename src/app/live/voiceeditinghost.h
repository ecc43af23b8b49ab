#pragma once
// @brief Voice editing in the running application: the model as the edit sees it, and the
// panel "Голосовая правка" on screen while the edit shows its result.
//
// A voice edit opens when the hotkey is pressed with its extra modifier (Alt with the default
// right Ctrl; Super when the hotkey itself holds Alt) while a field with selected text has the
// focus: the selection and its field are kept, the dictation is the instruction, and the
// selection is replaced only by the panel's button.

#include <dictation/flow/dictationflow.h>
#include <text/processing/voiceediting.h>

#include <QObject>
#include <QPointer>

#include <memory>

class QQmlEngine;
class QQuickWindow;

namespace vesko {
class TextInserter;
}

namespace vesko::app {
class AppModel;
}

namespace vesko::app::live {

class AppVoiceEditingHost final : public VoiceEditingHost {
public:
    /// `flow`: the running dictation's owner, which keeps the last text.
    explicit AppVoiceEditingHost(AppModel &model, flow::DictationFlow *flow = nullptr) : m_model(&model), m_flow(flow) {}
    QString signInScope() override;
    void replaceLastTranscript(const QString &text) override;
    void copyToClipboard(const QString &text) override;

private:
    QPointer<AppModel> m_model;
    QPointer<flow::DictationFlow> m_flow;
};

/// Opens an edit of the target's selection (1 to 20,000 UTF-16 units) in `editing`; false
/// when the field has no such selection, and nothing is opened.
bool openVoiceEdit(VoiceEditing &editing, const TextDeliveryTarget::Pointer &target, TextInserter *inserter,
                   std::weak_ptr<VoiceEditingHost> host);

/// The panel window of an edit, made the first time the edit shows it.
class VoiceEditingWindow final : public QObject {
    Q_OBJECT
public:
    explicit VoiceEditingWindow(VoiceEditing &editing, QObject *parent = nullptr);
    ~VoiceEditingWindow() override;

private:
    void follow();
    VoiceEditing &m_editing;
    std::unique_ptr<QQmlEngine> m_engine;
    QPointer<QQuickWindow> m_window;
};

} // namespace vesko::app::live

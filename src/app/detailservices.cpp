/*
 * Fills the conversation page's service closures from the running application. Each closure holds
 * the model weakly and checks it on every call, so the page may keep them longer than the model
 * lives.
 */
#include "detailservices.h"

#include "appmodel.h"

#include <conversations/detail/conversationdetail.h>

#include <QCursor>
#include <QPointer>
#include <QWindow>

namespace vesko::app {

ConversationDetailServices applicationDetailServices(AppModel &model, std::function<QWindow *()> mainWindow)
{
    QPointer<AppModel> weak(&model);
    ConversationDetailServices detail;
    detail.copyText = [weak](const QString &text) {
        if (weak)
            weak->copyToClipboard(text, std::nullopt, false);
    };
    detail.shareTextFromPointer = [weak, mainWindow = std::move(mainWindow)](const QString &text) {
        // The model is checked before the window is asked for, so a dead model never runs the
        // caller's closure.
        QWindow *window = weak && mainWindow ? mainWindow() : nullptr;
        if (!window)
            return;
        SharePicker *picker = weak->services().sharePicker.get();
        if (!picker || !picker->contentBounds())
            return;
        const QPointF point = window->mapFromGlobal(QCursor::pos());
        // The picker gets a one by one rectangle at the pointer, in window coordinates.
        picker->show(text, QRectF(point, QSizeF(1, 1)));
    };
    detail.playTrash = [weak](float volume) {
        if (weak && weak->soundEnabled())
            if (auto &sounds = weak->services().sounds)
                sounds->play(InterfaceSound::trash, volume);
    };
    return detail;
}

} // namespace vesko::app

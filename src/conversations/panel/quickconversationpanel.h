#pragma once
// @brief The floating recording panel's window on the desktop: the overlay's panel layer in its
// floating style (a frameless tool window that never takes the focus, above the others and on
// every desktop), 340 wide, showing one QML view. The user moves it by its drag region, which
// calls `startSystemMove()`; every move is reported (coalesced) so the frame can be saved.

#include "conversationpanel.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class QQmlEngine;

namespace vesko {

class QuickConversationPanelWindows final : public ConversationPanelWindows {
public:
    /// `prepare` makes the view's modules known to the engine the windows own.
    QuickConversationPanelWindows(QString qmlFile, QVariantMap properties, std::function<void(QQmlEngine &)> prepare);
    ~QuickConversationPanelWindows() override;

    std::optional<QRectF> mainArea() const override;
    std::unique_ptr<ConversationPanelWindow> make() override;

private:
    std::unique_ptr<QQmlEngine> m_engine;
    QString m_qmlFile;
    QVariantMap m_properties;
};

} // namespace vesko

#pragma once
// @brief The idle pill of the running application: what its four buttons do, the text of its
// microphone button, and what the overlay manager asks of the model before it shows the pill.
//
// IdlePanel.qml gets an IdlePillActions as its `actions`; the overlay manager gets an
// IdlePillHooks at the flow's set-up. Both read the model on every call and do nothing once
// it is gone.
//
//   auto actions = new IdlePillActions(model, defaults, moment, momentHost);
//   quickWindowing->setIdleProperties({{"actions", QVariant::fromValue(actions)}});
//   overlay.setup(std::make_shared<IdlePillHooks>(model, moment));

#include <overlay/overlaymanager.h>

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

namespace vesko {
class TypedSettings;
}

namespace vesko::overlay {
class DictationMoment;
class MomentHost;
} // namespace vesko::overlay

namespace vesko::app {
class AppModel;
}

namespace vesko::app::live {

class IdlePillActions final : public QObject {
    Q_OBJECT
    /// "Начать диктовку (<the configured hotkey>)".
    Q_PROPERTY(QString dictationTitle READ dictationTitle NOTIFY dictationTitleChanged)
public:
    IdlePillActions(AppModel &model, TypedSettings &defaults, overlay::DictationMoment *moment,
                    std::weak_ptr<overlay::MomentHost> momentHost, QObject *parent = nullptr);

    QString dictationTitle() const;

    /// The post-dictation panel in its settings-only form (style and output language).
    Q_INVOKABLE void openPreferences();
    /// A dictation, as the hotkey starts one.
    Q_INVOKABLE void startDictation();
    /// A conversation recording, refused while a dictation runs.
    Q_INVOKABLE void startConversation();
    /// The main window, opened from the panel.
    Q_INVOKABLE void openMain();

Q_SIGNALS:
    void dictationTitleChanged();

private:
    QPointer<AppModel> m_model;
    TypedSettings &m_defaults;
    QPointer<overlay::DictationMoment> m_moment;
    std::weak_ptr<overlay::MomentHost> m_momentHost;
};

/// The model as the overlay manager sees it.
class IdlePillHooks final : public overlay::OverlayAppHooks {
public:
    IdlePillHooks(AppModel &model, overlay::DictationMoment *moment);
    bool isDictationBusy() const override;
    bool isMomentPanelVisible() const override;
    void repositionMoment(const overlay::ScreenArea &screen, double bottom) override;

private:
    QPointer<AppModel> m_model;
    QPointer<overlay::DictationMoment> m_moment;
};

} // namespace vesko::app::live

#pragma once
// @brief The main window's host for preparing the user's translation pair ahead of use. The
// preparation needs the system's on-device translation, which Linux does not have: the gate
// that would show a preparation session stays closed, and the host places no request, so no
// phase announces work that never happens. It is a zero-size item; translation goes to the
// cloud.
//
//   TranslationPreparationHost { allowed: appModel.canPrepareTranslationInBackground }

#include <text/processing/translationpreparation.h>

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace vesko::app {

class TranslationPreparationHost : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    /// The model is idle enough for background work.
    Q_PROPERTY(bool allowed READ allowed WRITE setAllowed NOTIFY gateChanged)
    /// This host serves the manual preparation sheet (the window's host: false).
    Q_PROPERTY(bool manual READ manual WRITE setManual NOTIFY gateChanged)
    /// The shared preparation state (the feature state's).
    Q_PROPERTY(vesko::MacTranslationPreparationState *state READ state WRITE setState NOTIFY gateChanged)
    Q_PROPERTY(bool sessionShown READ sessionShown NOTIFY gateChanged)
public:
    explicit TranslationPreparationHost(QQuickItem *parent = nullptr);

    bool allowed() const { return m_allowed; }
    void setAllowed(bool allowed);
    bool manual() const { return m_manual; }
    void setManual(bool manual);
    /// Whether a preparation session runs now: never without the system's translation.
    bool sessionShown() const;

    /// The gate: the system translation exists, the model allows it, the host matches the
    /// sheet's state (a window's host only while its window is visible), and a pair is stored.
    static bool gateOpen(bool systemTranslation, bool allowed, bool manual, const MacTranslationPreparationState &state);
    /// Linux has no on-device translation framework.
    static constexpr bool kSystemTranslation = false;

    MacTranslationPreparationState *state() const { return m_state; }
    void setState(MacTranslationPreparationState *state);

Q_SIGNALS:
    void gateChanged();

private:
    MacTranslationPreparationState *m_state = nullptr;
    bool m_allowed = false;
    bool m_manual = false;
};

} // namespace vesko::app

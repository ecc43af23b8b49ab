#pragma once
// @brief The sign-in scene: a ribbon flowing into the coral dot, beside the sign-in and
// registration forms, with one small scene per step (the dictation demo, the account card
// that fills in as the user types, the letter that is sealed and sent).
//
// The engine keeps the animation state; renderRibbonAuthScene() advances it by one frame and
// paints, so tests paint into a QImage on a virtual clock. The item RibbonAuthScene hosts
// both in QML. It gets the password's strength, never the password. Always the light palette.
//
//   RibbonAuthScene {
//       kind: content.sceneKind; sent: content.sceneSent; compact: false
//       name: …; email: …; code: …; passwordStrength: content.passwordStrength
//       inputTick: content.inputTick; calm: content.sceneCalm
//   }

#include "ribboncanvas.h"
#include "ribbonkit.h"

#include <QString>

#include <optional>
#include <vector>

namespace vesko::artwork {

struct RibbonAuthKind {
    enum Case { Mail, Login, Identity, Password };
    Case kase = Login;
    bool sent = false; ///< mail only
    bool operator==(const RibbonAuthKind &other) const
    {
        return kase == other.kase && (kase != Mail || sent == other.sent);
    }
    /// "mail", "login", "identity", "password"; anything else is login.
    static RibbonAuthKind named(const QString &name, bool sent);
};

class RibbonAuthEngine {
public:
    static constexpr int kMaxGlints = 14;

    double energy = 0;
    double phase = 0;
    double calm = 0;
    double t = 0;
    std::vector<RibbonGlint> glints;
    std::optional<double> last;
    std::optional<RibbonAuthKind> lastKind;
    double kindStart = 0;

    /// One frame at `now`: returns the seconds since the kind began (10 under reduce motion).
    double step(double now, const RibbonAuthKind &kind, bool viewCalm, bool reduceMotion);
    /// One keystroke.
    void kick(bool addGlint);
};

struct RibbonAuthInputs {
    RibbonAuthKind kind;
    bool compact = false;
    QString name, email, code;
    /// passwordStrength() of the password; 0 exactly when it is empty.
    double strength = 0;
    bool calm = false;
    bool reduceMotion = false;
};

/// 0 for an empty password, else 0.1…1 (length, mixed case, digits, other signs), counted in
/// user-perceived characters.
double ribbonPasswordStrength(const QString &password);
/// The meter's verdict and its lit segments for a strength.
struct RibbonStrengthVerdict {
    QString text;
    int lit = 0;
    bool weak = false; ///< coral segments, the verdict in coralDeep
};
RibbonStrengthVerdict ribbonStrengthVerdict(double strength);

/// The design canvas: 390 × 210 compact, 384 × 560 tall.
QSizeF ribbonAuthDesign(bool compact);
void renderRibbonAuthScene(QPainter &painter, const QSizeF &size, const RibbonAuthInputs &inputs,
                           RibbonAuthEngine &engine, double now);

class RibbonAuthScene : public RibbonCanvas {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY inputsChanged)
    Q_PROPERTY(bool sent READ sent WRITE setSent NOTIFY inputsChanged)
    Q_PROPERTY(bool compact READ compact WRITE setCompact NOTIFY inputsChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY inputsChanged)
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY inputsChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY inputsChanged)
    Q_PROPERTY(double passwordStrength READ passwordStrength WRITE setPasswordStrength NOTIFY inputsChanged)
    Q_PROPERTY(int inputTick READ inputTick WRITE setInputTick NOTIFY inputsChanged)
    Q_PROPERTY(bool calm READ calm WRITE setCalm NOTIFY inputsChanged)

public:
    explicit RibbonAuthScene(QQuickItem *parent = nullptr);

    QString kind() const { return m_kindName; }
    void setKind(const QString &kind);
    bool sent() const { return m_inputs.kind.sent; }
    void setSent(bool sent);
    bool compact() const { return m_inputs.compact; }
    void setCompact(bool compact);
    QString name() const { return m_inputs.name; }
    void setName(const QString &name);
    QString email() const { return m_inputs.email; }
    void setEmail(const QString &email);
    QString code() const { return m_inputs.code; }
    void setCode(const QString &code);
    double passwordStrength() const { return m_inputs.strength; }
    void setPasswordStrength(double strength);
    int inputTick() const { return m_inputTick; }
    /// Every change after the first value counts as one keystroke.
    void setInputTick(int tick);
    bool calm() const { return m_inputs.calm; }
    void setCalm(bool calm);

    const RibbonAuthEngine &engine() const { return m_engine; }

Q_SIGNALS:
    void inputsChanged();

protected:
    void paintFrame(QPainter &painter, const QSizeF &size, double now) override;

private:
    void changed();
    QString m_kindName = QStringLiteral("login");
    RibbonAuthInputs m_inputs;
    RibbonAuthEngine m_engine;
    bool m_tickKnown = false;
    int m_inputTick = 0;
};

} // namespace vesko::artwork

#pragma once
// @brief The animated strip, 92 points high, at the top of the two onboarding prompt cards:
// the tiny chat above the first-name card (the coral avatar asks the name, the answer takes
// shape as it is typed, hearts and a heart badge when it is saved) and the ribbon above the
// acquisition card (one chip per channel, the picked one green and swelling, the coral coin
// that turns into a check mark on thanks). Follows the colour scheme; under reduce motion
// every effect shows its final state.
//
// The engine keeps the animation state; renderRibbonPromptArt() advances it by one frame and
// paints, so tests paint into a QImage on a virtual clock.
//
//   RibbonPromptArt { kind: "name"; name: card.artworkText; saved: card.saved; tick: card.tick }
//   RibbonPromptArt { kind: "channels"; symbols: card.symbols; selected: card.selected; thanked: card.thanked }

#include "ribboncanvas.h"
#include "ribbonkit.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vesko::artwork {

struct RibbonPromptKind {
    enum Case { Name, Channels };
    Case kase = Name;
    QString name;      ///< name only
    bool saved = false; ///< name only
    QStringList symbols;          ///< channels only
    std::optional<int> selected;  ///< channels only: an index into symbols
    bool thanked = false;         ///< channels only
    bool operator==(const RibbonPromptKind &other) const;
};

class RibbonPromptEngine {
public:
    static constexpr int kMaxGlints = 12;
    static constexpr double kMaxStep = 0.05;

    double energy = 0;
    double phase = 0;
    double t = 0; ///< the sum of the clamped frame steps
    std::vector<RibbonGlint> glints;
    std::optional<double> last;
    // What the kinds last saw; −10 puts every timed effect well in the past.
    std::optional<QString> initial; ///< the name's first character
    double initialAt = -10;
    std::optional<int> selected;
    double selectedAt = -10;
    bool done = false; ///< saved or thanked
    double doneAt = -10;
    std::optional<double> chatStart;

    /// One frame at `now` (seconds): the step is clamped to 0…0.05 s; the wave stands still
    /// under reduce motion.
    void step(double now, bool reduceMotion);
    /// A keystroke, a pick or a thanks: more energy and one glint more (at most 12).
    void kick();
};

/// The chat of the name kind, W wide and 92 high; records what it saw in the engine.
void drawRibbonPromptName(QPainter &painter, const QString &name, bool saved, const RibbonPalette &palette,
                          bool reduceMotion, double width, RibbonPromptEngine &engine);
/// The ribbon of the channels kind; records what it saw in the engine.
void drawRibbonPromptChannels(QPainter &painter, const QStringList &symbols, std::optional<int> selected,
                              bool thanked, const RibbonPalette &palette, bool reduceMotion, const QSizeF &size,
                              RibbonPromptEngine &engine);
/// The sample (of 160) on which chip `index` of `count` rides.
int ribbonPromptChipSample(int index, int count);

/// Advances the engine to `now` and paints the kind into `size` (the canvas is not scaled).
void renderRibbonPromptArt(QPainter &painter, const QSizeF &size, const RibbonPromptKind &kind, bool dark,
                           bool reduceMotion, RibbonPromptEngine &engine, double now);

class RibbonPromptArt : public RibbonCanvas {
    Q_OBJECT
    QML_ELEMENT
    /// "name" or "channels"; anything else is name.
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY inputsChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY inputsChanged)
    Q_PROPERTY(bool saved READ saved WRITE setSaved NOTIFY inputsChanged)
    Q_PROPERTY(QStringList symbols READ symbols WRITE setSymbols NOTIFY inputsChanged)
    /// The picked channel's index; -1 for none.
    Q_PROPERTY(int selected READ selected WRITE setSelected NOTIFY inputsChanged)
    Q_PROPERTY(bool thanked READ thanked WRITE setThanked NOTIFY inputsChanged)
    /// Every change after the first value is one kick.
    Q_PROPERTY(int tick READ tick WRITE setTick NOTIFY inputsChanged)

public:
    explicit RibbonPromptArt(QQuickItem *parent = nullptr);

    QString kind() const;
    void setKind(const QString &kind);
    QString name() const { return m_kind.name; }
    void setName(const QString &name);
    bool saved() const { return m_kind.saved; }
    void setSaved(bool saved);
    QStringList symbols() const { return m_kind.symbols; }
    void setSymbols(const QStringList &symbols);
    int selected() const { return m_kind.selected.value_or(-1); }
    void setSelected(int selected);
    bool thanked() const { return m_kind.thanked; }
    void setThanked(bool thanked);
    int tick() const { return m_tick; }
    void setTick(int tick);

    const RibbonPromptEngine &engine() const { return m_engine; }

Q_SIGNALS:
    void inputsChanged();

protected:
    void paintFrame(QPainter &painter, const QSizeF &size, double now) override;

private:
    void changed();
    RibbonPromptKind m_kind;
    RibbonPromptEngine m_engine;
    bool m_tickKnown = false;
    int m_tick = 0;
};

} // namespace vesko::artwork

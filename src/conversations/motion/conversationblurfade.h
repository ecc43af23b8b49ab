#pragma once
// @brief The soft look of the conversation screens, in QPainter: a blur of an image (three box
// passes per channel), a text drawn blurred, faded and shifted, and the morphing title's engine
// (the old title rises and dissolves while the new one rises into place).

#include "motion.h"
#include "conversationmotionitems.h"

#include <QFont>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace vesko::motion {

/// Blurs a premultiplied image in place with a Gaussian-like kernel of `radius` pixels;
/// radius 0 leaves it unchanged. Transparent edges blur too.
void blurImage(QImage &image, double radius);

/// Text drawn through the blur fade: `radius` blur in points (0: crisp), item opacity and y do
/// the fade and the shift.
class ConversationBlurredText : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY changed)
    /// Wraps at the item's width (its implicit height follows); otherwise one line.
    Q_PROPERTY(bool wrap READ wrap WRITE setWrap NOTIFY changed)

public:
    explicit ConversationBlurredText(QQuickItem *parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString &text);
    QFont font() const { return m_font; }
    void setFont(const QFont &font);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    double radius() const { return m_radius; }
    void setRadius(double radius);
    bool wrap() const { return m_wrap; }
    void setWrap(bool wrap);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    void relayout();
    void drawText(QPainter &painter, const QPointF &at) const;
    QString m_text;
    QFont m_font;
    QColor m_color = Qt::black;
    double m_radius = 0;
    bool m_wrap = false;
};

/// The morphing title: each new title enters from (blur 10, opacity 0, y 10) while the old one
/// leaves to (blur 10, opacity 0, y −10), along a spring of response 0.6 s and damping 0.86.
class ConversationMorphMotion : public ConversationMotion {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString previous READ previous NOTIFY titleChanged)
    /// 0 at the start of a change, 1 at rest (only the new title).
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)

public:
    explicit ConversationMorphMotion(QObject *parent = nullptr);
    QString title() const { return m_title; }
    void setTitle(const QString &title);
    QString previous() const { return m_previous; }
    double progress() const { return m_progress; }

Q_SIGNALS:
    void titleChanged();
    void progressChanged();

protected:
    bool evaluate(double now) override;

private:
    QString m_title, m_previous;
    bool m_known = false;
    Transition m_motion{1};
    double m_progress = 1;
};

} // namespace vesko::motion

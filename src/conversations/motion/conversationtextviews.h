#pragma once
// @brief Text helpers of the conversation motion views, all from text runs (never markup):
// the strike-through lines of a wrapped text taken from its layout, the visible range of a
// typing text as character formats on a text document, and the shimmering text painted with
// a band of light added over its glyphs.

#include <QFont>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QQuickTextDocument>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace vesko::motion {

/// The strike-through line of each laid-out line of a plain text at a width.
class ConversationTextLines : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY linesChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY linesChanged)
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY linesChanged)
    /// Rectangles {x, y, width, height} of the lines, in the text's coordinates.
    Q_PROPERTY(QVariantList lines READ lines NOTIFY linesChanged)

public:
    using QObject::QObject;
    QString text() const { return m_text; }
    void setText(const QString &text);
    QFont font() const { return m_font; }
    void setFont(const QFont &font);
    double width() const { return m_width; }
    void setWidth(double width);
    QVariantList lines() const;
    static QList<QRectF> strikeLines(const QString &text, const QFont &font, double width);

Q_SIGNALS:
    void linesChanged();

private:
    QString m_text;
    QFont m_font;
    double m_width = 0;
};

/// Keeps the first `visibleUnits` of a document in `color` and the rest transparent, so the
/// text keeps its layout while it types.
class ConversationTextRuns : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY changed)
    Q_PROPERTY(int visibleUnits READ visibleUnits WRITE setVisibleUnits NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)

public:
    using QObject::QObject;
    QQuickTextDocument *document() const { return m_document; }
    void setDocument(QQuickTextDocument *document);
    int visibleUnits() const { return m_visible; }
    void setVisibleUnits(int units);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    Q_INVOKABLE void apply();

Q_SIGNALS:
    void changed();

private:
    QPointer<QQuickTextDocument> m_document;
    int m_visible = -1;
    QColor m_color = Qt::black;
    bool m_applying = false; // our own format changes also report a change of the contents
};

/// Paints a plain text and, while `phase` is inside the area, a band of white light (0.28 at
/// its middle) added over the glyphs only.
void paintShimmerText(QPainter &painter, const QSizeF &size, const QString &text, const QFont &font,
                      const QColor &color, double phase, bool band);

class ConversationShimmerText : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY changed)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
    Q_PROPERTY(double phase READ phase WRITE setPhase NOTIFY changed)
    Q_PROPERTY(bool band READ band WRITE setBand NOTIFY changed)

public:
    explicit ConversationShimmerText(QQuickItem *parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString &text);
    QFont font() const { return m_font; }
    void setFont(const QFont &font);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    double phase() const { return m_phase; }
    void setPhase(double phase);
    bool band() const { return m_band; }
    void setBand(bool band);
    void paint(QPainter *painter) override;

Q_SIGNALS:
    void changed();

private:
    void relayout();
    QString m_text;
    QFont m_font;
    QColor m_color = Qt::black;
    double m_phase = -1;
    bool m_band = false;
};

} // namespace vesko::motion

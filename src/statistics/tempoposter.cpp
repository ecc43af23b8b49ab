/*
 * Draws one week's speech tempo as a portrait card and saves it as a PNG. writeTempoPoster checks
 * the week's day, has renderTempoPoster draw the image, encodes it in memory and then puts the
 * bytes on disk. Drawing runs top down: a running y passes from block to block with gaps of 18,
 * while the footer is placed from the bottom edge. The persona's picture takes up the height the
 * texts leave over. No state is kept between calls.
 */
#include "tempoposter.h"

#include <controls/theme.h>
#include <controls/veskosymbolshape.h>
#include <support/paths.h>

#include <QBuffer>
#include <algorithm>
#include <QDir>
#include <QFontMetricsF>
#include <QPainter>
#include <QSvgRenderer>

namespace vesko::statistics {

namespace {

// An empty rounded family leaves the font on its default family. Sizes are in the poster's 360 ×
// 640 units, not in pixels of the image.
QFont posterFont(double size, QFont::Weight weight, bool rounded)
{
    QFont font;
    if (rounded) {
        const QString family = controls::Theme::instance().roundedFamily();
        if (!family.isEmpty())
            font.setFamily(family);
    }
    font.setPixelSize(int(std::lround(size)));
    font.setWeight(weight);
    return font;
}

/// Draws one centred line of text with its top at `y`; returns the y under it.
double centredLine(QPainter &p, const QString &text, const QFont &font, const QColor &colour, double y)
{
    p.setFont(font);
    p.setPen(colour);
    const QFontMetricsF metrics(font);
    p.drawText(QRectF(0, y, kPosterWidth, metrics.height()), Qt::AlignHCenter | Qt::AlignTop, text);
    return y + metrics.height();
}

} // namespace

QImage renderTempoPoster(const SpeechSpeedWeek &week, bool dark)
{
    const auto &colours = controls::ThemeColours::forScheme(dark);
    QImage image(int(kPosterWidth * kPosterScale), int(kPosterHeight * kPosterScale), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    // Set before the painter opens, so that everything below can use 360 × 640 units: x = 180
    // lands on pixel column 540. Without it the card would fill only the top left ninth of the
    // image.
    image.setDevicePixelRatio(kPosterScale);
    image.fill(colours.workspaceBackground);
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);

    // The brand row, 30 from the top: the mark in 34 × 24 and "Vesko".
    const QFont brand = posterFont(24, QFont::Bold, true);
    const double brandWidth = QFontMetricsF(brand).horizontalAdvance(QStringLiteral("Vesko"));
    // With a word 78 wide the row is 34 + 8 + 78 = 120, so the mark starts at (360 - 120) / 2 =
    // 120 and the word at 162.
    const double rowWidth = 34 + 8 + brandWidth;
    double y = 30;
    const QRectF mark((kPosterWidth - rowWidth) / 2, y + 4, 34, 24);
    p.fillPath(controls::VeskoSymbolShape::path(mark), colours.accentGreen);
    p.setFont(brand);
    p.setPen(colours.primaryInk);
    p.drawText(QRectF(mark.right() + 8, y, brandWidth + 2, 32), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Vesko"));
    y += 32 + 18;

    y = centredLine(p, QStringLiteral("Мой темп недели"), posterFont(16, QFont::Normal, false), colours.secondaryInk, y) + 18;


    const QFont titleFont = posterFont(24, QFont::DemiBold, true);
    const QFont callout = posterFont(16, QFont::Normal, false);
    const QFont caption = posterFont(12, QFont::Normal, false);
    const QFont figure = posterFont(52, QFont::Bold, true);
    // Measured from the bottom edge, so the footer stays put whatever is drawn above; it also
    // limits the picture's height.
    const double footerTop = kPosterHeight - 28 - QFontMetricsF(caption).height();
    if (const auto persona = week.tempoPersona()) {
        // The picture takes up to 270 of what the texts under it leave free above the footer.
        const double below = 18 + QFontMetricsF(titleFont).height() + 18 + QFontMetricsF(callout).height() + 18
            + QFontMetricsF(figure).height() + 18 + QFontMetricsF(caption).height() + 18 + QFontMetricsF(callout).height() + 18;
        // `below` counts each text and gap drawn between the picture and the footer, so a line
        // added there must be added to the sum too. With 250 left the picture gets 250, with 300
        // it gets 270, and a negative rest gives 0 and no picture.
        const double artHeight = std::clamp(footerTop - y - below, 0.0, 270.0);
        QSvgRenderer art(QStringLiteral(":/vesko/statistics/SpeechTempoPoster-") + personaIdentifier(*persona) + QStringLiteral(".svg"));
        if (art.isValid() && artHeight > 0) {
            // A square drawing in a slot of 360 × 270 becomes 270 × 270 and starts at x = 45.
            const QSizeF size = QSizeF(art.defaultSize()).scaled(QSizeF(kPosterWidth, artHeight), Qt::KeepAspectRatio);
            art.render(&p, QRectF((kPosterWidth - size.width()) / 2, y, size.width(), size.height()));
        }
        // The whole slot is used up even if the drawing did not load or came out lower, so the
        // texts keep their places.
        y += artHeight + 18;
        y = centredLine(p, personaTitle(*persona), titleFont, colours.primaryInk, y) + 18;
        y = centredLine(p, personaTagline(*persona), callout, colours.primaryInk, y) + 18;
    }

    // The figure row on one baseline: the rate and its unit, in green.
    const QFont unit = posterFont(15, QFont::Normal, false);
    const QString rate = week.avgWpm ? QString::number(*week.avgWpm) : QStringLiteral("—");
    const QFontMetricsF figureMetrics(figure), unitMetrics(unit);
    const double figureWidth = figureMetrics.horizontalAdvance(rate) + 6 + unitMetrics.horizontalAdvance(QStringLiteral("сл/мин"));
    // Drawing at a point places the baseline there, not the top of the text, which lets the sizes
    // 52 and 15 stand on one line.
    const double baseline = y + figureMetrics.ascent();
    p.setPen(colours.accentGreen);
    p.setFont(figure);
    p.drawText(QPointF((kPosterWidth - figureWidth) / 2, baseline), rate);
    p.setFont(unit);
    p.drawText(QPointF((kPosterWidth - figureWidth) / 2 + figureMetrics.horizontalAdvance(rate) + 6, baseline), QStringLiteral("сл/мин"));
    y += figureMetrics.height() + 18;

    y = centredLine(p, QStringLiteral("С учётом пауз"), caption, colours.secondaryInk, y) + 18;
    centredLine(p, week.rangeLabelWithYear(), callout, colours.primaryInk, y);
    centredLine(p, QStringLiteral("А у тебя какой темп? · ") + QString::fromLatin1(kServiceDomain), caption, colours.primaryInk, footerTop);
    // The painter has to let go of the image before it is handed back.
    p.end();
    return image;
}

QString posterFailureText(PosterFailure failure)
{
    return failure == PosterFailure::render ? QStringLiteral("Не удалось подготовить карточку") : QStringLiteral("Не удалось сохранить карточку");
}

PosterResult writeTempoPoster(const SpeechSpeedWeek &week, bool dark, const QString &folder)
{
    // An unreadable day ends here as a render failure, before anything is drawn, since the file
    // name depends on it.
    const auto day = SpeechSpeedWeek::parseDay(week.weekStart);
    if (!day)
        return {std::nullopt, PosterFailure::render};
    const QImage image = renderTempoPoster(week, dark);
    QByteArray png;
    QBuffer buffer(&png);
    // Encoding into memory first means a failed encode never touches the folder.
    if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG") || png.isEmpty())
        return {std::nullopt, PosterFailure::render};
    // The scheme is not part of the name: the light and the dark poster of a week share one path.
    const QString path = QDir(folder).filePath(QStringLiteral("Vesko-") + day->date().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".png"));
    if (!paths::writeFileAtomically(path, png))
        return {std::nullopt, PosterFailure::write};
    return {path, std::nullopt};
}

} // namespace vesko::statistics

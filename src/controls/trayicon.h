#pragma once
// @brief The tray's image: the brand mark alone, or with a badge in a slot to its right that
// tells the dictation or update state. The mark (the brand symbol, 20 × 11) is drawn into the
// binary's own code, so the tray item is never invisible. Linux trays have no template
// images: the mark and the recording and processing badges take the colour scheme's
// foreground; the update dot keeps its orange.
//
//   tray->setIcon(TrayIcon::icon(TrayIcon::Badge::recording, Theme::instance().dark()));

#include <QIcon>
#include <QImage>
#include <QSizeF>

namespace vesko::controls {

class TrayIcon {
public:
    enum class Badge { none, recording, transcribing, update };
    static constexpr double gap = 4;
    static constexpr double slot = 9;
    static constexpr double dot = 7;

    /// The mark's size in points.
    static QSizeF markSize() { return {20, 11}; }
    /// The image's size in points: the mark's, 13 wider with a badge.
    static QSizeF canvasSize(Badge badge);
    /// The image at `scale` pixels per point, drawn for the light or the dark scheme.
    static QImage image(Badge badge, bool dark, qreal scale = 1);
    /// The tray's icon for a badge, at the tray's pixel sizes; made once per badge and scheme.
    static QIcon icon(Badge badge, bool dark);
    /// The pixel sizes the icon holds.
    static const QList<int> &traySizes();
};

} // namespace vesko::controls

#pragma once
// @brief The shareable poster of one week's tempo: the brand, the persona with its picture,
// the words per minute, the week's dates and the invitation, laid out at 360 × 640 and drawn
// at scale 3 into a 1080 × 1920 PNG, headless.
//
//   const QImage poster = renderTempoPoster(week, dark);
//   const auto file = writeTempoPoster(week, dark, paths::privateTemp());  // "Vesko-2025-12-08.png"

#include "speechspeedhistory.h"

#include <QImage>
#include <QString>

#include <optional>

namespace vesko::statistics {

inline constexpr int kPosterWidth = 360;
inline constexpr int kPosterHeight = 640;
inline constexpr double kPosterScale = 3;
/// The service's web domain the footer invites to.
inline constexpr const char *kServiceDomain = "vesko.app";

/// The poster drawn for `week` in the given scheme; a null image when it cannot be drawn.
QImage renderTempoPoster(const SpeechSpeedWeek &week, bool dark);

/// Why a poster did not reach its file.
enum class PosterFailure { render, write };
QString posterFailureText(PosterFailure failure);

struct PosterResult {
    std::optional<QString> path;
    std::optional<PosterFailure> failure;
};
/// Renders the poster and writes it atomically as "Vesko-<weekStart>.png" in `folder`; the
/// name is built from the day as read strictly, so it never leaves the folder.
PosterResult writeTempoPoster(const SpeechSpeedWeek &week, bool dark, const QString &folder);

} // namespace vesko::statistics

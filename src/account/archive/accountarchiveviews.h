#pragma once
// @brief The QML module Vesko.AccountArchive: the view of "Экспорт и данные" over
// AccountArchiveModel.

class QQmlEngine;

namespace vesko::archive {

void registerAccountArchiveViews(QQmlEngine &engine);

} // namespace vesko::archive

#pragma once
// @brief Qt's own Russian texts: the interface is Russian whatever the desktop's locale, so the
// file dialogs and standard buttons that Qt draws speak Russian too.

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>

class QTranslator;

namespace vesko::controls {

/// The Qt catalogues whose texts the application shows.
QStringList qtCatalogues();

/// Installs the Russian catalogue of each of `qtCatalogues()` found in `folder` (by default Qt's
/// own translations folder) on `application`, which owns the translators, and then the few
/// texts of Qt Quick's file dialog that those catalogues lack. A missing catalogue leaves its
/// texts in English and is logged. Returns the translators installed.
QList<QTranslator *> installQtTranslations(QCoreApplication &application, const QString &folder = {});

} // namespace vesko::controls

/*
 * Installs Qt's own Russian message catalogues on the application and returns the translators that
 * took hold. The catalogues are tried one by one: a missing one is logged and skipped, and the
 * rest still load. The application owns each installed translator, so the returned list is for
 * looking at, not for freeing.
 */
#include "qttranslations.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTranslator>

namespace vesko::app {

namespace {

Q_LOGGING_CATEGORY(translationsLog, "com.orvantelisoft.vesko.mac.Translations")

} // namespace

QStringList qtCatalogues()
{
    // qtbase: dialogs and standard buttons; qtdeclarative: Qt Quick and its dialogs;
    // qtmultimedia and qtwebsockets: their error texts.
    return {QStringLiteral("qtbase"), QStringLiteral("qtdeclarative"), QStringLiteral("qtmultimedia"),
            QStringLiteral("qtwebsockets")};
}

QList<QTranslator *> installQtTranslations(QCoreApplication &application, const QString &folder)
{
    const QString directory = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    QList<QTranslator *> installed;
    for (const QString &catalogue : qtCatalogues()) {
        auto *translator = new QTranslator(&application);
        // The locale completes the file name: for "qtbase" the search tries "qtbase_ru_RU" and
        // then falls back to "qtbase_ru". Installing is attempted only after a successful load,
        // and a translator that fails either step is deleted below.
        if (translator->load(russian, catalogue, QStringLiteral("_"), directory) && QCoreApplication::installTranslator(translator)) {
            installed.append(translator);
            continue;
        }
        qCWarning(translationsLog) << "no Russian catalogue" << catalogue << "in" << directory;
        delete translator;
    }
    return installed;
}

} // namespace vesko::app

#include "qttranslations.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QTranslator>

namespace vesko::controls {

namespace {

Q_LOGGING_CATEGORY(translationsLog, "com.orvantelisoft.vesko.mac.Translations")

/// The labels of Qt Quick's own file dialog (Qt 6.4), which Qt's Russian catalogues do not carry.
class FileDialogTexts final : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *source, const char *disambiguation, int n) const override
    {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        if (qstrcmp(context, "FileDialog") != 0)
            return {};
        if (qstrcmp(source, "File name") == 0)
            return QStringLiteral("Имя файла");
        if (qstrcmp(source, "Filter") == 0)
            return QStringLiteral("Фильтр");
        return {};
    }
};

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
        if (translator->load(russian, catalogue, QStringLiteral("_"), directory) && QCoreApplication::installTranslator(translator)) {
            installed.append(translator);
            continue;
        }
        qCWarning(translationsLog) << "no Russian catalogue" << catalogue << "in" << directory;
        delete translator;
    }
    // Installed last, so it is asked first; it answers only what the catalogues lack.
    auto *dialogTexts = new FileDialogTexts(&application);
    if (QCoreApplication::installTranslator(dialogTexts))
        installed.append(dialogTexts);
    else
        delete dialogTexts;
    return installed;
}

} // namespace vesko::controls

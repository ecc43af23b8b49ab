/*
 * Builds the Russian message for a dictation that was saved but not recognised, rewording the
 * route's promise of the cloud into a need for internet.
 */
#include "recognitionroute.h"

namespace vesko {

// errorDescription() reads m_reason, so that member has to be initialised before m_what.
OfflineRecognitionError::OfflineRecognitionError(RecognitionRouteReason reason)
    : m_reason(std::move(reason))
    , m_what(errorDescription().toStdString())
{
}

QString OfflineRecognitionError::errorDescription() const
{
    QString detail = m_reason.message;
    detail.replace(QStringLiteral("Используем облако."), QStringLiteral("Для облака нужен интернет."));
    detail.replace(QStringLiteral("Пока используем облако."), QStringLiteral("Для облака нужен интернет."));
    // The stem matches every case ending of the word for "model"; a reason naming the model needs
    // no extra hint.
    const QString hint = detail.toLower().contains(QStringLiteral("модел")) ? QString()
                                                                              : QStringLiteral("Распознавание на устройстве пока недоступно. ");
    return QStringLiteral("Запись сохранена. ") + hint + detail;
}

} // namespace vesko

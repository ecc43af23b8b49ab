#include "recognitionroute.h"

#include "filestoreerror.h"
#include "identifiers.h"
#include "recordingstore.h"

#include <QDir>
#include <QFile>

namespace vesko {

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
    const QString hint = detail.toLower().contains(QStringLiteral("модел")) ? QString()
                                                                              : QStringLiteral("Распознавание на устройстве пока недоступно. ");
    return QStringLiteral("Запись сохранена. ") + hint + detail;
}

RecognitionReceiptStore::RecognitionReceiptStore(const QString &ownerID, const std::optional<QString> &root)
{
    const auto owner = canonicalUuid(ownerID);
    if (!owner)
        throw FileStoreError(FileStoreError::fileReadInvalidFileName, ownerID);
    m_owner = *owner;
    QString base;
    if (root) {
        base = *root;
    } else {
        const auto folder = RecordingStore::recordingsDirectory(m_owner);
        if (!folder)
            throw FileStoreError(FileStoreError::fileNoSuchFile);
        base = *folder;
    }
    m_directory = QDir(base).filePath(QStringLiteral("RecognitionReceipts/") + m_owner);
}

QString RecognitionReceiptStore::receiptURL(const QString &requestID) const
{
    const auto id = canonicalUuid(requestID);
    if (!id)
        throw FileStoreError(FileStoreError::fileReadInvalidFileName, requestID);
    return QDir(m_directory).filePath(*id + QStringLiteral(".json"));
}

void RecognitionReceiptStore::remove(const QString &requestID) const
{
    const QString path = receiptURL(requestID);
    QFile file(path);
    if (!file.exists())
        return;
    if (!file.remove())
        throw FileSystemError(file.errorString());
}

} // namespace vesko

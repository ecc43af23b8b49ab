// A picture the user attaches to a problem report, and an avatar the service links to.
#include "fuzzentry.h"

#include <account/profilemanager.h>
#include <account/reportproblemmodel.h>

#include <QUrl>

#include <cstdlib>

namespace vesko::fuzz {

int images(const QByteArray &input)
{
    const auto image = account::ProfileManager::decodeImage(input);
    if (image) {
        if (qint64(image->width()) * image->height() > account::ProfileManager::kMaxAvatarPixels)
            std::abort();
        // What is shown can be sent.
        (void)account::ProfileManager::jpegData(*image);
    }
    account::ReportProblemModel report;
    report.addImages({QUrl::fromLocalFile(writeScratch(QStringLiteral("attached.png"), input))});
    if (report.screenshotCount() != (image ? 1 : 0) || report.errorText().has_value() == image.has_value())
        std::abort();
    return 0;
}

} // namespace vesko::fuzz

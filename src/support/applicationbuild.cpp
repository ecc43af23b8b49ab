#include "applicationbuild.h"

#include <QCoreApplication>
#include <QVariant>

namespace vesko {

namespace {
// The application object carries it, so that every library of the process reads one value.
constexpr const char *kBuildProperty = "veskoBuild";
} // namespace

std::optional<QString> applicationBuild()
{
    const QCoreApplication *application = QCoreApplication::instance();
    const QVariant build = application ? application->property(kBuildProperty) : QVariant();
    if (build.typeId() != QMetaType::QString || build.toString().isEmpty())
        return std::nullopt;
    return build.toString();
}

void setApplicationBuild(const QString &build)
{
    if (QCoreApplication *application = QCoreApplication::instance(); application && !build.isEmpty())
        application->setProperty(kBuildProperty, build);
}

} // namespace vesko

/*
 * Fixes the version at construction, so the application's own must be set earlier to serve as
 * fallback.
 */
#include "linuxupdater.h"

#include <QCoreApplication>

namespace vesko {

LinuxUpdater::LinuxUpdater(QString version, QObject *parent)
    : Updater(parent)
    , m_version(version.isEmpty() ? QCoreApplication::applicationVersion() : std::move(version))
{
}

} // namespace vesko

#include "moc_linuxupdater.cpp"

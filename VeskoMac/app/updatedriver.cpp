/*
 * Settles the reported version once, at construction, so the application's version must be set
 * before then.
 */
#include "updatedriver.h"

#include <QCoreApplication>

namespace vesko::app {

LinuxUpdateDriver::LinuxUpdateDriver(QString version, QObject *parent)
    : MacUpdater(parent)
    , m_version(version.isEmpty() ? QCoreApplication::applicationVersion() : std::move(version))
{
}

} // namespace vesko::app

#include "moc_updatedriver.cpp"

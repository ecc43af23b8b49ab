/*
 * Builds the Linux updater, which takes the application's own version when it is given an empty
 * one.
 */
#include "linuxupdater.h"

#include <QCoreApplication>

namespace vesko::app {

LinuxUpdater::LinuxUpdater(QString version, QObject *parent)
    : Updater(parent)
    , m_version(version.isEmpty() ? QCoreApplication::applicationVersion() : std::move(version))
{
}

} // namespace vesko::app

#include "moc_linuxupdater.cpp"

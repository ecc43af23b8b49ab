/*
 * Feeds the statistics views from the application model. Several model signals are merged into one
 * "changed", and two events also ask for fresh figures: the application becoming active and the
 * system's time zone changing. Both workspaces use this object as their host.
 */
#include "statisticsarea.h"

#include <controls/theme.h>

#include <QFileInfo>
#include <QGuiApplication>

#include <time.h>

namespace vesko::app {

namespace {
const QString kLocalTime = QStringLiteral("/etc/localtime");
}

MacStatisticsArea::MacStatisticsArea(MacAppModel &model, QObject *parent)
    : StatisticsHost(parent)
    , m_model(model)
    , m_zoneID(QTimeZone::systemTimeZoneId())
{
    // The listed signals share one signature, which lets a single loop connect them.
    for (auto signal : {&MacAppModel::changed, &MacAppModel::statisticsStateChanged, &MacAppModel::transcriptStatisticsChanged,
                        &MacAppModel::isRecordingChanged, &MacAppModel::isTranscribingChanged})
        connect(&m_model, signal, this, &StatisticsHost::changed);
    connect(&m_model.features(), &MacFeatureState::ownerIDChanged, this, &StatisticsHost::changed);
    // Without a GUI application the cast gives null, and no refresh follows activation.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                Q_EMIT refreshRequested();
        });
    }
    watchTimeZone();
    connect(&m_zoneWatcher, &QFileSystemWatcher::fileChanged, this, [this] {
        // The link is replaced, not written: watch the new one and read the zone again.
        watchTimeZone();
        // Makes the C library take up the new zone as well.
        tzset();
        const QByteArray zone = QTimeZone::systemTimeZoneId();
        // A file replaced by one for the same zone causes no signal; going from Europe/Moscow to
        // Asia/Tokyo causes both.
        if (zone != m_zoneID) {
            m_zoneID = zone;
            Q_EMIT changed();
            Q_EMIT refreshRequested();
        }
    });
    controls::Theme &theme = controls::Theme::instance();
    m_workspace = std::make_unique<statistics::StatisticsWorkspaceModel>(
        statistics::StatisticsWorkspaceOptions{this, &Clock::system(), [&theme] { return theme.reduceMotion(); }});
    m_tempo = std::make_unique<statistics::TempoWorkspaceModel>(statistics::TempoWorkspaceOptions{this, &Clock::system(), {}});
}

MacStatisticsArea::~MacStatisticsArea() = default;

void MacStatisticsArea::watchTimeZone()
{
    // The watcher drops a path whose file was removed, so it must be added anew. The check on
    // files() keeps a path that is still watched from being added twice.
    if (QFileInfo::exists(kLocalTime) && !m_zoneWatcher.files().contains(kLocalTime))
        m_zoneWatcher.addPath(kLocalTime);
}

std::optional<QString> MacStatisticsArea::userID() const
{
    const auto user = m_model.auth().currentUser();
    return user ? std::optional<QString>(user->id) : std::nullopt;
}

} // namespace vesko::app

#include "moc_statisticsarea.cpp"

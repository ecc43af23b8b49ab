#pragma once
// @brief A model hub on 127.0.0.1 that serves the published files of the asset tables, as
// scripts/fetch-model fetched them once per run into the build folder, under the hub's
// own paths "<repository>/resolve/<revision>/<name>", so that the application's own download,
// verification and installation run against it. It answers ranges with their validator, as
// the real hub does, and can be slowed down or made to refuse a file while a test runs.
//
//   FakeModelHub hub;
//   ASSERT_TRUE(hub.serve({{parakeetTable(), modelsFolder("parakeet")}}, &error));
//   desktop.setAppEnvironment("VeskoModelHubURL", hub.baseUrl().toString());

#include <recognition/modeldownload.h>

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <map>
#include <utility>
#include <vector>

namespace vesko::e2e {

class FakeModelHub {
public:
    FakeModelHub();
    ~FakeModelHub();
    FakeModelHub(const FakeModelHub &) = delete;
    FakeModelHub &operator=(const FakeModelHub &) = delete;

    /// The folder the run's published files of `name` ("parakeet": "<build>/parakeet-published";
    /// "whisper-small": "<build>/models/whisper-small") are in.
    static QString modelsFolder(const QString &name);
    /// The built-in tables.
    static PinnedModel parakeetTable();
    static PinnedModel whisperTable(const QString &variant);

    /// Serves every file of each table from its folder; false, with the reason, when a file is
    /// missing or the server does not start.
    bool serve(const std::vector<std::pair<PinnedModel, QString>> &models, QString *error);
    /// Serves the files of `model` from `folder` from now on (also once serving).
    bool link(const PinnedModel &model, const QString &folder, QString *error);
    QUrl baseUrl() const;
    /// The paths of the GET requests answered so far.
    QStringList requests();
    struct Answer {
        QString path;
        int status = 0;
        QByteArray range; ///< the request's Range header, empty for none
    };
    /// Every request answered so far, in order.
    std::vector<Answer> answers();
    /// Each transfer from now on at most this many bytes a second; 0: as fast as it goes.
    bool setRate(qint64 bytesPerSecond);
    /// `path` (a hub path, "/<repository>/resolve/<revision>/<name>") answers with `status`
    /// from now on; 0 serves it again.
    bool setStatus(const QString &path, int status);
    /// Serves `bytes` in place of the published file `name` of `model` from now on.
    bool replaceFile(const PinnedModel &model, const QString &name, const QByteArray &bytes);
    /// The hub path of a file of `model`.
    static QString pathOf(const PinnedModel &model, const QString &name);

private:
    QTemporaryDir m_tree;
    std::map<QString, int> m_statuses;
    QProcess m_server;
    int m_port = 0;
    QString m_log;
};

} // namespace vesko::e2e

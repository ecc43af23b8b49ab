// The application's downloader against the real model hub: the smallest published file of
// Parakeet's pinned revision (its config.json), fetched, checked by size and SHA-256 and kept;
// then the same row with a digest that differs, refused. The machines and CI reach the hub;
// this is the one test that leaves this machine.
#include "coroutinetest.h"
#include "clock.h"
#include "downloadconnection.h"
#include "downloaderrors.h"
#include "modeldownload.h"
#include "recognitionfakes.h"
#include "testenvironment.h"
#include "verifieddownload.h"

#include <QFile>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

using namespace vesko;

namespace {

class RealHub : public vesko::test::IsolatedTest {
protected:
    QNetworkAccessManager network;
    ScriptedNetworkPathMonitor path;

    ModelDownloadContext context()
    {
        ModelDownloadContext c;
        c.network = &network;
        c.clock = &Clock::system();
        c.pathMonitor = &path;
        return c;
    }
    static PinnedModel configOnly()
    {
        PinnedModel model = PinnedModel::parse(PinnedModel::builtinParakeet());
        const ModelAsset config = *model.file(QStringLiteral("config.json"));
        model.files = {config};
        return model;
    }
};

} // namespace

TEST_F(RealHub, ParakeetsConfigurationArrivesCheckedAndADifferentDigestIsRefused)
{
    ModelDownloadContext c = context();
    const PinnedModel model = configOnly();
    const QString folder = env.root() + QStringLiteral("/published");
    modeldownload::Plan plan{model.files, folder, QStringLiteral("Загружаем Parakeet…"), {}, false};
    QList<double> fractions;
    ModelProgress progress = [&](std::optional<double> f, const QString &) {
        if (f)
            fractions.append(*f);
    };
    const QString label = QStringLiteral("parakeet");
    ASSERT_NO_THROW(vesko::test::runTask(modeldownload::downloadAll(c, plan, label, progress), std::chrono::seconds(120)));
    const QString file = folder + QStringLiteral("/config.json");
    EXPECT_TRUE(modeldownload::checkFile(file, model.files.front(), {}, true));
    EXPECT_EQ(QFileInfo(file).size(), model.files.front().bytes);
    ASSERT_FALSE(fractions.isEmpty());
    EXPECT_EQ(fractions.last(), 1.0);

    // The same file against a digest that differs: one attempt refuses it and keeps nothing.
    ModelAsset wrong = model.files.front();
    wrong.sha256 = QString(64, QLatin1Char('0'));
    const QString other = env.root() + QStringLiteral("/refused");
    VerifiedFile refused{c.hub.url(wrong), other + QStringLiteral("/config.json"), other + QStringLiteral("/.partial/x.resume"), wrong.bytes,
                         QStringLiteral("parakeet/config.json")};
    FileCheck check = [wrong](const QString &path, const CancellationToken &t) { return modeldownload::checkFile(path, wrong, t, true); };
    auto activity = std::make_shared<TransferActivity>(Clock::system(), watchdog::minimumAdvance);
    try {
        vesko::test::runTask(fetchVerifiedFile(network, refused, check, {}, activity), std::chrono::seconds(120));
        ADD_FAILURE() << "a file that differs from its row was kept";
    } catch (const ModelFileRefused &e) {
        EXPECT_EQ(e.name(), QStringLiteral("config.json"));
    }
    EXPECT_FALSE(QFileInfo::exists(other + QStringLiteral("/config.json")));
    EXPECT_EQ(c.hub.url(wrong).host(), QStringLiteral("huggingface.co"));
}

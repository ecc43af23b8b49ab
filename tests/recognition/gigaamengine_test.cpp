// The recognition service running the GigaAM network itself, on the small random model of
// the engine's fixtures.
#include "coroutinetest.h"
#include "gigaamwindowedengine.h"
#include "gigaamrecognizers.h"
#include "localrecognitionservice.h"
#include "randommodel.h"
#include "testenvironment.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cmath>

using namespace vesko;
using vesko::test::runTask;
using E = LocalRecognitionEngine;

namespace {

gigaam::GigaAMHyperParams smallParams() { return gigaam::test::smallModelParams(); }

// A canonical 16 kHz mono 16-bit WAV with a noisy tone.
void writeWav(const QString &path, double seconds)
{
    const int n = int(seconds * 16000);
    QByteArray pcm;
    QDataStream out(&pcm, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    QRandomGenerator random(7);
    for (int i = 0; i < n; ++i)
        out << qint16(8000 * std::sin(i * 0.05) + random.bounded(2000) - 1000);
    QByteArray header;
    QDataStream h(&header, QIODevice::WriteOnly);
    h.setByteOrder(QDataStream::LittleEndian);
    h.writeRawData("RIFF", 4);
    h << quint32(36 + pcm.size());
    h.writeRawData("WAVEfmt ", 8);
    h << quint32(16) << quint16(1) << quint16(1) << quint32(16000) << quint32(32000) << quint16(2) << quint16(16);
    h.writeRawData("data", 4);
    h << quint32(pcm.size());
    vesko::test::TestEnvironment::writeFile(path, header + pcm);
}

class GigaAMEngine : public vesko::test::IsolatedTest {
protected:
    GigaAMRecognizerFactory factory{smallParams()};
    VirtualClock clock;
    std::unique_ptr<LocalRecognitionService> service;

    void SetUp() override
    {
        LocalRecognitionService::Dependencies deps;
        deps.root = env.root() + QStringLiteral("/Recognition/v1");
        deps.clock = &clock;
        deps.recognizers = &factory;
        service = std::make_unique<LocalRecognitionService>(std::move(deps));
        const QString fixtures = qEnvironmentVariable("VESKO_SOURCE_DIR") + QStringLiteral("/tests/gigaam/fixtures/small_model");
        for (E engine : {E::gigaam, E::gigaamCoreML}) {
            const QString folder = service->root() + QLatin1Char('/') + localengine::modelFolderName(engine);
            QDir().mkpath(folder);
            for (const QString &name : QDir(fixtures).entryList(QDir::Files))
                QFile::copy(fixtures + QLatin1Char('/') + name, folder + QLatin1Char('/') + name);
            InstallationChecks(service->root()).writeInstallationManifest(engine);
        }
    }
};

} // namespace

TEST_F(GigaAMEngine, TranscribesAFileAndAClipOnTheRealNetwork)
{
    const QString wav = env.root() + QStringLiteral("/speech.wav");
    writeWav(wav, 2.0);
    const QString text = runTask(service->transcribe(wav, E::gigaam, QStringLiteral("ru"), std::nullopt), std::chrono::seconds(60));
    EXPECT_EQ(text, text.trimmed());
    EXPECT_EQ(service->loadedEngine(), E::gigaam);

    runTask(service->beginConversationSession(QStringLiteral("C")), std::chrono::seconds(60));
    std::vector<float> samples(16000);
    for (int i = 0; i < 16000; ++i)
        samples[i] = 0.3f * std::sin(i * 0.05f);
    const auto words = runTask(service->transcribeConversationClip(samples, QStringLiteral("C")), std::chrono::seconds(60));
    for (const auto &w : words)
        EXPECT_LE(w.start, w.end);
    service->endConversationSession(QStringLiteral("C"));
}

TEST_F(GigaAMEngine, EnginesWithoutARuntimeAreRefused)
{
    EXPECT_THROW(factory.create(E::parakeet, QStringLiteral("/nowhere")), LocalRecognitionError);
    EXPECT_THROW(factory.create(E::whisperKit, QStringLiteral("/nowhere")), LocalRecognitionError);
}

TEST_F(GigaAMEngine, TheCoreMLEngineRunsItsOwnRecognizerWithoutASpeechDetector)
{
    const QString wav = env.root() + QStringLiteral("/speech.wav");
    writeWav(wav, 2.0);
    const QString folder = service->root() + QLatin1Char('/') + localengine::modelFolderName(E::gigaamCoreML);
    auto recognizer = factory.create(E::gigaamCoreML, folder);
    EXPECT_FALSE(recognizer->hasSpeechActivityDetector()); // the service logs "gigaam:speechCuts=false"
    EXPECT_THROW(recognizer->transcribeFile(wav, 0.0, {}), localrecognition::LocalInferenceDeadline);
    EXPECT_EQ(recognizer->transcribeFile(wav, 90.0, {}), recognizer->transcribeFile(wav, std::nullopt, {}));

    const QString text = runTask(service->transcribe(wav, E::gigaamCoreML, QStringLiteral("ru"), std::nullopt),
                                 std::chrono::seconds(60));
    EXPECT_EQ(text, text.trimmed());
    EXPECT_EQ(service->loadedEngine(), E::gigaamCoreML);
}

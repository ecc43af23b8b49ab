// The end-to-end harness itself: the fake service answers in the forms the application's own
// client decodes, a session signed in beforehand is what the launched application uses, and
// keys, speech and the clipboard reach the test desktop.
#include "dictationdesktop.h"

#include "coroutinetest.h"

#include <service/apisessionpool.h>
#include <service/cloudupload.h>
#include <service/deviceidentity.h>
#include <service/networkreachability.h>
#include <service/veskoapierror.h>
#include <service/veskoapiclient.h>
#include <support/clock.h>
#include <support/typedsettings.h>

#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUuid>

#include <cmath>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::e2e;
using vesko::test::runTask;

namespace {

QByteArray canonicalWav(int samples)
{
    QByteArray b;
    auto u32 = [&](quint32 v) { for (int i = 0; i < 4; ++i) b.append(char((v >> (8 * i)) & 0xff)); };
    auto u16 = [&](quint16 v) { b.append(char(v & 0xff)); b.append(char(v >> 8)); };
    b += "RIFF"; u32(36 + 2 * samples); b += "WAVEfmt "; u32(16); u16(1); u16(1); u32(16000); u32(32000); u16(2); u16(16);
    b += "data"; u32(2 * samples);
    for (int i = 0; i < samples; ++i)
        u16(quint16(qint16(3000 * std::sin(i / 10.0))));
    return b;
}

class AlwaysOnline : public NetworkReachability {
public:
    Availability availability() const override { return Availability::available; }
};

// The application's own service client, pointed at the fake.
struct Client {
    TypedSettings defaults;
    TypedSettings appGroup;
    DeviceIdentity identity{defaults, &appGroup};
    AlwaysOnline online;
    APISessionPool pool{Clock::system(), online};
    VeskoAPIClient api{pool.session(30, 60), ServiceEnvironment{&defaults, &identity, nullptr, &Clock::system()}};
};

/// The window of late buttons (controlsfixture): started, told to "arm", and what it reports.
class ControlsWindow {
public:
    ControlsWindow()
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine())
                m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
        });
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(VESKO_CONTROLS_FIXTURE_PROGRAM), {});
    }
    ~ControlsWindow()
    {
        m_process.write("quit\n");
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    /// Its process once the window is on screen and its buttons are in the tree; 0 otherwise.
    qint64 open()
    {
        if (!waitUntil([&] { return !m_lines.filter(QStringLiteral("ready ")).isEmpty(); }, 15s))
            return 0;
        const qint64 pid = m_lines.filter(QStringLiteral("ready ")).first().mid(6).toLongLong();
        return waitUntil([&] { return accessibleTextsContain(pid, QStringLiteral("Движется")); }, 15s) ? pid : 0;
    }
    /// Starts the lateness; false when the window did not say so.
    bool arm()
    {
        m_process.write("arm\n");
        return says(QStringLiteral("armed"));
    }
    /// Shows the small second window; false when the window did not say so.
    bool showNotice()
    {
        m_process.write("notice\n");
        return says(QStringLiteral("notice shown"));
    }
    bool says(const QString &line, std::chrono::milliseconds timeout = 10s)
    {
        return waitUntil([&] { return m_lines.contains(line); }, timeout);
    }
    QStringList lines() const { return m_lines; }

private:
    QProcess m_process;
    QStringList m_lines;
};

/// The window of late buttons, on screen and armed.
class DesktopControls : public ::testing::Test {
protected:
    void SetUp() override
    {
        pid = window.open();
        ASSERT_TRUE(pid) << "the window did not show";
        ASSERT_TRUE(window.arm());
    }

    ControlsWindow window;
    qint64 pid = 0;
};

} // namespace

// A press is made as soon as its control can take it: one that shows late and one enabled
// late are waited for, not missed.
TEST_F(DesktopControls, APressWaitsUntilItsControlShowsAndIsEnabled)
{
    EXPECT_TRUE(pressAccessible(pid, QStringLiteral("Позже")));
    EXPECT_TRUE(window.says(QStringLiteral("clicked Позже"))) << window.lines().join(u' ').toStdString();
    EXPECT_TRUE(pressAccessible(pid, QStringLiteral("Проснётся")));
    EXPECT_TRUE(window.says(QStringLiteral("clicked Проснётся"))) << window.lines().join(u' ').toStdString();
}

// A click aims where its target rests: one at a button still sliding lands on it once it stops.
TEST_F(DesktopControls, AClickWaitsUntilItsTargetStopsMovingAndLandsOnIt)
{
    EXPECT_TRUE(clickAccessible(pid, QStringLiteral("Движется")));
    EXPECT_TRUE(window.says(QStringLiteral("clicked Движется"))) << window.lines().join(u' ').toStdString();
    EXPECT_FALSE(window.lines().contains(QStringLiteral("clicked nothing"))) << "the click landed beside the button";
}

// A notice's control is looked for in its small window before the big one, which holds one of
// the same name and, walked in tree order, comes first.
TEST_F(DesktopControls, ANoticeIsLookedForBeforeTheMainWindow)
{
    ASSERT_TRUE(window.showNotice());
    const QString close = QStringLiteral("Закрыть");
    std::optional<QRect> notice;
    ASSERT_TRUE(waitUntil([&] { return (notice = overlayExtents(pid, close)).has_value(); }, 10s));
    const auto first = accessibleExtents(pid, close);
    ASSERT_TRUE(first);
    EXPECT_NE(*notice, *first) << "the big window's button was taken for the notice's";
    EXPECT_LT(notice->width(), 240);
    EXPECT_TRUE(accessibleTextsAround(pid, close).contains(QStringLiteral("notice")))
        << accessibleTextsAround(pid, close).join(u' ').toStdString();
    EXPECT_TRUE(pressOverlay(pid, close));
    EXPECT_TRUE(window.says(QStringLiteral("clicked Закрыть notice"))) << window.lines().join(u' ').toStdString();
    EXPECT_FALSE(window.lines().contains(QStringLiteral("clicked Закрыть window")));
}

TEST(FakeVeskoService, AnswersInTheFormsTheApplicationDecodes)
{
    const QString user = DictationDesktop::userId;
    FakeVeskoService service({user, DictationDesktop::email});
    service.setTranscript(QStringLiteral("Привет, мир."), QStringLiteral("привет мир"));
    Client client;
    const QString base = service.baseUrl().toString();
    const QString token = QStringLiteral("token");

    const CurrentUserResponse me = runTask(client.api.fetchCurrentUser(base, token));
    EXPECT_EQ(me.user.id, user);
    EXPECT_EQ(me.user.email.value_or(QString()), DictationDesktop::email);
    EXPECT_NO_THROW(runTask(client.api.registerDevice(base, token, QUuid::createUuid())));

    // The upload: the reply carries the scripted text, and the status of the same request
    // finds the same transcript.
    const QString requestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    UploadParameters upload;
    upload.baseURL = base;
    upload.token = token;
    upload.clip = RecordedClip{QStringLiteral("/nonexistent/upload.wav"), 500, QStringLiteral("recording.wav"), QStringLiteral("audio/wav")};
    upload.language = QStringLiteral("ru");
    upload.audioData = canonicalWav(8000);
    upload.requestId = requestId;
    CloudUploader uploader(client.api, nullptr, client.online);
    const TranscriptEnvelope envelope = runTask(uploader.uploadTranscription(upload));
    EXPECT_EQ(envelope.transcript.cleanText, QStringLiteral("Привет, мир."));
    EXPECT_EQ(envelope.transcript.rawText, QStringLiteral("привет мир"));
    ASSERT_EQ(service.uploads().size(), 1u);
    EXPECT_EQ(FakeVeskoService::formField(service.uploads().front(), QStringLiteral("client_request_id")), requestId.toLower());
    EXPECT_EQ(FakeVeskoService::formField(service.uploads().front(), QStringLiteral("language")), QStringLiteral("ru"));
    EXPECT_FALSE(FakeVeskoService::formField(service.uploads().front(), QStringLiteral("no_such_field")));
    EXPECT_TRUE(service.lastUploadAtMs());

    const CloudUploadStatus known = runTask(client.api.fetchUploadStatus(base, token, requestId));
    EXPECT_EQ(known.state, QStringLiteral("complete"));
    ASSERT_TRUE(known.transcript);
    EXPECT_EQ(known.transcript->id, envelope.transcript.id);
    const CloudUploadStatus unknown = runTask(client.api.fetchUploadStatus(base, token, QUuid::createUuid().toString(QUuid::WithoutBraces)));
    EXPECT_EQ(unknown.state, QStringLiteral("not_found"));

    // History lists the uploaded transcript.
    const TranscriptPage page = runTask(client.api.fetchTranscriptSnapshot(base, token, 50, std::nullopt));
    ASSERT_EQ(page.items.size(), 1u);
    EXPECT_EQ(page.items.front().cleanText, QStringLiteral("Привет, мир."));
    EXPECT_NO_THROW(runTask(client.api.fetchTranscriptStats(base, token)));

    // The dictionary: empty at first, then what the operations made of it; an operation of
    // an unknown kind is not acknowledged.
    const auto empty = runTask(client.api.fetchDictionary(base, token));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->customWords.empty());
    EXPECT_TRUE(empty->correctionPairs.empty());
    std::vector<DictionaryOperation> operations{
        {QStringLiteral("op-1"), QStringLiteral("add_word"), QStringLiteral("Веско"), std::nullopt},
        {QStringLiteral("op-2"), QStringLiteral("set_pair"), QStringLiteral("веска"), QStringLiteral("Веско")},
        {QStringLiteral("op-3"), QStringLiteral("rename_word"), QStringLiteral("Веско"), QStringLiteral("Vesko")},
    };
    const DictionaryOperationsResponse changed = runTask(client.api.sendDictionaryChanges(base, token, operations));
    EXPECT_EQ(changed.acknowledgedIds, (std::vector<QString>{QStringLiteral("op-1"), QStringLiteral("op-2")}));
    const auto fetched = runTask(client.api.fetchDictionary(base, token));
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->customWords, std::vector<QString>{QStringLiteral("Веско")});
    EXPECT_EQ(fetched->correctionPairs, (std::map<QString, QString>{{QStringLiteral("веска"), QStringLiteral("Веско")}}));
    EXPECT_TRUE(fetched->updatedAt);
    EXPECT_EQ(changed.dictionary.customWords, fetched->customWords);

    // Anything else is refused and remembered.
    EXPECT_TRUE(service.unknownRequests().isEmpty());
    EXPECT_THROW(runTask(client.api.fetchRaw(VeskoAPIClient::makeRequest(base, QStringLiteral("/v1/not-a-route"), "GET", token))),
                 VeskoAPIError);
    EXPECT_EQ(service.unknownRequests(), QStringList{QStringLiteral("GET /v1/not-a-route")});

    // Stopped, the service refuses connections; restarted, it answers on the same address.
    service.stop();
    EXPECT_THROW(runTask(client.api.fetchCurrentUser(base, token)), VeskoAPIError);
    ASSERT_TRUE(service.restart());
    EXPECT_EQ(runTask(client.api.fetchCurrentUser(base, token)).user.id, user);
}

TEST(DesktopPieces, KeysClipboardAndSpeechReachTheDesktop)
{
    auto field = std::make_unique<TextFieldWindow>();
    ASSERT_TRUE(field->waitUntilFocused());

    // XTest keys arrive in the focused field: keycode 38 is "a" in the US layout.
    Keyboard keys;
    ASSERT_TRUE(keys.isAvailable());
    keys.press(38);
    keys.release(38);
    EXPECT_TRUE(field->waitForValue(QStringLiteral("a"), 10s)) << field->value().toStdString();
    EXPECT_TRUE(field->valueChangedAtMs());

    // Another process's clipboard is read from its owner.
    ASSERT_TRUE(field->copyToClipboard(QStringLiteral("буфер обмена")));
    EXPECT_TRUE(waitUntil([] { return clipboardText() == QStringLiteral("буфер обмена"); }, 5s)) << clipboardText().toStdString();

    // Speech played into the speaker is heard on the default source.
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("phrase.wav"));
    ASSERT_TRUE(Speaker::synthesize(QStringLiteral("Проверка связи"), wav));
    EXPECT_GT(Speaker::durationMs(wav), 400);
    QProcess recorder;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), pulseServer());
    recorder.setProcessEnvironment(environment);
    recorder.start(QStringLiteral("parec"), {QStringLiteral("--latency-msec=30"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"), QStringLiteral("--rate=16000"),
                                              QStringLiteral("--channels=1")});
    ASSERT_TRUE(recorder.waitForStarted(5000));
    // A started parec may not have its stream yet: under load the phrase could end before it does.
    ASSERT_TRUE(waitUntil([&] { return recorder.bytesAvailable() > 0; }, 10s)) << "parec delivered nothing";
    ASSERT_TRUE(Speaker::play(wav));
    // The monitor hands on what was played a moment later: it is read until the speech is in.
    QByteArray pcm;
    double peak = 0;
    const auto heard = [&] {
        const qsizetype from = pcm.size() - pcm.size() % 2;
        pcm += recorder.readAllStandardOutput();
        for (qsizetype i = from; i + 1 < pcm.size(); i += 2)
            peak = std::max(peak, std::abs(double(qint16(quint8(pcm[i]) | (quint8(pcm[i + 1]) << 8)))));
        return pcm.size() > 16000 && peak > 1000;
    };
    EXPECT_TRUE(waitUntil(heard, 10s)) << pcm.size() << " bytes recorded, peak " << peak << ": the speech was not heard on the default source";
    recorder.terminate();
    recorder.waitForFinished(5000);
}

TEST(RelayedServices, StoppedServicesRefuseNewConnectionsThroughTheirRelaysAndComeBack)
{
    // A service that has gone away refuses a connection; its relay must not take it instead.
    DictationDesktop desktop;
    desktop.routeThroughRelays();
    const auto connects = [](quint16 port) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(5000);
    };
    const std::vector<FaultRelay *> relays{desktop.serviceRelay(), desktop.backendRelay()};
    for (FaultRelay *relay : relays) {
        ASSERT_TRUE(relay);
        EXPECT_TRUE(connects(relay->port()));
    }
    desktop.stopServices();
    for (FaultRelay *relay : relays)
        EXPECT_FALSE(connects(relay->port())) << "the relay on " << relay->port() << " took a connection for a stopped service";
    ASSERT_TRUE(desktop.restartServices());
    for (FaultRelay *relay : relays)
        EXPECT_TRUE(connects(relay->port())) << relay->port();
}

TEST(SignedInDesktop, TheLaunchedApplicationUsesTheStoredSession)
{
    DictationDesktop desktop;
    QString error;
    ASSERT_TRUE(desktop.signIn(&error)) << error.toStdString();
    desktop.completeOnboarding();
    ASSERT_TRUE(desktop.launch(&error)) << error.toStdString();

    const auto me = desktop.service().http().requests("GET", QStringLiteral("/v1/auth/me"));
    ASSERT_FALSE(me.empty());
    const QByteArray authorization = me.front().header("authorization");
    ASSERT_TRUE(authorization.startsWith("Bearer ")) << authorization.toStdString();
    const QByteArray payload = QByteArray::fromBase64(authorization.mid(7).split('.').value(1), QByteArray::Base64UrlEncoding);
    EXPECT_TRUE(payload.contains(DictationDesktop::userId.toUtf8())) << payload.toStdString();
    EXPECT_TRUE(desktop.app()->isRunning());
}

TEST(SignedInDesktop, RealtimeFramesOfAnyShapeLeaveTheApplicationConnected)
{
    DictationDesktop desktop;
    QString error;
    ASSERT_TRUE(desktop.signIn(&error)) << error.toStdString();
    desktop.completeOnboarding();
    ASSERT_TRUE(desktop.launch(&error)) << error.toStdString();
    auto &backend = desktop.backend();
    ASSERT_TRUE(waitUntil([&] { return backend.joinCount() > 0 && backend.openSockets() > 0; }, 20s))
        << "sockets " << backend.connectionCount() << " joins " << backend.joinCount() << "\n"
        << [&] { std::string p; for (const auto &r : backend.http().requests()) p += r.path.toStdString() + " "; return p; }() << "\n"
        << desktop.app()->transcript().toStdString();
    const int connections = backend.connectionCount();

    // Members of unexpected types at every level the client reads, and text that is no frame.
    const char *frames[] = {
        R"({"event":4})",
        R"({"event":"postgres_changes","topic":4})",
        R"({"event":"postgres_changes","topic":"$topic","payload":[]})",
        R"({"event":"postgres_changes","topic":"$topic","payload":{"data":7}})",
        R"({"event":"postgres_changes","topic":"$topic","payload":{"data":{"type":1,"table":{}}}})",
        R"({"event":"postgres_changes","topic":"$topic","payload":{"data":{"type":"INSERT","table":"transcripts","record":[1]}}})",
        R"({"event":"phx_reply","topic":"$topic","ref":5,"payload":"ok"})",
        R"({"event":"phx_reply","topic":"$topic","ref":"999","payload":[]})",
        R"({"event":["phx_close"],"topic":"$topic"})",
        R"([1,2,3])",
        R"("just text")",
        R"({"event":)",
    };
    for (const char *frame : frames)
        backend.sendRealtimeFrame(QString::fromUtf8(frame));
    backend.sendRealtimeFrame(QString(20000, u'[') + QString(20000, u']'));

    // Still there and still listening: a real change afterwards is synchronised.
    // The frames come on one socket, in order: the change's sync shows that they were read.
    const auto syncsBefore = desktop.service().http().requests().size();
    backend.insertRow(QStringLiteral("transcripts"), {{"user_id", DictationDesktop::owner().toStdString()}, {"id", "row-1"}});
    EXPECT_TRUE(waitUntil([&] { return desktop.service().http().requests().size() > syncsBefore; }, 15s))
        << desktop.app()->transcript().toStdString();
    EXPECT_TRUE(desktop.app()->isRunning());
    EXPECT_EQ(backend.openSockets(), 1);
    EXPECT_EQ(backend.connectionCount(), connections) << "the client reconnected: a frame closed its socket";
}

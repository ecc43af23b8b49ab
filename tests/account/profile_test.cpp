// The profile manager against a local service and the fake hosted backend: the name saves, the
// avatar (photo cache and presets), the account deletion and the problem reports.

#include "accounttestsupport.h"

#include <account/profilemanager.h>
#include <account/reportproblemmodel.h>
#include <service/replyfinished.h>
#include <diagnostics/metrickitcollector.h>
#include <support/diagnosticlogger.h>
#include <support/typedsettings.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>
#include <QScopeGuard>
#include <QTimer>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>


using namespace vesko;
using namespace vesko::account;
using namespace vesko::account::test;

namespace {

// Drives the profile manager with two fake servers: the service answers name saves, deletions and
// tickets, the hosted backend answers sign-in, avatar metadata and file uploads. TestSession says
// who is signed in, and the fixture's hooks write what the manager asks for into `calls`, so that
// order can be compared as a list. Account switches are made from request callbacks, so they land
// while a reply is still awaited and its result must show nothing. The ticket tests add a logger,
// a report collector and a second manager on top.
const QString kSessionMissing = QStringLiteral("Сессия не найдена. Войди заново.");
const QString kServerUnavailable = QStringLiteral("Сервер Vesko сейчас недоступен.");
const QString kChangedSession = QStringLiteral("Сессия изменилась. Повтори подтверждение удаления.");
const QString kPresetRefused = QStringLiteral("Не удалось сохранить аватар. Проверь вход в аккаунт.");

/// The model in its role of session provider: a user, a token and a service address.
struct TestSession : SessionProvider {
    // The manager holds a pointer to this object and asks it again for each answer, so a test
    // switches the account, token or address by plain assignment.
    std::optional<SessionUser> user;
    std::optional<QString> token;
    QString base;
    std::optional<SessionUser> sessionUser() const override { return user; }
    QString serviceBaseURL() const override { return base; }
    std::optional<QString> sessionToken() const override { return token; }
};

SessionUser person(const QString &id, const QString &email = {}, const QString &first = {}, const QString &last = {})
{
    SessionUser user;
    user.id = id;
    user.email = email;
    user.firstName = first;
    user.lastName = last;
    return user;
}

// Replaces the provider confirmation with a test's coroutine, so a deletion gets its confirmed
// session without a browser.
ProfileManagerOptions withReauth(ProfileManagerOptions options,
                                 std::function<QCoro::Task<HostedSession>(QString, std::optional<QString>, std::optional<QString>)> reauth)
{
    options.reauthenticate = std::move(reauth);
    return options;
}

/// Options over the hosted client and the cache folder; the rest as given.
ProfileManagerOptions profileOptions(HostedBackendClient *hosted, const QString &cache, DeviceIdentity *identity = nullptr,
                                     DiagnosticLogger *logger = nullptr)
{
    // openURL, reauthenticate and the collector keep their defaults here; the tests that need one
    // of them set it on the returned value.
    ProfileManagerOptions options;
    options.hostedBackend = hosted;
    options.cacheFolder = cache;
    options.deviceIdentity = identity;
    options.logger = logger;
    options.appVersion = QStringLiteral("1.4");
    return options;
}

QByteArray userReply(const QString &id, const QString &first, std::optional<QString> last = std::nullopt)
{
    nlohmann::json user{{"id", id.toStdString()}, {"locale", "ru"}, {"first_name", first.toStdString()}};
    // Without a last name the member is left out, not sent as null. The test that expects an
    // emptied last name field relies on that.
    if (last)
        user["last_name"] = last->toStdString();
    return QByteArray::fromStdString(nlohmann::json{{"user", user}}.dump());
}

// The colour lets a test recognise a picture again by one pixel after it was stored, moved or
// removed.
QByteArray pngBytes(QColor colour = Qt::red, QSize size = QSize(8, 6))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

/// A small file that decodes to more pixels than an avatar may have.
QByteArray hugePicture()
{
    // 4100 by 4100 is 16.81 million pixels. At one bit each and all alike they compress well, so
    // the refusal has to come from the dimensions and not from the length of the file.
    QImage image(4100, 4100, QImage::Format_Mono);
    image.fill(0);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

/// A GIF of one pixel whose logical screen is 5,792 pixels square: a reader announces the
/// frame's size and decodes the screen's.
QByteArray gifWithHugeScreen()
{
    // Its 35 bytes exactly: a longer count would read past the literal.
    static const char bytes[] = "GIF89a\xa0\x16\xa0\x16\x80\x00\x00\xff\xff\xff\x00\x00\x00"
                                ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;";
    // sizeof counts the literal's closing null, hence the minus one. The length must be given
    // because there are zero bytes inside the data, where a plain C string would end.
    return QByteArray(bytes, sizeof bytes - 1);
}

// Starts each test with a signed-in user on the model's side only. The hosted client has no
// session until signInHosted runs, so tests of presets and uploads call it first, and others use
// the gap to check a mismatch.
class ProfileTest : public AuthRig {
public:
    ProfileTest()
    {
        session.user = person(kAnna, QStringLiteral("anna@example.com"), QStringLiteral("Анна"));
        session.token = QStringLiteral("tok");
        session.base = service.baseUrl().toString();
        // Set on this one manager. Tests that build another manager have to set its session and
        // its sign-out hook themselves.
        profile.session = &session;
        // Signing out, as the model does it: the account goes and the profile is reset.
        profile.onSignOutRequested = [this]() -> QCoro::Task<> {
            calls << QStringLiteral("signOut");
            // User and token go before the reset, so whatever the reset sets off already finds
            // nobody signed in.
            session.user.reset();
            session.token.reset();
            profile.resetForAccountChange();
            co_return;
        };
        profile.onUserPersisted = [this](const SessionUser &user) {
            // Besides the saved name it logs what the form shows at that moment. "persisted:Аня/"
            // with nothing after the slash therefore proves that the hook ran before the form was
            // filled.
            calls << QStringLiteral("persisted:") + user.firstName + u'/' + profile.profileFirstName();
        };
        profile.onDeleteLocalAccountData = [this](QString id) -> QCoro::Task<> {
            calls << QStringLiteral("localData:") + id;
            // Thrown inside a coroutine, this reaches the manager when it awaits the task. It is
            // logged first, so the list of calls is the same whether the step succeeds or fails.
            if (localDataFails)
                throw std::runtime_error("locked");
            co_return;
        };
        profile.localData.removeQueuedEvents = [this](const QString &id) { calls << QStringLiteral("events:") + id; };
        profile.localData.removeDictionary = [this](const QString &id) { calls << QStringLiteral("dictionary:") + id; };
        // A plain function, unlike the hook above, so its exception leaves the call directly.
        // Together the two cover both ways in which local cleanup can fail.
        profile.localData.removeRecordings = [this](const QString &id) {
            calls << QStringLiteral("recordings:") + id;
            if (recordingsFail)
                throw std::runtime_error("busy");
        };
    }
    void signInHosted(const QString &email = QStringLiteral("anna@example.com"), const QString &password = QStringLiteral("secret-1"))
    {
        runTask(client.signInWithPassword(email, password));
    }
    /// Runs `action` when the request to `path` reaches the service, before its reply is read.
    void onRequest(const QString &path, std::function<void()> action)
    {
        // Stays connected for the rest of the test and matches the path without the method, so the
        // action runs again for later requests to that path. An action that must run once has to
        // guard itself.
        QObject::connect(&service, &FakeHttpServer::requestReceived, &service, [path, action](const QString &seen) {
            if (seen == path)
                action();
        });
    }
    // GET and PUT of the hosted user share one path, so a test that means the first of them keeps
    // a flag, as the preset tests do.
    void onHostedRequest(const QString &path, std::function<void()> action)
    {
        QObject::connect(&backend.http(), &FakeHttpServer::requestReceived, &backend.http(), [path, action](const QString &seen) {
            if (seen == path)
                action();
        });
    }
    nlohmann::json body(const QByteArray &method, const QString &path, int index = 0)
    {
        // The index counts the requests of this method and path from zero, since the last
        // clearRequests. at() throws when the request was not sent, where [] would read past the
        // end.
        return nlohmann::json::parse(service.requests(method, path).at(std::size_t(index)).body.toStdString());
    }
    /// Signs another account in on the model's side, as an account switch does.
    void switchAccount()
    {
        // The token stays as it was, so a request made after the switch still goes out and is not
        // refused for a missing session.
        session.user = person(kBoris, QStringLiteral("boris@example.com"), QStringLiteral("Борис"));
        profile.resetForAccountChange();
    }

    TestSession session;
    QString cacheFolder = env.root() + QStringLiteral("/cache/Vesko");
    TypedSettings defaults{env.configHome() + QStringLiteral("/Vesko/profile.json")};
    // Declared after the cache folder and the settings because it is built from both, and members
    // are initialised in the order they are declared. The constructor body runs last and can
    // already set hooks on it.
    ProfileManager profile{rig.client(), defaults, profileOptions(&client, cacheFolder, &rig.identity)};
    QStringList calls;
    bool localDataFails = false;
    bool recordingsFail = false;
};

// --- names ------------------------------------------------------------------------------------

TEST_F(ProfileTest, FirstNameIsTrimmedAndCutToSixtyCharacters)
{
    // One visible character in two code units: the letter and a combining accent. 61 of them take
    // 122 units and must be cut to 60 characters, which is 120 units. Cutting at 60 units would
    // leave 30 characters.
    const QString accented = QStringLiteral("е\u0301");
    struct Case {
        QString typed;
        std::optional<QString> sent; // nothing: refused before any request
    };
    const Case cases[] = {
        {QStringLiteral("  Анна\n"), QStringLiteral("Анна")},
        {QString(61, u'я'), QString(60, u'я')},
        {accented.repeated(61), accented.repeated(60)}, // characters, not code units
        {QStringLiteral(" \n\t "), std::nullopt},
    };
    for (const Case &c : cases) {
        // Without this the count of a row would include the requests of the rows before it.
        service.clearRequests();
        if (c.sent)
            service.replace("PATCH", QStringLiteral("/v1/auth/me"), FakeResponse::json(200, userReply(kAnna, *c.sent)));
        const auto failure = runTask(profile.saveFirstName(c.typed));
        if (!c.sent) {
            EXPECT_EQ(failure, QStringLiteral("Введи своё имя"));
            EXPECT_EQ(service.count("PATCH", QStringLiteral("/v1/auth/me")), 0);
            continue;
        }
        EXPECT_FALSE(failure) << failure->toStdString();
        ASSERT_EQ(service.count("PATCH", QStringLiteral("/v1/auth/me")), 1);
        EXPECT_EQ(body("PATCH", QStringLiteral("/v1/auth/me")), (nlohmann::json{{"first_name", c.sent->toStdString()}}));
        EXPECT_EQ(service.requests("PATCH", QStringLiteral("/v1/auth/me"))[0].header("Authorization"), QByteArray("Bearer tok"));
    }
}

TEST_F(ProfileTest, ASavedFirstNameIsHandedOnBeforeTheFormTakesTheServicesNames)
{
    // The reply below names no last name, so this value has to disappear from the form.
    profile.setProfileLastName(QStringLiteral("Старая"));
    service.replace("PATCH", QStringLiteral("/v1/auth/me"), FakeResponse::json(200, userReply(kAnna, QStringLiteral("Аня"))));
    EXPECT_FALSE(runTask(profile.saveFirstName(QStringLiteral("Аня"))));
    // The hook saw the form before it changed.
    EXPECT_EQ(calls, QStringList{QStringLiteral("persisted:Аня/")});
    EXPECT_EQ(profile.profileFirstName(), QStringLiteral("Аня"));
    EXPECT_EQ(profile.profileLastName(), QString()) << "an absent last name empties the field";

    service.replace("PATCH", QStringLiteral("/v1/auth/me"), FakeResponse::json(500, R"({"error":{"code":"internal","message":"x"}})"));
    EXPECT_EQ(runTask(profile.saveFirstName(QStringLiteral("Аня"))),
              QStringLiteral("Не получилось сохранить. Проверь интернет и попробуй ещё раз."));
}

TEST_F(ProfileTest, ProfileSaveSendsOnlyTheNamesThatAreFilledIn)
{
    struct Case {
        QString first, last;
        nlohmann::json sent;
    };
    // With both fields blank the request is still sent, with an empty object. A field of blanks
    // counts as empty, and the others are trimmed: " Анна " goes out as "Анна".
    const Case cases[] = {
        {QString(), QStringLiteral("  "), nlohmann::json::object()},
        {QStringLiteral(" Анна "), QString(), {{"first_name", "Анна"}}},
        {QStringLiteral("Анна"), QStringLiteral("Петрова\n"), {{"first_name", "Анна"}, {"last_name", "Петрова"}}},
    };
    for (const Case &c : cases) {
        service.clearRequests();
        service.replace("PATCH", QStringLiteral("/v1/auth/me"), FakeResponse::json(200, userReply(kAnna, QStringLiteral("Сервер"))));
        profile.setProfileFirstName(c.first);
        profile.setProfileLastName(c.last);
        runTask(profile.saveProfile());
        ASSERT_EQ(service.count("PATCH", QStringLiteral("/v1/auth/me")), 1);
        // The body is compared as bytes. That works because the JSON library keeps object keys
        // sorted, so first_name comes before last_name on both sides.
        EXPECT_EQ(service.requests("PATCH", QStringLiteral("/v1/auth/me"))[0].body,
                  QByteArray::fromStdString(c.sent.empty() ? std::string("{}") : c.sent.dump()));
        EXPECT_EQ(profile.profileSaveInfoText(), QStringLiteral("Профиль обновлён"));
        EXPECT_FALSE(profile.isSavingProfile());
        // The reply carries "Сервер" as the name, and the form must not take it. That differs from
        // saveFirstName, after which the form shows the service's names.
        EXPECT_EQ(profile.profileFirstName(), c.first) << "the form keeps what was typed";
    }
    // Two refusals are lined up, one by replace and one by enqueue, so a second attempt after the
    // first 401 would be refused as well.
    service.replace("PATCH", QStringLiteral("/v1/auth/me"),
                    FakeResponse::json(401, R"({"error":{"code":"unauthorized","message":"x"}})"));
    service.enqueue("PATCH", QStringLiteral("/v1/auth/me"),
                    FakeResponse::json(401, R"({"error":{"code":"unauthorized","message":"x"}})"));
    runTask(profile.saveProfile());
    EXPECT_EQ(profile.profileSaveErrorText(), QStringLiteral("Сессия истекла. Войди в Vesko снова."));
    EXPECT_FALSE(profile.profileSaveInfoText());
    EXPECT_FALSE(profile.isSavingProfile());
}

TEST_F(ProfileTest, MissingSessionOrServerRefusesBeforeAnyRequest)
{
    struct Case {
        std::optional<QString> token;
        QString base;
        QString firstNameText, profileText, deletionText;
    };
    // A missing token and an empty one count the same. With a blank address the first name save
    // still speaks of the session, while the profile save and the deletion name the server.
    const Case cases[] = {
        {std::nullopt, session.base, kSessionMissing, kSessionMissing, kSessionMissing},
        {QString(), session.base, kSessionMissing, kSessionMissing, kSessionMissing},
        {QStringLiteral("tok"), QStringLiteral("  "), kSessionMissing, kServerUnavailable, kServerUnavailable},
    };
    for (const Case &c : cases) {
        session.token = c.token;
        session.base = c.base;
        EXPECT_EQ(runTask(profile.saveFirstName(QStringLiteral("Анна"))), c.firstNameText);
        runTask(profile.saveProfile());
        EXPECT_EQ(profile.profileSaveErrorText(), c.profileText);
        EXPECT_FALSE(profile.isSavingProfile());
        runTask(profile.deleteAccount());
        EXPECT_EQ(profile.deleteAccountErrorText(), c.deletionText);
        EXPECT_FALSE(profile.isDeletingAccount());
    }
    // Covers the three rows with three operations each: nine refusals and not one request.
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(ProfileTest, AnAccountChangeWhileASaveWaitsPublishesNothing)
{
    // The switch happens once the save has reached the service, so its successful reply belongs to
    // an account that is no longer shown. Neither the notice nor the name may appear after that.
    onRequest(QStringLiteral("/v1/auth/me"), [this] { switchAccount(); });
    service.replace("PATCH", QStringLiteral("/v1/auth/me"), FakeResponse::json(200, userReply(kAnna, QStringLiteral("Анна"))));
    profile.setProfileFirstName(QStringLiteral("Анна"));
    runTask(profile.saveProfile());
    EXPECT_FALSE(profile.profileSaveInfoText());
    EXPECT_FALSE(profile.isSavingProfile());
    EXPECT_TRUE(profile.profileFirstName().isEmpty());

    // The callback from above is still connected, so this request resets the account once more
    // while it waits. Its failure is stale by the time it arrives, and no text is returned.
    service.replace("PATCH", QStringLiteral("/v1/auth/me"), FakeResponse::json(500, "{}"));
    EXPECT_FALSE(runTask(profile.saveFirstName(QStringLiteral("Борис")))) << "a stale failure shows no text";
    EXPECT_TRUE(calls.isEmpty()) << "the old account's user is never handed on";
}

TEST_F(ProfileTest, LoadingTheFormTakesTheUsersNamesOnly)
{
    // A failed save is made first, to have an error text on screen. Loading names, and loading no
    // user at all, must both leave that text alone.
    profile.setProfileFirstName(QStringLiteral("x"));
    service.replace("PATCH", QStringLiteral("/v1/auth/me"), FakeResponse::json(500, "{}"));
    runTask(profile.saveProfile());
    const auto error = profile.profileSaveErrorText();
    ASSERT_TRUE(error);
    profile.loadProfileFields(person(kAnna, {}, QStringLiteral("Анна"), QStringLiteral("Петрова")));
    EXPECT_EQ(profile.profileFirstName(), QStringLiteral("Анна"));
    EXPECT_EQ(profile.profileLastName(), QStringLiteral("Петрова"));
    profile.loadProfileFields(std::nullopt);
    EXPECT_TRUE(profile.profileFirstName().isEmpty());
    EXPECT_TRUE(profile.profileLastName().isEmpty());
    EXPECT_EQ(profile.profileSaveErrorText(), error);
}

// --- avatar -----------------------------------------------------------------------------------

TEST_F(ProfileTest, PresetChoiceIsCheckedStoredAndMirrored)
{
    signInHosted();
    const QString key = QStringLiteral("Vesko.profileAvatar.") + kAnna;
    // Just outside both ends of the range. The valid presets run from 0 to 8, and the loop below
    // takes those two ends.
    for (const int refused : {-1, 9}) {
        EXPECT_FALSE(runTask(profile.selectAvatar(refused)));
        EXPECT_EQ(profile.avatarSyncError(), kPresetRefused);
    }
    const int before = hostedRequests();
    for (const int preset : {0, 8}) {
        EXPECT_TRUE(runTask(profile.selectAvatar(preset)));
        // A successful choice is in two places, in the account's metadata at the backend and in
        // the local settings under a key that carries the user id.
        EXPECT_EQ(backend.userMetadata(kAnna)["vesko_avatar"], preset);
        EXPECT_EQ(defaults.value(key).toInt(), preset);
        EXPECT_EQ(profile.avatarPreset(), preset);
        EXPECT_FALSE(profile.avatarSyncError());
        EXPECT_FALSE(profile.isSavingAvatar());
    }
    EXPECT_EQ(hostedRequests(), before + 2) << "refused numbers send nothing";
    EXPECT_EQ(backend.userMetadata(kAnna)["first_name"], "Анна") << "other metadata stays";

    // Another account signed in on the model's side than in the hosted client.
    session.user->id = kBoris;
    EXPECT_FALSE(runTask(profile.selectAvatar(3)));
    EXPECT_EQ(profile.avatarSyncError(), kPresetRefused);
}

TEST_F(ProfileTest, ASecondPresetChoiceWhileTheFirstWaitsIsRefused)
{
    signInHosted();
    // Empty until the callback ran. Compared with false below, it fails both when the second
    // choice was let through and when the callback did not run at all.
    std::optional<bool> second;
    onHostedRequest(QStringLiteral("/auth/v1/user"), [this, &second] {
        if (second)
            return;
        // Called while the first choice's request is open. The refusal text is read on the next
        // line, so it has to be set before this call returns.
        profile.startSelectingAvatar(4);
        second = profile.avatarSyncError() != kPresetRefused;
    });
    EXPECT_TRUE(runTask(profile.selectAvatar(2)));
    EXPECT_EQ(second, false);
    EXPECT_EQ(backend.userMetadata(kAnna)["vesko_avatar"], 2);
    EXPECT_EQ(profile.avatarSyncError(), kPresetRefused) << "the refusal's text stays";
}

TEST_F(ProfileTest, AFailedPresetSaveAsksToCheckTheConnection)
{
    signInHosted();
    backend.http().replace("PUT", QStringLiteral("/auth/v1/user"), FakeResponse::json(500, R"({"msg":"down"})"));
    EXPECT_FALSE(runTask(profile.selectAvatar(1)));
    EXPECT_EQ(profile.avatarSyncError(), QStringLiteral("Не удалось сохранить аватар. Проверь подключение к интернету."));
    EXPECT_FALSE(profile.isSavingAvatar());
    // The local copy is written after the backend has accepted the choice, so a failed save leaves
    // no preset behind that the account does not have.
    EXPECT_FALSE(defaults.contains(QStringLiteral("Vesko.profileAvatar.") + kAnna));
}

TEST_F(ProfileTest, RefreshedPresetIsTakenOnlyWhenItIsOneOfTheNine)
{
    signInHosted();
    const QString key = QStringLiteral("Vesko.profileAvatar.") + kAnna;
    // A stored 6 shows whether a bad answer was taken. 12 is out of range, "3" has the wrong type,
    // and the null row stands for a user without the field. After each of them 6 must still be
    // there, without an error text.
    defaults.setValue(key, 6);
    const nlohmann::json values[] = {12, "3", nullptr};
    for (const auto &value : values) {
        auto metadata = backend.userMetadata(kAnna);
        if (value.is_null())
            metadata.erase("vesko_avatar");
        else
            metadata["vesko_avatar"] = value;
        backend.http().replace("GET", QStringLiteral("/auth/v1/user"),
                               FakeResponse::json(200, QByteArray::fromStdString(
                                                           nlohmann::json{{"id", kAnna.toStdString()}, {"user_metadata", metadata}}.dump())));
        runTask(profile.refreshAvatarSelection());
        EXPECT_EQ(defaults.value(key).toInt(), 6) << value.dump();
        EXPECT_FALSE(profile.avatarSyncError());
    }
    // Drops the canned reply, so the fake backend answers from its own user data again.
    backend.http().forget("GET", QStringLiteral("/auth/v1/user"));
    runTask(profile.selectAvatar(5));
    // Sets the local copy to another value than the backend's 5, so the 5 expected below can have
    // come only from the refresh.
    defaults.setValue(key, 1);
    runTask(profile.refreshAvatarSelection());
    EXPECT_EQ(defaults.value(key).toInt(), 5) << "the backend's value is mirrored";

    backend.http().replace("GET", QStringLiteral("/auth/v1/user"), FakeResponse::dropped());
    runTask(profile.refreshAvatarSelection());
    EXPECT_EQ(profile.avatarSyncError(), QStringLiteral("Не удалось обновить аватар. Проверь подключение к интернету."));
}

TEST_F(ProfileTest, APresetChosenWhileARefreshWaitsWins)
{
    signInHosted();
    // Gives the refresh an older value to bring back. If its answer were applied after the new
    // choice, 7 would replace 3.
    runTask(profile.selectAvatar(7));
    const QString key = QStringLiteral("Vesko.profileAvatar.") + kAnna;
    bool chosen = false;
    onHostedRequest(QStringLiteral("/auth/v1/user"), [this, &chosen] {
        if (chosen)
            return;
        // Set before the choice is started, because the choice sends its own request to the same
        // path and would otherwise start another one from here.
        chosen = true;
        // Chosen while the refresh's fetch is on its way: the choice's own request follows.
        profile.startSelectingAvatar(3);
    });
    runTask(profile.refreshAvatarSelection());
    // The refresh can end before the choice has been saved, so the save is waited for separately.
    spinUntil([&] { return !profile.isSavingAvatar(); });
    EXPECT_EQ(defaults.value(key).toInt(), 3);
    EXPECT_FALSE(profile.avatarSyncError());
}

TEST_F(ProfileTest, ThePhotoCacheBelongsToOneAccount)
{
    const QString file = cacheFolder + QStringLiteral("/avatar_cache.jpg");
    session.user->avatarUrl = QStringLiteral("https://cdn.example/a.png");
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::blue);
    // Writes the picture and also records whose it is and from which address it came. The owner
    // decides on the next launch whether the file may be shown.
    profile.storeCachedAvatar(image);
    ASSERT_TRUE(QFileInfo::exists(file));
    EXPECT_TRUE(TestEnvironment::readFile(file).startsWith("\xFF\xD8")) << "JPEG data";
    EXPECT_EQ(defaults.value(QStringLiteral("Vesko.cachedAvatarOwner")).toString(), kAnna);
    EXPECT_EQ(defaults.value(QStringLiteral("Vesko.cachedAvatarURL")).toString(), QStringLiteral("https://cdn.example/a.png"));
    EXPECT_TRUE(profile.hasAvatarImage());
    // The file on disk is JPEG, but the view gets the picture as PNG inside a data address,
    // without a path to the cache.
    EXPECT_TRUE(profile.avatarSource().toString().startsWith(QStringLiteral("data:image/png;base64,")));

    // Next launch: the same account sees it at once.
    ProfileManager relaunched{rig.client(), defaults, profileOptions(&client, cacheFolder)};
    relaunched.session = &session;
    relaunched.loadCachedAvatar();
    EXPECT_TRUE(relaunched.hasAvatarImage());

    // Another account's launch shows nothing; its sign-in forgets the photo.
    session.user->id = kBoris;
    // This manager has not loaded the picture, and its reset must still delete the file and both
    // settings, or the earlier user's photo would stay on the disk.
    ProfileManager other{rig.client(), defaults, profileOptions(&client, cacheFolder)};
    other.session = &session;
    other.loadCachedAvatar();
    EXPECT_FALSE(other.hasAvatarImage());
    other.resetForAccountChange();
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(defaults.contains(QStringLiteral("Vesko.cachedAvatarOwner")));
    EXPECT_FALSE(defaults.contains(QStringLiteral("Vesko.cachedAvatarURL")));
}

TEST_F(ProfileTest, ThePhotoIsDownloadedOnlyAsASmallImageFromAnAllowedAddress)
{
    // A plain http server on this machine can stand in for the image host because loopback
    // addresses are allowed, as the address table below shows.
    FakeHttpServer cdn;
    const QString file = cacheFolder + QStringLiteral("/avatar_cache.jpg");
    const QString url = cdn.baseUrl().toString() + QStringLiteral("/avatar.png");
    session.user->avatarUrl = url;
    SessionUser record = *session.user;

    struct Case {
        FakeResponse reply;
        bool cached;
    };
    // The good picture comes last. Once it is cached the file exists, and a refused row after it
    // could no longer be told apart. The 404 row sends a valid picture, so there the status alone
    // must refuse it, and the third row is one byte over the limit.
    const Case cases[] = {
        {FakeResponse::text(200, "<html>not found</html>", "text/html"), false},
        {FakeResponse::text(404, pngBytes(), "image/png"), false},
        {FakeResponse::text(200, QByteArray(ProfileManager::kMaxAvatarBytes + 1, 'x'), "image/png"), false},
        {FakeResponse::text(200, hugePicture(), "image/png"), false},
        {FakeResponse::text(200, gifWithHugeScreen(), "image/gif"), false},
        {FakeResponse::text(200, pngBytes(), "image/png"), true},
    };
    for (const Case &c : cases) {
        cdn.replace("GET", QStringLiteral("/avatar.png"), c.reply);
        runTask(profile.refreshAvatarImage());
        EXPECT_EQ(QFileInfo::exists(file), c.cached) << c.reply.status << " " << c.reply.body.size();
        EXPECT_EQ(profile.hasAvatarImage(), c.cached);
    }
    // One download for each of the six rows: the five refusals happened after the fetch, not
    // because the address was turned down.
    EXPECT_EQ(cdn.count("GET", QStringLiteral("/avatar.png")), int(std::size(cases)));
    EXPECT_EQ(defaults.value(QStringLiteral("Vesko.cachedAvatarURL")).toString(), url);

    // The account's record starts the download when the cached photo is not its own.
    profile.clearCachedAvatar();
    cdn.replace("GET", QStringLiteral("/avatar.png"), FakeResponse::text(200, pngBytes(), "image/png"));
    profile.applyAccountProfile(record);
    spinUntil([&] { return profile.hasAvatarImage(); });
    // Now it is: neither the same record nor one without an address downloads.
    const int before = int(cdn.requests().size());
    profile.applyAccountProfile(record);
    // Without an address there is nothing to compare the cached photo with. The record must
    // neither start a download nor remove the picture.
    record.avatarUrl.reset();
    profile.applyAccountProfile(record);
    spinFor(100); // no download in 100 ms
    EXPECT_EQ(int(cdn.requests().size()), before);
    EXPECT_TRUE(profile.hasAvatarImage()) << "a record without an address keeps the photo";

    const std::pair<const char *, bool> addresses[] = {
        {"https://cdn.example/a.jpg", true},  {"http://127.0.0.1:8080/a.jpg", true}, {"http://localhost/a.jpg", true},
        {"http://[::1]/a.jpg", true},         {"http://cdn.example/a.jpg", false},   {"file:///etc/passwd", false},
        {"ftp://cdn.example/a.jpg", false},   {"https:///a.jpg", false},
    };
    for (const auto &[address, allowed] : addresses)
        EXPECT_EQ(ProfileManager::isAllowedAvatarURL(QUrl(QString::fromLatin1(address))), allowed) << address;
}

// --- deletion ---------------------------------------------------------------------------------

TEST_F(ProfileTest, DeletionSignsOutWipesInOrderAndNamesTheOutcome)
{
    struct Case {
        int status;
        bool recordingsFail, localDataFails;
        QString notice;
    };
    const QString wiped = QStringLiteral(" Не удалось очистить локальные записи на этом устройстве.");
    // 204 means deleted, 200 and 202 mean accepted and still running. A local cleanup that fails
    // adds a sentence to the notice and does not turn it into an error, since the account itself
    // is gone or closed.
    const Case cases[] = {
        {204, false, false, QStringLiteral("Аккаунт удалён.")},
        {200, false, false, QStringLiteral("Запрос на удаление принят. Доступ закрыт, удаление данных продолжается.")},
        {204, true, false, QStringLiteral("Аккаунт удалён.") + wiped},
        {202, false, true, QStringLiteral("Запрос на удаление принят. Доступ закрыт, удаление данных продолжается.") + wiped},
    };
    for (const Case &c : cases) {
        // The sign-out hook of the previous row cleared both, so each row has to sign the user in
        // again.
        session.user = person(kAnna, QStringLiteral("anna@example.com"), QStringLiteral("Анна"));
        session.token = QStringLiteral("tok");
        calls.clear();
        service.clearRequests();
        recordingsFail = c.recordingsFail;
        localDataFails = c.localDataFails;
        // The blanks belong to the password. Names are trimmed, but this field must reach the
        // service unchanged.
        profile.setDeleteAccountPassword(QStringLiteral(" пароль "));
        service.replace("DELETE", QStringLiteral("/v1/auth/me"), FakeResponse::json(c.status, c.status == 204 ? "" : "{}"));
        runTask(profile.deleteAccount());
        ASSERT_EQ(service.count("DELETE", QStringLiteral("/v1/auth/me")), 1);
        EXPECT_EQ(service.requests("DELETE", QStringLiteral("/v1/auth/me"))[0].body, QByteArray(R"({"password":" пароль "})"))
            << "the password goes as typed";
        // Signing out comes first, then the four local steps in this order. The list is the same
        // in the row where the recordings step throws, so a failing step does not keep the later
        // ones from running.
        EXPECT_EQ(calls, (QStringList{QStringLiteral("signOut"), QStringLiteral("events:") + kAnna, QStringLiteral("dictionary:") + kAnna,
                                      QStringLiteral("recordings:") + kAnna, QStringLiteral("localData:") + kAnna}));
        EXPECT_EQ(profile.deleteAccountInfoText(), c.notice);
        EXPECT_FALSE(profile.deleteAccountErrorText());
        EXPECT_FALSE(profile.isDeletingAccount());
        EXPECT_TRUE(profile.deleteAccountPassword().isEmpty());
    }
}

TEST_F(ProfileTest, DeletionFailuresKeepTheUserSignedIn)
{
    // An empty password field still sends the member.
    service.replace("DELETE", QStringLiteral("/v1/auth/me"),
                    FakeResponse::json(401, R"({"error":{"code":"invalid_credentials","message":"bad"}})"));
    service.enqueue("DELETE", QStringLiteral("/v1/auth/me"),
                    FakeResponse::json(401, R"({"error":{"code":"invalid_credentials","message":"bad"}})"));
    runTask(profile.deleteAccount());
    EXPECT_EQ(service.requests("DELETE", QStringLiteral("/v1/auth/me"))[0].body, QByteArray(R"({"password":""})"));
    EXPECT_EQ(profile.deleteAccountErrorText(), QStringLiteral("Неверный email или пароль"));
    EXPECT_FALSE(profile.isDeletingAccount());
    EXPECT_FALSE(profile.deleteAccountInfoText());
    // No hook has run, so neither the sign-out nor any local cleanup may start before the service
    // has agreed to the deletion.
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(session.user);

    // A provider this platform cannot confirm with.
    service.clearRequests();
    // Neither an id token nor a confirmation hook is given here, so there is no proof to send and
    // the deletion ends before any request.
    runTask(profile.deleteAccount(QStringLiteral("apple")));
    EXPECT_EQ(profile.deleteAccountErrorText(), QStringLiteral("Повтори вход через провайдера."));
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(ProfileTest, AProviderConfirmationMustBeTheSignedInAccount)
{
    // Makes a confirmation that succeeds as the given user. The id is captured by value because
    // the inner coroutine runs after this call has returned.
    const auto confirmedAs = [](QString id) {
        return [id](QString, std::optional<QString>, std::optional<QString>) -> QCoro::Task<HostedSession> {
            HostedSession s;
            s.accessToken = QStringLiteral("reauth-token");
            s.user.id = id;
            co_return s;
        };
    };
    ProfileManager apple{rig.client(), defaults, withReauth(profileOptions(&client, cacheFolder), confirmedAs(kBoris))};
    apple.session = &session;
    runTask(apple.deleteAccount(QStringLiteral("apple"), QStringLiteral("id-token"), QStringLiteral("nonce")));
    EXPECT_EQ(apple.deleteAccountErrorText(), QStringLiteral("Сейчас выполнен вход в другой аккаунт. Удаление отменено."));
    EXPECT_TRUE(service.requests().empty());

    // Here the provider returns the right account with its id in upper case, and the deletion goes
    // through. Confirmed ids are compared without regard to letter case.
    ProfileManager google{rig.client(), defaults,
                          withReauth(profileOptions(&client, cacheFolder), confirmedAs(kAnna.toUpper()))};
    google.session = &session;
    service.replace("DELETE", QStringLiteral("/v1/auth/me"), FakeResponse::json(204, ""));
    runTask(google.deleteAccount(QStringLiteral("google")));
    ASSERT_EQ(service.count("DELETE", QStringLiteral("/v1/auth/me")), 1);
    EXPECT_EQ(service.requests("DELETE", QStringLiteral("/v1/auth/me"))[0].body, QByteArray(R"({"reauth_token":"reauth-token"})"));
    // Without a sign-out hook the user stays signed in: no outcome, the busy flag waits for the
    // next account change.
    EXPECT_TRUE(google.isDeletingAccount());
    EXPECT_FALSE(google.deleteAccountInfoText());
}

TEST_F(ProfileTest, AnAccountChangeDuringTheConfirmationSendsNothing)
{
    // The coroutine needs the manager, and the manager needs the coroutine in its options. The
    // pointer breaks that circle and is filled in before the deletion starts.
    ProfileManager *self = nullptr;
    auto reauth = [&](QString, std::optional<QString>, std::optional<QString>) -> QCoro::Task<HostedSession> {
        // The confirmation is open while the user signs in as another account.
        session.user = person(kBoris);
        self->resetForAccountChange();
        HostedSession s;
        s.accessToken = QStringLiteral("reauth-token");
        // The confirmation itself is good, for the account whose deletion was asked for. It must
        // still delete nothing, because the signed-in user changed while it was open.
        s.user.id = kAnna;
        co_return s;
    };
    ProfileManager google{rig.client(), defaults, withReauth(profileOptions(&client, cacheFolder), reauth)};
    self = &google;
    google.session = &session;
    runTask(google.deleteAccount(QStringLiteral("google")));
    EXPECT_TRUE(service.requests().empty());
    // The reset has already cleared the sheet for the new account, so the old deletion must end
    // without a text of its own.
    EXPECT_FALSE(google.deleteAccountErrorText());
    EXPECT_FALSE(google.isDeletingAccount());

    // Signed in again as the same account id but in another case: a changed session.
    session.user = person(kAnna);
    // No reset happens here, only the signed-in user's id changes its letter case. That check is
    // an exact one, unlike the comparison of the confirmed id, so the deletion stops and says that
    // the session changed.
    auto confirmAsUpper = [&](QString, std::optional<QString>, std::optional<QString>) -> QCoro::Task<HostedSession> {
        session.user = person(kAnna.toUpper());
        HostedSession s;
        s.accessToken = QStringLiteral("t");
        s.user.id = kAnna;
        co_return s;
    };
    ProfileManager upper{rig.client(), defaults, withReauth(profileOptions(&client, cacheFolder), confirmAsUpper)};
    upper.session = &session;
    runTask(upper.deleteAccount(QStringLiteral("google")));
    EXPECT_EQ(upper.deleteAccountErrorText(), kChangedSession);
    EXPECT_TRUE(service.requests().empty());
}

/// The address a browser would land on after the page at `url`: its redirect, unfollowed.
QUrl redirectOf(const QUrl &url)
{
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    // The page redirects to the application's own scheme, which a network request cannot follow.
    // With the manual policy the redirect comes back as a plain reply whose header can be read.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Declared after the network manager, so the reply is destroyed before it.
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    vesko::test::runTask(replyFinished(reply.get()));
    return QUrl::fromEncoded(reply->rawHeader("Location"));
}

TEST_F(ProfileTest, AProviderOnlyAccountConfirmsThroughTheBrowser)
{
    signInHosted();
    backend.setIdentities(kAnna, {QStringLiteral("google")});
    // The identities were changed at the backend after the sign-in, so the client has to fetch the
    // user again before it knows that there is no password to ask for.
    runTask(client.fetchUser());
    backend.setProviderUser(QStringLiteral("google"), kAnna);
    QList<QUrl> opened;
    ProfileManagerOptions options = profileOptions(&client, cacheFolder);
    // Collects the pages instead of opening a browser. The list is declared before the manager
    // that holds this hook, so it outlives it.
    options.openURL = [&](const QUrl &url) { opened << url; };
    ProfileManager browser{rig.client(), defaults, options};
    browser.session = &session;
    browser.onSignOutRequested = [&]() -> QCoro::Task<> {
        session.user.reset();
        session.token.reset();
        browser.resetForAccountChange();
        co_return;
    };
    EXPECT_FALSE(browser.deletionUsesPassword());
    service.replace("DELETE", QStringLiteral("/v1/auth/me"), FakeResponse::json(204, ""));

    // Given up in the browser: no request, no message, the sheet can try again.
    auto abandoned = browser.deleteAccount(QStringLiteral("google"));
    spinUntil([&] { return browser.awaitingProviderSignIn(); }, 30000);
    ASSERT_TRUE(browser.awaitingProviderSignIn());
    browser.cancelProviderSignIn();
    runTask(std::move(abandoned));
    EXPECT_FALSE(browser.isDeletingAccount());
    EXPECT_FALSE(browser.deleteAccountErrorText());
    EXPECT_EQ(service.count("DELETE", QStringLiteral("/v1/auth/me")), 0);

    auto deletion = browser.deleteAccount(QStringLiteral("google"));
    // The abandoned attempt opened a page too, so the second page belongs to this attempt. The
    // first one must not be used, because it was given up.
    spinUntil([&] { return opened.size() == 2 && browser.awaitingProviderSignIn(); }, 30000);
    ASSERT_EQ(opened.size(), 2);
    const QUrl page = opened.last();
    const QUrlQuery query(page);
    EXPECT_EQ(page.path(), QStringLiteral("/auth/v1/authorize"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("provider")), QStringLiteral("google"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("s256"));
    EXPECT_FALSE(query.queryItemValue(QStringLiteral("code_challenge")).isEmpty());
    // The redirect address has a query of its own and is percent-encoded inside the page's query,
    // so it has to be decoded in full before its start can be compared.
    const QString redirect = query.queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded);
    EXPECT_TRUE(redirect.startsWith(QStringLiteral("vesko://auth/callback?state="))) << redirect.toStdString();

    const QUrl callback = redirectOf(page);
    ASSERT_EQ(callback.scheme(), QStringLiteral("vesko")) << callback.toString().toStdString();
    // Links that are not this confirmation's answer stay the application's.
    const QString stranger = QStringLiteral("vesko://auth/callback?state=other&code=") + QUrlQuery(callback).queryItemValue(QStringLiteral("code"));
    for (const QUrl &link : {QUrl(stranger), QUrl(QStringLiteral("vesko://auth/recovery?state=x&code=y"))})
        EXPECT_FALSE(browser.takeAuthCallback(link)) << link.toString().toStdString();
    EXPECT_TRUE(browser.takeAuthCallback(callback));
    EXPECT_FALSE(browser.takeAuthCallback(callback)) << "taken once";
    runTask(std::move(deletion));
    EXPECT_FALSE(browser.deleteAccountErrorText()) << browser.deleteAccountErrorText().value_or(QString()).toStdString();
    ASSERT_EQ(service.count("DELETE", QStringLiteral("/v1/auth/me")), 1);
    const auto sent = body("DELETE", QStringLiteral("/v1/auth/me"));
    ASSERT_TRUE(sent.contains("reauth_token"));
    EXPECT_FALSE(sent.contains("password"));
    // The confirmation makes its own session. The token sent with the deletion comes from there,
    // and the session stored in the client is not used as proof.
    EXPECT_NE(sent["reauth_token"], client.storedSession()->accessToken.toStdString()) << "a fresh session, not the stored one";
    EXPECT_EQ(browser.deleteAccountInfoText(), QStringLiteral("Аккаунт удалён."));
    EXPECT_FALSE(browser.isDeletingAccount());
}

TEST_F(ProfileTest, AnotherAccountAtTheProviderDeletesNothing)
{
    signInHosted();
    backend.setIdentities(kAnna, {QStringLiteral("google")});
    runTask(client.fetchUser());
    // The browser sign-in works, but as somebody else. The callback is therefore taken as usual,
    // and the mismatch shows once its code has become a session.
    backend.setProviderUser(QStringLiteral("google"), kBoris);
    QList<QUrl> opened;
    ProfileManagerOptions options = profileOptions(&client, cacheFolder);
    options.openURL = [&](const QUrl &url) { opened << url; };
    ProfileManager browser{rig.client(), defaults, options};
    browser.session = &session;
    auto deletion = browser.deleteAccount(QStringLiteral("google"));
    spinUntil([&] { return !opened.isEmpty(); }, 30000);
    ASSERT_FALSE(opened.isEmpty());
    ASSERT_TRUE(browser.takeAuthCallback(redirectOf(opened.last())));
    runTask(std::move(deletion));
    EXPECT_EQ(browser.deleteAccountErrorText(), QStringLiteral("Сейчас выполнен вход в другой аккаунт. Удаление отменено."));
    EXPECT_EQ(service.count("DELETE", QStringLiteral("/v1/auth/me")), 0);
    EXPECT_FALSE(browser.isDeletingAccount());
}

TEST_F(ProfileTest, TwoQuickTapsSendOneRequest)
{
    FakeResponse slow = FakeResponse::json(204, "");
    // Keeps the first deletion open for 100 ms, so the second tap surely meets a running one.
    slow.delay = std::chrono::milliseconds(100);
    service.replace("DELETE", QStringLiteral("/v1/auth/me"), slow);
    profile.startDeletingAccount();
    // The busy flag is set before the starting call returns. That is what lets the second tap be
    // refused without waiting for the event loop.
    EXPECT_TRUE(profile.isDeletingAccount());
    profile.startDeletingAccount();
    spinUntil([&] { return !profile.isDeletingAccount(); });
    EXPECT_EQ(service.count("DELETE", QStringLiteral("/v1/auth/me")), 1);
    EXPECT_EQ(profile.deleteAccountInfoText(), QStringLiteral("Аккаунт удалён."));
}

TEST_F(ProfileTest, LinkedProvidersAreDistinctAndSorted)
{
    EXPECT_TRUE(ProfileManager::linkedAuthProviders(&client).isEmpty()) << "no hosted user";
    EXPECT_TRUE(ProfileManager::linkedAuthProviders(nullptr).isEmpty());
    EXPECT_TRUE(profile.deletionUsesPassword());
    // The same provider is listed twice and out of order: google, email, google must come out as
    // email, google.
    backend.setIdentities(kAnna, {QStringLiteral("google"), QStringLiteral("email"), QStringLiteral("google")});
    signInHosted();
    EXPECT_EQ(ProfileManager::linkedAuthProviders(&client), (QStringList{QStringLiteral("email"), QStringLiteral("google")}));
    EXPECT_TRUE(profile.deletionUsesPassword());
    backend.setIdentities(kAnna, {QStringLiteral("google")});
    runTask(client.fetchUser());
    EXPECT_EQ(ProfileManager::linkedAuthProviders(&client), QStringList{QStringLiteral("google")});
    // An email identity, or no known identity at all, means the password is asked for. With google
    // alone it is not.
    EXPECT_FALSE(profile.deletionUsesPassword());
}

TEST_F(ProfileTest, TheResetReturnsEveryFieldToItsStart)
{
    profile.setProfileFirstName(QStringLiteral("Анна"));
    profile.setDeleteAccountPassword(QStringLiteral("p"));
    profile.setSupportTicketCategoryName(QStringLiteral("privacy"));
    profile.setSupportTicketMessage(QStringLiteral("текст"));
    // The revisions are identifiers without an order, so the test asks only that they differ after
    // the reset.
    const QUuid revision = profile.accountRevision();
    const QUuid avatar = profile.avatarChangeRevision();
    profile.resetForAccountChange();
    EXPECT_NE(profile.accountRevision(), revision);
    EXPECT_NE(profile.avatarChangeRevision(), avatar);
    EXPECT_TRUE(profile.profileFirstName().isEmpty());
    EXPECT_TRUE(profile.deleteAccountPassword().isEmpty());
    EXPECT_EQ(profile.supportTicketCategoryName(), QStringLiteral("bug"));
    EXPECT_TRUE(profile.supportTicketMessage().isEmpty());
    // A name that is no category falls back to bug and does not keep the earlier choice.
    profile.setSupportTicketCategoryName(QStringLiteral("nonsense"));
    EXPECT_EQ(profile.supportTicketCategory(), SupportTicketCategory::bug);
}

// --- problem reports --------------------------------------------------------------------------

DiagnosticLogger::Options loggerOptions(const QString &container)
{
    DiagnosticLogger::Options options;
    options.directory = container;
    return options;
}

// Adds a manager that can send reports, with its own logger and report folder. Its session is not
// set here, so each test sets it before submitting.
class TicketTest : public ProfileTest {
public:
    TicketTest()
    {
        logger.info(QStringLiteral("Test"), QStringLiteral("a line for the bundle"));
    }
    static QImage picture(QColor colour)
    {
        QImage image(6, 4, QImage::Format_ARGB32);
        image.fill(colour);
        return image;
    }
    void sendOk() { service.replace("POST", QStringLiteral("/v1/support-tickets"), FakeResponse::json(201, R"({"id":"t1"})")); }
    nlohmann::json ticket(int index = 0) { return body("POST", QStringLiteral("/v1/support-tickets"), index); }
    std::vector<QString> storedIn(const QString &bucket) const
    {
        std::vector<QString> keys;
        // Object keys are the bucket, a slash and the path. The slash keeps a bucket whose name
        // merely begins the same way out of the result.
        for (const auto &[key, object] : backend.objects()) {
            if (key.startsWith(bucket + u'/'))
                keys.push_back(key);
        }
        return keys;
    }
    // Counts every hosted request since hostedBefore was noted, sign-in included, so the mark has
    // to be set after signInHosted.
    int uploads() { return int(backend.http().requests().size()) - hostedBefore; }

    DiagnosticLogger logger{loggerOptions(env.root() + QStringLiteral("/group"))};
    MetricKitCollector reports{env.root() + QStringLiteral("/group/Diagnostics/Reports")};
    // Comes after the logger and the collector because ticketOptions takes the addresses of both
    // while this member is being initialised.
    ProfileManager tickets{rig.client(), defaults, ticketOptions()};

    ProfileManagerOptions ticketOptions()
    {
        ProfileManagerOptions options = profileOptions(&client, cacheFolder, &rig.identity, &logger);
        options.collector = &reports;
        return options;
    }
    int hostedBefore = 0;
};

TEST_F(TicketTest, TheMessageNeedsTenCharactersAfterTrimming)
{
    signInHosted();
    tickets.session = &session;
    // Nine digits between blanks are refused and ten pass, so the blanks do not count. The
    // accented row has eighteen code units but nine characters, which shows that characters are
    // counted.
    const std::pair<QString, bool> cases[] = {
        {QStringLiteral(" \n123456789\n "), false},
        {QStringLiteral("е\u0301").repeated(9), false}, // nine characters in eighteen code units
        {QStringLiteral("  1234567890 "), true},
    };
    for (const auto &[message, accepted] : cases) {
        service.clearRequests();
        tickets.setSupportTicketMessage(message);
        if (accepted)
            sendOk();
        runTask(tickets.submitSupportTicket({}, false));
        if (!accepted) {
            EXPECT_EQ(tickets.supportTicketErrorText(), QStringLiteral("Опиши проблему чуть подробнее."));
            EXPECT_FALSE(tickets.isSubmittingSupportTicket());
            EXPECT_TRUE(service.requests().empty());
            continue;
        }
        ASSERT_EQ(service.count("POST", QStringLiteral("/v1/support-tickets")), 1);
        EXPECT_EQ(ticket()["message"], "1234567890");
    }
    // A refusal keeps the earlier success notice.
    EXPECT_EQ(tickets.supportTicketInfoText(), QStringLiteral("Сообщение отправлено"));
    // Seven characters, so this is refused. The notice of the ticket sent before has to survive
    // it.
    tickets.setSupportTicketMessage(QStringLiteral("коротко"));
    runTask(tickets.submitSupportTicket({}, false));
    EXPECT_EQ(tickets.supportTicketInfoText(), QStringLiteral("Сообщение отправлено"));
    EXPECT_FALSE(tickets.isSubmittingSupportTicket());
}

TEST_F(TicketTest, ATicketCarriesTheStoredScreenshotsInOrderAndSkipsWhatIsNoImage)
{
    signInHosted();
    tickets.session = &session;
    tickets.setProfileFirstName(QStringLiteral(" Анна "));
    tickets.setProfileLastName(QStringLiteral("  "));
    tickets.setSupportTicketCategoryName(QStringLiteral("privacy"));
    tickets.setSupportTicketMessage(QStringLiteral("  Экспорт не открывается\n"));
    sendOk();
    hostedBefore = int(backend.http().requests().size());
    // The null image in the middle must be skipped without a gap or an error, so three images give
    // two uploads. The last one is half transparent and still has to be stored as JPEG, which has
    // no transparency.
    runTask(tickets.submitSupportTicket({picture(Qt::red), QImage(), picture(QColor(0, 0, 255, 128))}, false));
    EXPECT_FALSE(tickets.supportTicketErrorText()) << tickets.supportTicketErrorText()->toStdString();
    EXPECT_EQ(uploads(), 2);
    const auto stored = storedIn(QStringLiteral("support-screenshots"));
    ASSERT_EQ(stored.size(), 2u);
    for (const QString &key : stored) {
        const auto &object = backend.objects().at(key);
        EXPECT_TRUE(object.bytes.startsWith("\xFF\xD8")) << "JPEG";
        EXPECT_EQ(object.contentType, "image/jpeg");
        EXPECT_EQ(object.upsert, "false");
        // The user's id is the folder, and the name is 36 characters of random identifier. Two
        // screenshots therefore do not collide, and upsert "false" forbids overwriting.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^support-screenshots/") + kAnna + QStringLiteral("/[0-9a-f-]{36}\\.jpg$"))
                        .match(key)
                        .hasMatch())
            << key.toStdString();
    }
    const auto sent = ticket();
    ASSERT_TRUE(sent.contains("screenshot_urls"));
    ASSERT_EQ(sent["screenshot_urls"].size(), 2u);
    // In the order of the images: the red one first (upload order is request order).
    const auto requests = backend.http().requests();
    // The stored names are random and say nothing about order, so the order is taken from the log
    // of upload requests.
    std::vector<std::string> order;
    for (const auto &r : requests) {
        if (r.path.startsWith(QStringLiteral("/storage/v1/object/support-screenshots/")))
            order.push_back(r.path.mid(QStringLiteral("/storage/v1/object/support-screenshots/").size()).toStdString());
    }
    EXPECT_EQ(sent["screenshot_urls"][0], order.at(0));
    EXPECT_EQ(sent["screenshot_urls"][1], order.at(1));
    EXPECT_EQ(sent["category"], "privacy");
    EXPECT_EQ(sent["message"], "Экспорт не открывается");
    EXPECT_EQ(sent["source"], "macos_app");
    EXPECT_EQ(sent["first_name"], "Анна");
    // A last name of blanks is left out of the ticket altogether, not sent as an empty string.
    EXPECT_FALSE(sent.contains("last_name"));
    EXPECT_EQ(sent["app_version"], "1.4");
    EXPECT_TRUE(sent.contains("os_version") && sent.contains("device_name") && sent.contains("device_model"));
    EXPECT_FALSE(sent.contains("diagnostics_url"));
    EXPECT_EQ(tickets.supportTicketInfoText(), QStringLiteral("Сообщение отправлено"));
    EXPECT_EQ(tickets.supportTicketCategory(), SupportTicketCategory::bug);
    EXPECT_TRUE(tickets.supportTicketMessage().isEmpty());
    EXPECT_FALSE(tickets.isSubmittingSupportTicket());
}

TEST_F(TicketTest, DiagnosticsGoAlongAndAFailedUploadStillSendsTheTicket)
{
    signInHosted();
    tickets.session = &session;
    // The accepted round goes first, because a refused bucket stays refused. The second round then
    // shows what is kept when the upload fails.
    for (const bool refused : {false, true}) {
        if (refused)
            backend.refuseBucket(QStringLiteral("support-diagnostics"));
        logger.info(QStringLiteral("Test"), QStringLiteral("before the ticket"));
        // The report is written in both rounds, since the first one removes it after sending.
        QDir().mkpath(*reports.reportsDirectory());
        vesko::test::TestEnvironment::writeFile(*reports.reportsDirectory() + QStringLiteral("/diagnostic_1717000000_0_3f9a0c7e.json"),
                                                R"({"crashDiagnostics":[]})");
        service.clearRequests();
        tickets.setSupportTicketMessage(QStringLiteral("Не вставляется текст в терминал"));
        sendOk();
        runTask(tickets.submitSupportTicket({}, true));
        EXPECT_FALSE(tickets.supportTicketErrorText());
        const auto sent = ticket();
        EXPECT_EQ(sent.contains("diagnostics_url"), !refused);
        if (!refused) {
            const QString path = QString::fromStdString(sent["diagnostics_url"].get<std::string>());
            EXPECT_TRUE(path.startsWith(kAnna + QStringLiteral("/macos_"))) << path.toStdString();
            const auto &object = backend.objects().at(QStringLiteral("support-diagnostics/") + path);
            // The whole bundle: its header, the logs and the stored reports.
            const QString text = QString::fromUtf8(object.bytes);
            EXPECT_TRUE(text.startsWith(QStringLiteral("=== Vesko Diagnostics Bundle ===\nGenerated: "))) << text.left(200).toStdString();
            for (const QString &line : {QStringLiteral("\nPlatform: Linux\n"), QStringLiteral("\nApp Version: "), QStringLiteral("\nOS: "),
                                        QStringLiteral("\nProcess: "), QStringLiteral("\n=== Recent Logs ===\n"),
                                        QStringLiteral("\n=== MetricKit Reports (1) ===\n"), QStringLiteral("\"crashDiagnostics\"")})
                EXPECT_TRUE(text.contains(line)) << line.toStdString();
            EXPECT_TRUE(object.bytes.contains("before the ticket"));
            EXPECT_EQ(object.contentType, "text/plain");
            // Log lines can still be on their way to the file. Flushing first means that an absent
            // line was removed and not merely unwritten.
            logger.flush();
            EXPECT_FALSE(logger.recentLogs().value_or(QString()).contains(QStringLiteral("before the ticket")))
                << "the sent logs are removed";
            EXPECT_TRUE(reports.storedReports().isEmpty()) << "the sent reports are removed";
        } else {
            // The ticket went out without its diagnostics address, and this line in the log is the
            // trace of the failed upload.
            EXPECT_TRUE(logger.recentLogs().value_or(QString()).contains(QStringLiteral("Failed to upload diagnostics: ")))
                << "the logs stay";
            EXPECT_EQ(reports.storedReports().size(), 1) << "the reports stay";
        }
    }
}

TEST_F(TicketTest, TheReportsLogsAreReadOffTheMainThread)
{
    signInHosted();
    tickets.session = &session;
    // The keyboard process's log is a pipe here: reading it waits until someone writes. The
    // main thread writes it once it turns again; a read on the main thread would leave the
    // writing to the watchdog.
    logger.info(QStringLiteral("Test"), QStringLiteral("the folder exists"));
    logger.flush();
    const QByteArray pipe = QFile::encodeName(env.root() + QStringLiteral("/group/vesko-keyboard.log"));
    // A FIFO takes the place of the log file. Opening one end waits for the other, so the reader
    // is held until the test decides to write.
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
    // Runs on every way out of the test, including a failed assertion, so the pipe is not left for
    // someone to block on.
    const auto removePipe = qScopeGuard([&] { ::unlink(pipe.constData()); });
    std::promise<void> written;
    const std::shared_future<void> released = written.get_future().share();
    std::once_flag once;
    std::atomic<bool> byWatchdog{false};
    const auto write = [&](bool watchdog) {
        // Either the timer or the watchdog does the writing. The other one finds it done and
        // returns, and the promise is fulfilled just once, which it must be.
        std::call_once(once, [&] {
            byWatchdog = watchdog;
            const int fd = ::open(pipe.constData(), O_WRONLY);
            if (fd >= 0) {
                const char line[] = "keyboard: ready\n";
                [[maybe_unused]] const auto n = ::write(fd, line, sizeof line - 1);
                ::close(fd);
            }
            // Fulfilled even when the pipe could not be opened, otherwise the watchdog would wait
            // out its two minutes.
            written.set_value();
        });
    };
    // If the log were read on the main thread, the timer could not fire and the test would hang.
    // After two minutes this thread writes instead, and the test fails with a message.
    std::thread watchdog([&] {
        if (released.wait_for(std::chrono::minutes(2)) != std::future_status::ready)
            write(true);
    });
    service.clearRequests();
    tickets.setSupportTicketMessage(QStringLiteral("Не вставляется текст в терминал"));
    sendOk();
    auto sending = tickets.submitSupportTicket({}, true);
    // Starts as true, so a timer that did not run at all would also fail the check below.
    bool sentBeforeTheLogs = true;
    // A timer of zero fires when the event loop turns next, after the submission has given up the
    // main thread for the first time.
    QTimer::singleShot(0, [&] {
        sentBeforeTheLogs = service.count("POST", QStringLiteral("/v1/support-tickets")) > 0;
        write(false);
    });
    runTask(std::move(sending));
    // The thread uses locals of this test by reference, so it has to end before they do.
    watchdog.join();
    EXPECT_FALSE(byWatchdog) << "the main thread waited for the logs";
    EXPECT_FALSE(sentBeforeTheLogs) << "the ticket went before its logs were read";
    const auto sent = ticket();
    ASSERT_TRUE(sent.contains("diagnostics_url"));
    const auto &object = backend.objects().at(QStringLiteral("support-diagnostics/")
                                              + QString::fromStdString(sent["diagnostics_url"].get<std::string>()));
    EXPECT_TRUE(object.bytes.contains("keyboard: ready"));
}

TEST_F(TicketTest, FailuresAreShownAndKeepTheDraft)
{
    tickets.session = &session;
    tickets.setSupportTicketCategoryName(QStringLiteral("billing"));
    tickets.setSupportTicketMessage(QStringLiteral("Списали дважды за месяц"));
    // The hosted client holds nobody: the session does not match the account.
    runTask(tickets.submitSupportTicket({}, false));
    EXPECT_EQ(tickets.supportTicketErrorText(), QStringLiteral("Сессия не совпадает с аккаунтом. Войди заново."));
    EXPECT_FALSE(tickets.isSubmittingSupportTicket());

    signInHosted();
    // The text shown for this refusal is the service's own message, and the category and the draft
    // stay for another attempt.
    service.replace("POST", QStringLiteral("/v1/support-tickets"),
                    FakeResponse::json(429, R"({"error":{"code":"support_rate_limited","message":"Слишком много обращений."}})"));
    runTask(tickets.submitSupportTicket({}, false));
    EXPECT_EQ(tickets.supportTicketErrorText(), QStringLiteral("Слишком много обращений."));
    EXPECT_EQ(tickets.supportTicketCategoryName(), QStringLiteral("billing"));
    EXPECT_EQ(tickets.supportTicketMessage(), QStringLiteral("Списали дважды за месяц"));

    backend.refuseBucket(QStringLiteral("support-screenshots"));
    service.clearRequests();
    runTask(tickets.submitSupportTicket({picture(Qt::red)}, false));
    ASSERT_TRUE(tickets.supportTicketErrorText());
    // Unlike the diagnostics, which may be missing from a ticket, a screenshot was attached on
    // purpose. When it cannot be stored, nothing is sent and the user is told.
    EXPECT_TRUE(service.requests().empty()) << "a failed screenshot stops the ticket";
    EXPECT_TRUE(logger.recentLogs().value_or(QString()).contains(QStringLiteral("screenshot upload failed index=0 errorType=HostedBackendError")));
}

TEST_F(TicketTest, AnAccountChangeDuringAnUploadStopsTheTicket)
{
    signInHosted();
    tickets.session = &session;
    tickets.setSupportTicketMessage(QStringLiteral("Окно не открывается после сна"));
    // Matched by its beginning, because the file name at the end is random. The account changes
    // while the first of the two pictures is on its way.
    QObject::connect(&backend.http(), &FakeHttpServer::requestReceived, &backend.http(), [this](const QString &path) {
        if (path.startsWith(QStringLiteral("/storage/v1/object/support-screenshots/"))) {
            session.user = person(kBoris);
            tickets.resetForAccountChange();
        }
    });
    hostedBefore = int(backend.http().requests().size());
    runTask(tickets.submitSupportTicket({picture(Qt::red), picture(Qt::green)}, true));
    // One upload means that neither the second picture nor the diagnostics went out under the
    // changed account.
    EXPECT_EQ(uploads(), 1);
    EXPECT_TRUE(service.requests().empty());
    EXPECT_FALSE(tickets.supportTicketErrorText());
    EXPECT_FALSE(tickets.supportTicketInfoText());
    EXPECT_FALSE(tickets.isSubmittingSupportTicket());
    EXPECT_TRUE(tickets.supportTicketMessage().isEmpty()) << "the reset emptied the draft";
}

// --- the report sheet's model ---------------------------------------------------------------

TEST(ReportProblemHint, CountsDownWithTheRightWord)
{
    ReportProblemModel report;
    // An empty message gets the invitation, while three blanks get "ещё 10": emptiness is judged
    // before trimming and the length after it. " 1234567 " counts as seven characters, so three
    // are missing.
    const std::pair<QString, QString> cases[] = {
        {QString(), QStringLiteral("Опиши проблему или идею — хотя бы пару слов")},
        {QStringLiteral("   "), QStringLiteral("Ещё 10 символов, чтобы отправить")},
        {QStringLiteral("123456789"), QStringLiteral("Ещё 1 символ, чтобы отправить")},
        {QStringLiteral("12345678"), QStringLiteral("Ещё 2 символа, чтобы отправить")},
        {QStringLiteral(" 1234567 "), QStringLiteral("Ещё 3 символа, чтобы отправить")},
        {QStringLiteral("123"), QStringLiteral("Ещё 7 символов, чтобы отправить")},
        {QStringLiteral("1234567890"), QString()},
    };
    for (const auto &[message, hint] : cases) {
        report.setMessage(message);
        EXPECT_EQ(report.lengthHint(), hint) << message.toStdString();
        // The hint and the button follow one rule: sending is possible exactly when there is
        // nothing left to hint at.
        EXPECT_EQ(report.canSubmit(), hint.isEmpty());
    }
    // The word follows the last digit, so 21 takes the singular and 22 the form for two to four.
    // 11, 14 and 112 are the exceptions, where the last two digits lie between 11 and 14.
    const std::pair<int, const char *> words[] = {{11, "символов"}, {14, "символов"}, {21, "символ"}, {22, "символа"}, {112, "символов"}, {25, "символов"}};
    // The blank before and the comma after the word are part of the search, or "символ" would also
    // be found inside "символов".
    for (const auto &[remaining, word] : words)
        EXPECT_TRUE(ReportProblemModel::remainderHint(remaining).contains(QStringLiteral(" ") + QString::fromUtf8(word) + u','))
            << remaining;
    EXPECT_EQ(report.category(), QStringLiteral("bug"));
    EXPECT_EQ(ReportProblemModel::categoryTitles().first(), QStringLiteral("Проблема"));
}

TEST_F(TicketTest, TheSheetTakesThreeImagesOfAtMostTenMegabytes)
{
    ReportProblemModel report;
    report.setProfile(&tickets);
    const QString folder = env.root() + QStringLiteral("/images");
    QDir().mkpath(folder);
    const QByteArray png = pngBytes();
    auto file = [&](const QString &name, const QByteArray &bytes) {
        TestEnvironment::writeFile(folder + u'/' + name, bytes);
        return QUrl::fromLocalFile(folder + u'/' + name);
    };
    // A PNG padded after its end decodes still: exactly the limit passes, one byte more not.
    QByteArray atLimit = png;
    // Zeros fill the file up to the limit, so the size alone separates this picture from the next
    // one, which has one more byte.
    atLimit.append(QByteArray(ReportProblemModel::kMaximumImageBytes - png.size(), '\0'));
    const QUrl exact = file(QStringLiteral("exact.png"), atLimit);
    const QUrl tooBig = file(QStringLiteral("big.png"), atLimit + '\0');
    const QUrl text = file(QStringLiteral("notes.txt"), "not a picture");
    // The link points to a picture that is accepted under its own name, so its refusal comes from
    // being a link.
    QFile::link(folder + QStringLiteral("/exact.png"), folder + QStringLiteral("/link.png"));
    const QUrl link = QUrl::fromLocalFile(folder + QStringLiteral("/link.png"));
    const QUrl remote(QStringLiteral("https://example.com/a.png"));

    // Four of the five are refused and the good one comes last. One bad file does not stop the
    // rest, and the error text stays although the last file was accepted.
    report.addImages({tooBig, text, link, remote, exact});
    EXPECT_EQ(report.screenshotCount(), 1);
    EXPECT_EQ(report.errorText(), QStringLiteral("Не удалось открыть изображение. Выбери файл не больше 10 МБ."));

    const QUrl a = file(QStringLiteral("a.png"), pngBytes(Qt::green));
    const QUrl b = file(QStringLiteral("b.png"), pngBytes(Qt::blue));
    const QUrl c = file(QStringLiteral("c.png"), pngBytes(Qt::yellow));
    // One place is taken, so a and b fit and c does not. What fits is kept, and the text now
    // speaks of the count.
    report.addImages({a, b, c});
    EXPECT_EQ(report.screenshotCount(), 3);
    EXPECT_EQ(report.errorText(), QStringLiteral("Можно приложить не больше трёх изображений."));
    EXPECT_FALSE(report.canAddImages());
    EXPECT_EQ(report.screenshots()[1].pixel(0, 0), QColor(Qt::green).rgb());

    // Removing the green picture moves the blue one to its index, and the freed place lets the
    // dropped picture in below.
    report.removeScreenshot(1);
    ASSERT_EQ(report.screenshotCount(), 2);
    EXPECT_EQ(report.screenshots()[1].pixel(0, 0), QColor(Qt::blue).rgb());
    EXPECT_EQ(report.screenshotSources().size(), 2);
    EXPECT_TRUE(report.dropImages({c}));
    EXPECT_EQ(report.screenshotCount(), 3);
}

TEST_F(TicketTest, TheSheetSendsOnceAndKeepsTheDraftOnFailure)
{
    signInHosted();
    tickets.session = &session;
    ReportProblemModel report;
    report.setProfile(&tickets);
    // Index 3 is sent as "feature", as the check on the ticket shows. A failed sending keeps the
    // index along with the message.
    report.setCategoryIndex(3);
    report.setMessage(QStringLiteral("  Хочу тёмную тему для панели  "));
    report.setIncludeDiagnostics(false);
    service.replace("POST", QStringLiteral("/v1/support-tickets"), FakeResponse::json(500, R"({"error":{"code":"internal_error"}})"));
    runTask(report.performSubmit());
    EXPECT_EQ(report.errorText(), QStringLiteral("На сервере произошла ошибка. Попробуй ещё раз."));
    EXPECT_FALSE(report.didSend());
    EXPECT_FALSE(report.isSubmitting());
    EXPECT_EQ(report.categoryIndex(), 3);
    EXPECT_EQ(ticket()["category"], "feature");
    EXPECT_EQ(ticket()["message"], "Хочу тёмную тему для панели");

    sendOk();
    report.submit();
    EXPECT_TRUE(report.isSubmitting());
    EXPECT_FALSE(report.dropImages({})) << "drops are refused while sending";
    // Ignored, because the first submission is still running. The count of two below is the failed
    // attempt from before plus this one.
    report.submit();
    spinUntil([&] { return !report.isSubmitting(); });
    EXPECT_EQ(service.count("POST", QStringLiteral("/v1/support-tickets")), 2);
    EXPECT_TRUE(report.didSend());
    EXPECT_TRUE(report.message().isEmpty());
    EXPECT_FALSE(report.errorText());
}

TEST_F(TicketTest, AnAccountChangeClosesTheSheetAndDropsTheDraft)
{
    signInHosted();
    tickets.session = &session;
    ReportProblemModel report;
    report.setProfile(&tickets);
    int dismissed = 0;
    QObject::connect(&report, &ReportProblemModel::dismissRequested, [&] { ++dismissed; });
    // The sheet watches this settings key, so writing a new value closes it without any call to
    // the model.
    defaults.setValue(QStringLiteral("Vesko.sessionGeneration"), QStringLiteral("g1"));
    EXPECT_EQ(dismissed, 1) << "a new generation closes the sheet";
    report.setMessage(QStringLiteral("Сообщение, которое не уйдёт"));
    // The switch resets `profile`, while the sheet's manager shares just the session and the
    // settings with it. The sheet must close all the same and drop the successful reply of the
    // earlier account.
    onRequest(QStringLiteral("/v1/support-tickets"), [this] { switchAccount(); });
    sendOk();
    runTask(report.performSubmit());
    EXPECT_EQ(dismissed, 2);
    EXPECT_TRUE(report.message().isEmpty());
    EXPECT_FALSE(report.didSend()) << "the result of the old account is not shown";
    EXPECT_FALSE(report.errorText());
    tickets.setProfileFirstName(QStringLiteral("x"));
    EXPECT_EQ(dismissed, 2) << "other changes of the profile leave the sheet open";
}

} // namespace

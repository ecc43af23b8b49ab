/*
 * Checks which accounts count as device-only and which cloud requests are then refused. The
 * fixture's tests write preferences into an in-memory settings object, and `refused` turns the
 * exception of assertCloudRequestAllowed into a bool, so that tables can pair a path with its
 * outcome. The account comes from the stored session id, or without a session from the subject of
 * the request's bearer token. Separate tests cover the token reader, the error text and the notice
 * signal.
 */
#include "appgroupsuite.h"
#include "deviceonlypolicy.h"
#include "typedsettings.h"

#include <testenvironment.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vesko;
using namespace Qt::StringLiterals;

namespace {

// Lower case with letters in it: several tests pass account.toUpper() and expect to reach the same
// stored preference.
const QString account = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");

// A null token, the default, leaves the Authorization header out altogether; an empty but non-null
// one would still send "Bearer ".
QNetworkRequest requestFor(const QString &url, const QByteArray &token = {})
{
    // The braces matter: with round brackets this line would declare a function that takes a QUrl.
    QNetworkRequest r{QUrl(url)};
    if (!token.isNull())
        r.setRawHeader("Authorization", "Bearer " + token);
    return r;
}

// A token whose payload carries `sub`; the signature part is never checked here.
QByteArray tokenWithSubject(const QByteArray &sub)
{
    // Token segments use the URL-safe Base64 alphabet and carry no "=" padding.
    const auto enc = [](const QByteArray &b) {
        return b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    // `sub` is pasted in unescaped, so it must hold no quotes or backslashes: ABC gives
    // {"sub":"ABC","exp":1}. The expiry is long past, yet tests below still get an answer from
    // such tokens, so it plays no part in reading the subject.
    return enc(R"({"alg":"HS256"})") + "." + enc(R"({"sub":")" + sub + R"(","exp":1})") + ".sig";
}

bool refused(const QNetworkRequest &request, const TypedSettings &defaults, const QString &base = {})
{
    try {
        assertCloudRequestAllowed(request, base, defaults);
        return false;
    } catch (const DictationPrivacyError &e) {
        // A wrong error fails the test here without changing the result; an exception of another
        // type leaves this function and fails the test too.
        EXPECT_EQ(e, DictationPrivacyError::cloudActionUnavailable());
        return true;
    }
}

// GoogleTest builds a new fixture object for each test, so preferences stored by one do not reach
// the next.
class DeviceOnlyPolicy : public test::IsolatedTest {
protected:
    void signIn(const QString &preference)
    {
        // Both values are needed: this one names the account when a caller passes none, and the
        // next is found under that account's key.
        defaults.setValue(QLatin1String(sessionAccountIDKey), account);
        defaults.setValue(recognitionPreferenceKey(account), preference);
    }
    TypedSettings defaults; // in memory
};

} // namespace

TEST_F(DeviceOnlyPolicy, StoredValuesThatMeanDeviceOnly)
{
    // Exactly "cloud", "automatic" and the empty text mean no. Case is not folded and spaces are
    // not trimmed, so "Cloud" and " cloud" fall on the private side like an unknown value.
    const std::pair<const char *, bool> cases[] = {
        {"cloud", false}, {"automatic", false}, {"", false},   {"onDevice", true}, {"parakeet", true},
        {"gigaamCoreML", true}, {"Cloud", true}, {" cloud", true}, {"anything", true},
    };
    for (const auto &[value, expected] : cases) {
        signIn(QString::fromUtf8(value));
        EXPECT_EQ(isDeviceOnlyRecognitionEnabled(std::nullopt, defaults), expected) << value;
        EXPECT_EQ(isDeviceOnlyRecognitionEnabled(account.toUpper(), defaults), expected) << value;
    }
}

TEST_F(DeviceOnlyPolicy, NoAccountAndNoPreferenceAreNotDeviceOnly)
{
    EXPECT_FALSE(isDeviceOnlyRecognitionEnabled(std::nullopt, defaults));
    EXPECT_FALSE(isDeviceOnlyRecognitionEnabled(account, defaults));
}

TEST_F(DeviceOnlyPolicy, AppGroupSuiteIsConsultedOnlyWhenTheKeyIsAbsent)
{
    // Written under the upper-case id and read back under the lower-case one, so both have to lead
    // to one key.
    mirrorRecognitionPreference(QStringLiteral("onDevice"), account.toUpper());
    EXPECT_EQ(openAppGroupSuite()->stringValue(recognitionPreferenceKey(account)), u"onDevice");
    EXPECT_EQ(test::TestEnvironment::mode(appGroupSuitePath()), 0600);

    EXPECT_TRUE(isDeviceOnlyRecognitionEnabled(account, defaults));
    // From here the two stores disagree, and the result below shows that the value in `defaults`
    // wins.
    defaults.setValue(recognitionPreferenceKey(account), QStringLiteral("cloud"));
    EXPECT_FALSE(isDeviceOnlyRecognitionEnabled(account, defaults));
}

TEST_F(DeviceOnlyPolicy, RecordingRule)
{
    using O = std::optional<QString>;
    // A local engine counts as device-only unless the policy is "automatic"; even "cloud" as
    // policy does not lift it for gigaam. With the engine "cloud", the policy "onDevice" does not
    // make the recording device-only.
    const struct {
        O engine, policy;
        bool expected;
    } cases[] = {
        {u"parakeet"_s, u"automatic"_s, false}, {u"parakeet"_s, std::nullopt, true},
        {u"parakeet"_s, u"onDevice"_s, true},   {std::nullopt, std::nullopt, false},
        {u""_s, std::nullopt, false},            {u"cloud"_s, u"onDevice"_s, false},
        {u"automatic"_s, std::nullopt, false},   {u"gigaam"_s, u"cloud"_s, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isDeviceOnlyRecognition(c.engine, c.policy), c.expected)
            << c.engine.value_or("-").toStdString() << " " << c.policy.value_or("-").toStdString();
}

TEST_F(DeviceOnlyPolicy, GuardedPathsInDeviceOnlyMode)
{
    signIn(QStringLiteral("onDevice"));
    // Matching is by text, not by whole segments: "/v1/exportfoo" is refused. It respects case, so
    // "/v1/Transcripts" passes. The analytics exception covers "/v1/analytics/events" but nothing
    // below it. "/v1/./config" is refused although "/v1/config" passes.
    const std::pair<const char *, bool> cases[] = {
        {"/v1/analytics/events", false},
        {"/v1/analytics/words", true},
        {"/v1/analytics/events/extra", true},
        {"/v1/summaries/conversation", false},
        {"/v1/summaries/conversation/ask", false},
        {"/v1/summaries/daily", true},
        {"/v1/transcripts/stats", true},
        {"/v1/transcripts/sync/snapshot", true},
        {"/v1/transcriptions/requests/abc", true},
        {"/v1/exportfoo", true},
        {"/v1/stylization", true},
        {"/v1/dictionary/operations", true},
        {"/v1/achievements", true},
        {"/v1/conversations/sync", true},
        {"/v1/diagnostics/crash-reports", true},
        {"/v1/config", false},
        {"/v1/auth/me", false},
        {"/v1/devices", false},
        {"/v1/health", false},
        {"/v1/notification-preferences", false},
        {"/v1/referrals/me", false},
        {"/v1/support-tickets", false},
        {"/v1/Transcripts", false},
        // Paths the server resolves to a guarded endpoint.
        {"/v1/devices/../transcripts", true},
        {"/v1/devices/%2E%2E/transcripts", true},
        {"/v1/./config", true},
        {"/v1//transcripts", true},
        {"//v1/export", true},
        {"/v1%2Ftranscripts", true},
        // Query and fragment are not part of the path.
        {"/v1/config?next=/v1/transcripts", false},
    };
    for (const auto &[path, expected] : cases)
        EXPECT_EQ(refused(requestFor(QStringLiteral("https://api.example.test") + QString::fromUtf8(path)), defaults),
                  expected)
            << path;
    EXPECT_FALSE(refused(QNetworkRequest(), defaults)) << "a request without a URL passes";
}

TEST_F(DeviceOnlyPolicy, BaseURLPathIsTakenOffBeforeMatching)
{
    signIn(QStringLiteral("onDevice"));
    // The outer spaces and the last slash are part of the test: the base has to work as "/vesko"
    // all the same.
    const QString base = QStringLiteral("  https://api.example.test/vesko/  ");
    // "/vesko/v1/devices/../../v1/export" resolves to "/vesko/v1/export", which is "/v1/export"
    // under the base. "/veskov1/transcripts" passes because the base ends at a segment boundary
    // and is not cut off as mere text.
    const std::pair<const char *, bool> cases[] = {
        {"/vesko/v1/transcripts/stats", true},
        {"/vesko/v1/analytics/events", false},
        {"/vesko/v1/analytics/words", true},
        {"/vesko/v1/summaries/conversation/ask", false},
        {"/vesko/v1/config", false},
        {"/vesko/v1/devices/../transcripts", true},
        {"/vesko/v1/devices/../../v1/export", true},
        {"/vesko//v1/export", true},
        // Not under the base path: the whole path still counts.
        {"/v1/transcripts", true},
        {"/veskov1/transcripts", false},
    };
    for (const auto &[path, expected] : cases)
        EXPECT_EQ(refused(requestFor(QStringLiteral("https://api.example.test") + QString::fromUtf8(path)), defaults,
                          base),
                  expected)
            << path;
}

TEST_F(DeviceOnlyPolicy, CloudAccountPassesEverything)
{
    signIn(QStringLiteral("cloud"));
    // The second path would be refused in device-only mode; for a cloud account its dot segments
    // do not matter.
    for (const char *path : {"/v1/transcripts", "/v1/devices/../transcripts", "/v1/export"})
        EXPECT_FALSE(refused(requestFor(QStringLiteral("https://h") + QString::fromUtf8(path)), defaults)) << path;
}

TEST_F(DeviceOnlyPolicy, WithoutSessionTheTokenSubjectNamesTheAccount)
{
    const QString other = QStringLiteral("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");
    // No signIn here, so no session names an account. The two preferences are opposites, so the
    // outcome tells whose was read.
    defaults.setValue(recognitionPreferenceKey(account), QStringLiteral("parakeet"));
    defaults.setValue(recognitionPreferenceKey(other), QStringLiteral("cloud"));
    const QString url = QStringLiteral("https://h/v1/transcripts/stats");

    EXPECT_TRUE(refused(requestFor(url, tokenWithSubject(account.toUpper().toUtf8())), defaults));
    EXPECT_FALSE(refused(requestFor(url, tokenWithSubject(other.toUtf8())), defaults));
    // Nobody to ask: a guarded request is refused, other requests pass.
    EXPECT_TRUE(refused(requestFor(url), defaults));
    // This token has no dots and yields no subject, which leaves the same case as no token at all.
    EXPECT_TRUE(refused(requestFor(url, "opaque-token"), defaults));
    EXPECT_FALSE(refused(requestFor(QStringLiteral("https://h/v1/config")), defaults));
}

TEST(JwtSubject, ReadsOnlyAStringSubClaim)
{
    // The subject comes back in lower case, which lets it match a stored account id.
    EXPECT_EQ(jwtSubject(QString::fromLatin1(tokenWithSubject("ABC"))), u"abc"_s);
    const auto enc = [](const QByteArray &b) {
        return QString::fromLatin1(b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    EXPECT_EQ(jwtSubject(u"h."_s + enc(R"({"sub":5})") + u".s"_s), std::nullopt);
    EXPECT_EQ(jwtSubject(u"h."_s + enc("[1]") + u".s"_s), std::nullopt);
    EXPECT_EQ(jwtSubject(u"h.!!!.s"), std::nullopt);
    EXPECT_EQ(jwtSubject(u"nodots"), std::nullopt);
    // A compact token has three segments; two or four are not one.
    EXPECT_EQ(jwtSubject(u"h."_s + enc(R"({"sub":"a"})")), std::nullopt);
    EXPECT_EQ(jwtSubject(u"h."_s + enc(R"({"sub":"a"})") + u".s.x"_s), std::nullopt);
    // The segment is valid up to the added letter. Qt's default Base64 decoding skips such
    // characters, so this case needs a strict decode.
    EXPECT_EQ(jwtSubject(u"h."_s + enc(R"({"sub":"a"})") + u"\u00e9.s"_s), std::nullopt);
    // The payload is balanced JSON with a usable "sub", so its depth is what rules it out: 200
    // arrays inside one object make 201 levels.
    const QByteArray deep = QByteArray(200, '[') + QByteArray(200, ']');
    EXPECT_EQ(jwtSubject(u"h."_s + enc(R"({"sub":"a","x":)" + deep + "}") + u".s"_s), std::nullopt);
}

TEST(DictationPrivacyErrorText, DescriptionIsTheUserFacingText)
{
    const DictationPrivacyError e = DictationPrivacyError::cloudActionUnavailable();
    EXPECT_EQ(e.description(),
              u"Для конфиденциальной записи облачная обработка недоступна. Исходный текст остаётся на устройстве.");
    // what() has to carry the same text as UTF-8 bytes.
    EXPECT_EQ(QString::fromUtf8(e.what()), e.description());
}

TEST(DictationPrivacyNotice, IsAQtSignal)
{
    // The spy must exist before post(), since it records nothing emitted earlier. No event loop
    // runs in between, so the signal has to arrive before post() returns.
    QSignalSpy spy(DictationPrivacyNotifier::shared(), &DictationPrivacyNotifier::dictationPrivacyChanged);
    DictationPrivacyNotifier::shared()->post();
    EXPECT_EQ(spy.count(), 1);
}

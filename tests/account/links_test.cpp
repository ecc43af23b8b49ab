// Authentication links: normalising opened URLs and parsing links into one credential, as
// one table of cases each. Comparisons are on the raw text, so letter case counts.

#include <account/authlinks.h>

#include <gtest/gtest.h>

#include <variant>

using namespace vesko;
using namespace vesko::account;

namespace {

using Kind = AuthCallbackPayload::Credential::Kind;
using Fail = AuthLinkFailure::Kind;

// Runs the link parser and the link normaliser over tables of literal links and compares each
// result with its row. A parse row expects either a payload or a kind of failure, and the type
// held by the variant picks the branch of the loop. A normalise row expects the rewritten link, or
// null for a refusal. The loops name the current row with SCOPED_TRACE, so a failure is reported
// together with its link.
struct ParseCase {
    const char *link;
    // Handed straight to the parser. The link auth/verify?token=T&type=recovery gives a hash
    // credential when this is true and invalidLink when it is false.
    bool allowsRecoveryHash;
    std::variant<AuthCallbackPayload, Fail> expected;
};

AuthCallbackPayload code(const char *c, const char *state = "")
{
    // The inner braces fill the credential by position: kind, code, access token, refresh token,
    // hash, state. Apart from the kind they are strings, so a reordered field would still compile
    // and put values in the wrong place.
    return {{Kind::code, QString::fromUtf8(c), {}, {}, {}, QString::fromUtf8(state)}};
}
AuthCallbackPayload tokens(const char *a, const char *r, const char *state = "")
{
    return {{Kind::session, {}, QString::fromUtf8(a), QString::fromUtf8(r), {}, QString::fromUtf8(state)}};
}
// Stands for links with token_hash and for verify links with token, since both names end up in the
// same hash field.
AuthCallbackPayload hash(const char *h, const char *state = "")
{
    return {{Kind::recoveryHash, {}, {}, {}, QString::fromUtf8(h), QString::fromUtf8(state)}};
}

// A repeated recognised name fails before an error parameter counts: error=x with two codes is
// invalidLink, while error_code beside a single code is expiredLink. An empty recognised parameter
// spoils a link that is otherwise good, as type= does beside code=abc, whereas the unknown utm=
// and lang are passed over. Values are percent-decoded in the query and in the fragment, so a%20b
// becomes "a b".
const ParseCase kParseCases[] = {
    // One credential of each kind, in the query or the fragment.
    {"vesko://auth/callback?code=abc", false, code("abc")},
    {"vesko://auth/callback#code=abc", false, code("abc")},
    // The flow's state rides along with the credential, from the query or the fragment; its
    // first occurrence counts, and it is no recognised name, so a second one is no failure.
    {"vesko://auth/callback?state=s1&code=abc", false, code("abc", "s1")},
    {"vesko://auth/callback#access_token=A&refresh_token=R&state=s2", false, tokens("A", "R", "s2")},
    {"vesko://auth/recovery?state=s3#token_hash=H&type=recovery&state=s4", true, hash("H", "s3")},
    {"vesko://auth/callback#access_token=A&refresh_token=R&type=recovery", false, tokens("A", "R")},
    {"vesko://auth/callback?access_token=A#refresh_token=R", false, tokens("A", "R")},
    {"vesko://auth/callback?code=a%20b", false, code("a b")},
    {"vesko://auth/callback#code=a%20b", false, code("a b")},
    {"vesko://auth/verify?token=T&type=recovery", true, hash("T")},
    {"vesko://auth/recovery?token_hash=H&type=recovery", true, hash("H")},
    {"vesko://auth/x/verify#token=T&type=recovery", true, hash("T")},
    // Half a session, hashes that are not allowed or not for recovery.
    {"vesko://auth/callback?access_token=A", false, Fail::invalidLink},
    {"vesko://auth/callback?refresh_token=R", false, Fail::invalidLink},
    {"vesko://auth/verify?token=T&type=recovery", false, Fail::invalidLink},
    {"vesko://auth/callback?token=T&type=recovery", true, Fail::invalidLink},
    {"vesko://auth/recovery?token_hash=H&type=signup", true, Fail::invalidLink},
    {"vesko://auth/recovery?token_hash=H", true, Fail::invalidLink},
    {"vesko://auth/recovery?token_hash=H&type=Recovery", true, Fail::invalidLink},
    {"vesko://auth/verify?token_hash=H&token=T&type=recovery", true, Fail::invalidLink},
    // Two kinds, repeated names, empty and valueless recognised parameters.
    {"vesko://auth/callback?code=abc&access_token=A&refresh_token=R", false, Fail::invalidLink},
    {"vesko://auth/callback?code=abc&token_hash=H&type=recovery", true, Fail::invalidLink},
    {"vesko://auth/callback?code=abc#code=abc", false, Fail::invalidLink},
    {"vesko://auth/callback?code=abc&code=def", false, Fail::invalidLink},
    {"vesko://auth/callback?code=", false, Fail::invalidLink},
    {"vesko://auth/callback?code", false, Fail::invalidLink},
    {"vesko://auth/callback?code=abc&type=", false, Fail::invalidLink},
    {"vesko://auth/callback?code=abc&utm=&lang", false, code("abc")},
    {"vesko://auth/callback", false, Fail::invalidLink},
    {"vesko://auth/callback?type=recovery", true, Fail::invalidLink},
    // Errors win over everything.
    {"vesko://auth/callback?error=access_denied", false, Fail::expiredLink},
    {"vesko://auth/callback?code=abc&error_code=otp_expired", false, Fail::expiredLink},
    {"vesko://auth/callback#error_description=Email+link+is+invalid", false, Fail::expiredLink},
    {"vesko://auth/callback?error=x&code=abc&code=abc", false, Fail::invalidLink},
    // Only the application's own scheme and host, compared exactly.
    {"VESKO://auth/callback?code=abc", false, Fail::invalidLink},
    {"vesko://AUTH/callback?code=abc", false, Fail::invalidLink},
    {"vesko://other/callback?code=abc", false, Fail::invalidLink},
    {"vesko:auth/callback?code=abc", false, Fail::invalidLink},
    {"https://vesko.app/auth/callback?code=abc", false, Fail::invalidLink},
    {"vesko://auth/call back?code=abc", false, Fail::invalidLink},
};

TEST(AuthLinkParse, EveryCase)
{
    for (const auto &c : kParseCases) {
        SCOPED_TRACE(c.link);
        const QString link = QString::fromUtf8(c.link);
        // get_if gives null when the row holds a failure kind, which sends the row to the other
        // branch.
        if (const auto *payload = std::get_if<AuthCallbackPayload>(&c.expected)) {
            AuthCallbackPayload got;
            // An unexpected throw ends the test at this row, because without a payload there is
            // nothing to compare.
            ASSERT_NO_THROW(got = AuthCallbackPayload::parse(link, c.allowsRecoveryHash));
            EXPECT_EQ(got, *payload);
        } else {
            try {
                AuthCallbackPayload::parse(link, c.allowsRecoveryHash);
                // Reached when the parser returned instead of throwing. The failure is recorded
                // and the loop goes on with the next row.
                ADD_FAILURE() << "no failure";
            } catch (const AuthLinkFailure &f) {
                EXPECT_EQ(f.kind(), std::get<Fail>(c.expected));
            }
        }
    }
}

TEST(AuthLinkParse, FailureTexts)
{
    EXPECT_EQ(AuthLinkFailure(Fail::invalidLink).description(),
              QStringLiteral("Не удалось проверить ссылку. Запроси новое письмо для восстановления пароля."));
    EXPECT_EQ(AuthLinkFailure(Fail::expiredLink).description(),
              QStringLiteral("Ссылка устарела или уже использована. Запроси новое письмо для восстановления пароля."));
    // what() has to carry the same sentence in UTF-8, so code that catches a plain std::exception
    // can show it as well.
    EXPECT_EQ(QString::fromUtf8(AuthLinkFailure(Fail::expiredLink).what()), AuthLinkFailure::description(Fail::expiredLink));
}

struct NormaliseCase {
    const char *url;
    const char *expected; // nullptr: refused
};

const NormaliseCase kNormaliseCases[] = {
    {"vesko://auth/callback?code=abc", "vesko://auth/callback?code=abc"},
    {"vesko://auth/recovery#access_token=A&refresh_token=R", "vesko://auth/recovery#access_token=A&refresh_token=R"},
    {"vesko://auth", "vesko://auth"},
    {"https://vesko.app/auth/callback?code=abc", "vesko://auth/callback?code=abc"},
    {"https://www.vesko.app/auth/recovery?x=1#token_hash=H", "vesko://auth/recovery?x=1#token_hash=H"},
    {"HTTPS://API.Vesko.App/auth/callback?code=abc", "vesko://auth/callback?code=abc"},
    {"https://vesko.app:443/auth/callback?code=abc", "vesko://auth/callback?code=abc"},
    {"https://vesko.app/auth/", "vesko://auth/"},
    {"https://vesko.app/authx/callback?code=abc", nullptr},
    {"https://vesko.app/auth", nullptr},
    {"https://vesko.app/Auth/callback", nullptr},
    {"https://evil.example/auth/callback?code=abc", nullptr},
    {"https://vesko.app.evil.example/auth/callback", nullptr},
    {"http://vesko.app/auth/callback?code=abc", nullptr},
    {"VESKO://auth/callback?code=abc", nullptr},
    {"vesko://Auth/callback?code=abc", nullptr},
    {"vesko://profile/open", nullptr},
    {"mailto:anna@example.com", nullptr},
    {"file:///home/anna/auth/callback", nullptr},
    {"auth/callback?code=abc", nullptr},
    {"//auth/callback?code=abc", nullptr},
    {"", nullptr},
    {"vesko://auth/call back", nullptr},
};

TEST(AuthLinkNormalise, EveryCase)
{
    for (const auto &c : kNormaliseCases) {
        SCOPED_TRACE(c.url);
        const auto got = normalizeAuthLink(QString::fromUtf8(c.url));
        if (c.expected)
            EXPECT_EQ(got.value_or(QStringLiteral("<none>")), QString::fromUtf8(c.expected));
        else
            EXPECT_FALSE(got.has_value()) << got->toStdString();
    }
}

TEST(AuthLinkNormalise, SiteHostsAreASetting)
{
    ProductSiteHosts site;
    // The given hosts replace the default ones instead of adding to them, so vesko.app is refused
    // below.
    site.hosts = {QStringLiteral("example.org")};
    EXPECT_EQ(normalizeAuthLink(QStringLiteral("https://example.org/auth/callback?code=1"), site),
              QStringLiteral("vesko://auth/callback?code=1"));
    EXPECT_FALSE(normalizeAuthLink(QStringLiteral("https://vesko.app/auth/callback?code=1"), site));
}

TEST(AuthLinkParameter, StateFromQueryOrFragment)
{
    // The same lookup finds the name before and after the '#', and gives an empty optional when it
    // is in neither place.
    EXPECT_EQ(authLinkParameter(QStringLiteral("vesko://auth/callback?state=s1&code=c"), QStringLiteral("state")), QStringLiteral("s1"));
    EXPECT_EQ(authLinkParameter(QStringLiteral("vesko://auth/callback?code=c#state=s2"), QStringLiteral("state")), QStringLiteral("s2"));
    EXPECT_FALSE(authLinkParameter(QStringLiteral("vesko://auth/callback?code=c"), QStringLiteral("state")));
}

} // namespace

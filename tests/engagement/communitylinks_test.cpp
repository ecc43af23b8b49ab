// The community channel link: which override texts are accepted, what is stored, and the
// fall-back to the built-in link.
#include <engagement/communitylinks.h>

#include "testenvironment.h"

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::engagement;

namespace {

TEST(CommunityLinksTest, OnlyHttpsChannelLinksOnTheMessengerHostAreAccepted)
{
    struct Case {
        const char *text;
        const char *accepted; // nullptr: refused
    };
    const Case cases[] = {
        {"https://t.me/vesko_beta", "https://t.me/vesko_beta"},
        {"  https://t.me/vesko_beta\n", "https://t.me/vesko_beta"},
        {"HTTPS://T.ME/Vesko_Beta?start=1", "https://t.me/Vesko_Beta?start=1"},
        {"https://t.me/+AbCdEf", "https://t.me/+AbCdEf"},
        {"http://t.me/vesko_beta", nullptr},
        {"https://evil.example/vesko_beta", nullptr},
        {"https://t.me.evil.example/vesko_beta", nullptr},
        {"https://user@t.me/vesko_beta", nullptr},
        {"https://user:pw@t.me/vesko_beta", nullptr},
        {"https://t.me:443/vesko_beta", nullptr},
        {"https://t.me:8443/vesko_beta", nullptr},
        {"https://t.me/", nullptr},
        {"https://t.me", nullptr},
        {"t.me/vesko_beta", nullptr},
        {"//t.me/vesko_beta", nullptr},
        {"tg://resolve?domain=vesko", nullptr},
        {"javascript:alert(1)", nullptr},
        {"https://t.me/ves ko", nullptr},
        {"", nullptr},
        {"   ", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<QUrl> url = validCommunityChannelURL(QString::fromUtf8(c.text));
        if (!c.accepted) {
            EXPECT_FALSE(url) << url->toString().toStdString();
            continue;
        }
        ASSERT_TRUE(url);
        EXPECT_EQ(url->toString(QUrl::FullyEncoded), QString::fromUtf8(c.accepted));
    }
    EXPECT_TRUE(validCommunityChannelURL(defaultCommunityChannelURL().toString()));
    EXPECT_EQ(iPhonePageURL().scheme(), QStringLiteral("https"));
    EXPECT_EQ(iPhonePageURL().path(), QStringLiteral("/iphone"));
}

TEST(CommunityLinksTest, TheOverrideIsStoredTrimmedAndAnInvalidOneRemovesIt)
{
    TypedSettings defaults;
    const QString key = QLatin1String(communityChannelKey);
    EXPECT_EQ(communityChannelURL(defaults), defaultCommunityChannelURL());

    setCommunityChannelURL(QStringLiteral(" https://t.me/vesko_beta\n"), defaults);
    EXPECT_EQ(defaults.value(key).toString(), QStringLiteral("https://t.me/vesko_beta"));
    EXPECT_EQ(communityChannelURL(defaults), QUrl(QStringLiteral("https://t.me/vesko_beta")));

    for (const std::optional<QString> &refused : {std::optional<QString>(QStringLiteral("https://t.me:443/x")),
                                                  std::optional<QString>(QString()), std::optional<QString>()}) {
        setCommunityChannelURL(QStringLiteral("https://t.me/vesko_beta"), defaults);
        setCommunityChannelURL(refused, defaults);
        EXPECT_FALSE(defaults.contains(key));
        EXPECT_EQ(communityChannelURL(defaults), defaultCommunityChannelURL());
    }

    // A stored value that fails the check is ignored on reading, and stays.
    for (const QVariant &stored : {QVariant(QStringLiteral("http://t.me/vesko_beta")), QVariant(42)}) {
        defaults.setValue(key, stored);
        EXPECT_EQ(communityChannelURL(defaults), defaultCommunityChannelURL());
        EXPECT_TRUE(defaults.contains(key));
    }
}

} // namespace

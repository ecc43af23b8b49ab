// Every place that shortens outside text to a number of characters keeps whole characters:
// a surrogate pair, an emoji with its modifier, a letter with its combining mark.
#include <coroutinetest.h>
#include <fakehostedbackend.h>
#include <hostedbackendconfig.h>
#include <testenvironment.h>

#include <audio/audiosharejob.h>
#include <conversations/editing/conversationspeakerpickermodel.h>
#include <conversations/motion/conversationcontent.h>
#include <conversations/records/conversationhighlight.h>
#include <service/hostedbackend.h>
#include <service/sessionstorage.h>
#include <support/clock.h>

#include <QTimeZone>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>

using namespace vesko;
using namespace vesko::test;

namespace {

const QString kUser = QStringLiteral("0b8c6c4e-8f43-4f7b-9a62-3f0c2a1d9e10");

// Each half of a pair is checked against its neighbour: a high unit needs a low one after it, a
// low one needs a high one before it. The edge tests come first in each condition, so at() is not
// asked for an index outside the text. "ж" followed by only the first half of 😀 returns true at i
// = 1; an empty text returns false.
bool hasLoneSurrogate(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && (i + 1 == text.size() || !text.at(i + 1).isLowSurrogate()))
            return true;
        if (text.at(i).isLowSurrogate() && (i == 0 || !text.at(i - 1).isHighSurrogate()))
            return true;
    }
    return false;
}

class CharacterCutsTest : public IsolatedTest {
protected:
    void SetUp() override
    {
        // The client below runs on the system clock, so the fake service is given the same time.
        backend.setNow(QDateTime::currentSecsSinceEpoch());
        backend.addUser(QStringLiteral("anna@example.com"), QStringLiteral("secret"), kUser);
    }
    HostedBackendConfig config() const
    {
        return vesko::test::hostedConfigOf(backend);
    }
    FakeHostedBackend backend;
    MemorySessionStorage storage;
    // Members are built in declaration order, and config() reads the backend while the client
    // reads the storage, so both have to stay declared above it.
    HostedBackendClient client{config(), storage, Clock::system()};
};

TEST_F(CharacterCutsTest, EveryCutOfOutsideTextKeepsWholeCharacters)
{
    runTask(client.signInWithPassword(QStringLiteral("anna@example.com"), QStringLiteral("secret")));
    // A key that was not stored gives an empty string, so a site that sends nothing fails the
    // comparison at the end instead of throwing here.
    const auto metadata = [this](const char *key) {
        const auto stored = backend.userMetadata(kUser);
        return stored.contains(key) ? QString::fromStdString(stored[key].get<std::string>()) : QString();
    };
    const QDateTime day(QDate(2026, 12, 14), QTime(10, 0), QTimeZone::utc());

    struct Site {
        const char *name;
        // Counted in whole characters, not UTF-16 units: 👍🏽 takes four units but uses up one.
        qsizetype limit;
        /// The text the site keeps of `text` (without what it adds around it).
        std::function<QString(const QString &text)> kept;
    };
    const std::vector<Site> sites = {
        {"the first name sent to the account", 60,
         [&](const QString &text) {
             runTask(syncUserName(client, kUser, text, std::nullopt));
             return metadata("first_name");
         }},
        {"the last name sent to the account", 60,
         [&](const QString &text) {
             runTask(syncUserName(client, kUser, QStringLiteral("Анна"), text));
             return metadata("last_name");
         }},
        {"the shared audio file's name", 80,
         [&](const QString &text) {
             QString name = AudioShareJob::shareFileName(text, QStringLiteral("Разговор"), day, QTimeZone::utc());
             // Only the length of this suffix matters: 18 units are dropped from the end. The day
             // set above makes the date part known; the length would stay right for another
             // two-digit day and month.
             name.chop(QStringLiteral("… — 14.12.2026.m4a").size());
             return name;
         }},
        {"the speaker picker's quote", 100,
         [&](const QString &text) {
             ConversationSpeakerPickerModel picker;
             ConversationTurn turn;
             turn.text = text;
             picker.setSnapshot(nullptr, ConversationRecord{}, turn);
             // Just the two quotation marks are removed, so anything else the quote added to the
             // text would fail the comparison.
             return picker.quote().mid(1).chopped(1); // between « and »
         }},
        {"the conversation's excerpt", 90,
         [&](const QString &text) {
             ConversationRecord record;
             ConversationTurn turn;
             turn.end = 10;
             turn.text = text;
             record.turns.append(turn);
             return motion::conversationExcerpt(record, 0).value_or(QString()).chopped(1); // without "…"
         }},
        {"a person's initials", 1, [&](const QString &text) { return personInitials(text).toLower(); }},
    };
    // Each text puts a character of more than one UTF-16 unit right at the limit.
    struct Whole {
        const char16_t *character;
        const char *what;
    };
    const Whole wholes[] = {
        {u"👍🏽", "an emoji with its skin tone"},
        {u"😀", "a surrogate pair"},
        {u"е\u0308", "a letter with its combining mark"},
        {u"🇷🇺", "a flag"},
    };
    for (const Site &site : sites) {
        for (const Whole &whole : wholes) {
            SCOPED_TRACE(std::string(site.name) + ", " + whole.what);
            const QString character = QString::fromUtf16(whole.character);
            // One character short of the limit, so the next one is the last that fits: 59 letters
            // for a limit of 60. A limit of 1 gives an empty lead, and the initials are then taken
            // from the character itself.
            const QString lead(site.limit - 1, u'ж');
            // The tail pushes the text past the limit, 59 + 1 + 4 = 64 characters for 60, so the
            // site really has to cut.
            const QString kept = site.kept(lead + character + QStringLiteral("ээээ"));
            EXPECT_FALSE(hasLoneSurrogate(kept)) << kept.toStdString();
            // Also catches cuts between code points, which leave no lone surrogate: an emoji
            // without its skin tone, a letter without its mark, or half a flag.
            EXPECT_EQ(kept, lead + character);
        }
    }
}

} // namespace

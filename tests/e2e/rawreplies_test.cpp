// No screen of the running application shows a service's own reply: for each kind of error
// answer the fake can give (a missing route, a code the client does not know, a server error
// without a code, a gateway's HTML page, a body of another shape), every screen that loads
// from the service is opened while each of its requests gets that answer, and no text the
// application shows holds a word of the reply.
#include "dictationdesktop.h"

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::e2e;

namespace {

// In every faulty reply: a text showing it would be the service's words.
const QString kMark = QStringLiteral("RAWREPLY7F3");

struct Fault {
    const char *name;
    int status;
    QByteArray contentType;
    QByteArray body; // "%1" stands for the path
};

struct Screen {
    const char *name;
    QStringList clicks;
    /// A request of the screen that must have been answered before its texts are read.
    QString path;
};

bool faulted(const test::RecordedRequest &r)
{
    // The account and the configuration let the application start; everything else a screen
    // loads gets the fault.
    return r.method == "GET" && r.path.startsWith(u"/v1/") && r.path != u"/v1/auth/me" && r.path != u"/v1/config";
}

// VESKO_RAW_REPLY_FAULTS ("0,1,2"): the faults this run takes, all when unset. CTest runs the
// faults in two entries side by side: each launch reads every screen, which takes long.
std::vector<Fault> chosenFaults(const std::vector<Fault> &all)
{
    const QString chosen = qEnvironmentVariable("VESKO_RAW_REPLY_FAULTS");
    if (chosen.isEmpty())
        return all;
    std::vector<Fault> out;
    for (const QString &index : chosen.split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const int i = index.toInt(&ok);
        if (ok && i >= 0 && size_t(i) < all.size())
            out.push_back(all[size_t(i)]);
    }
    return out;
}

} // namespace

TEST(RawReplies, NoScreenShowsTheWordsOfAFaultyReply)
{
    const std::vector<Fault> faults = {
        {"missing route", 404, "application/json", R"({"error":{"code":"not_found","message":"No route for GET %1 RAWREPLY7F3"}})"},
        {"unknown code", 422, "application/json", R"({"error":{"code":"cursor_invalid_v2","message":"RAWREPLY7F3 field 'cursor' is invalid"}})"},
        {"server error, no code", 500, "application/json", R"({"error":{"message":"RAWREPLY7F3 Internal Server Error"}})"},
        {"gateway page", 502, "text/html", "<html><head><title>502 Bad Gateway</title></head><body>RAWREPLY7F3 nginx</body></html>"},
        {"other shape", 503, "application/json", R"({"detail":"RAWREPLY7F3 upstream connect error"})"},
    };
    const std::vector<Screen> screens = {
        {"notes", {QStringLiteral("Заметки")}, QStringLiteral("/v1/transcripts/sync/snapshot")},
        {"statistics", {QStringLiteral("Статистика")}, QStringLiteral("/v1/transcripts/stats")},
        {"dictionary", {QStringLiteral("Словарь")}, QStringLiteral("/v1/dictionary")},
        {"conversations", {QStringLiteral("Разговоры")}, QStringLiteral("/v1/conversations/sync/snapshot")},
        {"account", {QStringLiteral("Настройки"), QStringLiteral("Аккаунт")}, QStringLiteral("/v1/devices")},
        {"notifications", {QStringLiteral("Настройки"), QStringLiteral("Уведомления")}, {}},
        {"referrals", {QStringLiteral("Настройки"), QStringLiteral("Друзья и бонусы")}, QStringLiteral("/v1/referrals/me")},
    };
    const std::vector<Fault> run = chosenFaults(faults);
    ASSERT_FALSE(run.empty()) << "VESKO_RAW_REPLY_FAULTS names no fault";
    for (const Fault &fault : run) {
        SCOPED_TRACE(fault.name);
        DictationDesktop desktop;
        QString error;
        ASSERT_TRUE(desktop.signIn(&error)) << error.toStdString();
        desktop.completeOnboarding();
        desktop.service().setAnswerFirst([&fault](const test::RecordedRequest &r) -> std::optional<test::FakeResponse> {
            if (!faulted(r))
                return std::nullopt;
            QByteArray body = fault.body;
            body.replace("%1", r.path.toUtf8());
            return test::FakeResponse::text(fault.status, body, fault.contentType);
        });
        ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
        const qint64 pid = desktop.app()->processId();
        ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko"), 15s));
        for (const Screen &screen : screens) {
            SCOPED_TRACE(screen.name);
            QStringList texts;
            const auto dump = [&] { return texts.join(QStringLiteral(" | ")).toStdString(); };
            for (const QString &click : screen.clicks) {
                ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, click); }, 15s))
                    << click.toStdString() << "\n" << accessibleTexts(pid).join(QStringLiteral(" | ")).toStdString();
            }
            if (!screen.path.isEmpty()) {
                EXPECT_TRUE(waitUntil([&] { return desktop.service().http().count("GET", screen.path) >= 1; }, 30s))
                    << "the screen asked nothing of " << screen.path.toStdString();
            }
            // The answer has come: whatever the screen says of it is shown within a few
            // seconds, and is read more than once so that a late line is seen too.
            for (int round = 0; round < 5; ++round) {
                texts = accessibleTexts(pid);
                for (const QString &text : texts) {
                    EXPECT_FALSE(text.contains(kMark)) << "shown: " << text.toStdString();
                    EXPECT_FALSE(text.contains(QStringLiteral("Bad Gateway")) || text.contains(QStringLiteral("<html")))
                        << "shown: " << text.toStdString();
                    EXPECT_FALSE(text.contains(QStringLiteral("No route for"))) << "shown: " << text.toStdString();
                }
                if (HasFailure())
                    break;
                waitUntil([] { return false; }, 1s);
            }
            if (HasFailure()) {
                desktop.app()->saveScreenshot(QStringLiteral("e2e-raw-replies-%1-%2")
                                                  .arg(QString::fromLatin1(fault.name).replace(u' ', u'-').remove(u','),
                                                       QString::fromLatin1(screen.name)));
                ADD_FAILURE() << dump();
                break;
            }
        }
        desktop.quit();
    }
}

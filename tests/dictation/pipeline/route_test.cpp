#include "filestoreerror.h"
#include "recognitionroute.h"
#include "recordingstore.h"

#include "testenvironment.h"

#include <QDir>
#include <QFile>

#include <recordtext.h>
#include <gtest/gtest.h>

using namespace vesko;

TEST(RouteReasons, OfflineMessageComposition)
{
    struct Case {
        QString message;
        QString expected;
    };
    const std::vector<Case> cases = {
        {RecognitionRouteReason::offlineModelMissing().message,
         QStringLiteral("Запись сохранена. Распознавание на устройстве пока недоступно. Для этого языка ещё не загружены данные. "
                        "Подключись к Wi-Fi и открой Vesko, чтобы их скачать.")},
        {QStringLiteral("Сбой. Пока используем облако."), QStringLiteral("Запись сохранена. Распознавание на устройстве пока недоступно. Сбой. Для облака нужен интернет.")},
        {QStringLiteral("Используем облако."), QStringLiteral("Запись сохранена. Распознавание на устройстве пока недоступно. Для облака нужен интернет.")},
        {QStringLiteral("МОДЕЛЬ сломалась."), QStringLiteral("Запись сохранена. МОДЕЛЬ сломалась.")},
        {RecognitionRouteReason::modelNotReady().message, QStringLiteral("Запись сохранена. ") + RecognitionRouteReason::modelNotReady().message},
    };
    for (const auto &c : cases)
        EXPECT_EQ(OfflineRecognitionError({QStringLiteral("x"), c.message}).errorDescription(), c.expected) << c.message.toStdString();
}

TEST(RouteReasons, DownloadStateEquality)
{
    using S = RecognitionDownloadState;
    using K = S::Kind;
    // The same kind with equal payloads: an unknown progress is no progress of 0, and only the
    // kind's own payload is compared.
    const struct {
        S a, b;
        bool equal;
    } cases[] = {
        {S::downloading(std::nullopt), S::downloading(std::nullopt), true},
        {S::downloading(std::nullopt), S::downloading(0.0), false},
        {S::downloading(0.5), S::downloading(0.5), true},
        {S::downloading(0.5), S::downloading(0.25), false},
        {S::unavailable(QStringLiteral("a")), S::unavailable(QStringLiteral("a")), true},
        {S::unavailable(QStringLiteral("a")), S::unavailable(QStringLiteral("b")), false},
        {S::of(K::Checking), S::of(K::Checking), true},
        {S::of(K::Checking), S{}, true},
        {S::of(K::WaitingForWiFi), S::of(K::WaitingForIdle), false},
        {S::of(K::Downloaded), S::downloading(1.0), false},
        {S::unavailable(QString()), S::of(K::Checking), false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << int(c.a.kind) << " " << int(c.b.kind);
        EXPECT_EQ(c.b == c.a, c.equal) << int(c.a.kind) << " " << int(c.b.kind);
    }
}

TEST(RouteReasons, ReasonJsonNeedsBothMembers)
{
    const auto reason = coding::decodeText<RecognitionRouteReason>(R"({"code":"a","message":"b","extra":1})", coding::KeyStyle::plain);
    EXPECT_EQ(reason.code, QStringLiteral("a"));
    EXPECT_THROW(coding::decodeText<RecognitionRouteReason>(R"({"code":"a"})", coding::KeyStyle::plain), coding::DecodeError);
}

class ReceiptStoreTest : public vesko::test::IsolatedTest {};

TEST_F(ReceiptStoreTest, LocatesAndRemovesByLowerCaseIds)
{
    const QString owner = QStringLiteral("3F2504E0-4F89-41D3-9A0C-0305E82C3301");
    RecognitionReceiptStore store(owner);
    EXPECT_EQ(store.ownerID(), owner.toLower());
    EXPECT_TRUE(store.directory().endsWith(owner.toLower() + QStringLiteral("/RecognitionReceipts/") + owner.toLower()));
    EXPECT_FALSE(QDir(store.directory()).exists()); // opening creates no folder

    const QString request = QStringLiteral("A0000000-0000-4000-8000-000000000001");
    const QString path = store.receiptURL(request);
    EXPECT_TRUE(path.endsWith(request.toLower() + QStringLiteral(".json")));
    EXPECT_NO_THROW(store.remove(request)); // nothing to remove
    QDir().mkpath(store.directory());
    vesko::test::TestEnvironment::writeFile(path, "{}");
    store.remove(request);
    EXPECT_FALSE(QFile::exists(path));

    try {
        store.receiptURL(QStringLiteral("../x"));
        FAIL();
    } catch (const FileStoreError &e) {
        EXPECT_EQ(e.code(), FileStoreError::fileReadInvalidFileName);
    }
    EXPECT_THROW(RecognitionReceiptStore(QStringLiteral("not-a-uuid")), FileStoreError);
    RecognitionReceiptStore rooted(owner, env.root());
    EXPECT_EQ(rooted.directory(), env.root() + QStringLiteral("/RecognitionReceipts/") + owner.toLower());
}

/*
 * Checks how the message for a failed offline recognition is put together from a route reason, and
 * what a reason's JSON must contain to be decoded.
 */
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
    // Each expected text opens with the news that the recording is kept. A sentence announcing the
    // cloud is dropped, and the device and internet sentences are put around what is left, so
    // «Сбой.» ends up between them. Messages about the model follow the opening unchanged, even in
    // capitals.
    const std::vector<Case> cases = {
        {RecognitionRouteReason::offlineModelMissing(QStringLiteral("Модели распознавания на этом компьютере нет.")).message,
         QStringLiteral("Запись сохранена. Модели распознавания на этом компьютере нет.")},
        {QStringLiteral("Сбой. Пока используем облако."), QStringLiteral("Запись сохранена. Распознавание на устройстве пока недоступно. Сбой. Для облака нужен интернет.")},
        {QStringLiteral("Используем облако."), QStringLiteral("Запись сохранена. Распознавание на устройстве пока недоступно. Для облака нужен интернет.")},
        {QStringLiteral("МОДЕЛЬ сломалась."), QStringLiteral("Запись сохранена. МОДЕЛЬ сломалась.")},
        {RecognitionRouteReason::modelNotReady().message, QStringLiteral("Запись сохранена. ") + RecognitionRouteReason::modelNotReady().message},
    };
    for (const auto &c : cases)
        EXPECT_EQ(OfflineRecognitionError({QStringLiteral("x"), c.message}).errorDescription(), c.expected) << c.message.toStdString();
}

TEST(RouteReasons, ReasonJsonNeedsBothMembers)
{
    const auto reason = coding::decodeText<RecognitionRouteReason>(R"({"code":"a","message":"b","extra":1})", coding::KeyStyle::plain);
    EXPECT_EQ(reason.code, QStringLiteral("a"));
    // An unknown member is ignored, but a missing "message" throws instead of decoding to an empty
    // string.
    EXPECT_THROW(coding::decodeText<RecognitionRouteReason>(R"({"code":"a"})", coding::KeyStyle::plain), coding::DecodeError);
}


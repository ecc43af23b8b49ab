#pragma once
// @brief Key frames compared with reference images within a tolerance (text rendering may
// differ by a little): on average at most 1.5 of 255 per pixel, and fewer than 1 % of the
// pixels further than 64 off. VESKO_UPDATE_REFERENCES=1 writes the references anew; every run
// leaves its frame in <build>/screenshots/<prefix><name>.png.
//
//   compareWithReferenceImage(frame, QStringLiteral(MOTION_REFERENCE_DIR), QStringLiteral("motion-"), QStringLiteral("eyes"));

#include <QDir>
#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace vesko::test {

inline void compareWithReferenceImage(const QImage &actual, const QString &referenceDir, const QString &shotPrefix,
                                      const QString &name)
{
    const QString shots = qEnvironmentVariable("VESKO_BINARY_DIR", QDir::tempPath()) + QStringLiteral("/screenshots");
    QDir().mkpath(shots);
    actual.save(shots + QLatin1Char('/') + shotPrefix + name + QStringLiteral(".png"));
    const QString path = referenceDir + QLatin1Char('/') + name + QStringLiteral(".png");
    if (qEnvironmentVariableIsSet("VESKO_UPDATE_REFERENCES")) {
        ASSERT_TRUE(actual.save(path));
        return;
    }
    QImage reference(path);
    ASSERT_FALSE(reference.isNull()) << path.toStdString();
    reference = reference.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(reference.size(), actual.size());
    double total = 0;
    int far = 0;
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x) {
            const QRgb a = actual.pixel(x, y), b = reference.pixel(x, y);
            const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            total += d;
            far += d > 64;
        }
    const double pixels = double(actual.width()) * actual.height();
    EXPECT_LT(total / pixels, 1.5) << name.toStdString();
    EXPECT_LT(far / pixels, 0.01) << name.toStdString();
}

} // namespace vesko::test

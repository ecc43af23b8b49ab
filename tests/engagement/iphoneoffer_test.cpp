// The iPhone offer: when the entry shows, the sheet's copy button and its events, and the QR
// code, checked by decoding it with zbarimg (zbar-tools) as a phone camera would read it.
#include <engagement/communitylinks.h>
#include <engagement/views/iphoneoffermodel.h>
#include <engagement/views/qrcodeimage.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace vesko::engagement;

namespace {

/// What zbarimg reads from `image` laid on white with a quiet zone of `margin` pixels;
/// nothing when it finds no code. Skips the test when zbarimg is missing.
std::optional<QString> decoded(const QImage &image, int margin)
{
    // A missing tool, a failed save, a timeout and an unreadable code all end in nullopt, so the
    // result alone cannot tell them apart. Callers check haveZbar() beforehand.
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (zbarimg.isEmpty())
        return std::nullopt;
    // The margin is added on both sides: a 148-pixel image with a margin of 10 gives a 168-pixel
    // frame.
    QImage framed(image.width() + 2 * margin, image.height() + 2 * margin, QImage::Format_RGB32);
    framed.fill(Qt::white);
    // The painter is a temporary that ends with this statement, so painting is finished before the
    // image is saved.
    QPainter(&framed).drawImage(margin, margin, image);
    // Must live until zbarimg has finished, since its destructor removes the directory together
    // with the PNG.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("code.png"));
    if (!framed.save(path))
        return std::nullopt;
    QProcess zbar;
    // The order of the last two options matters: the first turns every code type off, the second
    // turns QR back on, so no other barcode type can match. With --raw the output is the bare
    // content without a type prefix.
    zbar.start(zbarimg, {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sdisable"), QStringLiteral("-Sqrcode.enable"), path});
    if (!zbar.waitForFinished(30000) || zbar.exitCode() != 0)
        return std::nullopt;
    // zbarimg ends its output with a line break, which would spoil the comparison with the link.
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

// Kept apart from decoded() because GTEST_SKIP returns only from the function it stands in, so the
// skip has to be written in the test body.
bool haveZbar() { return !QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty(); }

TEST(IPhoneOffer, TheEntryShowsOnlyForADefiniteNeverUsed)
{
    struct Row {
        // Empty means it is not known whether the account has used an iPhone; the entry then stays
        // hidden, just as for a definite yes.
        std::optional<bool> hasUsed;
        bool shown;
    } rows[] = {{std::nullopt, false}, {true, false}, {false, true}};
    for (const Row &row : rows)
        EXPECT_EQ(IPhoneOfferModel::entryShown(row.hasUsed), row.shown) << (row.hasUsed ? int(*row.hasUsed) : -1);
}

TEST(IPhoneOffer, EveryCopyPutsTheLinkAndSendsOneEventAndANewPresentationStartsAgain)
{
    QStringList clipboard;
    QList<std::pair<QString, QVariantMap>> events;
    // Both callbacks write to the locals above by reference, so these are declared first and
    // outlive the model. The system clipboard is not involved.
    IPhoneOfferModel offer([&](const QString &text) { clipboard << text; },
                           [&](const QString &event, const QVariantMap &properties) { events.append({event, properties}); });
    // The place given here is the one the copy events report later.
    offer.present(QStringLiteral("sidebar"));
    EXPECT_FALSE(offer.copied());
    EXPECT_EQ(offer.copyTitle(), QStringLiteral("Скопировать ссылку"));
    EXPECT_EQ(offer.link(), iPhonePageURL().toString());
    // The label names host and path only, without the scheme.
    EXPECT_EQ(offer.codeLabel(), QStringLiteral("QR-код ссылки ") + iPhonePageURL().host() + QStringLiteral("/iphone"));

    // The second call comes while the title already says "copied". It must still write the link
    // and send its own event, so the copied state only changes the title.
    offer.copyLink();
    offer.copyLink();
    EXPECT_EQ(offer.copyTitle(), QStringLiteral("Ссылка скопирована"));
    EXPECT_EQ(clipboard, QStringList({offer.link(), offer.link()}));
    ASSERT_EQ(events.size(), 2);
    for (const auto &[event, properties] : events) {
        EXPECT_EQ(event, QStringLiteral("cross_device_offer"));
        // The whole map is compared, so an additional property fails the test as surely as a
        // missing one.
        EXPECT_EQ(properties, (QVariantMap{{QStringLiteral("platform"), QStringLiteral("macos")},
                                           {QStringLiteral("place"), QStringLiteral("sidebar")},
                                           {QStringLiteral("action"), QStringLiteral("copied")}}));
    }

    // Presenting again resets the copied state even when the place is the same as before.
    offer.present(QStringLiteral("sidebar"));
    EXPECT_FALSE(offer.copied());
    EXPECT_EQ(offer.copyTitle(), QStringLiteral("Скопировать ссылку"));
}

TEST(IPhoneOffer, TheFeatureRowsNameTheComputerNotAMac)
{
    IPhoneOfferFeaturesModel rows;
    ASSERT_EQ(rows.rowCount(), 3);
    // Row order is part of the check: symbols are matched by index, and the text check at the end
    // relies on the third row.
    const QStringList symbols{QStringLiteral("keyboard"), QStringLiteral("person.2.wave.2"), QStringLiteral("arrow.triangle.2.circlepath")};
    for (int i = 0; i < rows.rowCount(); ++i) {
        const QModelIndex index = rows.index(i);
        EXPECT_EQ(rows.data(index, IPhoneOfferFeaturesModel::SymbolRole).toString(), symbols[i]);
        const QString text = rows.data(index, IPhoneOfferFeaturesModel::TextRole).toString();
        EXPECT_FALSE(text.contains(QStringLiteral("Mac"))) << text.toStdString();
    }
    EXPECT_TRUE(rows.data(rows.index(2), IPhoneOfferFeaturesModel::TextRole).toString().endsWith(QStringLiteral("общие с компьютером.")));
}

// --- the code ----------------------------------------------------------------------------------

TEST(QRCodeImage, EncodesWhatFitsAtLevelMAndNothingElse)
{
    // The two size rows use a lower-case x, which is outside the QR alphanumeric set and so takes
    // a full byte. That makes the character count equal the byte count and puts the rows exactly
    // on either side of the limit.
    struct Row {
        const char *name;
        QString text;
        bool encodes;
    } rows[] = {
        {"the iPhone page", iPhonePageURL().toString(), true},
        {"Cyrillic and emoji", QStringLiteral("Привет, Vesko 🎙"), true},
        {"empty", QString(), false},
        // Version 40 at level M holds 2331 bytes.
        {"the largest", QString(2331, u'x'), true},
        {"one byte too many", QString(2332, u'x'), false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<QImage> image = QRCodeImage::makeImage(row.text);
        // Has to stop the test on a mismatch, because the lines below dereference the image for
        // the rows that encode.
        ASSERT_EQ(image.has_value(), row.encodes);
        if (!image)
            continue;
        EXPECT_EQ(image->width(), image->height());
        ASSERT_EQ(image->width() % QRCodeImage::kModuleScale, 0);
        // Exact because of the check above. Version v has 17 + 4v modules a side: 21 for version
        // 1, 177 for version 40.
        const int modules = image->width() / QRCodeImage::kModuleScale;
        EXPECT_GE(modules, 21);
        EXPECT_EQ((modules - 17) % 4, 0) << modules; // the side of a real version
        // The finder pattern: a dark top-left module, a light ring inside it.
        EXPECT_EQ(image->pixel(0, 0), QColor(Qt::black).rgb());
        // Six pixels into the second module on both axes, which lies inside that module as long as
        // the scale is above 6. Together with the dark pixel at (0, 0) it shows that the image
        // begins at the code itself, without a white border.
        EXPECT_EQ(image->pixel(QRCodeImage::kModuleScale + 6, QRCodeImage::kModuleScale + 6), QColor(Qt::white).rgb());
    }
}

TEST(QRCodeImage, TheRenderedCodeReadsBackAsTheLink)
{
    if (!haveZbar())
        GTEST_SKIP() << "zbarimg is missing (Debian package zbar-tools): the code cannot be read back";
    const QString link = iPhonePageURL().toString();
    const std::optional<QImage> image = QRCodeImage::makeImage(link);
    ASSERT_TRUE(image);
    // The image brings no border of its own, so the four light modules that the QR standard asks
    // for around a code are added here.
    EXPECT_EQ(decoded(*image, 4 * QRCodeImage::kModuleScale), link);
}

TEST(QRCodeImage, TheItemPaintsTheCodeSharpAtTheSheetsSize)
{
    if (!haveZbar())
        GTEST_SKIP() << "zbarimg is missing (Debian package zbar-tools): the code cannot be read back";
    QRCodeImage item;
    item.setText(iPhonePageURL().toString());
    ASSERT_TRUE(item.rendered());
    // The size is chosen without regard to the module count, so paint() generally has to scale the
    // code. Smoothing would then show up as grey pixels at the module edges.
    item.setSize(QSizeF(148, 148));
    QImage painted(148, 148, QImage::Format_RGB32);
    painted.fill(Qt::white);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter painter(&painted);
        item.paint(&painter);
    }
    // No smoothing: only black and white pixels.
    for (int y = 0; y < painted.height(); ++y)
        for (int x = 0; x < painted.width(); ++x) {
            const QRgb p = painted.pixel(x, y);
            // Stops at the first wrong pixel instead of reporting up to 148 × 148 = 21904 of them.
            ASSERT_TRUE(p == QColor(Qt::black).rgb() || p == QColor(Qt::white).rgb()) << x << "," << y;
        }
    // The sheet's 10-point white padding is the quiet zone.
    EXPECT_EQ(decoded(painted, 10), iPhonePageURL().toString());

    // A text that does not fit must also drop the code rendered before; otherwise the item would
    // go on showing the old link.
    item.setText(QString(2332, u'x'));
    EXPECT_FALSE(item.rendered());
}

} // namespace

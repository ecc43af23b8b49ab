#include "installationmanifest.h"
#include "jsoncoding.h"
#include "testenvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace vesko;
using vesko::test::TestEnvironment;
using E = LocalRecognitionEngine;
using Code = LocalRecognitionError::Code;

namespace {

class Manifest : public vesko::test::IsolatedTest {
protected:
    QString root() const { return env.root() + QStringLiteral("/models"); }
    QString folder() const { return root() + QStringLiteral("/gigaam-v3-mlx-fp16"); }
    InstallationChecks checks{root()};

    void put(const QString &relative, const QByteArray &bytes) { TestEnvironment::writeFile(folder() + QLatin1Char('/') + relative, bytes); }
    void putSized(const QString &relative, qint64 size)
    {
        QDir().mkpath(QFileInfo(folder() + QLatin1Char('/') + relative).path());
        QFile f(folder() + QLatin1Char('/') + relative);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(size));
    }
    Code fullCheckError()
    {
        try {
            checks.verifyInstallation(E::gigaam);
        } catch (const LocalRecognitionError &e) {
            return e.code();
        }
        ADD_FAILURE() << "the full check passed";
        return Code::busy;
    }
    void writeManifest(const QByteArray &json) { TestEnvironment::writeFile(checks.manifestPath(E::gigaam), json); }
};

} // namespace

TEST_F(Manifest, DigestsStopAtTheTenMillionByteBoundary)
{
    putSized(QStringLiteral("small.bin"), 9'999'999);
    putSized(QStringLiteral("large.bin"), 10'000'000);
    put(QStringLiteral("sub/vesko-installation.json"), "listed like any other");
    put(QStringLiteral(".hidden"), "skipped");
    checks.writeInstallationManifest(E::gigaam);
    const auto m = InstallationManifest::decode(TestEnvironment::readFile(checks.manifestPath(E::gigaam)));
    std::map<QString, InstallationManifest::File> byPath;
    for (const auto &f : m.files)
        byPath[f.path] = f;
    ASSERT_EQ(byPath.size(), 3u);
    EXPECT_TRUE(byPath[QStringLiteral("small.bin")].sha256.has_value());
    EXPECT_FALSE(byPath[QStringLiteral("large.bin")].sha256.has_value());
    EXPECT_TRUE(byPath.count(QStringLiteral("sub/vesko-installation.json")));
    EXPECT_EQ(m.modelID, u"gigaam-v3-mlx-fp16");
    EXPECT_TRUE(checks.isInstalled(E::gigaam));
    EXPECT_NO_THROW(checks.verifyInstallation(E::gigaam));
    const QByteArray text = TestEnvironment::readFile(checks.manifestPath(E::gigaam));
    EXPECT_TRUE(text.startsWith(R"({"engine":"gigaam","modelID":"gigaam-v3-mlx-fp16","formatVersion":1,"files":[)")) << text.constData();
    EXPECT_FALSE(text.contains("null"));
}

TEST_F(Manifest, AFlippedByteFailsOnlyTheFullCheck)
{
    put(QStringLiteral("tokenizer_vocab.json"), "{\"a\":1}");
    checks.writeInstallationManifest(E::gigaam);
    put(QStringLiteral("tokenizer_vocab.json"), "{\"b\":1}");
    EXPECT_TRUE(checks.isInstalled(E::gigaam));
    EXPECT_EQ(fullCheckError(), Code::damagedModel);
    put(QStringLiteral("tokenizer_vocab.json"), "{\"b\":12}");
    EXPECT_FALSE(checks.isInstalled(E::gigaam)) << "a size change fails the quick check";
}

TEST_F(Manifest, EmptyOrHiddenOnlyFolderCannotBeListed)
{
    put(QStringLiteral(".DS_Store"), "x");
    try {
        checks.writeInstallationManifest(E::gigaam);
        FAIL();
    } catch (const LocalRecognitionError &e) {
        EXPECT_EQ(e.code(), Code::damagedModel);
    }
}

TEST_F(Manifest, BadManifestsFailBothChecks)
{
    put(QStringLiteral("a.bin"), "abc");
    const struct {
        const char *json;
        bool decodeError;
    } cases[] = {
        {R"({"engine":"gigaam","modelID":"gigaam-v3-mlx-fp16","formatVersion":2,"files":[{"path":"a.bin","bytes":3}]})", false},
        {R"({"engine":"gigaam","modelID":"gigaam-v3-mlx-fp16","formatVersion":1,"files":[{"path":"../a.bin","bytes":3}]})", false},
        {R"({"engine":"gigaam","modelID":"gigaam-v3-mlx-fp16","formatVersion":1,"files":[{"path":"/a.bin","bytes":3}]})", false},
        {R"({"engine":"gigaam","modelID":"gigaam-v3-mlx-fp16","formatVersion":1,"files":[]})", false},
        {R"({"engine":"whisperKit","modelID":"gigaam-v3-mlx-fp16","formatVersion":1,"files":[{"path":"a.bin","bytes":3}]})", false},
        {R"({"engine":"gigaam","modelID":"other","formatVersion":1,"files":[{"path":"a.bin","bytes":3}]})", false},
        {R"({"engine":"gigaam","modelID":"gigaam-v3-mlx-fp16","formatVersion":1,"files":[{"path":"a.bin","bytes":4}]})", false},
        {R"({"engine":"nope","modelID":"gigaam-v3-mlx-fp16","formatVersion":1,"files":[]})", true},
        {R"({"engine":"gigaam","formatVersion":1,"files":[]})", true},
        {"not json", true},
    };
    for (const auto &c : cases) {
        writeManifest(c.json);
        EXPECT_FALSE(checks.isInstalled(E::gigaam)) << c.json;
        if (c.decodeError)
            EXPECT_THROW(checks.verifyInstallation(E::gigaam), json::DecodeError) << c.json;
        else
            EXPECT_EQ(fullCheckError(), Code::damagedModel) << c.json;
    }
    writeManifest(R"({"engine":"gigaam","modelID":"gigaam-v3-mlx-fp16","formatVersion":1,"extra":true,"files":[{"path":"sub//../a.bin","bytes":3}]})");
    EXPECT_FALSE(checks.isInstalled(E::gigaam));
    writeManifest(R"({"engine":"gigaam","modelID":"gigaam-v3-mlx-fp16","formatVersion":1,"extra":true,"files":[{"path":"//a.bin","bytes":3}]})");
    EXPECT_FALSE(checks.isInstalled(E::gigaam)) << "a leading slash is refused";
    QDir().mkpath(folder() + QStringLiteral("/d"));
    put(QStringLiteral("d/a.bin"), "abc");
    writeManifest(R"({"engine":"gigaam","modelID":"gigaam-v3-mlx-fp16","formatVersion":1,"extra":true,"files":[{"path":"d//a.bin","bytes":3}]})");
    EXPECT_TRUE(checks.isInstalled(E::gigaam)) << "a doubled slash inside the path passes";
}

TEST_F(Manifest, MissingManifestIsNotInstalled)
{
    put(QStringLiteral("a.bin"), "abc");
    EXPECT_FALSE(checks.isInstalled(E::gigaam));
    EXPECT_EQ(fullCheckError(), Code::notInstalled);
    EXPECT_FALSE(checks.isInstalled(E::automatic));
}

TEST_F(Manifest, RelativePathsStayInsideTheFolder)
{
    put(QStringLiteral("x/y.bin"), "1");
    EXPECT_EQ(InstallationChecks::relativePath(folder() + QStringLiteral("/x/y.bin"), folder()), u"x/y.bin");
    EXPECT_THROW(InstallationChecks::relativePath(folder(), folder()), LocalRecognitionError);
    EXPECT_THROW(InstallationChecks::relativePath(root(), folder()), LocalRecognitionError);
}

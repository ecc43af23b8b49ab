/*
 * Checks how an installed model folder is recorded and verified, and how the remains of
 * interrupted work are swept. The manifest tests put files into a temporary model folder, have
 * InstallationChecks list them or plant a hand-written record, and then compare the quick check,
 * which notices sizes, with the verification that can also hash contents. The sweep test builds a
 * tree of finished, resumable and abandoned files and looks at what is left after a sweep of one
 * engine and then of all.
 */
#include "installationmanifest.h"
#include "leftovers.h"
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
    // The folder carries the model's id as its name, the same text the manifests below need as
    // modelID to be accepted.
    QString folder() const { return root() + QStringLiteral("/gigaam-v3-mlx-fp16"); }
    // The initializer calls root() while the fixture is being constructed. That works because env
    // comes from the base class, which is built first.
    InstallationChecks checks{root()};

    void put(const QString &relative, const QByteArray &bytes) { TestEnvironment::writeFile(folder() + QLatin1Char('/') + relative, bytes); }
    // Gives a file its length without writing the bytes. WriteOnly empties an existing file and
    // resize fills it with zeros, so calling this again also undoes an earlier change. A failed
    // assertion leaves only this helper, not the test that called it.
    void putSized(const QString &relative, qint64 size)
    {
        QDir().mkpath(QFileInfo(folder() + QLatin1Char('/') + relative).path());
        QFile f(folder() + QLatin1Char('/') + relative);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(size));
    }
    // Returns the code of the failed verification. If nothing is thrown, the test is marked as
    // failed and busy is returned, a code that no caller here expects. Only LocalRecognitionError
    // is caught, so manifests that can't be decoded are tested with EXPECT_THROW instead.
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
    // Replaces the whole record, which lets a test plant contents that writeInstallationManifest
    // would not produce.
    void writeManifest(const QByteArray &json) { TestEnvironment::writeFile(checks.manifestPath(E::gigaam), json); }
};

} // namespace

TEST_F(Manifest, EveryFileHasADigestAndTheLoadCheckHashesUpToTheTenMillionByteBoundary)
{
    // One byte decides: at 9,999,999 bytes the default verification hashes the file, at 10,000,000
    // it goes by the size alone.
    putSized(QStringLiteral("small.bin"), 9'999'999);
    putSized(QStringLiteral("large.bin"), 10'000'000);
    put(QStringLiteral("sub/vesko-installation.json"), "listed like any other");
    put(QStringLiteral(".hidden"), "skipped");
    checks.writeInstallationManifest(E::gigaam);
    const auto m = InstallationManifest::decode(TestEnvironment::readFile(checks.manifestPath(E::gigaam)));
    std::map<QString, InstallationManifest::File> byPath;
    for (const auto &f : m.files)
        byPath[f.path] = f;
    // The three are both sized files and the one in the subfolder; the hidden file is left out of
    // the record.
    ASSERT_EQ(byPath.size(), 3u);
    // A SHA-256 digest is 32 bytes, so 64 hex digits. The digest is optional and has to be tested
    // before it is dereferenced.
    for (const auto &[path, f] : byPath)
        EXPECT_TRUE(f.sha256 && f.sha256->size() == 64) << path.toStdString();
    EXPECT_TRUE(byPath.count(QStringLiteral("sub/vesko-installation.json")));
    EXPECT_EQ(m.modelID, u"gigaam-v3-mlx-fp16");
    EXPECT_TRUE(checks.isInstalled(E::gigaam));
    EXPECT_TRUE(checks.hasEveryDigest(E::gigaam));
    EXPECT_NO_THROW(checks.verifyInstallation(E::gigaam));
    const QByteArray text = TestEnvironment::readFile(checks.manifestPath(E::gigaam));
    // The raw text is compared because decoding would hide a changed key order. The digest being
    // optional, the next line also makes sure that nothing is written as null.
    EXPECT_TRUE(text.startsWith(R"({"engine":"gigaam","modelID":"gigaam-v3-mlx-fp16","formatVersion":1,"files":[)")) << text.constData();
    EXPECT_FALSE(text.contains("null"));

    // One changed byte in each: the load check finds it in the file at the limit only, the
    // complete check in both.
    for (const char *name : {"small.bin", "large.bin"}) {
        SCOPED_TRACE(name);
        // Both files are zero-filled at this point, so the record matches them and the byte
        // changed next is the only difference.
        checks.writeInstallationManifest(E::gigaam);
        {
            // ReadWrite keeps the contents. Overwriting one byte at offset 4096 leaves the length
            // as it was, so the quick check still passes and only a digest can show the change.
            QFile f(folder() + QLatin1Char('/') + QLatin1String(name));
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.seek(4096));
            ASSERT_EQ(f.write("\x01", 1), 1);
        }
        EXPECT_TRUE(checks.isInstalled(E::gigaam));
        if (QLatin1String(name) == QLatin1String("large.bin"))
            EXPECT_NO_THROW(checks.verifyInstallation(E::gigaam));
        else
            EXPECT_THROW(checks.verifyInstallation(E::gigaam), LocalRecognitionError);
        // The complete depth hashes the large file as well, so the changed byte is found whichever
        // file holds it.
        try {
            checks.verifyInstallation(E::gigaam, InstallationChecks::Depth::complete);
            ADD_FAILURE() << "the complete check passed";
        } catch (const LocalRecognitionError &e) {
            EXPECT_EQ(e.code(), Code::damagedModel);
        }
        // Back to zeros for the next one.
        putSized(QLatin1String(name), QLatin1String(name) == QLatin1String("large.bin") ? 10'000'000 : 9'999'999);
    }
}

// Digests are optional in a record. Without one even the complete depth can compare only the size,
// here 3 bytes for "abc", and passes; hasEveryDigest is what tells such a record apart.
TEST_F(Manifest, ARecordOfAnOlderVersionWithoutTheWeightsDigestIsCheckedBySize)
{
    put(QStringLiteral("a.bin"), "abc");
    writeManifest(R"({"engine":"gigaam","modelID":"gigaam-v3-mlx-fp16","formatVersion":1,"files":[{"path":"a.bin","bytes":3}]})");
    EXPECT_TRUE(checks.isInstalled(E::gigaam));
    EXPECT_FALSE(checks.hasEveryDigest(E::gigaam));
    EXPECT_NO_THROW(checks.verifyInstallation(E::gigaam, InstallationChecks::Depth::complete));
}

TEST_F(Manifest, AFlippedByteFailsOnlyTheFullCheck)
{
    put(QStringLiteral("tokenizer_vocab.json"), "{\"a\":1}");
    checks.writeInstallationManifest(E::gigaam);
    // Still 7 bytes, so only the digest differs. The later text with 12 has 8 bytes, which the
    // size comparison catches.
    put(QStringLiteral("tokenizer_vocab.json"), "{\"b\":1}");
    EXPECT_TRUE(checks.isInstalled(E::gigaam));
    EXPECT_EQ(fullCheckError(), Code::damagedModel);
    put(QStringLiteral("tokenizer_vocab.json"), "{\"b\":12}");
    EXPECT_FALSE(checks.isInstalled(E::gigaam)) << "a size change fails the quick check";
}

TEST_F(Manifest, EmptyOrHiddenOnlyFolderCannotBeListed)
{
    // Hidden files aren't listed, so this leaves nothing to record. Writing then fails with
    // damagedModel instead of producing an empty manifest.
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
    // The first seven rows decode but break one rule each: version, path climbing out, absolute
    // path, no files, wrong engine, wrong model id, wrong size. The last three fail earlier, in
    // decoding: an unknown engine, a missing modelID and text that isn't JSON.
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
        // The quick check answers false even for a manifest that can't be decoded, while the
        // verification lets the DecodeError through.
        EXPECT_FALSE(checks.isInstalled(E::gigaam)) << c.json;
        if (c.decodeError)
            EXPECT_THROW(checks.verifyInstallation(E::gigaam), json::DecodeError) << c.json;
        else
            EXPECT_EQ(fullCheckError(), Code::damagedModel) << c.json;
    }
    // The unknown key "extra" isn't what gets this refused, since the last record below has it too
    // and passes. The path is refused for its "..", although it would end up at a file inside the
    // folder.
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
    // A missing record is reported as notInstalled, which keeps it apart from damagedModel for a
    // record that is there but doesn't hold.
    EXPECT_EQ(fullCheckError(), Code::notInstalled);
    EXPECT_FALSE(checks.isInstalled(E::automatic));
}

TEST_F(Manifest, RelativePathsStayInsideTheFolder)
{
    put(QStringLiteral("x/y.bin"), "1");
    EXPECT_EQ(InstallationChecks::relativePath(folder() + QStringLiteral("/x/y.bin"), folder()), u"x/y.bin");
    // The folder itself has no path relative to itself, and its parent lies outside; both throw
    // instead of returning an empty or climbing path.
    EXPECT_THROW(InstallationChecks::relativePath(folder(), folder()), LocalRecognitionError);
    EXPECT_THROW(InstallationChecks::relativePath(root(), folder()), LocalRecognitionError);
}

TEST(Leftovers, WhatInterruptedInstallationsAndDownloadsLeftIsSweptAndWhatResumesStays)
{
    vesko::test::TestEnvironment env;
    const QString root = env.root() + QStringLiteral("/Recognition/v1");
    const QString wanted(64, QLatin1Char('a'));
    const QString other(64, QLatin1Char('b'));
    const QString partial = root + QStringLiteral("/Downloads/parakeet/nvidia_parakeet-tdt-0.6b-v3/.partial");
    const QString kept = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301.part");
    const QString stale = QStringLiteral("9a2504e0-4f89-41d3-9a0c-0305e82c3302.part");
    // The record ties a resumable download to its data: %1 is replaced by the name of the .part
    // file, and that link decides whether the .part file stays.
    const QString resumeOf = QStringLiteral(R"({"version":1,"url":"https://h/x","partial":"%1","bytes":4,"validator":"\"v\""})");
    // Staging and replaced folders, an earlier model set aside in the root, a resume record whose
    // digest isn't wanted together with its .part file, and a .download file that no record names.
    const QStringList gone = {
        root + QStringLiteral("/Downloads/parakeet/.parakeet-ultra-coreml.installing-Ab12Cd/model.safetensors"),
        root + QStringLiteral("/Downloads/whisperKit/.openai_whisper-large-v3-v20240930_626MB.installing-4242/weights.bin"),
        root + QStringLiteral("/Downloads/whisperKit/.openai_whisper-large-v3-v20240930_626MB.replaced-4242/weights.bin"),
        root + QStringLiteral("/gigaam-v3-mlx-fp16.previous-3f2504e0-4f89-41d3-9a0c-0305e82c3301/weights.bin"),
        partial + QLatin1Char('/') + other + QStringLiteral(".resume"),
        partial + QLatin1Char('/') + stale,
        partial + QStringLiteral("/1a2504e0-4f89-41d3-9a0c-0305e82c3303.download"),
    };
    const QStringList stay = {
        root + QStringLiteral("/parakeet-ultra-coreml/model.safetensors"),
        root + QStringLiteral("/Downloads/parakeet/nvidia_parakeet-tdt-0.6b-v3/config.json"),
        partial + QLatin1Char('/') + wanted + QStringLiteral(".resume"),
        partial + QLatin1Char('/') + kept,
    };
    // Everything gets placeholder contents first. The two resume records are overwritten
    // afterwards, since they need real JSON naming their .part files.
    for (const QString &path : gone + stay)
        TestEnvironment::writeFile(path, "data");
    TestEnvironment::writeFile(partial + QLatin1Char('/') + wanted + QStringLiteral(".resume"), resumeOf.arg(kept).toUtf8());
    TestEnvironment::writeFile(partial + QLatin1Char('/') + other + QStringLiteral(".resume"), resumeOf.arg(stale).toUtf8());

    // After one engine's installation only its own folder is swept (and the root's asides).
    leftovers::sweep(root, {wanted}, QStringLiteral("gigaam"));
    EXPECT_TRUE(QFileInfo::exists(gone[0])) << "another engine's folder is left to its own turn";
    // The folder that was set aside lies directly in the root, so even a sweep limited to gigaam
    // takes it, and takes the folder itself along with the file.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(gone[3]).path()));

    const leftovers::Swept swept = leftovers::sweep(root, {wanted});
    // Of the seven paths one went in the first sweep. The other six are three staging folders,
    // counted once each, and three files under .partial.
    EXPECT_EQ(swept.entries, 6);
    for (const QString &path : gone)
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    for (const QString &path : stay)
        EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    // Text after the random part doesn't matter, but the leading dot and the marker do. A
    // ".previous-" name isn't a staging name, although the sweep removes such folders from the
    // root.
    EXPECT_TRUE(leftovers::isStagingName(QStringLiteral(".parakeet-ultra-coreml.installing-XyZ123.old")));
    EXPECT_FALSE(leftovers::isStagingName(QStringLiteral("parakeet-ultra-coreml")));
    EXPECT_FALSE(leftovers::isStagingName(QStringLiteral("gigaam-v3-mlx-fp16.previous-x")));
}

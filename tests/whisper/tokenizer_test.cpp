// The byte-level vocabulary: every byte has a printable character, tokens decode to their bytes
// (Cyrillic letters split between tokens too), special tokens carry no text, and broken UTF-8
// comes out as replacement characters.

#include "publishedmodel.h"

#include "whisper/tokenizer.h"

#include <gtest/gtest.h>

using namespace whisper;
using namespace whisper::test;

TEST(WhisperTokenizer, EveryByteHasOnePrintableCharacter)
{
    std::set<std::string> symbols;
    for (int b = 0; b < 256; ++b) {
        const std::string s = symbolOf(static_cast<unsigned char>(b));
        symbols.insert(s);
        std::string back;
        ASSERT_TRUE(byteLevel::toBytes(s, back));
        EXPECT_EQ(back, std::string(1, static_cast<char>(b)));
    }
    EXPECT_EQ(symbols.size(), 256u);
    // The printable Latin-1 bytes stand for themselves, the others for the characters after them.
    EXPECT_EQ(symbolOf('a'), "a");
    EXPECT_EQ(symbolOf(' '), "\xC4\xA0");   // U+0120 "Ġ"
    EXPECT_EQ(symbolOf('\n'), "\xC4\x8A");  // U+010A "Ċ"
    EXPECT_EQ(symbolOf(0xD0), "\xC3\x90");  // "Ð"
    EXPECT_EQ(symbolOf(0xAD), "\xC5\x83");  // the soft hyphen is the last of the others, U+0143
    std::string bytes;
    EXPECT_FALSE(byteLevel::toBytes("\xC5\x84", bytes)); // U+0144 stands for no byte
    EXPECT_FALSE(byteLevel::toBytes("\xE2\x82\xAC", bytes));
    EXPECT_FALSE(byteLevel::toBytes("\xC4", bytes)); // cut UTF-8
}

TEST(WhisperTokenizer, DecodesTokensToTheirBytes)
{
    // "Привет" as the bytes of its letters, one token a byte, with one merged letter.
    const std::string word = "Привет";
    std::vector<std::string> text;
    for (int b = 0; b < 256; ++b)
        text.push_back(std::string(1, static_cast<char>(b)));
    text.push_back("\xD0\xBF"); // 256: "п"
    text.push_back(" the");     // 257
    Tokenizer t(text, {}, {"<|endoftext|>", "<|startoftranscript|>", "<|0.00|>"});
    EXPECT_EQ(t.textTokenCount(), 258);
    EXPECT_EQ(t.size(), 261);

    std::vector<int64_t> ids;
    for (unsigned char c : word)
        ids.push_back(c);
    EXPECT_EQ(t.decode(ids), word);
    // The same with "П" whole and the special tokens between the bytes dropped.
    ids.insert(ids.begin() + 3, 258);
    ids.insert(ids.begin(), 260);
    ids.push_back(257);
    ids.push_back(258);
    EXPECT_EQ(t.decode(ids), word + " the");
    EXPECT_EQ(t.decode({0xD0, 0xBF, 0xD1, 0x80}), "пр");

    // A letter cut in two, a stray continuation byte: one replacement character each.
    EXPECT_EQ(t.decode({0xD0}), "\xEF\xBF\xBD");
    EXPECT_EQ(t.decode({'a', 0xBF, 'b'}), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(t.decode({0xD0, 'x'}), "\xEF\xBF\xBDx");
    EXPECT_EQ(t.decode({0xF0, 0x9F, 0x98, 0x80}), "\xF0\x9F\x98\x80");
    EXPECT_EQ(t.decode({0xC0, 0x80}), "\xEF\xBF\xBD\xEF\xBF\xBD"); // an overlong NUL

    EXPECT_EQ(t.specialName(259), "<|startoftranscript|>");
    EXPECT_EQ(t.specialName(5), "");
    EXPECT_EQ(t.bytes(259), "");
    EXPECT_EQ(t.bytes(256), "\xD0\xBF");
}

TEST(WhisperTokenizer, TheFolderFileReadsBackAndIsChecked)
{
    Folder work;
    writePublished(work / "published");
    const ModelDescription d = describePublished(work / "published");
    const Tokenizer t = publishedTokenizer(work / "published", d);
    writeText(work / "tokens.json", t.toJson());
    const Tokenizer back = Tokenizer::read(work / "tokens.json", d);
    ASSERT_EQ(back.size(), t.size());
    for (int64_t id = 0; id < t.size(); ++id) {
        EXPECT_EQ(back.bytes(id), t.bytes(id));
        EXPECT_EQ(back.specialName(id), t.specialName(id));
    }
    EXPECT_EQ(back.decode({'h', 'i', Tokens::spaceT, Tokens::he, Tokens::cyrillicPe}), "hi theп");

    const auto refused = [&](const std::string &json) {
        writeText(work / "tokens.json", json);
        return engineError([&] { Tokenizer::read(work / "tokens.json", d); }).kind();
    };
    nlohmann::json j = nlohmann::json::parse(t.toJson());
    j["tokens"].erase(j["tokens"].begin());
    EXPECT_EQ(refused(j.dump()), tensor::EngineError::Kind::invalidManifest);
    j = nlohmann::json::parse(t.toJson());
    j["tokens"][3] = "\xE2\x82\xAC";
    EXPECT_EQ(refused(j.dump()), tensor::EngineError::Kind::invalidManifest);
    EXPECT_EQ(refused("[1, 2]"), tensor::EngineError::Kind::invalidManifest);
    EXPECT_EQ(refused("{\"format\": 1, \"tokens\": 5}"), tensor::EngineError::Kind::invalidManifest);
    EXPECT_EQ(engineError([&] { Tokenizer::read(work / "none.json", d); }).kind(), tensor::EngineError::Kind::tokenizerNotFound);
}

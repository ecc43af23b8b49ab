// "whisper-model.json": written by the installation, read and checked by everything that opens
// the folder.

#include "whisper/model.h"

#include <tensor/fileio.h>
#include <tensor/jsonfields.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <set>

namespace whisper {

using tensor::EngineError;
using tensor::json::integerField;

// A linear search is enough for so short a list. The -1 for an unknown code can't be mistaken for
// a token, because descriptionFromJson refuses negative ids.
int64_t ModelDescription::languageToken(const std::string &code) const
{
    for (const Language &l : languages)
        if (l.code == code)
            return l.token;
    return -1;
}

// The inverse of languageToken. An empty string means that no language has this token, and it is
// unambiguous for a description that was read, since the reader refuses empty codes and shared
// tokens.
std::string ModelDescription::languageCode(int64_t token) const
{
    for (const Language &l : languages)
        if (l.token == token)
            return l.code;
    return {};
}

// The keys written here are the ones descriptionFromJson looks up, so a renamed or added key has
// to change on both sides. Nothing is checked while writing: ranges and overlaps come to light
// when the result is read back.
nlohmann::json toJson(const ModelDescription &d)
{
    // Created explicitly as an object, because a default-constructed json is null and would be
    // written as null for a description without languages. Languages are keyed by code, so of two
    // entries with the same code the later one stays.
    nlohmann::json languages = nlohmann::json::object();
    for (const Language &l : d.languages)
        languages[l.code] = l.token;
    // An explicit array for the same reason: with no files it becomes [], where null would fail
    // the reader's is_array test.
    nlohmann::json files = nlohmann::json::array();
    for (const FileRecord &f : d.files)
        files.push_back({{"name", f.name}, {"bytes", f.size}, {"sha256", f.sha256}});
    return {
        {"format", kModelFormat},
        {"source", {{"repository", d.repository}, {"revision", d.revision}}},
        {"dimensions",
         {{"mels", d.dims.mels},
          {"audioContext", d.dims.audioContext},
          {"audioWidth", d.dims.audioWidth},
          {"audioHeads", d.dims.audioHeads},
          {"audioLayers", d.dims.audioLayers},
          {"audioHidden", d.dims.audioHidden},
          {"textContext", d.dims.textContext},
          {"textWidth", d.dims.textWidth},
          {"textHeads", d.dims.textHeads},
          {"textLayers", d.dims.textLayers},
          {"textHidden", d.dims.textHidden},
          {"vocabulary", d.dims.vocabulary}}},
        {"frontEnd",
         {{"sampleRate", d.frontEnd.sampleRate},
          {"fftLength", d.frontEnd.fftLength},
          {"hop", d.frontEnd.hop},
          {"windowSamples", d.frontEnd.windowSamples},
          {"frames", d.frontEnd.frames}}},
        {"tokens",
         {{"endOfText", d.tokens.endOfText},
          {"startOfTranscript", d.tokens.startOfTranscript},
          {"translate", d.tokens.translate},
          {"transcribe", d.tokens.transcribe},
          {"startOfLm", d.tokens.startOfLm},
          {"startOfPrevious", d.tokens.startOfPrevious},
          {"noSpeech", d.tokens.noSpeech},
          {"noTimestamps", d.tokens.noTimestamps},
          {"timestampBegin", d.tokens.timestampBegin},
          {"timestampCount", d.tokens.timestampCount}}},
        {"languages", languages},
        {"suppress", d.suppress},
        {"beginSuppress", d.beginSuppress},
        {"maxInitialTimestamp", d.maxInitialTimestamp},
        {"files", files},
    };
}

namespace {

// Both bounds are inclusive, so equal bounds demand one exact value. A missing key makes at()
// throw nlohmann's own exception, not an EngineError; readDescription translates it.
int64_t field(const nlohmann::json &object, const char *key, int64_t lo, int64_t hi)
{
    const int64_t value = integerField(object.at(key), key);
    if (value < lo || value > hi)
        throw EngineError::invalidManifest(std::string("\"") + key + "\" is " + std::to_string(value) + ", outside [" +
                                           std::to_string(lo) + ", " + std::to_string(hi) + "]");
    return value;
}

// Ids run from 0 to vocabulary - 1: with a vocabulary of 100, 99 is kept and 100 throws. An empty
// list is accepted, and order and duplicates are kept as they stand.
std::vector<int64_t> tokenList(const nlohmann::json &list, const char *key, int64_t vocabulary)
{
    if (!list.is_array())
        throw EngineError::invalidManifest(std::string("\"") + key + "\" is no list");
    std::vector<int64_t> tokens;
    for (const nlohmann::json &t : list) {
        const int64_t id = integerField(t, key);
        if (id < 0 || id >= vocabulary)
            throw EngineError::invalidManifest(std::string("\"") + key + "\" names token " + std::to_string(id) +
                                               " outside the vocabulary");
        tokens.push_back(id);
    }
    return tokens;
}

// Keeps an entry to a single component directly inside the folder: "a/b" and ".." are refused,
// ".hidden" passes. A NUL is refused because C file functions would end the name there and open a
// different file.
bool plainFileName(const std::string &name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
        name.find('\0') == std::string::npos;
}

// A SHA-256 digest is 32 bytes, hence 64 digits. Capitals are refused, which leaves one spelling
// per digest, so digests can be compared as plain strings.
bool hexDigest(const std::string &s)
{
    return s.size() == 64 && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

} // namespace

// The order of the sections matters: the dimensions come first because the front end is checked
// against audioContext and the tokens against the vocabulary, and the languages and
// maxInitialTimestamp in turn need the tokens. A description is returned only when every check has
// passed; otherwise an EngineError or an nlohmann exception leaves the function.
ModelDescription descriptionFromJson(const nlohmann::json &json)
{
    if (!json.is_object() || integerField(json.at("format"), "format") != kModelFormat)
        throw EngineError::invalidManifest("whisper-model.json is not of format " + std::to_string(kModelFormat));
    ModelDescription d;
    const nlohmann::json &source = json.at("source");
    d.repository = source.at("repository").get<std::string>();
    d.revision = source.at("revision").get<std::string>();

    // Bounds far above every published size, so that no file makes the loader allocate without end.
    const nlohmann::json &dims = json.at("dimensions");
    d.dims.mels = field(dims, "mels", 1, 512);
    d.dims.audioContext = field(dims, "audioContext", 1, 1 << 14);
    d.dims.audioWidth = field(dims, "audioWidth", 1, 1 << 14);
    d.dims.audioHeads = field(dims, "audioHeads", 1, 1 << 10);
    d.dims.audioLayers = field(dims, "audioLayers", 1, 1 << 8);
    d.dims.audioHidden = field(dims, "audioHidden", 1, 1 << 16);
    d.dims.textContext = field(dims, "textContext", 8, 1 << 14);
    d.dims.textWidth = field(dims, "textWidth", 1, 1 << 14);
    d.dims.textHeads = field(dims, "textHeads", 1, 1 << 10);
    d.dims.textLayers = field(dims, "textLayers", 1, 1 << 8);
    d.dims.textHidden = field(dims, "textHidden", 1, 1 << 16);
    d.dims.vocabulary = field(dims, "vocabulary", 1, 1 << 20);
    // The lower bound of 1 on the heads keeps these remainders from dividing by zero. The network
    // gives each head width / heads columns: 384 over 6 heads makes 64, while 384 over 5 leaves 4
    // over and is refused.
    if (d.dims.audioWidth % d.dims.audioHeads != 0 || d.dims.textWidth % d.dims.textHeads != 0)
        throw EngineError::invalidManifest("the widths do not split into their heads");
    // The decoder's cross-attention multiplies the encoder's rows by square matrices of the text
    // width, so the two widths have to agree.
    if (d.dims.audioWidth != d.dims.textWidth)
        throw EngineError::invalidManifest("the decoder's width is not the encoder's");

    const nlohmann::json &front = json.at("frontEnd");
    d.frontEnd.sampleRate = field(front, "sampleRate", 16000, 16000);
    d.frontEnd.fftLength = field(front, "fftLength", 4, 1 << 13);
    d.frontEnd.hop = field(front, "hop", 1, 1 << 13);
    d.frontEnd.windowSamples = field(front, "windowSamples", 1, 16000 * 60);
    d.frontEnd.frames = field(front, "frames", 2, 1 << 15);
    // The encoder's second convolution halves the frames, hence two frames per position. For
    // example, 3000 frames with a hop of 160 need windowSamples 480000 and audioContext 1500.
    if (d.frontEnd.frames * d.frontEnd.hop != d.frontEnd.windowSamples || d.frontEnd.frames != 2 * d.dims.audioContext)
        throw EngineError::invalidManifest("the window's frames do not fit its samples and the encoder's positions");

    // The highest token id is v - 1. With a vocabulary of 1 the range for endOfText becomes [1,
    // 0], which no value meets, so such a file is refused.
    const int64_t v = d.dims.vocabulary;
    const nlohmann::json &tokens = json.at("tokens");
    d.tokens.endOfText = field(tokens, "endOfText", 1, v - 1);
    d.tokens.startOfTranscript = field(tokens, "startOfTranscript", 0, v - 1);
    d.tokens.translate = field(tokens, "translate", 0, v - 1);
    d.tokens.transcribe = field(tokens, "transcribe", 0, v - 1);
    d.tokens.startOfLm = field(tokens, "startOfLm", 0, v - 1);
    d.tokens.startOfPrevious = field(tokens, "startOfPrevious", 0, v - 1);
    d.tokens.noSpeech = field(tokens, "noSpeech", 0, v - 1);
    d.tokens.noTimestamps = field(tokens, "noTimestamps", 0, v - 1);
    d.tokens.timestampBegin = field(tokens, "timestampBegin", 0, v - 1);
    d.tokens.timestampCount = field(tokens, "timestampCount", 2, v);
    const std::set<int64_t> specials{d.tokens.endOfText,  d.tokens.startOfTranscript, d.tokens.translate,
                                     d.tokens.transcribe, d.tokens.startOfLm,         d.tokens.startOfPrevious,
                                     d.tokens.noSpeech,   d.tokens.noTimestamps};
    // A set drops duplicates and sorts, so size 8 proves the ids distinct, and its first element
    // shows that endOfText is the lowest. The timestamps must form a block above the highest
    // special that ends inside the vocabulary: with v = 100 and a begin of 90, a count of 10 fits
    // and 11 does not.
    if (specials.size() != 8 || *specials.begin() != d.tokens.endOfText ||
        d.tokens.timestampBegin + d.tokens.timestampCount > v || d.tokens.timestampBegin <= *specials.rbegin())
        throw EngineError::invalidManifest("the special tokens overlap or leave the vocabulary");

    const nlohmann::json &languages = json.at("languages");
    if (!languages.is_object() || languages.empty())
        throw EngineError::invalidManifest("no languages");
    for (const auto &[code, token] : languages.items()) {
        const int64_t id = integerField(token, code);
        // A language token lies strictly between endOfText and the first timestamp and may not be
        // one of the specials, which is why those are settled first.
        if (code.empty() || id <= d.tokens.endOfText || id >= d.tokens.timestampBegin || specials.count(id))
            throw EngineError::invalidManifest("language \"" + code + "\" has no token of its own");
        d.languages.push_back({code, id});
    }
    // Sorting brings equal tokens next to each other, so the comparison of neighbours below finds
    // every shared one.
    std::sort(d.languages.begin(), d.languages.end(), [](const Language &a, const Language &b) { return a.token < b.token; });
    for (size_t i = 1; i < d.languages.size(); ++i)
        if (d.languages[i].token == d.languages[i - 1].token)
            throw EngineError::invalidManifest("two languages share a token");

    d.suppress = tokenList(json.at("suppress"), "suppress", v);
    d.beginSuppress = tokenList(json.at("beginSuppress"), "beginSuppress", v);
    // Bounded by the number of timestamps and not by the vocabulary: it counts from the first
    // timestamp and is no token id.
    d.maxInitialTimestamp = field(json, "maxInitialTimestamp", 0, d.tokens.timestampCount - 1);

    const nlohmann::json &files = json.at("files");
    if (!files.is_array())
        throw EngineError::invalidManifest("\"files\" is no list");
    std::set<std::string> names;
    for (const nlohmann::json &f : files) {
        FileRecord r;
        r.name = f.at("name").get<std::string>();
        // The upper bound lets through whatever fits int64_t, so the check really refuses negative
        // sizes, and the cast to unsigned can't change the value.
        r.size = static_cast<uint64_t>(field(f, "bytes", 0, std::numeric_limits<int64_t>::max()));
        r.sha256 = f.at("sha256").get<std::string>();
        // The description can't list itself, since its own digest would be part of the text being
        // digested. The insert comes last in the chain, so names receives only entries that passed
        // the other tests, and a repeated name is refused.
        if (!plainFileName(r.name) || r.name == kModelFile || !hexDigest(r.sha256) || !names.insert(r.name).second)
            throw EngineError::invalidManifest("file entry \"" + r.name + "\" is not a file of the folder");
        d.files.push_back(std::move(r));
    }
    // Further files may be listed; these three have to be.
    for (const char *required : {kWeightsFile, kTokensFile, kFrontEndFile})
        if (!names.count(required))
            throw EngineError::invalidManifest(std::string("whisper-model.json lists no ") + required);
    return d;
}

// Three failures are told apart: no folder, no description in it, and a description that doesn't
// hold up. The error_code overloads make a failed file system query count as "not there" instead
// of throwing.
ModelDescription readDescription(const std::filesystem::path &folder)
{
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        throw EngineError::modelDirectoryNotFound(folder.string());
    const std::filesystem::path path = folder / kModelFile;
    if (!std::filesystem::is_regular_file(path, ec))
        throw EngineError::manifestNotFound(path.string());
    const std::vector<char> bytes = tensor::readWholeFile(path);
    nlohmann::json json;
    // Parsing and interpreting share one try block, because at() and get() throw nlohmann
    // exceptions for missing keys and wrong types just as parse() does for bad syntax. All of them
    // become invalidManifest with the path in front.
    try {
        json = nlohmann::json::parse(bytes.begin(), bytes.end());
        return descriptionFromJson(json);
    } catch (const nlohmann::json::exception &e) {
        throw EngineError::invalidManifest(path.string() + ": " + e.what());
    }
}

} // namespace whisper

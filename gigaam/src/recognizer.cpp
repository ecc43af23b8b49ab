/*
 * Turns audio files, samples or ready features into transcriptions, and results into JSON and
 * back. GigaAMRecognizer opens the model bundle, builds the model on it and forwards the work to
 * it. GigaAMLocalRecognizer drives one such recognizer for long audio: windowCuts picks quiet
 * places to cut, transcribeSamples runs the windows in order, and joinTexts glues their texts into
 * one. Cancellation is polled between windows, so a window that has begun runs to its end first.
 */
#include "gigaam/recognizer.h"

#include <QString>

#include <nlohmann/json.hpp>

namespace gigaam {

// ---- Result coding --------------------------------------------------------------------

nlohmann::ordered_json toJson(const GigaAMProWord &word)
{
    return {{"text", word.text}, {"start", word.start}, {"end", word.end}};
}

// A start or end that is not set is left out instead of written as null; segmentFromJson reads a
// missing key and a null alike as not set.
nlohmann::ordered_json toJson(const GigaAMSegment &segment)
{
    nlohmann::ordered_json j;
    j["text"] = segment.text;
    if (segment.start)
        j["start"] = *segment.start;
    if (segment.end)
        j["end"] = *segment.end;
    return j;
}

nlohmann::ordered_json toJson(const GigaAMResult &result)
{
    nlohmann::ordered_json j;
    j["text"] = result.text;
    j["segments"] = nlohmann::ordered_json::array();
    for (const auto &s : result.segments)
        j["segments"].push_back(toJson(s));
    j["words"] = nlohmann::ordered_json::array();
    for (const auto &w : result.words)
        j["words"].push_back(toJson(w));
    if (result.duration)
        j["duration"] = *result.duration;
    return j;
}

GigaAMSegment segmentFromJson(const nlohmann::json &json)
{
    GigaAMSegment s;
    json.at("text").get_to(s.text);
    if (auto it = json.find("start"); it != json.end() && !it->is_null())
        s.start = it->get<double>();
    if (auto it = json.find("end"); it != json.end() && !it->is_null())
        s.end = it->get<double>();
    return s;
}

// The keys text, segments and words are required, and at() throws where one is missing, also
// inside a word. Only duration, and the times of a segment, may be absent or null.
GigaAMResult resultFromJson(const nlohmann::json &json)
{
    GigaAMResult r;
    json.at("text").get_to(r.text);
    for (const auto &s : json.at("segments"))
        r.segments.push_back(segmentFromJson(s));
    for (const auto &w : json.at("words"))
        r.words.push_back({w.at("text").get<std::string>(), w.at("start").get<double>(), w.at("end").get<double>()});
    if (auto it = json.find("duration"); it != json.end() && !it->is_null())
        r.duration = it->get<double>();
    return r;
}

// ---- Recognizer -----------------------------------------------------------------------

GigaAMRecognizer::GigaAMRecognizer(const GigaAMConfiguration &configuration, const GigaAMHyperParams &hp)
    : m_configuration(configuration)
{
    if (!configuration.modelDirectory)
        throw GigaAMError::manifestNotFound(ModelBundle::noModelDirectoryText());
    // The model is built from the bundle, so the bundle has to be made first.
    m_bundle = std::make_unique<ModelBundle>(*configuration.modelDirectory);
    m_model = std::make_unique<GigaAMProModel>(*m_bundle, hp);
}

GigaAMResult GigaAMRecognizer::transcribe(const std::filesystem::path &fileURL) const
{
    // With an error code exists() returns false instead of throwing, so a path that cannot be
    // examined also ends as fileNotFound.
    std::error_code ec;
    if (!std::filesystem::exists(fileURL, ec))
        throw GigaAMError::fileNotFound(fileURL.string());
    const int rate = static_cast<int>(m_bundle->manifest().sampleRate);
    AudioBuffer audio = AudioLoader::load(fileURL, rate);
    GigaAMProTranscription t = m_model->transcribe(audio.samples, rate);
    // The segments stay empty. The duration comes from the loaded samples: 48000 of them at a rate
    // of 16000 give 3.0 seconds.
    return {t.text, {}, t.words, static_cast<double>(audio.samples.size()) / static_cast<double>(rate)};
}

GigaAMResult GigaAMRecognizer::transcribe(const std::vector<float> &samples, int sampleRate) const
{
    GigaAMProTranscription t = m_model->transcribe(samples, sampleRate);
    return {t.text, {}, t.words, static_cast<double>(samples.size()) / static_cast<double>(sampleRate)};
}

GigaAMProTranscription GigaAMRecognizer::transcribe(const std::vector<float> &features,
                                                    const std::vector<int64_t> &shape, int64_t frameCount) const
{
    return m_model->transcribe(features, shape, frameCount);
}

GigaAMProTimedTranscription GigaAMRecognizer::transcribeTimed(const std::vector<float> &features,
                                                              const std::vector<int64_t> &shape,
                                                              int64_t frameCount) const
{
    return m_model->transcribeTimed(features, shape, frameCount);
}

std::string runtimeSummary(const ModelBundle &bundle)
{
    const GigaAMManifest &m = bundle.manifest();
    std::string s = m.name + "\nsource: " + m.sourceModel + " @ " + m.sourceRevision + "\narchitecture: " +
        m.architecture + "\nprecision: " + m.precision + "\nruntime: " + m.runtime +
        "\nsample_rate: " + std::to_string(m.sampleRate) + "\nmlx: " + MLXEnvironment::runtimeDescription() +
        "\nweights: ";
    if (!bundle.weightsURL()) {
        s += "not attached yet";
    } else {
        s += bundle.weightsURL()->string();
        // A header that cannot be read becomes a line of the summary, so the other facts are still
        // reported.
        try {
            SafetensorsIndex index = SafetensorsReader::readIndex(*bundle.weightsURL());
            s += "\ntensors: " + std::to_string(index.tensorCount()) + "\nparams: " +
                std::to_string(index.totalElementCount());
        } catch (const std::exception &e) {
            s += std::string("\nfailed to read safetensors header: ") + e.what();
        }
    }
    s += "\ntokenizer: ";
    s += bundle.tokenizerURL() ? bundle.tokenizerURL()->string() : std::string("not attached yet");
    return s;
}

std::string GigaAMRecognizer::runtimeSummary() const
{
    return gigaam::runtimeSummary(*m_bundle);
}

// ---- Front ----------------------------------------------------------------------------

namespace {

bool sentenceFinal(QChar c)
{
    return c == u'.' || c == u'!' || c == u'?' || c == QChar(0x2026);
}

// A character without case, such as a digit, equals its own upper-case form, so the second test is
// what rules it out.
bool isUpper(const QString &ch)
{
    return ch.toUpper() == ch && ch.toLower() != ch;
}

// Lowers the first letter of an ordinary capitalised word, so "Then we left" becomes "then we
// left". The text comes back unchanged when its first word is "I" or a contraction of it, is all
// capitals as "USA", has a further capital as "PhD", or holds a digit or an @.
QString lowercasingFirstWord(const QString &s)
{
    static const QString stops = QStringLiteral(",.;:!?\u2026");
    qsizetype end = 0;
    while (end < s.size() && !s[end].isSpace() && !stops.contains(s[end]))
        ++end;
    const QString word = s.left(end);
    if (word.isEmpty())
        return s;
    // Characters as user-perceived units would be better; surrogate pairs are kept together.
    const qsizetype firstLen = word[0].isHighSurrogate() && word.size() > 1 ? 2 : 1;
    const QString first = word.left(firstLen);
    if (!isUpper(first))
        return s;
    if (word == u"I" || word.startsWith(u"I'") || word.startsWith(QStringLiteral("I\u2019")))
        return s;
    int letters = 0;
    bool allUpper = true;
    for (QChar c : word)
        if (c.isLetter()) {
            ++letters;
            allUpper = allUpper && isUpper(QString(c));
        }
    // One capital alone does not count as an all-capitals word, so "A friend" still becomes "a
    // friend".
    if (letters > 1 && allUpper)
        return s;
    for (qsizetype i = firstLen; i < word.size(); ++i)
        if (isUpper(QString(word[i])))
            return s;
    for (QChar c : word)
        if (c.isNumber() || c == u'@')
            return s;
    return first.toLower() + s.mid(firstLen);
}

} // namespace

std::string GigaAMLocalRecognizer::joinTexts(const std::vector<std::string> &texts)
{
    static const QString closing = QStringLiteral("\"'\u00BB\u201D\u2019)]} ");
    QString result;
    for (const std::string &raw : texts) {
        QString piece = QString::fromStdString(raw).trimmed();
        if (piece.isEmpty())
            continue;
        if (result.isEmpty()) {
            result = piece;
            continue;
        }
        // Closing quotes, brackets and spaces are skipped to find the character that tells whether
        // the sentence ended. After "(we left.)" the full stop is found and the next piece keeps
        // its capital; after "we went" the piece "Home again" is added as "home again". If nothing
        // but such marks is there, the piece is left as it is.
        qsizetype b = 0, e = result.size();
        while (b < e && closing.contains(result[b]))
            ++b;
        while (e > b && closing.contains(result[e - 1]))
            --e;
        if (e > b && !sentenceFinal(result[e - 1]))
            piece = lowercasingFirstWord(piece);
        result += u' ';
        result += piece;
    }
    return result.toStdString();
}

GigaAMLocalRecognizer::GigaAMLocalRecognizer(const std::filesystem::path &modelFolder, const GigaAMHyperParams &hp)
{
    GigaAMConfiguration config;
    config.computeMode = GigaAMConfiguration::ComputeMode::cpu;
    config.modelDirectory = modelFolder;
    config.sampleRate = 16000;
    config.chunkDuration = 20.0;
    m_recognizer = std::make_unique<GigaAMRecognizer>(config, hp);
}

// Returns the end of each window as a rising sample index, the last being the sample count; no
// samples give no cuts. At rate 16000 a window is 320000 samples and the search covers its last
// 48000. With 400000 samples the first search starts at 272000; if the quietest stretch begins at
// 300160, the cuts are 300960 and 400000. Audio of exactly 320000 samples stays one window.
std::vector<int64_t> GigaAMLocalRecognizer::windowCuts(const std::vector<float> &samples, int rate)
{
    const int64_t n = static_cast<int64_t>(samples.size());
    const int64_t window = 20 * static_cast<int64_t>(rate), search = 3 * static_cast<int64_t>(rate);
    // A tenth of a second is measured at a time, and the offset puts the cut in its middle. The
    // lower bound of 1 on the step keeps the search loop moving at rates below 50, where the
    // division gives 0.
    const int64_t quiet = rate / 10, step = std::max(1, rate / 50), offset = rate / 20;
    std::vector<int64_t> cuts;
    int64_t start = 0;
    while (n > 0) {
        const int64_t end = std::min(start + window, n);
        int64_t cut = n;
        if (start + window < n) {
            // A sum of squares cannot be negative, so -1 marks that nothing has been measured yet.
            // In complete silence all stretches tie and the cut lands as late as the search
            // allows.
            double bestEnergy = -1.0;
            int64_t best = end - search;
            for (int64_t s = end - search; s <= end - quiet; s += step) {
                double energy = 0.0;
                for (int64_t i = s; i < s + quiet; ++i)
                    energy += static_cast<double>(samples[static_cast<size_t>(i)]) *
                        static_cast<double>(samples[static_cast<size_t>(i)]);
                if (bestEnergy < 0.0 || energy <= bestEnergy) { // the later window wins a tie
                    bestEnergy = energy;
                    best = s;
                }
            }
            cut = best + offset;
        }
        cuts.push_back(cut);
        if (cut >= n)
            break;
        start = cut;
    }
    return cuts;
}

std::string GigaAMLocalRecognizer::transcribeSamples(const std::vector<float> &samples, int rate,
                                                     const CancelCheck &isCancelled) const
{
    // An empty isCancelled means the run cannot be cancelled. The throw drops the texts gathered
    // so far.
    auto check = [&] {
        if (isCancelled && isCancelled())
            throw GigaAMCancelled();
    };
    std::vector<std::string> texts;
    if (samples.empty()) {
        check();
        return joinTexts(texts);
    }
    int64_t start = 0;
    for (int64_t cut : windowCuts(samples, rate)) {
        check();
        // Windows meet without overlap: each starts at the previous cut, so no sample is skipped
        // or transcribed twice.
        std::vector<float> window(samples.begin() + start, samples.begin() + cut);
        texts.push_back(m_recognizer->transcribe(window, rate).text);
        start = cut;
    }
    // A cancel that arrives during the last window still throws here instead of returning the
    // text.
    check();
    return joinTexts(texts);
}

std::string GigaAMLocalRecognizer::transcribe(const std::filesystem::path &fileURL, const CancelCheck &isCancelled) const
{
    AudioBuffer audio = AudioLoader::load(fileURL, 16000);
    return transcribeSamples(audio.samples, audio.sampleRate, isCancelled);
}

} // namespace gigaam

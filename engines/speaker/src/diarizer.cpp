// Diarization: the encoder's embeddings of sliding windows over speech, clustered by average
// linkage on cosine similarity (to the speaker count when one is given, else until clusters
// are no longer alike), refined against the clusters' centres, then every 0.1 s of speech
// labelled with the centre its covering windows are most like.

#include <speaker/speaker.h>

#include <tensor/errors.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

namespace speaker {

namespace {

// Windows beyond this many are clustered through their centres, not pair by pair.
constexpr size_t clusteredWindows = 600;
// In seconds. Each step gets one speaker at most, so no span boundary is finer than this except at
// the end of the audio.
constexpr double labelStep = 0.1;

// Serves as the cosine because the encoder's rows have unit length. A row it could not scale is
// all zeros and gives 0 against everything.
float dot(const float *a, const float *b, int64_t n)
{
    float s = 0;
    for (int64_t i = 0; i < n; ++i)
        s += a[i] * b[i];
    return s;
}

// Average-linkage agglomeration of the rows; the cluster of each row.
std::vector<int> agglomerate(const std::vector<float> &rows, int64_t n, int64_t E, std::optional<int> count,
                             float mergeSimilarity)
{
    // The full square is held, so at the 600-row cap this is 360,000 floats. Each merge rescans
    // it, which makes the time grow with the cube of n.
    std::vector<float> sim(static_cast<size_t>(n * n));
    for (int64_t i = 0; i < n; ++i)
        for (int64_t j = 0; j < n; ++j)
            sim[static_cast<size_t>(i * n + j)] = dot(&rows[static_cast<size_t>(i * E)], &rows[static_cast<size_t>(j * E)], E);
    std::vector<int64_t> size(static_cast<size_t>(n), 1);
    std::vector<int> owner(static_cast<size_t>(n));
    // A cluster is named by a row index, and a merge keeps the lower of the two. The returned
    // names therefore have gaps, and the caller renumbers them.
    std::iota(owner.begin(), owner.end(), 0);
    std::vector<bool> alive(static_cast<size_t>(n), true);
    int64_t clusters = n;
    // Without a count only the similarity threshold stops the merging before one cluster. With a
    // count the threshold is ignored, and a count of n or more merges nothing.
    const int64_t target = count ? std::max(1, *count) : 1;
    while (clusters > target) {
        // Below any cosine, so the first live pair is taken whatever its similarity. Equal pairs
        // keep the earliest.
        float best = -2;
        int64_t bi = -1, bj = -1;
        for (int64_t i = 0; i < n; ++i) {
            if (!alive[static_cast<size_t>(i)])
                continue;
            for (int64_t j = i + 1; j < n; ++j)
                if (alive[static_cast<size_t>(j)] && sim[static_cast<size_t>(i * n + j)] > best) {
                    best = sim[static_cast<size_t>(i * n + j)];
                    bi = i;
                    bj = j;
                }
        }
        if (bi < 0 || (!count && best < mergeSimilarity))
            break;
        // Lance–Williams for the average linkage.
        const double si = static_cast<double>(size[static_cast<size_t>(bi)]), sj = static_cast<double>(size[static_cast<size_t>(bj)]);
        for (int64_t k = 0; k < n; ++k) {
            if (!alive[static_cast<size_t>(k)] || k == bi || k == bj)
                continue;
            // Weighting by row counts keeps the value equal to the mean over all row pairs.
            // Clusters of 3 and 1 rows with similarities 0.8 and 0.4 to k give (3 · 0.8 + 1 · 0.4)
            // / 4 = 0.7.
            const float v = static_cast<float>((si * sim[static_cast<size_t>(bi * n + k)] + sj * sim[static_cast<size_t>(bj * n + k)]) / (si + sj));
            // Both halves are written: the search reads only j > i, but the update above reads
            // whole rows bi and bj.
            sim[static_cast<size_t>(bi * n + k)] = sim[static_cast<size_t>(k * n + bi)] = v;
        }
        size[static_cast<size_t>(bi)] += size[static_cast<size_t>(bj)];
        // The similarities of bj go stale from here on; only this flag keeps the search and the
        // updates off them.
        alive[static_cast<size_t>(bj)] = false;
        for (int &o : owner)
            if (o == bj)
                o = static_cast<int>(bi);
        --clusters;
    }
    return owner;
}

// Sums each cluster's rows and scales the sum to unit length, so that a dot product with a centre
// is again a cosine. Labels must lie in [0, k).
std::vector<float> centres(const std::vector<float> &rows, int64_t E, const std::vector<int> &label, int k)
{
    std::vector<float> c(static_cast<size_t>(k * E), 0.0f);
    for (size_t i = 0; i < label.size(); ++i)
        for (int64_t j = 0; j < E; ++j)
            c[static_cast<size_t>(label[i] * E + j)] += rows[i * static_cast<size_t>(E) + static_cast<size_t>(j)];
    for (int c0 = 0; c0 < k; ++c0) {
        std::vector<float> v(c.begin() + c0 * E, c.begin() + (c0 + 1) * E);
        // There is no unit vector for a cluster without rows; its centre stays all zeros and is 0
        // like everything.
        const auto unit = unitLength(std::move(v));
        if (unit)
            std::copy(unit->begin(), unit->end(), c.begin() + c0 * E);
    }
    return c;
}

// Ties go to the lowest index, so an all-zero row lands in cluster 0.
int nearest(const float *row, const std::vector<float> &c, int64_t E, int k)
{
    int best = 0;
    float bestSim = -2;
    for (int i = 0; i < k; ++i)
        if (const float s = dot(row, &c[static_cast<size_t>(i * E)], E); s > bestSim) {
            bestSim = s;
            best = i;
        }
    return best;
}

} // namespace

// Returns spans in time order, in seconds, with speakers numbered from 0 as they first appear.
// Fewer speakers than asked for can come back, when there are too few windows or a cluster wins no
// step.
std::vector<SpeakerSpan> diarize(const SpeakerEncoder &encoder, const float *samples, int64_t n,
                                 const std::vector<float> &speech, std::optional<int> speakerCount,
                                 const DiarizationSettings &settings)
{
    if (speakerCount && *speakerCount < 1)
        throw tensor::EngineError::invalidArguments("a speaker count below one");
    constexpr double rate = SpeakerEncoder::sampleRate;
    // Samples past the last speech frame count as silence.
    auto speaking = [&](int64_t sample) {
        const auto frame = static_cast<size_t>(sample / speechFrameSamples);
        return frame < speech.size() && speech[frame] >= 0.5f;
    };
    // A hop of zero would keep the window loops from advancing. The encoder reads windowFrames
    // frames from each start whatever the window setting, which governs only the speech test, the
    // level and the scoring here.
    const int64_t window = static_cast<int64_t>(settings.windowSeconds * rate),
                  hop = std::max<int64_t>(1, static_cast<int64_t>(settings.hopSeconds * rate));
    // Must match the frame count of melFrames(), since embedWindows() throws if the mel data is
    // shorter than this.
    const int64_t frames = n / SpeakerEncoder::hop + 1;

    // Windows mostly over speech, each brought to the training loudness by its speech's level.
    const int64_t last = std::max<int64_t>(0, n - window);
    // The running sum of squares where a window starts or ends (not at every sample: that
    // would be eight bytes a sample, as much again as the track).
    std::vector<int64_t> marks;
    // Has to step exactly as the window loop below, which looks up these positions. With n = 8,
    // window 4 and hop 2, the windows give 0, 4, 2, 6, 4, 8, reduced to 0, 2, 4, 6, 8.
    for (int64_t s = 0; s <= last; s += hop) {
        marks.push_back(s);
        marks.push_back(std::min(n, s + window));
    }
    std::sort(marks.begin(), marks.end());
    // The pass below fills at most one mark per sample, so a repeated mark would stall it and
    // leave all later sums at zero.
    marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
    std::vector<double> sums(marks.size(), 0.0);
    {
        double sum = 0;
        size_t next = 0;
        // Runs to n inclusive because a window may end there. The sum is stored before sample i is
        // added, so a mark holds the squares of [0, i).
        for (int64_t i = 0; i <= n && next < marks.size(); ++i) {
            if (i == marks[next])
                sums[next++] = sum;
            if (i < n)
                sum += static_cast<double>(samples[i]) * samples[i];
        }
    }
    // Valid only for positions in marks; another one would silently get the sum of the next mark.
    auto squaresTo = [&](int64_t at) {
        return sums[static_cast<size_t>(std::lower_bound(marks.begin(), marks.end(), at) - marks.begin())];
    };
    std::vector<int64_t> starts, first;
    std::vector<float> gains;
    for (int64_t s = 0; s <= last; s += hop) {
        const int64_t e = std::min(n, s + window);
        int64_t inSpeech = 0;
        for (int64_t t = s; t < e; t += SpeakerEncoder::hop)
            inSpeech += speaking(t);
        // Speech must fill at least half of the nominal window, even where the audio ends sooner.
        // If the encoder's hop were 160 and the window 25600, 80 speaking frames would pass and 79
        // would not.
        if (inSpeech * SpeakerEncoder::hop * 2 < window)
            continue;
        // The mean covers the whole window, pauses included. The gain is a ratio of powers, as it
        // multiplies mel power and not samples; it is 0 for near silence.
        const float gain = loudnessGain((squaresTo(e) - squaresTo(s)) / static_cast<double>(e - s));
        if (gain == 0)
            continue;
        // The encoder takes starts in whole frames, while first keeps the exact sample for the
        // scoring. Both stay index for index with gains and the embedding rows.
        starts.push_back(s / SpeakerEncoder::hop);
        first.push_back(s);
        gains.push_back(gain);
    }
    if (starts.empty())
        return {};
    const std::vector<float> mel = encoder.melFrames(samples, n);
    const std::vector<float> rows = encoder.embedWindows(mel, frames, starts, gains);
    const int64_t E = encoder.embeddingSize(), W = static_cast<int64_t>(starts.size());

    // Cluster an even sample of the windows, then every window against the clusters' centres.
    const int64_t picked = std::min<int64_t>(W, clusteredWindows);
    std::vector<float> sample(static_cast<size_t>(picked * E));
    for (int64_t i = 0; i < picked; ++i) {
        // Spreads the picks over the whole track: 1500 windows and 600 picks give 0, 2, 5, 7 and
        // so on. Up to the cap, every window is picked.
        const int64_t from = i * W / picked;
        std::copy(rows.begin() + from * E, rows.begin() + (from + 1) * E, sample.begin() + i * E);
    }
    const std::vector<int> owner = agglomerate(sample, picked, E, speakerCount, settings.mergeSimilarity);
    // Closes the gaps in the cluster names, in order of appearance: owners 0, 0, 2, 0, 5 become
    // labels 0, 0, 1, 0, 2.
    std::map<int, int> numbered;
    std::vector<int> label(static_cast<size_t>(picked));
    for (int64_t i = 0; i < picked; ++i)
        label[static_cast<size_t>(i)] = numbered.emplace(owner[static_cast<size_t>(i)], static_cast<int>(numbered.size())).first->second;
    int k = static_cast<int>(numbered.size());
    std::vector<float> c = centres(sample, E, label, k);
    std::vector<int> all(static_cast<size_t>(W));
    // The first round also places the windows left out of the sample. Only the centres are carried
    // forward; the labels in all are dropped after the last round.
    for (int round = 0; round < 3; ++round) {
        for (int64_t i = 0; i < W; ++i)
            all[static_cast<size_t>(i)] = nearest(&rows[static_cast<size_t>(i * E)], c, E, k);
        c = centres(rows, E, all, k);
    }

    // Each step of speech takes the centre its covering windows are most like.
    const auto steps = static_cast<int64_t>(std::ceil(static_cast<double>(n) / rate / labelStep));
    std::vector<std::vector<float>> score(static_cast<size_t>(steps), std::vector<float>(static_cast<size_t>(k), 0.0f));
    for (int64_t i = 0; i < W; ++i) {
        const double from = static_cast<double>(first[static_cast<size_t>(i)]) / rate, to = from + static_cast<double>(window) / rate;
        std::vector<float> likeness(static_cast<size_t>(k));
        for (int j = 0; j < k; ++j)
            likeness[static_cast<size_t>(j)] = dot(&rows[static_cast<size_t>(i * E)], &c[static_cast<size_t>(j * E)], E);
        // A step touched only in part counts in full: a window from 0.25 s to 1.85 s adds to steps
        // 2 to 18. The bound on steps matters because a window may reach past the end of the
        // audio.
        for (auto s = static_cast<int64_t>(from / labelStep); s < steps && static_cast<double>(s) * labelStep < to; ++s)
            for (int j = 0; j < k; ++j)
                score[static_cast<size_t>(s)][static_cast<size_t>(j)] += likeness[static_cast<size_t>(j)];
    }
    std::vector<SpeakerSpan> spans;
    std::map<int, int> order;
    for (int64_t s = 0; s < steps; ++s) {
        // Speech is judged at the middle of the step. In a shortened last step that point can lie
        // past the audio, hence the clamp below.
        const auto mid = static_cast<int64_t>((static_cast<double>(s) + 0.5) * labelStep * rate);
        const auto &sc = score[static_cast<size_t>(s)];
        // A step that no kept window covers has only zero scores and stays unlabelled, even where
        // there is speech. There is at least one cluster here, so the maximum exists.
        if (!speaking(std::min(mid, n - 1)) || *std::max_element(sc.begin(), sc.end()) <= 0)
            continue;
        const int who = static_cast<int>(std::max_element(sc.begin(), sc.end()) - sc.begin());
        // Clusters are renumbered by their first labelled step, so one that never wins leaves no
        // gap in the numbers.
        const int speaker = order.emplace(who, static_cast<int>(order.size())).first->second;
        const double start = static_cast<double>(s) * labelStep, end = std::min(static_cast<double>(n) / rate, start + labelStep);
        // The two times come from different sums and may differ by rounding, so they are compared
        // with a tolerance. A skipped step leaves a gap of 0.1 s, which starts a new span.
        if (!spans.empty() && spans.back().speaker == speaker && std::abs(spans.back().end - start) < 1e-9)
            spans.back().end = end;
        else
            spans.push_back({start, end, speaker});
    }
    return spans;
}

VoicePrinter::VoicePrinter(const SpeakerEncoder &encoder) : m_encoder(encoder)
{
    // Rows of a seeded Gaussian matrix, each made orthogonal to the all-ones direction and to the
    // rows before it (Gram–Schmidt): the projection is fixed for every installation.
    const int64_t E = encoder.embeddingSize();
    // The all-ones direction and printSize rows are mutually orthogonal, which takes at least
    // printSize + 1 dimensions.
    if (E <= printSize)
        throw tensor::EngineError::invalidManifest("a speaker embedding of " + std::to_string(E) +
                                                   " values cannot make prints of " + std::to_string(printSize));
    // Prints are comparable only if made with the same matrix: changing this seed, the constants
    // below or the number of draws changes the rows.
    uint64_t state = 0x5eed5eedULL;
    auto next = [&state] {
        state += 0x9e3779b97f4a7c15ULL;
        uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        // Keeps the top 53 bits and divides by 2^53, giving a double in [0, 1).
        return static_cast<double>((z ^ (z >> 31)) >> 11) / 9007199254740992.0;
    };
    std::vector<std::vector<double>> basis;
    // Takes part only so that later rows are made orthogonal to it; it is not copied into the
    // projection.
    basis.push_back(std::vector<double>(static_cast<size_t>(E), 1.0 / std::sqrt(static_cast<double>(E))));
    while (static_cast<int64_t>(basis.size()) < printSize + 1) {
        std::vector<double> v(static_cast<size_t>(E));
        // Box–Muller: two uniform draws make one Gaussian value. The floor keeps the logarithm
        // finite when a draw is 0.
        for (auto &x : v)
            x = std::sqrt(-2.0 * std::log(std::max(next(), 1e-300))) * std::cos(2.0 * M_PI * next());
        // The second pass removes what rounding leaves of the earlier rows after the first.
        for (int pass = 0; pass < 2; ++pass)
            for (const auto &b : basis) {
                const double d = std::inner_product(v.begin(), v.end(), b.begin(), 0.0);
                for (size_t i = 0; i < v.size(); ++i)
                    v[i] -= d * b[i];
            }
        const double norm = std::sqrt(std::inner_product(v.begin(), v.end(), v.begin(), 0.0));
        for (auto &x : v)
            x /= norm;
        basis.push_back(std::move(v));
    }
    m_projection.reserve(static_cast<size_t>(printSize * E));
    // Starts at 1 to leave out the all-ones row. As the rest are orthogonal to it, adding one
    // constant to all values of an embedding leaves its print unchanged, up to rounding.
    for (size_t r = 1; r < basis.size(); ++r)
        for (const double x : basis[r])
            m_projection.push_back(static_cast<float>(x));
}

// Gives nothing for audio that is too short or near silent, or whose embedding or print has no
// length to scale.
std::optional<VoicePrinter::Embeddings> VoicePrinter::embeddings(const float *samples, int64_t n) const
{
    if (n < shortest)
        return std::nullopt;
    const int64_t E = m_encoder.embeddingSize();
    // Only the first longest samples count; anything after them is ignored.
    std::vector<float> embedding = m_encoder.embedUtterance(samples, std::min(n, longest));
    if (embedding.empty())
        return std::nullopt;
    std::vector<float> print(static_cast<size_t>(printSize));
    for (int64_t r = 0; r < printSize; ++r)
        print[static_cast<size_t>(r)] = dot(&m_projection[static_cast<size_t>(r * E)], embedding.data(), E);
    // Comes after the projection, because the move empties embedding. The print needs its own
    // scaling, since projecting onto fewer directions generally shortens a vector.
    auto unitEmbedding = unitLength(std::move(embedding));
    auto unitPrint = unitLength(std::move(print));
    if (!unitEmbedding || !unitPrint)
        return std::nullopt;
    return Embeddings{std::move(*unitEmbedding), std::move(*unitPrint)};
}

std::optional<std::vector<float>> VoicePrinter::voicePrint(const float *samples, int64_t n) const
{
    auto both = embeddings(samples, n);
    if (!both)
        return std::nullopt;
    // A member is not moved implicitly on return, so without the move the vector would be copied.
    return std::move(both->print);
}

} // namespace speaker

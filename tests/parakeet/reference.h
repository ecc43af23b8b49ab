/*
 * Recomputes the encoder's parts with plain loops over doubles, as a slow but readable yardstick
 * for the engine. Published loads the weights by name, and subsampling turns features into frames
 * of hidden width, which conformerLayer then takes one layer at a time, built from linear,
 * layerNorm, relativeAttention and convolutionModule. Matrices are flat vectors without their
 * sizes, so each caller passes rows and widths that must match the data. relativeError and
 * engineError are the helpers with which tests judge results and failures.
 */
#pragma once
// Plain references of the Parakeet network's parts, in double precision, read straight from the
// published tensors (their names and layouts), with nothing of the engine's layout or kernels:
// what the engine computes is compared with these.

#include "../speech/tempfolder.h"
#include "publishedmodel.h"

#include <tensor/errors.h>
#include <tensor/safetensors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace parakeettest {

using Matrix = std::vector<double>; // row-major

/// The published tensors of a folder, by name, as doubles.
class Published {
public:
    explicit Published(const std::filesystem::path &folder)
        : m_index(tensor::SafetensorsReader::readIndex(folder / "model.safetensors"))
    {
    }
    // Loads a tensor on first use and keeps it. The returned reference stays valid while other
    // tensors are loaded, because a std::map never moves its elements; callers rely on this when
    // they hold several weights at once.
    const std::vector<double> &operator[](const std::string &name)
    {
        auto it = m_values.find(name);
        if (it == m_values.end()) {
            const tensor::Tensor t = tensor::SafetensorsLoader::load(m_index, name).array;
            it = m_values.emplace(name, std::vector<double>(t.data(), t.data() + t.size())).first;
        }
        return it->second;
    }

private:
    tensor::SafetensorsIndex m_index;
    std::map<std::string, std::vector<double>> m_values;
};

/// Values rounded to 16-bit floats, so that the installed weights are the published ones exactly.
inline void roundToHalf(int64_t n, const std::string &, float *values)
{
    // The parameters fit the values hook of writePublished. For example, 0.1 becomes
    // 0.0999755859375, the nearest 16-bit float, and a second conversion to 16 bits leaves it
    // unchanged.
    for (int64_t i = 0; i < n; ++i)
        values[i] = tensor::halfToFloat(tensor::floatToHalf(values[i]));
}

/// y [rows, out] = x [rows, in] · Wᵀ (+ b) with W [out, in].
inline Matrix linear(const Matrix &x, int64_t rows, const std::vector<double> &w, int64_t out, int64_t in,
                     const std::vector<double> *b = nullptr)
{
    Matrix y(static_cast<size_t>(rows * out));
    for (int64_t r = 0; r < rows; ++r)
        for (int64_t o = 0; o < out; ++o) {
            // A null b means a layer without bias.
            double s = b ? (*b)[static_cast<size_t>(o)] : 0.0;
            for (int64_t i = 0; i < in; ++i)
                s += x[static_cast<size_t>(r * in + i)] * w[static_cast<size_t>(o * in + i)];
            y[static_cast<size_t>(r * out + o)] = s;
        }
    return y;
}

// Normalizes each row by itself, then applies the scale g and the shift b, both of n values. The
// variance is divided by n, not n - 1, and 1e-5 is added under the root, so a constant row gives b
// rather than a division by zero.
inline Matrix layerNorm(const Matrix &x, int64_t rows, int64_t n, const std::vector<double> &g, const std::vector<double> &b)
{
    Matrix y(x.size());
    for (int64_t r = 0; r < rows; ++r) {
        double mean = 0, var = 0;
        for (int64_t i = 0; i < n; ++i)
            mean += x[static_cast<size_t>(r * n + i)];
        mean /= static_cast<double>(n);
        for (int64_t i = 0; i < n; ++i)
            var += std::pow(x[static_cast<size_t>(r * n + i)] - mean, 2);
        var /= static_cast<double>(n);
        for (int64_t i = 0; i < n; ++i)
            y[static_cast<size_t>(r * n + i)] =
                (x[static_cast<size_t>(r * n + i)] - mean) / std::sqrt(var + 1e-5) * g[static_cast<size_t>(i)] + b[static_cast<size_t>(i)];
    }
    return y;
}

// x times sigmoid(x), written as one quotient. For a very negative x the exponential becomes
// infinite and the result goes to zero, not to NaN.
inline double silu(double x) { return x / (1.0 + std::exp(-x)); }
inline double sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }

/// Attention with relative positions, Transformer-XL style: score(i, j) = ((q_i + u)·k_j +
/// (q_i + w)·p_{T−1−i+j}) / √d over every head, p [2T − 1, heads·d].
inline Matrix relativeAttention(const Matrix &q, const Matrix &k, const Matrix &v, const Matrix &p,
                                const std::vector<double> &u, const std::vector<double> &w, int64_t T, int64_t heads,
                                int64_t d)
{
    // Each head owns d neighbouring columns of every row, so head h starts at column h * d in q,
    // k, v, p and the output alike.
    const int64_t D = heads * d;
    Matrix out(static_cast<size_t>(T * D), 0.0);
    for (int64_t h = 0; h < heads; ++h)
        for (int64_t i = 0; i < T; ++i) {
            std::vector<double> s(static_cast<size_t>(T));
            double top = -1e300;
            for (int64_t j = 0; j < T; ++j) {
                double ac = 0, bd = 0;
                for (int64_t c = 0; c < d; ++c) {
                    const double qi = q[static_cast<size_t>(i * D + h * d + c)];
                    ac += (qi + u[static_cast<size_t>(h * d + c)]) * k[static_cast<size_t>(j * D + h * d + c)];
                    // Row T - 1 - i + j of p belongs to the distance i - j, in the order that
                    // positions writes. With T = 3, i = 2 and j = 0 take row 0, distance 2; i = 0
                    // and j = 2 take row 4, distance -2. Changing the order in one place breaks
                    // the other.
                    bd += (qi + w[static_cast<size_t>(h * d + c)]) * p[static_cast<size_t>((T - 1 - i + j) * D + h * d + c)];
                }
                s[static_cast<size_t>(j)] = (ac + bd) / std::sqrt(static_cast<double>(d));
                top = std::max(top, s[static_cast<size_t>(j)]);
            }
            double sum = 0;
            // Softmax with the largest score subtracted first: the largest term is exactly 1, so
            // the exponentials can't overflow and the sum is never zero. The scores are replaced
            // by their exponentials as they are summed.
            for (double &x : s)
                sum += (x = std::exp(x - top));
            for (int64_t j = 0; j < T; ++j)
                for (int64_t c = 0; c < d; ++c)
                    out[static_cast<size_t>(i * D + h * d + c)] +=
                        s[static_cast<size_t>(j)] / sum * v[static_cast<size_t>(j * D + h * d + c)];
        }
    return out;
}

/// The sinusoidal encodings of the distances T − 1 … −(T − 1).
inline Matrix positions(int64_t T, int64_t D)
{
    // One row for each distance between two of T frames, 2T - 1 in all: T = 3 gives 2, 1, 0, -1,
    // -2.
    Matrix pe(static_cast<size_t>((2 * T - 1) * D));
    for (int64_t r = 0; r < 2 * T - 1; ++r)
        for (int64_t c = 0; c < D; ++c) {
            // Columns go in pairs that share a frequency, sine in the even one and cosine in the
            // odd one. With D = 4, columns 0 and 1 use 1, and columns 2 and 3 use 0.01.
            const double f = std::pow(10000.0, -static_cast<double>(c - c % 2) / static_cast<double>(D));
            const double a = static_cast<double>(T - 1 - r) * f;
            pe[static_cast<size_t>(r * D + c)] = c % 2 ? std::cos(a) : std::sin(a);
        }
    return pe;
}

/// A published 2-D convolution over [channels][rows][bands] (NCHW without N), 3 × 3, stride 2,
/// padding 1, `groups` 1 or the channel count.
inline std::vector<double> conv3x3(const std::vector<double> &x, int64_t cin, int64_t rows, int64_t bands,
                                   const std::vector<double> &w, const std::vector<double> &b, int64_t cout, bool depthwise)
{
    // Half the size, rounded up: 5 rows give 3. PublishedShape::bands counts the same way.
    const int64_t R = (rows - 1) / 2 + 1, B = (bands - 1) / 2 + 1;
    std::vector<double> y(static_cast<size_t>(cout * R * B));
    for (int64_t o = 0; o < cout; ++o)
        for (int64_t r = 0; r < R; ++r)
            for (int64_t f = 0; f < B; ++f) {
                double s = b[static_cast<size_t>(o)];
                // A depthwise output reads only the input channel of its own number; otherwise all
                // cin channels are summed.
                for (int64_t i = depthwise ? o : 0; i < (depthwise ? o + 1 : cin); ++i)
                    for (int64_t kt = 0; kt < 3; ++kt)
                        for (int64_t kf = 0; kf < 3; ++kf) {
                            // The kernel is centred on input cell (2r, 2f). At r = 0 its first row
                            // falls on -1, and skipping such cells equals padding with zeros.
                            const int64_t t = 2 * r - 1 + kt, g = 2 * f - 1 + kf;
                            if (t < 0 || t >= rows || g < 0 || g >= bands)
                                continue;
                            // A depthwise kernel has one input channel, shape [C, 1, 3, 3], so
                            // output o starts at o * 9; a full one has cin kernels of 9 weights
                            // for each output.
                            const int64_t wi = depthwise ? (o * 9 + kt * 3 + kf) : ((o * cin + i) * 9 + kt * 3 + kf);
                            s += w[static_cast<size_t>(wi)] * x[static_cast<size_t>((i * rows + t) * bands + g)];
                        }
                y[static_cast<size_t>((o * R + r) * B + f)] = s;
            }
    return y;
}

/// The subsampling of features [frames, mels]: its output [T, hidden].
inline Matrix subsampling(Published &pub, const PublishedShape &s, const std::vector<float> &features, int64_t frames)
{
    const std::string sub = "encoder.subsampling.layers.";
    std::vector<double> x(static_cast<size_t>(frames * s.mels)); // one channel [frames][mels]
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = features[i];
    int64_t rows = frames, bands = s.mels, channels = 1;
    auto relu = [](std::vector<double> &v) {
        for (double &e : v)
            e = std::max(0.0, e);
    };
    x = conv3x3(x, 1, rows, bands, pub[sub + "0.weight"], pub[sub + "0.bias"], s.channels, false);
    relu(x);
    channels = s.channels;
    // rows and bands are updated only after the convolution, which needs the sizes of its input.
    // With three stages, 10 frames become 5, 3, then 2.
    rows = (rows - 1) / 2 + 1;
    bands = (bands - 1) / 2 + 1;
    for (int64_t i = 1; i < s.stages(); ++i) {
        const std::string dw = sub + std::to_string(3 * i - 1), pw = sub + std::to_string(3 * i);
        // No activation stands between the depthwise and the pointwise step; the ReLU comes once,
        // after the pair.
        x = conv3x3(x, channels, rows, bands, pub[dw + ".weight"], pub[dw + ".bias"], channels, true);
        rows = (rows - 1) / 2 + 1;
        bands = (bands - 1) / 2 + 1;
        // Pointwise: over channels at every cell.
        std::vector<double> y(x.size());
        const auto &w = pub[pw + ".weight"], &b = pub[pw + ".bias"];
        for (int64_t o = 0; o < channels; ++o)
            for (int64_t cell = 0; cell < rows * bands; ++cell) {
                double acc = b[static_cast<size_t>(o)];
                for (int64_t c = 0; c < channels; ++c)
                    acc += w[static_cast<size_t>(o * channels + c)] * x[static_cast<size_t>(c * rows * bands + cell)];
                y[static_cast<size_t>(o * rows * bands + cell)] = acc;
            }
        x = y;
        relu(x);
    }
    // [channels][rows][bands] → each row's channels × bands (channel-major) into the linear layer.
    Matrix flat(static_cast<size_t>(rows * channels * bands));
    // The order inside a row matters, because the linear layer's columns are tied to it: all bands
    // of channel 0, then all of channel 1. With 2 bands, channel 1 starts at column 2.
    for (int64_t r = 0; r < rows; ++r)
        for (int64_t c = 0; c < channels; ++c)
            for (int64_t f = 0; f < bands; ++f)
                flat[static_cast<size_t>((r * channels + c) * bands + f)] = x[static_cast<size_t>((c * rows + r) * bands + f)];
    return linear(flat, rows, pub["encoder.subsampling.linear.weight"], s.hidden, channels * bands,
                  &pub["encoder.subsampling.linear.bias"]);
}

/// The convolution module of layer l on x [T, D]: pointwise, GLU, depthwise, batch norm, SiLU,
/// pointwise.
inline Matrix convolutionModule(Published &pub, const PublishedShape &s, int l, const Matrix &x, int64_t T)
{
    const std::string p = "encoder.layers." + std::to_string(l) + ".conv.";
    const int64_t D = s.hidden, K = s.convKernel;
    // A convolution with kernel 1 is a linear map at each frame, and its weights [out, in, 1] lie
    // in memory just as [out, in], so linear can apply them.
    const Matrix h = linear(x, T, pub[p + "pointwise_conv1.weight"], 2 * D, D);
    Matrix g(static_cast<size_t>(T * D));
    // The gated linear unit: the first D columns, each multiplied by the sigmoid of the column D
    // places further on.
    for (int64_t t = 0; t < T; ++t)
        for (int64_t c = 0; c < D; ++c)
            g[static_cast<size_t>(t * D + c)] = h[static_cast<size_t>(t * 2 * D + c)] * sigmoid(h[static_cast<size_t>(t * 2 * D + D + c)]);
    const auto &w = pub[p + "depthwise_conv.weight"];
    // The stored statistics are used, not those of x, so a frame's normalization doesn't depend on
    // the other frames.
    const auto &gamma = pub[p + "norm.weight"], &beta = pub[p + "norm.bias"], &mean = pub[p + "norm.running_mean"],
               &var = pub[p + "norm.running_var"];
    Matrix y(static_cast<size_t>(T * D));
    for (int64_t t = 0; t < T; ++t)
        for (int64_t c = 0; c < D; ++c) {
            double acc = 0;
            for (int64_t k = 0; k < K; ++k) {
                // The kernel is centred on frame t, with zeros beyond both ends. K = 5 reads t - 2
                // to t + 2, so T frames go in and T come out; this centring takes an odd K.
                const int64_t src = t - (K - 1) / 2 + k;
                if (src >= 0 && src < T)
                    acc += w[static_cast<size_t>(c * K + k)] * g[static_cast<size_t>(src * D + c)];
            }
            const double n = (acc - mean[static_cast<size_t>(c)]) / std::sqrt(var[static_cast<size_t>(c)] + 1e-5) *
                    gamma[static_cast<size_t>(c)] + beta[static_cast<size_t>(c)];
            y[static_cast<size_t>(t * D + c)] = silu(n);
        }
    return linear(y, T, pub[p + "pointwise_conv2.weight"], D, D);
}

/// One conformer layer of x [T, D].
inline Matrix conformerLayer(Published &pub, const PublishedShape &s, int l, Matrix x, int64_t T)
{
    const std::string p = "encoder.layers." + std::to_string(l) + ".";
    const int64_t D = s.hidden, F = s.feedForward, n = T * D;
    // Each block works on a normalized copy and adds its result to x itself, which is not
    // normalized until the end.
    auto norm = [&](const Matrix &m, const std::string &name) {
        return layerNorm(m, T, D, pub[p + name + ".weight"], pub[p + name + ".bias"]);
    };
    // Captures x by reference, so each call reads what the earlier blocks have added; the order of
    // the calls below is part of the result. Only half of the output is added, as a conformer
    // layer has two such blocks around attention and convolution.
    auto feedForward = [&](const std::string &ff, const std::string &normName) {
        Matrix h = linear(norm(x, normName), T, pub[p + ff + ".linear1.weight"], F, D);
        for (double &e : h)
            e = silu(e);
        const Matrix y = linear(h, T, pub[p + ff + ".linear2.weight"], D, F);
        for (int64_t i = 0; i < n; ++i)
            x[static_cast<size_t>(i)] += 0.5 * y[static_cast<size_t>(i)];
    };
    feedForward("feed_forward1", "norm_feed_forward1");
    {
        const Matrix a = norm(x, "norm_self_att");
        const std::string at = p + "self_attn.";
        const Matrix q = linear(a, T, pub[at + "q_proj.weight"], D, D), k = linear(a, T, pub[at + "k_proj.weight"], D, D),
                     v = linear(a, T, pub[at + "v_proj.weight"], D, D);
        // The encodings go through their own projection without bias and have 2T - 1 rows, not T.
        const Matrix pos = linear(positions(T, D), 2 * T - 1, pub[at + "relative_k_proj.weight"], D, D);
        const Matrix o = linear(relativeAttention(q, k, v, pos, pub[at + "bias_u"], pub[at + "bias_v"], T, s.heads, D / s.heads),
                                T, pub[at + "o_proj.weight"], D, D);
        for (int64_t i = 0; i < n; ++i)
            x[static_cast<size_t>(i)] += o[static_cast<size_t>(i)];
    }
    {
        const Matrix c = convolutionModule(pub, s, l, norm(x, "norm_conv"), T);
        for (int64_t i = 0; i < n; ++i)
            x[static_cast<size_t>(i)] += c[static_cast<size_t>(i)];
    }
    feedForward("feed_forward2", "norm_feed_forward2");
    return norm(x, "norm_out");
}

/// The largest |a − b| relative to the largest |b| (at least 1).
template <class A, class B>
double relativeError(const A &a, const B &b, size_t n)
{
    // Starting the scale at 1 makes the error absolute for small values: a difference of 0.02
    // counts as 0.02 if the largest |b| is 0.5, but as 0.005 if it is 4. Both a and b must hold at
    // least n values.
    double err = 0, scale = 1;
    for (size_t i = 0; i < n; ++i) {
        err = std::max(err, std::fabs(static_cast<double>(a[i]) - static_cast<double>(b[i])));
        scale = std::max(scale, std::fabs(static_cast<double>(b[i])));
    }
    return err / scale;
}

using TempDir = speechtest::TempFolder;

/// The engine error that f throws; a failure when it throws none.
template <typename F>
tensor::EngineError engineError(F &&f)
{
    try {
        f();
    } catch (const tensor::EngineError &e) {
        return e;
    } catch (const std::exception &e) {
        // Both failure paths still return an error object, as the caller expects a value. The test
        // is marked as failed and goes on, so later checks on that object may fail as well.
        ADD_FAILURE() << "not an EngineError: " << e.what();
        return tensor::EngineError::notImplemented("another error");
    }
    ADD_FAILURE() << "no EngineError";
    return tensor::EngineError::notImplemented("none");
}

/// The test's published shape: small, every part present.
inline PublishedShape smallShape()
{
    // Only the front end differs from the defaults: a window of 200 samples fits the transform of
    // 256, and a hop of 160 gives 100 frames per second at 16 kHz. The network's own sizes stay at
    // their small defaults.
    PublishedShape s;
    s.fftSize = 256;
    s.windowLength = 200;
    s.hopLength = 160;
    return s;
}

} // namespace parakeettest

/*
 * Builds the bytes of a legacy PyTorch file in memory, from plain tensor descriptions. Small
 * helpers emit single pickle values; torchFile strings them into five pickles, each closed by a
 * STOP dot, and appends the raw storages. A tensor's index in the input is its storage key, so the
 * state, the key list and the storage data must keep one order. Shapes, strides and offsets are
 * written unchecked, which lets a test describe a view that its storage cannot hold.
 */
#pragma once
// Writes PyTorch files in the legacy layout, as the published speaker model is written: the
// tests' and the fuzz seeds' fixtures. Each tensor has a storage of its own unless `shared`.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace speaker::test {

struct FileTensor {
    std::string name;
    std::vector<int64_t> shape;
    // The whole storage, which may hold more elements than the shape covers; the offset counts
    // elements into it.
    std::vector<float> values;
    std::vector<int64_t> stride = {}; // empty: row-major
    int64_t offset = 0;
};

struct TorchFileOptions {
    // Changes only the declared type: the data is still written as four-byte floats.
    std::string storageType = "torch\nFloatStorage\n";
    int protocol = 2;
    bool littleEndian = true;
    bool underModelState = true;
};

inline std::string binUnicode(const std::string &s)
{
    std::string out = "X";
    // The length counts UTF-8 bytes, not characters. It is copied in host order, and pickle
    // expects little-endian.
    const auto n = static_cast<uint32_t>(s.size());
    out.append(reinterpret_cast<const char *>(&n), 4);
    return out + s;
}

inline std::string binInt(int64_t v)
{
    // The opcode takes four bytes, so values must fit in 32 signed bits.
    const auto n = static_cast<int32_t>(v);
    std::string out = "J";
    out.append(reinterpret_cast<const char *>(&n), 4);
    return out;
}

inline std::string intTuple(const std::vector<int64_t> &values)
{
    std::string out = "(";
    for (const int64_t v : values)
        out += binInt(v);
    return out + "t";
}

inline std::string torchFile(const std::vector<FileTensor> &tensors, const TorchFileOptions &options = {})
{
    const std::string proto = std::string("\x80") + static_cast<char>(options.protocol);
    std::string out;
    out += proto + "\x8a\x0a" + std::string("\x6c\xfc\x9c\x46\xf9\x20\x6a\xa8\x50\x19", 10) + ".";
    out += proto + "M\xe9\x03.";
    out += proto + "}(" + binUnicode("little_endian") + (options.littleEndian ? "\x88" : "\x89") + "u.";
    std::string state = "ccollections\nOrderedDict\n)R(";
    for (size_t i = 0; i < tensors.size(); ++i) {
        const FileTensor &t = tensors[i];
        std::vector<int64_t> stride = t.stride;
        if (stride.empty()) {
            stride.resize(t.shape.size());
            int64_t s = 1;
            for (size_t d = t.shape.size(); d-- > 0;) {
                // Works from the last dimension back: shape {2, 3} gives stride 1, then 3, so {3,
                // 1}.
                stride[d] = s;
                s *= t.shape[d];
            }
        }
        state += binUnicode(t.name) + "ctorch._utils\n_rebuild_tensor_v2\n(";
        // The persistent id names the storage by type, key, device and element count; Q then turns
        // that tuple into the storage object.
        state += "(" + binUnicode("storage") + "c" + options.storageType + binUnicode(std::to_string(i)) +
                 binUnicode("cpu") + binInt(static_cast<int64_t>(t.values.size())) + "NtQ";
        // The rebuilder's last arguments are requires_grad and the empty backward hooks. The
        // "\x89" stays a separate literal because a following "cc" would be read as part of the
        // hex escape.
        state += binInt(t.offset) + intTuple(t.shape) + intTuple(stride) + "\x89" + "ccollections\nOrderedDict\n)R" + "tR";
    }
    state += "u";
    // The state already closes its own dict with "u"; the second "u" here closes the outer one.
    if (options.underModelState)
        out += proto + "}(" + binUnicode("step") + binInt(7) + binUnicode("model_state") + state + "u.";
    else
        out += proto + state + ".";
    out += proto + "](";
    for (size_t i = 0; i < tensors.size(); ++i)
        out += binUnicode(std::to_string(i));
    out += "e.";
    for (const FileTensor &t : tensors) {
        const auto count = static_cast<int64_t>(t.values.size());
        // Each storage starts with its element count in eight bytes, and the floats follow
        // directly.
        out.append(reinterpret_cast<const char *>(&count), 8);
        out.append(reinterpret_cast<const char *>(t.values.data()), t.values.size() * 4);
    }
    return out;
}

/// An encoder of the published one's layout at a small width: `layers` LSTM layers of `hidden`
/// units over 40 mel bands, a projection to 256 values; weights from a fixed generator.
inline std::vector<FileTensor> smallEncoder(int layers = 2, int64_t hidden = 8)
{
    uint32_t state = 12345;
    // The state is shared by all calls, so reordering or resizing one tensor changes the weights
    // of those after it.
    auto values = [&state](int64_t n, float scale) {
        std::vector<float> v(static_cast<size_t>(n));
        for (auto &x : v) {
            state = state * 1664525u + 1013904223u;
            // The top 24 bits divided by 2^23 lie in [0, 2); subtracting 1 gives [-scale, scale)
            // after scaling.
            x = scale * (static_cast<float>(state >> 8) / 8388608.0f - 1.0f);
        }
        return v;
    };
    std::vector<FileTensor> out;
    out.push_back({"similarity_weight", {1}, {10.0f}});
    for (int l = 0; l < layers; ++l) {
        const std::string n = std::to_string(l);
        const int64_t in = l == 0 ? 40 : hidden;
        // The rows stack the LSTM's four gates, hence 4 * hidden: with hidden 2 the first layer's
        // matrix is 8 by 40.
        out.push_back({"lstm.weight_ih_l" + n, {4 * hidden, in}, values(4 * hidden * in, 0.5f)});
        out.push_back({"lstm.weight_hh_l" + n, {4 * hidden, hidden}, values(4 * hidden * hidden, 0.5f)});
        out.push_back({"lstm.bias_ih_l" + n, {4 * hidden}, values(4 * hidden, 0.1f)});
        out.push_back({"lstm.bias_hh_l" + n, {4 * hidden}, values(4 * hidden, 0.1f)});
    }
    out.push_back({"linear.weight", {256, hidden}, values(256 * hidden, 0.5f)});
    out.push_back({"linear.bias", {256}, values(256, 0.1f)});
    return out;
}

} // namespace speaker::test

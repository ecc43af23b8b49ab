#pragma once
// The tensors of a PyTorch file in the legacy (non-zip) layout, read without running anything
// from it: the four pickles (magic number, protocol, system facts, the object) and the storage
// key list are read by a small pickle machine that knows only the opcodes of nested dicts,
// lists, tuples, numbers, text and three globals (OrderedDict, the tensor rebuilder and the
// float storage), which it treats as data. Any other opcode or global, a byte order other
// than little-endian, a non-contiguous tensor or one outside its storage is
// EngineError::invalidManifest; nothing is imported or called.
//
//   auto tensors = speaker::readTorchTensors(bytes);   // "lstm.weight_ih_l0" → [1024, 40]

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace speaker {

struct TorchTensor {
    std::vector<int64_t> shape;
    std::vector<float> values;
};

/// The state dict of the file: the dict under "model_state" where the object holds one, else
/// the object itself; every entry must be a float tensor.
std::map<std::string, TorchTensor> readTorchTensors(std::string_view file);

} // namespace speaker

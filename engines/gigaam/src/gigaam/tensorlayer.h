#pragma once
// The tensor layer's names as the GigaAM network spells them: its error and weight store keep
// the library's own names, the rest is the layer's.

#include <tensor/errors.h>
#include <tensor/safetensors.h>
#include <tensor/tensor.h>

namespace gigaam {

using tensor::ComputePool;
using tensor::FunctionRef;
using tensor::HalfTensorView;
using tensor::PackedWeight;
using tensor::SafetensorsIndex;
using tensor::SafetensorsTensorInfo;
using tensor::ScratchBuffer;
using tensor::Tensor;
using GigaAMError = tensor::EngineError;
using GigaAMTensorStore = tensor::TensorStore;
namespace ops = tensor::ops;

} // namespace gigaam

"""The Parakeet TDT encoder as a PyTorch module, built from the published config.json and
model.safetensors alone, for exporting the same network to ONNX and timing it in ONNX Runtime.

Features [1, frames, mels] in, encoded frames [1, T, hidden] out, as the engine computes them:
the subsampling (a 3 x 3 convolution of stride 2 and ReLU, then per further stage a depthwise
3 x 3 convolution of stride 2, a pointwise one and ReLU; each frame's channels x bands into a
linear layer), then the conformer layers: half feed-forward, self-attention with relative
positions (Transformer-XL style, biases u and v), the convolution module (pointwise, GLU,
depthwise with batch norm, SiLU, pointwise), half feed-forward, output norm.

With half_weights the matrices are rounded to 16-bit floats (still computed in F32), so that the
network is exactly the one the engine holds, whose products read fp16 weights.
"""

import json
import math
import struct

import numpy as np
import torch
from torch import nn
from torch.nn import functional as F


def read_safetensors(path, prefix="encoder."):
    """The F32/F16 tensors of a safetensors file whose names start with prefix, as F32 tensors."""
    with open(path, "rb") as f:
        n = struct.unpack("<Q", f.read(8))[0]
        header = json.loads(f.read(n))
        base = 8 + n
        out = {}
        for name, info in header.items():
            if name == "__metadata__" or not name.startswith(prefix) or info["dtype"] not in ("F32", "F16"):
                continue  # batch norms' step counters (I64) take no part
            dtype = {"F32": np.float32, "F16": np.float16}[info["dtype"]]
            b, e = info["data_offsets"]
            f.seek(base + b)
            arr = np.frombuffer(f.read(e - b), dtype=dtype).reshape(info["shape"]).astype(np.float32)
            out[name] = torch.from_numpy(arr.copy())
    return out


def positions(T, width):
    """Sinusoidal encodings of the distances T - 1 down to -(T - 1), [2T - 1, width]."""
    distance = np.arange(T - 1, -T, -1, dtype=np.float64)[:, None]
    freq = np.exp(-math.log(10000.0) * np.arange(0, width, 2, dtype=np.float64) / width)[None, :]
    pe = np.zeros((2 * T - 1, width), dtype=np.float64)
    pe[:, 0::2] = np.sin(distance * freq)
    pe[:, 1::2] = np.cos(distance * freq)
    return torch.from_numpy(pe.astype(np.float32))


class FeedForward(nn.Module):
    def __init__(self, d, f):
        super().__init__()
        self.linear1 = nn.Linear(d, f, bias=False)
        self.linear2 = nn.Linear(f, d, bias=False)

    def forward(self, x):
        return self.linear2(F.silu(self.linear1(x)))


class RelativeAttention(nn.Module):
    def __init__(self, d, heads):
        super().__init__()
        self.heads, self.dk = heads, d // heads
        self.q_proj = nn.Linear(d, d, bias=False)
        self.k_proj = nn.Linear(d, d, bias=False)
        self.v_proj = nn.Linear(d, d, bias=False)
        self.o_proj = nn.Linear(d, d, bias=False)
        self.relative_k_proj = nn.Linear(d, d, bias=False)
        self.bias_u = nn.Parameter(torch.zeros(heads, self.dk))
        self.bias_v = nn.Parameter(torch.zeros(heads, self.dk))

    def forward(self, x, pos):
        T = x.shape[1]
        H, dk = self.heads, self.dk

        def split(t):  # [1, n, D] -> [H, n, dk]
            return t.reshape(t.shape[1], H, dk).transpose(0, 1)

        k, v, p = split(self.k_proj(x)), split(self.v_proj(x)), split(self.relative_k_proj(pos))
        q = self.q_proj(x).reshape(T, H, dk)
        qu = (q + self.bias_u).transpose(0, 1)
        qv = (q + self.bias_v).transpose(0, 1)
        content = torch.matmul(qu, k.transpose(1, 2))  # [H, T, T]
        full = torch.matmul(qv, p.transpose(1, 2))  # [H, T, 2T - 1], column c: distance T - 1 - c
        # Row i takes columns T - 1 - i ... 2T - 2 - i: a zero column on the left, read as
        # 2T rows of T, shifts each row by one more than the last.
        shifted = F.pad(full, (1, 0)).reshape(H, 2 * T, T)[:, 1:].reshape(H, T, 2 * T - 1)[:, :, :T]
        scores = (content + shifted) * (1.0 / math.sqrt(dk))
        att = torch.matmul(torch.softmax(scores, dim=-1), v)  # [H, T, dk]
        return self.o_proj(att.transpose(0, 1).reshape(1, T, H * dk))


class ConvolutionModule(nn.Module):
    def __init__(self, d, kernel):
        super().__init__()
        self.pointwise_conv1 = nn.Linear(d, 2 * d, bias=False)
        self.depthwise_conv = nn.Conv1d(d, d, kernel, padding=(kernel - 1) // 2, groups=d, bias=False)
        self.norm = nn.BatchNorm1d(d, eps=1e-5)
        self.pointwise_conv2 = nn.Linear(d, d, bias=False)

    def forward(self, x):
        h = F.glu(self.pointwise_conv1(x), dim=-1).transpose(1, 2)  # [1, D, T]
        h = F.silu(self.norm(self.depthwise_conv(h))).transpose(1, 2)
        return self.pointwise_conv2(h)


class ConformerLayer(nn.Module):
    def __init__(self, d, f, heads, kernel):
        super().__init__()
        self.norm_feed_forward1 = nn.LayerNorm(d, eps=1e-5)
        self.feed_forward1 = FeedForward(d, f)
        self.norm_self_att = nn.LayerNorm(d, eps=1e-5)
        self.self_attn = RelativeAttention(d, heads)
        self.norm_conv = nn.LayerNorm(d, eps=1e-5)
        self.conv = ConvolutionModule(d, kernel)
        self.norm_feed_forward2 = nn.LayerNorm(d, eps=1e-5)
        self.feed_forward2 = FeedForward(d, f)
        self.norm_out = nn.LayerNorm(d, eps=1e-5)

    def forward(self, x, pos):
        x = x + 0.5 * self.feed_forward1(self.norm_feed_forward1(x))
        x = x + self.self_attn(self.norm_self_att(x), pos)
        x = x + self.conv(self.norm_conv(x))
        x = x + 0.5 * self.feed_forward2(self.norm_feed_forward2(x))
        return self.norm_out(x)


class Subsampling(nn.Module):
    def __init__(self, mels, channels, factor, d):
        super().__init__()
        stages = int(round(math.log2(factor)))
        layers = [nn.Conv2d(1, channels, 3, stride=2, padding=1), nn.ReLU()]
        bands = (mels - 1) // 2 + 1
        for _ in range(1, stages):
            layers += [nn.Conv2d(channels, channels, 3, stride=2, padding=1, groups=channels),
                       nn.Conv2d(channels, channels, 1), nn.ReLU()]
            bands = (bands - 1) // 2 + 1
        self.layers = nn.Sequential(*layers)
        self.linear = nn.Linear(channels * bands, d)

    def forward(self, features):  # [1, frames, mels]
        x = self.layers(features.unsqueeze(1))  # [1, C, T, bands]
        x = x.permute(0, 2, 1, 3)  # each frame's channels x bands, channel-major
        return self.linear(x.reshape(1, x.shape[1], -1))


class Encoder(nn.Module):
    def __init__(self, config):
        super().__init__()
        e = config["encoder_config"]
        d = e["hidden_size"]
        self.subsampling = Subsampling(e["num_mel_bins"], e["subsampling_conv_channels"],
                                       e["subsampling_factor"], d)
        self.layers = nn.ModuleList(
            ConformerLayer(d, e["intermediate_size"], e["num_attention_heads"], e["conv_kernel_size"])
            for _ in range(e["num_hidden_layers"]))
        self.scale = math.sqrt(d) if e.get("scale_input") else None

    def forward(self, features, pos):
        """pos: positions(T, hidden) of the window's T encoded frames, [1, 2T - 1, hidden]. An input
        rather than a constant, as the engine makes them once per length but projects them in
        every window: a constant would let the exporter fold each layer's position projection."""
        x = self.subsampling(features)
        if self.scale is not None:
            x = x * self.scale
        for layer in self.layers:
            x = layer(x, pos)
        return x


def encoded_frames(config, frames):
    T = frames
    for _ in range(int(round(math.log2(config["encoder_config"]["subsampling_factor"])))):
        T = (T - 1) // 2 + 1
    return T


def load_encoder(config_path, weights_path, half_weights=True):
    with open(config_path) as f:
        config = json.load(f)
    model = Encoder(config)
    weights = {k[len("encoder."):]: v for k, v in read_safetensors(weights_path).items()}
    expected = model.state_dict()
    for name, value in weights.items():
        # The products' matrices (linear layers and pointwise convolutions, whose second axis is
        # an input width); taps of one input channel and the attention's biases stay F32.
        if half_weights and value.dim() >= 2 and value.shape[1] != 1 and not name.endswith(("bias_u", "bias_v")):
            value = value.half().float()
        weights[name] = value.reshape(expected[name].shape) if name in expected else value
    missing, unexpected = model.load_state_dict(weights, strict=False)
    missing = [m for m in missing if not m.endswith("num_batches_tracked")]
    if missing or unexpected:
        raise ValueError(f"weights do not fit the network: missing {missing}, unexpected {unexpected}")
    return model.eval()

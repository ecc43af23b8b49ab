"""PyTorch reference of the GigaAM v3 network (conformer encoder, RNN-T head, greedy decoding,
log-mel front), written from the model description. Used to generate the test fixtures
(make_fixtures.py) and by the benchmark to time the same network in PyTorch.

Run only with Debian's PyTorch: /usr/bin/python3.
"""

import json
import math
import struct

import torch
import torch.nn.functional as F


# ---- safetensors ------------------------------------------------------------------------

def write_safetensors(path, tensors, dtype="F16"):
    """tensors: dict name -> float tensor; stored as F16 (or F32 per-name when dtype is a dict)."""
    header = {}
    blobs = []
    offset = 0
    for name in sorted(tensors):
        t = tensors[name].detach().contiguous()
        kind = dtype[name] if isinstance(dtype, dict) else dtype
        if kind == "F16":
            data = t.to(torch.float16).numpy().tobytes()
        else:
            data = t.to(torch.float32).numpy().tobytes()
        header[name] = {"dtype": kind, "shape": list(t.shape), "data_offsets": [offset, offset + len(data)]}
        blobs.append(data)
        offset += len(data)
    raw = json.dumps(header).encode()
    with open(path, "wb") as f:
        f.write(struct.pack("<Q", len(raw)))
        f.write(raw)
        for b in blobs:
            f.write(b)


# ---- random weights ---------------------------------------------------------------------

def random_model(d=768, heads=16, layers=16, ff=3072, sub_channels=768, dec_hidden=320, joint_hidden=320,
                 num_classes=1025, embed_rows=None, seed=0, blank_bias=0.0):
    """Weights of the whole network under their checkpoint names, rounded to F16 values."""
    g = torch.Generator().manual_seed(seed)

    def u(*shape, fan_in):
        bound = 1.0 / math.sqrt(fan_in)
        return (torch.rand(*shape, generator=g) * 2 - 1) * bound

    w = {}
    w["model.encoder.pre_encode.conv.0.weight"] = u(sub_channels, 64, 5, fan_in=64 * 5)
    w["model.encoder.pre_encode.conv.0.bias"] = u(sub_channels, fan_in=64 * 5)
    w["model.encoder.pre_encode.conv.2.weight"] = u(d, sub_channels, 5, fan_in=sub_channels * 5)
    w["model.encoder.pre_encode.conv.2.bias"] = u(d, fan_in=sub_channels * 5)
    for i in range(layers):
        p = f"model.encoder.layers.{i}"
        for norm in ("norm_feed_forward1", "norm_self_att", "norm_conv", "norm_feed_forward2", "norm_out"):
            w[f"{p}.{norm}.weight"] = 1.0 + 0.1 * u(d, fan_in=1)
            w[f"{p}.{norm}.bias"] = 0.1 * u(d, fan_in=1)
        for f in ("feed_forward1", "feed_forward2"):
            w[f"{p}.{f}.linear1.weight"] = u(ff, d, fan_in=d)
            w[f"{p}.{f}.linear1.bias"] = u(ff, fan_in=d)
            w[f"{p}.{f}.linear2.weight"] = u(d, ff, fan_in=ff)
            w[f"{p}.{f}.linear2.bias"] = u(d, fan_in=ff)
        for lin in ("linear_q", "linear_k", "linear_v", "linear_out"):
            w[f"{p}.self_attn.{lin}.weight"] = u(d, d, fan_in=d)
            w[f"{p}.self_attn.{lin}.bias"] = u(d, fan_in=d)
        w[f"{p}.conv.pointwise_conv1.weight"] = u(2 * d, d, 1, fan_in=d)
        w[f"{p}.conv.pointwise_conv1.bias"] = u(2 * d, fan_in=d)
        w[f"{p}.conv.depthwise_conv.weight"] = u(d, 1, 5, fan_in=5)
        w[f"{p}.conv.depthwise_conv.bias"] = u(d, fan_in=5)
        w[f"{p}.conv.batch_norm.weight"] = 1.0 + 0.1 * u(d, fan_in=1)
        w[f"{p}.conv.batch_norm.bias"] = 0.1 * u(d, fan_in=1)
        w[f"{p}.conv.pointwise_conv2.weight"] = u(d, d, 1, fan_in=d)
        w[f"{p}.conv.pointwise_conv2.bias"] = u(d, fan_in=d)
    rows = embed_rows if embed_rows is not None else num_classes
    h = dec_hidden
    w["model.head.decoder.embed.weight"] = torch.randn(rows, h, generator=g) * 0.5
    w["model.head.decoder.lstm.weight_ih_l0"] = u(4 * h, h, fan_in=h)
    w["model.head.decoder.lstm.weight_hh_l0"] = u(4 * h, h, fan_in=h)
    w["model.head.decoder.lstm.bias_ih_l0"] = u(4 * h, fan_in=h)
    w["model.head.decoder.lstm.bias_hh_l0"] = u(4 * h, fan_in=h)
    w["model.head.joint.enc.weight"] = u(joint_hidden, d, fan_in=d)
    w["model.head.joint.enc.bias"] = u(joint_hidden, fan_in=d)
    w["model.head.joint.pred.weight"] = u(joint_hidden, h, fan_in=h)
    w["model.head.joint.pred.bias"] = u(joint_hidden, fan_in=h)
    w["model.head.joint.joint_net.1.weight"] = u(num_classes, joint_hidden, fan_in=joint_hidden) * 4
    bias = u(num_classes, fan_in=joint_hidden)
    bias[num_classes - 1] += blank_bias
    w["model.head.joint.joint_net.1.bias"] = bias
    return {k: v.to(torch.float16).to(torch.float32) for k, v in w.items()}


# ---- front end --------------------------------------------------------------------------

def log_mel(samples, window, filterbank, n_fft=320, hop=160):
    """samples [N] float32 -> [64, frames] (band-major)."""
    frames = samples.unfold(0, n_fft, hop) * window  # [frames, n_fft]
    k = torch.arange(n_fft // 2 + 1, dtype=torch.float64)[:, None]
    n = torch.arange(n_fft, dtype=torch.float64)[None, :]
    angle = (k * n) * 2.0 * math.pi / n_fft
    cos = torch.cos(angle).to(torch.float32)
    sin = torch.sin(angle).to(torch.float32)
    re = frames @ cos.T
    im = -(frames @ sin.T)
    power = re * re + im * im
    mel = power @ filterbank.T  # [frames, 64]
    return torch.log(torch.clamp(mel, 1e-9, 1e9)).T.contiguous()


# ---- encoder ----------------------------------------------------------------------------

def rotary_tables(length, d, base=5000):
    half = d // 2
    j = torch.arange(d, dtype=torch.float64)
    a = torch.where(j < half, torch.zeros_like(j), torch.full_like(j, half))
    inv = 1.0 / (float(base) ** ((2 * j - 2 * a) / d))
    angle = torch.arange(length, dtype=torch.float64)[:, None] * inv[None, :]
    return torch.cos(angle).to(torch.float32), torch.sin(angle).to(torch.float32)


def rotate(y, cos, sin):
    """y [L, H, d]; cos, sin [L, d]."""
    d = y.shape[-1]
    y1, y2 = y[..., : d // 2], y[..., d // 2:]
    rotated = torch.cat([-y2, y1], dim=-1)
    return y * cos[:, None, :] + rotated * sin[:, None, :]


def self_attention(x, w, p, heads, base=5000):
    """x [T, D]: rotation on the input, then the projections."""
    T, D = x.shape
    d = D // heads
    cos, sin = rotary_tables(T, d, base)
    r = rotate(x.reshape(T, heads, d), cos, sin).reshape(T, D)
    q = F.linear(r, w[p + ".linear_q.weight"], w[p + ".linear_q.bias"])
    k = F.linear(r, w[p + ".linear_k.weight"], w[p + ".linear_k.bias"])
    v = F.linear(x, w[p + ".linear_v.weight"], w[p + ".linear_v.bias"])
    q = q.reshape(T, heads, d).transpose(0, 1)
    k = k.reshape(T, heads, d).transpose(0, 1)
    v = v.reshape(T, heads, d).transpose(0, 1)
    scores = q @ (k.transpose(1, 2) * (1.0 / math.sqrt(d)))
    out = torch.softmax(scores, dim=-1) @ v  # [H, T, d]
    out = out.transpose(0, 1).reshape(T, D)
    return F.linear(out, w[p + ".linear_out.weight"], w[p + ".linear_out.bias"])


def layer_norm(x, w, p, eps=1e-5):
    return F.layer_norm(x, (x.shape[-1],), w[p + ".weight"], w[p + ".bias"], eps)


def conv_module(x, w, p):
    """x [T, D] channels-last; the convolutions run in PyTorch's [1, C, T] layout."""
    D = x.shape[1]
    h = x.T[None]  # [1, D, T]
    h = F.conv1d(h, w[p + ".pointwise_conv1.weight"], w[p + ".pointwise_conv1.bias"])
    h = F.glu(h, dim=1)
    h = F.conv1d(h, w[p + ".depthwise_conv.weight"], w[p + ".depthwise_conv.bias"], padding=2, groups=D)
    h = F.layer_norm(h[0].T, (D,), w[p + ".batch_norm.weight"], w[p + ".batch_norm.bias"], 1e-5)
    h = F.silu(h).T[None]
    h = F.conv1d(h, w[p + ".pointwise_conv2.weight"], w[p + ".pointwise_conv2.bias"])
    return h[0].T


def feed_forward(x, w, p):
    h = F.silu(F.linear(x, w[p + ".linear1.weight"], w[p + ".linear1.bias"]))
    return F.linear(h, w[p + ".linear2.weight"], w[p + ".linear2.bias"])


def conformer_layer(x, w, i, heads):
    p = f"model.encoder.layers.{i}"
    r = x + 0.5 * feed_forward(layer_norm(x, w, p + ".norm_feed_forward1"), w, p + ".feed_forward1")
    r = r + self_attention(layer_norm(r, w, p + ".norm_self_att"), w, p + ".self_attn", heads)
    r = r + conv_module(layer_norm(r, w, p + ".norm_conv"), w, p + ".conv")
    r = r + 0.5 * feed_forward(layer_norm(r, w, p + ".norm_feed_forward2"), w, p + ".feed_forward2")
    return layer_norm(r, w, p + ".norm_out")


def encoder(features, w, layers, heads):
    """features [64, T] -> [D, T'] and the outputs of every layer."""
    h = features[None]  # [1, 64, T]
    h = F.relu(F.conv1d(h, w["model.encoder.pre_encode.conv.0.weight"], w["model.encoder.pre_encode.conv.0.bias"],
                        stride=2, padding=2))
    h = F.relu(F.conv1d(h, w["model.encoder.pre_encode.conv.2.weight"], w["model.encoder.pre_encode.conv.2.bias"],
                        stride=2, padding=2))
    x = h[0].T  # [T', D]
    outs = []
    for i in range(layers):
        x = conformer_layer(x, w, i, heads)
        outs.append(x)
    return x.T.contiguous(), outs


# ---- RNN-T ------------------------------------------------------------------------------

def lstm_step(x, h, c, w):
    """One LSTM step with the gate order input, forget, cell, output (PyTorch's)."""
    g = (F.linear(x, w["model.head.decoder.lstm.weight_ih_l0"], w["model.head.decoder.lstm.bias_ih_l0"]) +
         F.linear(h, w["model.head.decoder.lstm.weight_hh_l0"], w["model.head.decoder.lstm.bias_hh_l0"]))
    i, f, u, o = g.chunk(4, dim=-1)
    c2 = torch.sigmoid(f) * c + torch.sigmoid(i) * torch.tanh(u)
    h2 = torch.sigmoid(o) * torch.tanh(c2)
    return h2, c2


def joint(e, dec, w):
    a = F.linear(e, w["model.head.joint.enc.weight"], w["model.head.joint.enc.bias"])
    b = F.linear(dec, w["model.head.joint.pred.weight"], w["model.head.joint.pred.bias"])
    v = F.linear(F.relu(a + b), w["model.head.joint.joint_net.1.weight"], w["model.head.joint.joint_net.1.bias"])
    return v - torch.logsumexp(v, dim=-1, keepdim=True)


def greedy(encoded, w, blank, max_symbols=10, hidden=320):
    """encoded [D, T'] -> tokens, and the smallest margin between the best two scores seen."""
    frames = encoded.T
    h = torch.zeros(hidden)
    c = torch.zeros(hidden)
    token = None
    cached = None
    tokens = []
    margin = float("inf")
    for t in range(frames.shape[0]):
        for _ in range(max_symbols):
            if cached is None:
                x = torch.zeros(hidden) if token is None else w["model.head.decoder.embed.weight"][token]
                cached = lstm_step(x, h, c, w)
            lp = joint(frames[t], cached[0], w)
            top = torch.topk(lp, 2).values
            margin = min(margin, float(top[0] - top[1]))
            best = int(torch.argmax(lp))
            if best == blank:
                break
            tokens.append(best)
            h, c = cached
            token = best
            cached = None
    return tokens, margin

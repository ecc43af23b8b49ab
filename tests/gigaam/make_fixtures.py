#!/usr/bin/python3
"""Regenerates the committed fixtures of the GigaAM engine tests:

  fixtures/ops.safetensors   single operations (convolutions, layer norm, LSTM step, rotary
                             attention, joint, log-softmax) with their PyTorch results
  fixtures/small_model/      a small random network of the engine's structure (F16 weights,
                             vocabulary, window, filterbank) and expected.safetensors with the
                             audio, its log-mel features, the encoder output and the tokens

Needs Debian's PyTorch: /usr/bin/python3 tests/gigaam/make_fixtures.py
"""

import json
import math
import os
import sys

import torch
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gigaam_reference as ref  # noqa: E402

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")

# Small network: same structure as the full one, every width cut down.
SMALL = dict(d=32, heads=4, layers=2, ff=64, sub_channels=32, dec_hidden=16, joint_hidden=16, num_classes=17)


def mel_filterbank(n_mels=64, n_fft=320, rate=16000):
    def hz_to_mel(f):
        return 2595.0 * math.log10(1.0 + f / 700.0)

    def mel_to_hz(m):
        return 700.0 * (10 ** (m / 2595.0) - 1.0)

    bins = n_fft // 2 + 1
    freqs = torch.linspace(0, rate / 2, bins, dtype=torch.float64)
    points = [mel_to_hz(hz_to_mel(0) + (hz_to_mel(rate / 2) - hz_to_mel(0)) * i / (n_mels + 1))
              for i in range(n_mels + 2)]
    fb = torch.zeros(n_mels, bins, dtype=torch.float64)
    for m in range(n_mels):
        lo, mid, hi = points[m], points[m + 1], points[m + 2]
        up = (freqs - lo) / (mid - lo)
        down = (hi - freqs) / (hi - mid)
        fb[m] = torch.clamp(torch.minimum(up, down), min=0)
    return fb.to(torch.float32)


def ops_fixture():
    g = torch.Generator().manual_seed(7)
    t = {}
    # Convolutions: input channels-last [T, C]; weights in PyTorch's [out, in/groups, kernel].
    x = torch.randn(13, 6, generator=g)
    t["conv.x"] = x
    cases = [("a", 5, 3, 1, 0, 1), ("b", 5, 5, 2, 2, 1), ("c", 6, 5, 1, 2, 6), ("d", 4, 3, 2, 1, 2)]
    for name, cout, k, stride, pad, groups in cases:
        w = torch.randn(cout, 6 // groups, k, generator=g) * 0.5
        b = torch.randn(cout, generator=g)
        y = F.conv1d(x.T[None], w, b, stride=stride, padding=pad, groups=groups)[0].T
        t[f"conv.{name}.weight"] = w
        t[f"conv.{name}.bias"] = b
        t[f"conv.{name}.y"] = y.contiguous()
    # Layer norm.
    x = torch.randn(7, 24, generator=g) * 3 + 1
    w = torch.randn(24, generator=g)
    b = torch.randn(24, generator=g)
    t["ln.x"], t["ln.weight"], t["ln.bias"] = x, w, b
    t["ln.y"] = F.layer_norm(x, (24,), w, b, 1e-5)
    # LSTM step through torch's own cell (gate order input, forget, cell, output).
    hidden = 8
    cell = torch.nn.LSTMCell(hidden, hidden)
    embed = torch.randn(5, hidden, generator=g)
    with torch.no_grad():
        for p in cell.parameters():
            p.copy_(torch.randn(p.shape, generator=g) * 0.5)
    h0 = torch.randn(hidden, generator=g)
    c0 = torch.randn(hidden, generator=g)
    with torch.no_grad():
        h1, c1 = cell(embed[3][None], (h0[None], c0[None]))
        hz, cz = cell(torch.zeros(1, hidden), (torch.zeros(1, hidden), torch.zeros(1, hidden)))
    t["model.head.decoder.embed.weight"] = embed
    t["model.head.decoder.lstm.weight_ih_l0"] = cell.weight_ih.detach()
    t["model.head.decoder.lstm.weight_hh_l0"] = cell.weight_hh.detach()
    t["model.head.decoder.lstm.bias_ih_l0"] = cell.bias_ih.detach()
    t["model.head.decoder.lstm.bias_hh_l0"] = cell.bias_hh.detach()
    t["lstm.h0"], t["lstm.c0"], t["lstm.h1"], t["lstm.c1"] = h0, c0, h1[0], c1[0]
    t["lstm.hz"], t["lstm.cz"] = hz[0], cz[0]
    # Rotary self-attention: 2 heads of width 4 over 6 frames.
    D, heads, T = 8, 2, 6
    w = {}
    for lin in ("linear_q", "linear_k", "linear_v", "linear_out"):
        w[f"att.{lin}.weight"] = torch.randn(D, D, generator=g) * 0.5
        w[f"att.{lin}.bias"] = torch.randn(D, generator=g) * 0.1
    x = torch.randn(T, D, generator=g)
    t.update(w)
    t["att.x"] = x
    t["att.y"] = ref.self_attention(x, w, "att", heads)
    cos, sin = ref.rotary_tables(T, 4)
    t["rotary.cos"], t["rotary.sin"] = cos, sin
    # Joint network and log-softmax.
    jw = {
        "model.head.joint.enc.weight": torch.randn(4, 6, generator=g),
        "model.head.joint.enc.bias": torch.randn(4, generator=g),
        "model.head.joint.pred.weight": torch.randn(4, hidden, generator=g),
        "model.head.joint.pred.bias": torch.randn(4, generator=g),
        "model.head.joint.joint_net.1.weight": torch.randn(5, 4, generator=g),
        "model.head.joint.joint_net.1.bias": torch.randn(5, generator=g),
    }
    t.update(jw)
    e = torch.randn(6, generator=g)
    t["joint.e"], t["joint.dec"] = e, h1[0]
    t["joint.y"] = ref.joint(e, h1[0], jw)
    x = torch.randn(33, generator=g) * 10
    t["logsoftmax.x"], t["logsoftmax.y"] = x, torch.log_softmax(x, dim=0)
    ref.write_safetensors(os.path.join(HERE, "ops.safetensors"), t, dtype="F32")


def small_model():
    folder = os.path.join(HERE, "small_model")
    os.makedirs(folder, exist_ok=True)
    w = ref.random_model(seed=3, blank_bias=2.5, **SMALL)
    ref.write_safetensors(os.path.join(folder, "weights.fp16.safetensors"), w, dtype="F16")
    manifest = {
        "name": "gigaam-v3-small-test", "bundle_id": "test.gigaam.small", "source_model": "random",
        "source_revision": "fixture", "architecture": "conformer-rnnt", "precision": "fp16",
        "runtime": "cpu", "sample_rate": 16000, "channels": 1,
        "weights_file": "weights.fp16.safetensors", "tokenizer_file": "tokenizer.model",
        "target_platforms": ["linux"],
    }
    with open(os.path.join(folder, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=2)
    pieces = ["<unk>", "\u2581при", "вет", "\u2581мир", "\u2581как", "\u2581де", "ла", "\u2581", "а",
              "\u2581да", "<s>", "</s>", "\u2581не", "т", "о", "\u2581ну"]
    with open(os.path.join(folder, "tokenizer_vocab.json"), "w") as f:
        json.dump({"pieces": pieces, "unk_id": 0, "bos_id": 10, "eos_id": 11, "pad_id": None}, f, ensure_ascii=False)
    # Only the folder of "tokenizer.model" is used; an empty file stands in for it.
    open(os.path.join(folder, "tokenizer.model"), "wb").close()
    window = torch.hann_window(320, periodic=True)
    fb = mel_filterbank()
    window.numpy().astype("<f4").tofile(os.path.join(folder, "hann_window.f32.bin"))
    fb.numpy().astype("<f4").tofile(os.path.join(folder, "mel_filterbank_mel_freq.f32.bin"))

    g = torch.Generator().manual_seed(11)
    n = 9600
    time = torch.arange(n, dtype=torch.float64) / 16000
    audio = (0.3 * torch.sin(2 * math.pi * 220 * time) + 0.2 * torch.sin(2 * math.pi * 1330 * time * (1 + time))
             ).to(torch.float32) + 0.05 * torch.randn(n, generator=g)
    mel = ref.log_mel(audio, window, fb)
    encoded, layers = ref.encoder(mel, w, SMALL["layers"], SMALL["heads"])
    tokens, margin = ref.greedy(encoded, w, blank=SMALL["num_classes"] - 1, hidden=SMALL["dec_hidden"])
    print(f"small model: mel {list(mel.shape)}, encoded {list(encoded.shape)}, {len(tokens)} tokens, "
          f"smallest top-2 margin {margin:.4f}")
    expected = {"audio": audio, "mel": mel, "encoded": encoded, "layer0": layers[0],
                "tokens": torch.tensor(tokens, dtype=torch.float32)}
    ref.write_safetensors(os.path.join(folder, "expected.safetensors"), expected, dtype="F32")


if __name__ == "__main__":
    torch.manual_seed(0)
    with torch.inference_mode():
        ops_fixture()
        small_model()

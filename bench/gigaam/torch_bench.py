#!/usr/bin/python3
"""Times the same GigaAM network in PyTorch (Debian's, CPU) on one window of audio.

  OMP_NUM_THREADS=n OPENBLAS_NUM_THREADS=n /usr/bin/python3 torch_bench.py WEIGHTS FOLDER AUDIO.f32 n repeat

Prints one JSON line: thread count, min, median and mean seconds of encoder + greedy decoding
(and min and median of the encoder and of the decoding alone), tokens and peak resident memory. Both thread pools of PyTorch are held to
n threads (intra-op n, inter-op 1) so that they do not compete with OpenBLAS's. gigaam_bench runs
it with OMP_WAIT_POLICY=PASSIVE and glibc keeping freed memory, the settings PyTorch is fastest
with on these machines.
"""

import json
import os
import resource
import statistics
import struct
import sys
import time

import numpy as np
import torch

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "gigaam"))
import gigaam_reference as ref  # noqa: E402


def read_safetensors(path):
    with open(path, "rb") as f:
        n = struct.unpack("<Q", f.read(8))[0]
        header = json.loads(f.read(n))
        data = f.read()
    out = {}
    for name, info in header.items():
        if name == "__metadata__":
            continue
        b, e = info["data_offsets"]
        dtype = {"F16": np.float16, "F32": np.float32}[info["dtype"]]
        arr = np.frombuffer(data[b:e], dtype=dtype).reshape(info["shape"]).astype(np.float32)
        out[name] = torch.from_numpy(arr.copy())
    return out


def main():
    weights_path, folder, audio_path, threads, repeat = sys.argv[1:6]
    threads, repeat = int(threads), int(repeat)
    torch.set_num_threads(threads)
    torch.set_num_interop_threads(1)
    w = read_safetensors(weights_path)
    window = torch.from_numpy(np.fromfile(os.path.join(folder, "hann_window.f32.bin"), dtype="<f4").copy())
    fb = torch.from_numpy(np.fromfile(os.path.join(folder, "mel_filterbank_mel_freq.f32.bin"), dtype="<f4")
                          .reshape(64, 161).copy())
    audio = torch.from_numpy(np.fromfile(audio_path, dtype="<f4").copy())
    totals, encoders, decodes = [], [], []
    tokens = []
    with torch.inference_mode():
        for i in range(repeat + 1):
            t0 = time.perf_counter()
            mel = ref.log_mel(audio, window, fb)
            encoded, _ = ref.encoder(mel, w, 16, 16)
            t1 = time.perf_counter()
            tokens, _ = ref.greedy(encoded, w, blank=1024)
            t2 = time.perf_counter()
            if i > 0:  # the first run warms up
                totals.append(t2 - t0)
                encoders.append(t1 - t0)
                decodes.append(t2 - t1)
    print(json.dumps({
        "threads": threads, "min": min(totals), "median": statistics.median(totals),
        "mean": sum(totals) / len(totals),
        "encoder_min": min(encoders), "encoder_median": statistics.median(encoders),
        "decode_min": min(decodes), "decode_median": statistics.median(decodes), "tokens": len(tokens),
        "peak_rss_mb": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0,
        "torch": torch.__version__, "intra_threads": torch.get_num_threads(),
    }))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Parakeet's encoder in the engine against ONNX Runtime on the same network, in one run.

  taskset -c 9-14 bench/parakeet/ort_bench.py [--build build] [--threads 1,2,4,6] [--repeat 3]
      [--rounds 2] [--paths avx512,avx2] [--lock FILE] [--audio FILE] [--venv DIR] [--stages]

The network is encoder_torch.py's description of the published configuration and weights
(BUILD/parakeet-published, the files the engine installs from; the matrices rounded to the
16 bits the engine holds them in), exported once with torch.onnx (Debian's python3-torch) and
kept in the cache folder. parakeet_bench runs the installed engine (BUILD/parakeet-model) on a
20 s window and writes the window's features and encoder output; then for each thread count in
turn, --rounds times over, the engine runs on every kernel path asked (--repeat windows after a
warm-up one), measuring the FMA peak of as many threads and of that width beside it, and ONNX
Runtime runs the same features with its best CPU settings (every graph optimisation, intra-op
threads set, one inter-op thread, sequential execution), each run in a fresh process, so that
a load that drifts over the run weighs on both alike. With --lock, each thread count's rounds
hold an exclusive flock on FILE, which others measuring on the same cores take too. ONNX
Runtime's output is checked against the engine's (the largest difference relative to the
largest value). One table is printed: seconds (median of every window of every round, and the
best), the share of the FMA peak (the best of the count's rounds; of the engine's count of the
window's work, 329 GFLOP at 20 s; ONNX Runtime scores every distance of the positions and so
does a little more), ONNX Runtime's time over the engine's, and how far their outputs lie apart.
With --stages, the engine's breakdown by parts of its first round at each count follows.

ONNX Runtime comes from PyPI into a virtual environment outside the repository (it sees the
system's torch and numpy); it only ever serves this benchmark.
"""

import argparse
import contextlib
import fcntl
import hashlib
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time
import venv
from pathlib import Path

HERE = Path(__file__).resolve().parent
ORT_PACKAGES = ["onnxruntime==1.32.0"]
# The engine's output and ONNX Runtime's differ by the order of F32 sums only.
TOLERANCE = 2e-3
# What export() hands torch.onnx beside the network (part of the cached file's key).
EXPORT_SETTINGS = "opset 17, constant folding, inputs features and positions"


def default_venv():
    cache = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return Path(cache) / "vesko-bench" / "ort-venv"


def cache_folder():
    cache = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return Path(cache) / "vesko-bench" / "parakeet-onnx"


def ensure_venv(venv_dir, argv):
    """Re-runs this script in the environment that has ONNX Runtime, making it first."""
    try:
        import onnxruntime  # noqa: F401
        import torch  # noqa: F401
        return
    except ImportError:
        pass
    python = venv_dir / "bin" / "python"
    stamp = venv_dir / "vesko-packages.txt"
    wanted = "\n".join(ORT_PACKAGES) + "\n"
    if not python.exists() or not stamp.exists() or stamp.read_text() != wanted:
        print(f"making the ONNX Runtime environment in {venv_dir}", file=sys.stderr)
        venv.EnvBuilder(with_pip=True, clear=True, system_site_packages=True).create(venv_dir)
        subprocess.run([str(python), "-m", "pip", "install", "--quiet", *ORT_PACKAGES], check=True)
        stamp.write_text(wanted)
    if Path(sys.prefix).resolve() == venv_dir.resolve():
        sys.exit(f"{venv_dir} has no working ONNX Runtime and PyTorch (apt-get install python3-torch)")
    os.execv(str(python), [str(python), str(Path(__file__).resolve()), *argv])


def export(published, frames, out):
    """The ONNX file of the published encoder for windows of `frames` feature frames."""
    import torch

    sys.path.insert(0, str(HERE))
    import encoder_torch

    config = json.loads((published / "config.json").read_text())
    mels, d = config["encoder_config"]["num_mel_bins"], config["encoder_config"]["hidden_size"]
    model = encoder_torch.load_encoder(published / "config.json", published / "model.safetensors")
    pos = encoder_torch.positions(encoder_torch.encoded_frames(config, frames), d).unsqueeze(0)
    out.parent.mkdir(parents=True, exist_ok=True)
    with torch.no_grad():
        torch.onnx.export(model, (torch.zeros(1, frames, mels), pos), str(out), input_names=["features", "positions"],
                          output_names=["encoded"], opset_version=17, do_constant_folding=True)


def onnx_file(published, frames):
    key = hashlib.sha256()
    for f in (HERE / "encoder_torch.py", published / "config.json"):
        key.update(f.read_bytes())
    key.update(EXPORT_SETTINGS.encode())
    st = (published / "model.safetensors").stat()
    key.update(f"{st.st_size} {st.st_mtime_ns} {frames}".encode())
    path = cache_folder() / key.hexdigest()[:16] / "encoder.onnx"
    if not (path.parent / "done").exists():
        t0 = time.perf_counter()
        print(f"exporting the encoder to {path}", file=sys.stderr)
        subprocess.run([sys.executable, str(Path(__file__).resolve()), "--export", str(published), str(frames),
                        str(path)], check=True)
        (path.parent / "done").write_text("")
        print(f"exported in {time.perf_counter() - t0:.0f} s", file=sys.stderr)
    return path


def time_ort(path, dump, threads, repeat):
    """One JSON line: ONNX Runtime's seconds at `threads` and its output's distance from the engine's."""
    import numpy as np
    import onnxruntime as ort

    sys.path.insert(0, str(HERE))
    import encoder_torch

    window = json.loads((dump / "window.json").read_text())
    features = np.fromfile(dump / "features.f32", dtype="<f4").reshape(1, window["frames"], window["mels"])
    engine = np.fromfile(dump / "encoded.f32", dtype="<f4").reshape(window["encoded_frames"], window["hidden"])
    inputs = {"features": features,
              "positions": encoder_torch.positions(window["encoded_frames"], window["hidden"]).unsqueeze(0).numpy()}
    so = ort.SessionOptions()
    so.graph_optimization_level = ort.GraphOptimizationLevel.ORT_ENABLE_ALL
    so.execution_mode = ort.ExecutionMode.ORT_SEQUENTIAL
    so.intra_op_num_threads = threads
    so.inter_op_num_threads = 1
    t0 = time.perf_counter()
    session = ort.InferenceSession(str(path), so, providers=["CPUExecutionProvider"])
    load = time.perf_counter() - t0
    times = []
    out = None
    for i in range(repeat + 1):  # the first run warms up
        t0 = time.perf_counter()
        out = session.run(["encoded"], inputs)[0]
        if i > 0:
            times.append(time.perf_counter() - t0)
    diff = float(np.abs(out[0] - engine).max())
    scale = max(1.0, float(np.abs(engine).max()))
    print(json.dumps({"threads": threads, "times": times, "relative_error": diff / scale, "load": load,
                      "version": ort.__version__}))


LINE = re.compile(r"^\s*(\d+) threads: encoder ([\d.]+) s \(best ([\d.]+)\), ([\d.]+) GFLOP/s = +(\d+) % of the "
                  r"(\S+) FMA peak \(([\d.]+) GFLOP/s\)")
WINDOWS = re.compile(r"^\s*encoder windows \(s\):((?: [\d.]+)*)$")


def run_engine(bench, model, path, threads, repeat, dump, audio, stages=False):
    cmd = [str(bench), "--model", str(model), "--threads", ",".join(map(str, threads)), "--repeat", str(repeat)]
    if dump:
        cmd += ["--dump", str(dump)]
    if audio:
        cmd += ["--audio", str(audio)]
    if stages:
        cmd += ["--stages"]
    env = dict(os.environ, VESKO_GEMM=path)
    out = subprocess.run(cmd, env=env, check=True, capture_output=True, text=True).stdout
    rows, cpu, current = {}, "", None
    for line in out.splitlines():
        if line.startswith("CPU "):
            cpu = line[4:].split("; kernels")[0]
        m = LINE.match(line)
        if m:
            current = int(m.group(1))
            rows[current] = {"times": [], "width": m.group(6), "peak": float(m.group(7)), "stages": []}
            continue
        w = WINDOWS.match(line)
        if w and current is not None:
            rows[current]["times"] = [float(t) for t in w.group(1).split()]
        elif current is not None and line.startswith("    ") and "encoder on its CPU time" not in line:
            rows[current]["stages"].append(line)
    if not rows:
        sys.exit(f"parakeet_bench printed no encoder times:\n{out}")
    return rows, cpu


@contextlib.contextmanager
def held(lock):
    """An exclusive flock on `lock` (none without one)."""
    if not lock:
        yield
        return
    with open(lock, "a") as f:
        fcntl.flock(f, fcntl.LOCK_EX)
        try:
            yield
        finally:
            fcntl.flock(f, fcntl.LOCK_UN)


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--export":
        export(Path(sys.argv[2]), int(sys.argv[3]), Path(sys.argv[4]))
        return
    if len(sys.argv) > 1 and sys.argv[1] == "--time-ort":
        time_ort(Path(sys.argv[2]), Path(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]))
        return
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", type=Path, default=HERE.parent.parent / "build")
    parser.add_argument("--threads", default="1,2,4,6")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--lock", type=Path)
    parser.add_argument("--stages", action="store_true")
    parser.add_argument("--paths", default="avx512,avx2")
    parser.add_argument("--audio", type=Path)
    parser.add_argument("--venv", type=Path, default=default_venv())
    args = parser.parse_args()
    ensure_venv(args.venv, sys.argv[1:])
    threads = [int(t) for t in args.threads.split(",")]
    paths = args.paths.split(",")
    published, model = args.build / "parakeet-published", args.build / "parakeet-model"
    bench = args.build / "bench" / "parakeet_bench"
    for p in (published / "model.safetensors", model, bench):
        if not p.exists():
            sys.exit(f"{p} is missing: build parakeet_bench and run the parakeet_realmodel_test first")

    with tempfile.TemporaryDirectory(prefix="parakeet-ort-") as tmp:
        dump = Path(tmp)
        # The window's features and the engine's output first, for the export's length and the check.
        run_engine(bench, model, paths[0], threads[:1], 0, dump, args.audio)
        window = json.loads((dump / "window.json").read_text())
        onnx = onnx_file(published, window["frames"])
        # Each thread count's runs in rounds of the engine's paths and ONNX Runtime, so that a
        # machine whose load drifts weighs on the engine and on ONNX Runtime alike.
        engine, ort_rows, cpu = {p: {} for p in paths}, {}, ""
        for n in threads:
            with held(args.lock):
                for r in range(max(1, args.rounds)):
                    for path in paths:
                        rows, cpu = run_engine(bench, model, path, [n], args.repeat, None, args.audio,
                                               args.stages and r == 0)
                        row = engine[path].setdefault(n, {"times": [], "peak": 0.0, "stages": []})
                        row["times"] += rows[n]["times"]
                        row["peak"] = max(row["peak"], rows[n]["peak"])
                        row["width"] = rows[n]["width"]
                        row["stages"] = row["stages"] or rows[n]["stages"]
                    out = subprocess.run([sys.executable, str(Path(__file__).resolve()), "--time-ort", str(onnx),
                                          str(dump), str(n), str(args.repeat)], check=True, capture_output=True,
                                         text=True).stdout
                    o = json.loads(out.strip().splitlines()[-1])
                    prior = ort_rows.setdefault(n, dict(o, times=[], relative_error=0.0))
                    prior["times"] += o["times"]
                    prior["relative_error"] = max(prior["relative_error"], o["relative_error"])
        gflop = window["gflop"]
        for row in [*ort_rows.values(), *(r for p in paths for r in engine[p].values())]:
            row["median"], row["best"] = statistics.median(row["times"]), min(row["times"])
        for p in paths:
            for row in engine[p].values():
                row["share"] = 100 * gflop / row["median"] / row["peak"]

    version = next(iter(ort_rows.values()))["version"]
    print(f"Parakeet TDT 0.6B encoder, one {window['frames'] // 100} s window ({gflop:.1f} GFLOP), CPU {cpu}; "
          f"affinity {len(os.sched_getaffinity(0))} cpus; {os.getloadavg()[0]:.2f} load at the end")
    # ONNX Runtime picks its kernels by the CPU alone: its share is of the widest peak measured.
    widest = max(paths, key=lambda p: engine[p][threads[0]]["width"])
    print(f"seconds: median of {args.rounds} rounds of {args.repeat} after a warm-up (best); % of the FMA peak of "
          f"as many threads and of the path's width, measured in the same run; ONNX Runtime {version} against the "
          f"{engine[widest][threads[0]]['width']} peak")
    header = ["threads"]
    for path in paths:
        header += [f"engine {path}", "% peak"]
    header += [f"ORT {version}", "% peak"] + [f"ORT / {p}" for p in paths] + ["ORT - engine"]
    rows = []
    for n in threads:
        o = ort_rows[n]
        row = [str(n)]
        for path in paths:
            e = engine[path][n]
            row += [f"{e['median']:.3f} ({e['best']:.3f})", f"{e['share']:.0f}"]
        row += [f"{o['median']:.3f} ({o['best']:.3f})", f"{100 * gflop / o['median'] / engine[widest][n]['peak']:.0f}"]
        row += [f"{o['median'] / engine[p][n]['median']:.2f}x" for p in paths]
        row += [f"{o['relative_error']:.1e}" + ("" if o["relative_error"] <= TOLERANCE else " TOO FAR")]
        rows.append(row)
    widths = [max(len(h), *(len(r[i]) for r in rows)) for i, h in enumerate(header)]
    print(" | ".join(h.rjust(w) for h, w in zip(header, widths)))
    print("-|-".join("-" * w for w in widths))
    for r in rows:
        print(" | ".join(c.rjust(w) for c, w in zip(r, widths)))
    print("peaks (GFLOP/s): " + "; ".join(
        f"{p} " + ", ".join(f"{n}: {engine[p][n]['peak']:.0f}" for n in threads) for p in paths))
    for p in paths:
        for n in threads:
            if engine[p][n]["stages"]:
                print(f"engine {p}, {n} threads, by parts:")
                print("\n".join(engine[p][n]["stages"]))
    if any(o["relative_error"] > TOLERANCE for o in ort_rows.values()):
        sys.exit(f"ONNX Runtime's output is further than {TOLERANCE} from the engine's: not the same network")


if __name__ == "__main__":
    main()

"""Text-to-speech voices for the recognition benchmarks' recordings.

A voice is named "<kind>:<name>":
  festival:msu_ru_nsh_clunits   Festival's Russian voice (Debian: festival, festvox-ru)
  espeak-ng:ru+f3[@150]         an espeak-ng voice or variant, at words a minute after "@"
  piper:en_US-ljspeech-medium   a Piper voice from the model hub, run by the piper-tts package

Every voice gives the same WAV for the same text: Festival and espeak-ng have no randomness,
and Piper's noise comes from a fixed seed in a fresh one-thread session for every text.
Piper and its model come from PyPI and the hub into a virtual environment of the caller's
choice (outside the repository); the voices only ever serve the benchmarks.
"""

import concurrent.futures
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import venv
import wave
from pathlib import Path

# The versions the recordings were made with: another onnxruntime may round differently.
PIPER_PACKAGES = [
    "piper-tts==1.8.0",
    "onnxruntime==1.32.0",
    "onnx==1.24.0",
    "numpy==2.4.6",
    "huggingface_hub==2.8.0",
]
PIPER_REPOSITORY = "rhasspy/piper-voices"
PIPER_REVISION = "787e2bde51f316fdd6727dbe37b765f37c766413"
# Folder in the repository, then (bytes, SHA-256) of the model and of its configuration.
PIPER_VOICES = {
    "en_US-ljspeech-medium": (
        "en/en_US/ljspeech/medium",
        (63531379, "6f52a751e2349abe7a76735eb09dc1875298c77ea2342ffd2fef79ff81b87f22"),
        (4972, "141d612cc0a95ed7efc1ca936b845c2364967f2e9217c5dbfcf69fc4d6c65860"),
    ),
    "en_US-john-medium": (
        "en/en_US/john/medium",
        (63531379, "789c6c875726e627ddee93d51d8727859abe9c091c3d141591f4b83c2072e988"),
        (4965, "af60f177b6b550f3d7a302720c0fb89e7f94a82b5dca464775ef63b1c69ba09a"),
    ),
    "en_GB-cori-high": (
        "en/en_GB/cori/high",
        (114219352, "470b4dd634c98f8a4850d7626ffc3dfc90774628eeef6605a6dd8f88f30a5903"),
        (4963, "9e7fb5b5671612c22f3c81cbe46c1ae87b031a4632bcb509e499dad6f1e2adec"),
    ),
}
PIPER_SEED = 20250521.0

DEFAULT_VOICES = {"ru": "festival:msu_ru_nsh_clunits", "en": "piper:en_US-ljspeech-medium"}


class VoiceError(Exception):
    pass


def speech_key(voice, text):
    """What a made recording depends on: the voice, the text and the code that speaks it."""
    source = Path(__file__).read_bytes()
    return hashlib.sha256(source + f"\n{voice}\n{text}".encode()).hexdigest()


def language_of(texts):
    """"ru" when any text has a Cyrillic letter, else "en"."""
    for text in texts:
        if any("\u0400" <= c <= "\u04ff" for c in text):
            return "ru"
    return "en"


def default_venv():
    cache = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return Path(cache) / "vesko-bench" / "speech-venv"


def needs_piper(voices):
    return any(voice.startswith("piper:") for voice in voices)


def run_with_piper(voices, venv_dir, script, argv):
    """Re-runs `script` with `argv` in the virtual environment that has Piper, making it first;
    returns only when this interpreter already has it (or no voice needs it)."""
    if not needs_piper(voices):
        return
    try:
        import piper  # noqa: F401
        import onnx  # noqa: F401
        import huggingface_hub  # noqa: F401
        return
    except ImportError:
        pass
    venv_dir = Path(venv_dir)
    python = venv_dir / "bin" / "python"
    stamp = venv_dir / "vesko-packages.txt"
    wanted = "\n".join(PIPER_PACKAGES) + "\n"
    if not python.exists() or not stamp.exists() or stamp.read_text() != wanted:
        print(f"making the speech environment in {venv_dir}", file=sys.stderr)
        venv.EnvBuilder(with_pip=True, clear=True).create(venv_dir)
        subprocess.run([str(python), "-m", "pip", "install", "--quiet", *PIPER_PACKAGES], check=True)
        stamp.write_text(wanted)
    if Path(sys.prefix).resolve() == venv_dir.resolve():
        raise VoiceError(f"{venv_dir} has no working Piper")
    os.execv(str(python), [str(python), str(script), *argv])


def _sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def piper_model(name):
    """The checked local paths of a Piper voice's model and configuration."""
    from huggingface_hub import hf_hub_download

    if name not in PIPER_VOICES:
        raise VoiceError(f"unknown Piper voice {name} (known: {', '.join(PIPER_VOICES)})")
    folder, model_check, config_check = PIPER_VOICES[name]
    paths = []
    for suffix, (size, sha) in ((".onnx", model_check), (".onnx.json", config_check)):
        path = hf_hub_download(PIPER_REPOSITORY, f"{folder}/{name}{suffix}", revision=PIPER_REVISION)
        if os.path.getsize(path) != size or _sha256(path) != sha:
            raise VoiceError(f"{path} is not the published {name}{suffix}")
        paths.append(path)
    return paths


_piper_state = {}


def _piper_init(name):
    import onnx
    from onnx import helper
    from piper.config import PiperConfig

    model_path, config_path = piper_model(name)
    model = onnx.load(model_path)
    for node in model.graph.node:
        if node.op_type == "RandomNormalLike":
            node.attribute.append(helper.make_attribute("seed", PIPER_SEED))
    with open(config_path, encoding="utf-8") as f:
        config = PiperConfig.from_dict(json.load(f))
    _piper_state["model"] = model.SerializeToString()
    _piper_state["config"] = config


def _piper_speak(item):
    import onnxruntime
    from piper import PiperVoice

    text, out = item
    # A fresh session restarts the seeded noise; one thread sums in one order.
    options = onnxruntime.SessionOptions()
    options.intra_op_num_threads = 1
    options.inter_op_num_threads = 1
    session = onnxruntime.InferenceSession(_piper_state["model"], sess_options=options, providers=["CPUExecutionProvider"])
    voice = PiperVoice(session=session, config=_piper_state["config"])
    with wave.open(out + ".part", "wb") as w:
        voice.synthesize_wav(text, w)
    os.replace(out + ".part", out)
    return out


def _frames(path):
    try:
        with wave.open(path, "rb") as w:
            return w.getnframes()
    except (OSError, EOFError, wave.Error):
        return 0


def _run_tool(command, out):
    result = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    # Festival can stop half-way with status 0, leaving a header that counts no frames.
    if result.returncode != 0 or not os.path.exists(out) or _frames(out) == 0:
        raise VoiceError(f"{command[0]} failed: {result.stderr.decode(errors='replace').strip()}")


def festival_text(text):
    """The text as Festival's Russian voice reads it: its letter rules stop at any sign but
    these, so quotation marks and the like go (they are not spoken anyway), and a sign alone
    between spaces as well."""
    kept = "".join(c if c.isalnum() or c.isspace() or c in ".,!?:;-" else " " for c in text)
    return " ".join(re.sub(r"\s+([.,!?:;])", r"\1", kept).split())


def _festival_speak(voice, text, out):
    if not shutil.which("text2wave"):
        raise VoiceError("no text2wave: install festival and festvox-ru (scripts/install-deps test)")
    with tempfile.NamedTemporaryFile("w", encoding="utf-8", suffix=".txt", delete=False) as f:
        f.write(festival_text(text) + "\n")
        source = f.name
    try:
        _run_tool(["text2wave", "-eval", f"(voice_{voice})", source, "-o", out + ".part"], out + ".part")
        os.replace(out + ".part", out)
    finally:
        os.unlink(source)


def _espeak_speak(voice, text, out):
    name, _, speed = voice.partition("@")
    with tempfile.NamedTemporaryFile("w", encoding="utf-8", suffix=".txt", delete=False) as f:
        f.write(text + "\n")
        source = f.name
    try:
        _run_tool(["espeak-ng", "-v", name, "-s", speed or "150", "-w", out + ".part", "-f", source], out + ".part")
        os.replace(out + ".part", out)
    finally:
        os.unlink(source)


def speak(voice, items, jobs):
    """Writes each (text, wav path) of `items` in `voice`, `jobs` at a time."""
    kind, _, name = voice.partition(":")
    if not items:
        return
    if kind == "piper":
        with concurrent.futures.ProcessPoolExecutor(jobs, initializer=_piper_init, initargs=(name,)) as pool:
            for _ in pool.map(_piper_speak, items):
                pass
        return
    if kind == "festival":
        one = _festival_speak
    elif kind == "espeak-ng":
        one = _espeak_speak
    else:
        raise VoiceError(f"unknown voice {voice}: festival:NAME, espeak-ng:NAME[@WPM] or piper:NAME")
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for future in [pool.submit(one, name, text, out) for text, out in items]:
            future.result()

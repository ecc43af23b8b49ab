#!/usr/bin/env python3
"""Writes the application's interface sounds (48 kHz, mono, 16-bit PCM WAV) into this folder.

They are drawn here from simple tones and filtered noise, so that they are ours and can be
made again: python3 make-sounds.py. The error sound is not here: the application builds it
in memory.
"""
import math
import os
import random
import struct
import wave

RATE = 48000
HERE = os.path.dirname(os.path.abspath(__file__))


def silence(seconds):
    return [0.0] * int(seconds * RATE)


def bell(freq, seconds, decay, attack=0.004, partials=((1, 1.0), (2, 0.18), (3, 0.06))):
    n = int(seconds * RATE)
    out = []
    for i in range(n):
        t = i / RATE
        env = min(t / attack, 1.0) * math.exp(-decay * t)
        s = sum(a * math.sin(2 * math.pi * freq * k * t) for k, a in partials)
        out.append(s * env)
    return out


def glide(f0, f1, seconds, decay):
    n = int(seconds * RATE)
    out, phase = [], 0.0
    for i in range(n):
        t = i / RATE
        f = f0 + (f1 - f0) * (t / seconds)
        phase += 2 * math.pi * f / RATE
        env = min(t / 0.005, 1.0) * math.exp(-decay * t)
        out.append((math.sin(phase) + 0.15 * math.sin(2 * phase)) * env)
    return out


def noise(seconds, seed, low, high, envelope):
    """Band-limited noise: white noise through a one-pole high-pass and low-pass pair."""
    rng = random.Random(seed)
    n = int(seconds * RATE)
    out = []
    lp = hp_prev_in = hp_prev_out = 0.0
    for i in range(n):
        t = i / RATE
        x = rng.uniform(-1, 1)
        a_lp = math.exp(-2 * math.pi * high(t) / RATE)
        lp = (1 - a_lp) * x + a_lp * lp
        a_hp = math.exp(-2 * math.pi * low / RATE)
        hp = a_hp * (hp_prev_out + lp - hp_prev_in)
        hp_prev_in, hp_prev_out = lp, hp
        out.append(hp * envelope(t))
    return out


def mix(*parts):
    length = max(start + len(p) for start, p in parts)
    out = [0.0] * length
    for start, p in parts:
        for i, v in enumerate(p):
            out[start + i] += v
    return out


def at(seconds):
    return int(seconds * RATE)


def write(name, samples, peak):
    top = max(abs(s) for s in samples) or 1.0
    scale = peak / top
    fade = at(0.004)
    data = bytearray()
    for i, s in enumerate(samples):
        if i >= len(samples) - fade:
            s *= (len(samples) - i) / fade
        data += struct.pack('<h', int(max(-1.0, min(1.0, s * scale)) * 32767))
    with wave.open(os.path.join(HERE, name + '.wav'), 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(data))


def main():
    # Recording starts: two bright notes rising (C6, then G6).
    write('Start', mix((0, bell(1046.5, 0.16, 24)), (at(0.075), bell(1568.0, 0.2, 20))), 0.5)
    # Recording ends: the same notes falling (G6, then C6), softer.
    write('End', mix((0, bell(1568.0, 0.16, 24)), (at(0.075), bell(1046.5, 0.22, 18))), 0.42)
    # Text inserted: one round, short pop.
    write('Paste', mix((0, bell(880.0, 0.14, 34, partials=((1, 1.0), (2, 0.3)))),
                       (0, bell(1760.0, 0.05, 80, attack=0.001, partials=((1, 0.4),)))), 0.45)
    # Copied: two quick light ticks (F7 over F6).
    tick = bell(2793.8, 0.05, 90, attack=0.001, partials=((1, 1.0), (0.5, 0.5)))
    write('Copy', mix((0, tick), (at(0.065), tick)), 0.4)
    # Cancelled: a short glide down.
    write('Undo', glide(740.0, 494.0, 0.2, 12), 0.4)
    # Moved to the trash: a soft paper rustle.
    write('Trash', noise(0.32, 7, 500.0, lambda t: 3500.0,
                         lambda t: min(t / 0.02, 1.0) * math.exp(-9 * t) * (0.7 + 0.3 * math.sin(2 * math.pi * 31 * t))), 0.35)
    # Deleted for good: a tear, its band rising.
    write('Tear', noise(0.38, 11, 900.0, lambda t: 1800.0 + 9000.0 * t,
                        lambda t: min(t / 0.03, 1.0) * (1 - t / 0.38) * (0.55 + 0.45 * abs(math.sin(2 * math.pi * 23 * t)))), 0.35)
    # Restored: three notes rising (C5, E5, G5).
    write('Restore', mix((0, bell(523.3, 0.2, 16)), (at(0.07), bell(659.3, 0.2, 16)), (at(0.14), bell(784.0, 0.24, 14))), 0.45)


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""Writes the self-tests' audio files into a folder, the same bytes on every run.

usage: make_test_audio.py <folder>
       make_test_audio.py --compare <folder>   (writes anew elsewhere; fails unless the bytes match)

  pink-noise-5s-stereo.wav       5 s of stereo pink noise at 44100 Hz from 40 Hz up, -20 LUFS integrated
  drum-loop-130bpm.wav           a mono drum loop at 130 BPM, 44100 Hz: eight bars of kick, snare
                                 and hi-hat, every hit followed by digital silence, the first four
                                 bars 6 dB softer than the last four (a leveler has to move), the
                                 last eighth note left off
  drum-loop-130bpm-stereo.wav    the same loop on two channels with its last eighth note: a host
                                 that swaps one for the other changes the length too; clips over
                                 any part of it sound, and a quarter of it is longer than the
                                 deepest timing mode's latency
  surround-7.1.wav               8 channels of pink noise at 48000 Hz, WAVE_FORMAT_EXTENSIBLE with
                                 the channel mask JUCE reads as its 7.1 layout (L R C LFE Lss Rss
                                 Lsr Rsr: the LFE at index 3)

Everything comes from fixed seeds of the generator below; all files are 16-bit PCM.
"""
import array
import math
import os
import struct
import sys
import tempfile

MASK_7_1 = 0x18060F  # JUCE channel types 1, 2, 3, 4, 10, 11, 20, 21, one bit each at type - 1
PCM_SUBFORMAT = bytes.fromhex("0100000000001000800000aa00389b71")


class Generator:
    """xorshift64*: uniform doubles in [-1, 1) from a fixed seed."""

    def __init__(self, seed):
        self.state = seed or 1

    def uniform(self):
        x = self.state
        x ^= x >> 12
        x ^= (x << 25) & 0xFFFFFFFFFFFFFFFF
        x ^= x >> 27
        self.state = x
        return ((x * 0x2545F4914F6CDD1D) & 0xFFFFFFFFFFFFFFFF) / 2.0 ** 63 - 1.0


def pink_noise(seed, count):
    """White noise through a pinking filter (-3 dB per octave above a few hertz)."""
    generator = Generator(seed)
    b0 = b1 = b2 = b3 = b4 = b5 = b6 = 0.0
    out = []
    for _ in range(count):
        white = generator.uniform()
        b0 = 0.99886 * b0 + white * 0.0555179
        b1 = 0.99332 * b1 + white * 0.0750759
        b2 = 0.96900 * b2 + white * 0.1538520
        b3 = 0.86650 * b3 + white * 0.3104856
        b4 = 0.55000 * b4 + white * 0.5329522
        b5 = -0.7616 * b5 - white * 0.0168980
        out.append(b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362)
        b6 = white * 0.115926
    return out


def high_pass(samples, rate, f0=40.0, q=0.7071067811865476):
    """A second-order Butterworth high-pass (the bilinear transform of the analogue prototype)."""
    w = 2.0 * math.pi * f0 / rate
    alpha = math.sin(w) / (2.0 * q)
    cw = math.cos(w)
    a0 = 1.0 + alpha
    b = [(1.0 + cw) / 2.0 / a0, -(1.0 + cw) / a0, (1.0 + cw) / 2.0 / a0]
    a = [1.0, -2.0 * cw / a0, (1.0 - alpha) / a0]
    return biquad(samples, b, a)


def biquad(samples, b, a):
    x1 = x2 = y1 = y2 = 0.0
    out = []
    for x in samples:
        y = b[0] * x + b[1] * x1 + b[2] * x2 - a[1] * y1 - a[2] * y2
        x2, x1, y2, y1 = x1, x, y1, y
        out.append(y)
    return out


def k_weighting(rate):
    """The two K-weighting stages of ITU-R BS.1770, derived for the rate from their analogue form."""
    f0, gain_db, q = 1681.974450955533, 3.999843853973347, 0.7071752369554196
    k = math.tan(math.pi * f0 / rate)
    vh = 10.0 ** (gain_db / 20.0)
    vb = vh ** 0.4996667741545416
    a0 = 1.0 + k / q + k * k
    shelf = ([(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0],
             [1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0])
    f0, q = 38.13547087602444, 0.5003270373238773
    k = math.tan(math.pi * f0 / rate)
    a0 = 1.0 + k / q + k * k
    highpass = ([1.0, -2.0, 1.0], [1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0])
    return shelf, highpass


def loudness(channels, rate):
    """Ungated BS.1770 loudness of the whole signal (steady noise needs no gate), in LUFS."""
    shelf, highpass = k_weighting(rate)
    power = 0.0
    for samples in channels:
        weighted = biquad(biquad(samples, *shelf), *highpass)
        power += sum(y * y for y in weighted) / len(weighted)
    return -0.691 + 10.0 * math.log10(power)


def scaled(samples, gain):
    return [x * gain for x in samples]


def rms_db(samples):
    return 10.0 * math.log10(sum(x * x for x in samples) / len(samples))


def at_rms(samples, target_db):
    return scaled(samples, 10.0 ** ((target_db - rms_db(samples)) / 20.0))


def write_wav(path, rate, channels, mask=None):
    frames = len(channels[0])
    pcm = array.array("h", bytes(2 * frames * len(channels)))
    for c, samples in enumerate(channels):
        assert len(samples) == frames
        for i, x in enumerate(samples):
            pcm[i * len(channels) + c] = max(-32767, min(32767, int(round(x * 32767.0))))
    if sys.byteorder != "little":
        pcm.byteswap()
    data = pcm.tobytes()
    block_align = 2 * len(channels)
    if mask is None:
        fmt = struct.pack("<HHIIHH", 1, len(channels), rate, rate * block_align, block_align, 16)
    else:
        fmt = struct.pack("<HHIIHHHHI", 0xFFFE, len(channels), rate, rate * block_align, block_align, 16,
                          22, 16, mask) + PCM_SUBFORMAT
    chunks = b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks)


def envelope_hit(length, decay, tone):
    """One hit of `length` samples whose level decays to exactly nothing at its end."""
    return [tone(i) * math.exp(-decay * i / length) * (1.0 - i / length) for i in range(length)]


def drum_loop(rate, bars=8):
    generator = Generator(0x130)
    beat = 60.0 / 130.0
    eighth = int(round(rate * beat / 2))
    bar = 8 * eighth
    loop = [0.0] * (bars * bar)

    def kick(i):
        phase = 2.0 * math.pi * (50.0 * i / rate + 90.0 * (1.0 - math.exp(-i / (0.03 * rate))) * 0.03)
        return 0.9 * math.sin(phase)

    def snare(i):
        return 0.45 * generator.uniform() + 0.3 * math.sin(2.0 * math.pi * 190.0 * i / rate)

    def hat(i):
        return 0.35 * generator.uniform()

    hits = {
        "kick": envelope_hit(int(0.16 * rate), 4.0, kick),
        "snare": envelope_hit(int(0.12 * rate), 5.0, snare),
        "hat": envelope_hit(int(0.04 * rate), 6.0, hat),
    }
    # Eighth notes over every bar, the first half 6 dB softer.
    pattern = ["kick", "hat", "snare", "hat", "kick", "kick", "snare", "hat"] * bars
    for step, name in enumerate(pattern):
        start = step * eighth
        gain = 0.5 if step < len(pattern) // 2 else 1.0
        for i, x in enumerate(hits[name]):
            loop[start + i] += gain * x
    return loop, eighth


def compare(folder):
    with tempfile.TemporaryDirectory() as fresh:
        write_all(fresh)
        names = sorted(os.listdir(fresh))
        for name in names:
            with open(os.path.join(fresh, name), "rb") as a, open(os.path.join(folder, name), "rb") as b:
                if a.read() != b.read():
                    print("FAILED: %s differs between two runs" % name)
                    return 1
    print("identical: %s" % ", ".join(names))
    return 0


def main():
    if sys.argv[1] == "--compare":
        sys.exit(compare(sys.argv[2]))
    write_all(sys.argv[1])


def write_all(folder):
    os.makedirs(folder, exist_ok=True)

    rate = 44100
    # Without the lowest octaves: their slow swings move a short RMS window by a decibel or more,
    # more than the leveler cases allow around their targets.
    noise = [high_pass(pink_noise(0x5EED01, 5 * rate), rate), high_pass(pink_noise(0x5EED02, 5 * rate), rate)]
    gain = 10.0 ** ((-20.0 - loudness(noise, rate)) / 20.0)
    write_wav(os.path.join(folder, "pink-noise-5s-stereo.wav"), rate, [scaled(c, gain) for c in noise])

    loop, eighth = drum_loop(rate)
    write_wav(os.path.join(folder, "drum-loop-130bpm.wav"), rate, [loop[:-eighth]])
    write_wav(os.path.join(folder, "drum-loop-130bpm-stereo.wav"), rate, [loop, loop])

    # L R C LFE Lss Rss Lsr Rsr; the LFE carries low-passed noise only.
    rate = 48000
    frames = 5 * rate
    levels = [-24.0, -24.0, -27.0, -30.0, -30.0, -30.0, -33.0, -33.0]
    surround = []
    for index, level in enumerate(levels):
        samples = pink_noise(0x71000 + index, frames)
        if index == 3:
            k = math.tan(math.pi * 120.0 / rate)
            norm = 1.0 / (1.0 + math.sqrt(2.0) * k + k * k)
            samples = biquad(samples, [k * k * norm, 2.0 * k * k * norm, k * k * norm],
                             [1.0, 2.0 * (k * k - 1.0) * norm, (1.0 - math.sqrt(2.0) * k + k * k) * norm])
        surround.append(at_rms(samples, level))
    write_wav(os.path.join(folder, "surround-7.1.wav"), rate, surround, MASK_7_1)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Real off-the-air CW recordings through TELMIR's precise decoder and two packaged peers.

The recordings (receiver audio at 8 kHz, WAV or MP3, with a transcript each) are moved up
into the VLF band for TELMIR's antenna input: decoded by ffmpeg, resampled to 48 kHz by
scipy's polyphase resampler and shifted as a single sideband so that the tone lands on the
receive frequency. The peers (multimon-ng's MORSE_CW and morse2ascii) get the receiver audio
as it is, which is what they are made for.

Scoring: the character error rate against the transcript with spaces removed, over the
segments of high (and, with --medium, medium) confidence; "#", "[...]" and prosigns in angle
brackets match anything; low-confidence segments are not scored. Characters printed where no
one sends (between and after the segments) count as false alarms. A decoding is aligned with
the whole timeline of the recording, so a decoder's delay does not matter.

    tools/real-cw.py vlf SRC_DIR OUT_DIR             # the VLF versions, OUT_DIR/<name>.wav
    tools/real-cw.py compare SRC_DIR OUT_DIR DECODE  # the table (DECODE: telmir-decode)

Needs Debian's python3-numpy, python3-scipy, ffmpeg, multimon-ng and morse2ascii.
"""

import json
import os
import re
import subprocess
import sys
import tempfile

import numpy as np
from scipy.io import wavfile
from scipy.signal import hilbert, resample_poly

RATE = 48000
CARRIER_HZ = 17200.0
CHUNK_S = 60.0  # the 48 kHz stage works on chunks of this length, overlapped
OVERLAP_S = 1.0


def recordings(src):
    names = sorted(f for f in os.listdir(src) if f.endswith(".transcript.json"))
    for name in names:
        stem = name[: -len(".transcript.json")]
        audio = next(
            (os.path.join(src, stem + ext) for ext in (".wav", ".mp3")
             if os.path.exists(os.path.join(src, stem + ext))),
            None,
        )
        if audio:
            with open(os.path.join(src, name), encoding="utf-8") as f:
                yield stem, audio, json.load(f)


def read_audio(path, rate=8000):
    raw = subprocess.run(
        ["ffmpeg", "-v", "error", "-i", path, "-f", "s16le", "-ac", "1", "-ar", str(rate), "-"],
        check=True, capture_output=True).stdout
    return np.frombuffer(raw, dtype=np.int16).astype(np.float64) / 32768.0


def tone_of(transcript):
    tones = [float(s["tone_hz"]) for s in transcript["segments"]
             if s.get("tone_hz") not in (None, "None") and s.get("confidence") != "low"]
    tones = tones or [float(s["tone_hz"]) for s in transcript["segments"]
                      if s.get("tone_hz") not in (None, "None")]
    return float(np.median(tones))


def to_vlf(audio, rate, tone_hz):
    """Receiver audio at `rate` to 48 kHz with the tone moved to CARRIER_HZ (upper sideband)."""
    analytic = hilbert(audio)
    up = RATE // rate
    n_out = len(audio) * up
    out = np.zeros(n_out, dtype=np.float32)
    chunk = int(CHUNK_S * rate)
    pad = int(OVERLAP_S * rate)
    for start in range(0, len(audio), chunk):
        a = max(0, start - pad)
        b = min(len(audio), start + chunk + pad)
        part = resample_poly(analytic[a:b], up, 1)
        t = (np.arange(a * up, b * up) / RATE)
        shifted = np.real(part * np.exp(2j * np.pi * (CARRIER_HZ - tone_hz) * t))
        lo = (start - a) * up
        hi = lo + min(chunk, len(audio) - start) * up
        out[start * up: start * up + hi - lo] = shifted[lo:hi]
    return out


def make_vlf(src, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    for stem, path, transcript in recordings(src):
        target = os.path.join(out_dir, stem + ".wav")
        if os.path.exists(target):
            continue
        audio = read_audio(path)
        vlf = to_vlf(audio, 8000, tone_of(transcript))
        pcm = np.clip(np.round(vlf * 32767.0), -32768, 32767).astype(np.int16)
        wavfile.write(target, RATE, pcm)
        with open(os.path.join(out_dir, stem + ".transcript.json"), "w", encoding="utf-8") as f:
            json.dump(transcript, f, ensure_ascii=False, indent=2)
        print(f"{target}: tone {tone_of(transcript):.1f} Hz -> {CARRIER_HZ:.0f} Hz", flush=True)


# --- scoring -------------------------------------------------------------------------------

CHAR, WILD, FREE, SILENT = range(4)


def reference_tokens(text):
    text = re.sub(r"\[\.\.\.\]", "\x01", text)
    text = re.sub(r"<[A-Z]+>", "#", text)
    tokens = []
    for c in text:
        if c == " ":
            continue
        if c == "\x01":
            tokens.append((FREE, ""))
        elif c == "#":
            tokens.append((WILD, ""))
        else:
            tokens.append((CHAR, c))
    return tokens


def timeline(transcript, medium=True):
    """Reference tokens over the whole recording: segments in time order, silent zones between."""
    scored = {"high"} | ({"medium"} if medium else set())
    tokens = [(SILENT, "")]
    for seg in sorted(transcript["segments"], key=lambda s: float(s["start_s"])):
        if seg.get("confidence") in scored:
            tokens += reference_tokens(seg["text"])
        else:
            tokens.append((FREE, ""))
        tokens.append((SILENT, ""))
    return tokens


def normalise_hypothesis(text):
    text = re.sub(r"<[^>]*>", "*", text)  # multimon-ng's unknown codes and prosign names
    return "".join(c for c in text.upper() if not c.isspace())


def score(tokens, hyp):
    """(scored reference characters, edit errors inside segments, false alarms)."""
    n, m = len(tokens), len(hyp)
    big = 10 ** 9
    d = np.full((n + 1, m + 1), big, dtype=np.int64)
    d[0] = np.arange(m + 1)  # never used: the timeline starts with a silent zone
    d[0, 0] = 0
    cols = np.arange(m + 1)
    h = np.frombuffer(hyp.encode("latin-1", "replace"), dtype=np.uint8)
    for i, (kind, c) in enumerate(tokens, start=1):
        prev = d[i - 1]
        row = np.full(m + 1, big, dtype=np.int64)
        if kind in (CHAR, WILD):
            sub = 0 if kind == WILD else (h != ord(c)).astype(np.int64)
            row[1:] = prev[:-1] + sub
            row = np.minimum(row, prev + (0 if kind == WILD else 1))
            ins = 1
        else:
            row = prev.copy()
            ins = 0 if kind == FREE else 1
        # insertions: row[j] = min_k row[k] + (j - k) * ins
        row = np.minimum.accumulate(row - cols * ins) + cols * ins
        d[i] = row
    # Walk back to split the errors from the false alarms.
    i, j = n, m
    errors = fa = 0
    while i > 0:
        kind, c = tokens[i - 1]
        cur = d[i, j]
        if kind in (FREE, SILENT):
            ins = 0 if kind == FREE else 1
            if j > 0 and cur == d[i, j - 1] + ins:
                fa += ins
                j -= 1
            else:
                i -= 1
            continue
        cost = 0 if kind == WILD else (1 if j > 0 and hyp[j - 1] != c else 0)
        if j > 0 and cur == d[i - 1, j - 1] + cost:
            errors += cost
            i, j = i - 1, j - 1
        elif cur == d[i - 1, j] + (0 if kind == WILD else 1):
            errors += 0 if kind == WILD else 1
            i -= 1
        else:
            errors += 1
            j -= 1
    scored = sum(1 for k, _ in tokens if k == CHAR)
    return scored, errors, fa


# --- decoders ------------------------------------------------------------------------------

def run_telmir(decode, vlf_wav):
    return subprocess.run([decode, vlf_wav], check=True, capture_output=True,
                          text=True).stdout


def run_multimon(audio_wav):
    out = subprocess.run(["multimon-ng", "-r", "-q", "-c", "-a", "MORSE_CW", "-t", "wav", audio_wav],
                         capture_output=True, text=True, errors="replace").stdout
    return "\n".join(l for l in out.splitlines() if not l.startswith(("multimon-ng", "Enabled",
                                                                       "Available", "  (C)")))


def run_morse2ascii(audio_wav):
    out = subprocess.run(["morse2ascii", audio_wav], capture_output=True, text=True,
                         errors="replace").stdout
    lines = out.splitlines()
    # The banner comes first; the text follows the "- decoded Morse data:" line when present.
    for k, line in enumerate(lines):
        if "decoded" in line.lower():
            return "\n".join(lines[k + 1:])
    return "\n".join(l for l in lines if not l.startswith(("MORSE2ASCII", "by ", "e-mail",
                                                           "web:", "- open")))


def compare(src, out_dir, decode, medium=True, keep=None):
    make_vlf(src, out_dir)
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        for stem, path, transcript in recordings(src):
            wav8 = os.path.join(tmp, stem + ".wav")
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", path, "-ac", "1", "-ar", "8000",
                            "-c:a", "pcm_s16le", wav8], check=True)
            texts = {
                "TELMIR": run_telmir(decode, os.path.join(out_dir, stem + ".wav")),
                "multimon-ng": run_multimon(wav8),
                "morse2ascii": run_morse2ascii(wav8),
            }
            tokens = timeline(transcript, medium)
            row = [stem]
            for name, text in texts.items():
                if keep:
                    with open(os.path.join(keep, f"{stem}.{name}.txt"), "w") as f:
                        f.write(text)
                scored, errors, fa = score(tokens, normalise_hypothesis(text))
                row.append((scored, errors, fa))
            rows.append(row)
            print(format_row(row), flush=True)
    return rows


def format_row(row):
    cells = []
    for scored, errors, fa in row[1:]:
        cer = f"{100.0 * errors / scored:5.1f} %" if scored else "    -  "
        cells.append(f"{cer} {fa:5d} fa")
    return f"| {row[0]:<26} | " + " | ".join(cells) + " |"


def main(argv):
    if len(argv) >= 3 and argv[0] == "vlf":
        make_vlf(argv[1], argv[2])
        return 0
    if len(argv) >= 4 and argv[0] == "compare":
        keep = os.environ.get("REAL_CW_KEEP")
        print("| recording | TELMIR (CER, false alarms) | multimon-ng | morse2ascii |")
        print("|---|---|---|---|")
        compare(argv[1], argv[2], argv[3], medium="--high-only" not in argv, keep=keep)
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

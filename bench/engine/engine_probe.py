#!/usr/bin/env python3
"""Our network beside CTranslate2's on the same model folder and input.

  engine_probe.py compare --probe BIN --model DIR (--wav F | --mel F)
      [--compute-types default,...] [--steps K] [--threads N] [--work DIR]
    Runs CTranslate2 (float32, the reference, and int8) and ours per compute
    type on one 30 s window and prints per compute type of ours
      probe <type>: pass|FAIL (<why>) enc_rel=.. enc_rms=.. logits_rel=..
                    logits_rms=.. argmax=<agreeing>/<decisive steps>
    and CTranslate2's own int8 error for scale. Exit status 1 on a FAIL.

  engine_probe.py check --probe BIN --work DIR
    The quick test (speech_engine_reference_check): writes a tiny-shaped
    synthetic folder with 128 mel bins and 51866 tokens (the large-v3
    layout) and a synthetic WAV, and compares ours with CTranslate2 at
    float32. Nothing in it depends on the machine's speed.

  engine_probe.py ct2 --model DIR --mel FILE [--compute-type T] ...
    CTranslate2's side, in a process of its own (same lines as
    wispel-engine-probe, plus "#tokens" and "#logits rows vocabulary").

Both sides read the same log-mel input (our front end frames the WAV once).
The reference is CTranslate2 at float32 on the same folder (its float16
weights converted exactly). For the encoder output [1500][d] and the logits
of the first K steps after the prompt (<|startoftranscript|>, <|en|>,
<|transcribe|>, <|notimestamps|>, found by their strings here and by our
tokenizer in the probe: a different prompt fails; ours is fed CTranslate2's
greedy tokens):
  rel  = max |ours - ref| / max |ref|      (worst element, scaled)
  rms  = ||ours - ref|| / ||ref||          (whole tensor)
(logits less their row mean on both sides, so logits and log-probabilities
compare alike), and "argmax" counts the steps whose arg-max equals
CTranslate2's among the steps where CTranslate2's top two differ by more
than twice the worst logit error (a closer call can flip either way).
"""
import argparse
import json
import math
import os
import resource
import struct
import subprocess
import sys
import tempfile
import time
import wave

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))

# Tolerances per compute type of ours, against CTranslate2 float32.
#  default/float32: the same float16 weights converted exactly, float32
#    arithmetic on both sides; only the order of sums and the exp/erf
#    approximations differ, so errors stay near float32 rounding grown
#    through the layers.
#  float16/bfloat16: products with 11/8 significant bits in the inputs; the
#    error of one product is ~2^-11/2^-8 relative, growing through the layers.
#  int8: weights and activations quantized per row to 8 bits (about 1%
#    per product); CTranslate2's own int8 lands at a similar distance from
#    its float32 and is printed beside ours for comparison.
#  int8_decoder (and auto, which picks it on AVX2): the encoder as float16,
#    the decoder's weights int8 per 64 (smaller errors than int8's, same
#    bound).
TOLERANCES = {
    "default": {"rel": 5e-3, "rms": 1e-3},
    "float32": {"rel": 5e-3, "rms": 1e-3},
    "auto": {"rel": 0.25, "rms": 0.08},
    "float16": {"rel": 5e-2, "rms": 1e-2},
    "bfloat16": {"rel": 0.15, "rms": 0.04},
    "int8": {"rel": 0.25, "rms": 0.08},
    "int8_decoder": {"rel": 0.25, "rms": 0.08},
}


def peak_rss_kb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def parse_ids(text):
    return [int(x) for x in text.split(",") if x.strip()] if text else []


def special_ids(folder):
    """Special token ids of the folder's vocabulary, found by their strings."""
    tokens = None
    for name in ("vocabulary.txt", "vocabulary.json"):
        p = os.path.join(folder, name)
        if os.path.exists(p):
            with open(p, encoding="utf-8") as f:
                tokens = json.load(f) if name.endswith(".json") else f.read().split("\n")
            break
    if tokens is None:
        sys.exit(f"engine_probe: no vocabulary in {folder}")
    index = {t: i for i, t in enumerate(tokens)}
    ids = {k: index[k] for k in ("<|endoftext|>", "<|startoftranscript|>", "<|transcribe|>", "<|notimestamps|>")}
    ids["en"] = index.get("<|en|>")
    return ids


def model_dims(folder):
    """(mel bins, vocabulary size) from model.bin's variable headers."""
    found = {}
    with open(os.path.join(folder, "model.bin"), "rb") as f:
        f.read(4)
        (n,) = struct.unpack("<H", f.read(2))
        f.read(n + 4)
        (count,) = struct.unpack("<I", f.read(4))
        for _ in range(count):
            (n,) = struct.unpack("<H", f.read(2))
            name = f.read(n)[:-1].decode()
            (rank,) = struct.unpack("<B", f.read(1))
            dims = struct.unpack("<" + "I" * rank, f.read(4 * rank))
            _, nbytes = struct.unpack("<BI", f.read(5))
            if name == "encoder/conv1/weight":
                found["mels"] = dims[1]
            elif name == "decoder/embeddings/weight":
                found["vocab"] = dims[0]
            if len(found) == 2:
                return found["mels"], found["vocab"]
            f.seek(nbytes, 1)
    sys.exit(f"engine_probe: {folder}/model.bin lacks encoder/conv1/weight or decoder/embeddings/weight")


def n_mels(folder):
    return model_dims(folder)[0]


def default_prompt(folder):
    """<|startoftranscript|> (<|en|> when multilingual) <|transcribe|> <|notimestamps|>."""
    s = special_ids(folder)
    prompt = [s["<|startoftranscript|>"]]
    if model_dims(folder)[1] >= 51865:  # multilingual, as the engine's tokenizer decides
        prompt.append(s["en"])
    return prompt + [s["<|transcribe|>"], s["<|notimestamps|>"]]


# --- CTranslate2's side -----------------------------------------------------

def ct2_main(args):
    import ctranslate2

    folder = args.model
    mels = n_mels(folder)
    mel = np.fromfile(args.mel, dtype=np.float32)
    if mel.size != mels * 3000:
        sys.exit(f"engine_probe: {args.mel} holds {mel.size} values, expected {mels} x 3000")
    prompt = parse_ids(args.prompt) or default_prompt(folder)
    eot = special_ids(folder)["<|endoftext|>"]

    t0 = time.perf_counter()
    model = ctranslate2.models.Whisper(folder, device="cpu", compute_type=args.compute_type,
                                       intra_threads=args.threads, inter_threads=1)
    print(f"#load\t{time.perf_counter() - t0:.3f}", flush=True)
    features = ctranslate2.StorageView.from_array(mel.reshape(1, mels, 3000))
    times, encoded = [], None
    for _ in range(args.repeat):
        t0 = time.perf_counter()
        encoded = model.encode(features, to_cpu=True)
        times.append(time.perf_counter() - t0)
    times.sort()
    print(f"#encode\t{times[0]:.4f}\t{times[len(times) // 2]:.4f}", flush=True)
    if args.encoder_out:
        np.asarray(encoded, dtype=np.float32).reshape(-1).tofile(args.encoder_out)

    # generate()'s max_length is not a count of sampled tokens (4.9.2 samples
    # about half of it after the prompt), so it is asked for more and the
    # counts are taken from what it returns.
    if args.steps > 0:
        res = model.generate(encoded, [prompt], beam_size=1, max_length=2 * args.steps + 2, suppress_blank=False,
                             suppress_tokens=[], return_logits_vocab=True)[0]
        rows = np.stack([np.asarray(step, dtype=np.float32).reshape(-1) for step in res.logits[0]])[:args.steps]
        print("#tokens\t" + ",".join(str(t) for t in res.sequences_ids[0]), flush=True)
        print(f"#logits\t{rows.shape[0]}\t{rows.shape[1]}", flush=True)
        if args.logits_out:
            rows.tofile(args.logits_out)

    if args.time_tokens > 0:
        # Greedy with <|endoftext|> suppressed, twice: a short run and one
        # `time_tokens` tokens longer; the difference is the per-token cost,
        # the short run less its extra tokens the first token's.
        def run(length):
            t0 = time.perf_counter()
            r = model.generate(encoded, [prompt], beam_size=1, max_length=length, suppress_blank=False,
                               suppress_tokens=[eot])[0]
            return time.perf_counter() - t0, len(r.sequences_ids[0])

        short_length = 6
        _, n1 = run(short_length)  # also the decoder's first use
        long_length = short_length + 2 * args.time_tokens
        for _ in range(4):  # the length that samples time_tokens more
            _, n2 = run(long_length)
            if n2 - n1 >= args.time_tokens:
                break
            long_length += 2 * (args.time_tokens - (n2 - n1))
        short, full = math.inf, math.inf
        for _ in range(args.repeat):
            t, n1 = run(short_length)
            short = min(short, t)
            t, n2 = run(long_length)
            full = min(full, t)
        per_token = max(0.0, full - short) / max(1, n2 - n1)
        first = max(0.0, short - (n1 - 1) * per_token)
        print(f"#decode\t{first:.4f}\t{per_token:.5f}\t{n2 - n1}", flush=True)
    print(f"#peak_rss_kb\t{peak_rss_kb()}", flush=True)


# --- both sides -------------------------------------------------------------

def parse_lines(out):
    lines = {}
    for line in out.splitlines():
        if line.startswith("#"):
            f = line.split("\t")
            lines[f[0][1:]] = f[1:]
    return lines


def run_ct2(folder, mel, compute, threads, work, steps=0, time_tokens=0, repeat=1, env=None):
    """CTranslate2 in a process of its own (its own peak memory, its own
    instruction-set cap). Returns (lines, tag) or (None, why)."""
    tag = f"ct2-{compute}"
    cmd = [sys.executable, os.path.abspath(__file__), "ct2", "--model", folder, "--mel", mel,
           "--compute-type", compute, "--threads", str(threads), "--steps", str(steps),
           "--time-tokens", str(time_tokens), "--repeat", str(repeat),
           "--encoder-out", os.path.join(work, tag + ".encoder.f32"),
           "--logits-out", os.path.join(work, tag + ".logits.f32")]
    p = subprocess.run(cmd, capture_output=True, text=True, env=env)
    if p.returncode != 0:
        err = p.stderr.strip().splitlines()
        return None, err[-1] if err else f"exit status {p.returncode}"
    return parse_lines(p.stdout), tag


def run_ours(probe, folder, compute, threads, work, mel, tokens=(), time_tokens=0, repeat=1, env=None):
    """wispel-engine-probe on the same input. Returns (lines, tag) or (None, why)."""
    tag = f"ours-{compute}"
    # No --prompt: the probe finds the special tokens in the vocabulary
    # itself, and its prompt is checked against ours.
    cmd = [probe, "--model", folder, "--mel", mel, "--threads", str(threads), "--compute-type", compute,
           "--repeat", str(repeat), "--time-tokens", str(time_tokens),
           "--encoder-out", os.path.join(work, tag + ".encoder.f32"),
           "--logits-out", os.path.join(work, tag + ".logits.f32")]
    if tokens:
        cmd += ["--tokens", ",".join(map(str, tokens))]
    p = subprocess.run(cmd, capture_output=True, text=True, env=env)
    if p.returncode != 0:
        err = p.stderr.strip().splitlines()
        return None, err[-1] if err else f"exit status {p.returncode}"
    return parse_lines(p.stdout), tag


def make_mel(probe, wav, mels, path):
    """The log-mel input both sides read, framed by our front end."""
    subprocess.run([probe, "--mel-bins", str(mels), "--wav", wav, "--write-mel", path], check=True)
    return path


def errors(ours, ref):
    d = np.abs(ours.astype(np.float64) - ref.astype(np.float64))
    scale = float(np.max(np.abs(ref))) or 1.0
    norm = float(np.linalg.norm(ref)) or 1.0
    return {"max_abs": float(d.max()), "rel": float(d.max()) / scale, "rms": float(np.linalg.norm(d)) / norm,
            "finite": bool(np.all(np.isfinite(ours)))}


def compare(work, ours_tag, ref_tag, rows, vocab):
    """Errors of `ours_tag`'s files against `ref_tag`'s in `work`."""
    enc_o = np.fromfile(os.path.join(work, ours_tag + ".encoder.f32"), dtype=np.float32)
    enc_r = np.fromfile(os.path.join(work, ref_tag + ".encoder.f32"), dtype=np.float32)
    if enc_o.shape != enc_r.shape:
        raise ValueError(f"encoder outputs differ in size: {enc_o.size} vs {enc_r.size}")
    log_o = np.fromfile(os.path.join(work, ours_tag + ".logits.f32"), dtype=np.float32).reshape(-1, vocab)[:rows]
    log_r = np.fromfile(os.path.join(work, ref_tag + ".logits.f32"), dtype=np.float32).reshape(-1, vocab)[:rows]
    if log_o.shape != log_r.shape:
        raise ValueError(f"logits differ in shape: {log_o.shape} vs {log_r.shape}")
    # Each row less its mean: logits and log-probabilities (logits less
    # their log-sum-exp) compare alike, whichever a side hands out.
    log_o = log_o - log_o.mean(axis=1, keepdims=True)
    log_r = log_r - log_r.mean(axis=1, keepdims=True)
    enc = errors(enc_o, enc_r)
    logits = errors(log_o, log_r)
    decisive = agree = 0
    for i in range(rows):
        top2 = np.sort(log_r[i])[-2:]
        if top2[1] - top2[0] > 2 * logits["max_abs"]:
            decisive += 1
            agree += int(np.argmax(log_o[i]) == np.argmax(log_r[i]))
    return {"encoder": enc, "logits": logits, "argmax": (agree, decisive), "steps": rows}


def verdict(result, compute, reference_error=None):
    """Problems found; empty when ours is within the tolerances of `compute`.
    With `reference_error` (CTranslate2's own error at that compute type),
    ours may be up to 1.5 times as far off, where that is more."""
    tol = dict(TOLERANCES.get(compute, TOLERANCES["int8"]))
    if reference_error is not None:
        for key in ("rel", "rms"):
            tol[key] = max(tol[key], 1.5 * max(reference_error["encoder"][key], reference_error["logits"][key]))
    problems = []
    for part in ("encoder", "logits"):
        e = result[part]
        if not e["finite"]:
            problems.append(f"{part} not finite")
        if e["rel"] > tol["rel"]:
            problems.append(f"{part} rel {e['rel']:.2e} > {tol['rel']:.0e}")
        if e["rms"] > tol["rms"]:
            problems.append(f"{part} rms {e['rms']:.2e} > {tol['rms']:.0e}")
    agree, decisive = result["argmax"]
    if agree != decisive:
        problems.append(f"argmax {agree}/{decisive}")
    return problems


def describe(result):
    e, l = result["encoder"], result["logits"]
    agree, decisive = result["argmax"]
    return (f"enc_rel={e['rel']:.2e} enc_rms={e['rms']:.2e} logits_rel={l['rel']:.2e} logits_rms={l['rms']:.2e} "
            f"argmax={agree}/{decisive}")


def timing(lines):
    """(encode, first token, per token, peak RSS kB) from a side's lines."""
    dec = lines.get("decode", ["nan", "nan", "0"])
    return {"encode": float(lines["encode"][0]), "first": float(dec[0]), "per_token": float(dec[1]),
            "rss_kb": int(lines["peak_rss_kb"][0]), "load": float(lines["load"][0])}


def window_seconds(t, tokens):
    """Encoding one window and sampling `tokens` tokens."""
    return t["encode"] + t["first"] + (tokens - 1) * t["per_token"]


def probe_folder(probe, folder, mel, computes, threads, work, steps=4, time_tokens=0, repeat=1, ours_env=None,
                 ct2_env=None, ct2_computes=("float32",), out=print):
    """CTranslate2 at each of `ct2_computes` (float32 first: the reference)
    and ours at each of `computes`, on one input. Returns
    {"ct2": {compute: timing or why}, "ct2_error": {compute: result},
     "ours": {compute: (timing or None, problems, text)}}."""
    os.makedirs(work, exist_ok=True)
    report = {"ct2": {}, "ct2_error": {}, "ours": {}}
    rows = vocab = 0
    tokens = []
    for compute in ct2_computes:
        lines, tag = run_ct2(folder, mel, compute, threads, work, steps=steps, time_tokens=time_tokens, repeat=repeat,
                             env=ct2_env)
        if lines is None:
            if compute == "float32":
                raise RuntimeError(f"CTranslate2 float32 failed on {folder}: {tag}")
            report["ct2"][compute] = tag
            continue
        report["ct2"][compute] = timing(lines) if time_tokens else None
        if compute == "float32":
            tokens = parse_ids(lines["tokens"][0])
            rows, vocab = int(lines["logits"][0]), int(lines["logits"][1])
        else:
            report["ct2_error"][compute] = compare(work, tag, "ct2-float32", rows, vocab)
    for compute in computes:
        lines, tag = run_ours(probe, folder, compute, threads, work, mel, tokens=tokens[:rows - 1],
                              time_tokens=time_tokens, repeat=repeat, env=ours_env)
        if lines is None:
            report["ours"][compute] = (None, None, tag)
            out(f"probe {compute}: unavailable ({tag})")
            continue
        result = compare(work, tag, "ct2-float32", rows, vocab)
        own = report["ct2_error"].get("int8") if compute in ("int8", "auto", "int8_decoder") else None
        problems = verdict(result, compute, own)
        if parse_ids(lines["prompt"][0]) != default_prompt(folder):
            problems.insert(0, f"prompt {lines['prompt'][0]} != {','.join(map(str, default_prompt(folder)))}")
        text = describe(result)
        report["ours"][compute] = (timing(lines) if time_tokens else None, problems, text)
        out(f"probe {compute}: {'pass' if not problems else 'FAIL (' + '; '.join(problems) + ')'} {text}")
    for compute, result in report["ct2_error"].items():
        out(f"probe ct2-{compute} (CTranslate2's own, for scale): {describe(result)}")
    return report


def write_test_wav(path, seconds=8.0):
    """A chirp with a little noise: deterministic, with energy in every band."""
    rate = 16000
    t = np.arange(int(seconds * rate)) / rate
    f0, f1 = 100.0, 7000.0
    phase = 2 * np.pi * (f0 * t + (f1 - f0) * t * t / (2 * seconds))
    rng = np.random.default_rng(5)
    x = 0.3 * np.sin(phase) + 0.02 * rng.standard_normal(t.size)
    pcm = np.clip(x * 32767, -32768, 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm.tobytes())


def check_main(args):
    sys.path.insert(0, HERE)
    import make_synthetic

    os.makedirs(args.work, exist_ok=True)
    base = args.base or make_synthetic.default_base()
    if not os.path.exists(os.path.join(base, "vocabulary.txt")):
        sys.exit(f"engine_probe: no base model in {base} (scripts/fetch-models fetches it)")
    folder = make_synthetic.make("tiny-v3", args.work, base, seed=7)
    wav = os.path.join(args.work, "chirp.wav")
    write_test_wav(wav)
    with tempfile.TemporaryDirectory(dir=args.work) as work:
        mel = make_mel(args.probe, wav, 128, os.path.join(work, "input.mel.f32"))
        report = probe_folder(args.probe, folder, mel, ["default"], args.threads, work, steps=args.steps)
    _, problems, _ = report["ours"]["default"]
    return 0 if problems == [] else 1


def compare_main(args):
    os.makedirs(args.work, exist_ok=True)
    mel = args.mel or make_mel(args.probe, args.wav, n_mels(args.model), os.path.join(args.work, "input.mel.f32"))
    computes = [c for c in args.compute_types.split(",") if c]
    report = probe_folder(args.probe, args.model, mel, computes, args.threads, args.work, steps=args.steps,
                          ct2_computes=("float32", "int8"))
    return 1 if any(p for _, p, _ in report["ours"].values() if p) else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="command", required=True)
    c = sub.add_parser("ct2")
    c.add_argument("--model", required=True)
    c.add_argument("--mel", required=True)
    c.add_argument("--compute-type", default="float32")
    c.add_argument("--threads", type=int, default=2)
    c.add_argument("--prompt", default="")
    c.add_argument("--steps", type=int, default=0)
    c.add_argument("--time-tokens", type=int, default=0)
    c.add_argument("--repeat", type=int, default=1)
    c.add_argument("--encoder-out", default="")
    c.add_argument("--logits-out", default="")
    p = sub.add_parser("compare")
    p.add_argument("--probe", required=True)
    p.add_argument("--model", required=True)
    p.add_argument("--wav")
    p.add_argument("--mel")
    p.add_argument("--compute-types", default="default")
    p.add_argument("--steps", type=int, default=4)
    p.add_argument("--threads", type=int, default=2)
    p.add_argument("--work", default=None)
    k = sub.add_parser("check")
    k.add_argument("--probe", required=True)
    k.add_argument("--work", required=True)
    k.add_argument("--base", default=None)
    k.add_argument("--steps", type=int, default=4)
    k.add_argument("--threads", type=int, default=2)
    args = ap.parse_args()
    if args.command == "ct2":
        ct2_main(args)
        return 0
    if args.command == "compare":
        if bool(args.wav) == bool(args.mel):
            ap.error("compare needs exactly one of --wav and --mel")
        args.work = args.work or tempfile.mkdtemp(prefix="engine-probe-")
        return compare_main(args)
    return check_main(args)


if __name__ == "__main__":
    sys.exit(main())

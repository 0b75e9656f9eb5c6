#!/usr/bin/env python3
"""The table of scripts/bench-engine (run through it: it builds, installs and
renders what this needs).

usage: run_bench.py --root DIR --threads N --repeat N --models LIST --tiers LIST
                    --compute-types LIST [--synthetic-dir DIR] FILE.wav...

Real models (tiny.en, base): our engine (wispel-engine-bench, per compute
type) against faster-whisper at float32 and int8 on the clips, per
instruction-set tier. Synthetic models (small, medium, large-v3,
large-v3-turbo): one 30 s window through wispel-engine-probe and CTranslate2
(float32, int8): encoder time, per-token cost, peak memory, and the probe's
comparison of our numbers with CTranslate2 float32.
"""
import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import engine_probe  # noqa: E402

REAL = ("tiny.en", "base")
SYNTHETIC = ("small", "medium", "large-v3", "large-v3-turbo")
TOKENS = 20  # sampled per window in the synthetic rows
CT2_AVX2 = {"CT2_FORCE_CPU_ISA": "AVX2", "MKL_ENABLE_INSTRUCTIONS": "AVX2", "ONEDNN_MAX_CPU_ISA": "AVX2",
            "DNNL_MAX_CPU_ISA": "AVX2"}


def envs(tier, threads):
    """(ours, faster-whisper) environments of one instruction-set tier."""
    base = dict(os.environ, OMP_NUM_THREADS=str(threads))
    ours = dict(base, WISPEL_CPU_ISA=tier)
    # The engine picks OpenBLAS's kernels for the tier itself; a core type
    # inherited from the shell (some machines set one for every program)
    # would measure a configuration users do not run.
    ours.pop("OPENBLAS_CORETYPE", None)
    theirs = dict(base)
    for k in CT2_AVX2:
        theirs.pop(k, None)
    if tier == "avx2":
        theirs.update(CT2_AVX2)
    return ours, theirs


def run_lines(cmd, env):
    """Output of a bench program: {file: (best, median, seconds, text)}, load, rss."""
    p = subprocess.run(cmd, capture_output=True, text=True, env=env)
    if p.returncode != 0:
        err = p.stderr.strip().splitlines()
        return None, err[-1] if err else f"exit status {p.returncode}"
    rows, load, rss = {}, 0.0, 0
    for line in p.stdout.splitlines():
        f = line.split("\t")
        if f[0] == "#load":
            load, rss = float(f[1]), int(f[3])
        elif len(f) >= 4:
            rows[os.path.basename(f[0])] = (float(f[1]), float(f[2]), f[4] if len(f) > 4 else "")
    return (rows, load, rss), None


def real_models(args, models, files, computes, compute_flag):
    cache = os.environ.get("WISPEL_MODEL_CACHE", os.path.expanduser("~/.cache/wispel/test-models"))
    bench = os.path.join(args.root, "build-bench/bin/wispel-engine-bench")
    print(f"{'model':8} {'isa':6} {'compute':8} {'clip':5} {'ours s':>8} {'fw fp32 s':>10} {'fw int8 s':>10} "
          f"{'ours/fp32':>10} {'ours/int8':>10}  same text as fw fp32", flush=True)
    summary = []
    for model in models:
        folder = os.path.join(cache, model)
        for tier in args.tiers:
            ours_env, fw_env = envs(tier, args.threads)
            ref = {}
            for ct in ("float32", "int8"):
                res, why = run_lines([sys.executable, os.path.join(HERE, "reference_bench.py"), folder, ct,
                                      str(args.threads), str(args.repeat), *files], fw_env)
                if res is None:
                    sys.exit(f"bench-engine: faster-whisper {ct} failed on {model}: {why}")
                ref[ct] = res
            for compute in computes:
                cmd = [bench, "--model", folder, "--threads", str(args.threads), "--repeat", str(args.repeat)]
                if compute_flag:
                    cmd += ["--compute-type", compute]
                ours, why = run_lines(cmd + files, ours_env)
                if ours is None:
                    print(f"{model:8} {tier:6} {compute:8} unavailable: {why}", flush=True)
                    summary.append(f"{model} isa={tier} compute={compute}: unavailable ({why})")
                    continue
                tot = {"ours": 0.0, "float32": 0.0, "int8": 0.0}
                for f in files:
                    name = os.path.basename(f)
                    o, a, b = ours[0][name], ref["float32"][0][name], ref["int8"][0][name]
                    tot["ours"] += o[0]
                    tot["float32"] += a[0]
                    tot["int8"] += b[0]
                    same = "yes" if o[2] == a[2] else "no: " + repr(o[2]) + " vs " + repr(a[2])
                    print(f"{model:8} {tier:6} {compute:8} {name[:-4]:5} {o[0]:8.3f} {a[0]:10.3f} {b[0]:10.3f} "
                          f"{o[0] / a[0]:10.2f} {o[0] / b[0]:10.2f}  {same}", flush=True)
                rss, rss32, rss8 = ours[2], ref["float32"][2], ref["int8"][2]
                summary.append(
                    f"{model} isa={tier} compute={compute}: "
                    f"ratio_vs_faster_whisper_fp32={tot['ours'] / tot['float32']:.2f} "
                    f"ratio_vs_faster_whisper_int8={tot['ours'] / tot['int8']:.2f} "
                    f"peak_rss_mb ours={rss / 1024:.0f} fp32={rss32 / 1024:.0f} int8={rss8 / 1024:.0f} "
                    f"rss_ratio_vs_fp32={rss / rss32:.2f} rss_ratio_vs_int8={rss / rss8:.2f} "
                    f"load_s ours={ours[1]:.2f} fp32={ref['float32'][1]:.2f}")
    return summary


def synthetic_models(args, models, wav, computes):
    probe = os.path.join(args.root, "build-bench/bin/wispel-engine-probe")
    work_root = os.path.join(args.root, "build-bench/probe")
    os.makedirs(work_root, exist_ok=True)
    mels = {}
    print(f"\n{'model':15} {'isa':6} {'side':12} {'encode s':>9} {'first s':>8} {'token ms':>9} "
          f"{f'win+{TOKENS}t s':>10} {'rss MB':>7}  probe vs CTranslate2 float32", flush=True)
    summary = []
    for model in models:
        folder = os.path.join(args.synthetic_dir, model)
        n = engine_probe.n_mels(folder)
        if n not in mels:
            mels[n] = engine_probe.make_mel(probe, wav, n, os.path.join(work_root, f"input-{n}.mel.f32"))
        for tier in args.tiers:
            ours_env, ct2_env = envs(tier, args.threads)
            lines = []
            report = engine_probe.probe_folder(probe, folder, mels[n], computes, args.threads,
                                               os.path.join(work_root, model, tier), steps=4, time_tokens=TOKENS,
                                               repeat=args.synthetic_repeat, ours_env=ours_env, ct2_env=ct2_env,
                                               ct2_computes=("float32", "int8"), out=lines.append)

            def row(side, t, note=""):
                print(f"{model:15} {tier:6} {side:12} {t['encode']:9.3f} {t['first']:8.3f} "
                      f"{t['per_token'] * 1000:9.1f} {engine_probe.window_seconds(t, TOKENS):10.3f} "
                      f"{t['rss_kb'] / 1024:7.0f}  {note}", flush=True)

            ct2 = report["ct2"]
            for ct in ("float32", "int8"):
                if isinstance(ct2.get(ct), dict):
                    err = report["ct2_error"].get(ct)
                    row(f"ct2 {ct}", ct2[ct], "(reference)" if ct == "float32" else
                        "CTranslate2's own: " + engine_probe.describe(err) if err else "")
                else:
                    print(f"{model:15} {tier:6} ct2 {ct:8} unavailable: {ct2.get(ct)}", flush=True)
            for compute in computes:
                t, problems, text = report["ours"][compute]
                if t is None:
                    print(f"{model:15} {tier:6} {'ours ' + compute:12} unavailable: {text}", flush=True)
                    summary.append(f"{model} isa={tier} compute={compute}: unavailable ({text})")
                    continue
                verdict = "pass" if not problems else "FAIL(" + "; ".join(problems) + ")"
                row(f"ours {compute}", t, f"{verdict} {text}")
                a, b = ct2.get("float32"), ct2.get("int8")
                ours_w = engine_probe.window_seconds(t, TOKENS)
                parts = [f"{model} isa={tier} compute={compute}:"]
                if isinstance(a, dict):
                    parts.append(f"ratio_vs_faster_whisper_fp32={ours_w / engine_probe.window_seconds(a, TOKENS):.2f}")
                if isinstance(b, dict):
                    parts += [f"ratio_vs_faster_whisper_int8={ours_w / engine_probe.window_seconds(b, TOKENS):.2f}",
                              f"encode_ratio_vs_int8={t['encode'] / b['encode']:.2f}",
                              f"token_ratio_vs_int8={t['per_token'] / b['per_token']:.2f}"]
                sides = [("ours", t), ("fp32", a), ("int8", b)]
                parts.append("encode_s " + " ".join(f"{k}={v['encode']:.3f}" for k, v in sides if isinstance(v, dict)))
                parts.append("per_token_ms " + " ".join(f"{k}={v['per_token'] * 1000:.1f}" for k, v in sides
                                                         if isinstance(v, dict)))
                parts.append(f"window_{TOKENS}_tokens_s " + " ".join(
                    f"{k}={engine_probe.window_seconds(v, TOKENS):.3f}" for k, v in sides if isinstance(v, dict)))
                if isinstance(b, dict):
                    parts.append(f"peak_rss_mb ours={t['rss_kb'] / 1024:.0f} int8={b['rss_kb'] / 1024:.0f} "
                                 f"rss_ratio_vs_int8={t['rss_kb'] / b['rss_kb']:.2f}")
                parts.append(f"probe={'pass' if not problems else 'FAIL'}")
                summary.append(" ".join(parts))
    return summary


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--root", required=True)
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--synthetic-repeat", type=int, default=1)
    ap.add_argument("--models", required=True)
    ap.add_argument("--tiers", default="native,avx2")
    ap.add_argument("--compute-types", default="default")
    ap.add_argument("--probe-compute-types", default="", help="compute types of the probe (default: the same)")
    ap.add_argument("--compute-flag", action="store_true", help="pass --compute-type to the bench binary")
    ap.add_argument("--synthetic-dir", default="")
    ap.add_argument("--tier-note", default="")
    ap.add_argument("files", nargs="+")
    args = ap.parse_args()
    args.tiers = [t for t in args.tiers.split(",") if t]
    models = [m for m in args.models.split(",") if m]
    computes = [c for c in args.compute_types.split(",") if c]
    summary = []
    real = [m for m in models if m in REAL]
    synthetic = [m for m in models if m in SYNTHETIC]
    if real:
        summary += real_models(args, real, args.files, computes, args.compute_flag)
    if synthetic:
        wav = next((f for f in args.files if os.path.basename(f) == "30s.wav"), args.files[-1])
        probe_computes = [c for c in args.probe_compute_types.split(",") if c] or computes
        summary += synthetic_models(args, synthetic, wav, probe_computes)
    print()
    if args.tier_note:
        print(args.tier_note)
    for line in summary:
        print(line)
    return 1 if any("probe=FAIL" in line for line in summary) else 0


if __name__ == "__main__":
    sys.exit(main())

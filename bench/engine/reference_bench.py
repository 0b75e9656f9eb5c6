#!/usr/bin/env python3
"""The reference side of the engine benchmark: faster-whisper on the same
model folder and files, same thread count, greedy at temperature 0 with the
comparison settings. Prints the same lines as wispel-engine-bench.

usage: reference_bench.py MODEL_DIR COMPUTE_TYPE THREADS REPEAT FILE.wav...
"""
import json
import os
import resource
import sys
import time

from faster_whisper import WhisperModel, decode_audio


def main():
    folder, compute, threads, repeat = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    with open(os.path.join(folder, "config.json"), encoding="utf-8") as f:
        suppress = json.load(f).get("suppress_ids", [])
    t0 = time.perf_counter()
    model = WhisperModel(folder, device="cpu", compute_type=compute, cpu_threads=threads)
    load = time.perf_counter() - t0
    for path in sys.argv[5:]:
        audio = decode_audio(path, sampling_rate=16000)
        times, text = [], ""
        for _ in range(repeat):
            s = time.perf_counter()
            segments, _ = model.transcribe(audio, beam_size=1, best_of=1, temperature=0.0,
                                           condition_on_previous_text=False, suppress_blank=False,
                                           suppress_tokens=suppress, max_initial_timestamp=30.0,
                                           without_timestamps=False, vad_filter=False)
            text = " ".join(seg.text for seg in segments).strip()
            times.append(time.perf_counter() - s)
        times.sort()
        print(f"{path}\t{times[0]:.4f}\t{times[len(times) // 2]:.4f}\t{len(audio) / 16000:.2f}\t{text}")
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(f"#load\t{load:.3f}\tpeak_rss_kb\t{peak}")


if __name__ == "__main__":
    main()

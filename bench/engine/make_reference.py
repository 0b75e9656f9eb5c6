#!/usr/bin/env python3
"""Writes the reference transcripts the engine's accuracy test compares with.

The reference engine is faster-whisper (bench/engine/requirements.txt) on the
same model folders and the same rendered clips, with the comparison settings:
greedy (beam 1), temperature 0 only, no conditioning on previous text, no
blank suppression, no initial-timestamp limit, timestamps on, and the model's
own suppressed tokens. Output: tests/speech/engine/reference/<model>.tsv with
lines "clip<TAB>task<TAB>language<TAB>text".

usage: make_reference.py [--models DIR] [--clips DIR]
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
TESTS = os.path.join(ROOT, "tests", "speech", "engine")


def clip_names():
    names = []
    with open(os.path.join(TESTS, "clips.tsv"), encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                names.append(line.split("\t")[0])
    return names


def transcribe(model, folder, wav, task):
    from faster_whisper import decode_audio

    with open(os.path.join(folder, "config.json"), encoding="utf-8") as f:
        suppress = json.load(f).get("suppress_ids", [])
    segments, info = model.transcribe(
        decode_audio(wav, sampling_rate=16000),
        task=task,
        beam_size=1,
        best_of=1,
        temperature=0.0,
        condition_on_previous_text=False,
        suppress_blank=False,
        suppress_tokens=suppress,
        max_initial_timestamp=30.0,
        without_timestamps=False,
        vad_filter=False,
    )
    text = " ".join(s.text for s in segments).strip()
    return info.language, text


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--models", default=os.environ.get("WISPEL_MODEL_CACHE",
                                                       os.path.expanduser("~/.cache/wispel/test-models")))
    ap.add_argument("--clips", default=None)
    args = ap.parse_args()
    from faster_whisper import WhisperModel

    clips = args.clips or tempfile.mkdtemp(prefix="wispel-clips-")
    subprocess.run([os.path.join(TESTS, "render-clips"), clips], check=True)
    os.makedirs(os.path.join(TESTS, "reference"), exist_ok=True)
    for name in ("tiny.en", "base"):
        folder = os.path.join(args.models, name)
        model = WhisperModel(folder, device="cpu", compute_type="float32", cpu_threads=2)
        rows = []
        for clip in clip_names():
            if name.endswith(".en") and clip in ("german", "french"):
                continue
            wav = os.path.join(clips, clip + ".wav")
            tasks = ["transcribe"] + (["translate"] if clip == "german" else [])
            for task in tasks:
                lang, text = transcribe(model, folder, wav, task)
                rows.append(f"{clip}\t{task}\t{lang}\t{text}")
                print(name, clip, task, lang, text, file=sys.stderr)
        with open(os.path.join(TESTS, "reference", name + ".tsv"), "w", encoding="utf-8") as f:
            f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()

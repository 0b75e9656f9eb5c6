#!/usr/bin/env python3
"""Writes shape-true Whisper model folders with seeded random weights.

The folders have the layout of the public CTranslate2 conversions of the
models users choose (small, medium, large-v3, large-v3-turbo): model.bin in
float16 with the real dimensions (width, heads, layers, 80 or 128 mel bins,
51865 or 51866 tokens), config.json, the vocabulary and, for the 128-bin
models, preprocessor_config.json. The weights are random, so the models say
nothing sensible, but every product has its real size: good for timing,
memory and comparing our numbers with CTranslate2's on the same folder.

The vocabulary is the real multilingual one, taken from the `base` test
model (scripts/fetch-models); large-v3 and its turbo add one language token,
<|yue|>, after <|su|>, which moves every later special token up by one.

model.bin is written one variable at a time (names sorted, as CTranslate2
writes them), so even large-v3 (1.5 billion weights) needs little memory.
A folder is written to a staging name and renamed into place when complete;
an existing complete folder written by the same shape and seed is kept.

usage: make_synthetic.py [--base DIR] [--seed N] [--out DIR] NAME...
       NAME is small, medium, large-v3, large-v3-turbo, or tiny-v3 (tiny's
       width with 128 mel bins and 51866 tokens, for the quick test)
"""
import argparse
import hashlib
import json
import os
import shutil
import struct
import sys

import numpy as np

# d_model, heads, encoder layers, decoder layers, mel bins, vocabulary size
SHAPES = {
    "tiny-v3": (384, 6, 4, 4, 128, 51866),
    "small": (768, 12, 12, 12, 80, 51865),
    "medium": (1024, 16, 24, 24, 80, 51865),
    "large-v3": (1280, 20, 32, 32, 128, 51866),
    "large-v3-turbo": (1280, 20, 32, 4, 128, 51866),
}

# Multilingual vocabularies before large-v3: <|endoftext|> 50257,
# <|startoftranscript|> 50258, 99 languages 50259..50357, <|translate|> 50358.
FIRST_AFTER_LANGUAGES = 50358
WEIGHT_STD = 0.02
FORMAT_REVISION = "1"  # bump when the written folders change


def default_base():
    cache = os.environ.get("WISPEL_MODEL_CACHE", os.path.expanduser("~/.cache/wispel/test-models"))
    return os.path.join(cache, "base")


def sinusoids(length, channels):
    """Whisper's fixed encoder positions (the real models use these too)."""
    step = np.log(10000) / (channels // 2 - 1)
    inv = np.exp(-step * np.arange(channels // 2))
    t = np.arange(length)[:, None] * inv[None, :]
    return np.concatenate([np.sin(t), np.cos(t)], axis=1)


class ModelBinWriter:
    """model.bin, format version 6, spec "WhisperSpec" revision 3."""

    DTYPES = {np.dtype(np.float32): 0, np.dtype(np.int8): 1, np.dtype(np.int16): 2, np.dtype(np.int32): 3,
              np.dtype(np.float16): 4}

    def __init__(self, path, count):
        self.f = open(path, "wb")
        self.f.write(struct.pack("<I", 6))
        self._string("WhisperSpec")
        self.f.write(struct.pack("<II", 3, count))

    def _string(self, s):
        b = s.encode() + b"\0"
        self.f.write(struct.pack("<H", len(b)))
        self.f.write(b)

    def variable(self, name, array):
        array = np.asarray(array)  # 0-d arrays (attributes) stay 0-d
        if not array.flags.c_contiguous:
            array = array.copy(order="C")
        self._string(name)
        self.f.write(struct.pack("<B", array.ndim))
        for n in array.shape:
            self.f.write(struct.pack("<I", n))
        self.f.write(struct.pack("<BI", self.DTYPES[array.dtype], array.nbytes))
        self.f.write(array.astype(array.dtype.newbyteorder("<"), copy=False).tobytes())

    def finish(self, aliases):
        self.f.write(struct.pack("<I", len(aliases)))
        for alias, target in aliases:
            self._string(alias)
            self._string(target)
        self.f.close()


def variables(shape):
    """(name, maker) of every variable, where maker(rng) returns the array."""
    d, heads, enc_layers, dec_layers, mels, vocab = shape
    f16 = np.float16

    def normal(*dims):
        return lambda rng: (rng.standard_normal(dims, dtype=np.float32) * WEIGHT_STD).astype(f16)

    def small_bias(n):
        return lambda rng: (rng.standard_normal(n, dtype=np.float32) * WEIGHT_STD * 0.5).astype(f16)

    def const(value, n):
        return lambda rng: np.full(n, value, dtype=f16)

    def scalar(dtype, value):
        return lambda rng: np.array(value, dtype=dtype)

    out = []

    def linear(scope, rows, cols, bias=True, zero_bias_from=None):
        out.append((scope + "/weight", normal(rows, cols)))
        if bias:
            if zero_bias_from is None:
                out.append((scope + "/bias", small_bias(rows)))
            else:  # the fused q,k,v of Whisper: the keys have no bias
                lo, hi = zero_bias_from

                def fused(rng, rows=rows, lo=lo, hi=hi):
                    b = (rng.standard_normal(rows, dtype=np.float32) * WEIGHT_STD * 0.5)
                    b[lo:hi] = 0
                    return b.astype(f16)

                out.append((scope + "/bias", fused))

    def norm(scope):
        out.append((scope + "/gamma", const(1.0, d)))
        out.append((scope + "/beta", small_bias(d)))

    def self_attention(scope):
        norm(scope + "/layer_norm")
        linear(scope + "/linear_0", 3 * d, d, zero_bias_from=(d, 2 * d))
        linear(scope + "/linear_1", d, d)

    def ffn(scope):
        norm(scope + "/layer_norm")
        linear(scope + "/linear_0", 4 * d, d)
        linear(scope + "/linear_1", d, 4 * d)

    out.append(("encoder/num_heads", scalar(np.int16, heads)))
    out.append(("encoder/conv1/weight", normal(d, mels, 3)))
    out.append(("encoder/conv1/bias", small_bias(d)))
    out.append(("encoder/conv2/weight", normal(d, d, 3)))
    out.append(("encoder/conv2/bias", small_bias(d)))
    out.append(("encoder/position_encodings/encodings", lambda rng: sinusoids(1500, d).astype(f16)))
    for i in range(enc_layers):
        self_attention(f"encoder/layer_{i}/self_attention")
        ffn(f"encoder/layer_{i}/ffn")
    norm("encoder/layer_norm")

    out.append(("decoder/num_heads", scalar(np.int16, heads)))
    out.append(("decoder/pre_norm", scalar(np.int8, 1)))
    out.append(("decoder/activation", scalar(np.int8, 3)))  # GELU
    out.append(("decoder/alibi", scalar(np.int8, 0)))
    out.append(("decoder/alignment_heads", scalar(np.int16, 1)))
    out.append(("decoder/alignment_layer", scalar(np.int16, -1)))
    out.append(("decoder/scale_embeddings", scalar(np.int8, 0)))
    out.append(("decoder/start_from_zero_embedding", scalar(np.int8, 0)))
    out.append(("decoder/embeddings/weight", normal(vocab, d)))
    out.append(("decoder/position_encodings/encodings", normal(448, d)))
    for i in range(dec_layers):
        p = f"decoder/layer_{i}"
        self_attention(p + "/self_attention")
        norm(p + "/attention/layer_norm")
        linear(p + "/attention/linear_0", d, d)
        linear(p + "/attention/linear_1", 2 * d, d, zero_bias_from=(0, d))
        linear(p + "/attention/linear_2", d, d)
        ffn(p + "/ffn")
    norm("decoder/layer_norm")
    return out


def shifted(ids, extra_language):
    """Token ids of the 51865-token vocabulary in one with <|yue|> added."""
    return [i + 1 if extra_language and i >= FIRST_AFTER_LANGUAGES else i for i in ids]


def write_vocabulary(base, folder, extra_language):
    """vocabulary.txt as the small/medium repositories have it, or
    vocabulary.json (and a matching tokenizer.json) for the large-v3 ones."""
    with open(os.path.join(base, "vocabulary.txt"), encoding="utf-8") as f:
        tokens = f.read().split("\n")
    if tokens and tokens[-1] == "":
        tokens.pop()
    if len(tokens) != 51865 or tokens[FIRST_AFTER_LANGUAGES] != "<|translate|>":
        sys.exit(f"make_synthetic: {base}/vocabulary.txt is not the 51865-token multilingual vocabulary")
    if not extra_language:
        shutil.copyfile(os.path.join(base, "vocabulary.txt"), os.path.join(folder, "vocabulary.txt"))
        if os.path.exists(os.path.join(base, "tokenizer.json")):
            shutil.copyfile(os.path.join(base, "tokenizer.json"), os.path.join(folder, "tokenizer.json"))
        return
    tokens.insert(FIRST_AFTER_LANGUAGES, "<|yue|>")
    with open(os.path.join(folder, "vocabulary.json"), "w", encoding="utf-8") as f:
        json.dump(tokens, f, ensure_ascii=False, indent=2)
    tj = os.path.join(base, "tokenizer.json")
    if os.path.exists(tj):
        with open(tj, encoding="utf-8") as f:
            tok = json.load(f)
        added = tok.get("added_tokens", [])
        template = None
        for a in added:
            if a["id"] >= FIRST_AFTER_LANGUAGES:
                a["id"] += 1
            if a.get("content") == "<|su|>":
                template = a
        if template is not None:
            yue = dict(template, id=FIRST_AFTER_LANGUAGES, content="<|yue|>")
            added.append(yue)
            added.sort(key=lambda a: a["id"])
        with open(os.path.join(folder, "tokenizer.json"), "w", encoding="utf-8") as f:
            json.dump(tok, f, ensure_ascii=False)


def write_config(base, folder, shape):
    d, heads, enc_layers, dec_layers, mels, vocab = shape
    extra = vocab == 51866
    with open(os.path.join(base, "config.json"), encoding="utf-8") as f:
        cfg = json.load(f)
    languages = 100 if extra else 99
    config = {
        # Heads of the decoder's second half, as CTranslate2 assumes without a list.
        "alignment_heads": [[layer, head] for layer in range(dec_layers // 2, dec_layers) for head in range(heads)],
        "lang_ids": list(range(50259, 50259 + languages)),
        "suppress_ids": shifted(cfg["suppress_ids"], extra),
        "suppress_ids_begin": shifted(cfg["suppress_ids_begin"], extra),
    }
    with open(os.path.join(folder, "config.json"), "w", encoding="utf-8") as f:
        json.dump(config, f, indent=2)
    if mels != 80:
        pre = {
            "chunk_length": 30,
            "feature_extractor_type": "WhisperFeatureExtractor",
            "feature_size": mels,
            "hop_length": 160,
            "n_fft": 400,
            "n_samples": 480000,
            "nb_max_frames": 3000,
            "padding_side": "right",
            "padding_value": 0.0,
            "processor_class": "WhisperProcessor",
            "return_attention_mask": False,
            "sampling_rate": 16000,
        }
        with open(os.path.join(folder, "preprocessor_config.json"), "w", encoding="utf-8") as f:
            json.dump(pre, f, indent=2)


def stamp(name, seed):
    return json.dumps({"name": name, "shape": SHAPES[name], "seed": seed, "revision": FORMAT_REVISION,
                       "std": WEIGHT_STD})


def make(name, out, base, seed):
    folder = os.path.join(out, name)
    marker = os.path.join(folder, ".complete")
    if os.path.exists(marker):
        with open(marker, encoding="utf-8") as f:
            if f.read() == stamp(name, seed):
                return folder
    shape = SHAPES[name]
    staging = os.path.join(out, "." + name + ".staging")
    shutil.rmtree(staging, ignore_errors=True)
    os.makedirs(staging)
    specs = sorted(variables(shape), key=lambda v: v[0])
    writer = ModelBinWriter(os.path.join(staging, "model.bin"), len(specs))
    for vname, maker in specs:
        # One generator per variable, seeded from the model seed and the
        # name: a variable's values do not depend on the order of writing.
        digest = hashlib.sha256(f"{seed}/{vname}".encode()).digest()
        rng = np.random.default_rng(int.from_bytes(digest[:8], "little"))
        writer.variable(vname, maker(rng))
    writer.finish([("decoder/projection/weight", "decoder/embeddings/weight")])
    write_vocabulary(base, staging, shape[5] == 51866)
    write_config(base, staging, shape)
    with open(os.path.join(staging, ".complete"), "w", encoding="utf-8") as f:
        f.write(stamp(name, seed))
    shutil.rmtree(folder, ignore_errors=True)
    os.rename(staging, folder)
    return folder


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("names", nargs="+", choices=sorted(SHAPES))
    ap.add_argument("--base", default=default_base(), help="folder of the real multilingual base model")
    ap.add_argument("--seed", type=int, default=21)
    ap.add_argument("--out", default=os.path.join(os.path.dirname(__file__), "..", "..", "build-bench", "synthetic"))
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for name in args.names:
        print(make(name, args.out, args.base, args.seed))


if __name__ == "__main__":
    main()

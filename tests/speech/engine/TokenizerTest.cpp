// Byte-level token decoding: bytes split across tokens, special tokens and
// invalid byte sequences.

#include <gtest/gtest.h>

#include "Tokenizer.h"

using engine::Tokenizer;

namespace {

Tokenizer make()
{
    // "Ġ" is the byte-level form of a space; "Ã" and "©" are bytes C3 and A9
    // (together "é"); "âĤ" and "¬" are E2 82 and AC (together "€").
    std::vector<std::string> t = {"Ġcaf", "\xC3\x83", "\xC2\xA9", "Ġ", "\xC3\xA2\xC4\xA4", "\xC2\xAC", "Hello"};
    for (const char *s : {"<|endoftext|>", "<|startoftranscript|>", "<|en|>", "<|fr|>", "<|translate|>",
                          "<|transcribe|>", "<|startoflm|>", "<|startofprev|>", "<|nocaptions|>", "<|notimestamps|>",
                          "<|0.00|>", "<|0.02|>"})
        t.emplace_back(s);
    return Tokenizer::fromTokens(t, "test");
}

} // namespace

TEST(Tokenizer, JoinsMultiByteCharactersSplitAcrossTokens)
{
    const auto tok = make();
    const std::vector<int> cafe = {0, 1, 2};
    EXPECT_EQ(tok.decode(cafe), " caf\xC3\xA9");
    const std::vector<int> euro = {3, 4, 5};
    EXPECT_EQ(tok.decode(euro), " \xE2\x82\xAC");
}

TEST(Tokenizer, SkipsSpecialAndTimestampTokens)
{
    const auto tok = make();
    EXPECT_EQ(tok.eot, 7);
    EXPECT_EQ(tok.noSpeech, 15); // <|nocaptions|> in older vocabularies
    EXPECT_EQ(tok.timestampBegin, 17);
    EXPECT_EQ(tok.languageCodes, (std::vector<std::string>{"en", "fr"}));
    const std::vector<int> ids = {8, 9, 12, 17, 6, 18, 7, 99, -1};
    EXPECT_EQ(tok.decode(ids), "Hello");
}

TEST(Tokenizer, IncompleteOrInvalidBytesBecomeReplacementCharacters)
{
    const auto tok = make();
    const std::vector<int> half = {0, 1}; // "caf" + lone C3
    EXPECT_EQ(tok.decode(half), " caf\xEF\xBF\xBD");
    EXPECT_EQ(Tokenizer::sanitizeUtf8("a\xC0\xAF" "b"), "a\xEF\xBF\xBD\xEF\xBF\xBD" "b"); // overlong
    EXPECT_EQ(Tokenizer::sanitizeUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"); // surrogate
    EXPECT_EQ(Tokenizer::sanitizeUtf8("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
}

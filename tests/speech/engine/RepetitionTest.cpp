// The live preview's loop check on token sequences: a phrase said over and
// over is kept once, ordinary text is left alone.

#include "DecodingLoop.h"

#include <gtest/gtest.h>

using engine::lengthWithoutEcho;
using engine::lengthWithoutRepeats;

TEST(Repetition, PhrasesRepeatedBackToBackAreKeptOnce)
{
    // Tokens stand for words: 7 " Hello", 1 " the", 2 " law", 3 ".", 4 " The".
    const struct {
        const char *name;
        std::vector<int> tokens;
        int minCopies;
        std::size_t kept;
    } cases[] = {
        {"empty", {}, 3, 0},
        {"one word", {7}, 3, 1},
        {"a word twice is speech", {7, 7}, 3, 2},
        {"a word three times is a loop", {7, 7, 7}, 3, 1},
        {"and many times", std::vector<int>(56, 7), 3, 1},
        {"after other words", {5, 6, 7, 7, 7}, 3, 3},
        {"a sentence looping", {1, 2, 3, 4, 2, 3, 4, 2, 3, 4}, 3, 4},
        {"two copies of a sentence are no loop yet", {1, 2, 3, 4, 2, 3, 4}, 3, 7},
        {"but are hidden from the preview", {1, 2, 3, 4, 2, 3, 4}, 2, 4},
        {"different words are kept", {1, 2, 3, 4, 5, 6, 8, 9}, 2, 8},
        {"a repeat inside the text is no loop at its end", {1, 2, 1, 2, 1, 2, 9}, 3, 7},
        {"the loop is counted from the end", {9, 1, 2, 1, 2, 1, 2, 1, 2}, 3, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lengthWithoutRepeats(c.tokens, c.minCopies), c.kept);
    }
    // The longest phrase looked for, and one longer.
    std::vector<int> longPhrase(engine::kMaxRepeatedPhrase);
    for (std::size_t i = 0; i < longPhrase.size(); ++i)
        longPhrase[i] = int(i) + 10;
    std::vector<int> looped;
    for (int copy = 0; copy < 3; ++copy)
        looped.insert(looped.end(), longPhrase.begin(), longPhrase.end());
    EXPECT_EQ(lengthWithoutRepeats(looped, 3), longPhrase.size());
    longPhrase.push_back(99);
    looped.clear();
    for (int copy = 0; copy < 3; ++copy)
        looped.insert(looped.end(), longPhrase.begin(), longPhrase.end());
    EXPECT_EQ(lengthWithoutRepeats(looped, 3), looped.size());
}

// A sentence that starts over: the preview hides its second copy as it grows.
TEST(Repetition, TextThatStartsOverIsHiddenFromItsEchoOn)
{
    const struct {
        const char *name;
        std::vector<int> tokens;
        std::size_t kept;
    } cases[] = {
        {"short", {1, 2, 3}, 3},
        {"no echo", {1, 2, 3, 4, 5, 6, 7, 8, 9}, 9},
        {"a sentence again", {1, 2, 3, 4, 5, 6, 9, 1, 2, 3, 4, 5}, 7},
        {"its second copy begun", {1, 2, 3, 4, 5, 6, 9, 1, 2, 3, 4}, 7},
        {"three tokens again are speech", {1, 2, 3, 9, 1, 2, 3}, 7},
        {"echo of a later part", {7, 8, 1, 2, 3, 4, 1, 2, 3, 4}, 6},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lengthWithoutEcho(c.tokens), c.kept);
    }
}

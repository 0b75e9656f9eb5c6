#include <gtest/gtest.h>

#include "WhisperEngine.h"

using engine::EngineError;

TEST(EngineError, WhatNamesFileAndProblem)
{
    const EngineError withFile(EngineError::Kind::badFormat, "/m/model.bin", "bad magic");
    EXPECT_STREQ(withFile.what(), "/m/model.bin: bad magic");
    const EngineError bare(EngineError::Kind::cancelled, "", "cancelled");
    EXPECT_STREQ(bare.what(), "cancelled");
    EXPECT_STREQ(EngineError::kindName(EngineError::Kind::invalidAudio), "invalidAudio");
}

TEST(TranscriptionResult, TextJoinsSegmentsWithOneSpaceAndTrims)
{
    engine::TranscriptionResult r;
    r.segments.resize(2);
    r.segments[0].text = " Hello there.";
    r.segments[1].text = " How are you? ";
    EXPECT_EQ(r.text(), "Hello there.  How are you?");
    EXPECT_EQ(engine::TranscriptionResult{}.text(), "");
}

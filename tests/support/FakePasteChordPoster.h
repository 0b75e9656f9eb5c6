#pragma once

#include "IPasteChordPoster.h"

#include <functional>

// Records each paste chord and answers with a chosen result.
class FakePasteChordPoster : public IPasteChordPoster {
public:
    Result result = Result::posted;
    int posts = 0;
    std::function<void()> onPost; // sees the clipboard as the chord would

    Result postPasteChord() override
    {
        ++posts;
        if (onPost)
            onPost();
        return result;
    }
};

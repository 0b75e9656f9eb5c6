#pragma once

// Where the engine tests find their real models, clips and reference
// transcripts. Models come from scripts/fetch-models; a missing model is a
// test failure, never a skip, because the test script always fetches first.

#include <gtest/gtest.h>

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace enginetest {

inline std::filesystem::path modelFolder(const std::string &name)
{
    const char *cache = std::getenv("WISPEL_MODEL_CACHE");
    const char *home = std::getenv("HOME");
    const std::filesystem::path base = cache && *cache ? std::filesystem::path(cache)
                                                       : std::filesystem::path(home ? home : "/root") / ".cache/wispel/test-models";
    const auto folder = base / name;
    if (!std::filesystem::exists(folder / ".complete"))
        ADD_FAILURE() << "test model " << name << " missing in " << base << ": run scripts/fetch-models";
    return folder;
}

// Renders the clips once per build tree (under a lock: test cases run in
// parallel processes) and returns their folder.
inline std::filesystem::path clipsFolder()
{
    const std::filesystem::path dir = WISPEL_ENGINE_CLIPS_DIR;
    std::filesystem::create_directories(dir);
    const int fd = ::open((dir / ".lock").c_str(), O_CREAT | O_RDWR, 0600);
    if (fd >= 0)
        ::flock(fd, LOCK_EX);
    const std::string cmd = std::string("'") + WISPEL_ENGINE_TEST_SOURCE_DIR + "/render-clips' '" + dir.string() + "'";
    const int rc = std::system(cmd.c_str());
    if (fd >= 0) {
        ::flock(fd, LOCK_UN);
        ::close(fd);
    }
    if (rc != 0)
        ADD_FAILURE() << "rendering the clips failed (espeak-ng and sox installed?)";
    return dir;
}

struct Clip {
    std::string name, source, text;
};

inline std::vector<Clip> clips()
{
    std::vector<Clip> out;
    std::ifstream in(std::string(WISPEL_ENGINE_TEST_SOURCE_DIR) + "/clips.tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream s(line);
        Clip c;
        std::getline(s, c.name, '\t');
        std::getline(s, c.source, '\t');
        std::getline(s, c.text);
        for (std::size_t p; (p = c.text.find(" / ")) != std::string::npos;)
            c.text.replace(p, 3, " ");
        out.push_back(c);
    }
    return out;
}

struct Reference {
    std::string clip, task, language, text;
};

inline std::vector<Reference> reference(const std::string &model)
{
    std::vector<Reference> out;
    std::ifstream in(std::string(WISPEL_ENGINE_TEST_SOURCE_DIR) + "/reference/" + model + ".tsv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        std::istringstream s(line);
        Reference r;
        std::getline(s, r.clip, '\t');
        std::getline(s, r.task, '\t');
        std::getline(s, r.language, '\t');
        std::getline(s, r.text);
        out.push_back(r);
    }
    return out;
}

// Lower-case words without punctuation.
inline std::vector<std::string> words(const std::string &text)
{
    std::vector<std::string> out;
    std::string w;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c >= 0x80 || c == '\'') {
            w += char(std::tolower(c));
        } else if (!w.empty()) {
            out.push_back(w);
            w.clear();
        }
    }
    if (!w.empty())
        out.push_back(w);
    return out;
}

// Word-level edit distance.
inline std::size_t wordErrors(const std::vector<std::string> &truth, const std::vector<std::string> &hyp)
{
    std::vector<std::size_t> prev(hyp.size() + 1), cur(hyp.size() + 1);
    for (std::size_t j = 0; j <= hyp.size(); ++j)
        prev[j] = j;
    for (std::size_t i = 1; i <= truth.size(); ++i) {
        cur[0] = i;
        for (std::size_t j = 1; j <= hyp.size(); ++j)
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (truth[i - 1] == hyp[j - 1] ? 0 : 1)});
        std::swap(prev, cur);
    }
    return prev[hyp.size()];
}

// `s` without the whitespace at both ends.
inline std::string trim(const std::string &s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

} // namespace enginetest

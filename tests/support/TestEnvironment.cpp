// Compiled into test binaries that declare environment variables
// (wispel_add_test ENV): sets them before main runs. WISPEL_TEST_ENV holds
// "NAME=value" entries separated by '|'.
#include <cstdlib>
#include <string>

namespace {

const bool g_environmentSet = [] {
    const std::string entries = WISPEL_TEST_ENV;
    size_t start = 0;
    while (start <= entries.size()) {
        size_t end = entries.find('|', start);
        if (end == std::string::npos)
            end = entries.size();
        const std::string entry = entries.substr(start, end - start);
        const size_t equals = entry.find('=');
        if (equals != std::string::npos && equals > 0)
            ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
        start = end + 1;
    }
    return true;
}();

} // namespace

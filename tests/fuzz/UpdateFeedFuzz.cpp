// Fuzz target: arbitrary bytes as the update feed must parse or throw AppError.

#include "AppError.h"
#include "UpdateFeed.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    try {
        const auto feed = UpdateFeed::parse(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
        (void)feed.newestNewerThan(*Version::parse(QStringLiteral("0.1")));
    } catch (const AppError &) {
    }
    return 0;
}

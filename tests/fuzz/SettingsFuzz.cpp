// Fuzz target: arbitrary bytes as a hand-edited settings file must give
// settings from the catalog (or the defaults), never a crash.

#include "AppSettings.h"
#include "FuzzInput.h"

#include <QCoreApplication>

#include <cstdlib>
#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const auto path = fuzz::scratch("settings.conf");
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(data), std::streamsize(size));
    AppSettings settings(QString::fromStdString(path.string()));
    // Whatever was stored, the values are ones the catalog knows.
    if (!WhisperModel::fromRawValue(settings.whisperModelRawValue()) ||
        !TranscriptionLanguage::fromRawValue(settings.languageRawValue()))
        std::abort();
    return 0;
}

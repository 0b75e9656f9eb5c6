// Usage: wispel-service-bench [model cache folder] [runs]
// For tiny.en and base (folders as scripts/fetch-models leaves them), prints
// the median time of WhisperService::loadModel until the model is ready (the
// folder is already on disk, so no network is touched), and of the engine's
// bare WhisperEngine::load of the same folder, with their ratio.

#include "AppError.h"
#include "ModelLocations.h"
#include "WhisperEngine.h"
#include "WhisperEngineLoader.h"
#include "WhisperService.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QCoroTask>
#include <algorithm>
#include <cstdio>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QCoro::Task<void> loadOnce(WhisperService *service, WhisperModel model, bool *done, QString *error)
{
    try {
        auto loading = service->loadModel(model);
        co_await loading;
    } catch (const AppError &e) {
        *error = e.text();
    }
    *done = true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString cache = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                   : QDir::homePath() + QStringLiteral("/.cache/wispel/test-models");
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 3;
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("HF_ENDPOINT", "http://127.0.0.1:1"); // nothing may be fetched

    for (const WhisperModel model : {WhisperModel(WhisperModel::tinyEn), WhisperModel(WhisperModel::base)}) {
        const QString source = cache + QLatin1Char('/') + model.rawValue();
        const QString folder = ModelLocations::downloadFolder(ModelLocations::downloadBase(), model);
        QDir().mkpath(folder);
        for (const QString &name : QDir(source).entryList(QDir::Files))
            QFile::link(source + QLatin1Char('/') + name, folder + QLatin1Char('/') + name);

        std::vector<double> service, bare;
        for (int i = 0; i < runs; ++i) {
            WhisperService instance(std::make_shared<WhisperEngineLoader>());
            bool done = false;
            QString error;
            QElapsedTimer timer;
            timer.start();
            loadOnce(&instance, model, &done, &error);
            while (!done)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            service.push_back(timer.nsecsElapsed() / 1e6);
            if (!error.isEmpty()) {
                std::fprintf(stderr, "%s: %s\n", qPrintable(model.rawValue()), qPrintable(error));
                return 1;
            }

            timer.restart();
            auto engine = engine::WhisperEngine::load(folder.toStdString());
            bare.push_back(timer.nsecsElapsed() / 1e6);
        }
        const double s = median(service), b = median(bare);
        std::printf("%-8s loadModel to ready %8.1f ms   bare engine load %8.1f ms   ratio %.2f   (median of %d)\n",
                    qPrintable(model.rawValue()), s, b, s / b, runs);
    }
    return 0;
}

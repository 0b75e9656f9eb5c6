#include "WhisperEngine.h"

#include "DecodingLoop.h"
#include "Kernels.h"
#include "Model.h"
#include "VoiceActivity.h"
#include "WorkspaceBuffers.h"
#include "cpu/BlasLibrary.h"
#include "cpu/ComputeChoice.h"
#include "cpu/CpuIsa.h"
#include "cpu/DnnlMatmul.h"
#include "cpu/ParallelFor.h"

#include <algorithm>
#include <thread>

namespace engine {

WhisperEngine::WhisperEngine(std::unique_ptr<Model> model, int threads, ComputeType compute)
    : m_model(std::move(model)), m_threads(threads), m_compute(compute)
{
}
WhisperEngine::~WhisperEngine() = default;

void WhisperEngine::prepareProcess()
{
    // WISPEL_CPU_ISA first: OpenBLAS's kernel family and oneDNN's maximum
    // instruction set follow it, and oneDNN reads its own variables once.
    (void)cpu::isaTier();
    (void)cpu::BlasLibrary::get();
    (void)cpu::dnnlInt8Available();
    (void)cpu::dnnlBfloat16Available();
}

std::unique_ptr<WhisperEngine> WhisperEngine::load(const std::filesystem::path &modelFolder, int threads,
                                                   ComputeType compute)
{
    if (threads <= 0)
        threads = int(std::max(1u, std::thread::hardware_concurrency()));
    cpu::setThreads(threads);
    prepareProcess();
    const ComputeType used = cpu::resolveComputeType(compute);
    auto model = Model::load(modelFolder, used);
    return std::unique_ptr<WhisperEngine>(new WhisperEngine(std::move(model), threads, used));
}

TranscriptionResult WhisperEngine::transcribe(std::span<const float> samples, const DecodingOptions &options,
                                              const std::atomic<bool> *cancel) const
{
    Workspace workspace;
    return transcribe(samples, options, workspace, cancel);
}

TranscriptionResult WhisperEngine::transcribe(std::span<const float> samples, const DecodingOptions &options,
                                              Workspace &workspace, const std::atomic<bool> *cancel) const
{
    if (options.keepAfterVoice) {
        const std::size_t voiceEnd = VoiceActivity::voiceEndOf(samples, options.voiceThreshold);
        samples = samples.first(VoiceActivity::cutAfterVoice(voiceEnd, samples.size(), *options.keepAfterVoice));
    }
    return runTranscription(*m_model, samples, options, workspace.buffers(), cancel);
}

void WhisperEngine::transcribeWindows(std::span<const float> samples, std::size_t first, bool complete,
                                      const DecodingOptions &options, TranscriptionProgress &progress,
                                      const std::atomic<bool> *cancel) const
{
    Workspace workspace;
    transcribeWindows(samples, first, complete, options, progress, workspace, cancel);
}

void WhisperEngine::transcribeWindows(std::span<const float> samples, std::size_t first, bool complete,
                                      const DecodingOptions &options, TranscriptionProgress &progress,
                                      Workspace &workspace, const std::atomic<bool> *cancel) const
{
    runWindows(*m_model, samples, first, complete, options, progress, workspace.buffers(), cancel);
}

std::pair<std::string, float> WhisperEngine::detectLanguage(std::span<const float> samples,
                                                            const std::atomic<bool> *cancel) const
{
    return runLanguageDetection(*m_model, samples, cancel);
}

bool WhisperEngine::isMultilingual() const { return m_model->tokenizer.isMultilingual(); }
int WhisperEngine::melBins() const { return m_model->mels; }
int WhisperEngine::threads() const { return m_threads; }
ComputeType WhisperEngine::computeType() const { return m_compute; }

} // namespace engine

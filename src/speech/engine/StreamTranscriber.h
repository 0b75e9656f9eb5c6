#pragma once

// Live transcription of the microphone while the user speaks: the audio is
// kept in a buffer, the not-yet-settled tail is decoded again and again, and
// each pass reports which segments are settled (confirmed) and which may
// still change (unconfirmed).

#include "DecodePriority.h"
#include "WhisperEngine.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace engine {

// Where the stream's samples come from: 16 kHz mono float in [-1, 1].
class StreamAudioSource {
public:
    using Sink = std::function<void(const float *samples, std::size_t count)>;

    virtual ~StreamAudioSource() = default;
    // Starts delivering to `sink` (on a thread of the source's own) and
    // returns once samples flow; false when capture cannot start.
    virtual bool start(Sink sink) = 0;
    // Stops delivering; once it returns the sink is never called again.
    virtual void stop() = 0;
};

struct StreamState {
    bool isRecording = false;
    std::vector<Segment> confirmedSegments;   // settled, in order
    std::vector<Segment> unconfirmedSegments; // the last ones of the latest pass
    // Text of the window being decoded right now, or the placeholder while
    // nothing has been heard yet.
    std::string currentText;
    double bufferSeconds = 0;  // audio captured so far
    double decodedSeconds = 0; // audio already decoded, or skipped as silence
    float lastEnergy = 0;      // relative energy of the latest 100 ms, 0..1
    int passes = 0;            // decoding passes completed
    double lastPassSeconds = 0; // audio the latest pass decoded (the unconfirmed tail)
};

struct StreamOptions {
    DecodingOptions decoding;
    int requiredSegmentsForConfirmation = 2; // segments left unconfirmed after each pass
    float silenceThreshold = 0.3f;           // relative energy above which a block holds voice
    int compressionCheckWindow = 60;         // tokens; see DecodingOptions
    bool useVoiceActivityDetection = true;   // skip passes over new audio without voice
    int threads = 1;                         // per pass; the file transcription gets the rest
    double passStepSeconds = 0.3;            // new audio that starts the next pass
    bool fitWindowToAudio = true;            // encode the tail only, not a whole 30 s window
    // Longest tail a pass decodes: beyond it, segments are confirmed early
    // (all but the last), so every pass is at most one 30 s window.
    double maxTailSeconds = 12.0;
    // When set, a pass waits while urgent work (the final transcription)
    // decodes, and is cancelled and tried again when such work starts.
    std::shared_ptr<DecodePriority> priority;
};

class StreamTranscriber {
public:
    static constexpr const char *kWaitingText = "Waiting for speech...";

    // Called on the thread that runs run() with the previous and the new state.
    using StateCallback = std::function<void(const StreamState &previous, const StreamState &current)>;

    StreamTranscriber(std::shared_ptr<const WhisperEngine> engine, std::unique_ptr<StreamAudioSource> source,
                      StreamOptions options, StateCallback onState);
    ~StreamTranscriber();
    StreamTranscriber(const StreamTranscriber &) = delete;
    StreamTranscriber &operator=(const StreamTranscriber &) = delete;

    // Captures and transcribes until stop(); returns normally then. Throws
    // EngineError when capture cannot start or a pass fails. One call per object.
    void run();
    // Ends the capture, cancels the pass in flight and waits until run() has
    // let go of the engine. Any thread; returns at once when nothing runs.
    void stop();

    StreamState state() const;

    // Relative energy of a block of samples: its level in dB placed between
    // `floorDb` (0) and full scale (1).
    static float relativeEnergy(const float *samples, std::size_t count, float floorDb);
    // Level of a block of samples in dB (full scale 0), at least -100.
    static float levelDb(const float *samples, std::size_t count);

    // Most tokens a pass over `seconds` of audio samples: a few per second
    // of speech and a small allowance, so a pass that loops stops early.
    static int passTokenLimit(double seconds);

private:
    void append(const float *samples, std::size_t count);
    void loop();
    void pass(std::size_t end);
    // Runs pass() unless urgent work cancels it first; false when it did.
    bool passWhenFree(std::size_t end);
    // Forgets the audio before `sample`, which no pass or voice check reads again.
    void dropBefore(std::size_t sample);
    void keepPreviousText(std::size_t end, std::vector<Segment> previous, double decoded, double passSeconds);
    void publish(const std::function<void(StreamState &)> &change);
    bool voiceIn(std::size_t from, std::size_t to);

    std::shared_ptr<const WhisperEngine> m_engine;
    std::unique_ptr<StreamAudioSource> m_source;
    StreamOptions m_options;
    StateCallback m_onState;

    mutable std::mutex m_mutex; // guards everything below
    std::condition_variable m_wake;
    std::vector<float> m_audio;     // captured samples from m_audioFirst on, 16 kHz mono
    std::size_t m_audioFirst = 0;   // earlier samples are no longer needed
    bool m_stopping = false;
    bool m_running = false;
    bool m_started = false;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_passCancel{false}; // set by stop() and by urgent work
    StreamState m_state;

    // Used by the pass loop only.
    std::size_t m_confirmedEnd = 0; // sample where the unconfirmed tail starts
    std::size_t m_processed = 0;    // samples already looked at by a pass or the voice check
    std::size_t m_energyMeasured = 0; // samples whose 100 ms energy blocks were measured
    float m_quietestDb = 0;
    std::vector<float> m_energies;  // relative energy per 100 ms block
    Workspace m_workspace;          // the passes' working memory, kept from pass to pass
};

} // namespace engine

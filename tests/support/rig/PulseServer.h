#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A private PulseAudio server for one test process: its own runtime folder,
// socket and home, nothing loaded but the native protocol, a null sink
// "wispel_mic" and a source "wispel_input" that passes on the sink's monitor.
// That source is the default one, so whatever a test plays into the sink is
// what a recording client hears: a virtual microphone. (The monitor itself
// is no microphone: it is what a server without one records from.)
// start() points this process's libpulse clients (and the tools it runs) at
// the server; the destructor stops it. A null sink with nothing playing
// neither advances in real time nor starts a new stream's first milliseconds
// cleanly, unlike a real microphone, so a stream of silence with a short
// latency keeps it running in small blocks.
class PulseServer {
public:
    struct Options {
        int sinkRate = 48000;  // the rate and layout the "microphone" delivers
        int sinkChannels = 2;
        bool requireCookie = false; // when set, only clients with the server's cookie get in
        bool microphone = true;     // when not set, only the sink's monitor is there to record from
    };

    static constexpr char sinkName[] = "wispel_mic";
    static constexpr char sourceName[] = "wispel_input"; // the microphone over the sink's monitor

    PulseServer();
    explicit PulseServer(Options options);
    ~PulseServer();
    PulseServer(const PulseServer &) = delete;
    PulseServer &operator=(const PulseServer &) = delete;

    // Whether the server binary and tools are installed.
    static bool available();
    // Starts the server and waits until it accepts clients.
    bool start(QString *error = nullptr);
    // Stops it cleanly / kills it outright (the server vanishing under a client).
    void stop();
    void kill();
    bool isRunning() const;

    QString socketPath() const;
    // Points this process's libpulse clients at a socket where nothing listens.
    static void pointClientsNowhere(const QString &privateFolder);
    // Makes this process present a cookie the server does not know.
    void useForeignCookie();

    // Plays a WAV file into the virtual microphone and waits until it has played.
    bool play(const QString &wavPath, int timeoutMs = 30000);
    // Starts playing a WAV file and returns at once; the process ends when done.
    std::unique_ptr<QProcess> startPlaying(const QString &wavPath);
    // A playback stream already connected to the virtual microphone: raw
    // signed 16-bit little-endian samples written to the process reach the
    // recording side within a few milliseconds. Close its write channel to end it.
    std::unique_ptr<QProcess> openFeed(int sampleRate = 16000, int channels = 1);

private:
    void exportClientEnvironment();

    Options m_options;
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_server;
    std::unique_ptr<QProcess> m_keeper;
};

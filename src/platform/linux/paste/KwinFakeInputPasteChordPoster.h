#pragma once

#include "IPasteChordPoster.h"

#include <memory>

class WaylandConnection;
struct org_kde_kwin_fake_input;

// Posts the paste chord through KWin's own input protocol
// (org_kde_kwin_fake_input, version 4 for keys: KDE Plasma 5.27 and later).
// KWin offers it only to programs whose installed .desktop file lists it in
// X-KDE-Wayland-Interfaces with the program's absolute path as Exec (ours
// does), and shows no dialog. The keys go through KWin's keymap, the user's
// layout: "v" is the key of the configured layout that types it, as for
// uinput. Made once and kept for the session.
class KwinFakeInputPasteChordPoster : public IPasteChordPoster {
public:
    static constexpr uint32_t keyboardVersion = 4;

    explicit KwinFakeInputPasteChordPoster(std::shared_ptr<WaylandConnection> connection);
    ~KwinFakeInputPasteChordPoster() override;
    KwinFakeInputPasteChordPoster(const KwinFakeInputPasteChordPoster &) = delete;
    KwinFakeInputPasteChordPoster &operator=(const KwinFakeInputPasteChordPoster &) = delete;

    // Whether KWin offers the protocol, with keys, to this program.
    static bool isOffered(const WaylandConnection &connection);

    bool isAvailable() const;
    Result postPasteChord(Chord chord) override;

private:
    std::shared_ptr<WaylandConnection> m_connection;
    org_kde_kwin_fake_input *m_input = nullptr;
    int m_vCode = 0;
};

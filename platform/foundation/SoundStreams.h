// SPDX-License-Identifier: MIT
#pragma once

#include <QList>

#include <functional>

// The processes playing sound now: the application.process.id of every
// stream the session's sound server (PulseAudio, or PipeWire's PulseAudio
// server) plays that is not paused. Asked of the server libpulse finds as
// any client would ($PULSE_SERVER, else the runtime folder's socket).
class SoundStreams
{
public:
    // Synchronous, on any thread; within about 250 ms whatever the server
    // does. Empty when no server answers: then nobody is known to play.
    static QList<int> playingProcessIds();

    // Tests put a stand-in in place of the server; empty restores it.
    using Source = std::function<QList<int>()>;
    static void setSource(Source source);
};

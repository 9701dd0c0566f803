// SPDX-License-Identifier: MIT
#include "foundation/SoundStreams.h"

#include <QByteArray>

#include <pulse/pulseaudio.h>

#include <chrono>

namespace {
SoundStreams::Source &source()
{
    static SoundStreams::Source s;
    return s;
}

// The most a question may take: the answer only holds an automatic rule
// back, and a server that does not answer must not hold Marvane.
constexpr auto kBudget = std::chrono::milliseconds(250);

struct Query {
    pa_context *context = nullptr;
    QList<int> pids;
    bool done = false;
};

void onSinkInput(pa_context *, const pa_sink_input_info *info, int eol, void *data)
{
    auto *q = static_cast<Query *>(data);
    if (eol) {
        q->done = true;
        return;
    }
    if (!info || info->corked)
        return;
    const char *pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    bool ok = false;
    const int n = pid ? QByteArray(pid).toInt(&ok) : 0;
    if (ok && n > 0 && !q->pids.contains(n))
        q->pids << n;
}

void onState(pa_context *c, void *data)
{
    auto *q = static_cast<Query *>(data);
    switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY:
        if (pa_operation *op = pa_context_get_sink_input_info_list(c, onSinkInput, q))
            pa_operation_unref(op);
        else
            q->done = true;
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        q->done = true;
        break;
    default:
        break;
    }
}
} // namespace

QList<int> SoundStreams::playingProcessIds()
{
    if (source())
        return source()();
    pa_mainloop *loop = pa_mainloop_new();
    if (!loop)
        return {};
    Query q;
    pa_proplist *props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Marvane");
    q.context = pa_context_new_with_proplist(pa_mainloop_get_api(loop), "Marvane", props);
    pa_proplist_free(props);
    if (q.context) {
        pa_context_set_state_callback(q.context, onState, &q);
        // NOAUTOSPAWN: asking whether sound plays must never start a server.
        if (pa_context_connect(q.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
            const auto deadline = std::chrono::steady_clock::now() + kBudget;
            while (!q.done && std::chrono::steady_clock::now() < deadline) {
                // Waits at most 20 ms at a time, so the budget holds.
                pa_mainloop_prepare(loop, 20'000);
                pa_mainloop_poll(loop);
                pa_mainloop_dispatch(loop);
            }
            pa_context_disconnect(q.context);
        }
        pa_context_unref(q.context);
    }
    pa_mainloop_free(loop);
    return q.pids;
}

void SoundStreams::setSource(Source s)
{
    source() = std::move(s);
}

// The output volume of the default sink, through libpulse's threaded main loop.
#include "musiccontroller.h"

#include "pulseaudio.h"

#include <pulse/pulseaudio.h>

#include <cmath>

namespace vesko::flow {

namespace {

// One request's answer, shared by the waiting thread and the callbacks on the main loop's thread.
// It lives on the waiter's stack, and the main loop lock guards its fields.
struct SinkQuery {
    pa_threaded_mainloop *loop = nullptr;
    bool done = false;
    bool ok = false;
    QByteArray name;
    pa_cvolume volume{};
};

// libpulse calls this with the sink's data and then once more with a nonzero eol, negative on
// failure. Only that last call sets `done`; an unknown sink therefore ends with done true and ok
// false.
void onSinkInfo(pa_context *, const pa_sink_info *info, int eol, void *userdata)
{
    auto *q = static_cast<SinkQuery *>(userdata);
    if (eol != 0) {
        q->done = true;
        pa_threaded_mainloop_signal(q->loop, 0);
        return;
    }
    if (info) {
        q->volume = info->volume;
        q->ok = true;
    }
}

void onSuccess(pa_context *, int success, void *userdata)
{
    auto *q = static_cast<SinkQuery *>(userdata);
    q->ok = success != 0;
    q->done = true;
    pa_threaded_mainloop_signal(q->loop, 0);
}

// Waits (with the main loop locked) until the operation reported back.
bool wait(SinkQuery &q, pa_operation *op)
{
    if (!op)
        return false;
    // Waiting releases the lock so the callback can run. It can also wake for a signal meant for
    // something else, hence the repeated check.
    while (!q.done && pa_operation_get_state(op) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(q.loop);
    pa_operation_unref(op);
    return q.done;
}

// With the main loop locked: the volume of the sink `name`.
std::optional<SinkQuery> sinkVolume(PulseContext &pulse, const QByteArray &name)
{
    SinkQuery q;
    q.loop = pulse.mainloop();
    q.name = name;
    if (q.name.isEmpty())
        return std::nullopt;
    // The callback writes into the local q, which is why the function waits for the answer before
    // it returns a copy.
    if (!wait(q, pa_context_get_sink_info_by_name(pulse.context(), q.name.constData(), onSinkInfo, &q)) || !q.ok)
        return std::nullopt;
    return q;
}

} // namespace

std::optional<int> PulseVolumeBackend::readVolume()
{
    auto &pulse = PulseContext::shared();
    if (!pulse.ensureConnected())
        return std::nullopt;
    // Asked before the lock is taken: the lookup takes it itself and waits on the loop.
    const QByteArray name = pulse.defaultDeviceName(PulseDirection::sink).value_or(QString()).toUtf8();
    pa_threaded_mainloop_lock(pulse.mainloop());
    const auto sink = sinkVolume(pulse, name);
    pa_threaded_mainloop_unlock(pulse.mainloop());
    if (!sink || sink->volume.channels == 0)
        return std::nullopt;
    const pa_volume_t average = pa_cvolume_avg(&sink->volume);
    // PA_VOLUME_NORM is 65536, so an average of 32768 gives 50. An amplified sink reads above 100:
    // 98304 gives 150.
    return int(std::lround(double(average) * 100.0 / double(PA_VOLUME_NORM)));
}

bool PulseVolumeBackend::setVolume(int volume)
{
    auto &pulse = PulseContext::shared();
    if (!pulse.ensureConnected() || volume < 0)
        return false;
    const QByteArray name = pulse.defaultDeviceName(PulseDirection::sink).value_or(QString()).toUtf8();
    pa_threaded_mainloop_lock(pulse.mainloop());
    auto sink = sinkVolume(pulse, name);
    bool ok = false;
    if (sink && sink->volume.channels > 0) {
        // The current volume supplies the channel count; pa_cvolume_set then gives each channel
        // the same value. A volume of 20 becomes lround(13107.2) = 13107.
        pa_cvolume target = sink->volume;
        pa_cvolume_set(&target, target.channels, pa_volume_t(std::lround(double(PA_VOLUME_NORM) * volume / 100.0)));
        // A fresh query, because `done` in the one above is already true and would end the wait at
        // once.
        SinkQuery q;
        q.loop = pulse.mainloop();
        ok = wait(q, pa_context_set_sink_volume_by_name(pulse.context(), sink->name.constData(), &target, onSuccess, &q))
            && q.ok;
    }
    pa_threaded_mainloop_unlock(pulse.mainloop());
    return ok;
}

} // namespace vesko::flow

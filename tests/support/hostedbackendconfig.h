#pragma once
// The hosted backend configuration that points a client at a FakeHostedBackend.

#include <fakehostedbackend.h>
#include <service/hostedbackend.h>

namespace vesko::test {

inline HostedBackendConfig hostedConfigOf(const FakeHostedBackend &backend)
{
    HostedBackendConfig c;
    c.projectURL = backend.projectUrl();
    c.realtimeURL = backend.realtimeUrl();
    c.anonKey = backend.anonKey();
    return c;
}

} // namespace vesko::test

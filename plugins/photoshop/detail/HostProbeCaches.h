#pragma once

// The host access layer keeps what it probes of the host for the life of a load of the plug-in,
// each answer beside the code that probes it. Tests forget them all to act as a fresh load.
namespace hostprobes
{

void ForgetColourProbes();
void ForgetNewLayerProbe();

} // namespace hostprobes

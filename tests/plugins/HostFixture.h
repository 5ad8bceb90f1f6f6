/*
 * Builds a simulated host around a document and wires the plug-in's global pointers to it, so
 * host-layer code can be called directly without the filter's entry point. The constructor
 * publishes the record first, then the basic suite and the suites acquired through it, and finally
 * clears the cached data. As the pointers are global, only one fixture should be alive at a time.
 */
#pragma once

// Runs the plug-in's host layer against the simulated host: the global filter record and the
// suites point into a fresh host, and the per-load caches start empty as after a fresh load.
#include "plugins/photoshop/HostGlobals.h"
#include "plugins/photoshop/JzPhotoshopUtil.h"
#include "tests/support/simhost/SimulatedHost.h"

#include <memory>

struct HostFixture
{
    std::unique_ptr<simhost::SimulatedHost> host;

    explicit HostFixture(simhost::Document document)
        : host(std::make_unique<simhost::SimulatedHost>(document))
    {
        gFilterRecord = &host->Record();
        s_SPBasic = host->Record().sSPBasic;
        s_SPRegistry = static_cast<hostapi::DescriptorRegistrySuite const*>(
            Acquire(hostapi::kDescriptorRegistrySuiteName, hostapi::kDescriptorRegistrySuiteVersion));
        s_PSActionDescriptor = static_cast<hostapi::ActionDescriptorSuite const*>(
            Acquire(hostapi::kActionDescriptorSuiteName, hostapi::kActionDescriptorSuiteVersion));
        s_PSColorSpaceSuite = static_cast<hostapi::ColorSpaceSuite const*>(
            Acquire(hostapi::kColorSpaceSuiteName, hostapi::kColorSpaceSuiteVersion));
        s_SPChannelPorts = static_cast<hostapi::ChannelPortsSuite const*>(
            Acquire(hostapi::kChannelPortsSuiteName, hostapi::kChannelPortsSuiteReadVersion));
        JzPhotoshopUtil::ForgetCachesForTesting();
    }
    // The body runs before the host member is destroyed, so the globals are cleared while what
    // they point to still exists.
    ~HostFixture()
    {
        gFilterRecord = nullptr;
        s_SPBasic = nullptr;
        s_SPRegistry = nullptr;
        s_PSActionDescriptor = nullptr;
        s_PSColorSpaceSuite = nullptr;
        s_SPChannelPorts = nullptr;
    }
    void const* Acquire(char const* name, int32_t version)
    {
        // Stays null if the host does not fill it in; the returned error is not looked at, so a
        // missing suite shows up as a null global.
        void const* suite = nullptr;
        host->Record().sSPBasic->AcquireSuite(name, version, &suite);
        return suite;
    }
};

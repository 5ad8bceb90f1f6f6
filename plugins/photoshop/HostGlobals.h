#pragma once

// The host's filter record of the current selector call and the host suites the plug-in holds.
// The entry point sets them; everything that talks to the host reads them from here.

#include "platform/hostapi/HostApi.h"

extern hostapi::FilterRecord* gFilterRecord;
extern hostapi::SPBasicSuite* s_SPBasic;
extern hostapi::DescriptorRegistrySuite const* s_SPRegistry;
extern hostapi::ActionDescriptorSuite const* s_PSActionDescriptor;
extern hostapi::ChannelPortsSuite const* s_SPChannelPorts;
extern hostapi::ColorSpaceSuite const* s_PSColorSpaceSuite;

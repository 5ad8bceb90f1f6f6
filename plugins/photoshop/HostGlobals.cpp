/*
 * Defines the shared host pointers, all null at first, so readers must check them until they are
 * set.
 */
#include "plugins/photoshop/HostGlobals.h"

hostapi::FilterRecord* gFilterRecord = nullptr;
hostapi::SPBasicSuite* s_SPBasic = nullptr;
hostapi::DescriptorRegistrySuite const* s_SPRegistry = nullptr;
hostapi::ActionDescriptorSuite const* s_PSActionDescriptor = nullptr;
hostapi::ChannelPortsSuite const* s_SPChannelPorts = nullptr;
hostapi::ColorSpaceSuite const* s_PSColorSpaceSuite = nullptr;

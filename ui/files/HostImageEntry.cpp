/*
 * Both ways of copying an entry run through one assignment, which recounts the channels: three
 * colour channels with alpha give four, whatever the source held.
 */
#include "ui/files/HostImageEntry.h"

HostImageEntry::HostImageEntry(HostImageEntry const& other)
{
    *this = other;
}

HostImageEntry& HostImageEntry::operator=(HostImageEntry const& other)
{
    scale = other.scale;
    reducedImage = other.reducedImage;
    organization = other.organization;
    organization.totalChannels = organization.colorChannels + (organization.hasAlpha ? 1 : 0);
    layerRect = other.layerRect;
    selectionRect = other.selectionRect;
    imageRect = other.imageRect;
    return *this;
}

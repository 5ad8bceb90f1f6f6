#pragma once

#include "tools/screenshot/LiveWindow.h"
#include "tools/screenshot/ShotOptions.h"

/// Drives one shot through the program's own start: once the window's first pass has settled it
/// applies the setting, medium, split mode and zoom the way the controls do, waits again for a
/// settled preview, and writes the window as a PNG.
class ShotDriver : public LiveWindowDriver
{
    Q_OBJECT

public:
    ShotDriver(StandaloneHostApplication& application, ShotOptions options, QObject* parent = nullptr);

protected:
    void WindowReady() override;

private:
    void WriteShot();

    bool ApplySetting();
    bool ApplyMedium();
    bool ApplySplitMode();
    bool ApplyZoom();

    ShotOptions shot_;
};

#pragma once

// The mask tool's time in its tests: a clock that moves only when the test says so.

#include "ui/mask/MaskToolWindow.h"

#include <QObject>
#include <QPointer>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace masktest
{

/// Time moves only when the test says so; deferred calls run when their time has come.
class ManualClock : public MaskToolClock
{
public:
    int64_t now = 100000;

    int64_t NowMs() override { return now; }
    void Later(int ms, QObject* context, std::function<void()> call) override
    {
        pending.push_back({now + ms, QPointer<QObject>(context), std::move(call)});
    }
    /// Moves the time on in steps of at most 10 ms, running what falls due on the way.
    void Advance(int64_t ms)
    {
        int64_t const end = now + ms;
        while (now < end)
        {
            now = std::min(end, now + 10);
            RunDue();
        }
    }
    void RunDue()
    {
        for (bool ran = true; ran;)
        {
            ran = false;
            for (size_t i = 0; i < pending.size(); ++i)
                if (pending[i].due <= now)
                {
                    Entry e = std::move(pending[i]);
                    pending.erase(pending.begin() + static_cast<ptrdiff_t>(i));
                    if (e.context)
                        e.call();
                    ran = true;
                    break;
                }
        }
    }

private:
    struct Entry
    {
        int64_t due;
        QPointer<QObject> context;
        std::function<void()> call;
    };
    std::vector<Entry> pending;
};

} // namespace masktest

// The settings browser while "collapse all" folds every category group at once: 500 settings in
// 25 categories, every group in mid-animation. Each animation step of a group stacks all groups
// again (SettingsScene::RelayoutCategories), so one frame of the event loop runs one relayout per
// running animation. Measured: one relayout, and one whole frame (every animation advanced by 16
// ms). The smoke run uses 2 categories of 4 settings. A program of its own: the scene's items need
// a widget application. Run it with QT_QPA_PLATFORM=offscreen.

#include "bench/BenchSize.h"
#include "bench/WidgetBenchMain.h"
#include "ui/settings/CategoryObject.h"
#include "ui/settings/SettingsScene.h"

#include <QPropertyAnimation>
#include <benchmark/benchmark.h>
#include <memory>

namespace
{

/// A laid-out scene (300 wide, 2 columns, 4:3 thumbnails) with every group open and at rest.
std::unique_ptr<SettingsScene> OpenScene()
{
    int const categories = BenchSmokeRun() ? 2 : 25;
    int const perCategory = BenchSmokeRun() ? 4 : 20;
    auto scene = std::make_unique<SettingsScene>();
    scene->SetThumbnailSize(4000, 3000);
    scene->SetViewWidth(300);
    for (int c = 0; c < categories; ++c)
    {
        for (int s = 0; s < perCategory; ++s)
        {
            QString const key = QStringLiteral(">/%1__%2.f1s").arg(c).arg(s);
            scene->AddSetting(key, QStringLiteral("Category %1").arg(c), QStringLiteral("Setting %1").arg(s),
                              QString());
        }
    }
    for (CategoryObject* group : scene->categories)
    {
        group->expand();
        if (QPropertyAnimation* animation = group->RunningAnimation())
            animation->setCurrentTime(animation->duration());
    }
    return scene;
}

/// "Collapse all", every animation halfway.
void CollapseHalfway(SettingsScene& scene)
{
    scene.collapseAll();
    for (CategoryObject* group : scene.categories)
    {
        if (QPropertyAnimation* animation = group->RunningAnimation())
            animation->setCurrentTime(CategoryObject::kAnimationMs / 2);
    }
}

void BM_CollapseAllRelayout(benchmark::State& state)
{
    std::unique_ptr<SettingsScene> scene = OpenScene();
    CollapseHalfway(*scene);
    for (auto _ : state)
        scene->RelayoutCategories();
    state.counters["groups"] = scene->categories.size();
}
BENCHMARK(BM_CollapseAllRelayout)->Unit(benchmark::kMicrosecond);

void BM_CollapseAllFrame(benchmark::State& state)
{
    std::unique_ptr<SettingsScene> scene = OpenScene();
    scene->collapseAll();
    int time = 0;
    for (auto _ : state)
    {
        // A frame every 16 ms; the animations start over before they end, so every frame moves
        // every group.
        time = (time + 16) % (CategoryObject::kAnimationMs - 16);
        for (CategoryObject* group : scene->categories)
        {
            if (QPropertyAnimation* animation = group->RunningAnimation())
                animation->setCurrentTime(time);
        }
    }
    state.counters["groups"] = scene->categories.size();
}
BENCHMARK(BM_CollapseAllFrame)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return RunWidgetBenchmarks(argc, argv, QStringLiteral("SettingsSceneBench"));
}

// A preset group's menus rebuilt as a setting load pushes the group's value to it: every load
// of a setting does this once per preset group of the window (about forty), on the GUI thread.
// The folder holds forty presets (two in the smoke run). A program of its own: the group box
// needs a widget application. Run it with QT_QPA_PLATFORM=offscreen.

#include "bench/BenchSize.h"
#include "bench/WidgetBenchMain.h"
#include "render/filter/GeneralFilter.h"
#include "render/parameters/ParameterIds.h"
#include "render/presets/PresetEntry.h"
#include "render/settings/SettingFileXml.h"
#include "tests/support/FakeHostAdapter.h"
#include "ui/controls/PresetGroupOwner.h"
#include "ui/controls/PresetGroupbox.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace
{

using namespace ParamId;

class BenchOwner : public PresetGroupOwner
{
public:
    bool UndoInProgress() const override { return false; }
    void UpdateWindowTitle() override {}
};

void BM_PresetGroupValuePushed(benchmark::State& state)
{
    QTemporaryDir root;
    QString const factory = root.filePath(QStringLiteral("factory"));
    QDir().mkpath(factory + QStringLiteral("/Colors"));
    qputenv("BRUSHFOLD_APP_DATA", QFile::encodeName(factory));
    QSettings().setValue(QStringLiteral("User Folder"), root.filePath(QStringLiteral("user")));
    int const presets = BenchSize(40);
    for (int i = 0; i < presets; ++i)
    {
        ParameterMap map;
        QString const name = QStringLiteral("Preset %1").arg(i);
        map.insert(SEls, QVariantMap{{QStringLiteral("en-us"), name}});
        map.insert(SElc, QVariantMap{{QStringLiteral("en-us"), QStringLiteral("Category %1").arg(i % 4)}});
        map.insert(CObb, i);
        map.insert(COsb, -i);
        SettingFileXml::WriteToFile(factory + QStringLiteral("/Colors/%1.f1s").arg(name), map,
                                    QStringLiteral("Colors"));
    }
    testhost::FakeHostAdapter host;
    GeneralFilter facade(&host, 0);
    BenchOwner owner;
    PresetGroupbox group(PRco, FourCharId("DSco"), &owner, QString(), QStringLiteral("tip"),
                         QStringLiteral("Colors"), true, false);
    // Two presets in turn, as consecutive settings name different ones.
    QString const values[] = {
        PresetEntry(PresetEntry::Factory, QStringLiteral("Colors"), QStringLiteral("Preset 0")).DisplayText(),
        PresetEntry(PresetEntry::Factory, QStringLiteral("Colors"),
                    QStringLiteral("Preset %1").arg(presets - 1))
            .DisplayText()};
    int turn = 0;
    for (auto _ : state)
        group.SetValueWithKey(PRco, values[turn++ % 2]);
    state.counters["presets"] = presets;
}
BENCHMARK(BM_PresetGroupValuePushed)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return RunWidgetBenchmarks(argc, argv, QStringLiteral("PresetBench"));
}

// The settings catalogue's start-up over a thousand settings (fifty in the smoke run): once from
// the manifest, which reads one file, and once from the folders, which reads every setting's
// header.

#include "bench/BenchSize.h"
#include "render/parameters/ParameterIds.h"
#include "render/settings/SettingsManager.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace
{

// The browser's scene as far as the manifest needs it: it shows the items as they came.
class OrderScene : public ISettingsScene
{
public:
    void AddSetting(QString const& key, QString const&, QString const&, QString const&) override
    {
        keys_ << key;
    }
    void SetSettingData(QString const&, int, QVariant const&) override {}
    void RemoveSetting(QString const& key, bool) override { keys_.removeAll(key); }
    bool SelectKey(QString const&) override { return false; }
    void Clear() override { keys_.clear(); }
    QStringList KeysInDisplayOrder() const override { return keys_; }
    void showAll() override {}

private:
    QStringList keys_;
};

struct Trees
{
    QTemporaryDir root;
    QString factory;
    QString user;

    Trees()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        factory = root.filePath(QStringLiteral("factory/Brushfold"));
        user = root.filePath(QStringLiteral("user/Brushfold"));
        QDir().mkpath(user);
        // A thousand settings over ten medium folders, the size of a large collection.
        int const count = BenchSize(20000) / 20;
        for (int i = 0; i < count; ++i)
        {
            QString const folder = factory + QStringLiteral("/Medium%1").arg(i % 10);
            QDir().mkpath(folder);
            QFile file(folder + QStringLiteral("/Setting %1.f1s").arg(i));
            if (!file.open(QIODevice::WriteOnly))
                continue;
            file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<setting set=\"Brushfold 4\" filter=\"Brushfold\" jzxml_version=\"1\">\n"
                       "    <languages>\n"
                       "        <lang locale=\"en_us\" name=\"Setting " +
                       QByteArray::number(i) + "\" category=\"Category " + QByteArray::number(i % 25) +
                       "\" desc=\"A description of a few words, as most settings have.\"/>\n"
                       "    </languages>\n"
                       "    <parameters>\n"
                       "        <param keyid=\"1181306191\">1181306704</param>\n"
                       "        <param keyid=\"1414750831\">true</param>\n"
                       "    </parameters>\n"
                       "</setting>\n");
        }
    }

    std::unique_ptr<SettingsManager> Make() const
    {
        QString const factoryFolder = factory;
        QString const userFolder = user;
        return std::make_unique<SettingsManager>([factoryFolder] { return factoryFolder; },
                                                 [userFolder] { return userFolder; });
    }
};

void BM_CatalogueInitFromManifest(benchmark::State& state)
{
    Trees const trees;
    auto manager = trees.Make();
    OrderScene scene;
    manager->SetScene(&scene);
    manager->SetScene(nullptr);
    for (auto _ : state)
    {
        manager->Init();
        // The check compares the manifest with the folders afterwards, on its own thread.
        state.PauseTiming();
        manager->StopCheck();
        state.ResumeTiming();
    }
    state.counters["settings"] = manager->Keys().size();
}
BENCHMARK(BM_CatalogueInitFromManifest)->Unit(benchmark::kMillisecond);

void BM_CatalogueInitFromFolders(benchmark::State& state)
{
    Trees const trees;
    auto manager = trees.Make();
    for (auto _ : state)
        manager->Init();
    state.counters["settings"] = manager->Keys().size();
}
BENCHMARK(BM_CatalogueInitFromFolders)->Unit(benchmark::kMillisecond);

} // namespace

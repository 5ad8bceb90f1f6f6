// The automation plug-in's entry point, start-up and shut-down, texts and string conversions.

#include "tests/plugins/AutolayerFixture.h"

#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace autolayer_test
{
namespace
{

using autolayer::AutoLayerPlugin;
using hostapi::kSPAccessCaller;
using hostapi::kSPInterfaceCaller;

// The array parameter takes a literal of four characters plus its terminator, so a shorter or
// longer code does not compile. The cast makes the value comparable with the signed results of
// Startup and Send.
constexpr int32_t Code(char const (&c)[5])
{
    return int32_t(FourCC(c));
}

TEST_F(AutolayerTest, StartupRegistersNotifiersAndKeyOnce)
{
    EXPECT_EQ(Startup(), 0);
    ASSERT_NE(host.globals, nullptr);
    ASSERT_EQ(host.notifiers.size(), 2u);
    EXPECT_EQ(host.notifiers[0].event, FourCC("Idle"));
    EXPECT_EQ(host.notifiers[1].event, FourCC("All "));
    // The notifier's data pointer and the host's globals must name the same plug-in object.
    EXPECT_EQ(host.notifiers[1].data, host.globals);
    EXPECT_TRUE(host.registry.count(autolayer::kLoadedRegistryKey));
    EXPECT_FALSE(host.registry.count(autolayer::kElementsRegistryKey));
    // operator[] inserts an empty entry for a missing key, so the count checks have to come before
    // this lookup.
    auto const* flag = host.registry[autolayer::kLoadedRegistryKey].Find(FourCC("NLal"));
    ASSERT_NE(flag, nullptr);
    EXPECT_TRUE(flag->flag);

    // A second start-up of the same object registers nothing more.
    EXPECT_EQ(Startup(), 0);
    EXPECT_EQ(host.notifiers.size(), 2u);
    EXPECT_TRUE(alerts.empty());
}

TEST_F(AutolayerTest, ElementsGetsItsOwnKey)
{
    // Set before Startup, because the second key is written while start-up runs.
    host.hostIsElements = true;
    EXPECT_EQ(Startup(), 0);
    EXPECT_TRUE(host.registry.count(autolayer::kLoadedRegistryKey));
    EXPECT_TRUE(host.registry.count(autolayer::kElementsRegistryKey));
    EXPECT_TRUE(Plugin()->HostIsElements());
    EXPECT_FALSE(Plugin()->HostIsPhotoshopCS4OrEarlier());
}

TEST_F(AutolayerTest, HostKindFollowsLimitedFlagAndVersion)
{
    struct Case
    {
        bool elements;
        int32_t major;
        bool cs4OrEarlier;
    };
    // Version 13 is later than CS4 and 11 is CS4 itself. Elements 9 has a lower number still, yet
    // must answer false, so the version alone does not decide.
    for (Case c : {Case{false, 13, false}, Case{false, 11, true}, Case{true, 9, false}})
    {
        host.hostIsElements = c.elements;
        host.hostMajorVersion = c.major;
        AutoLayerPlugin plugin(host.pluginReference());
        // This object is built directly, without a start-up message, so the test itself points the
        // plug-in's basic suite global at the simulated host before the first query.
        autolayer::sSPBasic = &host.basic;
        EXPECT_EQ(plugin.HostIsElements(), c.elements);
        EXPECT_EQ(plugin.HostIsPhotoshopCS4OrEarlier(), c.cs4OrEarlier) << c.major;
        // Kept for the rest of the load.
        host.hostMajorVersion = 5;
        // In the first case a fresh reading of version 5 would turn false into true, so the
        // unchanged answer shows that the first one was remembered.
        EXPECT_EQ(plugin.HostIsPhotoshopCS4OrEarlier(), c.cs4OrEarlier);
    }
}

TEST_F(AutolayerTest, UnmatchedMessageKeepsThePluginObject)
{
    EXPECT_EQ(Startup(), 0);
    void* object = host.globals;
    // First a known caller with an unknown selector, then an unknown caller with a known-looking
    // selector: both parts have to match for a message to be handled.
    EXPECT_EQ(Send("SP Interface", "Frobnicate"), Code("!MSG"));
    EXPECT_EQ(Send("Someone", "Unload"), Code("!MSG"));
    EXPECT_EQ(host.globals, object);
    EXPECT_EQ(Send(kSPInterfaceCaller, hostapi::kSPInterfaceAboutSelector), 0);
}

// Unload deletes the object but leaves the loaded key in the registry. That leftover key is what
// makes the second start-up fail, unlike after a shutdown, which removes it.
TEST_F(AutolayerTest, UnloadDeletesTheObjectAndTheNextStartupFindsTheOldKey)
{
    EXPECT_EQ(Startup(), 0);
    EXPECT_EQ(Send(kSPAccessCaller, hostapi::kSPAccessUnloadSelector), 0);
    EXPECT_EQ(host.globals, nullptr);
    EXPECT_EQ(host.acquired, 0u) << "suites released";
    // The notifiers went with the object: a later event reaches nothing freed.
    EXPECT_TRUE(host.notifiers.empty());
    simhost::AutoDescriptor event;
    host.NotifyEvent(host.TypeIdOf("Brushfold 4 Quillmoor Oils"), &event);
    EXPECT_TRUE(host.plays.empty());

    // The failure comes late: by the time -1 is returned, the object exists and both its notifiers
    // are registered, so the unload below still has something to delete.
    EXPECT_EQ(Startup(), -1);
    ASSERT_NE(host.globals, nullptr);
    EXPECT_EQ(alerts, std::vector<std::string>{"Brushfold 4 Autolayer: Error loading autolayer"});
    // Its notifiers stay registered; deleting the object takes them back.
    EXPECT_EQ(host.notifiers.size(), 2u);
    EXPECT_EQ(Send(kSPAccessCaller, hostapi::kSPAccessUnloadSelector), 0);
    EXPECT_TRUE(host.notifiers.empty());
    EXPECT_EQ(host.LiveHandles(), 0u);
}

// Shutdown is the counterpart of start-up, not of construction: it takes back the notifiers and
// the loaded key, while the object lives on and can still be queried at the end.
TEST_F(AutolayerTest, ShutdownRemovesNotifiersAndKey)
{
    host.hostIsElements = true;
    EXPECT_EQ(Startup(), 0);
    EXPECT_EQ(Send(kSPInterfaceCaller, hostapi::kSPInterfaceShutdownSelector), 0);
    EXPECT_TRUE(host.notifiers.empty());
    EXPECT_FALSE(host.registry.count(autolayer::kLoadedRegistryKey));
    // The Elements entry stays until the host quits.
    EXPECT_TRUE(host.registry.count(autolayer::kElementsRegistryKey));
    EXPECT_FALSE(Plugin()->NotifiersInstalled());
}

TEST_F(AutolayerTest, GlobalsLeftFromAnEarlierLoadGiveParm)
{
    // An object the entry point did not create this load.
    host.globals = new AutoLayerPlugin(host.pluginReference());
    EXPECT_EQ(Startup(), Code("PARM"));
    EXPECT_NE(host.globals, nullptr);
    EXPECT_TRUE(host.notifiers.empty()) << "not dispatched";
    // An unload message deletes it all the same (the sanitizer build sees a leak otherwise).
    EXPECT_EQ(Send(kSPAccessCaller, hostapi::kSPAccessUnloadSelector), Code("PARM"));
    EXPECT_EQ(host.globals, nullptr);
}

TEST_F(AutolayerTest, OSErrorsBecomeHostCodes)
{
    struct Case
    {
        int error;
        int32_t code;
    };
    // Several errors share a code: -2 and -50 both give PARM. So does 0, which means that success
    // has to be handled before this function is called.
    for (Case c : {Case{-30900, Code("!IMP")}, Case{-2, Code("PARM")}, Case{-1, Code("!Hlp")},
                   Case{-108, Code("!MEM")}, Case{-50, Code("PARM")}, Case{-30901, Code("CANT")},
                   Case{-128, Code("STOP")}, Case{0, Code("PARM")}})
        EXPECT_EQ(autolayer::HostResultForOSError(c.error), c.code) << c.error;
    // The first character is the most significant byte: '!' is 0x21, 'I' 0x49, 'M' 0x4D and 'P'
    // 0x50.
    EXPECT_EQ(Code("!IMP"), 0x21494D50);
    EXPECT_EQ(Code("PARM"), 0x5041524D);
}

TEST_F(AutolayerTest, MissingSuiteFailsStartupWithItsCode)
{
    // The refusal has to be in place before Startup asks for its suites. The failed start-up
    // leaves the object in the globals but registers no notifier.
    host.refuseSuites.insert(hostapi::kAutoControlSuiteName);
    EXPECT_EQ(Startup(), Code("S!Fd"));
    EXPECT_TRUE(host.notifiers.empty());
    EXPECT_NE(host.globals, nullptr);
}

TEST_F(AutolayerTest, InvokedDirectlyShowsAnAlertAndDoesNothing)
{
    // Both calls return 0; the dialog option alone decides whether the alert appears. The silent
    // call comes first so that the empty alert list proves something.
    hostapi::PIActionParameters parameters{hostapi::kPlugInDialogSilent, 0, nullptr};
    EXPECT_EQ(Send(hostapi::kPSPhotoshopCaller, hostapi::kPSDoIt, &parameters), 0);
    EXPECT_TRUE(alerts.empty());
    parameters.playInfo = hostapi::kPlugInDialogDisplay;
    EXPECT_EQ(Send(hostapi::kPSPhotoshopCaller, hostapi::kPSDoIt, &parameters), 0);
    EXPECT_EQ(alerts, std::vector<std::string>{"Brushfold 4 Autolayer: Error plug-in invoked directly"});
    EXPECT_TRUE(host.plays.empty());
}

TEST_F(AutolayerTest, TextsComeFromTheBundleTable)
{
    EXPECT_EQ(AutoLayerPlugin::GetTranslatedString(autolayer::kStringApplyFilterInNewLayer),
              "Apply Filter in New Layer");

    // A table that translates some texts, text 0 among them, and lacks one.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("autolayer-strings-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "Localizable.strings") << "Brushfold 4 Autolayer=Falsch\n"
                                                     "Error creating new layer=Fehler beim Erstellen\n"
                                                     "Apply Filter in New Layer=Filter in neuer Ebene\n";
    platform::RegisterBundle(autolayer::kBundleIdentifier, folder.string());
    // Text 0 is the plug-in's name and stays as it is, even though the table offers "Falsch" for
    // it.
    EXPECT_EQ(AutoLayerPlugin::GetTranslatedString(autolayer::kStringPluginName), "Brushfold 4 Autolayer");
    EXPECT_EQ(AutoLayerPlugin::GetTranslatedString(autolayer::kStringErrorCreatingLayer),
              "Fehler beim Erstellen");
    // Number 9 yields the same text as the layer creation error.
    EXPECT_EQ(AutoLayerPlugin::GetTranslatedString(autolayer::AutolayerString(9)), "Fehler beim Erstellen");
    // A text the table lacks gives this placeholder, not the English original.
    EXPECT_EQ(AutoLayerPlugin::GetTranslatedString(autolayer::kStringErrorLoading), "<Unknown string>");
    std::filesystem::remove_all(folder);
}

TEST_F(AutolayerTest, UnicodeConversions)
{
    // The last byte starts a two-byte sequence that never ends. The whole result is empty, not
    // just the broken tail.
    EXPECT_TRUE(autolayer::toUnicode("ab\xC3").empty()) << "not UTF-8";
    // The zero byte at index 2 ends the conversion, so five bytes give two units. The opposite
    // direction, checked next, keeps a zero as an ordinary character.
    EXPECT_EQ(autolayer::toUnicode(std::string("ab\0cd", 5)), (std::vector<uint16_t>{'a', 'b'}));
    std::string const a0 = autolayer::toUtf8String({'a', 0});
    ASSERT_EQ(a0.size(), 2u);
    EXPECT_EQ(a0[1], '\0');
    // 0xD800 is half of a surrogate pair with no partner, and is replaced by a single question
    // mark.
    EXPECT_EQ(autolayer::toUtf8String({'x', 0xD800, 'y'}), "x?y");
    // The text mixes one-, two- and four-byte sequences. The last character lies beyond the 16-bit
    // range and needs the surrogate pair 0xD834 0xDD1E, so a round trip covers pairing too.
    std::string const text = "Ebene \xC3\xBC \xF0\x9D\x84\x9E";
    EXPECT_EQ(autolayer::toUtf8String(autolayer::toUnicode(text)), text);
    platform::StringRef system =
        platform::CreateString(text.data(), text.size(), platform::TextEncoding::Utf8);
    EXPECT_EQ(autolayer::toUtf8String(system), text);
    platform::Release(system);
    EXPECT_EQ(autolayer::toUtf8String(platform::StringRef(nullptr)), "");

    autolayer::sSPBasic = &host.basic;
    hostapi::ZString z = autolayer::ConvertToASZString(text);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(autolayer::ConvertToString(z), text);
    // The string made by ConvertToASZString belongs to the caller, who has to release it.
    autolayer::sASZString->Release(z);

    autolayer::Auto_Desc d;
    EXPECT_EQ(autolayer::ActionDescriptorPutString(d.get(), FourCC("Nm  "), text), 0);
    std::string back;
    EXPECT_EQ(autolayer::ActionDescriptorGetString(d.get(), FourCC("Nm  "), back), 0);
    EXPECT_EQ(back, text);
    // Storing an empty text succeeds, but reading it back reports a parameter error, so a reader
    // cannot treat that code as a failed write.
    EXPECT_EQ(autolayer::ActionDescriptorPutString(d.get(), FourCC("Nm  "), ""), 0);
    EXPECT_EQ(autolayer::ActionDescriptorGetString(d.get(), FourCC("Nm  "), back), hostapi::kParamErr);
    EXPECT_NE(autolayer::ActionDescriptorGetString(d.get(), FourCC("none"), back), 0);
}

TEST_F(AutolayerTest, HoldersFreeOnEveryPath)
{
    autolayer::sSPBasic = &host.basic;
    try
    {
        autolayer::Auto_Desc d;
        autolayer::Auto_Ref r;
        // Constructed with false, this holder starts without a descriptor, so three holders
        // account for two live handles.
        autolayer::Auto_Desc answer(false);
        EXPECT_EQ(host.LiveHandles(), 2u);
        // Leaving by exception runs the holders' destructors before the handler is entered, which
        // brings the count back to zero.
        throw 7;
    }
    catch (int)
    {
    }
    EXPECT_EQ(host.LiveHandles(), 0u);
}

TEST_F(AutolayerTest, TheModuleExportsTheEntryPoint)
{
    void* module = dlopen(BRUSHFOLD_AUTOLAYER_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto entry =
        reinterpret_cast<hostapi::AutomationEntryPoint>(dlsym(module, hostapi::kAutomationEntryPointName));
    auto presenter =
        reinterpret_cast<hostapi::AlertPresenterEntry>(dlsym(module, hostapi::kAlertPresenterEntryName));
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(presenter, nullptr);
    EXPECT_EQ(dlsym(module, "_ZN9autolayer15PIUSuitesReleaseEv"), nullptr) << "internals stay private";

    // Static, because a lambda passed as a plain function pointer cannot capture; it can still
    // name a static. The clear below covers repeated runs in one process.
    static std::vector<std::string> moduleAlerts;
    moduleAlerts.clear();
    presenter(
        [](char const* header, char const* message)
        {
            moduleAlerts.push_back(std::string(header) + ": " + message);
            return 0;
        });
    {
        simhost::AutomationHost moduleHost;
        // The key is planted in advance, so start-up fails on purpose and raises the one alert
        // that shows the presenter and the text table at work inside the module.
        moduleHost.registry[autolayer::kLoadedRegistryKey] = {};
        EXPECT_EQ(moduleHost.Send(entry, kSPInterfaceCaller, hostapi::kSPInterfaceStartupSelector), -1);
        EXPECT_EQ(moduleHost.notifiers.size(), 2u);
        // Unload must come while both the host and the module are alive, since it takes the
        // notifiers back from the host and runs module code.
        EXPECT_EQ(moduleHost.Send(entry, kSPAccessCaller, hostapi::kSPAccessUnloadSelector), 0);
        EXPECT_TRUE(moduleHost.notifiers.empty());
        EXPECT_EQ(moduleHost.LiveHandles(), 0u);
    }
    // The module reads its texts from the table beside it.
    EXPECT_EQ(moduleAlerts, std::vector<std::string>{"Brushfold 4 Autolayer: Error loading autolayer"});
    // The presenter points into this test, so it is withdrawn before the module is closed.
    presenter(nullptr);
    dlclose(module);
}

} // namespace
} // namespace autolayer_test

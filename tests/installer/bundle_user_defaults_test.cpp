// Foreign defaults domains: registered fallbacks, stored values and which store a domain names.
#include "installer/defaults/BundleUserDefaults.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace installer
{
namespace
{

// Gives each test an empty settings folder of its own, so stored values cannot leak between tests
// or into the real user's settings.
class BundleUserDefaultsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.isValid());
        // The path is global to the process and affects only QSettings objects created afterwards,
        // so it must be set before a test constructs its first defaults object.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home_.path());
    }

    QTemporaryDir home_;
};

TEST_F(BundleUserDefaultsTest, RegisteredValueShowsUntilStoredAndAgainAfterRemoval)
{
    BundleUserDefaults defaults("com.quillmoor.installer");
    EXPECT_FALSE(defaults.objectForKey("launch_help_url").isValid());
    defaults.registerDefaults({{"launch_help_url", true}});
    EXPECT_TRUE(defaults.boolForKey("launch_help_url"));

    // A stored false must win over the registered true, so the lookup has to ask whether the key
    // is stored, not whether its value is true.
    defaults.setBool(false, "launch_help_url");
    EXPECT_FALSE(defaults.boolForKey("launch_help_url"));
    ASSERT_TRUE(defaults.synchronize());
    // Registered values are never written: the store holds only what was set.
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, "com.quillmoor.installer");
    EXPECT_EQ(store.allKeys(), QStringList{"launch_help_url"});
    EXPECT_FALSE(store.value("launch_help_url").toBool());

    defaults.removeObjectForKey("launch_help_url");
    EXPECT_TRUE(defaults.boolForKey("launch_help_url"));
}

// Registrations are not merged: a key missing from the newer set loses its fallback, and a
// repeated key takes the newer value.
TEST_F(BundleUserDefaultsTest, SecondRegistrationReplacesTheFirstAsAWhole)
{
    BundleUserDefaults defaults("com.quillmoor.installer");
    defaults.registerDefaults({{"launch_help_url", true}, {"kept", 1}});
    defaults.registerDefaults({{"kept", 2}});
    EXPECT_FALSE(defaults.objectForKey("launch_help_url").isValid());
    EXPECT_EQ(defaults.objectForKey("kept"), QVariant(2));
}

TEST_F(BundleUserDefaultsTest, DomainsAreSeparateStoresSharedAcrossObjects)
{
    {
        // The writer goes out of scope before the reader is created, so the value has to come from
        // the store and not from a shared object.
        BundleUserDefaults writer("com.quillmoor.installer");
        writer.setObject(QStringList{"/a", "/b"}, "custom_paths");
        ASSERT_TRUE(writer.synchronize());
    }
    BundleUserDefaults reader("com.quillmoor.installer");
    EXPECT_EQ(reader.objectForKey("custom_paths").toStringList(), (QStringList{"/a", "/b"}));
    BundleUserDefaults other("com.quillmoor.other");
    EXPECT_FALSE(other.objectForKey("custom_paths").isValid());

    // "Organisation/Application" is the store such an application keeps: the one the program's
    // preferences use for the user folder.
    QSettings application(QSettings::NativeFormat, QSettings::UserScope, "Quillmoor", "brushfold4");
    application.setValue("User Folder", "/home/someone/Brushfold");
    application.sync();
    EXPECT_EQ(BundleUserDefaults("Quillmoor/brushfold4").stringForKey("User Folder"),
              "/home/someone/Brushfold");
}

TEST_F(BundleUserDefaultsTest, SynchronizeReportsAStoreThatCannotBeWritten)
{
    QString const blocked = home_.filePath("blocked");
    ASSERT_TRUE(QDir().mkpath(blocked));
    // Redirects settings again, now to a path occupied by a plain file, so no folder can be made
    // there. This must precede the construction of the defaults object.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, blocked + "/file-not-folder");
    QFile file(blocked + "/file-not-folder");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    BundleUserDefaults defaults("com.quillmoor.installer");
    defaults.setBool(true, "launch_help_url");
    // setBool itself reports nothing; the failure only shows in the result of synchronize.
    EXPECT_FALSE(defaults.synchronize());
}

} // namespace
} // namespace installer

// The silent install end to end: the installer's bundle as the build makes it installs into a
// temporary root with a fixture host, through its real helper (the test runs as root, so no
// question for rights is asked). The installed program then renders a photograph from the command
// line with the installed data and reports under the installed client id, and the simulated host
// loads the filter plug-in from the folder the installer put it in and renders through the
// installed program.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace
{

struct ProgramRun
{
    int status = -1;
    QString output; // standard output, then standard error
    QString errors;
};

// A run of `program` with its environment set only by `environment`; every run of this test ends by
// itself, the limit only stops a hang.
ProgramRun RunProgram(QString const& program, QStringList const& arguments,
                      QProcessEnvironment const& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ProgramRun run;
    if (!process.waitForStarted(60000) || !process.waitForFinished(600000))
    {
        process.kill();
        process.waitForFinished(-1);
        run.output = QStringLiteral("did not run to its end: ") + process.errorString();
        return run;
    }
    run.errors = QString::fromLocal8Bit(process.readAllStandardError());
    run.output = QString::fromLocal8Bit(process.readAllStandardOutput()) + run.errors;
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

class SilentInstall : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "the installer's helper needs administrator rights, and no test asks for them";
        ASSERT_TRUE(temporary_.isValid());
        root_ = temporary_.filePath("opt/quillmoor");
        hostRoot_ = temporary_.filePath("host");
        environment_ = QProcessEnvironment::systemEnvironment();
        // Nothing of the build tree's or the developer's may stand in for what was installed.
        for (char const* name : {"BRUSHFOLD_APP_DATA", "BRUSHFOLD_SERVER_PROGRAM", "BRUSHFOLD_RENDER_TASKS"})
            environment_.remove(name);
        environment_.insert("HOME", temporary_.filePath("home"));
        environment_.insert("XDG_CONFIG_HOME", temporary_.filePath("config"));
        environment_.insert("XDG_DATA_HOME", temporary_.filePath("data"));
        environment_.insert("QT_QPA_PLATFORM", "offscreen");
        for (char const* folder : {"home", "config", "data/Adobe/Lightroom/External Editor Presets",
                                   "host/Applications/PS CS6/Photoshop.app"})
            ASSERT_TRUE(QDir().mkpath(temporary_.filePath(folder)));
        // Photoshop CS6, whose paths file names its plug-in folder.
        QFile paths(temporary_.filePath("config/Adobe Photoshop CS6 Paths"));
        ASSERT_TRUE(paths.open(QIODevice::WriteOnly));
        paths.write(QByteArray("/Applications/PS CS6") + '\0' + "/Plug-ins/PS CS6");
    }

    QTemporaryDir temporary_;
    QString root_;
    QString hostRoot_;
    QProcessEnvironment environment_;
};

TEST_F(SilentInstall, GivesAWorkingProgramAndAPlugInTheHostFinds)
{
    ProgramRun const install =
        RunProgram(BRUSHFOLD_INSTALLER_BUNDLE "/bin/brushfold4-installer",
                   {"-quiet", "--root", root_, "--host-root", hostRoot_}, environment_);
    ASSERT_EQ(install.status, 0) << install.output.toStdString();
    QString const program = root_ + "/bin/brushfold4";
    QString const plugIn = hostRoot_ + "/Plug-ins/PS CS6/brushfold4.photoshop.so";
    ASSERT_TRUE(QFileInfo(program).isExecutable());
    ASSERT_TRUE(QFileInfo::exists(plugIn));
    QFile idFile(root_ + "/EntityResolver.guid");
    ASSERT_TRUE(idFile.open(QIODevice::ReadOnly));
    QString const id = QString::fromLatin1(idFile.readAll()).trimmed();
    ASSERT_EQ(id.size(), 36);
    QFile editors(root_ + "/Glowmark X/ExternalEditors.csv");
    ASSERT_TRUE(editors.open(QIODevice::ReadOnly));
    // The silent install writes no host line.
    EXPECT_EQ(editors.readAll().toStdString(),
              (program + ",Brushfold 4,4,2,1003,100,ORIGINAL, \n").toStdString());
    // The photo library's preset hands photos to the installed program.
    QFile preset(temporary_.filePath("data/Adobe/Lightroom/External Editor Presets/Brushfold 4.lrtemplate"));
    ASSERT_TRUE(preset.open(QIODevice::ReadOnly));
    EXPECT_TRUE(preset.readAll().contains(("externalEditorFullPath  = \"" + program + "\"").toUtf8()));

    // The installed program renders a photograph with the installed factory settings.
    QString const photo = temporary_.filePath("photo.jpg");
    ASSERT_TRUE(QFile::copy(BRUSHFOLD_TEST_DATA_DIR "/chelsea.jpg", photo));
    QFile original(photo);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    QByteArray const before = original.readAll();
    original.close();
    ProgramRun const render =
        RunProgram(program, {"-no-ui", "-s:Factory|Default|Factory Default", photo}, environment_);
    ASSERT_EQ(render.status, 0) << render.output.toStdString();
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_NE(original.readAll(), before);

    // Its usage report carries the installed client id.
    QDir const reports(temporary_.filePath("data/Quillmoor/Brushfold 4/reports"));
    QStringList const names = reports.entryList({"*.txt"}, QDir::Files);
    ASSERT_FALSE(names.isEmpty()) << render.output.toStdString();
    QFile report(reports.filePath(names.first()));
    ASSERT_TRUE(report.open(QIODevice::ReadOnly));
    QByteArray const record = QByteArray::fromBase64(report.readAll());
    EXPECT_TRUE(record.contains(("\"client\":\"" + id.toLower() + "\"").toUtf8())) << record.toStdString();

    // The host loads the plug-in from its plug-in folder; the plug-in renders through the
    // installed program, which the installer named beside it: nothing in the host's environment
    // says where the program is, and the default root holds none.
    QImage picture(96, 64, QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 2, y * 3, (x + y) % 256));
    QString const in = temporary_.filePath("in.png");
    QString const out = temporary_.filePath("out.png");
    ASSERT_TRUE(picture.save(in));
    ProgramRun const filter = RunProgram(BRUSHFOLD_SIMULATED_HOST, {plugIn, in, out}, environment_);
    ASSERT_EQ(filter.status, 0) << filter.output.toStdString();
    EXPECT_TRUE(filter.output.contains("result 0")) << filter.output.toStdString();
    EXPECT_TRUE(filter.output.contains(": " + program + "\n")) << filter.output.toStdString();
    QImage const rendered(out);
    ASSERT_EQ(rendered.size(), picture.size());
    EXPECT_NE(rendered.convertToFormat(QImage::Format_RGB888), picture);
}

TEST_F(SilentInstall, ExitsNonZeroWithTheReasonWhenSomethingCannotBeInstalled)
{
    // The install root's place is taken by a file: nothing can be made below it.
    ASSERT_TRUE(QDir().mkpath(temporary_.filePath("opt")));
    QFile blocker(root_);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ProgramRun const install =
        RunProgram(BRUSHFOLD_INSTALLER_BUNDLE "/bin/brushfold4-installer",
                   {"-quiet", "--root", root_, "--host-root", hostRoot_}, environment_);
    EXPECT_EQ(install.status, 1) << install.output.toStdString();
    EXPECT_TRUE(install.errors.contains("brushfold4-installer: ")) << install.output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(hostRoot_ + "/Plug-ins/PS CS6/brushfold4.photoshop.so"));
}

} // namespace

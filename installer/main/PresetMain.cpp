// installer-preset <preset file> <string tables folder>
// Writes the photo-library host's external-editor preset for the installer's bundle, from the
// host model's template, naming the program where an installation with the default root puts it.
#include "installer/hosts/HostModels.h"
#include "installer/locations/InstallerTexts.h"
#include "platform/resources/StringTables.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: installer-preset <preset file> <string tables folder>\n");
        return 2;
    }
    platform::RegisterBundle(installer::kInstallerBundle, argv[2]);
    QString const path = QString::fromLocal8Bit(argv[1]);
    installer::LightRoomHostModel const host(QStringLiteral("Adobe Lightroom"), installer::HostEnvironment());
    QSaveFile file(path);
    if (!QDir().mkpath(QFileInfo(path).path()) || !file.open(QIODevice::WriteOnly) ||
        file.write(host.templateFileTextWithAppName(QStringLiteral("brushfold4")).toUtf8()) < 0 ||
        !file.commit())
    {
        std::fprintf(stderr, "installer-preset: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

// The privileged side of an installation, started once per installation through pkexec (or
// directly when the installer already runs as root). It performs only the fixed operations of
// PrivilegedRunner, only below the roots named on its command line, one request line at a time.
#include "installer/runner/FileOperations.h"
#include "installer/runner/HelperProtocol.h"

#include <QStringList>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    QStringList roots;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--root") == 0 && i + 1 < argc)
        {
            roots << QString::fromLocal8Bit(argv[++i]);
            continue;
        }
        std::cerr << "usage: " << argv[0] << " --root FOLDER [--root FOLDER...]\n";
        return 2;
    }
    if (roots.isEmpty())
    {
        std::cerr << argv[0] << ": no folder to install into was named\n";
        return 2;
    }
    std::cout << installer::kHelperReady << std::endl;
    std::string line;
    while (std::getline(std::cin, line))
    {
        int status = EINVAL;
        QString reason = QStringLiteral("Unreadable request");
        if (std::optional<installer::PrivilegedRequest> const request =
                installer::DecodeHelperRequest(QByteArray::fromStdString(line)))
            status = installer::PerformFileOperation(*request, roots, &reason);
        if (status == 0)
            reason.clear();
        std::cout << installer::EncodeHelperStatus(status, reason).constData() << std::flush;
    }
    return 0;
}

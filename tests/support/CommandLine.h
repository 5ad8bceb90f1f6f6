#pragma once

// A command line for an application object a test makes: Qt keeps argc and argv by reference, so
// their storage has to outlive the application.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <vector>

namespace testapp
{

class CommandLine
{
public:
    /// The program's name, then the arguments, each in the file system's encoding.
    explicit CommandLine(QStringList const& arguments, QByteArray const& program = "brushfold4")
    {
        texts_.push_back(program);
        for (QString const& argument : arguments)
            texts_.push_back(QFile::encodeName(argument));
        for (QByteArray& text : texts_)
            pointers_.push_back(text.data());
        pointers_.push_back(nullptr);
        argc = static_cast<int>(texts_.size());
    }
    CommandLine(CommandLine const&) = delete;
    CommandLine& operator=(CommandLine const&) = delete;

    char** argv() { return pointers_.data(); }
    int argc = 0;

private:
    std::vector<QByteArray> texts_;
    std::vector<char*> pointers_;
};

} // namespace testapp

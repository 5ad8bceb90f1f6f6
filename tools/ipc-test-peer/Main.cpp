// ipc-test-peer: plays the filter plug-in's side of the render server link for tests. It starts the
// application in server mode, sends it the steps named on the command line in their order, serves
// the application's requests from an in-memory document, and writes every message into a record.
//
//   ipc-test-peer --program PATH --document in.pam --record record.txt [--output out.pam]
//                 [--mask mask.pam --selection X0,Y0,X1,Y1] [--parameters block.bin] [--wait S]
//                 STEP...
//
// Steps: ping environment image image-again parameters show render quit detach, and the
// misbehaviours bad-names, oversize, stop-reading:SECONDS, die-mid-render. The application is
// started before the first step. Exit status: 0 when every step succeeded, 1 when one failed (the
// steps after it are not run), 2 for an unusable command line.

#include "tools/ipc-test-peer/Peer.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace
{

int Usage(char const* why)
{
    std::fprintf(stderr, "ipc-test-peer: %s\n", why);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    TestPeer::Options options;
    std::string output;
    std::vector<std::string> steps;
    for (int i = 1; i < argc; ++i)
    {
        std::string const a = argv[i];
        bool const hasValue = i + 1 < argc;
        std::string error;
        if (a == "--program" && hasValue)
            options.program = argv[++i];
        else if (a == "--document" && hasValue)
        {
            if (!ReadPam(argv[++i], options.document, error))
                return Usage(error.c_str());
        }
        else if (a == "--mask" && hasValue)
        {
            if (!ReadPam(argv[++i], options.mask, error))
                return Usage(error.c_str());
        }
        else if (a == "--selection" && hasValue)
        {
            char comma = 0;
            std::istringstream in(argv[++i]);
            int* s = options.selection;
            if (!(in >> s[0] >> comma >> s[1] >> comma >> s[2] >> comma >> s[3]))
                return Usage("--selection takes X0,Y0,X1,Y1");
        }
        else if (a == "--parameters" && hasValue)
        {
            std::ifstream in(argv[++i], std::ios::binary);
            if (!in)
                return Usage("cannot read the parameter block");
            options.parameterBlock.assign(std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>());
        }
        else if (a == "--output" && hasValue)
            output = argv[++i];
        else if (a == "--record" && hasValue)
            options.recordPath = argv[++i];
        else if (a == "--wait" && hasValue)
            options.waitSeconds = std::atoi(argv[++i]);
        else if (a.rfind("--", 0) == 0)
            return Usage(("unknown option " + a).c_str());
        else
            steps.push_back(a);
    }
    if (options.program.empty() || options.document.samples.empty() || options.recordPath.empty())
        return Usage("--program, --document and --record are needed");
    if (!options.mask.samples.empty())
    {
        int const* s = options.selection;
        PeerPicture const& m = options.mask;
        if (s[0] < 0 || s[1] < 0 || s[2] > options.document.width || s[3] > options.document.height ||
            m.width != s[2] - s[0] || m.height != s[3] - s[1] || m.channels != 1 ||
            m.bytesPerChannel != options.document.bytesPerChannel)
            return Usage("the mask must be one channel at the document's depth over the selection");
    }

    int status = 0;
    {
        TestPeer peer(options);
        if (!peer.Step("start"))
            status = 1;
        for (std::string const& step : steps)
            if (status == 0 && !peer.Step(step))
                status = 1;
        if (!output.empty() && !WritePam(output, peer.Result()))
            status = 1;
    }
    return status;
}

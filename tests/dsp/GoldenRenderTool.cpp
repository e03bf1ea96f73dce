// vantorel-golden: the stored golden renders against the modules as built.
//
//   vantorel-golden <folder>          prints each case's deviations (median,
//                                     95th percentile, largest) relative to
//                                     the stored signal's peak
//   vantorel-golden --write <folder>  renders every module and stores it
//
// Writing is deliberate: the build target regenerate-golden-renders runs it
// on the source tree's folder, after a change meant to change the sound, with
// the plain x86-64 build of the modules: the stored renders must not depend
// on the processor that made them.

#include "GoldenRenders.h"

#include <cstdio>
#include <cstring>

using namespace vanto::test::golden;

int main (int argc, char* argv[])
{
    const bool write = argc == 3 && std::strcmp (argv[1], "--write") == 0;
    if (argc != 2 && ! write)
    {
        std::fprintf (stderr, "usage: vantorel-golden [--write] <folder>\n");
        return 2;
    }
    const std::string folder = argv[argc - 1];
    std::printf ("DSP modules: the %s build\n", vanto::moduleBuildName (vanto::activeModuleBuild()));

    int failures = 0;
    for (const auto& module : modules())
    {
        const auto fresh = renderModule (module);
        const auto file = fileFor (folder, module);
        if (write)
        {
            if (! writeFile (file, fresh))
            {
                std::fprintf (stderr, "cannot write %s\n", file.c_str());
                return 1;
            }
            std::printf ("%-14s %zu samples written to %s\n", module.name.c_str(), fresh.size(), file.c_str());
            continue;
        }

        std::vector<float> stored;
        if (! readFile (file, stored) || stored.size() != fresh.size())
        {
            std::printf ("%-14s no stored render of this case table in %s\n", module.name.c_str(), file.c_str());
            ++failures;
            continue;
        }
        for (const auto& deviation : compare (module, stored, fresh))
        {
            const bool fails = ! deviation.passes();
            failures += fails ? 1 : 0;
            std::printf ("%-14s median %8.2g  p95 %8.2g  largest %8.2g  %s %s\n", module.name.c_str(),
                         deviation.typical, deviation.broad, deviation.largest, fails ? "FAILS" : "     ",
                         deviation.where.c_str());
        }
    }
    return failures == 0 ? 0 : 1;
}

#include <iostream>
#include <string>
#include <vector>

#include "ReportHost.h"

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    reporthost::Options options;
    std::string error;
    if (!reporthost::ParseOptions(args, options, error)) {
        std::cerr << "report-host: " << error << "\n";
        reporthost::PrintUsage(std::cerr);
        return 2;
    }
    reporthost::ReportHost host(options, std::cout, std::cerr);
    return host.Run(args);
}

/*
 * Hands the command line, without the program name, to reporthost::Main with the standard streams.
 */
#include <iostream>
#include <string>
#include <vector>

#include "ReportHost.h"

int main(int argc, char** argv)
{
    return reporthost::Main(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}

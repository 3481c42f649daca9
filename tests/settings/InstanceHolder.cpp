// Test helper: takes a running-copy number in the data folder given as its
// argument, prints it, and holds it until its standard input closes or says "exit".
#include "settings/DataFolder.h"

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    std::cout << kelvo::FindInstanceNumber(argv[1]) << std::endl;
    std::string line;
    while (std::getline(std::cin, line) && line != "exit") {
    }
    return 0;
}

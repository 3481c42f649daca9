#include "KelvoCli.h"

#include <iostream>

int main(int argc, char** argv) {
    kelvo::KelvoCli cli(std::cout, std::cerr);
    return cli.Run(argc, argv);
}

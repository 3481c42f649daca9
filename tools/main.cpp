#include "KelvoCli.h"

#include <clocale>
#include <iostream>

int main(int argc, char** argv) {
    // The user's locale, as the window takes it: what kelvo-cli writes for
    // other programs must not depend on it, and the tests run it under a
    // decimal-comma one to prove that.
    std::setlocale(LC_ALL, "");
    kelvo::KelvoCli cli(std::cout, std::cerr);
    return cli.Run(argc, argv);
}

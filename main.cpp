#include "telmir/version.hpp"

#include <cstdio>

int main() {
    std::printf("TELMIR %s\n", telmir::VERSION);
    return 0;
}

// A child for the crash test: writes records as the main window does (a
// passed test, then its IMEI, then its labels) as fast as it can, and after
// every commit tells its parent "<id> <step>" on standard output.
#include "records/IsoTime.h"
#include "records/RecordStore.h"
#include "records/Uuid.h"

#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    kelvo::RecordStore store;
    std::string error;
    if (!store.Open(argv[1], true, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    for (long i = 0;; ++i) {
        kelvo::KitRecord r;
        r.id = kelvo::NewUuid();
        r.time = kelvo::LocalIsoTime(kelvo::NowMs());
        r.kind = "test";
        r.result = "passed";
        r.state = 31;
        r.durationS = 9.5;
        r.stand = 1;
        r.standVersion = "v2.15";
        r.host = "crash";
        for (int step = 0; step < 3; ++step) {
            if (step == 1)
                r.imei = "35847611" + std::to_string(1000000 + i % 9000000).substr(0, 7);
            if (step == 2) {
                r.kit = std::to_string(100000 + i % 900000);
                r.label = "printed";
            }
            if (!store.Write(r, &error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return 1;
            }
            const std::string line = r.id + " " + std::to_string(step) + "\n";
            if (::write(1, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
                return 1;
        }
    }
}

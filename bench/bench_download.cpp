// Downloads one address to one file through the programs' download routine and reports the wall
// time and the resident memory before and at the peak; driven by download_vs_curl.sh.
#include "net/http_fetch.h"
#include "net/http_transport.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

// A "VmRSS:" or "VmHWM:" figure of this process, in KiB.
long statusKib(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(key.size()));
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s URL FILE\n", argv[0]);
        return 2;
    }
    net::initHttp();
    long baseline = statusKib("VmRSS:");
    auto start = std::chrono::steady_clock::now();
    bool ok = downloadUrlToFile(argv[1], argv[2]).ok();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("ok=%d seconds=%.3f baseline_kib=%ld peak_kib=%ld\n", ok ? 1 : 0, seconds, baseline,
                statusKib("VmHWM:"));
    return ok ? 0 : 1;
}

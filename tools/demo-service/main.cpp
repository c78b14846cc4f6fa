// demo-service [PORT] [--dump DIR] [--log] [--flaky N]: a loopback stand-in for the music service and
// the author's site. PORT 0 (the default) takes a free port; the first line of output is "port N".
// --flaky N refuses each song's audio N times (503) before serving it.
#include "demo_routes.h"

#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <thread>

namespace {

struct Options {
    int port = 0;
    std::string dumpFolder;
    bool log = false;
    int flaky = 0;
};

bool parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--dump" && i + 1 < argc) {
            options.dumpFolder = argv[++i];
        } else if (arg == "--flaky" && i + 1 < argc && std::strlen(argv[i + 1]) == 1 &&
                   argv[i + 1][0] >= '0' && argv[i + 1][0] <= '9') {
            options.flaky = argv[++i][0] - '0';
        } else if (arg == "--log") {
            options.log = true;
        } else if (!arg.empty() && arg.find_first_not_of("0123456789") == std::string::npos &&
                   arg.size() <= 5 && std::stoi(arg) <= 65535) {
            options.port = std::stoi(arg);
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::cerr << "usage: demo-service [PORT] [--dump DIR] [--log] [--flaky N]\n";
        return 2;
    }

    // SIGTERM and SIGINT are taken by one waiting thread, never by a server thread in the middle of
    // a request: every thread started from here on inherits the blocked mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    DemoContent content;
    try {
        content = prepareDemoContent();
        if (!options.dumpFolder.empty()) {
            dumpDemoContent(content, options.dumpFolder);
        }
    } catch (const std::exception& error) {
        std::cerr << "demo-service: " << error.what() << "\n";
        return 1;
    }

    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    int boundPort = 0;
    installDemoRoutes(server, content, boundPort, options.flaky);
    if (options.log) {
        server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
            std::fprintf(stderr, "%s %s -> %d\n", request.method.c_str(), request.target.c_str(),
                         response.status);
        });
    }

    if (options.port == 0) {
        boundPort = server.bind_to_any_port("127.0.0.1");
    } else if (server.bind_to_port("127.0.0.1", options.port)) {
        boundPort = options.port;
    }
    if (boundPort <= 0) {
        std::cerr << "demo-service: cannot listen on 127.0.0.1:" << options.port << "\n";
        return 1;
    }
    std::printf("port %d\n", boundPort);
    std::fflush(stdout);

    std::thread stopper([&server, &stopSignals] {
        int received = 0;
        sigwait(&stopSignals, &received);
        server.stop();
    });
    const bool listened = server.listen_after_bind();
    // When listening ended for another reason, wake the waiting thread so it can be joined.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return listened ? 0 : 1;
}

/*
 * Tests how an HTTP transfer picks its proxy from three sources: the request's own proxy field, a
 * process-wide setting, and the environment's proxy variables. Each check uses a loopback server
 * and a forward proxy that counts the requests passing through it. ProxyScene gives every table
 * row the same starting point: no proxy variables, then the row's own values, then the row's
 * setting, with the earlier setting restored at the end of the row. The tests check whether the
 * proxy saw the request, that the bytes it forwards are exactly the caller's, and which failure
 * reason separates a proxy fault from a server fault.
 */
#include "fixtures/forward_proxy.h"
#include "net/http_transport.h"

#include <gtest/gtest.h>

#include <string>

namespace {
using loopback::ForwardProxy;
using loopback::Reply;
using loopback::Request;
using loopback::ScopedEnvironment;
using net::HttpProxy;

// Every proxy variable cleared, then the case's own set; the process's choice put back afterwards.
class ProxyScene {
  public:
    // Members are built in declaration order. saved_ captures the current setting first, then
    // cleared_ unsets the listed variables, then set_ applies the row's values, so the clearing
    // never wipes a value the row asked for.
    ProxyScene(const HttpProxy& choice, const std::vector<std::pair<const char*, const char*>>& values)
        : cleared_({{"http_proxy", nullptr},
                    {"https_proxy", nullptr},
                    {"HTTPS_PROXY", nullptr},
                    {"all_proxy", nullptr},
                    {"ALL_PROXY", nullptr},
                    {"no_proxy", nullptr},
                    {"NO_PROXY", nullptr}}),
          set_(values) {
        // The setting is installed only after both environment scopes are in place, so the
        // transfer sees the row's setting and environment together.
        net::setHttpProxy(choice);
    }
    // The body restores the saved setting first; the members are then destroyed in reverse order,
    // set_ before cleared_.
    ~ProxyScene() { net::setHttpProxy(saved_); }
    ProxyScene(const ProxyScene&) = delete;
    ProxyScene& operator=(const ProxyScene&) = delete;

  private:
    // This default initializer runs before the constructor body changes the setting, so it holds
    // the choice that was in force before the scene.
    HttpProxy saved_ = net::httpProxy();
    ScopedEnvironment cleared_;
    ScopedEnvironment set_;
};

// A loopback port with nothing listening on it.
std::string refusedHostPort() {
    // Nothing listens on the closedPort() port, so a connection to this address is refused rather
    // than answered.
    return "127.0.0.1:" + std::to_string(loopback::closedPort());
}

// An empty HttpProxy; the table expects it to leave the choice to the environment variables and
// no_proxy.
HttpProxy environmentProxy() {
    return {};
}
// Source::None with no address; the table expects the environment to be ignored, while a request's
// own proxy is still used.
HttpProxy noProxy() {
    return {HttpProxy::Source::None, {}};
}
// Takes a bare host:port, as hostPort() gives; the table expects it to win over http_proxy but to
// yield to no_proxy.
HttpProxy givenProxy(std::string address) {
    return {HttpProxy::Source::Given, std::move(address)};
}

// Which way each choice sends a request: through the proxy, or straight to the server.
TEST(HttpProxy, TheRequestTheSettingAndTheEnvironmentInThatOrder) {
    loopback::Server server;
    server.fallback([](const Request&) { return Reply::ok("song"); });
    ForwardProxy proxy;
    // via is a working proxy; refused is a closed port. A case that wrongly routes through refused
    // fails to connect, and the reason check below catches it.
    const std::string via = proxy.url(), refused = "http://" + refusedHostPort();
    const struct {
        const char* name;
        HttpProxy choice;
        std::vector<std::pair<const char*, const char*>> environment;
        // Empty means the request names no proxy of its own.
        std::string requestProxy;
        bool throughProxy;
    } cases[] = {
        {"http_proxy, as curl reads it", environmentProxy(), {{"http_proxy", via.c_str()}}, "", true},
        {"all_proxy", environmentProxy(), {{"ALL_PROXY", via.c_str()}}, "", true},
        {"HTTP_PROXY in capitals is never read",
         environmentProxy(),
         {{"HTTP_PROXY", via.c_str()}},
         "",
         false},
        {"https_proxy is for https only", environmentProxy(), {{"https_proxy", refused.c_str()}}, "", false},
        {"nothing named", environmentProxy(), {}, "", false},
        {"no_proxy names the host",
         environmentProxy(),
         {{"http_proxy", refused.c_str()}, {"no_proxy", "example.invalid, 127.0.0.1"}},
         "",
         false},
        {"no_proxy names its network",
         environmentProxy(),
         {{"http_proxy", refused.c_str()}, {"NO_PROXY", "127.0.0.0/8"}},
         "",
         false},
        {"none, whatever the environment says", noProxy(), {{"http_proxy", refused.c_str()}}, "", false},
        {"the setting over the environment",
         givenProxy(proxy.hostPort()),
         {{"http_proxy", refused.c_str()}},
         "",
         true},
        {"the setting, where no_proxy does not name the host",
         givenProxy(proxy.hostPort()),
         {{"no_proxy", ".example.invalid"}},
         "",
         true},
        {"the setting, except where no_proxy names the host",
         givenProxy(refused),
         {{"no_proxy", "127.0.0.1"}},
         "",
         false},
        {"the request's own over everything", noProxy(), {}, proxy.hostPort(), true},
        {"the request's own, whatever no_proxy says",
         givenProxy(refused),
         {{"http_proxy", refused.c_str()}, {"no_proxy", "*"}},
         proxy.hostPort(),
         true},
    };
    // Each row builds its own scene, and that scene is torn down at the end of the iteration
    // before the next row's is built.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyScene scene(c.choice, c.environment);
        // Measuring against the count taken before the transfer keeps earlier rows' traffic out of
        // this row's check.
        const std::size_t before = proxy.requestCount();
        net::HttpRequest request;
        request.url = server.url("/song");
        request.proxy = c.requestProxy;
        const net::HttpReply reply = net::httpTransfer(request);
        // Every row must succeed, including rows that name refused; success shows the refused
        // address was not used.
        EXPECT_EQ(reply.failure.reason, Reason::None) << reply.failure.detail;
        EXPECT_EQ(reply.body, "song");
        // For example, "the request's own, whatever no_proxy says" has no_proxy "*" and a refused
        // setting, yet expects one request through the proxy.
        EXPECT_EQ(proxy.requestCount() - before, c.throughProxy ? 1u : 0u);
    }
}

// Through a proxy the request line names the whole address, and nothing of libcurl's own joins the
// caller's lines on the way.
TEST(HttpProxy, ProxiedRequestIsTheCallersBytes) {
    loopback::Server server;
    server.fallback([](const Request&) { return Reply::ok("song"); });
    ForwardProxy proxy;
    ProxyScene scene(environmentProxy(), {{"http_proxy", proxy.url().c_str()}});
    net::HttpRequest request;
    request.url = server.url("/a?b=1");
    // X-Empty has no value; both expectations below require it to go out exactly as given, in the
    // caller's order.
    request.headerLines = {"User-Agent: test", "X-Empty:"};
    ASSERT_EQ(net::httpTransfer(request).body, "song");
    const std::string host = "Host: " + server.hostPort() + "\r\n";
    // The proxy sees the absolute URL in the request line and the server sees only the path; both
    // get the same Host line and the same caller lines.
    EXPECT_EQ(proxy.lastRequest().raw, "GET " + server.url("/a?b=1") + " HTTP/1.1\r\n" + host +
                                           "User-Agent: test\r\nX-Empty:\r\n\r\n");
    EXPECT_EQ(server.lastRequest().raw,
              "GET /a?b=1 HTTP/1.1\r\n" + host + "User-Agent: test\r\nX-Empty:\r\n\r\n");
}

// A proxy's own fault is the proxy's, never the server's; a server that cannot be reached directly is
// still the server's.
TEST(HttpProxy, TheProxysFaultIsNamed) {
    ForwardProxy asking;
    // A plain http request through this proxy is expected to end in ProxyCredentials.
    asking.askForCredentials();
    loopback::Server tunnelRefused;
    // Used as proxies for an https URL, these servers answer the tunnel request with 403 or 407.
    // The table maps the 403 to ProxyUnreachable and the 407 to ProxyCredentials.
    tunnelRefused.fallback([](const Request&) { return Reply::withStatus(403, "Forbidden"); });
    loopback::Server tunnelAsking;
    tunnelAsking.fallback([](const Request&) {
        return Reply::withStatus(407, "Proxy Authentication Required")
            .header("Proxy-Authenticate", "Basic realm=\"loopback\"");
    });
    // refused is a bare host:port for the setting and the request field; refusedUrl adds the
    // scheme for the environment.
    const std::string refused = refusedHostPort(), refusedUrl = "http://" + refused;
    const std::string server = "http://" + refusedHostPort() + "/song";
    const struct {
        const char* name;
        HttpProxy choice;
        std::vector<std::pair<const char*, const char*>> environment;
        std::string requestProxy;
        std::string url;
        Reason reason;
    } cases[] = {
        {"refused, from the environment",
         environmentProxy(),
         {{"http_proxy", refusedUrl.c_str()}},
         "",
         server,
         Reason::ProxyUnreachable},
        {"refused, from the setting", givenProxy(refused), {}, "", server, Reason::ProxyUnreachable},
        {"refused, the request's own", noProxy(), {}, refused, server, Reason::ProxyUnreachable},
        {"no such proxy", givenProxy("proxy.invalid:3128"), {}, "", server, Reason::ProxyUnreachable},
        {"credentials wanted", givenProxy(asking.hostPort()), {}, "", server, Reason::ProxyCredentials},
        {"a tunnel refused",
         noProxy(),
         {},
         tunnelRefused.hostPort(),
         "https://song.invalid/",
         Reason::ProxyUnreachable},
        {"credentials wanted for a tunnel",
         noProxy(),
         {},
         tunnelAsking.hostPort(),
         "https://song.invalid/",
         Reason::ProxyCredentials},
        {"the server refused, no proxy",
         noProxy(),
         {{"http_proxy", refusedUrl.c_str()}},
         "",
         server,
         Reason::Connect},
        {"the server refused, no_proxy names it",
         givenProxy(refused),
         {{"no_proxy", "127.0.0.1"}},
         "",
         server,
         Reason::Connect},
    };
    // The server URL names a closed port, so only which side failed is checked. In the last two
    // rows, None ignores http_proxy and no_proxy bypasses the setting, which makes the direct
    // connection fail as Connect.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyScene scene(c.choice, c.environment);
        net::HttpRequest request;
        request.url = c.url;
        request.proxy = c.requestProxy;
        const net::HttpReply reply = net::httpTransfer(request);
        EXPECT_EQ(reply.failure.reason, c.reason) << reply.failure.detail;
    }
}

} // namespace

#include "util/http_url.h"

#include <gtest/gtest.h>

namespace lumenaudio {
namespace {

TEST(HttpUrl, PartsOfAStationAddress) {
    struct Case {
        const char *url;
        bool tls;
        // The host keeps its letter case and loses the brackets of an IPv6 address, the form a
        // name lookup takes.
        const char *host;
        int port;
        // What goes on the request line: path and query, never the fragment. An empty path becomes
        // "/", also in front of a bare query.
        const char *target;
        // Puts the IPv6 brackets back, and names the port only when it isn't the scheme's default:
        // https with port 80 gives "host:80", while http with an empty port gives "host".
        const char *hostField;
        bool userinfo;
    } cases[] = {
        {"http://radio.example/live.mp3", false, "radio.example", 80, "/live.mp3", "radio.example", false},
        {"HTTP://Radio.Example:8000", false, "Radio.Example", 8000, "/", "Radio.Example:8000", false},
        {"https://radio.example/a?b=c#part", true, "radio.example", 443, "/a?b=c", "radio.example", false},
        {"http://127.0.0.1:8000/stream?x", false, "127.0.0.1", 8000, "/stream?x", "127.0.0.1:8000", false},
        {"http://[::1]:8001/s", false, "::1", 8001, "/s", "[::1]:8001", false},
        {"http://[::1]/s", false, "::1", 80, "/s", "[::1]", false},
        {"http://host?only=query", false, "host", 80, "/?only=query", "host", false},
        {"http://user:pw@host:81/", false, "host", 81, "/", "host:81", true},
        {"http://host:/x", false, "host", 80, "/x", "host", false},
        {"https://host:80/", true, "host", 80, "/", "host:80", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        const auto url = parseHttpUrl(c.url);
        // ASSERT rather than EXPECT, as the lines below dereference the result.
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->tls, c.tls);
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->port, c.port);
        EXPECT_EQ(url->target, c.target);
        EXPECT_EQ(url->hostField(), c.hostField);
        EXPECT_EQ(url->hasUserinfo, c.userinfo);
    }
}

TEST(HttpUrl, RefusesWhatIsNoStationAddress) {
    // Ports have to be digits from 1 to 65535, and a host must be left once user info and port are
    // taken off. Spaces and line breaks are refused because the target goes into a request line: a
    // CR LF in it would end that line and begin a header of the address's choosing.
    for (const char *url :
         {"", "http://", "https://", "ftp://host/", "file:///etc/passwd", "http://:80/", "http://host:0/",
          "http://host:65536/", "http://host:8o/", "http://[::1/", "http://[::1]x/", "http://host/a b",
          "http://host/\r\nX-Injected: 1", "http://user@/", "http://ho[st/", "//host/x", "http:/host/x"}) {
        EXPECT_FALSE(parseHttpUrl(url).has_value()) << url;
    }
}

TEST(HttpUrl, ResolvesWhereARedirectLeads) {
    // The port, query and fragment are there to show what is inherited. The port stays for
    // references without a host, the query stays just for the empty reference, and the fragment is
    // dropped in all cases.
    const std::string base = "http://a.example:8000/dir/sub/file.mp3?q=1#frag";
    struct Case {
        const char *reference;
        const char *resolved;
    } cases[] = {
        {"https://b.example/x", "https://b.example/x"},
        {"file:///etc/passwd", "file:///etc/passwd"},
        {"//c.example/y", "http://c.example/y"},
        {"/abs/path?z=2", "http://a.example:8000/abs/path?z=2"},
        {"other.mp3", "http://a.example:8000/dir/sub/other.mp3"},
        {"../up.mp3", "http://a.example:8000/dir/up.mp3"},
        {"../../../../top", "http://a.example:8000/top"},
        {"./here/", "http://a.example:8000/dir/sub/here/"},
        {"..", "http://a.example:8000/dir/"},
        {"?new=query", "http://a.example:8000/dir/sub/file.mp3?new=query"},
        {"/a/./b/../c", "http://a.example:8000/a/c"},
        {"", "http://a.example:8000/dir/sub/file.mp3?q=1"},
    };
    // A relative path replaces what follows the last slash, then the dot segments are taken out:
    // "../up.mp3" becomes /dir/sub/../up.mp3 and so /dir/up.mp3. Surplus ".." stop at the root.
    for (const Case &c : cases)
        EXPECT_EQ(resolveReference(base, c.reference), c.resolved) << c.reference;
    // A base without a path counts as having "/", or the host and "live" would run together.
    EXPECT_EQ(resolveReference("http://host", "live"), "http://host/live");
}

// The examples of RFC 3986, section 5.4: its normal and abnormal ones.
TEST(HttpUrl, ResolvesTheStandardsExamples) {
    // The last segment is "d;p", as the semicolon has no special meaning here, so "g" replaces all
    // of it. Dots after "?" or "#" are not path segments and stay as they are. "http:g" has a
    // scheme and is taken as absolute, even though the scheme is the base's.
    const std::string base = "http://a/b/c/d;p?q";
    struct Case {
        const char *reference;
        const char *resolved;
    } cases[] = {
        // 5.4.1, normal
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        // 5.4.2, abnormal
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        {"http:g", "http:g"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(resolveReference(base, c.reference), c.resolved) << '"' << c.reference << '"';
}

} // namespace
} // namespace lumenaudio

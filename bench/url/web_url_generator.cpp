/*
 * Generates a deterministic list of URL texts for the parser benchmarks: the same seed and count
 * give the same list. generate_web_urls picks a scheme by weight for each URL. For web-like
 * schemes, generate_http_like builds the URL from host, optional port, path, query and fragment
 * through the append_* helpers; the other schemes come from generate_other. Every helper appends
 * to one string and draws from the same Random. So adding, removing or reordering a draw in any
 * helper changes every URL generated after it.
 */
#include "web_url_generator.hpp"

#include <string_view>

namespace corv::bench {
namespace {

// splitmix64: small, fast and the same on every platform (unlike the standard distributions).
class Random {
 public:
  // The seed becomes the state directly. A seed of zero still gives varied output, because next
  // adds the increment before mixing.
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    // The state only advances by a fixed odd increment. The returned value is that state scrambled
    // by two xor-shift-multiply rounds and a final xor-shift.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A number in [0, bound).
  uint32_t below(uint32_t bound) { return static_cast<uint32_t>(next() % bound); }
  // True with the given chance in a thousand.
  bool permille(uint32_t chance) { return below(1000) < chance; }
  // N is taken from the array type, so every entry has an equal chance. The tables repeat entries
  // to weight them.
  template <size_t N>
  std::string_view pick(const std::string_view (&items)[N]) {
    return items[below(N)];
  }

 private:
  // The whole generator state; each call of next advances it.
  uint64_t state_;
};

// "www" is 3 of the 24 entries, so about one subdomain in eight is "www".
constexpr std::string_view kSubdomains[] = {
    "www",  "www",     "www",    "cdn",   "api",   "m",    "static", "img",
    "docs", "blog",    "shop",   "mail",  "news",  "en",   "app",    "accounts",
    "auth", "support", "assets", "media", "login", "maps", "cloud",  "dev"};
// A host name is glued from one to three of these fragments; for example "face" followed by "book"
// gives "facebook".
constexpr std::string_view kNameParts[] = {
    "exam", "ple",  "goo",   "gle",  "face",   "book", "ama",    "zon",   "wiki",  "pedia",  "you",
    "tube", "red",  "dit",   "git",  "hub",    "net",  "flix",   "micro", "soft",  "stack",  "over",
    "flow", "news", "paper", "tech", "crunch", "shop", "ify",    "cloud", "flare", "mail",   "box",
    "drop", "link", "ed",    "in",   "bay",    "pin",  "terest", "word",  "press", "medium", "nyt"};
// "com" is 5 of the 21 entries, so roughly a quarter of the domains end in .com.
constexpr std::string_view kTlds[] = {"com", "com", "com",   "com",  "com", "org",    "net",
                                      "io",  "de",  "co.uk", "fr",   "jp",  "ru",     "dev",
                                      "app", "edu", "gov",   "info", "nl",  "com.br", "ca"};
// Non-ASCII labels written raw, not in punycode.
constexpr std::string_view kIdnLabels[] = {"bücher", "münchen", "пример", "例え",     "faß",
                                           "café",   "straße",  "日本語", "ελληνικά", "españa"};
constexpr std::string_view kWords[] = {
    "about",    "account",  "api",      "article", "articles",  "assets", "blog",     "browse",
    "category", "checkout", "comments", "content", "dashboard", "docs",   "download", "en",
    "en-us",    "events",   "explore",  "feed",    "help",      "home",   "images",   "index",
    "issues",   "item",     "login",    "news",    "orders",    "p",      "pages",    "posts",
    "products", "profile",  "pulls",    "search",  "settings",  "shop",   "static",   "status",
    "store",    "support",  "tags",     "user",    "users",     "v1",     "v2",       "watch",
    "wiki",     "2024",     "2025",     "js",      "css",       "media",  "uploads",  "r"};
constexpr std::string_view kSlugWords[] = {
    "how",  "to",  "parse", "urls", "fast",  "the",    "best",    "new",  "guide",   "for",
    "with", "and", "in",    "your", "first", "linux",  "desktop", "app",  "release", "notes",
    "why",  "we",  "moved", "from", "a",     "simple", "web",     "view", "update",  "2025"};
constexpr std::string_view kFiles[] = {"index.html", "app.min.js",  "style.css", "logo.png",
                                       "main.js",    "favicon.ico", "photo.jpg", "report.pdf",
                                       "data.json",  "video.mp4",   "bundle.js", "page.php"};
// Segments already percent-escaped, including an escaped slash and an escaped percent sign.
constexpr std::string_view kEscapedSegments[] = {"caf%C3%A9",          "hello%20world",  "a%2Fb",
                                                 "%E6%97%A5%E6%9C%AC", "50%25-off",      "%7Euser",
                                                 "Stra%C3%9Fe",        "file%20name.pdf"};
// Non-ASCII path segments left unescaped.
constexpr std::string_view kRawUnicodeSegments[] = {"ünïcode", "café", "日本", "straße", "niño"};
constexpr std::string_view kQueryKeys[] = {
    "q",       "id",    "page",     "sort", "utm_source", "utm_medium", "utm_campaign", "ref",
    "lang",    "s",     "v",        "t",    "tab",        "filter",     "limit",        "offset",
    "session", "token", "redirect", "hl",   "format",     "size"};
constexpr std::string_view kQueryValues[] = {
    "1",          "2",         "10",          "en",         "desc",        "asc",
    "newsletter", "email",     "twitter",     "social",     "spring_sale", "all",
    "true",       "false",     "json",        "url+parser", "hello+world", "%2Fhome",
    "a%20b",      "caf%C3%A9", "dQw4w9WgXcQ", "recent",     "42",          "xl"};
constexpr std::string_view kFragments[] = {"top",  "comments", "section-2", "main",    "content",
                                           "L120", "!/home",   "faq",       "install", "usage"};
constexpr std::string_view kPorts[] = {"8080", "8443", "3000", "443", "80", "5000", "9000", "8000"};

// The first digit is drawn from 1 to 9, so a number never has a leading zero. A digits value of 0
// still appends that one digit; a value of 3 gives something like "407".
void append_number(std::string& out, Random& random, uint32_t digits) {
  out += static_cast<char>('1' + random.below(9));
  for (uint32_t i = 1; i < digits; ++i) out += static_cast<char>('0' + random.below(10));
}

// Appends lowercase hex digits; a digits value of 0 appends nothing.
void append_hex(std::string& out, Random& random, uint32_t digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (uint32_t i = 0; i < digits; ++i) out += kHex[random.below(16)];
}

// In 600 of 1000 cases a subdomain and a dot come first. In 15 of 1000 the name is one IDN label;
// otherwise it is one to three glued parts. A trace: "www" + "." + "git" + "hub" + "." + "com".
void append_domain(std::string& out, Random& random) {
  if (random.permille(600)) {
    out += random.pick(kSubdomains);
    out += '.';
  }
  if (random.permille(15)) {
    out += random.pick(kIdnLabels);
  } else {
    const uint32_t parts = 1 + random.below(3);
    for (uint32_t i = 0; i < parts; ++i) out += random.pick(kNameParts);
  }
  out += '.';
  out += random.pick(kTlds);
}

// Out of 1000 draws: 10 private IPv4 addresses, 4 bracketed IPv6 addresses in the documentation
// prefix, 16 localhost, 20 uppercased domains and 950 plain domains.
void append_host(std::string& out, Random& random) {
  const uint32_t kind = random.below(1000);
  if (kind < 10) {
    out += "192.168.";
    out += std::to_string(random.below(256));
    out += '.';
    // The third octet ranges over 0 to 255, the last over 1 to 254.
    out += std::to_string(1 + random.below(254));
  } else if (kind < 14) {
    out += "[2001:db8::";
    append_hex(out, random, 1 + random.below(4));
    out += ']';
  } else if (kind < 30) {
    out += "localhost";
  } else if (kind < 50) {
    // Written in capitals, as links pasted from print often are.
    std::string domain;
    append_domain(domain, random);
    // Only the ASCII letters a to z are raised. IDN bytes lie outside that range and stay as they
    // are.
    for (char& c : domain) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
    }
    out += domain;
  } else {
    append_domain(out, random);
  }
}

// Out of 1000 draws: 30 escaped segments, 10 raw Unicode, 5 dot segments, 155 numbers of 1 to 7
// digits, 80 hex runs of 8 to 32 digits and 100 slugs of 3 to 8 words. A file name takes the next
// 180 only for the last segment; every other case gives a word.
void append_segment(std::string& out, Random& random, bool last) {
  const uint32_t kind = random.below(1000);
  if (kind < 30) {
    out += random.pick(kEscapedSegments);
  } else if (kind < 40) {
    out += random.pick(kRawUnicodeSegments);
  } else if (kind < 45) {
    // Yields "." or ".." segments for the parser to resolve.
    out += random.below(2) == 0 ? ".." : ".";
  } else if (kind < 200) {
    append_number(out, random, 1 + random.below(7));
  } else if (kind < 280) {
    append_hex(out, random, 8 + random.below(25));
  } else if (kind < 380) {
    const uint32_t words = 3 + random.below(6);
    for (uint32_t i = 0; i < words; ++i) {
      if (i != 0) out += '-';
      out += random.pick(kSlugWords);
    }
  } else if (last && kind < 560) {
    out += random.pick(kFiles);
  } else {
    out += random.pick(kWords);
  }
}

void append_path(std::string& out, Random& random) {
  const uint32_t shape = random.below(100);
  // Out of 100 paths: 8 have no segment, 12 one, 20 two, 25 three, 20 four and 15 have five to
  // eight.
  const uint32_t segments = shape < 8    ? 0
                            : shape < 20 ? 1
                            : shape < 40 ? 2
                            : shape < 65 ? 3
                            : shape < 85 ? 4
                                         : 5 + random.below(4);
  // An empty path still gets a lone "/" in 700 of 1000 cases. It never gets the trailing slash
  // added below.
  if (segments == 0) {
    if (random.permille(700)) out += '/';
    return;
  }
  for (uint32_t i = 0; i < segments; ++i) {
    out += '/';
    // Only the final segment can become a file name.
    append_segment(out, random, i + 1 == segments);
  }
  // A trailing slash on 15% of non-empty paths.
  if (random.permille(150)) out += '/';
}

void append_query(std::string& out, Random& random) {
  out += '?';
  // One to five key=value pairs joined by "&". Keys are picked independently, so a key can repeat.
  const uint32_t params = 1 + random.below(5);
  for (uint32_t i = 0; i < params; ++i) {
    if (i != 0) out += '&';
    out += random.pick(kQueryKeys);
    out += '=';
    // A quarter of the values are hex tokens of 8 to 31 digits; the rest come from the value
    // table.
    if (random.permille(250)) {
      append_hex(out, random, 8 + random.below(24));
    } else {
      out += random.pick(kQueryValues);
    }
  }
}

std::string generate_http_like(Random& random, std::string_view scheme) {
  std::string url(scheme);
  url += "://";
  if (random.permille(5)) url += "user:secret@";
  append_host(url, random);
  if (random.permille(40)) {
    url += ':';
    url += random.pick(kPorts);
  }
  append_path(url, random);
  if (random.permille(550)) append_query(url, random);
  if (random.permille(100)) {
    url += '#';
    url += random.pick(kFragments);
  }
  return url;
}

// kind 0 is a file URL, 1 a mailto with an optional subject, 2 a blob URL with an 8-4-4-4-12 hex
// tail and 3 a deep link with a six-digit id. Any kind above 2 takes the deep-link branch.
std::string generate_other(Random& random, uint32_t kind) {
  std::string url;
  if (kind == 0) {
    url = "file:///";
    // In one case of four the path has a Windows drive letter.
    url += random.below(4) == 0 ? "C:/Users/demo/" : "home/demo/";
    url += random.pick(kWords);
    url += '/';
    url += random.pick(kFiles);
  } else if (kind == 1) {
    url = "mailto:";
    url += random.pick(kSlugWords);
    url += '.';
    url += random.pick(kSlugWords);
    url += '@';
    append_domain(url, random);
    if (random.below(3) == 0) url += "?subject=Hello%20there";
  } else if (kind == 2) {
    url = "blob:https://";
    append_domain(url, random);
    url += '/';
    append_hex(url, random, 8);
    url += '-';
    append_hex(url, random, 4);
    url += '-';
    append_hex(url, random, 4);
    url += '-';
    append_hex(url, random, 12);
  } else {
    url = "corvantile://open/";
    url += random.pick(kWords);
    url += "?id=";
    append_number(url, random, 6);
  }
  return url;
}

}  // namespace

// Out of 1000 URLs: 780 https, 130 http, 20 wss, 10 ws, 10 ftp and 50 other schemes. A count of
// zero returns an empty list.
std::vector<std::string> generate_web_urls(size_t count, uint64_t seed) {
  Random random(seed);
  std::vector<std::string> urls;
  urls.reserve(count);
  while (urls.size() < count) {
    const uint32_t scheme = random.below(1000);
    if (scheme < 780) {
      urls.push_back(generate_http_like(random, "https"));
    } else if (scheme < 910) {
      urls.push_back(generate_http_like(random, "http"));
    } else if (scheme < 930) {
      urls.push_back(generate_http_like(random, "wss"));
    } else if (scheme < 940) {
      urls.push_back(generate_http_like(random, "ws"));
    } else if (scheme < 950) {
      urls.push_back(generate_http_like(random, "ftp"));
    } else {
      // The kind of the other scheme is drawn uniformly from 0 to 3.
      urls.push_back(generate_other(random, random.below(4)));
    }
  }
  return urls;
}

}  // namespace corv::bench
